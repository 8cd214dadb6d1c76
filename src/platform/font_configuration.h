#pragma once

namespace lintavo {

// The first text on the screen costs most of a window's start: the system's
// font configuration is read (fontconfig: its files and font caches) and the
// toolkit's font database filled from it. Both are safe on any thread, so the
// program does them while it does other things; a second call costs nothing.

// Reads the system's font configuration; before the application object
// exists too (while the toolkit connects to the display).
void loadFontConfiguration();

// Fills the toolkit's font database; once the application object exists.
void loadFontDatabase();

} // namespace lintavo

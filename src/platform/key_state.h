#pragma once

namespace lintavo {

// Whether the Escape key is held down now, as the X server knows it: the
// one key a person presses to stop a lookup that waits for a service, read
// while the program takes no input. False where it cannot be asked (a
// Wayland session, no display).
bool escapeKeyDown();

} // namespace lintavo

#pragma once

#include <QMargins>

class QWindow;

namespace lintavo {

// The frame a window manager has put around a window (title bar and
// borders), as the window manager announces it; none in a session without
// one. Read afresh at each call: the frame is announced some time after the
// window is mapped.
QMargins windowFrameMargins(const QWindow *window);

} // namespace lintavo

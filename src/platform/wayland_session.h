#pragma once

#include <QGuiApplication>

namespace lintavo {

// Whether the program runs on Wayland (Qt's wayland platform). There no
// program may grab a key for the whole desktop, and a window never learns
// where it is on the screen: its position reads as 0,0.
inline bool isWaylandSession()
{
    return QGuiApplication::platformName().startsWith(u"wayland");
}

} // namespace lintavo

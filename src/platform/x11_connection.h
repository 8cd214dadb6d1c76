#pragma once

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace lintavo {

// The program's connection to the X server; null on any other platform and
// where Qt has none (its offscreen platform).
inline xcb_connection_t *x11Connection()
{
    if (QGuiApplication::platformName() != u"xcb" || !qGuiApp)
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace lintavo

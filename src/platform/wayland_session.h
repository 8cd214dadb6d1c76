#pragma once

#include <QByteArray>
#include <QGuiApplication>
#include <QString>

namespace lintavo {

// Whether the program runs on Wayland (Qt's wayland platform). There no
// program may grab a key for the whole desktop, and a window never learns
// where it is on the screen: its position reads as 0,0.
inline bool isWaylandSession()
{
    return QGuiApplication::platformName().startsWith(u"wayland");
}

// The activation token the launcher gave this start (xdg-activation), if
// any: a second start passes it on to the running copy.
inline QString launchActivationToken()
{
    return qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
}

// The next activation a window of this copy asks for uses token: the
// toolkit's Wayland shell reads it from the environment then (and removes
// it). A compositor without xdg-activation ignores it.
inline void useActivationToken(const QString &token)
{
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1());
}

// Whether an activation token waits for the next activation.
inline bool activationTokenPending()
{
    return !qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN");
}

} // namespace lintavo

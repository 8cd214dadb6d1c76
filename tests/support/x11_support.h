#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace lintavo::test {

// Real input on the X server, as the user makes it (xdotool).
inline void xdotool(const QStringList &args)
{
    QProcess::execute(QStringLiteral("xdotool"), args);
}

// Windows of the X server named name, by id.
inline QList<quint32> findWindows(const QString &name, bool onlyVisible = false)
{
    QProcess search;
    QStringList args{QStringLiteral("search")};
    if (onlyVisible)
        args << QStringLiteral("--onlyvisible");
    args << QStringLiteral("--name") << QLatin1Char('^') + name + QLatin1Char('$');
    search.start(QStringLiteral("xdotool"), args);
    search.waitForFinished(5000);
    QList<quint32> ids;
    for (const QByteArray &line : search.readAllStandardOutput().split('\n'))
        if (const quint32 id = line.trimmed().toUInt())
            ids << id;
    return ids;
}

// The close request a window manager sends for the close box
// (WM_PROTOCOLS / WM_DELETE_WINDOW), sent and confirmed by the server.
inline bool sendCloseRequest(quint32 window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t cookie = xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                            reinterpret_cast<const char *>(&event));
    xcb_generic_error_t *error = xcb_request_check(c, cookie);
    const bool ok = error == nullptr;
    std::free(error);
    xcb_disconnect(c);
    return ok;
}

// True when the test runs under a window manager (tests/app/run_x11 --wm).
inline bool underWindowManager()
{
    return !qEnvironmentVariableIsEmpty("LINTAVO_X11_WM");
}

} // namespace lintavo::test

/*
 * Works out how far a window's frame reaches beyond its client area on each side. On X11 it reads
 * a property of the window from the server; elsewhere it compares Qt's frame and client
 * rectangles. A null window or an unusable reply gives zero margins.
 */
#include "platform/window_frame.h"

#include "platform/x11_connection.h"

#include <QWindow>

#include <cstdlib>
#include <cstring>

namespace lintavo {

namespace {

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    // The 0 (only_if_exists) has the server create an absent atom, so NONE here means the request
    // failed.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

QMargins windowFrameMargins(const QWindow *window)
{
    if (!window)
        return {};
    xcb_connection_t *c = x11Connection();
    if (!c) {
        // Elsewhere the platform's own idea of the frame.
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        return {client.left() - frame.left(), client.top() - frame.top(),
                frame.right() - client.right(), frame.bottom() - client.bottom()};
    }
    // _NET_FRAME_EXTENTS: left, right, top, bottom.
    static const xcb_atom_t extents = internAtom(c, "_NET_FRAME_EXTENTS");
    if (extents == XCB_ATOM_NONE)
        return {};
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window->winId()), extents, XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    QMargins margins;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        // QMargins takes left, top, right, bottom, so the middle two swap: 1, 2, 30, 4 becomes 1,
        // 30, 2, 4.
        margins = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
    }
    std::free(reply);
    return margins;
}

} // namespace lintavo

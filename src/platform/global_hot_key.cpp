/*
 * Grabs one key combination on the X11 root window and emits activated() when it is pressed.
 * setShortcut releases the earlier grab, turns the code into a keycode and modifiers and grabs
 * those; nativeEventFilter then picks the matching presses out of the application's events. Both
 * rely on m_keycode: zero means that nothing is grabbed, and the filter then lets every event
 * through.
 */
#include "platform/global_hot_key.h"

#include "platform/shortcut_code.h"
#include "platform/x11_connection.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace lintavo {

namespace {

// The server compares a grab's modifiers exactly: one for Ctrl (0x04) misses the press made with
// Num Lock on (0x14), so each lock state gets its own grab.
constexpr quint16 kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                  XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr quint16 kRelevantMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

xcb_window_t rootWindow(xcb_connection_t *connection)
{
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return it.rem ? it.data->root : XCB_NONE;
}

} // namespace

GlobalHotKey::GlobalHotKey(QObject *parent) : QObject(parent) {}

GlobalHotKey::~GlobalHotKey()
{
    ungrab();
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void GlobalHotKey::ungrab()
{
    xcb_connection_t *connection = x11Connection();
    if (connection && m_keycode) {
        const xcb_window_t root = rootWindow(connection);
        for (quint16 lock : kLockMasks)
            xcb_ungrab_key(connection, m_keycode, root, quint16(m_modifiers | lock));
        // Requests wait in xcb's buffer until it is flushed.
        xcb_flush(connection);
    }
    m_keycode = 0;
    m_modifiers = 0;
}

void GlobalHotKey::setShortcut(quint16 code)
{
    m_code = code;
    ungrab();
    if (code == 0)
        return;
    xcb_connection_t *connection = x11Connection();
    const shortcut::KeyInfo *key = shortcut::byVirtualKey(code & shortcut::kKeyMask);
    if (!connection || !key)
        return;

    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(connection), &xcb_key_symbols_free);
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> keycodes(
        xcb_key_symbols_get_keycode(symbols.get(), key->keysym), &std::free);
    // XCB_NO_SYMBOL ends the list; in first place it means that no key gives this symbol.
    // Otherwise the first keycode is the one used.
    if (!keycodes || *keycodes == XCB_NO_SYMBOL)
        return;

    quint16 modifiers = 0;
    if (code & shortcut::kShift)
        modifiers |= XCB_MOD_MASK_SHIFT;
    if (code & shortcut::kCtrl)
        modifiers |= XCB_MOD_MASK_CONTROL;
    if (code & shortcut::kAlt)
        modifiers |= XCB_MOD_MASK_1;

    const xcb_window_t root = rootWindow(connection);
    bool refused = false;
    for (quint16 lock : kLockMasks) {
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(connection, 1, root, quint16(modifiers | lock), *keycodes,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer; an error is allocated with malloc and must be freed here.
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            std::free(error);
            refused = true;
        }
    }
    // Set before the refusal is acted on, because ungrab() works from these fields and has to
    // release the lock variants that were granted.
    m_keycode = *keycodes;
    m_modifiers = modifiers;
    if (refused) {
        ungrab(); // another program holds the key: silently nothing
        return;
    }
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
}

bool GlobalHotKey::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (m_keycode == 0 || eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit only marks an event sent by another client, so it is left out of the type.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
    // Lock and mouse button bits are masked away: 0x14 & 0x0D leaves 0x04, plain Ctrl.
    if (press->detail != m_keycode || (press->state & kRelevantMask) != m_modifiers)
        return false;
    emit activated();
    return true;
}

} // namespace lintavo

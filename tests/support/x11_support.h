#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <QCoreApplication>
#include <QHash>
#include <QMap>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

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

// A keyboard-mode scanner on the X server: it presses keys by position, as
// a US keyboard has them, whatever layout is active, through XTest, each
// key gapMs after the one before (or as gaps says, by the index of the
// character), a GS as Ctrl+], Enter at the end. The key positions are read
// from the server's keymap when this is made: make it while "us" is active.
class ScannerKeyboard
{
public:
    ScannerKeyboard()
    {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
        const auto codeOf = [symbols](xcb_keysym_t sym) {
            xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, sym);
            const xcb_keycode_t code = codes ? codes[0] : 0;
            std::free(codes);
            return code;
        };
        for (char16_t ch = 0x21; ch < 0x7f; ++ch) {
            if (const xcb_keycode_t code = codeOf(ch))
                m_keys.insert(QChar(ch),
                              {code, xcb_key_symbols_get_keysym(symbols, code, 0) != ch});
        }
        m_shift = codeOf(0xffe1);   // Shift_L
        m_control = codeOf(0xffe3); // Control_L
        m_return = codeOf(0xff0d);
        m_keys.insert(QChar(0x1d), {m_keys.value(QLatin1Char(']')).code, false});
        xcb_key_symbols_free(symbols);
        xcb_disconnect(c);
    }

    // Types on a thread of its own; the caller's events are handled
    // meanwhile (the program under test lives in this process).
    void type(const QString &text, int gapMs, const QMap<int, int> &gaps = {},
              bool enter = true) const
    {
        std::atomic<bool> done = false;
        std::thread typist = start(text, gapMs, gaps, enter, &done);
        while (!done)
            QTest::qWait(5);
        typist.join();
    }
    // Starts typing and returns at once: the keys wait in the server's
    // queue for the program to read them.
    std::thread start(QString text, int gapMs, QMap<int, int> gaps = {}, bool enter = true,
                      std::atomic<bool> *done = nullptr) const
    {
        return std::thread([this, text, gapMs, gaps, enter, done] {
            xcb_connection_t *c = xcb_connect(nullptr, nullptr);
            const auto key = [c](xcb_keycode_t code, bool press) {
                xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code,
                                    XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            };
            for (int i = 0; i <= text.size(); ++i) {
                const int gap = gaps.value(i, gapMs);
                std::this_thread::sleep_for(std::chrono::milliseconds(gap));
                if (i == text.size()) {
                    if (enter) {
                        key(m_return, true);
                        key(m_return, false);
                    }
                } else {
                    const Key k = m_keys.value(text[i]);
                    const bool ctrl = text[i] == QChar(0x1d);
                    if (ctrl)
                        key(m_control, true);
                    if (k.shift)
                        key(m_shift, true);
                    key(k.code, true);
                    key(k.code, false);
                    if (k.shift)
                        key(m_shift, false);
                    if (ctrl)
                        key(m_control, false);
                }
                xcb_flush(c);
            }
            xcb_aux_sync(c);
            xcb_disconnect(c);
            if (done)
                *done = true;
        });
    }

private:
    static void xcb_aux_sync(xcb_connection_t *c)
    {
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    struct Key
    {
        xcb_keycode_t code = 0;
        bool shift = false;
    };
    QHash<QChar, Key> m_keys;
    xcb_keycode_t m_shift = 0;
    xcb_keycode_t m_control = 0;
    xcb_keycode_t m_return = 0;
};

// True when the test runs under a window manager (tests/app/run_x11 --wm).
inline bool underWindowManager()
{
    return !qEnvironmentVariableIsEmpty("LINTAVO_X11_WM");
}

} // namespace lintavo::test

/*
 * Tells whether Escape is held by fetching the X server's key map and testing the bits of the key
 * codes that carry Escape. Those codes are looked up once and kept for later calls; without a
 * connection, codes or a reply the answer is false.
 */
#include "platform/key_state.h"

#include "platform/x11_connection.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace lintavo {

namespace {

constexpr xcb_keysym_t kEscape = 0xff1b;

// The key codes of Escape on this server, looked up once a connection.
struct EscapeCodes
{
    xcb_connection_t *connection = nullptr;
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes{nullptr, &std::free};
};

const xcb_keycode_t *escapeCodes(xcb_connection_t *connection)
{
    static EscapeCodes known;
    // A failed lookup is kept too: null codes are not asked for again until the connection
    // changes.
    if (known.connection != connection) {
        known.connection = connection;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
        known.codes.reset(symbols ? xcb_key_symbols_get_keycode(symbols, kEscape) : nullptr);
        if (symbols)
            xcb_key_symbols_free(symbols);
    }
    return known.codes.get();
}

} // namespace

bool escapeKeyDown()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    const xcb_keycode_t *codes = escapeCodes(connection);
    if (!codes)
        return false;
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr), &std::free);
    if (!keymap)
        return false;
    // One bit per key code, eight to a byte: code 9 is bit 1 of byte 1.
    for (const xcb_keycode_t *code = codes; *code != XCB_NO_SYMBOL; ++code) {
        if (keymap->keys[*code / 8] & (1 << (*code % 8)))
            return true;
    }
    return false;
}

} // namespace lintavo

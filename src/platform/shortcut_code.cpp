/*
 * Translates shortcut codes and Qt keys to key records, and codes to readable text. A table built
 * at first use computes the letters and function keys as ranges; constant lists hold the digits
 * and the remaining keys. Lookups walk these in a fixed order and return the first match, or null.
 * The pointers lead into static storage, so callers must not free them. The text function splits a
 * code into modifier bits and key number and takes the name from the same lookup.
 */
#include "platform/shortcut_code.h"

#include <QStringList>
#include <array>

namespace lintavo::shortcut {

namespace {

// For digits the virtual-key code and the keysym both equal the ASCII code. Keypad digits share
// these Qt keys but have their own rows in kOthers.
constexpr std::array<KeyInfo, 10> kDigits = {{
    {0x30, Qt::Key_0, false, 0x30, "0"},
    {0x31, Qt::Key_1, false, 0x31, "1"},
    {0x32, Qt::Key_2, false, 0x32, "2"},
    {0x33, Qt::Key_3, false, 0x33, "3"},
    {0x34, Qt::Key_4, false, 0x34, "4"},
    {0x35, Qt::Key_5, false, 0x35, "5"},
    {0x36, Qt::Key_6, false, 0x36, "6"},
    {0x37, Qt::Key_7, false, 0x37, "7"},
    {0x38, Qt::Key_8, false, 0x38, "8"},
    {0x39, Qt::Key_9, false, 0x39, "9"},
}};

// Everything but letters, digits and F-keys, which follow simple ranges.
constexpr KeyInfo kOthers[] = {
    {0x08, Qt::Key_Backspace, false, 0xff08, "Backspace"},
    {0x09, Qt::Key_Tab, false, 0xff09, "Tab"},
    {0x0D, Qt::Key_Return, false, 0xff0d, "Enter"},
    {0x13, Qt::Key_Pause, false, 0xff13, "Pause"},
    {0x1B, Qt::Key_Escape, false, 0xff1b, "Esc"},
    {0x20, Qt::Key_Space, false, 0x20, "Space"},
    {0x21, Qt::Key_PageUp, false, 0xff55, "PgUp"},
    {0x22, Qt::Key_PageDown, false, 0xff56, "PgDown"},
    {0x23, Qt::Key_End, false, 0xff57, "End"},
    {0x24, Qt::Key_Home, false, 0xff50, "Home"},
    {0x25, Qt::Key_Left, false, 0xff51, "Left"},
    {0x26, Qt::Key_Up, false, 0xff52, "Up"},
    {0x27, Qt::Key_Right, false, 0xff53, "Right"},
    {0x28, Qt::Key_Down, false, 0xff54, "Down"},
    {0x2C, Qt::Key_Print, false, 0xff61, "PrintScreen"},
    {0x2D, Qt::Key_Insert, false, 0xff63, "Ins"},
    {0x2E, Qt::Key_Delete, false, 0xffff, "Del"},
    {0x60, Qt::Key_0, true, 0xffb0, "Num 0"},
    {0x61, Qt::Key_1, true, 0xffb1, "Num 1"},
    {0x62, Qt::Key_2, true, 0xffb2, "Num 2"},
    {0x63, Qt::Key_3, true, 0xffb3, "Num 3"},
    {0x64, Qt::Key_4, true, 0xffb4, "Num 4"},
    {0x65, Qt::Key_5, true, 0xffb5, "Num 5"},
    {0x66, Qt::Key_6, true, 0xffb6, "Num 6"},
    {0x67, Qt::Key_7, true, 0xffb7, "Num 7"},
    {0x68, Qt::Key_8, true, 0xffb8, "Num 8"},
    {0x69, Qt::Key_9, true, 0xffb9, "Num 9"},
    {0x6A, Qt::Key_Asterisk, true, 0xffaa, "Num *"},
    {0x6B, Qt::Key_Plus, true, 0xffab, "Num +"},
    {0x6C, Qt::Key_Comma, true, 0xffac, "Num ,"},
    {0x6D, Qt::Key_Minus, true, 0xffad, "Num -"},
    {0x6E, Qt::Key_Period, true, 0xffae, "Num Del"},
    {0x6F, Qt::Key_Slash, true, 0xffaf, "Num /"},
    {0xBA, Qt::Key_Semicolon, false, 0x3b, ";"},
    {0xBB, Qt::Key_Equal, false, 0x3d, "="},
    {0xBC, Qt::Key_Comma, false, 0x2c, ","},
    {0xBD, Qt::Key_Minus, false, 0x2d, "-"},
    {0xBE, Qt::Key_Period, false, 0x2e, "."},
    {0xBF, Qt::Key_Slash, false, 0x2f, "/"},
    {0xC0, Qt::Key_QuoteLeft, false, 0x60, "`"},
    {0xDB, Qt::Key_BracketLeft, false, 0x5b, "["},
    {0xDC, Qt::Key_Backslash, false, 0x5c, "\\"},
    {0xDD, Qt::Key_BracketRight, false, 0x5d, "]"},
    {0xDE, Qt::Key_Apostrophe, false, 0x27, "'"},
};

// The name pointers in letters and functions refer to the character arrays of the same object, so
// a copied Table would still depend on the original's arrays. The single instance is therefore
// used by reference.
struct Table
{
    std::array<KeyInfo, 26> letters{};
    std::array<KeyInfo, 24> functions{};
    std::array<char[4], 24> functionNames{};
    std::array<char[2], 26> letterNames{};

    Table()
    {
        for (int i = 0; i < 26; ++i) {
            letterNames[size_t(i)][0] = char('A' + i);
            letterNames[size_t(i)][1] = 0;
            // i = 0 gives code 0x41, keysym 0x61 (lower-case a) and name "A"; i = 25 gives 0x5A,
            // 0x7A and "Z".
            letters[size_t(i)] = {quint16(0x41 + i), Qt::Key_A + i, false, quint32(0x61 + i),
                                  letterNames[size_t(i)]};
        }
        for (int i = 0; i < 24; ++i) {
            // Four bytes exactly fit the longest name, "F24" with its final NUL. That last row has
            // code 0x87 and keysym 0xffd5.
            qsnprintf(functionNames[size_t(i)], 4, "F%d", i + 1);
            functions[size_t(i)] = {quint16(0x70 + i), Qt::Key_F1 + i, false, quint32(0xffbe + i),
                                    functionNames[size_t(i)]};
        }
    }

    // The order of the lists matters when a test fits several rows: one that compares only
    // Qt::Key_5 gets the main-block digit, because kDigits is searched before kOthers.
    template <typename Pred> const KeyInfo *find(Pred pred) const
    {
        for (const KeyInfo &k : letters)
            if (pred(k))
                return &k;
        for (const KeyInfo &k : kDigits)
            if (pred(k))
                return &k;
        for (const KeyInfo &k : functions)
            if (pred(k))
                return &k;
        for (const KeyInfo &k : kOthers)
            if (pred(k))
                return &k;
        return nullptr;
    }
};

const Table &table()
{
    static const Table t;
    return t;
}

} // namespace

// Expects the modifier bits already masked off: 0x41 finds A, but 0x8041 finds nothing.
const KeyInfo *byVirtualKey(quint16 vk)
{
    return table().find([vk](const KeyInfo &k) { return k.vk == vk; });
}

const KeyInfo *byQtKey(int qtKey, bool keypad)
{
    // The flag separates keys that share a Qt code: Key_5 gives 0x65 with keypad set and 0x35
    // without. Key_Asterisk without the flag fails this pass and finds 0x6A in the next.
    if (const KeyInfo *exact =
            table().find([=](const KeyInfo &k) { return k.qtKey == qtKey && k.keypad == keypad; }))
        return exact;
    // Keys that exist only once (Enter on the keypad, say) match either way.
    return table().find([=](const KeyInfo &k) { return k.qtKey == qtKey; });
}

QString text(quint16 code)
{
    if (code == 0)
        return QStringLiteral("Нет");
    // The parts follow the order of these tests, not of the bits: 0x6041 reads "Ctrl+Shift+A".
    QStringList parts;
    if (code & kCtrl)
        parts << QStringLiteral("Ctrl");
    if (code & kShift)
        parts << QStringLiteral("Shift");
    if (code & kAlt)
        parts << QStringLiteral("Alt");
    // A key outside the table is shown as its decimal number, so 0x4007 reads "Ctrl+#7".
    const quint16 vk = code & kKeyMask;
    if (const KeyInfo *key = byVirtualKey(vk))
        parts << QString::fromLatin1(key->name);
    else
        parts << QStringLiteral("#%1").arg(vk);
    return parts.join(QLatin1Char('+'));
}

} // namespace lintavo::shortcut

#include "platform/key_position.h"

#include <array>

namespace lintavo {

namespace {

// The printable keys of a PC keyboard's main block, from key code 10 ('1')
// to 61 ('/'): unshifted and shifted, as the US layout has them; a space
// where the code is no character key.
constexpr char kPlain[] = "1234567890-=  qwertyuiop[]  asdfghjkl;'` \\zxcvbnm,./";
constexpr char kShifted[] = "!@#$%^&*()_+  QWERTYUIOP{}  ASDFGHJKL:\"~ |ZXCVBNM<>?";
constexpr quint32 kFirst = 10;
static_assert(sizeof(kPlain) == sizeof(kShifted));

} // namespace

QChar usLayoutCharacter(quint32 keyCode, bool shift)
{
    if (keyCode == 65)
        return QLatin1Char(' ');
    if (keyCode < kFirst || keyCode - kFirst >= sizeof(kPlain) - 1)
        return {};
    const char c = (shift ? kShifted : kPlain)[keyCode - kFirst];
    return c == ' ' ? QChar() : QLatin1Char(c);
}

} // namespace lintavo

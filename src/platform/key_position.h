#pragma once

#include <QChar>
#include <QtGlobal>

namespace lintavo {

// The character a key gives in the US layout, told by the key's position:
// the key code the X server and Wayland compositors report (the Linux input
// code plus 8), with or without Shift. A HID scanner sends key positions as
// a US keyboard has them, whatever layout the desktop has active; read this
// way, a scan under the Russian layout gives the same text as under the US
// one. Null for a key that gives no character there (or is unknown).
QChar usLayoutCharacter(quint32 keyCode, bool shift);

// The key code of the key ']' ('ъ' in the Russian layout): with Ctrl it is
// the group separator most scanners send.
inline constexpr quint32 kRightBracketKeyCode = 35;

} // namespace lintavo

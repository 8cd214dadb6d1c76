#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace lintavo {

// A shortcut code: bits 0..12 hold a Windows virtual-key code, 0x2000 adds
// Shift, 0x4000 Ctrl, 0x8000 Alt; 0 means none. 0x8041 (32833) is Alt+A.
namespace shortcut {

constexpr quint16 kKeyMask = 0x1FFF;
constexpr quint16 kShift = 0x2000;
constexpr quint16 kCtrl = 0x4000;
constexpr quint16 kAlt = 0x8000;

struct KeyInfo
{
    quint16 vk;
    int qtKey;      // Qt::Key
    bool keypad;    // the Qt key comes with Qt::KeypadModifier
    quint32 keysym; // X11 keysym
    const char *name;
};

// The key of a virtual-key code, or nothing for a code outside the table.
const KeyInfo *byVirtualKey(quint16 vk);
// The key of a Qt key (with the keypad flag), or nothing.
const KeyInfo *byQtKey(int qtKey, bool keypad);

constexpr quint16 make(quint16 vk, bool shift, bool ctrl, bool alt)
{
    return quint16((vk & kKeyMask) | (shift ? kShift : 0) | (ctrl ? kCtrl : 0) | (alt ? kAlt : 0));
}

// "Ctrl+Alt+A"; "Нет" for 0.
QString text(quint16 code);

} // namespace shortcut
} // namespace lintavo

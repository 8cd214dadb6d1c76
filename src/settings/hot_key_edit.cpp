#include "settings/hot_key_edit.h"

#include "platform/shortcut_code.h"

#include <QKeyEvent>

#include <utility>

namespace lintavo {

namespace {

// With Shift held the toolkit reports the shifted symbol of a US layout key;
// the hot key names the key itself.
int unshifted(int key)
{
    static constexpr std::pair<char, char> kPairs[] = {
        {'!', '1'},  {'@', '2'}, {'#', '3'},  {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
        {'*', '8'},  {'(', '9'}, {')', '0'},  {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
        {'|', '\\'}, {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'}, {'~', '`'},
    };
    for (const auto &[shifted, plain] : kPairs) {
        if (key == shifted)
            return plain;
    }
    return key;
}

} // namespace

HotKeyEdit::HotKeyEdit(QWidget *parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setText(shortcut::text(0));
}

void HotKeyEdit::setShortcutCode(quint16 code)
{
    m_code = code;
    setText(shortcut::text(code));
    emit shortcutChanged(code);
}

bool HotKeyEdit::event(QEvent *event)
{
    // Tab chords are keys like any other here, except plain Tab and
    // Shift+Tab, which still move the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void HotKeyEdit::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int key = event->key();
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return; // a modifier alone records nothing
    default:
        break;
    }
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !ctrl && !alt) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (key == Qt::Key_Backspace && !shift && !ctrl && !alt) {
        setShortcutCode(0);
        event->accept();
        return;
    }
    const shortcut::KeyInfo *info =
        shortcut::byQtKey(shift ? unshifted(key) : key, mods & Qt::KeypadModifier);
    if (!info) {
        event->accept();
        return;
    }
    quint16 modifiers = quint16((shift ? shortcut::kShift : 0) | (ctrl ? shortcut::kCtrl : 0) |
                                (alt ? shortcut::kAlt : 0));
    if (!ctrl && !alt)
        modifiers = m_fallback;
    setShortcutCode(quint16(info->vk | modifiers));
    event->accept();
}

} // namespace lintavo

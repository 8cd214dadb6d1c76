#pragma once

#include <QLineEdit>
#include <QtGlobal>

namespace lintavo {

// A field that records one key with its modifiers as a shortcut code. A key
// typed with no modifier or with Shift alone is not a valid hot key: it is
// recorded with the fallback modifiers instead (those of the shortcut the
// settings gave the field). Backspace alone clears the field.
class HotKeyEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit HotKeyEdit(QWidget *parent = nullptr);

    quint16 shortcutCode() const { return m_code; }
    void setShortcutCode(quint16 code);
    // Modifier bits (shortcut::kShift/kCtrl/kAlt) used for invalid combinations.
    void setFallbackModifiers(quint16 modifiers) { m_fallback = modifiers; }

signals:
    void shortcutChanged(quint16 code);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    quint16 m_code = 0;
    quint16 m_fallback = 0;
};

} // namespace lintavo

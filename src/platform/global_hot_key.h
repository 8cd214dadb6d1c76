#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QtGlobal>

namespace lintavo {

// A system-wide hot key given as a shortcut code (virtual-key code with the
// Shift, Ctrl and Alt bits). On X11 it is a key grab on the root window, made
// for every state of Num Lock and Caps Lock. Where there is no X11 display,
// or the grab is refused (another program holds the key), the hot key simply
// does nothing.
class GlobalHotKey : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit GlobalHotKey(QObject *parent = nullptr);
    ~GlobalHotKey() override;

    // Drops the key registered before; 0 registers none.
    void setShortcut(quint16 code);
    // True when the current shortcut is grabbed.
    bool isRegistered() const { return m_keycode != 0; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void activated();

private:
    void ungrab();

    quint16 m_code = 0;
    quint8 m_keycode = 0;
    quint16 m_modifiers = 0;
    bool m_filterInstalled = false;
};

} // namespace lintavo

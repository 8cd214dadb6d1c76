#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

class QWidget;

namespace lintavo {

struct Settings;
class TrayIcon;

// Where the main window is and how it comes and goes: its saved placement
// (position, size, state in option.ini), its outer minimum size, centring,
// the notification-area icon with the hot key, hiding there when minimised
// and coming back. It watches the window's own events; the window's
// handlers call it.
class WindowKeeper : public QObject
{
    Q_OBJECT
public:
    // activated tells whether the window has had its first activation.
    WindowKeeper(QWidget *window, std::function<bool()> activated);

    TrayIcon *trayIcon() const { return m_tray; }
    bool inTray() const { return m_inTray; }
    bool minimizeToTray() const { return m_minimizeToTray; }
    quint16 shortCut() const { return m_shortCut; }
    void setMinimizeToTray(bool on) { m_minimizeToTray = on; }
    void setShortCut(quint16 code);
    void applyTraySettings(const Settings &settings);
    void setTrayIconVisible(bool visible);

    // The saved placement, at the first show; and written at the close.
    void restorePlacement(const QString &optionIni);
    void savePlacement(const QString &optionIni) const;

    // At every show: centred again without a saved position, and the
    // activation asked for once the window is on the screen.
    void shown(bool firstShow);
    // The window was hidden (not as the program closes).
    void hidden(bool closing);

    void hideToTray();
    void restoreFromTray();
    void toggleTray();
    void updateMinimumSize();

signals:
    // The window has been on the screen for a while after its first show
    // and nothing has made it the active window (a session whose display
    // server or compositor gives no focus): its first activation is due.
    void activationOverdue();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void centreOnScreen();
    void requestActivation();
    void watchActivation();
    void stateChanged(Qt::WindowStates oldState);
    QSize screenSize() const;
    int pixelsPerInch() const;

    QWidget *m_window;
    std::function<bool()> m_activated;
    TrayIcon *m_tray;
    bool m_minimizeToTray = false;
    quint16 m_shortCut = 0;
    bool m_inTray = false;
    QRect m_normalRect;
    QPoint m_placedAt; // where restorePlacement put the window
    bool m_savedPosition = false;
    bool m_centrePending = false;
    // The stored outer size while the frame to take off it is not known;
    // invalid once it was, or the window was resized.
    QSize m_outerPending;
    bool m_startedMinimised = false;
};

} // namespace lintavo

#pragma once

#include <QObject>
#include <QRect>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace lintavo {

class GlobalHotKey;

// The program's notification-area icon with its menu, and the global hot key
// that calls the window back. It only reports what the user asks for; the
// main window decides what that means.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop has a notification area to hide in.
    static bool available();

    void setVisible(bool visible);
    bool isVisible() const;
    // Where the icon is on the screen (empty while it is not shown).
    QRect geometry() const;
    void setShortCut(quint16 code);
    GlobalHotKey &hotKey() { return *m_hotKey; }
    QMenu *menu() const { return m_menu.get(); }

signals:
    void restoreRequested(); // double-click, "Восстановить"
    void aboutRequested();   // "О программе..."
    void exitRequested();    // "Выход"
    void scanRequested(); // "Сканировать камерой…" (shown when a camera is present)
    void toggleRequested(); // the hot key

private:
    // The icon is made when it is first shown: most runs never need it.
    QSystemTrayIcon *icon();

    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon = nullptr;
    GlobalHotKey *m_hotKey;
};

} // namespace lintavo

/*
 * Turns menu choices, a double-click on the icon and the hot key into signals, and acts on none of
 * them itself. The menu and the hot key exist from construction, while the icon is made on first
 * need and then kept. Until then the const queries answer "not visible" and an empty rectangle
 * instead of creating it.
 */
#include "app/tray_icon.h"

#include "about/picture_file.h"

#include "app/media_loader.h"
#include "app/message_boxes.h"
#include "platform/global_hot_key.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

namespace lintavo {

TrayIcon::TrayIcon(QObject *parent)
    : QObject(parent), m_menu(std::make_unique<QMenu>()), m_hotKey(new GlobalHotKey(this))
{
    m_menu->setObjectName(QStringLiteral("Tray_menu"));
    QAction *N1 = m_menu->addAction(QStringLiteral("Восстановить"));
    N1->setObjectName(QStringLiteral("N1"));
    QFont bold = N1->font();
    bold.setBold(true);
    N1->setFont(bold);
    m_menu->setDefaultAction(N1);
    QAction *N2 = m_menu->addAction(QStringLiteral("О программе..."));
    N2->setObjectName(QStringLiteral("N2"));
    // Whether there is a camera is asked when the menu opens, not at start-up.
    QAction *scan = m_menu->addAction(QStringLiteral("Сканировать камерой…"));
    scan->setObjectName(QStringLiteral("NScan"));
    scan->setVisible(false);
    // aboutToShow comes before the menu is on screen, so the entry is right each time it opens.
    // With no media functions to ask, it stays hidden.
    connect(m_menu.get(), &QMenu::aboutToShow, scan, [scan] {
        MediaFunctions *functions = media::functions();
        scan->setVisible(functions && functions->cameraPresent());
    });
    connect(scan, &QAction::triggered, this, &TrayIcon::scanRequested);
    m_menu->addSeparator()->setObjectName(QStringLiteral("N3"));
    QAction *N4 = m_menu->addAction(QStringLiteral("Выход"));
    N4->setObjectName(QStringLiteral("N4"));
    connect(N1, &QAction::triggered, this, &TrayIcon::restoreRequested);
    connect(N2, &QAction::triggered, this, &TrayIcon::aboutRequested);
    connect(N4, &QAction::triggered, this, &TrayIcon::exitRequested);

    connect(m_hotKey, &GlobalHotKey::activated, this, &TrayIcon::toggleRequested);
}

// Defined here, where QMenu is a complete type: the header only declares it, and unique_ptr needs
// the whole type to delete the menu.
TrayIcon::~TrayIcon() = default;

QSystemTrayIcon *TrayIcon::icon()
{
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(this);
        m_icon->setIcon(QIcon(readPicture(QStringLiteral(":/app/lintavo.png"), "PNG")));
        m_icon->setToolTip(kAppTitle);
        // The icon does not take ownership of the menu; m_menu keeps it.
        m_icon->setContextMenu(m_menu.get());
        connect(m_icon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // Other reasons, such as a single click, do nothing here; the context menu is
                    // opened by Qt itself.
                    if (reason == QSystemTrayIcon::DoubleClick)
                        emit restoreRequested();
                });
    }
    return m_icon;
}

bool TrayIcon::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setVisible(bool visible)
{
    // Hiding an icon that was never made must not create one, so only a request to show gets past
    // a null m_icon.
    if (visible || m_icon)
        icon()->setVisible(visible);
}

bool TrayIcon::isVisible() const
{
    return m_icon && m_icon->isVisible();
}

QRect TrayIcon::geometry() const
{
    return m_icon ? m_icon->geometry() : QRect();
}

void TrayIcon::setShortCut(quint16 code)
{
    m_hotKey->setShortcut(code);
}

} // namespace lintavo

#include "app/window_keeper.h"

#include "app/tray_icon.h"
#include "app/window_layout.h"
#include "platform/ini_file.h"
#include "platform/wayland_session.h"
#include "platform/window_frame.h"

#include "settings/settings.h"
#include <utility>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace lintavo {

namespace {

constexpr int kMinimumOuterWidth = 628;
constexpr int kMinimumOuterHeight = 437;
// How long a window manager may take to minimise a window.
constexpr int kMinimiseGraceMs = 500;
// How long a shown window may wait for the focus before its first
// activation is run without it.
constexpr int kActivationGraceMs = 1500;

} // namespace

WindowKeeper::WindowKeeper(QWidget *window, std::function<bool()> activated)
    : QObject(window), m_window(window), m_activated(std::move(activated))
{
    m_tray = new TrayIcon(this);
    window->installEventFilter(this);
    updateMinimumSize();
}

bool WindowKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
        if (m_window->windowState() == Qt::WindowNoState && m_window->isVisible()) {
            m_normalRect = QRect(m_window->pos(), m_window->size());
            if (event->type() == QEvent::Resize && m_window->size() != m_outerPending)
                m_outerPending = QSize();
        }
        break;
    case QEvent::WindowActivate:
        updateMinimumSize();
        break;
    case QEvent::WindowStateChange: {
        const Qt::WindowStates old = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        // After the window's own handling: its state is the new one then.
        QTimer::singleShot(0, this, [this, old] { stateChanged(old); });
        break;
    }
    default:
        break;
    }
    return false;
}

void WindowKeeper::stateChanged(Qt::WindowStates oldState)
{
    if (!m_window->isMinimized() && (oldState & Qt::WindowMinimized) && !m_activated()) {
        // Restored after a minimised start that never got the focus: the
        // window asks for it now, and the settings are read when it gets it.
        requestActivation();
    }
    // Hidden once the minimise itself is done; never where there is no
    // notification area to come back from.
    if (m_window->isMinimized() && m_minimizeToTray && !m_inTray && TrayIcon::available())
        hideToTray();
}

void WindowKeeper::setShortCut(quint16 code)
{
    m_shortCut = code;
    m_tray->setShortCut(code);
}

void WindowKeeper::applyTraySettings(const Settings &settings)
{
    const TraySettings tray = traySettings(settings);
    setMinimizeToTray(tray.minimizeToTray);
    setShortCut(tray.shortCut);
}

void WindowKeeper::setTrayIconVisible(bool visible)
{
    m_tray->setVisible(visible);
}

void WindowKeeper::updateMinimumSize()
{
    // The minimum is the outer window's, frame included; the frame is known
    // once the window manager has framed the window (none in a bare session).
    const QMargins frame = windowFrameMargins(m_window->windowHandle());
    const QSize minimum(qMax(1, kMinimumOuterWidth - frame.left() - frame.right()),
                        qMax(1, kMinimumOuterHeight - frame.top() - frame.bottom()));
    if (m_window->minimumSize() != minimum)
        m_window->setMinimumSize(minimum);
    // A stored outer size placed before the frame was known: the window's
    // own area is that less the frame, once there is one.
    if (m_outerPending.isValid() && !frame.isNull() && m_window->isVisible()) {
        const QSize outer = std::exchange(m_outerPending, QSize());
        if (m_window->windowState() == Qt::WindowNoState)
            m_window->resize(outer.shrunkBy(frame));
    }
    // A window centred before its frame was known is centred again, frame
    // and all, once the window manager has framed it.
    if (m_centrePending && !frame.isNull() && m_window->isVisible()) {
        m_centrePending = false;
        centreOnScreen();
    }
}

void WindowKeeper::centreOnScreen()
{
    if (const QScreen *screen = m_window->screen()) {
        // The frame (the window and what the window manager put around it)
        // is centred; the window's own area is what is placed.
        const QMargins margins = windowFrameMargins(m_window->windowHandle());
        m_centrePending = margins.isNull();
        QRect frame(QPoint(), m_window->size().grownBy(margins));
        frame.moveCenter(screen->availableGeometry().center());
        m_window->setGeometry(
            QRect(frame.topLeft() + QPoint(margins.left(), margins.top()), m_window->size()));
    }
}

void WindowKeeper::requestActivation()
{
    // As a Windows main window becomes active when shown: without a window
    // manager, or with one that does not focus new windows, nothing else
    // would make it the active window (and the settings are read then).
    // Asked of the window itself: a hidden window of ours that still holds
    // the focus (the About window just closed) would make the widget call
    // take the request as done.
    m_window->raise();
    if (QWindow *window = m_window->windowHandle())
        window->requestActivate();
    else
        m_window->activateWindow();
}

void WindowKeeper::shown(bool firstShow)
{
    // Without a saved position the window comes up centred every time.
    if (!firstShow && !m_savedPosition)
        centreOnScreen();
    setTrayIconVisible(false);
    // The window manager tells the frame's size some time after the window
    // is framed, without an event of the window's own.
    for (const int ms : {250, 1000, 3000})
        QTimer::singleShot(ms, this, &WindowKeeper::updateMinimumSize);
    // The activation is asked for once the window is on the screen (it is
    // about to be shown here).
    QTimer::singleShot(0, this, [this] {
        if (!m_window->isVisible())
            return;
        if (!m_startedMinimised) {
            requestActivation();
            watchActivation();
            return;
        }
        // Restored minimised: the window asks for the focus when the user
        // brings it back (stateChanged). A session without a window manager
        // cannot minimise it; there it stays on the screen and asks now.
        m_startedMinimised = false;
        QTimer::singleShot(kMinimiseGraceMs, this, [this] {
            const QWindow *window = m_window->windowHandle();
            if (!m_activated() && window && window->isExposed()) {
                requestActivation();
                watchActivation();
            }
        });
    });
}

void WindowKeeper::watchActivation()
{
    QTimer::singleShot(kActivationGraceMs, this, [this] {
        const QWindow *window = m_window->windowHandle();
        if (!m_activated() && m_window->isVisible() && !m_window->isMinimized() && window &&
            window->isExposed())
            emit activationOverdue();
    });
}

void WindowKeeper::hidden(bool closing)
{
    m_centrePending = false;
    if (!closing)
        setTrayIconVisible(true);
}

void WindowKeeper::hideToTray()
{
    m_inTray = true;
    m_window->hide(); // the icon shows; the taskbar entry goes with the window
}

void WindowKeeper::restoreFromTray()
{
    m_inTray = false;
    // A Wayland client can neither bring its own window back from
    // minimised nor raise it without an activation token from the
    // compositor (Qt does not even learn that it was minimised): without
    // one the window is mapped anew, which the compositor shows on top.
    if (isWaylandSession() && m_window->isVisible() && !activationTokenPending())
        m_window->hide();
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show(); // the icon goes, an open About window closes, the field has the focus
    m_window->raise();
    // The window manager may refuse to give the focus; nothing waits for it.
    m_window->activateWindow();
    // A dialog of the program up over the window (the options, a box)
    // stays over it and keeps the focus: the window would look frozen
    // with the dialog hidden behind it.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != m_window) {
        modal->raise();
        modal->activateWindow();
    }
}

void WindowKeeper::toggleTray()
{
    // Without a tray to show its icon a hidden window could not be brought
    // back: the hot key then raises and focuses it, and never hides it.
    if (m_window->isVisible() && TrayIcon::available())
        hideToTray();
    else
        restoreFromTray();
}

QSize WindowKeeper::screenSize() const
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().size() : QSize(1024, 768);
}

int WindowKeeper::pixelsPerInch() const
{
    const QScreen *s = m_window->screen();
    return s ? qRound(s->logicalDotsPerInch()) : 96;
}

void WindowKeeper::savePlacement(const QString &optionIni) const
{
    WindowPlacement p;
    if (m_inTray || m_window->isMinimized())
        p.showCmd = show_cmd::kMinimised;
    else if (m_window->isMaximized())
        p.showCmd = show_cmd::kMaximised;
    p.pixelsPerInch = pixelsPerInch();
    const QRect frame = m_window->frameGeometry();
    const QRect client = m_window->geometry();
    p.maxPosition = QPoint(-(client.left() - frame.left()), -(client.top() - frame.top()));
    // The normal rectangle of the outer window, its frame included, as the
    // window manager draws one (none in a bare session).
    p.normalRect = m_normalRect.isValid() ? m_normalRect : QRect(m_window->pos(), m_window->size());
    p.normalRect.setSize(m_outerPending.isValid() ? m_outerPending
                                                  : p.normalRect.size().grownBy(windowFrameMargins(
                                                        m_window->windowHandle())));
    // Wayland tells a window nothing of its position: the one it was placed
    // at stays stored.
    if (isWaylandSession())
        p.normalRect.moveTopLeft(m_placedAt);
    IniFile ini(optionIni);
    layout::writePlacement(ini, p, screenSize());
}

void WindowKeeper::restorePlacement(const QString &optionIni)
{
    const IniFile ini(optionIni);
    const PlacementRequest request = layout::readPlacement(
        ini, screenSize(), pixelsPerInch(), QRect(m_window->pos(), m_window->size()));
    m_savedPosition = request.normalRect.has_value();
    if (request.normalRect) {
        // The outer rectangle: the frame's corner where it was, the
        // window's own area that less the frame (known later where the
        // window manager has yet to frame the window).
        const QMargins frame = windowFrameMargins(m_window->windowHandle());
        m_window->move(request.normalRect->topLeft());
        m_window->resize(request.normalRect->size().shrunkBy(frame));
        m_outerPending = frame.isNull() ? request.normalRect->size() : QSize();
    } else {
        centreOnScreen();
    }
    m_normalRect = QRect(m_window->pos(), m_window->size());
    m_placedAt = m_window->pos();
    switch (request.state) {
    case PlacementRequest::State::Minimised:
        // The window comes up minimised.
        m_window->setWindowState(m_window->windowState() | Qt::WindowMinimized);
        m_startedMinimised = true;
        break;
    case PlacementRequest::State::Maximised:
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
        break;
    case PlacementRequest::State::Normal:
        break;
    }
}

} // namespace lintavo

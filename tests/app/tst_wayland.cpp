// The windows on Wayland (a headless compositor with no tray host): the
// hot-key field that cannot work there is off and says why and never writes
// over the stored key; minimising with no tray leaves the window minimised
// rather than hidden for good; a window that learns no position keeps the
// stored one.
#include "app/main_form.h"
#include "app/tray_icon.h"
#include "app/window_layout.h"
#include "app_support.h"
#include "platform/ini_file.h"
#include "settings/hot_key_edit.h"
#include "settings/option_dialog.h"
#include "test_support.h"
#include "webservice/news_worker.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

namespace {

// Longer than the window's wait for a window manager's minimise.
constexpr int kWaitMs = 800;

// Shows the window as Window::show() does. A headless compositor has no
// keyboard to give the focus to a window, so the activation a desktop gives
// the new window is given here.
void showActive(Window &w)
{
    QTimer::singleShot(0, w.about, [&w] { w.about->reject(); });
    w.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    if (!w.form.isActiveWindow())
        QApplication::setActiveWindow(&w.form);
    QTRY_VERIFY(w.form.isActiveWindow());
}

} // namespace

class TestWayland : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QGuiApplication::platformName().startsWith(u"wayland"))
            QSKIP("runs on Qt's wayland platform (tests/app/run_wayland)");
        QVERIFY(!TrayIcon::available());
    }

    void hotKeyFieldIsOff()
    {
        ExeDir dir;
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nTrayMin=1\r\nTrayHotKey=32833\r\n");
        SettingsModel model;
        model.LoadSettings(dir.path());
        TOption dialog(model);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *field = child<HotKeyEdit>(dialog, u"HotKey"_s);
        auto *label = child<QLabel>(dialog, u"lbl"_s);
        QVERIFY(!field->isEnabled() && !label->isEnabled());
        QVERIFY2(field->toolTip().contains(u"Wayland"), qPrintable(field->toolTip()));
        // In its place, as on X11.
        QCOMPARE(field->geometry(), QRect(244, 71, 121, 19));
        // Minimise to the tray off and on again: the field stays off.
        auto *tray = child<QCheckBox>(dialog, u"chkMIn"_s);
        QTest::mouseClick(tray, Qt::LeftButton, {}, QPoint(5, 8));
        QTest::mouseClick(tray, Qt::LeftButton, {}, QPoint(5, 8));
        QVERIFY(tray->isChecked());
        QVERIFY(!field->isEnabled());
        field->setShortcutCode(0x4071);
        QTest::mouseClick(child<QPushButton>(dialog, u"btnOK"_s), Qt::LeftButton);
        QCOMPARE(model.get().TrayHotKey, quint16(32833));
    }

    void minimiseWithoutTrayKeepsTheWindow()
    {
        ExeDir dir;
        Window w(dir);
        showActive(w);
        QVERIFY(w.form.minimizeToTray());
        // Minimised as Qt's own title bar does it on Wayland (the compositor
        // is asked; Qt keeps no minimised state there).
        w.form.windowHandle()->setWindowStates(Qt::WindowMinimized);
        QTest::qWait(kWaitMs);
        // Not hidden away: the compositor still has it to bring back.
        QVERIFY(w.form.isVisible());
        QVERIFY(!w.form.inTray());
    }

    // The headless compositor has no keyboard and gives no window the
    // focus: the run's first activation (settings, news, update check)
    // comes all the same, once.
    void firstActivationWithoutFocus()
    {
        ExeDir dir;
        Window w(dir);
        QTimer::singleShot(0, w.about, [&w] { w.about->reject(); });
        w.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        QVERIFY(!w.form.isActiveWindow());
        QTRY_VERIFY_WITH_TIMEOUT(w.form.backgroundThread() != nullptr, 5000);
        const TGetThread *worker = w.form.backgroundThread();
        QApplication::setActiveWindow(&w.form); // a late focus changes nothing
        QTest::qWait(kWaitMs);
        QCOMPARE(w.form.backgroundThread(), worker);
    }

    // A second start brings the window back: a client cannot un-minimise
    // itself here, so without an activation token the window is mapped anew.
    void restoreMapsTheWindowAnew()
    {
        ExeDir dir;
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nTrayMin=1\r\n");
        Window w(dir);
        showActive(w);
        w.form.windowHandle()->setWindowStates(Qt::WindowMinimized);
        QTest::qWait(kWaitMs);
        QVERIFY(w.form.isVisible());
        const QWindow *before = w.form.windowHandle();
        QSignalSpy exposed(w.form.windowHandle(), &QWindow::visibleChanged);
        w.form.RestoreFromTray();
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        QCOMPARE(w.form.windowHandle(), before);
        QCOMPARE(exposed.size(), 2); // hidden, then shown again
        QVERIFY(w.form.isVisible() && !w.form.inTray());
    }

    void storedPositionIsKept()
    {
        ExeDir dir;
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        {
            IniFile ini(dir.file(u"option.ini"_s));
            WindowPlacement p;
            p.normalRect = QRect(150, 120, 700, 520);
            p.pixelsPerInch = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch());
            layout::writePlacement(ini, p, screen);
        }
        {
            Window w(dir);
            showActive(w);
            QCOMPARE(w.form.size(), QSize(700, 520));
            // Resized by the user: the window's position as Qt reports it
            // here is its frame's, never the compositor's.
            w.form.resize(720, 540);
            QTest::qWait(100);
            w.form.close();
        }
        const PlacementRequest stored = layout::readPlacement(
            IniFile(dir.file(u"option.ini"_s)), screen,
            qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()), QRect());
        QVERIFY(stored.normalRect.has_value());
        QCOMPARE(*stored.normalRect, QRect(150, 120, 720, 540));
    }
};

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"

#include "about/about_form.h"
#include "app/main_form.h"
#include "app/tray_icon.h"
#include "app_support.h"
#include "platform/global_hot_key.h"
#include "platform/single_instance.h"
#include "settings/option_dialog.h"
#include "test_support.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <thread>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

namespace {

// A real key press on the X server, as the user makes it.
void pressKeys(const QString &keys)
{
    // Blocks until xdotool ends and drops its status, so a press that failed shows up only as a
    // missing effect in the test that made it.
    QProcess::execute(u"xdotool"_s, {u"key"_s, keys});
}

} // namespace

// Runs only on X11 with a tray host (see run_x11).
class TestTrayX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("needs an X server with a tray host (tests/app/run_x11)");
        usePrivateRuntimeDir();
        if (qEnvironmentVariable("LINTAVO_X11_TRAY") == u"0")
            return; // a session without a tray host (run_x11 --no-tray)
        // The tray host takes its selection a moment after its window appears
        // (longer on a busy machine).
        QTRY_VERIFY_WITH_TIMEOUT(TrayIcon::available(), 20000);
    }

    // Without a tray host a hidden window could not be brought back: the
    // hot key never hides the window, it raises and focuses it.
    void hotKeyWithoutTrayRaisesTheWindow()
    {
        if (qEnvironmentVariable("LINTAVO_X11_TRAY") != u"0")
            QSKIP("needs a session without a tray host (run_x11 --no-tray)");
        QVERIFY(!TrayIcon::available());
        ExeDir dir;
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nTrayMin=1\r\nTrayHotKey=32833\r\n");
        Window w(dir);
        w.show();
        QTRY_VERIFY(w.form.trayIcon()->hotKey().isRegistered());
        pressKeys(u"alt+a"_s);
        QTest::qWait(300);
        QVERIFY(w.form.isVisible());
        QVERIFY(!w.form.inTray());
        w.form.showMinimized();
        QTRY_VERIFY(w.form.isMinimized());
        QVERIFY(!w.form.inTray()); // minimising minimises
        pressKeys(u"alt+a"_s);
        QTRY_VERIFY(!w.form.isMinimized());
        QVERIFY(w.form.isVisible());
        QTRY_VERIFY(w.form.isActiveWindow());
    }

    void minimiseHidesToTrayAndDoubleClickMenuRestores()
    {
        ExeDir dir;
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nTrayMin=1\r\n");
        Window w(dir);
        w.show();
        QVERIFY(!w.form.trayIcon()->isVisible());
        w.form.showMinimized();
        QTRY_VERIFY(w.form.inTray());
        QVERIFY(!w.form.isVisible());
        QVERIFY(w.form.trayIcon()->isVisible());
        // "Восстановить" is the bold default item.
        QMenu *menu = w.form.trayIcon()->menu();
        QCOMPARE(menu->defaultAction()->text(), u"Восстановить"_s);
        QVERIFY(menu->defaultAction()->font().bold());
        menu->defaultAction()->trigger();
        QTRY_VERIFY(w.form.isVisible());
        QVERIFY(!w.form.trayIcon()->isVisible());
        QVERIFY(!w.form.inTray());
    }

    void hotKeyTogglesTheWindow()
    {
        ExeDir dir;
        // 32833 is 0x8041: 0x8000 for Alt plus 0x41, the code of the letter A, which is the alt+a
        // pressed below.
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nTrayMin=1\r\nTrayHotKey=32833\r\n");
        Window w(dir);
        w.show();
        // A key pressed before the hot key is registered would be lost, and the polling after it
        // would run out.
        QTRY_VERIFY(w.form.trayIcon()->hotKey().isRegistered());
        pressKeys(u"alt+a"_s);
        QTRY_VERIFY(w.form.inTray());
        QVERIFY(w.form.trayIcon()->isVisible());
        pressKeys(u"alt+a"_s);
        QTRY_VERIFY(w.form.isVisible());
        QVERIFY(!w.form.trayIcon()->isVisible());
        // Num Lock does not get in the way.
        pressKeys(u"Num_Lock"_s);
        // X reports a lit Num Lock as one more modifier, so a key grabbed for Alt alone would not
        // match this press.
        pressKeys(u"alt+a"_s);
        QTRY_VERIFY(w.form.inTray());
        // The second press turns the lock off again for the checks that follow.
        pressKeys(u"Num_Lock"_s);
        w.form.RestoreFromTray();
        // A new hot key replaces the old one; none leaves none.
        w.form.setShortCut(0x4000 | 0x71); // Ctrl+F2
        pressKeys(u"alt+a"_s);
        // There is no event to wait for when nothing should happen; the pause gives a leftover
        // Alt+A time to hide the window.
        QTest::qWait(300);
        QVERIFY(w.form.isVisible());
        pressKeys(u"ctrl+F2"_s);
        QTRY_VERIFY(w.form.inTray());
        // The window is in the tray at this point, so a Ctrl+F2 that still worked would be seen
        // bringing it back.
        w.form.setShortCut(0);
        pressKeys(u"ctrl+F2"_s);
        QTest::qWait(300);
        QVERIFY(w.form.inTray());
    }

    void trayOffMeansOrdinaryMinimiseAndNoHotKey()
    {
        ExeDir dir;
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nTrayMin=0\r\nTrayHotKey=32833\r\n");
        Window w(dir);
        w.show();
        // TrayMin=0 wins over the stored key: the same TrayHotKey as above is left unregistered.
        QVERIFY(!w.form.trayIcon()->hotKey().isRegistered());
        pressKeys(u"alt+a"_s);
        QTest::qWait(300);
        QVERIFY(w.form.isVisible());
        w.form.showMinimized();
        QTest::qWait(300);
        QVERIFY(!w.form.inTray());
        QVERIFY(!w.form.trayIcon()->isVisible());
    }

    void secondStartRestoresHiddenCopy()
    {
        ExeDir dir;
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nTrayMin=1\r\n");
        Window w(dir);
        InstanceChannel channel(u"TmForm"_s, u"Lintavo 2.0"_s);
        // The channel has to listen and the lock below has to be held before the second copy
        // starts, or it would find no running copy to call.
        QVERIFY(channel.listen());
        connect(&channel, &InstanceChannel::messageReceived, &w.form, [&](int message) {
            if (message == InstanceChannel::kRestoreMessage)
                w.form.RestoreFromTray();
        });
        w.show();
        w.form.HideToTray();
        QVERIFY(!w.form.isVisible());
        QProcess second;
        const QString exe = dir.file(u"lintavo"_s);
        QVERIFY(QFile::copy(QStringLiteral(LINTAVO_BIN_DIR "/lintavo"), exe));
        SingleInstance held; // this process plays the running copy
        QVERIFY(held.tryAcquire());
        // The second copy finds the lock taken, sends the restore message and ends with 0, while
        // the polling below keeps this process's event loop delivering that message.
        second.start(exe, {});
        QTRY_VERIFY(w.form.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 5000);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!w.form.trayIcon()->isVisible());
    }

    // The About window opened from the tray menu blocks the main window only:
    // a double-click on the icon and the hot key still restore the main
    // window, and the About window closes.
    void aboutFromTrayLeavesIconAndHotKeyWorking_data()
    {
        QTest::addColumn<bool>("byHotKey");
        QTest::newRow("double-click on the icon") << false;
        QTest::newRow("hot key") << true;
    }
    void aboutFromTrayLeavesIconAndHotKeyWorking()
    {
        QFETCH(bool, byHotKey);
        ExeDir dir;
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nTrayMin=1\r\nTrayHotKey=32833\r\n");
        Window w(dir);
        TAboutForm *about = w.about;
        w.show();
        QTRY_VERIFY(w.form.trayIcon()->hotKey().isRegistered());
        w.form.HideToTray();
        // The icon has no geometry until the tray host has placed it, and the click below needs
        // its centre.
        QTRY_VERIFY(!w.form.trayIcon()->geometry().isEmpty());
        bool aboutWasUp = false;
        // Queued now because the menu action further down does not return while the About window
        // is open; the timer fires inside that inner loop, so the locals captured by reference are
        // still alive.
        QTimer::singleShot(500, this, [&] {
            aboutWasUp = about->isVisible();
            if (byHotKey) {
                pressKeys(u"alt+a"_s);
            } else {
                const QPoint c = w.form.trayIcon()->geometry().center();
                QProcess::execute(u"xdotool"_s, {u"mousemove"_s, QString::number(c.x()),
                                                 QString::number(c.y()), u"click"_s, u"--repeat"_s,
                                                 u"2"_s, u"--delay"_s, u"60"_s, u"1"_s});
            }
        });
        QTimer failSafe;
        failSafe.setSingleShot(true);
        connect(&failSafe, &QTimer::timeout, about, [about] { about->reject(); });
        failSafe.start(8000);
        // "О программе..." from the tray menu: runs until the About window closes.
        w.form.trayIcon()->menu()->actions().at(1)->trigger();
        // A single-shot timer turns inactive once it has fired, so a timer still active means the
        // About window closed within the 8 seconds by itself.
        QVERIFY(failSafe.isActive()); // closed by the restore, not by the fail-safe
        QVERIFY(aboutWasUp);
        QVERIFY(!about->isVisible());
        QTRY_VERIFY(w.form.isVisible());
        QVERIFY(!w.form.inTray());
        QVERIFY(!w.form.trayIcon()->isVisible());
    }

    void exitFromTrayEndsAndRemovesIcon()
    {
        ExeDir dir;
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nTrayMin=1\r\n");
        Window w(dir);
        w.show();
        w.form.HideToTray();
        QVERIFY(w.form.trayIcon()->isVisible());
        bool closed = false;
        connect(&w.form, &TmForm::closed, this, [&] { closed = true; });
        const QList<QAction *> actions = w.form.trayIcon()->menu()->actions();
        actions.last()->trigger(); // "Выход"
        // Checked without polling: the action closes the form, and the form emits its signal,
        // before trigger() returns.
        QVERIFY(closed);
        QVERIFY(!w.form.trayIcon()->isVisible());
        // Closed from the tray: the placement says minimised.
        QCOMPARE(IniFileValue(dir, u"mForm"_s, u"ShowCmd"_s), u"2"_s);
    }

private:
    static QString IniFileValue(const ExeDir &dir, const QString &section, const QString &key);
};

#include "platform/ini_file.h"

QString TestTrayX11::IniFileValue(const ExeDir &dir, const QString &section, const QString &key)
{
    // Opens the file anew, so the test sees what the form has really written and not a value held
    // in memory.
    return IniFile(dir.file(u"option.ini"_s)).readString(section, key);
}

QTEST_MAIN(TestTrayX11)
#include "tst_tray_x11.moc"

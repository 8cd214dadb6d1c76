/*
 * Opens the options dialog, works its controls with simulated clicks and keys, and checks what the
 * controls show, what the settings model holds and what a recording tray is told. A test builds a
 * Fixture, which writes option.ini to a temporary folder and loads it once the tray is connected
 * and the dialog built. The test then opens the dialog, changes controls and leaves by OK, Cancel,
 * the close box or reject(). Slots ending in _data supply the rows for the slot of the same name.
 * The desktop proxy comes from an environment variable set before the first test.
 */
#include "platform/ini_file.h"
#include "settings/hot_key_edit.h"
#include "settings/option_dialog.h"
#include "test_support.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace lintavo;
using lintavo::test::child;
using namespace Qt::StringLiterals;

namespace {

// Records what the tray is told, as the main window applies it.
struct FakeTray
{
    // The lambda holds this, while the connection ends with the model, so a FakeTray must stay in
    // place for as long as the model can emit changed.
    explicit FakeTray(SettingsModel &model)
    {
        QObject::connect(&model, &SettingsModel::changed, &model, [this](const Settings &s) {
            const TraySettings tray = traySettings(s);
            // One changed signal adds two entries, so the tests compare pairs such as min=0,
            // key=0. A test interested in its own changes clears the list after loading.
            calls << QStringLiteral("min=%1").arg(tray.minimizeToTray)
                  << QStringLiteral("key=%1").arg(tray.shortCut);
        });
    }
    QStringList calls;
};

struct Fixture
{
    // A null array, the default, leaves the folder without option.ini, which shows the built-in
    // defaults; an empty but non-null array would write an empty file.
    explicit Fixture(const QByteArray &optionIni = {}) : tray(model), dialog(model)
    {
        if (!optionIni.isNull()) {
            // The file object lives in this block so that it is closed, and its bytes written out,
            // before LoadSettings reads them.
            QFile f(dir.filePath(QStringLiteral("option.ini")));
            f.open(QIODevice::WriteOnly);
            f.write(optionIni);
        }
        // Loading comes last because its signals have to reach the tray and the dialog. tray.calls
        // therefore starts with the pair sent by the load.
        model.LoadSettings(path());
    }
    Settings settings() const { return model.get(); }
    QString path() const { return dir.path() + QLatin1Char('/'); }
    void showDialog()
    {
        // open() returns at once, where exec() would block the test. The wait lets the window
        // appear before clicks and keys are sent to it.
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }
    // The order of these members matters: tray and dialog are built from the model, so it is
    // declared before them and destroyed after them.
    QTemporaryDir dir;
    SettingsModel model;
    FakeTray tray;
    TOption dialog;
};

// The hot key 32833 is 0x8041, Alt (0x8000) with A (0x41). UseLan is left out of the text and so
// keeps its default, true.
QByteArray optionSection(bool proxy, bool ie, bool min)
{
    return QStringLiteral("[Option]\r\nUseProxy=%1\r\nUseIEProperty=%2\r\nTrayMin=%3\r\n"
                          "ProxyAddr=stored.host\r\nProxyPort=1111\r\nTrayHotKey=32833\r\n")
        .arg(int(proxy))
        .arg(int(ie))
        .arg(int(min))
        .toLatin1();
}

// Takes the check boxes as they stand and derives from them which controls must be enabled, so it
// fits any moment, before or after the dialog is shown. With proxy on and IE on, the IE box is
// enabled but the address and port are not.
void checkRuleStates(TOption &d)
{
    const bool proxy = child<QCheckBox>(d, u"chkProxi"_s)->isChecked();
    const bool ie = child<QCheckBox>(d, u"chkIE"_s)->isChecked();
    const bool min = child<QCheckBox>(d, u"chkMIn"_s)->isChecked();
    QCOMPARE(child<QCheckBox>(d, u"chkIE"_s)->isEnabled(), proxy);
    for (QWidget *w : std::initializer_list<QWidget *>{
             child<QLineEdit>(d, u"edtAdress"_s), child<QLabel>(d, u"lbAdress"_s),
             child<QLineEdit>(d, u"edtPort"_s), child<QLabel>(d, u"lbPort"_s)})
        QCOMPARE(w->isEnabled(), proxy && !ie);
    QCOMPARE(child<QLabel>(d, u"lbl"_s)->isEnabled(), min);
    QCOMPARE(child<HotKeyEdit>(d, u"HotKey"_s)->isEnabled(), min);
}

} // namespace

class TestOptionDialog : public QObject
{
    Q_OBJECT

private slots:
    // Set before any dialog exists, so that the desktop proxy is the same on every machine. Rows
    // with IE on expect its two halves, desk.proxy and 8118.
    void initTestCase() { qputenv("http_proxy", "http://desk.proxy:8118"); }

    // The state before any settings are loaded: the boxes are neither on nor off, and the fields
    // hold texts of the dialog's own. The hot key shows this, being 32833 here while the default
    // in the settings is 0.
    void startState()
    {
        SettingsModel model;
        TOption d(model);
        QCOMPARE(d.windowTitle(), QStringLiteral("Настройки программы"));
        for (QCheckBox *box :
             {child<QCheckBox>(d, u"chkSearch"_s), child<QCheckBox>(d, u"chkMIn"_s),
              child<QCheckBox>(d, u"chkProxi"_s), child<QCheckBox>(d, u"chkIE"_s)})
            QCOMPARE(box->checkState(), Qt::PartiallyChecked);
        QCOMPARE(child<QLineEdit>(d, u"edtAdress"_s)->text(), QStringLiteral("192.168.0.1"));
        QCOMPARE(child<QLineEdit>(d, u"edtPort"_s)->text(), QStringLiteral("8081"));
        QCOMPARE(child<HotKeyEdit>(d, u"HotKey"_s)->shortcutCode(), quint16(32833));
        QCOMPARE(child<QPushButton>(d, u"btnOK"_s)->text(), QStringLiteral("ОК"));
        // With no default button, Enter has nothing to press; escapeAndEnterDoNothing relies on
        // that.
        QVERIFY(!child<QPushButton>(d, u"btnOK"_s)->isDefault() &&
                !child<QPushButton>(d, u"btnCancel"_s)->isDefault());
    }

    void rulesFromFile_data()
    {
        QTest::addColumn<bool>("proxy");
        QTest::addColumn<bool>("ie");
        QTest::addColumn<bool>("min");
        // Each of the three low bits is one switch, which gives all eight combinations: bits = 5
        // is proxy=1 ie=0 min=1.
        for (int bits = 0; bits < 8; ++bits)
            QTest::addRow("proxy=%d ie=%d min=%d", bits & 1, (bits >> 1) & 1, (bits >> 2) & 1)
                << bool(bits & 1) << bool(bits & 2) << bool(bits & 4);
    }
    void rulesFromFile()
    {
        QFETCH(bool, proxy);
        QFETCH(bool, ie);
        QFETCH(bool, min);
        Fixture f(optionSection(proxy, ie, min));
        // LoadSettings leaves the IE box unchecked.
        QVERIFY(!child<QCheckBox>(f.dialog, u"chkIE"_s)->isChecked());
        // Checked twice, because the IE box changes in between: off after loading, then as the
        // file says once the dialog is shown.
        checkRuleStates(f.dialog);
        f.showDialog();
        QCOMPARE(child<QCheckBox>(f.dialog, u"chkProxi"_s)->isChecked(), proxy);
        QCOMPARE(child<QCheckBox>(f.dialog, u"chkIE"_s)->isChecked(), ie);
        QCOMPARE(child<QCheckBox>(f.dialog, u"chkMIn"_s)->isChecked(), min);
        checkRuleStates(f.dialog);
        // The IE switch alone decides which address is shown, even in rows where the proxy is off
        // and the fields are disabled.
        QCOMPARE(child<QLineEdit>(f.dialog, u"edtAdress"_s)->text(),
                 ie ? QStringLiteral("desk.proxy") : QStringLiteral("stored.host"));
        QCOMPARE(child<QLineEdit>(f.dialog, u"edtPort"_s)->text(),
                 ie ? QStringLiteral("8118") : QStringLiteral("1111"));
        f.dialog.reject();
    }

    void rulesOnClicks_data() { rulesFromFile_data(); }
    void rulesOnClicks()
    {
        QFETCH(bool, proxy);
        QFETCH(bool, ie);
        QFETCH(bool, min);
        // Starts with the proxy on and IE off, so the IE box is enabled and can take the first
        // click.
        Fixture f(optionSection(true, false, true));
        f.showDialog();
        // Click towards the wanted states; IE is set while the proxy box allows it.
        auto clickTo = [](QCheckBox *box, bool state) {
            // The click goes near the left edge, where the indicator is, because the middle of a
            // wide check box may lie outside the area that reacts.
            if (box->isChecked() != state)
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
            QCOMPARE(box->isChecked(), state);
        };
        clickTo(child<QCheckBox>(f.dialog, u"chkIE"_s), ie);
        clickTo(child<QCheckBox>(f.dialog, u"chkProxi"_s), proxy);
        clickTo(child<QCheckBox>(f.dialog, u"chkMIn"_s), min);
        checkRuleStates(f.dialog);
        f.dialog.reject();
    }

    void defaultsShowDesktopProxy()
    {
        Fixture f;
        f.showDialog();
        QVERIFY(child<QCheckBox>(f.dialog, u"chkSearch"_s)->isChecked());
        QVERIFY(!child<QCheckBox>(f.dialog, u"chkProxi"_s)->isChecked());
        QVERIFY(child<QCheckBox>(f.dialog, u"chkIE"_s)->isChecked());
        QVERIFY(!child<QCheckBox>(f.dialog, u"chkIE"_s)->isEnabled());
        QCOMPARE(child<QLineEdit>(f.dialog, u"edtAdress"_s)->text(), QStringLiteral("desk.proxy"));
        QCOMPARE(child<QLineEdit>(f.dialog, u"edtPort"_s)->text(), QStringLiteral("8118"));
        QVERIFY(!child<QLineEdit>(f.dialog, u"edtAdress"_s)->isEnabled());
        // A single pair: loading told the tray once, and opening the dialog told it nothing more.
        QCOMPARE(f.tray.calls, (QStringList{u"min=1"_s, u"key=0"_s}));
        f.dialog.reject();
    }

    void okStoresAndApplies()
    {
        Fixture f(optionSection(false, false, true));
        f.tray.calls.clear();
        f.showDialog();
        QTest::mouseClick(child<QCheckBox>(f.dialog, u"chkProxi"_s), Qt::LeftButton, {},
                          QPoint(5, 8));
        child<QLineEdit>(f.dialog, u"edtAdress"_s)->setText(QStringLiteral("10.0.0.9"));
        // The port is kept as typed, with no check that it is a number.
        child<QLineEdit>(f.dialog, u"edtPort"_s)->setText(QStringLiteral("not a port"));
        QTest::mouseClick(child<QCheckBox>(f.dialog, u"chkSearch"_s), Qt::LeftButton, {},
                          QPoint(5, 8));
        // 0x4000 is Ctrl and 0x71 is F2, together 0x4071, which the tray entry shows in decimal as
        // key=16497.
        child<HotKeyEdit>(f.dialog, u"HotKey"_s)->setShortcutCode(0x4000 | 0x71);
        QTest::mouseClick(child<QPushButton>(f.dialog, u"btnOK"_s), Qt::LeftButton);
        QVERIFY(!f.dialog.isVisible());
        const Settings s = f.settings();
        QVERIFY(s.UseProxy);
        // The file has no UseLan, so it was true on loading and the one click on chkSearch turned
        // it off.
        QVERIFY(!s.UseLan);
        QCOMPARE(s.ProxyAddr, QStringLiteral("10.0.0.9"));
        QCOMPARE(s.ProxyPort, QStringLiteral("not a port"));
        QCOMPARE(s.TrayHotKey, quint16(0x4071));
        QCOMPARE(f.settings().proxy().ProxyAddr, QStringLiteral("10.0.0.9"));
        QCOMPARE(f.tray.calls, (QStringList{u"min=1"_s, QStringLiteral("key=%1").arg(0x4071)}));
        // Nothing is written before exit.
        QVERIFY(!IniFile(f.dir.filePath(QStringLiteral("option.ini")))
                     .readString(QStringLiteral("Option"), QStringLiteral("ProxyAddr"))
                     .startsWith(QStringLiteral("10.")));
    }

    void okWithoutTrayClearsHotKey()
    {
        Fixture f(optionSection(false, false, true));
        f.tray.calls.clear();
        f.showDialog();
        QTest::mouseClick(child<QCheckBox>(f.dialog, u"chkMIn"_s), Qt::LeftButton, {},
                          QPoint(5, 8));
        QTest::mouseClick(child<QPushButton>(f.dialog, u"btnOK"_s), Qt::LeftButton);
        // The tray gets key 0 although 32833 was loaded and the field was not touched: without the
        // tray there is no hot key to register.
        QCOMPARE(f.tray.calls, (QStringList{u"min=0"_s, u"key=0"_s}));
    }

    void cancelAndCloseBoxChangeNothing_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Отмена") << false;
        QTest::newRow("close box") << true;
    }
    void cancelAndCloseBoxChangeNothing()
    {
        QFETCH(bool, closeBox);
        Fixture f(optionSection(false, false, true));
        const Settings before = f.settings();
        f.tray.calls.clear();
        f.showDialog();
        QTest::mouseClick(child<QCheckBox>(f.dialog, u"chkProxi"_s), Qt::LeftButton, {},
                          QPoint(5, 8));
        child<QLineEdit>(f.dialog, u"edtAdress"_s)->setText(QStringLiteral("changed"));
        // Ctrl+B, 0x4042, differs from the loaded 32833, so a value leaking out of the cancelled
        // dialog would show below.
        child<HotKeyEdit>(f.dialog, u"HotKey"_s)->setShortcutCode(0x4000 | 0x42);
        if (closeBox)
            f.dialog.close();
        else
            QTest::mouseClick(child<QPushButton>(f.dialog, u"btnCancel"_s), Qt::LeftButton);
        QVERIFY(!f.dialog.isVisible());
        QCOMPARE(f.settings(), before);
        QVERIFY(f.tray.calls.isEmpty());
        // The hot key left in the field is not what exit writes.
        f.model.SaveSettings(f.path());
        // The default of -1 tells a missing key apart from one written with a wrong value.
        QCOMPARE(IniFile(f.dir.filePath(QStringLiteral("option.ini")))
                     .readInteger(QStringLiteral("Option"), QStringLiteral("TrayHotKey"), -1),
                 32833);
        // Showing again resets the controls to the settings.
        f.showDialog();
        QCOMPARE(child<QLineEdit>(f.dialog, u"edtAdress"_s)->text(), QStringLiteral("stored.host"));
        QCOMPARE(child<HotKeyEdit>(f.dialog, u"HotKey"_s)->shortcutCode(), quint16(32833));
        f.dialog.reject();
    }

    // A plain QDialog closes on Escape, and this one must not. Calling reject() directly still
    // closes it.
    void escapeAndEnterDoNothing()
    {
        Fixture f(optionSection(false, false, true));
        f.showDialog();
        QTest::keyClick(&f.dialog, Qt::Key_Escape);
        QTest::keyClick(&f.dialog, Qt::Key_Return);
        QVERIFY(f.dialog.isVisible());
        f.dialog.reject();
    }

    // A code is a Windows virtual key in the low byte plus 0x2000 for Shift, 0x4000 for Ctrl and
    // 0x8000 for Alt. Ctrl+Alt+K is 0x4B + 0x4000 + 0x8000 = 0xC04B.
    void hotKeyField_data()
    {
        QTest::addColumn<int>("loaded");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("expected");
        const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier;
        QTest::newRow("Ctrl+Alt+K")
            << 0 << int(Qt::Key_K) << (ctrl | alt) << (0x4B | 0x4000 | 0x8000);
        QTest::newRow("Ctrl+Shift+F5") << 0 << int(Qt::Key_F5) << (ctrl | shift) << (0x74 | 0x6000);
        QTest::newRow("bare key, no hot key loaded") << 0 << int(Qt::Key_X) << 0 << 0x58;
        // Shift without Ctrl or Alt is dropped: the result is 0x58, not 0x2058.
        QTest::newRow("Shift alone, no hot key loaded") << 0 << int(Qt::Key_X) << shift << 0x58;
        // The loaded 0x8041 lends its Alt to the new key, giving 0x8058.
        QTest::newRow("bare key takes loaded modifiers")
            << 32833 << int(Qt::Key_X) << 0 << (0x58 | 0x8000);
        // Shift+1 arrives as an exclamation mark, yet the code must name the digit's key, 0x31.
        QTest::newRow("shifted digit")
            << 0 << int(Qt::Key_Exclam) << (ctrl | shift) << (0x31 | 0x6000);
        QTest::newRow("backspace clears") << 32833 << int(Qt::Key_Backspace) << 0 << 0;
    }
    void hotKeyField()
    {
        QFETCH(int, loaded);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, expected);
        // TrayMin is not in the file and defaults to true, which keeps the hot key field enabled
        // for typing.
        Fixture f(QStringLiteral("[Option]\r\nTrayHotKey=%1\r\n").arg(loaded).toLatin1());
        f.showDialog();
        child<HotKeyEdit>(f.dialog, u"HotKey"_s)->setFocus();
        QTest::keyClick(child<HotKeyEdit>(f.dialog, u"HotKey"_s), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));
        QCOMPARE(int(child<HotKeyEdit>(f.dialog, u"HotKey"_s)->shortcutCode()), expected);
        f.dialog.reject();
    }
};

QTEST_MAIN(TestOptionDialog)
#include "tst_option_dialog.moc"

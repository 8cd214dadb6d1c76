#include "about/about_form.h"
#include "app/main_form.h"
#include "app/media_loader.h"
#include "app_support.h"
#include "fake_http_server.h"
#include "platform/window_frame.h"
#include "soap_answer.h"
#include "test_support.h"
#include "x11_support.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

namespace {

const QByteArray kNotFound = envelope(returnCode(5), partyBody(""));

// A main window with its About window, shown as at start: the About window
// first, closed by a click on its close picture.
struct StartedWindow
{
    explicit StartedWindow(ExeDir &dir) : w(dir), about(w.about) {}
    void start()
    {
        QTimer::singleShot(300, about, [this] {
            QTest::mouseClick(child<QLabel>(*about, u"lblClose"_s), Qt::LeftButton);
        });
        w.form.show(); // returns once the About window is closed
    }
    Window w;
    TAboutForm *about;
};

// The requests that went to the registry's routers.
QList<FakeHttpServer::Request> registryRequests(const FakeHttpServer &server)
{
    QList<FakeHttpServer::Request> out;
    for (const FakeHttpServer::Request &r : server.requests)
        if (r.path().endsWith("/router.asmx"))
            out << r;
    return out;
}

bool requested(const FakeHttpServer &server, const QByteArray &path)
{
    for (const FakeHttpServer::Request &r : server.requests)
        if (r.path() == path)
            return true;
    return false;
}

// The X key names a scanner in keyboard mode presses for a text: the keys
// of the US layout. With the Russian layout active the same keys give
// Russian letters and other signs, named here as that layout names them.
QStringList scannerKeys(const QString &text, const QString &layout)
{
    static const QHash<QChar, QString> us{
        {u'&', u"ampersand"_s}, {u']', u"bracketright"_s}, {u':', u"colon"_s}, {u'/', u"slash"_s},
        {u'.', u"period"_s},    {u'?', u"question"_s},     {u'=', u"equal"_s},
    };
    static const QHash<QChar, QString> ru{
        {u'q', u"shorti"_s}, {u'w', u"tse"_s},      {u'e', u"u"_s},        {u'r', u"ka"_s},
        {u't', u"ie"_s},     {u'y', u"en"_s},       {u'u', u"ghe"_s},      {u'i', u"sha"_s},
        {u'o', u"shcha"_s},  {u'p', u"ze"_s},       {u'a', u"ef"_s},       {u's', u"yeru"_s},
        {u'd', u"ve"_s},     {u'f', u"a"_s},        {u'g', u"pe"_s},       {u'h', u"er"_s},
        {u'j', u"o"_s},      {u'k', u"el"_s},       {u'l', u"de"_s},       {u'z', u"ya"_s},
        {u'x', u"che"_s},    {u'c', u"es"_s},       {u'v', u"em"_s},       {u'b', u"i"_s},
        {u'n', u"te"_s},     {u'm', u"softsign"_s}, {u']', u"hardsign"_s}, {u'.', u"yu"_s},
    };
    QStringList keys;
    for (const QChar c : text) {
        if (c == QChar(0x1d)) // GS, as many scanners send it
            keys << (layout == u"ru" ? u"ctrl+Cyrillic_hardsign"_s : u"ctrl+bracketright"_s);
        else if (c.isDigit())
            keys << QString(c);
        else if (layout == u"ru" && ru.contains(c.toLower()))
            keys << u"Cyrillic_"_s + (c.isUpper() ? ru.value(c.toLower()).toUpper() : ru.value(c));
        else if (layout == u"ru" && c == u'&')
            keys << u"question"_s; // Shift+7
        else if (layout == u"ru" && c == u':')
            keys << u"Cyrillic_ZHE"_s;
        else if (layout == u"ru" && c == u'/')
            keys << u"period"_s;
        else
            keys << us.value(c, QString(c));
    }
    return keys;
}

// The keyboard layout of the X server, for as long as this lives.
struct Layout
{
    explicit Layout(const QString &name) { QProcess::execute(u"setxkbmap"_s, {name}); }
    ~Layout() { QProcess::execute(u"setxkbmap"_s, {u"us"_s}); }
};

} // namespace

// The main window on a real X server, in a bare session and under a window
// manager (tests/app/run_x11 and run_x11 --wm), driven by real key presses.
class TestDesktopX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("needs an X server (tests/app/run_x11)");
        usePrivateRuntimeDir();
        // The picture module is beside the program, not beside the tests.
        media::setSearchDirectory(QStringLiteral(LINTAVO_BIN_DIR));
    }

    // Scan, look up, scan the next code: each code replaces the one before.
    void nextCodeReplacesThePrevious()
    {
        Boxes boxes;
        ExeDir dir;
        FakeHttpServer server;
        server.answer(FakeHttpServer::respond(200, kNotFound));
        writeSystemConfig(dir, server, 5);
        Window w(dir);
        w.show();
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        QCOMPARE(field->currentText(), u"0"_s);
        xdotool({u"type"_s, u"4601234567893"_s});
        xdotool({u"key"_s, u"Return"_s});
        QTRY_COMPARE(registryRequests(server).size(), 1);
        QTRY_VERIFY(child<QPushButton>(w.form, u"GTIN_BitBtn"_s)->isEnabled());
        QVERIFY(registryRequests(server)[0].body.contains(
            "<requestedGtin>4601234567893</requestedGtin>"));
        xdotool({u"type"_s, u"4600000000008"_s});
        xdotool({u"key"_s, u"Return"_s});
        QTRY_COMPARE(registryRequests(server).size(), 2);
        QVERIFY2(registryRequests(server)[1].body.contains(
                     "<requestedGtin>4600000000008</requestedGtin>"),
                 registryRequests(server)[1].body.constData());
        QTRY_COMPARE(field->currentText(), u"4600000000008"_s);
        QCOMPARE(boxes.shown.size(), 2);
    }

    // A picture of a barcode on the clipboard (put there by another program),
    // pasted into the code field: the code in it is looked up. A GS1 text
    // pasted gives its GTIN, ready for Enter.
    void pastedPictureIsLookedUp()
    {
        Boxes boxes;
        ExeDir dir;
        FakeHttpServer server;
        server.answer(FakeHttpServer::respond(200, kNotFound));
        writeSystemConfig(dir, server, 5);
        const QString png = dir.file(u"code.png"_s);
        QVERIFY(drawEan(png, u"460123456789"_s));
        Window w(dir);
        w.show();
        auto toClipboard = [](const QStringList &args, const QByteArray &input) {
            QProcess xclip;
            xclip.start(u"xclip"_s, QStringList{u"-selection"_s, u"clipboard"_s} + args);
            xclip.write(input);
            xclip.closeWriteChannel();
            return xclip.waitForFinished(5000) && xclip.exitCode() == 0;
        };
        QVERIFY(toClipboard({u"-t"_s, u"image/png"_s, u"-i"_s, png}, {}));
        xdotool({u"key"_s, u"ctrl+v"_s});
        QTRY_COMPARE(registryRequests(server).size(), 1);
        QVERIFY(registryRequests(server)[0].body.contains(
            "<requestedGtin>4601234567893</requestedGtin>"));
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        QTRY_COMPARE(field->currentText(), u"4601234567893"_s);
        QTRY_COMPARE(boxes.shown.size(), 1); // the registry's "not found"

        QVERIFY(toClipboard({}, "]d2010460000000000821SERIAL"));
        QTRY_VERIFY(child<QPushButton>(w.form, u"GTIN_BitBtn"_s)->isEnabled());
        xdotool({u"key"_s, u"shift+Insert"_s});
        QTRY_COMPARE(field->currentText(), u"4600000000008"_s);
        QTest::qWait(200);
        QCOMPARE(registryRequests(server).size(), 1);
    }

    // A scanner in keyboard mode types a whole marking code, a pack code or
    // a link at 2 ms a key and presses Enter: the field shows the GTIN, the
    // registry is asked for it and never sees the serial or the crypto part.
    // With the Russian layout active the same keys give Russian letters.
    void scannerTextsTypedIntoTheWindow_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<QString>("shown");
        const QString gs(QChar(0x1d));
        const QString marking = u"0104601234567893215Rx8hE"_s + gs + u"93dGVz"_s;
        const QString withId = u"]d20104601234567893215Rx8hE"_s + gs + u"93dGVz"_s;
        const QString pack = u"04606203098187o&zWeIyABr5L2WD"_s;
        const QString link = u"https://id.gs1.org/01/04601234567893/21/Rx8hE"_s;
        for (const QString &layout : {u"us"_s, u"ru"_s}) {
            const auto row = [&](const char *name) {
                return &QTest::newRow(qPrintable(layout + u", "_s + QLatin1String(name)));
            };
            *row("marking code with GS") << layout << marking << u"4601234567893"_s;
            *row("symbology identifier first") << layout << withId << u"4601234567893"_s;
            *row("cigarette pack") << layout << pack << u"4606203098187"_s;
            *row("Digital Link") << layout << link << u"4601234567893"_s;
            *row("a run that is no code") << layout << u"AB12CD34"_s << u"1234"_s;
        }
        QTest::newRow("us, 1D scanner, a UPC-A as printed")
            << u"us"_s << u"036000291452"_s << u"036000291452"_s;
    }
    void scannerTextsTypedIntoTheWindow()
    {
        QFETCH(QString, layout);
        QFETCH(QString, scanned);
        QFETCH(QString, shown);
        const Layout active(layout);
        Boxes boxes;
        ExeDir dir;
        FakeHttpServer server;
        server.answer(FakeHttpServer::respond(200, kNotFound));
        writeSystemConfig(dir, server, 5);
        Window w(dir);
        w.show();
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        QTRY_VERIFY(field->lineEdit()->hasFocus());
        xdotool(QStringList{u"key"_s, u"--delay"_s, u"2"_s} + scannerKeys(scanned, layout) +
                QStringList{u"Return"_s});
        QTRY_COMPARE(registryRequests(server).size(), 1);
        const QByteArray body = registryRequests(server)[0].body;
        QVERIFY2(
            body.contains(QByteArray("<requestedGtin>" + shown.toLatin1() + "</requestedGtin>")),
            body.constData());
        QVERIFY(!body.contains("Rx8hE") && !body.contains("dGVz") && !body.contains("zWeIy"));
        QTRY_COMPARE(field->currentText(), shown);
        QTRY_COMPARE(boxes.shown.size(), 1);
        // The next code typed by hand replaces the scan.
        QTRY_VERIFY(child<QPushButton>(w.form, u"GTIN_BitBtn"_s)->isEnabled());
        xdotool({u"type"_s, u"4600000000008"_s});
        xdotool({u"key"_s, u"Return"_s});
        QTRY_COMPARE(registryRequests(server).size(), 2);
        QCOMPARE(field->currentText(), u"4600000000008"_s);
    }

    void deleteAndTabWorkInTheField()
    {
        ExeDir dir;
        Window w(dir);
        w.show();
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        xdotool({u"type"_s, u"12345"_s});
        QTRY_COMPARE(field->currentText(), u"12345"_s);
        xdotool({u"key"_s, u"Home"_s, u"Delete"_s});
        QTRY_COMPARE(field->currentText(), u"2345"_s);
        xdotool({u"key"_s, u"End"_s, u"BackSpace"_s, u"Left"_s, u"Delete"_s});
        QTRY_COMPARE(field->currentText(), u"23"_s);
        xdotool({u"key"_s, u"Tab"_s});
        QTRY_VERIFY(child<QPushButton>(w.form, u"GTIN_BitBtn"_s)->hasFocus());
        QCOMPARE(field->currentText(), u"23"_s);
        xdotool({u"key"_s, u"shift+Tab"_s});
        QTRY_VERIFY(field->hasFocus());
        // Back in the field, the whole text is selected: a digit replaces it.
        xdotool({u"type"_s, u"7"_s});
        QTRY_COMPARE(field->currentText(), u"7"_s);
    }

    void arrowingThroughTheOpenListShowsEachCode()
    {
        ExeDir dir;
        dir.addLine(u"data"_s, u"111"_s, 10, u"first"_s, u"2026-01-01 00:00:00.000"_s);
        dir.addLine(u"data"_s, u"222"_s, 10, u"second"_s, u"2026-02-01 00:00:00.000"_s);
        dir.addLine(u"data"_s, u"333"_s, 10, u"third"_s, u"2026-03-01 00:00:00.000"_s);
        Window w(dir);
        w.show();
        QCOMPARE(column(child<QTableView>(w.form, u"data_RxDBGrid"_s), 2),
                 (QStringList{u"third"_s}));
        xdotool({u"key"_s, u"F4"_s});
        QTRY_VERIFY(child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->view()->isVisible());
        xdotool({u"key"_s, u"Down"_s});
        QTRY_COMPARE(column(child<QTableView>(w.form, u"data_RxDBGrid"_s), 2),
                     (QStringList{u"second"_s}));
        xdotool({u"key"_s, u"Down"_s});
        QTRY_COMPARE(column(child<QTableView>(w.form, u"data_RxDBGrid"_s), 2),
                     (QStringList{u"first"_s}));
        xdotool({u"key"_s, u"Escape"_s});
        QTRY_VERIFY(!child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->view()->isVisible());
    }

    // Without a window manager nobody else gives the window the focus; the
    // settings, news and update check come with the activation.
    void mainWindowBecomesActiveAfterTheAboutWindow()
    {
        ExeDir dir;
        FakeHttpServer server;
        server.route("/ean/infa.txt",
                     {FakeHttpServer::respond(200, "T\nX\nhttp://x/", "text/plain")});
        writeSystemConfig(dir, server, 5);
        StartedWindow s(dir);
        s.start();
        QVERIFY(s.w.form.aboutClosed());
        QTRY_VERIFY_WITH_TIMEOUT(s.w.form.isActiveWindow(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(requested(server, "/ean/infa.txt"), 5000);
        QVERIFY(child<QComboBox>(s.w.form, u"GTIN_ComboBox"_s)->hasFocus());
    }

    // The window and its frame, as the window manager sees them.
    static QRect outerRect(const QWidget &w)
    {
        return QRect(w.geometry()).marginsAdded(windowFrameMargins(w.windowHandle()));
    }

    void outerMinimumSize()
    {
        ExeDir dir;
        Window w(dir);
        w.show();
        if (underWindowManager()) // framed
            QTRY_VERIFY_WITH_TIMEOUT(!windowFrameMargins(w.form.windowHandle()).isNull(), 10000);
        // Made as small as it goes, the window is 628 x 437 frame and all.
        QTRY_COMPARE((w.form.resize(100, 100), outerRect(w.form).size()), QSize(628, 437));
    }

    void centredAtEveryShowWithoutSavedPosition()
    {
        ExeDir dir;
        Window w(dir);
        w.show();
        const QPoint centre = w.form.screen()->availableGeometry().center();
        // Within a few pixels: a window manager places the frame it draws.
        QTRY_VERIFY_WITH_TIMEOUT((outerRect(w.form).center() - centre).manhattanLength() <= 8,
                                 5000);
        w.form.move(5, 5);
        w.form.HideToTray();
        w.form.RestoreFromTray();
        QTRY_VERIFY2_WITH_TIMEOUT(
            (outerRect(w.form).center() - centre).manhattanLength() <= 8,
            qPrintable(
                u"%1,%2"_s.arg(outerRect(w.form).center().x()).arg(outerRect(w.form).center().y())),
            5000);
    }

    void minimisedStartActivatesWhenRestored()
    {
        ExeDir dir;
        FakeHttpServer server;
        writeSystemConfig(dir, server, 5);
        writeFile(dir.file(u"option.ini"_s), "[mForm]\r\nShowCmd=2\r\n");
        StartedWindow s(dir);
        s.start();
        if (underWindowManager()) {
            // Iconified by the window manager; the user brings it back.
            QTRY_VERIFY(s.w.form.isMinimized());
            xdotool({u"windowactivate"_s, QString::number(s.w.form.winId())});
            QTRY_VERIFY_WITH_TIMEOUT(!s.w.form.isMinimized(), 5000);
        }
        // A bare session cannot iconify: the window stays on screen.
        QTRY_VERIFY_WITH_TIMEOUT(s.w.form.isActiveWindow(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(requested(server, "/ean/infa.txt"), 5000);
    }

    // The real program's start: the About window first and alone (a second
    // start meanwhile ends quietly), the main window once it is closed; a
    // database that cannot be opened shows its box and no window.
    void aboutFirstThenTheMainWindow()
    {
        ExeDir dir;
        dir.addLine(u"data"_s, u"4600000000002"_s, 10, u"Вторая"_s, u"2026-03-01 00:00:00.000"_s);
        const QString exe = dir.file(u"lintavo"_s);
        QVERIFY(QFile::copy(QStringLiteral(LINTAVO_BIN_DIR "/lintavo"), exe));
        QProcess program;
        program.start(exe, {});
        QVERIFY(program.waitForStarted());
        QList<quint32> about;
        QTRY_VERIFY_WITH_TIMEOUT(!(about = findWindows(u"О программе"_s, true)).isEmpty(), 10000);
        QProcess second;
        second.start(exe, {});
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitCode(), 0);
        QTest::qWait(500);
        QVERIFY(findWindows(u"Lintavo 2.0"_s, true).isEmpty());
        QCOMPARE(findWindows(u"О программе"_s, true), about);
        QVERIFY(sendCloseRequest(about.first()));
        QList<quint32> main;
        QTRY_VERIFY_WITH_TIMEOUT(!(main = findWindows(u"Lintavo 2.0"_s, true)).isEmpty(), 5000);
        QVERIFY(findWindows(u"О программе"_s, true).isEmpty());
        QVERIFY(sendCloseRequest(main.first()));
        QVERIFY(program.waitForFinished(5000));
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QFile::exists(dir.file(u"option.ini"_s)));

        // No database: its box, no window, no option.ini.
        ExeDir empty;
        QFile::remove(empty.file(u"data.db"_s));
        const QString lone = empty.file(u"lintavo"_s);
        QVERIFY(QFile::copy(QStringLiteral(LINTAVO_BIN_DIR "/lintavo"), lone));
        QProcess failing;
        failing.start(lone, {});
        QVERIFY(failing.waitForStarted());
        QList<quint32> box;
        QTRY_VERIFY_WITH_TIMEOUT(!(box = findWindows(u"Критическая ошибка.."_s, true)).isEmpty(),
                                 10000);
        QVERIFY(findWindows(u"О программе"_s, true).isEmpty());
        QVERIFY(findWindows(u"Lintavo 2.0"_s, true).isEmpty());
        QVERIFY(sendCloseRequest(box.first()));
        QVERIFY(failing.waitForFinished(5000));
        QVERIFY(!QFile::exists(empty.file(u"option.ini"_s)));
    }

    // Whatever the network does (here: every name look-up hangs for ten
    // seconds), a close request ends the program at once.
    void closeEndsTheProgramAtOnce()
    {
        ExeDir dir;
        const QString exe = dir.file(u"lintavo"_s);
        QVERIFY(QFile::copy(QStringLiteral(LINTAVO_BIN_DIR "/lintavo"), exe));
        writeFile(dir.file(u"option.ini"_s),
                  "[Option]\r\nUseProxy=1\r\nProxyAddr=proxy.slow.invalid\r\n"
                  "ProxyPort=3128\r\nUseIEProperty=0\r\n");
        writeFile(
            dir.file(u"lintavo.ini"_s),
            "[Service]\r\nUrl=http://service.slow.invalid\r\n[OpenFoodFacts]\r\nEnabled=0\r\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LD_PRELOAD"_s, QStringLiteral(LINTAVO_SLOW_DNS));
        // A sanitizer build wants its runtime first; the preloaded resolver
        // does not get in its way.
        env.insert(u"ASAN_OPTIONS"_s,
                   env.value(u"ASAN_OPTIONS"_s) + u":verify_asan_link_order=0"_s);
        for (int run = 0; run < 20; ++run) {
            QProcess program;
            program.setProcessEnvironment(env);
            program.start(exe, {});
            QVERIFY(program.waitForStarted());
            QList<quint32> about;
            QTRY_VERIFY_WITH_TIMEOUT(!(about = findWindows(u"О программе"_s, true)).isEmpty(),
                                     10000);
            QVERIFY(sendCloseRequest(about.first()));
            QList<quint32> main;
            QTRY_VERIFY_WITH_TIMEOUT(!(main = findWindows(u"Lintavo 2.0"_s, true)).isEmpty(), 5000);
            QTest::qWait(1000);
            QVERIFY(sendCloseRequest(main.first()));
            QElapsedTimer timer;
            timer.start();
            QVERIFY2(program.waitForFinished(2000), qPrintable(u"run %1"_s.arg(run)));
            QVERIFY(timer.elapsed() < 2000);
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
        }
    }
};

QTEST_MAIN(TestDesktopX11)
#include "tst_desktop_x11.moc"

#include "about/about_form.h"
#include "app/main_form.h"
#include "app/media_loader.h"
#include "app_support.h"
#include "fake_http_server.h"
#include "platform/ini_file.h"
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
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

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

// The keyboard layout of the X server, for as long as this lives.
struct Layout
{
    explicit Layout(const QString &name) { QProcess::execute(u"setxkbmap"_s, {name}); }
    ~Layout() { QProcess::execute(u"setxkbmap"_s, {u"us"_s}); }
};

// The scanner, its key positions read while the US layout is active.
ScannerKeyboard &scanner()
{
    static ScannerKeyboard keyboard;
    return keyboard;
}

} // namespace

using GapMap = QMap<int, int>;
Q_DECLARE_METATYPE(GapMap)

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
        QProcess::execute(u"setxkbmap"_s, {u"us"_s});
        scanner();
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

    // Escape stops a lookup that waits for a silent registry: nothing is
    // stored or reported, no box comes, the field keeps the code, and the
    // button and the focus come back as after a lookup; the next code is
    // looked up as ever.
    void escapeStopsAWaitingLookup()
    {
        Boxes boxes;
        ExeDir dir;
        FakeHttpServer server;
        const FakeHttpServer::Answer hang{FakeHttpServer::Mode::Hang, 0, {}, {}};
        for (const QByteArray path : {"/GepirV3/router.asmx", "/gepirv3s/router.asmx"})
            server.route(path, {hang, FakeHttpServer::respond(200, kNotFound)});
        writeSystemConfig(dir, server, 10);
        Window w(dir);
        w.show();
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        auto *button = child<QPushButton>(w.form, u"GTIN_BitBtn"_s);
        std::thread presser;
        auto joined = qScopeGuard([&presser] {
            if (presser.joinable())
                presser.join();
        });
        QElapsedTimer waited;
        QTimer poll;
        poll.setInterval(50);
        connect(&poll, &QTimer::timeout, &w.form, [&] {
            if (registryRequests(server).isEmpty())
                return;
            poll.stop();
            waited.start();
            // A person's press: held for a moment, as fingers hold a key.
            presser = std::thread([] {
                xdotool({u"keydown"_s, u"Escape"_s});
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                xdotool({u"keyup"_s, u"Escape"_s});
            });
        });
        poll.start();
        xdotool({u"type"_s, u"4601234567893"_s});
        xdotool({u"key"_s, u"Return"_s});
        QTRY_VERIFY(waited.isValid());
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled() && button->text() == u"Найти"_s, 5000);
        QVERIFY2(waited.elapsed() < 3000, qPrintable(QString::number(waited.elapsed())));
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.join(u'\n')));
        QCOMPARE(field->currentText(), u"4601234567893"_s);
        QTRY_VERIFY(field->lineEdit()->hasFocus());
        QCOMPARE(w.core.database().countLines(u"4601234567893"_s), 0);
        QVERIFY(!requested(server, "/ean/script.php"));
        // The next lookup is an ordinary one.
        presser.join();
        xdotool({u"type"_s, u"4600000000008"_s});
        xdotool({u"key"_s, u"Return"_s});
        QTRY_COMPARE(boxes.shown.size(), 1);
        QVERIFY(boxes.shown.front().contains(u"не найдена"_s));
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

    // A scanner in keyboard mode presses keys by position, 2 ms a key, with
    // the gaps a Bluetooth link, a hub or a loaded machine leaves, and
    // Enter: the field shows the GTIN and only the GTIN reaches the
    // registry. The same keys under the Russian layout give the same code.
    // A person's keys (60 ms apart, with a quick burst) stay a person's.
    void scannerKeysByPosition_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<GapMap>("gaps");
        QTest::addColumn<QString>("asked"); // empty: nothing is sent
        QTest::addColumn<QString>("box");
        const QString gs(QChar(0x1d));
        const QString marking = u"0104601234567893215Rx8hE"_s + gs + u"93dGVz"_s;
        const QString gtin = u"4601234567893"_s;
        const QString notFound = u"не найдена"_s;
        for (const QString &layout : {u"us"_s, u"ru"_s}) {
            const auto row = [&](const char *name) {
                return &QTest::newRow(qPrintable(layout + u", "_s + QLatin1String(name)));
            };
            *row("marking code with GS") << layout << marking << 2 << GapMap{} << gtin << notFound;
            *row("100 ms after the GS")
                << layout << marking << 2 << GapMap{{25, 100}} << gtin << notFound;
            *row("gaps of 120 and 150 ms")
                << layout << gtin << 2 << GapMap{{5, 120}, {10, 150}} << gtin << notFound;
            *row("cigarette pack") << layout << u"04606203098187o&zWeIyABr5L2WD"_s << 2 << GapMap{}
                                   << u"4606203098187"_s << notFound;
            *row("Digital Link") << layout << u"https://id.gs1.org/01/04601234567893/21/Rx8hE"_s
                                 << 2 << GapMap{} << gtin << notFound;
        }
        // Scanners behind a Bluetooth link, or set to wait between keys.
        for (const int gap : {45, 60}) {
            const QString ms = u", %1 ms a key"_s.arg(gap);
            QTest::newRow(qPrintable(u"us, EAN-13"_s + ms))
                << u"us"_s << gtin << gap << GapMap{} << gtin << notFound;
            QTest::newRow(qPrintable(u"ru, marking code"_s + ms))
                << u"ru"_s << marking << gap << GapMap{} << gtin << notFound;
            QTest::newRow(qPrintable(u"us, cigarette pack"_s + ms))
                << u"us"_s << u"04606203098187o&zWeIyABr5L2WD"_s << gap << GapMap{}
                << u"4606203098187"_s << notFound;
            QTest::newRow(qPrintable(u"us, Digital Link"_s + ms))
                << u"us"_s << u"https://id.gs1.org/01/04601234567893/21/Rx8hE"_s << gap << GapMap{}
                << gtin << notFound;
        }
        QTest::newRow("us, a gap after the first key")
            << u"us"_s << gtin << 2 << GapMap{{1, 120}} << gtin << notFound;
        QTest::newRow("us, a gap after the first three keys")
            << u"us"_s << gtin << 2 << GapMap{{3, 120}} << gtin << notFound;
        // A stall after the GS or inside the serial is one scan still.
        QTest::newRow("us, 0.5 s after the GS")
            << u"us"_s << marking << 2 << GapMap{{25, 500}} << gtin << notFound;
        QTest::newRow("ru, 1 s after the GS")
            << u"ru"_s << marking << 2 << GapMap{{25, 1000}} << gtin << notFound;
        QTest::newRow("us, cigarette pack, 1 s inside")
            << u"us"_s << u"04606203098187o&zWeIyABr5L2WD"_s << 60 << GapMap{{18, 1000}}
            << u"4606203098187"_s << notFound;
        QTest::newRow("us, 1 s inside the serial")
            << u"us"_s << marking << 10 << GapMap{{20, 1000}} << gtin << notFound;
        QTest::newRow("us, a person at 80 ms with four quick keys")
            << u"us"_s << u"4601234567890"_s << 80 << GapMap{{5, 2}, {6, 2}, {7, 2}} << QString()
            << u"должна быть 3"_s;
        // No box: a piece of a scan (letters) is dropped, its Enter too.
        QTest::newRow("us, a run that is no code")
            << u"us"_s << u"AB12CD34"_s << 2 << GapMap{} << QString() << QString();
        // Asked in its one form, as every way in asks it.
        QTest::newRow("us, 1D scanner, a UPC-A as printed")
            << u"us"_s << u"036000291452"_s << 2 << GapMap{} << u"0036000291452"_s << notFound;
    }
    void scannerKeysByPosition()
    {
        QFETCH(QString, layout);
        QFETCH(QString, scanned);
        QFETCH(int, gapMs);
        QFETCH(GapMap, gaps);
        QFETCH(QString, asked);
        QFETCH(QString, box);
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
        scanner().type(scanned, gapMs, gaps);
        if (box.isEmpty()) {
            QTest::qWait(700);
            QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.join(u'\n')));
        } else {
            QTRY_COMPARE(boxes.shown.size(), 1);
            QVERIFY2(boxes.shown.front().contains(box), qPrintable(boxes.shown.front()));
        }
        const QList<FakeHttpServer::Request> requests = registryRequests(server);
        QCOMPARE(requests.size(), asked.isEmpty() ? 0 : 1);
        if (!asked.isEmpty()) {
            const QByteArray body = requests[0].body;
            QVERIFY2(body.contains(
                         QByteArray("<requestedGtin>" + asked.toLatin1() + "</requestedGtin>")),
                     body.constData());
        }
        // The next code typed by hand replaces the scan.
        QTRY_VERIFY(child<QPushButton>(w.form, u"GTIN_BitBtn"_s)->isEnabled());
        xdotool({u"type"_s, u"4600000000008"_s});
        xdotool({u"key"_s, u"Return"_s});
        QTRY_COMPARE(registryRequests(server).size(), requests.size() + 1);
        QCOMPARE(field->currentText(), u"4600000000008"_s);
    }

    // A scan lands whole wherever it arrives: with the cursor inside the
    // old text, while the About window of the start is up, while a box is
    // up, while a lookup runs (it waits, the field keeps the running code).
    void scanLandsWhole_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("gapMs");
        for (const int gap : {2, 45}) {
            const QString ms = u", %1 ms a key"_s.arg(gap);
            QTest::newRow(qPrintable(u"cursor inside the old text"_s + ms)) << u"cursor"_s << gap;
            QTest::newRow(qPrintable(u"About window at start"_s + ms)) << u"about"_s << gap;
            QTest::newRow(qPrintable(u"message box"_s + ms)) << u"box"_s << gap;
            QTest::newRow(qPrintable(u"running lookup"_s + ms)) << u"lookup"_s << gap;
        }
    }
    void scanLandsWhole()
    {
        QFETCH(QString, situation);
        QFETCH(int, gapMs);
        ExeDir dir;
        FakeHttpServer server;
        const QString typed = u"4600000000008"_s;
        const QString gtin = u"4601234567893"_s;
        // The first registry request hangs until the time-out in a running
        // lookup; every other one is "not found".
        const FakeHttpServer::Answer hang{FakeHttpServer::Mode::Hang, 0, {}, {}};
        const FakeHttpServer::Answer notFound = FakeHttpServer::respond(200, kNotFound);
        for (const QByteArray path : {"/GepirV3/router.asmx", "/gepirv3s/router.asmx"})
            server.route(path, {situation == u"lookup" ? hang : notFound, notFound});
        writeSystemConfig(dir, server, 2);
        // The first box a lookup shows is a real one, for the scan to land in.
        FirstBoxReal boxes(situation != u"about" && situation != u"cursor");
        const QStringList &shown = boxes.shown;
        StartedWindow s(dir);
        QComboBox *field = child<QComboBox>(s.w.form, u"GTIN_ComboBox"_s);
        std::thread typist;
        QTimer poll;
        auto joined = qScopeGuard([&typist] {
            if (typist.joinable())
                typist.join();
        });
        if (situation == u"about") {
            // Scanned a moment after the About window came up.
            QTimer::singleShot(500, &s.w.form,
                               [this, gtin, gapMs] { scanner().type(gtin, gapMs); });
            s.w.form.show();
            QVERIFY(s.w.form.aboutClosed());
        } else if (situation == u"cursor") {
            s.w.show();
            QTRY_VERIFY(field->lineEdit()->hasFocus());
            field->setEditText(u"9399"_s);
            field->lineEdit()->setCursorPosition(1);
            scanner().type(gtin, gapMs);
        } else {
            s.w.show();
            QTRY_VERIFY(field->lineEdit()->hasFocus());
            // What the test does while the lookup or its box holds the
            // program, from inside it.
            poll.setInterval(50);
            connect(&poll, &QTimer::timeout, &s.w.form, [&] {
                if (situation == u"box" &&
                    qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    poll.stop();
                    scanner().type(gtin, gapMs); // the box's own loop reads the keys
                } else if (situation == u"lookup" && !registryRequests(server).isEmpty()) {
                    poll.stop();
                    // Made while the lookup waits for the registry: the keys
                    // wait for the program, which keeps the running code.
                    QVERIFY(!child<QPushButton>(s.w.form, u"GTIN_BitBtn"_s)->isEnabled());
                    typist = scanner().start(gtin, gapMs);
                    QTest::qSleep(300);
                    QCOMPARE(field->currentText(), typed);
                }
            });
            poll.start();
            xdotool({u"type"_s, typed});
            xdotool({u"key"_s, u"Return"_s});
        }
        QTRY_VERIFY_WITH_TIMEOUT(!registryRequests(server).isEmpty() &&
                                     registryRequests(server).last().body.contains(QByteArray(
                                         "<requestedGtin>" + gtin.toLatin1() + "</requestedGtin>")),
                                 10000);
        QTRY_COMPARE(field->currentText(), gtin);
        QTRY_VERIFY(!shown.isEmpty() && shown.last().contains(u"не найдена"_s));
        QVERIFY(!QApplication::activeModalWidget());
        const int expected = situation == u"box" || situation == u"lookup" ? 2 : 1;
        QCOMPARE(registryRequests(server).size(), expected);
        QCOMPARE(shown.size(), expected);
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

    // "NormPos" is the window's normal outer rectangle, its frame included
    // where a window manager draws one; a restart puts the outer window
    // there again, its own area as it was.
    void normalPositionIsTheOuterRectangle()
    {
        ExeDir dir;
        QRect outer;
        QSize inner;
        {
            Window w(dir);
            w.show();
            if (underWindowManager())
                QTRY_VERIFY_WITH_TIMEOUT(!windowFrameMargins(w.form.windowHandle()).isNull(),
                                         10000);
            w.form.resize(700, 500);
            QTRY_COMPARE(w.form.size(), QSize(700, 500));
            QTRY_COMPARE(outerRect(w.form).size(),
                         QSize(700, 500).grownBy(windowFrameMargins(w.form.windowHandle())));
            outer = outerRect(w.form);
            inner = w.form.size();
            w.form.close();
        }
        const QString stored =
            IniFile(dir.file(u"option.ini"_s)).readString(u"mForm"_s, u"NormPos"_s);
        QCOMPARE(stored, u"%1,%2,%3,%4"_s.arg(outer.left())
                             .arg(outer.top())
                             .arg(outer.left() + outer.width())
                             .arg(outer.top() + outer.height()));
        Window w(dir);
        w.show();
        if (underWindowManager())
            QTRY_VERIFY_WITH_TIMEOUT(!windowFrameMargins(w.form.windowHandle()).isNull(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(w.form.size(), inner, 5000);
        QTRY_COMPARE(outerRect(w.form).size(), outer.size());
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
            "[Service]\r\nUrl=http://"
            "service.slow.invalid\r\n[OpenFoodFacts]\r\nEnabled=0\r\n[OpenBeautyFacts]\r\nEnabled="
            "0\r\n[OpenPetFoodFacts]\r\nEnabled=0\r\n[OpenProductsFacts]\r\nEnabled=0\r\n");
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

/*
 * Drives the main window as a user would and checks what it shows, asks for over HTTP and writes
 * to disk. A typical test fills a throw-away program directory first (rows of data.db, option.ini,
 * lintavo.ini), then builds a Window over it, because the database, history and settings are read
 * while the window starts. It then sends keys, clicks or direct calls and compares the grids, the
 * code field, the recorded message boxes and the requests that reached a fake local server.
 * Windows that block in their own event loop are handled by a timer armed before they open.
 * Message-box handlers and URL handlers are global to the process, so each test that sets one
 * takes it back.
 */
#include "about/about_form.h"
#include "app/main_form.h"
#include "app/media_loader.h"
#include "app/message_boxes.h"
#include "app/product_picture_window.h"
#include "app/tray_icon.h"
#include "app_support.h"
#include "fake_http_server.h"
#include "media/camera_scan.h"
#include "platform/error.h"
#include "platform/ini_file.h"
#include "settings/option_dialog.h"
#include "soap_answer.h"
#include "test_pki.h"
#include "test_support.h"
#include "webservice/news_worker.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSqlQuery>
#include <QSslConfiguration>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <algorithm>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

namespace {

// Records the links the program hands to the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Qt looks the slot up by the name "open" when QDesktopServices::openUrl() is called for one
    // of these schemes, so the slot's name and its single QUrl argument must stay as they are.
    // While a recorder lives, no browser or file manager starts for these four schemes.
    UrlRecorder()
    {
        for (const char *scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // The handlers are registered for the whole process, not for this object's scope. Taking them
    // back here lets the next test start with the desktop's usual behaviour.
    ~UrlRecorder() override
    {
        for (const char *scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // Links in the order they were opened, repeats included, so a test can also prove by the size
    // that a later click opened nothing.
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// A keyboard-mode scanner's (or a person's) keys sent to a widget with their
// times: gapMs apart, but where gaps says otherwise (index of the
// character: the gap before it); Enter last when enter is set.
struct KeySender
{
    // The simulated keyboard's clock in milliseconds, which goes into the events' timestamps. It
    // runs on from one call to the next, and a test adds to it to put a pause between two runs of
    // keys without really waiting.
    qint64 ms = 100000;
    // Moves the clock on by gap and delivers one key as a press and a release. sendEvent() is
    // synchronous, so the widget has handled the key on return; a pause exists only in the
    // timestamps.
    void send(QObject *target, int key, Qt::KeyboardModifiers mods, const QString &text, int gap)
    {
        ms += gap;
        // Press and release carry the same time, so the distance between two keys is the full gap,
        // measured from press to press.
        for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, mods, text);
            event.setTimestamp(ulong(ms));
            QApplication::sendEvent(target, &event);
        }
    }
    // Turns each character into the key events a keyboard would give. With gapMs 2 and gaps {2:
    // 120} on a fresh sender, the first keys come at 100002 and 100004, the third at 100124, and
    // the rest 2 ms apart again. The times are fixed by the arguments, so the pace a widget sees
    // does not depend on the load of the machine.
    void type(QObject *target, const QString &typed, int gapMs, const QMap<int, int> &gaps = {},
              bool enter = true)
    {
        for (int i = 0; i < typed.size(); ++i) {
            const QChar c = typed[i];
            // The index counts characters of the typed string, not key events: the Shift sent
            // before a capital has no index of its own.
            const int gap = gaps.value(i, gapMs);
            if (c == QChar(0x1d))
                send(target, Qt::Key_BracketRight, Qt::ControlModifier, QString(c), gap);
            else if (c.isDigit())
                send(target, Qt::Key_0 + c.digitValue(), Qt::NoModifier, QString(c), gap);
            else if (c == u' ')
                send(target, Qt::Key_Space, Qt::NoModifier, QString(c), gap);
            else if (c.isUpper()) {
                // Shift comes first, a key of its own, within the run.
                send(target, Qt::Key_Shift, Qt::ShiftModifier, QString(), gap);
                // The gap was already spent on Shift, so the letter follows at the same time.
                // Key_A stands in for any letter or sign here; the character itself travels in the
                // event's text, which also lets Cyrillic letters through.
                send(target, Qt::Key_A, Qt::ShiftModifier, QString(c), 0);
            } else
                send(target, Qt::Key_A, Qt::NoModifier, QString(c), gap);
        }
        if (enter)
            send(target, Qt::Key_Return, Qt::NoModifier, u"\r"_s, gapMs);
    }
};

} // namespace

using GapMap = QMap<int, int>;
// The alias is needed because the macro would take the comma in QMap<int, int> for the end of its
// argument. The declaration is what lets the map be a column of test data.
Q_DECLARE_METATYPE(GapMap)

class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the first test, so both directories are set before any window
    // exists. LINTAVO_BIN_DIR is a macro the build has to define.
    void initTestCase()
    {
        usePrivateRuntimeDir();
        media::setSearchDirectory(QStringLiteral(LINTAVO_BIN_DIR));
    }

    // The newest date decides which code is shown first and the order of the list. The code ending
    // in 3 has a row only in the item table and so is not part of the history: two entries, not
    // three.
    void startShowsNewestCode()
    {
        Boxes boxes;
        ExeDir dir;
        dir.addLine(u"data"_s, u"4600000000001"_s, 20, u"4600000000001"_s,
                    u"2026-01-01 00:00:00.000"_s);
        // The row numbered 20 goes in before the one numbered 10, yet the grid is expected to show
        // "Name two" first: the display has its own order and does not rely on the order of
        // insertion.
        dir.addLine(u"data"_s, u"4600000000002"_s, 20, u"gln two"_s, u"2026-03-01 00:00:00.000"_s);
        dir.addLine(u"data"_s, u"4600000000002"_s, 10, u"Name two"_s, u"2026-03-01 00:00:00.000"_s);
        dir.addLine(u"item"_s, u"4600000000002"_s, 210, u"Item two"_s);
        dir.addLine(u"item"_s, u"4600000000003"_s, 210, u"item only"_s);
        Window w(dir);
        QVERIFY(w.form.databaseOpen());
        QCOMPARE(w.form.windowTitle(), u"Lintavo 2.0"_s);
        // Each icon must load and hold exactly one size; an icon that failed to load would report
        // none.
        for (const QIcon &icon :
             {w.form.windowIcon(), child<QPushButton>(w.form, u"GTIN_BitBtn"_s)->icon(),
              child<QPushButton>(w.form, u"btnOption"_s)->icon(),
              child<QPushButton>(w.form, u"btnAbout"_s)->icon()})
            QCOMPARE(icon.availableSizes().size(), 1);
        QCOMPARE(child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->currentText(), u"4600000000002"_s);
        QCOMPARE(child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->count(), 2);
        QCOMPARE(child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->itemText(1), u"4600000000001"_s);
        QTableView *grid = child<QTableView>(w.form, u"data_RxDBGrid"_s);
        QCOMPARE(column(grid, 2), (QStringList{u"Name two"_s, u"gln two"_s}));
        QCOMPARE(column(grid, 1).first(), u"Наименование предприятия"_s);
        // Column 0 holds the code, which is the same in all rows shown, so it is present in the
        // model but hidden. Column 1 is the description and column 2 the value, the numbering used
        // by the grid checks of the other tests.
        QVERIFY(grid->isColumnHidden(0));
        QCOMPARE(grid->columnWidth(1), 160);
        // The window has not been shown yet, so this is the value column's starting width. Once
        // shown, the column follows the width of the grid, see whatAWorkerReads().
        QCOMPARE(grid->columnWidth(2), 400);
        QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), u"Значение"_s);
        QCOMPARE(grid->model()->headerData(2, Qt::Horizontal).toString(),
                 u"Описание предприятия"_s);
        QCOMPARE(child<QTableView>(w.form, u"item_RxDBGrid"_s)
                     ->model()
                     ->headerData(2, Qt::Horizontal)
                     .toString(),
                 u"Описание товара"_s);
        QCOMPARE(column(child<QTableView>(w.form, u"item_RxDBGrid"_s), 2),
                 (QStringList{u"Item two"_s}));
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(boxes.shown.isEmpty());
    }

    // With no rows at all the field still reads "0". That is only the text of the editable field:
    // the list behind it has no entry.
    void emptyHistoryKeepsZero()
    {
        ExeDir dir;
        Window w(dir);
        QCOMPARE(child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->currentText(), u"0"_s);
        QCOMPARE(child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->count(), 0);
    }

    void missingDatabaseShowsOneBoxAndWritesNothing()
    {
        Boxes boxes;
        ExeDir dir;
        // Must happen before the Window is built, as that is when the database is opened.
        QFile::remove(dir.file(u"data.db"_s));
        Window w(dir);
        QVERIFY(!w.form.databaseOpen());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0], u"info|Критическая ошибка..|Не удаётся найти файл '%1'."_s.arg(
                                     dir.file(u"data.db"_s)));
        // Starting without a database must not leave a new one behind, nor a settings file. An
        // empty data.db created here would make the next start look like one that has its
        // database.
        QVERIFY(!QFile::exists(dir.file(u"data.db"_s)));
        QVERIFY(!QFile::exists(dir.file(u"option.ini"_s)));
    }

    void entryFieldTakesDigitsOnly()
    {
        Boxes boxes;
        ExeDir dir;
        Window w(dir);
        w.show();
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        field->lineEdit()->clear();
        // Letters, the space, the dash and the dot are swallowed: "4a6 -.0" leaves 460. This
        // filter is for typed keys only; pasted text follows other rules, see pastingText().
        QTest::keyClicks(field, u"4a6 -.0"_s);
        QCOMPARE(field->currentText(), u"460"_s);
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(field->currentText(), u"46"_s);
        // The field already holds 46, so of these 20 digits 14 go in and the rest are dropped at
        // the limit of 16.
        QTest::keyClicks(field, u"12345678901234567890"_s);
        QCOMPARE(field->currentText().size(), 16);
        // The label is the counter of characters in the field, and it shows only while the field
        // has the focus, as historyLooksUpOnlyWhenAsked() checks.
        QVERIFY(child<QLabel>(w.form, u"pHint"_s)->isVisible());
        QCOMPARE(child<QLabel>(w.form, u"pHint"_s)->text(), u"16"_s);
        // The counter sits right above the field.
        QCOMPARE(child<QLabel>(w.form, u"pHint"_s)->geometry().bottom() + 2,
                 field->geometry().top());
        QVERIFY(boxes.shown.isEmpty());
    }

    // Every paste key pastes text (Ctrl+V as Shift+Insert); a code copied
    // as printed, its groups apart, goes in as its digits; any other text
    // as it is, the lookup's rule then making its non-digits zeros.
    void pastingText_data()
    {
        // The key and its modifiers are kept as plain ints and cast back in the test body. The
        // last column is the text the field must hold after the paste.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("field");
        const int ctrl = int(Qt::ControlModifier);
        const int shift = int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+V, digits")
            << int(Qt::Key_V) << ctrl << u"4601234567893"_s << u"4601234567893"_s;
        QTest::newRow("Shift+Insert, digits")
            << int(Qt::Key_Insert) << shift << u"4601234567893"_s << u"4601234567893"_s;
        // The leading space and the line end go along with the single spaces between the groups,
        // as text copied out of a document often has them.
        QTest::newRow("as printed, spaces")
            << int(Qt::Key_V) << ctrl << u" 4 601234 567893\n"_s << u"4601234567893"_s;
        QTest::newRow("as printed, dashes")
            << int(Qt::Key_V) << ctrl << u"460-1818-18181-1"_s << u"4601818181811"_s;
        QTest::newRow("as printed, dots")
            << int(Qt::Key_Insert) << shift << u"036000.291452"_s << u"036000291452"_s;
        // The same letter typed by hand would be dropped. Pasted text with a letter stays whole,
        // so the user sees what was on the clipboard.
        QTest::newRow("letters: as it is") << int(Qt::Key_V) << ctrl << u"12a4"_s << u"12a4"_s;
        // Only single signs between groups count as printing. Two dashes in a row break that
        // pattern, so nothing is removed.
        QTest::newRow("two signs in a row: as it is")
            << int(Qt::Key_V) << ctrl << u"46--01"_s << u"46--01"_s;
    }
    // The field is emptied first, since it starts with "0" and the paste would otherwise be joined
    // to it. No box may come up: pasting text fills the field but does not look it up.
    void pastingText()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, copied);
        QFETCH(QString, field);
        Boxes boxes;
        ExeDir dir;
        Window w(dir);
        w.show();
        QComboBox *box = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        box->setFocus();
        box->lineEdit()->clear();
        QGuiApplication::clipboard()->setText(copied);
        QTest::keyClick(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(box->currentText(), field);
        QVERIFY(boxes.shown.isEmpty());
    }

    // A scanner in keyboard mode types a whole code 2 to 60 ms a key, with
    // the gaps a Bluetooth link or a loaded machine leaves, and presses
    // Enter (or sends nothing after it): the field takes the run whole and
    // looks up its GTIN. A run of digits that is no whole code was a
    // person's: at the cursor; one with letters is a piece of a scan,
    // dropped, Enter and all.
    void scannerRunIntoTheField_data()
    {
        // The gaps column maps the index of a character in "typed" to the pause before it, and
        // overrides gapMs there.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<GapMap>("gaps");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("looked"); // empty: nothing looked up, the field as it was
        const QString gs(QChar(0x1d));
        // A GS1 element string: 01 and 14 digits of GTIN, 21 and the serial 5Rx8hE, then the
        // separator at index 24 and 93 with its own value. The GTIN 04601234567893 loses its
        // leading zero and is looked up as 4601234567893.
        const QString marking = u"0104601234567893215Rx8hE"_s + gs + u"93dGVz"_s;
        // A pack code has no 01 in front: its first 14 characters are the GTIN, 04606203098187,
        // and the tail is not made of digits only. The expected lookup is again the 13-digit form.
        const QString pack = u"04606203098187o&zWeIyABr5L2WD"_s;
        // Here the GTIN is the path segment after /01/. The colon, dots and slashes arrive as keys
        // too, so the run must be kept whole until it can be read as a link.
        const QString link = u"https://id.gs1.org/01/04601234567893/21/x1"_s;
        const QString gtin = u"4601234567893"_s;
        // Five speeds by four kinds of code give twenty rows, with the same code expected at each
        // speed.
        for (const int gap : {2, 10, 30, 45, 60}) {
            const QByteArray ms = QByteArray::number(gap) + " ms a key";
            // The row's name is a temporary byte array; that is fine because Qt Test keeps its own
            // copy of the name.
            QTest::newRow(QByteArray("EAN-13, " + ms).constData())
                << gtin << gap << GapMap{} << true << gtin;
            QTest::newRow(QByteArray("marking code, " + ms).constData())
                << marking << gap << GapMap{} << true << gtin;
            QTest::newRow(QByteArray("cigarette pack, " + ms).constData())
                << pack << gap << GapMap{} << true << u"4606203098187"_s;
            QTest::newRow(QByteArray("Digital Link, " + ms).constData())
                << link << gap << GapMap{} << true << gtin;
        }
        // Index 25 is the first character after the separator at index 24. The part before the
        // pause already reads as a complete code, so the rest must still be taken as belonging to
        // it and not as new keys for the field.
        QTest::newRow("marking code, 100 ms after its GS")
            << marking << 2 << GapMap{{25, 100}} << true << gtin;
        QTest::newRow("marking code, 1 s after its GS")
            << marking << 2 << GapMap{{25, 1000}} << true << gtin;
        // Index 20 lies in the serial, which begins at index 18: the GTIN is complete by then, the
        // marking code is not.
        QTest::newRow("marking code, 1 s inside its serial")
            << marking << 45 << GapMap{{20, 1000}} << true << gtin;
        QTest::newRow("pack code, 1 s inside")
            << pack << 30 << GapMap{{18, 1000}} << true << u"4606203098187"_s;
        // Latin letters come out as the Cyrillic ones on the same keys (R as К, x as ч), while
        // digits are the same in both layouts. The GTIN is therefore still readable at its place
        // although the serial is not.
        QTest::newRow("marking code, Russian layout, no GS")
            << u"0104601234567893215Кч8рУ93вПМя"_s << 2 << GapMap{} << true << gtin;
        // The three characters "]d2" move everything along: 01 is found at index 3 and the GTIN
        // starts at index 5.
        QTest::newRow("symbology identifier first")
            << u"]d20104601234567893215Rx8hE"_s << 3 << GapMap{} << true << gtin;
        // Nothing marks the end of this run but the silence after it, so the lookup comes by a
        // timer and the test has to wait for it.
        QTest::newRow("EAN-13 without Enter") << gtin << 2 << GapMap{} << false << gtin;
        // The field shows the form that was looked up.
        QTest::newRow("1D scanner, a UPC-A as printed")
            << u"036000291452"_s << 2 << GapMap{} << true << u"0036000291452"_s;
        // The literal is split only in the source; joined it is 4601234567893. The pauses before
        // the 6th and the 11th digit must not cut the code into pieces, each of which would be no
        // whole code.
        QTest::newRow("gaps of 120 and 150 ms inside")
            << u"46012345678"_s + u"93"_s << 2 << GapMap{{5, 120}, {10, 150}} << true << gtin;
        // Two digits are on their way when the pause comes, so they could pass for a person's
        // keys. They still have to end up at the front of the scanned code, once each.
        QTest::newRow("a gap after the first two keys")
            << gtin << 2 << GapMap{{2, 120}} << true << gtin;
        // The empty last column tells the test body that no lookup may follow.
        QTest::newRow("a run that is no code")
            << u"AB12CD34"_s << 2 << GapMap{} << true << QString();
        // Digits only (at most 16); they read as the element string of a GTIN.
        QTest::newRow("a person typing the marking code")
            << u"0104601234567893215Rx8hE"_s << 150 << GapMap{} << true << gtin;
        // The last digit should be 3, so the keys do not make a valid EAN-13. The three short gaps
        // must neither lose nor reorder digits: the field ends up with exactly what was typed, and
        // Enter looks that up.
        QTest::newRow("a person at 80 ms with four quick keys, a wrong digit")
            << u"4601234567890"_s << 80 << GapMap{{5, 20}, {6, 20}, {7, 20}} << true
            << u"4601234567890"_s;
    }
    // Searching is switched off in option.ini (UseLan=0), so a lookup of an unknown code ends at
    // once in one "not found" box. That box is the sign that a lookup ran, and the field then
    // shows which code it was for.
    void scannerRunIntoTheField()
    {
        QFETCH(QString, typed);
        QFETCH(int, gapMs);
        QFETCH(GapMap, gaps);
        QFETCH(bool, enter);
        QFETCH(QString, looked);
        Boxes boxes;
        ExeDir dir;
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nUseLan=0\r\n");
        Window w(dir);
        w.show();
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        field->setFocus();
        // Selecting the "0" matters to the rows typed by a person, whose first key then replaces
        // it. A scan replaces the whole text by itself.
        field->lineEdit()->selectAll();
        KeySender keys;
        keys.type(field, typed, gapMs, gaps, enter);
        if (looked.isEmpty()) {
            // A wait in real time, because an unwanted lookup started by a timer would come only
            // after the keys have stopped. The field must be back at its "0", without the digits
            // 12 and 34 of the dropped run.
            QTest::qWait(400);
            QCOMPARE(field->currentText(), u"0"_s);
            QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.join(u'\n')));
        } else {
            // Without Enter, once the keys have stopped for a moment.
            QTRY_COMPARE(boxes.shown.size(), 1);
            QCOMPARE(field->currentText(), looked);
            QVERIFY2(boxes.shown.front().contains(u"не найдена"_s),
                     qPrintable(boxes.shown.front()));
        }
        // Several of these runs are longer than the field allows. Whatever was done to take them
        // in, the limit for typing must be 16 again afterwards.
        QCOMPARE(field->lineEdit()->maxLength(), 16);
    }

    // A scan replaces the whole text, wherever the cursor was; a person's
    // keys go in at the cursor, and nothing typed before is lost.
    void scanReplacesTheTextAPersonInsertsAtTheCursor()
    {
        Boxes boxes;
        ExeDir dir;
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nUseLan=0\r\n");
        Window w(dir);
        w.show();
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        field->setFocus();
        // The digits and the cursor after the first of them make the two outcomes easy to tell
        // apart: a scan leaves none of 9399, typed digits split it into 9 and 399.
        field->setEditText(u"9399"_s);
        field->lineEdit()->setCursorPosition(1);
        KeySender keys;
        keys.type(field, u"4601234567893"_s, 2, {}, false);
        QTRY_COMPARE(field->currentText(), u"4601234567893"_s);
        // No Enter: looked up once the keys have stopped.
        QTRY_COMPARE(boxes.shown.size(), 1);
        field->setEditText(u"9399"_s);
        field->lineEdit()->setCursorPosition(1);
        // Moves the keyboard's clock a second on, so the next keys start a new run and are not
        // taken as the continuation of the last one.
        keys.ms += 1000;
        // The pace is a scanner's, but two digits are no code, so they count as typed. They go in
        // after the 9, giving 946399, and the slower 12 then lands behind them: 94612399.
        keys.type(field, u"46"_s, 2, {}, false);
        keys.ms += 1000;
        keys.type(field, u"12"_s, 70, {}, false);
        QCOMPARE(field->currentText(), u"94612399"_s);
        // A quick run of digits that is no code: the person's keys, as
        // typed; one with letters is a piece of a scan, dropped.
        field->lineEdit()->setCursorPosition(0);
        keys.ms += 1000;
        // The dash and the dot are filtered out as for any typed key, so 555 is put in front of
        // 94612399.
        keys.type(field, u"5-5.5"_s, 2, {}, false);
        QTRY_COMPARE(field->currentText(), u"55594612399"_s);
        keys.ms += 1000;
        keys.type(field, u"5a5b5"_s, 2, {}, false);
        QTest::qWait(400);
        QCOMPARE(field->currentText(), u"55594612399"_s);
        // Still the one box of the scan at the top: none of the typed or dropped runs started a
        // lookup.
        QCOMPARE(boxes.shown.size(), 1);
    }

    // A scan made while a window of the program is up: a box closes (a
    // question as by No) and the scan is looked up; the options dialog keeps
    // its fields and the scan is looked up when it closes; a scan during a
    // lookup waits for it.
    void scanWhileAWindowIsUp_data()
    {
        // The window column holds a key word which the test body uses to pick both the way the
        // window is opened and the checks that apply.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<GapMap>("gaps");
        QTest::addColumn<QString>("code");
        const QString ean = u"4600000000008"_s;
        const QString pack = u"04606203098187o&zWeIyABr5L2WD"_s;
        // Five windows with two scans each give ten rows: a short code at full speed, and a long
        // one at 60 ms a key with a pause of a second in its tail. The second scan tests that the
        // window is not closed or written to halfway through a code.
        for (const auto &[name, window] :
             {std::pair{"information box", u"box"_s}, std::pair{"update question", u"question"_s},
              std::pair{"About window", u"about"_s},
              std::pair{"About window from the tray", u"tray about"_s},
              std::pair{"options dialog", u"options"_s}}) {
            QTest::newRow(name) << window << ean << 2 << GapMap{} << ean;
            QTest::newRow(
                qPrintable(QString::fromLatin1(name) + u", a pack code at 60 ms, 1 s inside"_s))
                << window << pack << 60 << GapMap{{18, 1000}} << u"4606203098187"_s;
        }
    }
    void scanWhileAWindowIsUp()
    {
        QFETCH(QString, window);
        QFETCH(QString, typed);
        QFETCH(int, gapMs);
        QFETCH(GapMap, gaps);
        QFETCH(QString, code);
        ExeDir dir;
        // A manual proxy is set so that the address field of the options dialog is enabled and
        // filled. The scan can then be aimed at a text field, the place where stray characters
        // would do the most harm.
        writeFile(dir.file(u"option.ini"_s),
                  "[Option]\r\nUseLan=0\r\nUseProxy=1\r\nUseIEProperty=0\r\n"
                  "ProxyAddr=proxy.shop\r\n");
        Window w(dir);
        w.show();
        bool answeredYes = false;
        // The first lookup's box is a real one, for the scan to land in.
        FirstBoxReal boxes(window == u"box");
        QStringList &shown = boxes.shown;
        // Replaces the program's question by a real modal box, so that there is a window for the
        // keys to land in. The result is noted to prove that the Enter at the end of a scan did
        // not press Yes.
        message_boxes::setAsker([&](const QString &title, const QString &text) {
            QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No);
            answeredYes = box.exec() == QMessageBox::Yes;
            shown << u"asked"_s;
            return answeredYes;
        });
        // The asker is global and refers to locals of this test. The guard is declared after them,
        // so it runs before they are destroyed, also when a failed check returns early.
        auto reset = qScopeGuard([] { message_boxes::setAsker({}); });
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        // What the options dialog's fields hold.
        const auto fields = [&w] {
            // A snapshot of all texts and ticks in the dialog. Comparing it before and after shows
            // a change in any field, not just in the one with the focus.
            QStringList out;
            for (const QLineEdit *edit : w.option->findChildren<QLineEdit *>())
                out << edit->text();
            for (const QCheckBox *box : w.option->findChildren<QCheckBox *>())
                out << QString::number(box->isChecked());
            return out;
        };
        QStringList fieldsBefore;
        KeySender keys;
        bool scanned = false;
        // Armed before the window opens because the calls below may block in a modal loop, which
        // is where the timer fires. A QVERIFY that fails in a lambda leaves only the lambda; here
        // "scanned" would stay false and the wait for it would fail the test.
        QTimer::singleShot(100, &w.form, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            QVERIFY(modal);
            if (modal == w.option) {
                // The cursor is put in the middle of the address, so even a single leaked
                // character would change the text and show up in the snapshot.
                QLineEdit *address = child<QLineEdit>(*w.option, u"edtAdress"_s);
                QVERIFY(address->isEnabled());
                address->setFocus();
                address->setCursorPosition(5);
            }
            fieldsBefore = fields();
            keys.type(modal->focusWidget() ? modal->focusWidget() : modal, typed, gapMs, gaps);
            scanned = true;
            if (modal == w.option) {
                // Still up, nothing looked up yet: the scan waits for it.
                QTimer::singleShot(400, w.option, [&] {
                    QVERIFY(w.option->isVisible());
                    QVERIFY(shown.isEmpty());
                    w.option->reject();
                });
            }
        });
        if (window == u"box") {
            // This code differs from the scanned ones, so the field's later text shows that the
            // second lookup was the scan's.
            field->setEditText(u"4601234567893"_s);
            w.form.GTIN_BitBtnClick();
        } else if (window == u"question") {
            // The signal is emitted by hand in place of a real version check, which would need a
            // server and would come at a time the test cannot choose.
            emit w.form.backgroundThread()->updateOffered("2.1", 0);
        } else if (window == u"about") {
            w.form.btnAboutClick();
        } else if (window == u"tray about") {
            // The main window is hidden while the About window is open, so the scan has to bring
            // it back as well as close the window in front.
            w.form.HideToTray();
            w.form.btnAboutClick();                              // as the tray's menu does
            QTRY_VERIFY(w.form.isVisible() && !w.form.inTray()); // brought back for the scan
        } else {
            w.form.btnOptionClick();
        }
        QTRY_VERIFY(scanned);
        QTRY_COMPARE(field->currentText(), code);
        // Searched for among all recorded texts, because the list may also hold "asked" from the
        // question or the text of the first box.
        QTRY_VERIFY(!shown.filter(u"не найдена"_s).isEmpty());
        QVERIFY(!answeredYes);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(fields(), fieldsBefore);
        if (window == u"box")
            QCOMPARE(shown.size(), 2); // the first lookup's box, then the scan's
    }

    // A run at a scanner's pace that is no whole code, outside the code
    // field, is dropped: its Enter answers no question, its space neither
    // ticks a box nor presses a button.
    void runThatIsNoCodeLeavesAWindowAlone_data()
    {
        // Any pace in these rows is a scanner's; what differs is only how long the program has to
        // hold the keys back before it can judge them.
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("gapMs");
        QTest::newRow("update question, 2 ms a key") << u"question"_s << 2;
        QTest::newRow("update question, 45 ms a key") << u"question"_s << 45;
        QTest::newRow("options dialog, 30 ms a key") << u"options"_s << 30;
    }
    void runThatIsNoCodeLeavesAWindowAlone()
    {
        QFETCH(QString, window);
        QFETCH(int, gapMs);
        Boxes boxes;
        ExeDir dir;
        // UseLan=1 means the search box in the options starts ticked. The final check that it is
        // still ticked depends on this.
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nUseLan=1\r\n");
        Window w(dir);
        w.show();
        bool answeredYes = false;
        message_boxes::setAsker([&](const QString &title, const QString &text) {
            QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No);
            // Yes is made the default on purpose: a leaked Enter would then answer the question
            // with Yes and be noticed.
            box.setDefaultButton(QMessageBox::Yes);
            answeredYes = box.exec() == QMessageBox::Yes;
            return answeredYes;
        });
        auto reset = qScopeGuard([] { message_boxes::setAsker({}); });
        QCheckBox *search = child<QCheckBox>(*w.option, u"chkSearch"_s);
        KeySender keys;
        bool stillUp = false;
        bool closed = false;
        QTimer::singleShot(100, &w.form, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            QVERIFY(modal);
            if (modal == w.option)
                search->setFocus();
            // The run has three spaces. If they reached the focused check box it would be toggled
            // three times, an odd number, and end up unticked; an even number could hide the
            // fault.
            keys.type(modal->focusWidget() ? modal->focusWidget() : modal, u"12 34 56 7"_s, gapMs);
            // The window must outlive the time the program needs to drop the run, so it is looked
            // at only after 2.5 seconds. The pointer is captured by value, since the outer
            // lambda's local is gone by then; the other captures are locals of the test, which is
            // still waiting. With the window as context, a window already deleted would leave
            // "closed" false.
            QTimer::singleShot(2500, modal, [&, modal] {
                stillUp = modal->isVisible();
                // Both ways out change nothing: No for the question, reject for the dialog. Only
                // then can the test function go on.
                if (auto *box = qobject_cast<QMessageBox *>(modal))
                    box->button(QMessageBox::No)->click();
                else
                    w.option->reject();
                closed = true;
            });
        });
        if (window == u"question")
            emit w.form.backgroundThread()->updateOffered("2.1", 0);
        else
            w.form.btnOptionClick();
        // The limit has to stay above the 100 ms and the 2500 ms of the two timers together.
        QTRY_VERIFY_WITH_TIMEOUT(closed, 5000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(stillUp);
        QVERIFY(!answeredYes);
        QVERIFY(search->isChecked());
        QVERIFY(boxes.shown.isEmpty());
    }

    // While a lookup waits for a service the grids hold nothing of the code
    // shown before; the button's caption says the lookup runs.
    void gridsHoldNothingOfAnotherCodeWhileAsking()
    {
        Boxes boxes;
        ExeDir dir;
        // This stored code is what the window shows at its start, and so what could wrongly stay
        // in the grid during the lookup of another one.
        dir.addLine(u"data"_s, u"4600000000008"_s, 10, u"Прежний"_s, u"2026-01-01 00:00:00.000"_s);
        FakeHttpServer server;
        FakeHttpServer::Answer hang;
        hang.mode = FakeHttpServer::Mode::Hang;
        server.route("/GepirV3/router.asmx", {hang});
        writeSystemConfig(dir, server, 1);
        Window w(dir);
        w.show();
        QTableView *grid = child<QTableView>(w.form, u"data_RxDBGrid"_s);
        QCOMPARE(column(grid, 2), QStringList{u"Прежний"_s});
        QStringList during;
        // Runs inside GTIN_BitBtnClick(), which keeps handling events while it waits and returns
        // only when the lookup has ended. The values have to be taken in this moment, as the
        // caption is set back at the end.
        QTimer::singleShot(400, &w.form, [&] {
            during << QString::number(grid->model()->rowCount())
                   << child<QPushButton>(w.form, u"GTIN_BitBtn"_s)->text();
        });
        child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->lineEdit()->setText(u"4601234567893"_s);
        w.form.GTIN_BitBtnClick();
        QCOMPARE(during, (QStringList{u"0"_s, u"Поиск"_s}));
        // The failed lookup must not bring the old rows back either: they belong to 4600000000008,
        // while the field now shows 4601234567893.
        QCOMPARE(grid->model()->rowCount(), 0);
        QCOMPARE(boxes.shown.size(), 1);
    }

    // A UPC-A typed as printed finds what a picture stored under its
    // 13-digit form.
    void printedUpcFindsItsStoredForm()
    {
        Boxes boxes;
        ExeDir dir;
        // The typed form has 12 digits, 036000291452; a zero in front makes the 13 digits the row
        // is stored under.
        dir.addLine(u"data"_s, u"0036000291452"_s, 10, u"Компания"_s, QString());
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nUseLan=0\r\n");
        Window w(dir);
        w.show();
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        field->lineEdit()->clear();
        QTest::keyClicks(field, u"036000291452"_s);
        QTest::keyClick(field, Qt::Key_Return);
        // The row may already be on show since the start, so the grid alone proves little. A
        // lookup that missed the stored form would end in a "not found" box, with searching
        // switched off.
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(column(child<QTableView>(w.form, u"data_RxDBGrid"_s), 2),
                 QStringList{u"Компания"_s});
    }

    void enterRunsTheLookup()
    {
        Boxes boxes;
        ExeDir dir;
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nUseLan=0\r\n");
        Window w(dir);
        w.show();
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        field->lineEdit()->clear();
        QTest::keyClicks(field, u"4601234567893"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->currentText(), u"4601234567893"_s);
        // The country is named although nothing was found: it comes from the code itself, whose
        // first digits 460 belong to Russia.
        QCOMPARE(boxes.shown,
                 (QStringList{u"info|Поиск..|Детальная информация по товару не найдена.\r\n"
                              u"Страна происхождения - Россия"_s}));
        QCOMPARE(child<QPushButton>(w.form, u"GTIN_BitBtn"_s)->text(), u"Найти"_s);
        QVERIFY(child<QPushButton>(w.form, u"GTIN_BitBtn"_s)->isEnabled());
        // The focus stays in the field, so the next code can be typed or scanned without a click.
        QVERIFY(field->hasFocus());
    }

    void pickingFromHistoryShowsStoredLines()
    {
        ExeDir dir;
        dir.addLine(u"data"_s, u"111"_s, 10, u"older"_s, u"2026-01-01 00:00:00.000"_s);
        dir.addLine(u"data"_s, u"222"_s, 10, u"newer"_s, u"2026-02-01 00:00:00.000"_s);
        Window w(dir);
        w.show();
        QCOMPARE(column(child<QTableView>(w.form, u"data_RxDBGrid"_s), 2),
                 (QStringList{u"newer"_s}));
        // The list runs from the newest to the oldest, so Down goes from 222 to 111. Its rows come
        // from the database, and the counter follows to 3 characters.
        QTest::keyClick(child<QComboBox>(w.form, u"GTIN_ComboBox"_s), Qt::Key_Down);
        QCOMPARE(child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->currentText(), u"111"_s);
        QCOMPARE(column(child<QTableView>(w.form, u"data_RxDBGrid"_s), 2),
                 (QStringList{u"older"_s}));
        QCOMPARE(child<QLabel>(w.form, u"pHint"_s)->text(), u"3"_s);
    }

    // Only Enter, "Найти" or a pick from the list looks a code up: a code
    // of the history typed and then left (Tab, a click on a grid) is
    // neither shown nor stamped. Stepping through the open list, the field
    // and the counter follow the grids, and Escape leaves all three on one
    // code.
    void historyLooksUpOnlyWhenAsked()
    {
        Boxes boxes;
        ExeDir dir;
        // The three codes have different lengths, 4, 3 and 2, so the counter's number alone tells
        // which code it belongs to. By date the list is 222, 1111, 33, not the order in which the
        // rows go in.
        dir.addLine(u"data"_s, u"1111"_s, 10, u"older"_s, u"2026-01-01 00:00:00.000"_s);
        dir.addLine(u"data"_s, u"222"_s, 10, u"newer"_s, u"2026-02-01 00:00:00.000"_s);
        dir.addLine(u"data"_s, u"33"_s, 10, u"oldest"_s, u"2025-01-01 00:00:00.000"_s);
        Window w(dir);
        w.show();
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        QTableView *grid = child<QTableView>(w.form, u"data_RxDBGrid"_s);
        QLabel *counter = child<QLabel>(w.form, u"pHint"_s);
        // Reads the date stored with a code through the program's own connection, as a lookup
        // would have stamped it. The result is empty if the query fails or there is no such code.
        const auto viewed = [&](const QString &code) {
            QSqlQuery q(w.core.database().connection());
            q.prepare(u"SELECT data FROM data WHERE gtin = ?"_s);
            q.addBindValue(code);
            return q.exec() && q.next() ? q.value(0).toString() : QString();
        };
        field->lineEdit()->clear();
        QTest::keyClicks(field, u"1111"_s);
        QVERIFY(counter->isVisible());
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(!field->hasFocus());
        QVERIFY(counter->isHidden()); // it hides with the focus
        field->setFocus();
        QVERIFY(counter->isVisible());
        // Clicks go to the viewport, the inner widget of a table that receives the mouse; the grid
        // itself would not take them as clicks on a cell.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
        QVERIFY(!field->hasFocus());
        QVERIFY(counter->isHidden());
        QCOMPARE(column(grid, 2), QStringList{u"newer"_s});
        // The date is still the one written by the test. A lookup would have stamped a new one and
        // moved the code to the front of the history.
        QCOMPARE(viewed(u"1111"_s), u"2026-01-01 00:00:00.000"_s);

        field->setFocus();
        field->showPopup();
        QAbstractItemView *list = field->view();
        QTRY_VERIFY(list->isVisible());
        // 222 is already the first entry, so Up has nowhere to go and nothing may change.
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(field->currentText(), u"222"_s);
        QCOMPARE(counter->text(), u"3"_s);
        QCOMPARE(column(grid, 2), QStringList{u"newer"_s});
        // Two steps, 222 to 1111 to 33. The grid follows each step, so closing the list afterwards
        // has nothing left to load.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(field->currentText(), u"33"_s);
        QCOMPARE(column(grid, 2), QStringList{u"oldest"_s});
        // Escape closes the list but does not go back to the code shown before it was opened:
        // field, counter and grid all stay on 33.
        QTest::keyClick(list, Qt::Key_Escape);
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(field->currentText(), u"33"_s);
        QCOMPARE(counter->text(), u"2"_s);
        QCOMPARE(column(grid, 2), QStringList{u"oldest"_s});
        QVERIFY(boxes.shown.isEmpty());
    }

    // A huge value (an older database may hold 7 MB of one) is shown cut in
    // its cell and copied whole with Ctrl+C.
    void hugeValueShownCutCopiedWhole()
    {
        ExeDir dir;
        const QString huge = QString(3 * 1024 * 1024, u'x');
        dir.addLine(u"data"_s, u"4601234567893"_s, 10, huge, u"2026-01-01 00:00:00.000"_s);
        Window w(dir);
        w.show();
        auto *grid = child<QTableView>(w.form, u"data_RxDBGrid"_s);
        const QModelIndex cell = grid->model()->index(0, 2);
        const QString shown = cell.data(Qt::DisplayRole).toString();
        // Up to 2000 characters of the value and one more that marks the cut; the next line
        // therefore drops the last character before comparing.
        QVERIFY(shown.size() <= 2001);
        QVERIFY(huge.startsWith(shown.chopped(1)));
        grid->setCurrentIndex(cell);
        QTest::keySequence(grid, QKeySequence::Copy);
        // The value is one letter repeated, so its length is enough to show that nothing was lost,
        // and a failure does not print megabytes of text.
        QCOMPARE(QGuiApplication::clipboard()->text().size(), huge.size());
    }

    void closeWritesSettingsOfTheRun()
    {
        ExeDir dir;
        int itemValueWidth = 0;
        {
            // The inner block ends the window's life before the file is read, so the checks see
            // what a finished run leaves on disk.
            Window w(dir);
            w.show();
            Settings s = w.settings();
            // There is no option.ini yet, so these are the defaults: searching on, minimizing to
            // the tray on, and a shortcut of 0.
            QVERIFY(s.UseLan);
            // The tray settings reached the window when they were loaded.
            QVERIFY(w.form.minimizeToTray());
            QCOMPARE(w.form.shortCut(), quint16(0));
            // The value column fills the grid: that width is written.
            itemValueWidth = child<QTableView>(w.form, u"item_RxDBGrid"_s)->columnWidth(2);
            QVERIFY(itemValueWidth >= 400);
            w.form.close();
        }
        const IniFile ini(dir.file(u"option.ini"_s));
        // The lists are compared in order, so a key that is missing, added or moved fails the
        // test.
        QCOMPARE(ini.keys(u"Option"_s),
                 (QStringList{u"UseLan"_s, u"UseProxy"_s, u"ProxyAddr"_s, u"ProxyPort"_s,
                              u"UseIEProperty"_s, u"TrayMin"_s, u"TrayHotKey"_s}));
        QCOMPARE(ini.readString(u"Option"_s, u"UseLan"_s), u"1"_s);
        QCOMPARE(ini.readString(u"Option"_s, u"TrayHotKey"_s), u"0"_s);
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // Positions are written twice, once with the screen size in the key. For a screen of 1920
        // by 1080 the suffix is (1920x1080).
        const QString suffix = u"(%1x%2)"_s.arg(screen.width()).arg(screen.height());
        QCOMPARE(ini.keys(u"mForm"_s),
                 (QStringList{u"FormVersion"_s, u"Flags"_s, u"ShowCmd"_s, u"PixelsPerInch"_s,
                              u"MinMaxPos"_s + suffix, u"MinMaxPos"_s, u"NormPos"_s + suffix,
                              u"NormPos"_s, u"Visible"_s, u"spliter"_s}));
        QCOMPARE(ini.readString(u"mForm"_s, u"spliter"_s), u"120"_s);
        QCOMPARE(ini.readString(u"mForm"_s, u"ShowCmd"_s), u"1"_s);
        for (const QString &grid : {u"DataGrid"_s, u"ItemGrid"_s})
            QCOMPARE(ini.keys(grid), (QStringList{u"gtin"_s, u"info"_s, u"param2"_s}));
        // An entry is the column's position and its width: the description column stands at
        // position 1 and is 160 wide. The value column below has position 2 and the width it had
        // on the screen.
        QCOMPARE(ini.readString(u"DataGrid"_s, u"info"_s), u"1,160"_s);
        QCOMPARE(ini.readString(u"ItemGrid"_s, u"param2"_s), u"2,%1"_s.arg(itemValueWidth));
    }

    // What a worker must read: the value column takes the room the window
    // gives the grid, a cell the column cuts shows its whole text as a
    // tooltip (one that fits shows none), the splitter's height is written
    // back as it was read unless it was moved, and the options dialog
    // opens with the focus on its OK button.
    void whatAWorkerReads()
    {
        Boxes boxes;
        ExeDir dir;
        const QString longName = u"Сок яблочный восстановленный осветлённый для детского питания "
                                 "с трёх лет, пастеризованный, в асептической упаковке"_s;
        dir.addLine(u"data"_s, u"4600000000008"_s, 10, u"Заря"_s, u"2026-01-01 00:00:00.000"_s);
        dir.addLine(u"item"_s, u"4600000000008"_s, 210, longName);
        // No window can give the lower grid this height. The number must be kept apart from the
        // height in use, or closing would replace it by whatever fitted.
        writeFile(dir.file(u"option.ini"_s), "[mForm]\r\nspliter=100000\r\n");
        {
            Window w(dir);
            w.show();
            QTableView *items = child<QTableView>(w.form, u"item_RxDBGrid"_s);
            const int before = items->columnWidth(2);
            // The whole 200 pixels go to the value column; the description column keeps its 160.
            w.form.resize(w.form.width() + 200, w.form.height());
            QTRY_COMPARE(items->columnWidth(2), before + 200);
            QCOMPARE(items->columnWidth(1), 160);

            // Asks for the tooltip of the value in a row and returns its text, or an empty string
            // if none comes up. The event is sent straight to the viewport, so the mouse does not
            // have to move or rest there.
            const auto tipOver = [](QTableView *grid, int row) {
                // A tooltip does not vanish at once when it is told to hide. Without the wait, the
                // text of the previous call could be taken for the answer to this one.
                QToolTip::hideText();
                QElapsedTimer hiding;
                hiding.start();
                while (QToolTip::isVisible() && hiding.elapsed() < 2000)
                    QTest::qWait(20);
                const QRect cell = grid->visualRect(grid->model()->index(row, 2));
                QHelpEvent help(QEvent::ToolTip, cell.center(),
                                grid->viewport()->mapToGlobal(cell.center()));
                QCoreApplication::sendEvent(grid->viewport(), &help);
                return QToolTip::isVisible() ? QToolTip::text() : QString();
            };
            // Back to the first width, at which the long name does not fit its column. The short
            // name in the other grid does fit and must give no tooltip.
            w.form.resize(w.form.width() - 200, w.form.height());
            QTRY_COMPARE(items->columnWidth(2), before);
            QVERIFY2(tipOver(items, 0).contains(u"асептической упаковке"_s),
                     qPrintable(tipOver(items, 0)));
            QCOMPARE(tipOver(child<QTableView>(w.form, u"data_RxDBGrid"_s), 0), QString());

            QString focused;
            // The focus can only be read while the dialog is up, and btnOptionClick() does not
            // return before it is closed; hence the timer, which also closes it.
            QTimer::singleShot(200, w.option, [&] {
                focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                      : QString();
                w.option->reject();
            });
            w.form.btnOptionClick();
            QCOMPARE(focused, u"btnOK"_s);
            w.form.close();
        }
        QCOMPARE(IniFile(dir.file(u"option.ini"_s)).readString(u"mForm"_s, u"spliter"_s),
                 u"100000"_s);
        {
            Window w(dir);
            w.show();
            // Setting the height counts as moving the splitter, so this time the new value
            // replaces the 100000 in the file.
            w.form.setItemGridHeight(90);
            w.form.close();
        }
        QCOMPARE(IniFile(dir.file(u"option.ini"_s)).readString(u"mForm"_s, u"spliter"_s), u"90"_s);
        QVERIFY(boxes.shown.isEmpty());
    }

    void layoutSurvivesARestart()
    {
        ExeDir dir;
        QRect placed;
        {
            Window w(dir);
            w.show();
            QHeaderView *header = child<QTableView>(w.form, u"data_RxDBGrid"_s)->horizontalHeader();
            // moveSection() takes positions, not column numbers, so the column's present position
            // is asked for first. The order afterwards is 0, 2, 1.
            header->moveSection(header->visualIndex(2), 1); // param2 before info
            child<QTableView>(w.form, u"data_RxDBGrid"_s)->setColumnWidth(2, 210);
            w.form.setItemGridHeight(77);
            w.form.move(40, 30);
            w.form.resize(700, 520);
            // pos() includes the window frame and size() does not. The second window is measured
            // in the same way, so the frame does not disturb the comparison.
            placed = QRect(w.form.pos(), w.form.size());
            w.form.close();
        }
        Window w(dir);
        w.show();
        QHeaderView *header = child<QTableView>(w.form, u"data_RxDBGrid"_s)->horizontalHeader();
        QCOMPARE(header->visualIndex(2), 1);
        QCOMPARE(header->visualIndex(1), 2);
        // The value column is no longer the last one, so it keeps the 210 set by the user instead
        // of being stretched.
        QCOMPARE(child<QTableView>(w.form, u"data_RxDBGrid"_s)->columnWidth(2), 210);
        // The column now last (info) takes the rest of the grid.
        QCOMPARE(header->sectionSize(2) + header->sectionSize(1), header->viewport()->width());
        QCOMPARE(w.form.itemGridHeight(), 77);
        QCOMPARE(QRect(w.form.pos(), w.form.size()), placed);
    }

    void failedDisplayKeepsColumnsAndLayout()
    {
        Boxes boxes;
        ExeDir dir;
        dir.addLine(u"data"_s, u"111"_s, 10, u"Ромашка"_s, u"2026-01-01 00:00:00.000"_s);
        {
            Window w(dir);
            w.show();
            QTableView *grid = child<QTableView>(w.form, u"data_RxDBGrid"_s);
            QCOMPARE(column(grid, 2), (QStringList{u"Ромашка"_s}));
            // A width that is not the default, to tell the user's layout from one that was set up
            // afresh.
            grid->setColumnWidth(1, 133);
            // Renaming the table behind the program's back makes its next query fail while the
            // database stays open. Renaming it back below shows that the window recovers without a
            // restart.
            dir.exec(u"ALTER TABLE data RENAME TO data_gone"_s);
            w.form.ShowResult(u"111"_s);
            QVERIFY(!boxes.shown.isEmpty());
            QVERIFY(boxes.shown[0].startsWith(u"info|Ошибка sql запроса..|"_s));
            QCOMPARE(grid->model()->rowCount(), 0);
            // The model is left with no rows but with its three columns. A header whose columns
            // went away would forget their widths and which one is hidden.
            QCOMPARE(grid->model()->columnCount(), 3);
            QCOMPARE(grid->columnWidth(1), 133);
            QVERIFY(grid->isColumnHidden(0));
            dir.exec(u"ALTER TABLE data_gone RENAME TO data"_s);
            w.form.ShowResult(u"111"_s);
            QCOMPARE(column(grid, 2), (QStringList{u"Ромашка"_s}));
            QCOMPARE(grid->columnWidth(1), 133);
            // Breaks the query once more, so that the window is closed while the grid is in its
            // failed state.
            dir.exec(u"ALTER TABLE data RENAME TO data_gone"_s);
            w.form.ShowResult(u"111"_s);
            w.form.close();
        }
        // Closed after a failed display: the user's layout is written.
        const IniFile ini(dir.file(u"option.ini"_s));
        QCOMPARE(ini.keys(u"DataGrid"_s), (QStringList{u"gtin"_s, u"info"_s, u"param2"_s}));
        QCOMPARE(ini.readString(u"DataGrid"_s, u"info"_s), u"1,133"_s);
    }

    void unreadableTagTableSkipsFirstDisplay()
    {
        Boxes boxes;
        ExeDir dir;
        dir.addLine(u"data"_s, u"4600000000002"_s, 10, u"Name two"_s, u"2026-03-01 00:00:00.000"_s);
        // Without this table the lines cannot be shown, but the list of codes can still be read:
        // one box, one entry in the history, and empty grids that have their three columns.
        dir.exec(u"DROP TABLE tag"_s);
        Window w(dir);
        QVERIFY(w.form.databaseOpen());
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(boxes.shown[0].startsWith(u"info|Ошибка sql запроса..|"_s));
        QCOMPARE(child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->count(), 1);
        QCOMPARE(child<QTableView>(w.form, u"data_RxDBGrid"_s)->model()->rowCount(), 0);
        QCOMPARE(child<QTableView>(w.form, u"data_RxDBGrid"_s)->model()->columnCount(), 3);
    }

    void gridLayoutRules_data()
    {
        // The section's entries read name=position,width. The columns are numbered gtin 0, info 1
        // and param2 2, and "order" lists these numbers from left to right.
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QList<int>>("order"); // logical columns by position
        QTest::addColumn<int>("splitter");
        // info asks for place 0, param2 for 1 and gtin for 2, hence 1, 2, 0.
        QTest::newRow("permutation") << QByteArray("gtin=2,64\r\ninfo=0,100\r\nparam2=1,300\r\n")
                                     << QList<int>{1, 2, 0} << 120;
        // gtin and info both want place 1. gtin is asked first and gets it, param2 takes place 0,
        // and info is left with place 2: from left to right 2, 0, 1.
        QTest::newRow("repeated index: first asks first")
            << QByteArray("gtin=1\r\ninfo=1\r\nparam2=0\r\n") << QList<int>{2, 0, 1} << 120;
        // 7 is beyond the last column and "x" is no number; both entries are passed over and the
        // default order stays.
        QTest::newRow("index outside moves nothing")
            << QByteArray("gtin=7,10\r\ninfo=x,170\r\n") << QList<int>{0, 1, 2} << 120;
        QTest::newRow("spliter 0 gives 1") << QByteArray() << QList<int>{0, 1, 2} << 1;
    }
    void gridLayoutRules()
    {
        QFETCH(QByteArray, section);
        QFETCH(QList<int>, order);
        QFETCH(int, splitter);
        ExeDir dir;
        // The splitter column holds the expected height. The value 1 stands for the case where the
        // file says 0, since a height of 0 would make the lower grid disappear.
        writeFile(dir.file(u"option.ini"_s), "[DataGrid]\r\n" + section + "[mForm]\r\nspliter=" +
                                                 (splitter == 1 ? "0" : "120") + "\r\n");
        Window w(dir);
        w.show();
        QHeaderView *header = child<QTableView>(w.form, u"data_RxDBGrid"_s)->horizontalHeader();
        QList<int> got;
        for (int i = 0; i < 3; ++i)
            got << header->logicalIndex(i);
        QCOMPARE(got, order);
        QCOMPARE(w.form.itemGridHeight(), splitter);
    }

    void readOnlyOptionIniDoesNotStopClosing()
    {
        Boxes boxes;
        ExeDir dir;
        const QString path = dir.file(u"option.ini"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Option]\r\nUseLan=0\r\n");
        f.close();
        // The settings can be read but not written back. Closing must go on without a box and
        // without touching the file.
        QFile::setPermissions(path, QFileDevice::ReadOwner);
        Window w(dir);
        w.show();
        QVERIFY(w.form.close());
        QVERIFY(!w.form.isVisible());
        QVERIFY(boxes.shown.isEmpty());
        // Write access is given back so that the directory can be cleaned up after the test.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("[Option]\r\nUseLan=0\r\n"));
    }

    void aboutFirstThenSettingsOnce()
    {
        ExeDir dir;
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nUseLan=0\r\n");
        Window w(dir);
        TAboutForm *about = w.about;
        bool aboutWasUp = false;
        // Armed before show(), which does not return until the About window has been closed. Both
        // are therefore checked from inside the timer.
        QTimer::singleShot(200, about, [&] {
            // The native window is asked, not the widget: the widget may already count as visible
            // while its show() is still under way.
            aboutWasUp = about->isVisible() && !w.form.windowHandle()->isVisible();
            QTest::mouseClick(child<QLabel>(*about, u"lblClose"_s), Qt::LeftButton);
        });
        w.form.show();
        QVERIFY(aboutWasUp);
        QVERIFY(w.form.aboutClosed());
        QTRY_VERIFY(w.form.isActiveWindow());
        // The value from the file, which differs from the default, so the settings have really
        // been loaded by now.
        QVERIFY(!w.settings().UseLan);
        // Settings accepted in the dialog survive later activations.
        QTimer::singleShot(100, w.option, [&] {
            child<QCheckBox>(*w.option, u"chkSearch"_s)->click();
            child<QPushButton>(*w.option, u"btnOK"_s)->click();
        });
        w.form.btnOptionClick();
        QVERIFY(w.settings().UseLan);
        // Opening and closing the About window again must not load the settings a second time over
        // those just accepted in the dialog.
        QTimer::singleShot(100, about, [&] { about->reject(); });
        w.form.btnAboutClick();
        QVERIFY(w.settings().UseLan);
    }

    // A lookup that ends without lines for its code leaves nothing of the
    // code shown before: its grids are emptied, no date is stamped, the
    // history stays. A code a service would not be asked for gets the
    // bad-code box and never leaves the program.
    void everyAnswerBelongsToTheCodeShown_data()
    {
        QTest::addColumn<bool>("search");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("requests");
        // With searching off nothing is sent, and the outcome is still the "not found" box.
        QTest::newRow("searching off") << false << u"4601234567893"_s << u"не найдена"_s << 0;
        QTest::newRow("registry does not know it")
            << true << u"4601234567893"_s << u"не найдена"_s << 1;
        QTest::newRow("registry fails") << true << u"4607777777775"_s << u"соединение"_s << 1;
        // For 460123456789 the digits at odd places add up to 24 and those at even places to 31;
        // 24 + 3 * 31 = 117, so 3 is needed to reach 120. The code is refused before any request,
        // and the box names the right digit.
        QTest::newRow("wrong check digit")
            << true << u"4601234567890"_s
            << u"Неверные или пропущенные символы кода\r\nневерная контрольная цифра (должна быть 3)"_s
            << 0;
        // Nine digits are not the length of any product code, so again no request goes out.
        QTest::newRow("a piece of a code")
            << true << u"926878604"_s << u"Неверные или пропущенные символы кода"_s << 0;
    }
    void everyAnswerBelongsToTheCodeShown()
    {
        QFETCH(bool, search);
        QFETCH(QString, typed);
        QFETCH(QString, box);
        QFETCH(int, requests);
        Boxes boxes;
        ExeDir dir;
        dir.addLine(u"data"_s, u"4600000000008"_s, 10, u"Прежняя"_s, u"2026-01-01 00:00:00.000"_s);
        dir.addLine(u"item"_s, u"4600000000008"_s, 10, u"Прежний товар"_s);
        FakeHttpServer server;
        writeSystemConfig(dir, server, 2);
        // The typed code picks the server's behaviour: this one gets a status 500, the others a
        // well-formed answer that holds no company.
        const bool fails = typed == u"4607777777775";
        server.route("/GepirV3/router.asmx",
                     {fails
                          ? FakeHttpServer::respond(500, "down")
                          : FakeHttpServer::respond(200, envelope(returnCode(5), partyBody("")))});
        writeFile(dir.file(u"option.ini"_s),
                  search ? "[Option]\r\nUseLan=1\r\n" : "[Option]\r\nUseLan=0\r\n");
        Window w(dir);
        w.show();
        QTableView *data = child<QTableView>(w.form, u"data_RxDBGrid"_s);
        QTableView *item = child<QTableView>(w.form, u"item_RxDBGrid"_s);
        QCOMPARE(column(data, 2), QStringList{u"Прежняя"_s});
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        // The number of codes in the list before the lookup. A code without an answer must not
        // join the history.
        const int history = field->count();
        field->setEditText(typed);
        w.form.GTIN_BitBtnClick();
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown.front().contains(box), qPrintable(boxes.shown.front()));
        QCOMPARE(data->model()->rowCount(), 0);
        QCOMPARE(item->model()->rowCount(), 0);
        QCOMPARE(field->count(), history);
        // The background thread may fetch the news and the version from the same server at any
        // moment, so only requests to the registry's path are counted.
        const auto asked = std::count_if(
            server.requests.cbegin(), server.requests.cend(),
            [](const FakeHttpServer::Request &r) { return r.path().endsWith("/router.asmx"); });
        QCOMPARE(int(asked), requests);
        // Nothing may be stored under the code either, or the next lookup would take it for a
        // known one and not ask again.
        QCOMPARE(w.core.database().countLines(typed), 0);
    }

    void unknownCodeFetchedFromRegistry()
    {
        Boxes boxes;
        ExeDir dir;
        FakeHttpServer server;
        writeSystemConfig(dir, server, 10);
        // The two answers are handed out in turn: the first request asks for the company, the
        // second for the product.
        server.route("/GepirV3/router.asmx",
                     {FakeHttpServer::respond(
                          200, envelope(returnCode(0),
                                        "<gepirParty><partyDataLine><partyName>Ромашка</partyName>"
                                        "<gln>4600000000008</gln></partyDataLine></gepirParty>")),
                      FakeHttpServer::respond(
                          200, envelope(returnCode(0), "<gepirItem><itemDataLine><itemName>Сок"
                                                       "</itemName></itemDataLine></gepirItem>"))});
        server.route("/ean/script.php", {FakeHttpServer::respond(200, "ok", "text/plain")});
        Window w(dir);
        w.show();
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        field->lineEdit()->clear();
        QTest::keyClicks(field, u"4601234567893"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.join(u'\n')));
        // The company's name and its number arrive in one answer and become two lines of the grid.
        QCOMPARE(column(child<QTableView>(w.form, u"data_RxDBGrid"_s), 2),
                 (QStringList{u"Ромашка"_s, u"4600000000008"_s}));
        QCOMPARE(column(child<QTableView>(w.form, u"item_RxDBGrid"_s), 2), (QStringList{u"Сок"_s}));
        // Index 0: a code just looked up is the newest and goes to the top of the list.
        QCOMPARE(field->findText(u"4601234567893"_s), 0);
        QCOMPARE(child<QPushButton>(w.form, u"GTIN_BitBtn"_s)->text(), u"Найти"_s);
        // Leaves out the news and version requests of the background thread, which arrive at no
        // fixed moment. What remains has a fixed order: company, product, then the report of the
        // lookup.
        const auto lookups = [&] {
            QList<FakeHttpServer::Request> out;
            for (const auto &r : server.requests)
                if (r.path() != "/ean/infa.txt" && r.path() != "/ean/version.txt")
                    out << r;
            return out;
        };
        QCOMPARE(lookups().size(), 3);
        QCOMPARE(lookups()[0].path(), QByteArray("/GepirV3/router.asmx"));
        const QByteArray report = lookups()[2].body;
        QCOMPARE(lookups()[2].path(), QByteArray("/ean/script.php"));
        // The report is a multipart form whose body begins with its boundary; the code is the
        // value of the field id_gtin.
        QVERIFY(report.startsWith("----------"));
        QVERIFY(report.contains("name=\"id_gtin\"\r\n\r\n4601234567893\r\n"));
        QVERIFY(report.contains("\xd0\xee\xec\xe0\xf8\xea\xe0")); // "Ромашка" in 1251
        // Looked up again, the code is stored: no request goes out.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(lookups().size(), 3);
    }

    // The registry does not know the code; Open Food Facts does: the grids
    // show the product with its attribution, the code joins the history and
    // is stored, and no lookup report goes out.
    void unknownCodeFoundByOpenFoodFacts()
    {
        Boxes boxes;
        ExeDir dir;
        FakeHttpServer server;
        writeSystemConfig(dir, server, 10, true);
        // This code starts with 315, not 460, and its request goes to another router path than in
        // unknownCodeFetchedFromRegistry().
        server.route("/gepirv3s/router.asmx",
                     {FakeHttpServer::respond(200, envelope(returnCode(8), ""))});
        QFile answer(QFINDTESTDATA("../sources/data/off_v3_3154230805984_found.json"));
        QVERIFY(answer.open(QIODevice::ReadOnly));
        server.route("/api/v3/product/3154230805984",
                     {FakeHttpServer::respond(200, answer.readAll(), "application/json")});
        Window w(dir);
        w.show();
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        field->lineEdit()->clear();
        QTest::keyClicks(field, u"3154230805984"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.join(u'\n')));
        QTableView *company = child<QTableView>(w.form, u"data_RxDBGrid"_s);
        QTableView *item = child<QTableView>(w.form, u"item_RxDBGrid"_s);
        QCOMPARE(column(company, 1),
                 (QStringList{u"Наименование предприятия"_s, u"Глобальный номер места (GLN)"_s,
                              u"Источник данных"_s}));
        // Name, number and source of the data in that order. The source line is built from the
        // address of the server that was asked, here the fake one.
        QCOMPARE(column(company, 2),
                 (QStringList{u"HERTA SAS"_s, u"3011542300104"_s,
                              u"Open Food Facts (ODbL): "_s +
                                  server.url(u"/product/3154230805984"_s).toString()}));
        // The picture right after the name: in view at the first size.
        QCOMPARE(column(item, 1),
                 (QStringList{u"Наименование товара"_s, u"Изображение упаковки"_s,
                              u"Торговые марки"_s, u"Количество"_s, u"Страны продажи"_s}));
        QCOMPARE(column(item, 2).first(),
                 u"HERTA TARTE EN OR Pâte Feuilletée sans huile de palme 230g"_s);
        QCOMPARE(field->findText(u"3154230805984"_s), 0);
        const auto lookups = [&] {
            QStringList paths;
            // Besides dropping the background requests, the query part is cut off, so the list
            // holds bare paths that can be compared.
            for (const auto &r : server.requests)
                if (r.path() != "/ean/infa.txt" && r.path() != "/ean/version.txt")
                    paths << QString::fromLatin1(r.path().split('?').first());
            return paths;
        };
        // One request to the registry, then one to the product database. The path of the report is
        // missing here, as it must not be called.
        const QStringList expected{u"/gepirv3s/router.asmx"_s, u"/api/v3/product/3154230805984"_s};
        QCOMPARE(lookups(), expected);
        // Looked up again, the code is stored: nothing goes out.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(lookups(), expected);
        QCOMPARE(w.core.loadHistory().first(), u"3154230805984"_s);
    }

    // Enter on the picture's row shows the picture (from the configured
    // picture server, over HTTPS) with its licence; a double-click on the
    // attribution opens the product's page, only one of the service's;
    // other rows do nothing.
    void productPictureAndPage()
    {
        TestPki pki;
        QVERIFY(pki.make(u"Lintavo Test CA"_s));
        // Makes the program accept the fake server's certificate, which is signed by the authority
        // made for this test. It is a named object because its effect has to last for the whole
        // test.
        const TrustedCa trusted(pki.ca);
        FakeHttpServer server(pki.server);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
        server.route("/images/p.png", {FakeHttpServer::respond(200, png, "image/png")});
        // The bytes begin with the PNG signature and then break off. The download succeeds with a
        // fitting type, and only the decoding fails.
        server.route("/images/broken.png",
                     {FakeHttpServer::respond(200, "\x89PNG\r\n\x1a\n cut short", "image/png")});

        ExeDir dir;
        // The product database is switched off, but the address for pictures is set: showing a
        // stored picture does not depend on searching there.
        writeFile(dir.file(u"lintavo.ini"_s), "[OpenFoodFacts]\r\nEnabled=0\r\nImageUrl=" +
                                                  server.url(u"/images"_s).toEncoded() + "\r\n");
        const QString code = u"4601234567893"_s;
        const QString other = u"4607004650017"_s;
        dir.addLine(u"data"_s, code, 10, u"Компания"_s);
        dir.addLine(u"data"_s, code, 314,
                    u"Open Food Facts (ODbL): https://world.openfoodfacts.org/product/"_s + code);
        dir.addLine(u"item"_s, code, 310, u"Товар"_s);
        dir.addLine(u"item"_s, code, 312, server.url(u"/images/p.png"_s).toString());
        // This source line has the usual wording but an address on another host, which must not be
        // opened.
        dir.addLine(u"data"_s, other, 314, u"Open Food Facts (ODbL): https://evil.example/x"_s);
        dir.addLine(u"item"_s, other, 312, server.url(u"/images/broken.png"_s).toString());
        UrlRecorder urls;
        Window w(dir);
        w.show();
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        QTableView *company = child<QTableView>(w.form, u"data_RxDBGrid"_s);
        QTableView *item = child<QTableView>(w.form, u"item_RxDBGrid"_s);
        // All rows are in the database already, so the lookup is answered from there.
        const auto lookUp = [&](const QString &text) {
            field->lineEdit()->setText(text);
            QTest::keyClick(field, Qt::Key_Return);
        };
        // Finds the row by its description, so the test does not depend on the order of the lines.
        // The current cell is in the description column: Enter works for the row, not only for the
        // value's cell.
        const auto press = [](QTableView *grid, const QString &description) {
            const int row = int(column(grid, 1).indexOf(description));
            QVERIFY2(row >= 0, qPrintable(description));
            grid->setFocus();
            grid->setCurrentIndex(grid->model()->index(row, 1));
            QTest::keyClick(grid, Qt::Key_Return);
        };
        const auto doubleClick = [](QTableView *grid, const QString &description) {
            const int row = int(column(grid, 1).indexOf(description));
            QVERIFY2(row >= 0, qPrintable(description));
            const QRect cell = grid->visualRect(grid->model()->index(row, 2));
            // A press first, as a real double-click has.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        };

        lookUp(code);
        press(item, u"Наименование товара"_s);
        press(company, u"Наименование предприятия"_s);
        // The picture window is created on first use, so a null pointer proves that none was asked
        // for.
        QVERIFY(!w.form.pictureWindow());
        QVERIFY(urls.opened.isEmpty());

        press(item, u"Изображение упаковки"_s);
        QVERIFY(w.form.pictureWindow());
        QTRY_VERIFY(w.form.pictureWindow()->hasPicture());
        QVERIFY(child<QLabel>(*w.form.pictureWindow(), u"licence"_s)->text().contains(u"CC BY-SA"));
        doubleClick(company, u"Источник данных"_s);
        QCOMPARE(urls.opened,
                 QList<QUrl>{QUrl(u"https://world.openfoodfacts.org/product/"_s + code)});

        // Another product: a picture that cannot be read is one quiet line;
        // a page on another host is not opened.
        Boxes boxes;
        lookUp(other);
        // The picture window is used again for the new product, and its status line carries the
        // failure; no message box comes up.
        press(item, u"Изображение упаковки"_s);
        QTRY_VERIFY(w.form.pictureWindow()->statusText().startsWith(u"Не удаётся показать"));
        doubleClick(company, u"Источник данных"_s);
        QCOMPARE(urls.opened.size(), 1);
        QVERIFY(boxes.shown.isEmpty());
    }

    // A picture with two codes pasted: the first (the larger) is looked up
    // at once; the other is named beside the field, and one click looks it
    // up. Typing in the field takes the name away.
    void pastedPictureWithTwoCodes()
    {
        ExeDir dir;
        FakeHttpServer server;
        // One answer for all paths: the registry knows neither of the two codes, so each lookup
        // ends in a box.
        server.answer(FakeHttpServer::respond(200, envelope(returnCode(8), "")));
        writeSystemConfig(dir, server, 10);
        const QString ean13 = dir.file(u"ean13.png"_s);
        const QString ean8 = dir.file(u"ean8.png"_s);
        // The codes are given without their check digit, which the drawing adds: 460123456789
        // becomes 4601234567893 and 9638507 becomes 96385074.
        QVERIFY(drawEan(ean13, u"460123456789"_s));
        QVERIFY(drawEan(ean8, u"9638507"_s));
        QImage left(ean8), right(ean13);
        // The smaller code is placed on the left, so being looked up first cannot be the result of
        // reading from left to right. The 100 white pixels keep the two apart.
        QImage both(left.width() + 100 + right.width(), std::max(left.height(), right.height()),
                    QImage::Format_RGB32);
        both.fill(Qt::white);
        {
            // The painter has its own block because it must have ended before the picture is used.
            QPainter p(&both);
            p.drawImage(0, 0, left);
            p.drawImage(left.width() + 100, 0, right);
        }
        Window w(dir);
        w.show();
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        QLabel *others = child<QLabel>(w.form, u"pOtherCodes"_s);
        QStringList shown;      // "field text|box text"
        QStringList namedAtBox; // the other codes named when each box came
        // Notes the state of the window at the moment a box comes up, not afterwards: the other
        // code must be named by then, while the user is still reading the box.
        message_boxes::setPresenter([&](message_boxes::Icon, const QString &, const QString &text) {
            shown << field->currentText() + u'|' + text;
            namedAtBox << (others->isVisible() ? others->text() : QString());
        });
        auto restore = qScopeGuard([] { message_boxes::setPresenter({}); });
        // Looks for the code within its XML element, so the same digits elsewhere in a request do
        // not count.
        const auto asked = [&server](const QByteArray &code) {
            const QByteArray element = "<requestedGtin>" + code + "</requestedGtin>";
            return std::any_of(server.requests.cbegin(), server.requests.cend(),
                               [&element](const auto &r) { return r.body.contains(element); });
        };
        QGuiApplication::clipboard()->setImage(both);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith(u"4601234567893|Детальная информация"_s),
                 qPrintable(shown[0]));
        QVERIFY(asked("4601234567893"));
        QVERIFY2(namedAtBox[0].contains(u"96385074"_s), qPrintable(namedAtBox[0]));
        QVERIFY(others->isVisible());
        QVERIFY2(others->text().contains(u"href=\"96385074\""_s), qPrintable(others->text()));
        QVERIFY(!others->text().contains(u"4601234567893"_s));

        // One click on the other code: it is looked up, and the first is
        // named in its place.
        emit others->linkActivated(u"96385074"_s);
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(field->currentText(), u"96385074"_s);
        // Only the digits are searched for here, since the request may carry the short code in a
        // padded form that would not match the whole element.
        QTRY_VERIFY(std::any_of(server.requests.cbegin(), server.requests.cend(),
                                [](const auto &r) { return r.body.contains("96385074"); }));
        QVERIFY(others->isVisible());
        QVERIFY(others->text().contains(u"href=\"4601234567893\""_s));

        // A typed key starts another code, so the name of the one found in the picture no longer
        // belongs to the field.
        QTest::keyClick(field, Qt::Key_1);
        QVERIFY(others->isHidden());
    }

    // The camera window reads the frames it is given until one holds a
    // product code, then closes with it; frames without one change nothing.
    void cameraFramesGiveACode()
    {
        // Uses the dialog alone, without a main window or a camera; offerFrame() is the way in for
        // pictures.
        QTemporaryDir dir;
        const QString png = dir.filePath(u"code.png"_s);
        QVERIFY(drawEan(png, u"460123456789"_s, 2));
        QImage label(png);
        QVERIFY(!label.isNull());
        QImage frame(640, 480, QImage::Format_RGB32);
        frame.fill(Qt::white);
        CameraScanDialog dialog;
        dialog.show();
        // The waits let events run between the frames, so a frame can be read and a wrong result
        // could arrive before the checks.
        for (int i = 0; i < 6; ++i) {
            dialog.offerFrame(frame);
            QTest::qWait(100);
        }
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.code().isEmpty());
        {
            QPainter p(&frame);
            // The label is scaled into the middle of the same image. QImage is implicitly shared,
            // so painting on it does not alter a copy the dialog may still hold.
            p.drawImage(QRect(100, 120, 440, 226), label);
        }
        // Up to 50 frames, about five seconds. The loop ends early once a code is there, and a
        // dialog that reads none fails at the comparison below.
        for (int i = 0; i < 50 && dialog.code().isEmpty(); ++i) {
            dialog.offerFrame(frame);
            QTest::qWait(100);
        }
        QCOMPARE(dialog.code(), u"4601234567893"_s);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    // Without a camera the tray menu offers no camera scan.
    void noCameraNoScanItem()
    {
        // The expectation holds only on a computer without a camera, so elsewhere the test is
        // skipped and not failed.
        if (cameraPresent())
            QSKIP("this computer has a camera");
        ExeDir dir;
        Window w(dir);
        QMenu *menu = w.form.trayIcon()->menu();
        // The signal is sent by hand so that the menu is brought up to date as for opening,
        // without a menu on the screen that would have to be closed.
        emit menu->aboutToShow();
        QAction *scan = menu->findChild<QAction *>(u"NScan"_s);
        QVERIFY(scan);
        QVERIFY(!scan->isVisible());
    }

    void silentRouterFreesTheProgram()
    {
        Boxes boxes;
        ExeDir dir;
        // An old line of the item table, without one in the data table. It is no entry of the
        // history, but it does belong to the code looked up below.
        dir.addLine(u"item"_s, u"4601234567893"_s, 210, u"old item"_s);
        FakeHttpServer server;
        writeSystemConfig(dir, server, 1);
        FakeHttpServer::Answer hang;
        hang.mode = FakeHttpServer::Mode::Hang;
        // The server takes the requests and answers none, on any path.
        server.answer(hang);
        Window w(dir);
        w.show();
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        field->lineEdit()->setText(u"4601234567893"_s);
        QElapsedTimer timer;
        timer.start();
        w.form.GTIN_BitBtnClick();
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(boxes.shown, (QStringList{u"info|Ошибка|Не удаётся установить соединение с "
                                           "сервером.\r\nGEPIR: нет ответа"_s}));
        // The stored line is still shown, as it is this code's own. In
        // gridsHoldNothingOfAnotherCodeWhileAsking() the grid stays empty because nothing was
        // stored for the code.
        QCOMPARE(column(child<QTableView>(w.form, u"item_RxDBGrid"_s), 2),
                 (QStringList{u"old item"_s}));
        QCOMPARE(child<QPushButton>(w.form, u"GTIN_BitBtn"_s)->text(), u"Найти"_s);
        QVERIFY(child<QPushButton>(w.form, u"GTIN_BitBtn"_s)->isEnabled());
    }

    // A lookup asks all its sources within one time ([Network]
    // LookupTimeout), whatever each request's own time-outs allow; a source
    // that could not be asked is named under the box's text, also under the
    // not-found text when the next source did not know the code.
    void sourcesThatCouldNotBeAskedAreNamed_data()
    {
        // The key word decides how the registry fails; the second column is the complete text of
        // the one box expected.
        QTest::addColumn<QString>("registry"); // "hangs" or "refuses"
        QTest::addColumn<QString>("box");
        QTest::newRow("registry silent past the lookup's time")
            << u"hangs"_s
            << u"info|Ошибка|Не удаётся установить соединение с сервером.\r\nGEPIR: нет ответа "
               "за 1 с"_s;
        QTest::newRow("registry refuses, product database does not know")
            << u"refuses"_s
            << u"info|Поиск..|Детальная информация по товару не найдена.\r\nСтрана "
               "происхождения - Россия\r\nGEPIR: соединение отклонено"_s;
    }
    void sourcesThatCouldNotBeAskedAreNamed()
    {
        QFETCH(QString, registry);
        QFETCH(QString, box);
        Boxes boxes;
        ExeDir dir;
        FakeHttpServer server;
        FakeHttpServer::Answer hang;
        hang.mode = FakeHttpServer::Mode::Hang;
        server.route("/GepirV3/router.asmx", {hang});
        QFile notFound(QFINDTESTDATA("../sources/data/off_v3_not_found_12345678.json"));
        QVERIFY(notFound.open(QIODevice::ReadOnly));
        server.route("/api/v3/product/4601234567893",
                     {FakeHttpServer::respond(404, notFound.readAll(), "application/json")});
        // The requests' own limit is left far above the one second for the whole lookup, which is
        // added to the file below. Only that second can explain a quick end.
        writeSystemConfig(dir, server, 10, true);
        QFile ini(dir.file(u"lintavo.ini"_s));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QByteArray text =
            ini.readAll().replace("[Network]\r\n", "[Network]\r\nLookupTimeout=1\r\n");
        ini.close();
        if (registry == u"refuses") {
            quint16 closed = 0;
            {
                // Listens on a free port just to learn its number. When the block ends the port is
                // closed, so a connection to it is refused at once instead of running into a time
                // limit.
                QTcpServer probe;
                QVERIFY(probe.listen(QHostAddress::LocalHost));
                closed = probe.serverPort();
            }
            const QByteArray refusing =
                "RouterRussia=http://127.0.0.1:" + QByteArray::number(closed) +
                "/GepirV3/router.asmx\r\nX=";
            // The new text ends in "X=", so the old address that follows it becomes the value of
            // an unused key. This replaces the router without having to know the old address.
            text.replace("RouterRussia=", refusing);
        }
        writeFile(dir.file(u"lintavo.ini"_s), text);
        Window w(dir);
        w.show();
        child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->lineEdit()->setText(u"4601234567893"_s);
        QElapsedTimer timer;
        timer.start();
        w.form.GTIN_BitBtnClick();
        // Well below the ten seconds given to writeSystemConfig(), with room for a slow machine
        // above the one second of the lookup.
        QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(boxes.shown, QStringList{box});
        int productReads = 0;
        for (const auto &r : server.requests)
            productReads += r.path().startsWith("/api/v3/product/");
        // A registry that hangs uses up the whole second, so the product database is not asked at
        // all. One that refuses costs almost no time, and the next source gets its turn.
        QCOMPARE(productReads, registry == u"hangs" ? 0 : 1);
    }

    // The lookup itself succeeds and only the report after it is turned down. The server's status
    // reaches the user in an error box, while the company found stays in the grid and the button
    // is ready again.
    void failedReportReachesErrorBox()
    {
        Boxes boxes;
        ExeDir dir;
        FakeHttpServer server;
        writeSystemConfig(dir, server, 10);
        server.route(
            "/GepirV3/router.asmx",
            {FakeHttpServer::respond(200, envelope(returnCode(0),
                                                   "<gepirParty><partyDataLine><partyName>A"
                                                   "</partyName></partyDataLine></gepirParty>")),
             FakeHttpServer::respond(200, envelope(returnCode(8), ""))});
        server.route("/ean/script.php", {FakeHttpServer::respond(500, "down", "text/plain")});
        Window w(dir);
        w.show();
        child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->lineEdit()->setText(u"4601234567893"_s);
        w.form.GTIN_BitBtnClick();
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown[0].startsWith(u"error|Lintavo 2.0|HTTP/1.1 500"_s),
                 qPrintable(boxes.shown[0]));
        QCOMPARE(column(child<QTableView>(w.form, u"data_RxDBGrid"_s), 2), (QStringList{u"A"_s}));
        QCOMPARE(child<QPushButton>(w.form, u"GTIN_BitBtn"_s)->text(), u"Найти"_s);
    }

    void bannerShowsCachedNews()
    {
        ExeDir dir;
        FakeHttpServer server; // the maker's service: 404 for everything
        writeSystemConfig(dir, server, 10);
        // The file holds three lines for each item: title, text and link. The second item's link
        // is a local file, for the check further down.
        writeFile(dir.file(u"infa.txt"_s), "First\r\nText one\r\nhttp://one.example/\r\n"
                                           "Second\r\nText two\r\nfile:///etc/passwd\r\n");
        UrlRecorder urls;
        Window w(dir);
        w.show();
        QCOMPARE(w.form.news().size(), 2);
        QCOMPARE(child<QLabel>(*child<QFrame>(w.form, u"Panel1"_s), u"Label2"_s)->text(),
                 u"First"_s);
        QCOMPARE(child<QLabel>(w.form, u"Label3"_s)->text(), u"Text one"_s);
        QCOMPARE(child<QFrame>(w.form, u"Panel1"_s)->toolTip(), u"http://one.example/"_s);
        // The click lands on a label inside the panel and must work like one on the panel itself.
        QTest::mouseClick(child<QLabel>(w.form, u"Label3"_s), Qt::LeftButton);
        QCOMPARE(urls.opened, (QList<QUrl>{QUrl(u"http://one.example/"_s)}));
        // The second pick of two items is item 0 again, the third item 1.
        w.form.Timer1Timer();
        // The panel now shows the second item, whose link is the local file.
        w.form.Timer1Timer();
        QCOMPARE(child<QLabel>(*child<QFrame>(w.form, u"Panel1"_s), u"Label2"_s)->text(),
                 u"Second"_s);
        QTest::mouseClick(child<QFrame>(w.form, u"Panel1"_s), Qt::LeftButton);
        QCOMPARE(urls.opened.size(), 1); // a local file is never opened
        // Only a left click over the banner opens its link.
        w.form.Timer1Timer();
        QCOMPARE(child<QLabel>(*child<QFrame>(w.form, u"Panel1"_s), u"Label2"_s)->text(),
                 u"First"_s);
        // The first item is back with a web link that could be opened, so it is the button alone
        // that makes these clicks do nothing.
        for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton})
            QTest::mouseClick(child<QLabel>(w.form, u"Label3"_s), button);
        QTest::mousePress(child<QLabel>(w.form, u"Label3"_s), Qt::LeftButton);
        // The release at y = 300 lies far below the label: a press that is dragged off the banner
        // is no click.
        QTest::mouseRelease(child<QLabel>(w.form, u"Label3"_s), Qt::LeftButton, {}, QPoint(5, 300));
        QCOMPARE(urls.opened.size(), 1);
        QCOMPARE(child<QTimer>(w.form, u"Timer1"_s)->interval(), 3600);
        QVERIFY(child<QTimer>(w.form, u"Timer1"_s)->isActive());
    }

    void newsTextsAreNotMarkup()
    {
        ExeDir dir;
        FakeHttpServer server;
        writeSystemConfig(dir, server, 10);
        writeFile(dir.file(u"infa.txt"_s),
                  "<img src=file:///etc/hostname>\r\n<b>bold</b> text\r\nhttp://a.example/<i>\r\n");
        Window w(dir);
        w.show();
        QCOMPARE(child<QLabel>(*child<QFrame>(w.form, u"Panel1"_s), u"Label2"_s)->text(),
                 u"<img src=file:///etc/hostname>"_s);
        for (QLabel *label : {child<QLabel>(*child<QFrame>(w.form, u"Panel1"_s), u"Label2"_s),
                              child<QLabel>(w.form, u"Label3"_s)}) {
            // A label left to guess its format would render the text as markup. The width check
            // after it makes sure that there is room for at least the first six characters, which
            // a rendered image tag would not need.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(label->sizeHint().width() >=
                    label->fontMetrics().horizontalAdvance(label->text().left(6)));
        }
        // A tooltip has no setting for plain text, so the angle brackets have to be escaped in the
        // text itself.
        QVERIFY(child<QFrame>(w.form, u"Panel1"_s)
                    ->toolTip()
                    .contains(u"http://a.example/&lt;i&gt;"_s));
    }

    void downloadedNewsReplaceTheCacheAndOfferUpdate()
    {
        Boxes boxes;
        ExeDir dir;
        FakeHttpServer server;
        writeSystemConfig(dir, server, 10);
        // The lines end in a bare line feed here, while the cache file is expected with a carriage
        // return and line feed after each.
        server.route("/ean/infa.txt",
                     {FakeHttpServer::respond(200, "New\nFresh\nhttp://n/", "text/plain")});
        server.route("/ean/version.txt", {FakeHttpServer::respond(200, "2.5", "text/plain")});
        QStringList asked;
        // Answers Yes at once, without a window. The question must come exactly once, and the Yes
        // must open the download page.
        message_boxes::setAsker([&](const QString &title, const QString &text) {
            asked << title + u'|' + text;
            return true;
        });
        // Takes the asker back before the list it writes to is destroyed.
        auto unsetAsker = qScopeGuard([] { message_boxes::setAsker({}); });
        UrlRecorder urls;
        Window w(dir);
        w.show();
        // The download runs in the background thread, so the test waits for its result. The news
        // are in place by the time the question has been asked.
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked[0], u"Новая версия|Доступно обновление программы до версии - 2.5  \r\n\t    "
                           u"Скачать новую версию?"_s);
        QCOMPARE(w.form.news().value(0).Title, u"New"_s);
        QCOMPARE(urls.opened, (QList<QUrl>{server.url(u"/ean"_s)}));
        QFile cache(dir.file(u"infa.txt"_s));
        QVERIFY(cache.open(QIODevice::ReadOnly));
        QCOMPARE(cache.readAll(), QByteArray("New\r\nFresh\r\nhttp://n/\r\n"));
        QVERIFY(boxes.shown.isEmpty());
    }

    void closeDoesNotWaitForTheNetwork()
    {
        ExeDir dir;
        FakeHttpServer server;
        writeSystemConfig(dir, server, 30);
        FakeHttpServer::Answer hang;
        hang.mode = FakeHttpServer::Mode::Hang;
        server.answer(hang);
        QElapsedTimer timer;
        {
            Window w(dir);
            w.show();
            // Waits until the first request has arrived and hangs, so the window is closed in the
            // middle of it and not before the thread has begun.
            QTRY_COMPARE(server.requests.size(), 1);
            timer.start();
            w.form.close();
            // Closing only asks the thread to stop. The end of the block destroys the window, and
            // the time measured includes that.
            QVERIFY(w.form.backgroundThread()->stopRequested());
        }
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        // An unfinished download leaves no news file behind, while the settings are written as on
        // any other close.
        QVERIFY(!QFile::exists(dir.file(u"infa.txt"_s)));
        QVERIFY(QFile::exists(dir.file(u"option.ini"_s)));
    }

    void errorReportText_data()
    {
        // A full stop is added after a letter or a digit only: "code 5" becomes "code 5." while a
        // text ending in a stop or a quote stays as it is. The empty message has no last character
        // to look at and stays empty.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter gets a stop") << "Сбой"
                                            << "Сбой.";
        QTest::newRow("stop kept") << "Done."
                                   << "Done.";
        QTest::newRow("closing quote gets none") << "file 'x'"
                                                 << "file 'x'";
        QTest::newRow("digit gets a stop") << "code 5"
                                           << "code 5.";
        QTest::newRow("empty") << ""
                               << "";
    }
    // guarded() catches the Error thrown inside it and turns it into an error box. The exception
    // does not reach the test, so the box is the only trace to check.
    void errorReportText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        Boxes boxes;
        message_boxes::guarded(nullptr, [&] { throw Error(message); });
        QCOMPARE(boxes.shown, (QStringList{u"error|Lintavo 2.0|"_s + shown}));
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_main_form.moc"

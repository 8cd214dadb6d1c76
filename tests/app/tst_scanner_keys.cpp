/*
 * Feeds made-up keystrokes with made-up millisecond times to the key-run logic and compares the
 * text that comes out, so no test waits for real time. Both run tests drive a ScanRuns the same
 * way: move the clock, ask endsRun whether the silence closed the run, take the finished run, then
 * hand over the next key. The other tests call plain functions that judge a finished text or turn
 * a key position into a character. Rows come from the _data method that shares the test's name.
 */
#include "app/scanner_keys.h"
#include "platform/key_position.h"

#include <QMap>
#include <QTest>

using namespace lintavo;
using namespace Qt::StringLiterals;

namespace {

// Keys as they came: each character with the gap before it, gap ms apart
// but where other says otherwise (index of the character: its gap).
struct Keys
{
    QString text;
    // As long as text, since runs() reads a gap for each character. The first gap only moves the
    // start time, as no key comes before it.
    QList<int> gaps;
};

Keys keys(const QString &text, int gap, const QMap<int, int> &other = {})
{
    Keys k{text, {}};
    for (int i = 0; i < text.size(); ++i)
        k.gaps << other.value(i, gap);
    return k;
}

} // namespace

// Lets the test table store and fetch Keys as a column type. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Keys)

class TestScannerKeys : public QObject
{
    Q_OBJECT

private slots:
    // What the keys become: the text of the run they made (empty: they
    // were a person's all along).
    void runs_data()
    {
        QTest::addColumn<Keys>("typed");
        QTest::addColumn<QString>("run");
        const QString gtin = u"4601234567893"_s;
        QTest::newRow("scanner, 2 ms a key") << keys(gtin, 2) << gtin;
        QTest::newRow("gaps of 120 and 150 ms inside")
            << keys(gtin, 2, {{5, 120}, {10, 150}}) << gtin;
        // The lone first "4" comes 250 ms before the rest and must still be part of the run.
        QTest::newRow("gap after the first key") << keys(gtin, 2, {{1, 250}}) << gtin;
        QTest::newRow("gap after the first three keys") << keys(gtin, 2, {{3, 120}}) << gtin;
        // With 300 ms before index 5, "46012" is finished and dropped by the loop in runs(), so
        // only "34567893" is left to compare.
        QTest::newRow("a silence of 0.3 s splits it") << keys(gtin, 2, {{5, 300}}) << gtin.mid(5);
        QTest::newRow("a scanner waiting 45 ms a key") << keys(gtin, 45) << gtin;
        QTest::newRow("a scanner waiting 60 ms a key") << keys(gtin, 60) << gtin;
        QTest::newRow("60 ms a key, as a link delays some")
            << keys(gtin, 60, {{3, 72}, {4, 68}, {9, 75}}) << gtin;
        // Together with the 76 ms row below, this marks the upper edge for an even pace: 60 ms
        // with single gaps up to 75 still makes a run, 76 throughout does not.
        QTest::newRow("a person, 80 ms a key") << keys(gtin, 80) << QString();
        QTest::newRow("a person with four quick keys in the middle")
            << keys(gtin, 80, {{5, 20}, {6, 20}, {7, 20}}) << gtin;
        // Gaps of 20 ms at indexes 5 and 6 link keys 4, 5 and 6, which is three keys. The row
        // above links a fourth, and then the slow keys around them join the run too.
        QTest::newRow("three quick keys are no run")
            << keys(gtin, 80, {{5, 20}, {6, 20}}) << QString();
        QTest::newRow("76 ms apart is no run") << keys(gtin, 76) << QString();
        // Times go 1000, 1002, -3998, -3996, -3994. The jump back leaves "345" as a fresh start,
        // and three quick keys make no run.
        QTest::newRow("a key before its time (clock wrapped) begins anew")
            << Keys{u"12345"_s, {0, 2, -5000, 2, 2}} << QString();
    }
    void runs()
    {
        QFETCH(Keys, typed);
        QFETCH(QString, run);
        ScanRuns runs;
        qint64 ms = 1000;
        for (int i = 0; i < typed.text.size(); ++i) {
            // The clock moves first, so endsRun measures the silence since the previous key.
            // Asking after key() would measure nothing.
            ms += typed.gaps[i];
            if (runs.endsRun(ms))
                runs.finish(); // the run before the silence
            runs.key(ms, typed.text[i]);
        }
        // Only the last run counts here. Keys that never made one leave running() false, which
        // stands for the empty text in the table.
        QCOMPARE(runs.running() ? runs.finish() : QString(), run);
    }

    // A run that stopped where a scanner sends more goes on through a
    // silence of up to 2 s: a stall after a marking code's GS, inside its
    // element string or inside a pack code joins the rest to it.
    void stalledRuns_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("awaits");
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("run"); // the run the rest ends
        const QString gs(QChar(0x1d));
        const QString serial = u"0104601234567893215Rx8hE"_s;
        const QString tail = u"93dGVz"_s;
        QTest::newRow("after the GS, 1 s")
            << serial + gs << true << 1000 << tail << serial + gs + tail;
        QTest::newRow("inside the element string, 1.9 s")
            << serial << true << 1900 << tail << serial + tail;
        // The limit is exclusive: 1.9 s still joins, while exactly 2 s must leave the tail as a
        // run of its own.
        QTest::newRow("after the GS, 2 s: another run")
            << serial + gs << true << 2000 << tail << tail;
        QTest::newRow("inside a pack code")
            << u"04606203098187o&zW"_s << true << 800 << u"eIyABr5L2WD"_s
            << u"04606203098187o&zWeIyABr5L2WD"_s;
        // The 500 ms stall is far below the 2 s allowed to an unfinished code, but a complete one
        // gets only the ordinary gap limit, so the tail starts anew.
        QTest::newRow("a whole EAN-13 awaits nothing")
            << u"4601234567893"_s << false << 500 << tail << tail;
        QTest::newRow("a whole marking code awaits nothing")
            << serial + gs + tail << false << 500 << tail << tail;
    }
    void stalledRuns()
    {
        QFETCH(QString, before);
        QFETCH(bool, awaits);
        QFETCH(int, stallMs);
        QFETCH(QString, rest);
        QFETCH(QString, run);
        QCOMPARE(awaitsMore(before), awaits);
        ScanRuns runs;
        qint64 ms = 1000;
        for (QChar c : before)
            runs.key(ms += 3, c);
        // The limit follows from the text gathered so far, so it must agree with what awaitsMore
        // says of the same text.
        QCOMPARE(runs.gapLimit(), awaits ? ScanRuns::kStallMs : ScanRuns::kRunGapMs);
        // The silence is judged at the full stall, and the first key of the rest follows 3 ms
        // later, so a 1900 ms row really spans 1903 ms.
        ms += stallMs;
        if (runs.endsRun(ms))
            runs.finish();
        for (QChar c : rest)
            runs.key(ms += 3, c);
        QCOMPARE(runs.finish(), run);
    }

    void wholeCodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QString>("field");
        const QString gs(QChar(0x1d));
        QTest::newRow("EAN-13") << u"4601234567893"_s << true << u"4601234567893"_s;
        // The weighted sum of the first twelve digits is 24 + 3 * 31 = 117, so the check digit has
        // to be 3, not 0.
        QTest::newRow("wrong check digit") << u"4601234567890"_s << false << QString();
        QTest::newRow("UPC-A") << u"036000291452"_s << true << u"036000291452"_s;
        QTest::newRow("EAN-8") << u"04252610"_s << true << u"04252610"_s;
        // Differs from the EAN-8 above only in its last digit. As EAN-8 the sum is 30 and asks for
        // 0; expanded to UPC-A 04210000526 the sum is 46 and asks for 4. Eight digits therefore
        // have to be tried both ways.
        QTest::newRow("UPC-E") << u"04252614"_s << true << u"04252614"_s;
        QTest::newRow("GTIN-14") << u"14601234567890"_s << true << u"14601234567890"_s;
        QTest::newRow("a piece of a marking code") << u"926878604"_s << false << QString();
        QTest::newRow("a crypto tail") << u"93dGVz"_s << false << QString();
        QTest::newRow("marking code")
            << u"0104601234567893215Rx8hE"_s + gs + u"93dGVz"_s << true << u"4601234567893"_s;
        // Counts as whole even without a GS and tail. The field gets the GTIN with its leading
        // zero dropped, 13 digits instead of 14.
        QTest::newRow("symbology identifier first")
            << u"]d20104601234567893215Rx8hE"_s << true << u"4601234567893"_s;
        QTest::newRow("cigarette pack")
            << u"04606203098187o&zWeIyABr5L2WD"_s << true << u"4606203098187"_s;
        QTest::newRow("Digital Link")
            << u"https://id.gs1.org/01/04601234567893/21/x1"_s << true << u"4601234567893"_s;
        QTest::newRow("letters and digits") << u"AB12CD34"_s << false << QString();
    }
    void wholeCodes()
    {
        QFETCH(QString, text);
        QFETCH(bool, whole);
        QFETCH(QString, field);
        // The field text is compared only for whole codes, so the empty field in the other rows is
        // never checked.
        QCOMPARE(isScannerCode(text), whole);
        if (whole)
            QCOMPARE(codeFieldTextAfterScan(text), field);
    }

    // By position, as a US keyboard has them: the X key codes of a PC
    // keyboard.
    void keyPositions_data()
    {
        QTest::addColumn<uint>("keyCode");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QString>("character");
        QTest::newRow("1") << 10u << false << u"1"_s;
        QTest::newRow("0") << 19u << false << u"0"_s;
        QTest::newRow("& (Shift+7)") << 16u << true << u"&"_s;
        QTest::newRow("q") << 24u << false << u"q"_s;
        // The cast matches the column's type, which the test table requires to be exactly uint.
        QTest::newRow("] (ъ in Russian)") << uint(kRightBracketKeyCode) << false << u"]"_s;
        QTest::newRow("A") << 38u << true << u"A"_s;
        QTest::newRow(": (ж in Russian)") << 47u << true << u":"_s;
        QTest::newRow("z") << 52u << false << u"z"_s;
        QTest::newRow("/") << 61u << false << u"/"_s;
        QTest::newRow("Return") << 36u << false << QString();
        // Code 22 lies between character keys, as do Return (36) and left Shift (50), so a check
        // of the range alone would not be enough.
        QTest::newRow("Backspace") << 22u << false << QString();
        QTest::newRow("left Shift") << 50u << false << QString();
        QTest::newRow("past the block") << 62u << false << QString();
        QTest::newRow("Escape") << 9u << false << QString();
    }
    void keyPositions()
    {
        QFETCH(uint, keyCode);
        QFETCH(bool, shift);
        QFETCH(QString, character);
        const QChar c = usLayoutCharacter(keyCode, shift);
        // A null QChar would turn into a string of one zero character, not an empty one, hence the
        // separate case.
        QCOMPARE(c.isNull() ? QString() : QString(c), character);
    }
};

// Needs no display: times, characters and key codes are all passed in as plain values.
QTEST_GUILESS_MAIN(TestScannerKeys)
#include "tst_scanner_keys.moc"

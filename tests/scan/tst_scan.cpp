/*
 * Feeds scanner texts and pictures to the code-reading functions and compares the product codes
 * that come out. Text rows go straight to the parsers. Picture rows are first drawn by zint, often
 * altered by ImageMagick and saved in a temporary directory, then taken through loadPicture,
 * readSymbols and productCodes. The tools zint and convert, and mkfifo for one row, must therefore
 * be on the PATH. A slot ending in _data fills the table that the slot of the same name runs on,
 * once per row, and no row relies on files made for another.
 */
#include "codes/gtin.h"
#include "platform/error.h"
#include "scan/gs1_code.h"
#include "scan/image_decoder.h"
#include "scan/zbar_reader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace lintavo;
using namespace Qt::StringLiterals;

namespace {

// Runs a tool that makes or changes a test picture; the test fails if it does.
bool tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // The wait comes first because the exit status and code mean something only once the process
    // has ended. It also returns false when the program could not be started, so a tool that is
    // not installed ends up here as well. The limit is 60 seconds.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s %s: %s", qPrintable(program), qPrintable(args.join(u' ')),
                 p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// A symbol drawn by zint, an encoder independent of the reader.
bool zint(const QString &out, const QStringList &args)
{
    // The output path is added here, so callers pass only the symbology and the data. Arguments go
    // to the process as a list with no shell between, so brackets, % and ? in the data need no
    // quoting.
    return tool(u"zint"_s, args + QStringList{u"--scale"_s, u"3"_s, u"-o"_s, out});
}

// The same picture changed by ImageMagick.
bool magick(const QStringList &args)
{
    return tool(u"convert"_s, args);
}

const QChar kGs(0x1d);

} // namespace

class TestScan : public QObject
{
    Q_OBJECT

private slots:
    // --- GS1 texts ----------------------------------------------------------------

    void gs1Texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code"); // empty: no product code
        // Thirteen digits with indicator 1 in front; the weighted sum is 3×32 + 24 = 120, so the
        // check digit is 0 and the code 14601234567890. An indicator other than 0 makes it a code
        // of its own, so it is expected back with all 14 digits.
        const QString gtin14 =
            u"1460123456789"_s + QString::number(gtinCheckDigit(u"1460123456789"));
        QTest::newRow("parentheses") << u"(01)04601234567893(21)ABC"_s << u"4601234567893"_s;
        QTest::newRow("parentheses, 01 later")
            << u"(17)261231(01)04601234567893"_s << u"4601234567893"_s;
        QTest::newRow("GS separators")
            << u"0104601234567893"_s + kGs + u"21ABC"_s << u"4601234567893"_s;
        // AI 01 has a fixed length of 14 digits, so 21 is known to start right after the 3 even
        // without a GS.
        QTest::newRow("no separator needed") << u"010460123456789321ABC123"_s << u"4601234567893"_s;
        QTest::newRow("symbology identifier") << u"]d20104601234567893"_s << u"4601234567893"_s;
        QTest::newRow("leading FNC1") << kGs + u"0104601234567893"_s << u"4601234567893"_s;
        // AI 17 takes exactly six digits, 261231, and the 01 after them is therefore read as the
        // next AI.
        QTest::newRow("fixed-length element first")
            << u"172612310104601234567893"_s << u"4601234567893"_s;
        QTest::newRow("GTIN-14 with indicator") << u"(01)"_s + gtin14 << gtin14;
        QTest::newRow("EAN-8 in GTIN-14") << u"(01)00000096385074"_s << u"96385074"_s;
        QTest::newRow("Digital Link")
            << u"https://id.gs1.org/01/04601234567893"_s << u"4601234567893"_s;
        QTest::newRow("Digital Link, more path and a query")
            << u"https://shop.example/p/01/04601234567893/10/LOT1/21/77?17=261231"_s
            << u"4601234567893"_s;
        QTest::newRow("Digital Link, gtin key")
            << u"https://x.example/gtin/4601234567893"_s << u"4601234567893"_s;
        QTest::newRow("Digital Link, 13 digits")
            << u"http://x.example/01/4601234567893"_s << u"4601234567893"_s;
        // What only looks like them.
        QTest::newRow("plain digits") << u"4601234567893"_s << QString();
        // The right check digit is 3: the sum is 24 + 3×31 = 117, and 3 more make 120.
        QTest::newRow("wrong check digit") << u"(01)04601234567890"_s << QString();
        QTest::newRow("too short") << u"(01)0460123456789"_s << QString();
        // Fifteen digits follow (01). The first 14 would pass the check, so the parser must refuse
        // the surplus instead of cutting it off.
        QTest::newRow("more digits run on") << u"(01)046012345678931"_s << QString();
        QTest::newRow("letters in the GTIN") << u"01046012345678A3"_s << QString();
        QTest::newRow("variable element first")
            << u"10LOT"_s + kGs + u"0104601234567893"_s << u"4601234567893"_s;
        // A lot number has no fixed length, so without a GS the 01 and its digits may just as well
        // belong to the lot. No code is better than a guessed one; the row before it, with the GS,
        // does give the code.
        QTest::newRow("variable element first, no GS") << u"10LOT0104601234567893"_s << QString();
        // What 2D scanners type in Russian shops.
        QTest::newRow("marking code, GS")
            << u"0104601234567893215Rx8hE"_s + kGs + u"93dGVz"_s << u"4601234567893"_s;
        // The lost GS stood after the serial, behind the GTIN, so the fixed-length 01 at the front
        // can still be read.
        QTest::newRow("marking code, GS lost")
            << u"0104601234567893215Rx8hE93dGVz"_s << u"4601234567893"_s;
        // The keyboard layout turned Latin letters into the Cyrillic ones on the same keys: Rx8hE
        // became Кч8рУ. Digits are unchanged, so the GTIN itself is intact.
        QTest::newRow("marking code, Russian layout")
            << u"0104601234567893215Кч8рУ93вПМя"_s << u"4601234567893"_s;
        // Here the prefix is hit too: ъв2 is what the keys of ]d2 give, and it has to be
        // recognised before the element string can be.
        QTest::newRow("symbology identifier, Russian layout")
            << u"ъв20104601234567893215Кч8рУ"_s << u"4601234567893"_s;
        // No AI stands in front: the text starts with the 14 digits of the GTIN and the serial
        // follows at once. With no 01 to go by, the check digit matters, as the next row shows.
        QTest::newRow("cigarette pack") << u"04606203098187o&zWeIyABr5L2WD"_s << u"4606203098187"_s;
        QTest::newRow("cigarette pack, bad check digit")
            << u"04606203098188o&zWeIyABr5L2WD"_s << QString();
        // The same 13 digits without a prefix give no code in the "plain digits" row; it is ]E0
        // that marks them as a scanned retail code.
        QTest::newRow("EAN-13 scan data") << u"]E04601234567893"_s << u"4601234567893"_s;
        QTest::newRow("UPC-A scan data") << u"]E00036000291452"_s << u"0036000291452"_s;
        QTest::newRow("EAN-8 scan data") << u"]E496385074"_s << u"96385074"_s;
        QTest::newRow("scan data, bad check digit") << u"]E04601234567890"_s << QString();
        // All digits, yet not a plain number: it splits into 01 with 14 digits and 17 with 261231.
        QTest::newRow("element string of digits only")
            << u"010460123456789317261231"_s << u"4601234567893"_s;
        // AI 02 names the goods contained in a larger unit, not the thing that was scanned, though
        // its GTIN is built the same way.
        QTest::newRow("AI 02, not 01") << u"(02)04601234567893"_s << QString();
        QTest::newRow("link without 01") << u"https://x.example/02/04601234567893"_s << QString();
        QTest::newRow("link, 01 last") << u"https://x.example/01/"_s << QString();
        // The 01 is the host here, so the key must be looked for in the path alone and not in
        // every piece between slashes.
        QTest::newRow("link, host 01") << u"https://01/04601234567893"_s << QString();
        QTest::newRow("not a web link") << u"ftp://x.example/01/04601234567893"_s << QString();
        QTest::newRow("link, bad GTIN") << u"https://x.example/01/0460123456789X"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void gs1Texts()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        // A missing result is turned into an empty string, which is how the table writes "no
        // product code".
        QCOMPARE(productCodeFromText(text).value_or(QString()), code);
    }

    // The GTIN of an element string as it stands there, not its canonical form.
    void elementStringGtinAsItStands()
    {
        // All 14 digits come back with their zeros, while productCodeFromText shortens the same
        // text to 96385074.
        QCOMPARE(gtinFromElementString(u"(01)00000096385074"_s).value_or(QString()),
                 u"00000096385074"_s);
        QCOMPARE(gtinFromElementString(u"]d20104601234567893"_s).value_or(QString()),
                 u"04601234567893"_s);
        // The digits after ]Q1 are the same as above; the prefix alone decides that this is not an
        // element string.
        QVERIFY(!gtinFromElementString(u"]Q10104601234567893"_s));
    }

    // The one form of a code, however it was read.
    void canonicalForm_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("EAN-13") << u"4601234567893"_s << u"4601234567893"_s;
        // Twelve digits get one zero in front, so a UPC-A and the same code read as an EAN-13
        // compare equal.
        QTest::newRow("UPC-A") << u"036000291452"_s << u"0036000291452"_s;
        QTest::newRow("UPC-A as EAN-13") << u"0036000291452"_s << u"0036000291452"_s;
        QTest::newRow("GTIN-14 of an EAN-13") << u"04601234567893"_s << u"4601234567893"_s;
        QTest::newRow("GTIN-14 of a UPC-A") << u"00036000291452"_s << u"0036000291452"_s;
        QTest::newRow("GTIN-14, indicator 1") << u"14601234567890"_s << u"14601234567890"_s;
        QTest::newRow("EAN-8") << u"96385074"_s << u"96385074"_s;
        QTest::newRow("EAN-8 as GTIN-14") << u"00000096385074"_s << u"96385074"_s;
        QTest::newRow("EAN-8 as EAN-13") << u"0000096385074"_s << u"96385074"_s;
        // UPC-E 0-425261-4 ends its six digits in 1, so the 1 goes third with four zeros after it:
        // 42, 1, 0000, 526. That makes UPC-A 042100005264, and one more zero gives the 13-digit
        // form.
        QTest::newRow("UPC-E") << u"04252614"_s << u"0042100005264"_s;
        // The check digit 5 fits both readings: as an EAN-8 the sum is 45, and the expanded UPC-A
        // ends in 5 too. With a leading 0 the UPC-E reading wins.
        QTest::newRow("UPC-E, also an EAN-8 of 0") << u"01234565"_s << u"0012345000065"_s;
        QTest::newRow("UPC-E of number system 1") << u"19876544"_s << u"0198760000054"_s;
        // As an EAN-8 the sum is 75 and the check digit 5 fits; the UPC-A expanded from it would
        // need 7. Only the EAN-8 reading is left, so the digits stay as they are.
        QTest::newRow("EAN-8 of 0, not a UPC-E") << u"09876545"_s << u"09876545"_s;
        // Both readings fit again, but with a leading 1 the EAN-8 wins, the reverse of the rule
        // for a leading 0.
        QTest::newRow("EAN-8 of 1, also a UPC-E") << u"11234562"_s << u"11234562"_s;
        QTest::newRow("8 digits, neither") << u"01234566"_s << u"01234566"_s;
        // Cutting this to its last eight digits would give 01234565, which on its own reads as a
        // UPC-E and becomes 0012345000065, another product. It therefore stops at 13 digits.
        QTest::newRow("EAN-8 of 0 in 14 digits, its 8 a UPC-E")
            << u"00000001234565"_s << u"0000001234565"_s;
        QTest::newRow("EAN-8 of 0 in 14 digits") << u"00000009876545"_s << u"09876545"_s;
        QTest::newRow("other lengths") << u"123"_s << u"123"_s;
        QTest::newRow("not digits") << u"12a456789012"_s << u"12a456789012"_s;
    }
    void canonicalForm()
    {
        QFETCH(QString, code);
        QFETCH(QString, canonical);
        QCOMPARE(canonicalCode(code), canonical);
        // The expected form is fed back in: codes are compared by this form, so applying it twice
        // must change nothing.
        QCOMPARE(canonicalCode(canonical), canonical);
    }

    // One form each: the form of a form is itself, whatever the digits (a
    // UPC-E's UPC-A with its leading zeros looked like an EAN-8 in 13 digits,
    // and the two rules took turns without end).
    void canonicalFormIsStable()
    {
        for (const QString &seed : {u"0000000"_s, u"1000000"_s, u"0000010"_s, u"0001234"_s}) {
            for (int i = 0; i < 3000; ++i) {
                const QString number = QString::number(i);
                // The number overwrites the tail of the seed, so the result has seven digits: seed
                // 1000000 with 42 gives 10000 + 42 = 1000042. The seeds thus set how many zeros
                // lead and whether the first digit is 0 or 1.
                const QString eight = QString(seed.left(7 - number.size()) + number).right(7);
                // Every last digit is tried, so codes with a wrong check digit, which fit no rule,
                // are held to the same demand as valid ones.
                for (int k = 0; k < 10; ++k) {
                    const QString code = eight + QString::number(k);
                    // The same eight digits at lengths 8, 13 and 14, since the length decides
                    // which rules are tried.
                    const QString texts[] = {code, QString(u"00000"_s + code),
                                             QString(u"000000"_s + code)};
                    for (const QString &text : texts) {
                        const QString form = canonicalCode(text);
                        QVERIFY2(canonicalCode(form) == form,
                                 qPrintable(text + u" " + form + u" " + canonicalCode(form)));
                    }
                }
            }
        }
        // UPC-E 0-000010-7 expands to 000000000017, or 0000000000017 in 13 digits. Its last eight,
        // 00000017, also pass as an EAN-8, yet the form must not be shortened to them.
        QCOMPARE(canonicalCode(u"00000107"_s), u"0000000000017"_s);
        // right(14) leaves 00001487734215, a 14-digit text with four zeros in front.
        QCOMPARE(canonicalCode(u"00000000000000000001487734215"_s.right(14)),
                 canonicalCode(canonicalCode(u"00000000000000000001487734215"_s.right(14))));
    }

    // The eight digits are the number system, six digits and a check digit. The last of the six
    // chooses where the dropped zeros go back: with 0 in 01234505 they give 12, 000, 00, 345, with
    // 4 in 01234446 1234, 00000, 4, and with 6 in 01234565 12345, 0000, 6. The check digit is that
    // of the expanded UPC-A and is carried over unchanged.
    void upcE_data()
    {
        QTest::addColumn<QString>("upce");
        QTest::addColumn<QString>("upca");
        QTest::newRow("last digit 0") << u"01234505"_s << u"012000003455"_s;
        QTest::newRow("last digit 3") << u"04252614"_s << u"042100005264"_s;
        QTest::newRow("last digit 4") << u"01234446"_s << u"012340000046"_s;
        QTest::newRow("last digit 5-9") << u"01234565"_s << u"012345000065"_s;
        QTest::newRow("number system 1") << u"11234562"_s << u"112345000062"_s;
        QTest::newRow("bad check digit") << u"01234566"_s << QString();
        QTest::newRow("number system 2") << u"21234565"_s << QString();
        QTest::newRow("short") << u"0123456"_s << QString();
    }
    void upcE()
    {
        QFETCH(QString, upce);
        QFETCH(QString, upca);
        QCOMPARE(expandUpcE(upce).value_or(QString()), upca);
    }

    // What leaves the program of a marking code: the GTIN, and the text
    // with the serial, price and crypto parts cut off.
    void scannerInput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("input");
        const QString gs(QChar(0x1d));
        QTest::newRow("serial and crypto")
            << u"0104601234567893215Rx8hE"_s + gs + u"93dGVz"_s << u"0104601234567893"_s;
        // The expiry date, 17 with 261231, stands before the serial and is kept; the cut starts at
        // 21.
        QTest::newRow("expiry kept, serial cut")
            << u"010460123456789317261231215Rx8hE"_s << u"010460123456789317261231"_s;
        // The cut starts at 8005 itself, so the GS in front of it stays as the last character of
        // the expected text.
        QTest::newRow("price cut")
            << u"0104601234567893"_s + gs + u"8005012345"_s + gs + u"93ABCD"_s
            << u"0104601234567893"_s + gs;
        QTest::newRow("parentheses")
            << u"(01)04601234567893(10)L1(21)X(91)EE"_s << u"(01)04601234567893(10)L1"_s;
        QTest::newRow("cigarette pack")
            << u"04606203098187o&zWeIyABr5L2WD"_s << u"04606203098187"_s;
        // A link holds its elements in two places: the path pair /21/ABC and the query key 92 go,
        // while 17 stays although it comes after both the serial and the question mark.
        QTest::newRow("Digital Link")
            << u"https://id.example/01/04601234567893/21/ABC?17=261231&92=XYZ"_s
            << u"https://id.example/01/04601234567893?17=261231"_s;
    }
    void scannerInput()
    {
        QFETCH(QString, text);
        QFETCH(QString, input);
        const auto code = readScannerText(text);
        // This leaves the slot when nothing was read, so the next line never dereferences an empty
        // result.
        QVERIFY(code);
        QCOMPARE(code->input, input);
    }

    // Only raster pictures are read; anything else is one clear error and
    // never a hang.
    void notPictures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("SVG") << u"svg"_s << u"формат SVG не поддерживается"_s;
        QTest::newRow("FIFO") << u"fifo"_s << u"это не обычный файл"_s;
        QTest::newRow("directory") << u"dir"_s << u"это папка"_s;
        QTest::newRow("link loop") << u"loop"_s << u"петлю"_s;
        QTest::newRow("missing") << u"missing"_s << u"файл не найден"_s;
        QTest::newRow("device") << u"device"_s << u"это не обычный файл"_s;
        QTest::newRow("text") << u"text"_s << u"это не изображение"_s;
        QTest::newRow("a name that talks to the terminal")
            << u"escape"_s << u"'%1/]0;titlepicture.png'"_s;
    }
    void notPictures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // Every kind but the device and the escaped name uses this .png name, so the refusal has
        // to come from what is there and not from the extension. The kind "missing" has no branch
        // below: nothing is created.
        QString path = dir.filePath(u"picture.png"_s);
        if (kind == u"svg") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                    "<image href='file:///etc/passwd'/><text>x</text></svg>");
        } else if (kind == u"fifo") {
            // Opening a FIFO for reading normally blocks until somebody writes to it, and nobody
            // does here, so the file type has to be checked before any read.
            QVERIFY(tool(u"mkfifo"_s, {path}));
        } else if (kind == u"dir") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == u"loop") {
            // Two links that point at each other: picture.png leads to b.png, and b.png back to
            // picture.png. The first is created while its target does not exist yet, which a
            // symbolic link allows.
            QVERIFY(QFile::link(dir.filePath(u"b.png"_s), path));
            QVERIFY(QFile::link(path, dir.filePath(u"b.png"_s)));
        } else if (kind == u"device") {
            // This device delivers zeros without end, so reading it to the end of the file would
            // never finish.
            path = u"/dev/zero"_s;
        } else if (kind == u"escape") {
            // The file is missing; its name reaches the message without
            // its control characters.
            path =
                dir.path() + u"/"_s + QChar(0x1b) + u"]0;title"_s + QChar(0x07) + u"picture.png"_s;
            // The temporary directory is known only at run time. The expected name keeps the
            // printable rest, ]0;titlepicture.png, with the characters 0x1b and 0x07 gone.
            reason = reason.arg(dir.path());
        } else if (kind == u"text") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture at all");
        }
        QElapsedTimer timer;
        timer.start();
        try {
            loadPicture(path);
            QFAIL("read as a picture");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
        // Reached only once loadPicture has thrown, so it catches a refusal that came too late; a
        // call that never returned would not get this far.
        QVERIFY(timer.elapsed() < 5000);
    }

    // --- pictures -------------------------------------------------------------------

    void pictures_data()
    {
        // Each step is one string that pictures() splits at spaces. IN stands for the previous
        // step's file, OUT or OUT.jpg for this step's, and LAST for a separate EAN-13 picture. An
        // underscore becomes a space inside a single argument.
        QTest::addColumn<QStringList>("make"); // "zint ARGS..." then "convert ARGS..." steps
        QTest::addColumn<QStringList>("codes");
        // Only 12 digits are given; zint adds the check digit 3, which is why the expected code
        // has 13.
        const QString ean13 = u"zint -b EANX -d 460123456789"_s;
        const QStringList one{u"4601234567893"_s};
        QTest::newRow("EAN-13") << QStringList{ean13} << one;
        QTest::newRow("EAN-8") << QStringList{u"zint -b EANX -d 9638507"_s}
                               << QStringList{u"96385074"_s};
        QTest::newRow("UPC-A") << QStringList{u"zint -b UPCA -d 03600029145"_s}
                               << QStringList{u"0036000291452"_s};
        // Number system 0 and the digits 123456; the reader must return the expanded 12-digit code
        // in its 13-digit form, not the eight printed digits.
        QTest::newRow("UPC-E, expanded")
            << QStringList{u"zint -b UPCE -d 0123456"_s} << QStringList{u"0012345000065"_s};
        QTest::newRow("GS1 DataMatrix")
            << QStringList{u"zint -b DATAMATRIX --gs1 -d [01]04601234567893[21]5Ab+cD%"_s} << one;
        QTest::newRow("QR with a Digital Link")
            << QStringList{u"zint -b QRCODE -d https://id.example.com/01/04601234567893/21/X?a=1"_s}
            << one;
        QTest::newRow("rotated and blurred")
            << QStringList{ean13, u"convert IN -background white -rotate 23 -blur 0x1.2 OUT"_s}
            << one;
        // The fixed seed makes ImageMagick produce the same noise on each run, so a failure can be
        // repeated.
        QTest::newRow("noisy, low contrast")
            << QStringList{ean13, u"convert IN +level 35%,70% -seed 7 -attenuate 0.5 +noise "
                                  "Gaussian OUT"_s}
            << one;
        // Photo-sized canvases with the code small, turned and blurred: the
        // second is the kind of picture the reader's many-symbols call aborts
        // the process on (the benchmark reads the same one).
        QTest::newRow("small in a big noisy photo")
            << QStringList{ean13,
                           u"convert -size 4000x3000 xc:gray85 -seed 3 -attenuate 0.4 +noise "
                           "Gaussian ( IN -background white -rotate 8 -blur 0x0.8 ) "
                           "-geometry +200+150 -composite -quality 90 OUT.jpg"_s}
            << one;
        QTest::newRow("photo that aborts the many-symbols read")
            << QStringList{ean13,
                           u"convert -size 4000x3000 xc:gray85 -seed 3 -attenuate 0.3 +noise "
                           "Gaussian ( IN -background white -rotate 6 -blur 0x0.6 -resize "
                           "200% ) -geometry +1200+900 -composite -quality 90 OUT.jpg"_s}
            << one;
        // Several codes: the larger first, and a shop's own code (a price
        // label's 2x) after a code valid everywhere, however large.
        QTest::newRow("two codes, the larger first")
            << QStringList{u"zint -b EANX -d 9638507"_s,
                           u"convert IN ( -size 200x10 xc:white ) ( LAST ) +append OUT"_s}
            << QStringList{u"4601234567893"_s, u"96385074"_s};
        // The shop's label is enlarged to 150% and stands on the left, so neither size nor
        // position explains the expected order: the kind of code goes before both.
        QTest::newRow("a shop's label after the product's code")
            << QStringList{u"zint -b EANX -d 200123456789"_s,
                           u"convert IN -resize 150% ( -size 200x10 xc:white ) ( LAST ) +append "
                           "OUT"_s}
            << QStringList{u"4601234567893"_s, u"2001234567893"_s};
        QTest::newRow("none") << QStringList{u"convert -size 600x400 xc:white -fill black -draw "
                                             "circle_300,200,350,250 OUT"_s}
                              << QStringList();
    }
    void pictures()
    {
        QFETCH(QStringList, make);
        QFETCH(QStringList, codes);
        QTemporaryDir dir;
        QString in;
        QString last; // the EAN-13 of the "two codes" row
        for (int i = 0; i < make.size(); ++i) {
            QStringList args = make[i].split(u' ');
            const QString program = args.takeFirst();
            // One file per step, so a convert step never writes over the picture it reads.
            QString out = dir.filePath(u"step%1.png"_s.arg(i));
            for (QString &a : args) {
                a.replace(u"circle_"_s, u"circle "_s).replace(u'_', u' ');
                // Only an argument that is exactly one of these words is replaced. OUT.jpg also
                // changes out itself, so the next step, or the final load, takes the JPEG and not
                // a PNG that was never written.
                if (a == u"IN")
                    a = in;
                else if (a == u"LAST")
                    a = last;
                else if (a == u"OUT")
                    a = out;
                else if (a == u"OUT.jpg")
                    a = out = dir.filePath(u"step%1.jpg"_s.arg(i));
            }
            // zint steps carry no OUT, because the helper adds the output path.
            if (program == u"zint") {
                QVERIFY(zint(out, args));
                // Made once, after the row's first zint step. A row that uses LAST must therefore
                // have a zint step before the convert step that names it.
                if (last.isEmpty()) {
                    last = dir.filePath(u"ean13.png"_s);
                    QVERIFY(zint(last, {u"-b"_s, u"EANX"_s, u"-d"_s, u"460123456789"_s}));
                }
            } else {
                QVERIFY(magick(args));
            }
            in = out;
        }
        // Started after the tools are done, so the limit below covers only loading and reading.
        QElapsedTimer timer;
        timer.start();
        const QImage picture = loadPicture(in);
        // Lists are compared element by element, so the order of the codes is tested along with
        // the codes.
        QCOMPARE(productCodes(readSymbols(picture)), codes);
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    }

    // The second reader's symbols are named as the first names its own:
    // the symbology and its own digits, a UPC-A not as the EAN-13 zbar
    // gives, whichever way the symbol lies.
    void secondReaderNames_data()
    {
        QTest::addColumn<QStringList>("zint");
        QTest::addColumn<int>("turn");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("EAN-13") << QStringList{u"-b"_s, u"EANX"_s, u"-d"_s, u"460123456789"_s} << 0
                                << u"EAN-13"_s << u"4601234567893"_s << u"4601234567893"_s;
        QTest::newRow("UPC-A") << QStringList{u"-b"_s, u"UPCA"_s, u"-d"_s, u"03600029145"_s} << 0
                               << u"UPC-A"_s << u"036000291452"_s << u"0036000291452"_s;
        QTest::newRow("UPC-E") << QStringList{u"-b"_s, u"UPCE"_s, u"-d"_s, u"0123456"_s} << 0
                               << u"UPC-E"_s << u"01234565"_s << u"0012345000065"_s;
        QTest::newRow("EAN-8 on its side") << QStringList{u"-b"_s, u"EANX"_s, u"-d"_s, u"9638507"_s}
                                           << 90 << u"EAN-8"_s << u"96385074"_s << u"96385074"_s;
    }
    void secondReaderNames()
    {
        QFETCH(QStringList, zint);
        QFETCH(int, turn);
        QFETCH(QString, format);
        QFETCH(QString, text);
        QFETCH(QString, code);
        QTemporaryDir dir;
        const QString png = dir.filePath(u"code.png"_s);
        // The fetched variable zint hides the helper of the same name; the :: reaches the
        // function.
        QVERIFY(::zint(png, zint));
        QImage gray = QImage(png).convertToFormat(QImage::Format_Grayscale8);
        gray = gray.transformed(QTransform().rotate(turn));
        // Scanning rows alone must find the upright symbols and miss the one turned by 90 degrees.
        // This shows that the turned one below is really found through the columns.
        QVERIFY(zbarRetailSymbols(gray, ZbarLines::Rows).empty() == (turn != 0));
        const auto symbols = zbarRetailSymbols(gray, ZbarLines::RowsAndColumns);
        // Must stand before the checks below, since front() on an empty result is undefined.
        QVERIFY(!symbols.empty());
        QCOMPARE(symbols.front().format, format);
        QCOMPARE(symbols.front().text, text);
        QCOMPARE(symbols.front().code, code);
        QVERIFY(symbols.front().quality > 9);
        // The reader has to report the direction as well: true for the turned row, false for the
        // upright ones.
        QCOMPARE(symbols.front().acrossColumns, turn != 0);
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text named .png") << QByteArray("just some text\n");
        QTest::newRow("empty") << QByteArray();
    }
    void badFiles()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QFile f(dir.filePath(u"code.png"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Written bytes may still sit in the buffer; closing puts them in the file before
        // loadPicture opens it by name.
        f.close();
        QVERIFY_THROWS_EXCEPTION(Error, loadPicture(f.fileName()));
    }

    // A PNG cut short reads as an error or as a picture with no code, never
    // a crash.
    void truncatedPng()
    {
        QTemporaryDir dir;
        const QString png = dir.filePath(u"code.png"_s);
        QVERIFY(zint(png, {u"-b"_s, u"EANX"_s, u"-d"_s, u"460123456789"_s}));
        QFile f(png);
        // ReadWrite keeps the content, whereas WriteOnly would empty the file on opening and leave
        // nothing to shorten. The third that remains still begins like a PNG.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(f.size() / 3));
        f.close();
        try {
            QVERIFY(productCodes(readSymbols(loadPicture(png))).isEmpty());
        } catch (const Error &e) {
            // If the loader gives up, its message must say which file it was about.
            QVERIFY(e.message().contains(png));
        }
    }

    void missingFileNamesIt()
    {
        try {
            loadPicture(u"/nonexistent/photo.jpg"_s);
            QFAIL("no error");
        } catch (const Error &e) {
            QVERIFY(e.message().contains(u"/nonexistent/photo.jpg"_s));
        }
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc file is included
// below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestScan)
#include "tst_scan.moc"

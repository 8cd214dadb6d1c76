#include "lookup/gtin.h"
#include "platform/error.h"
#include "scan/gs1_code.h"
#include "scan/image_decoder.h"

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
        const QString gtin14 =
            u"1460123456789"_s + QString::number(gtinCheckDigit(u"1460123456789"));
        QTest::newRow("parentheses") << u"(01)04601234567893(21)ABC"_s << u"4601234567893"_s;
        QTest::newRow("parentheses, 01 later")
            << u"(17)261231(01)04601234567893"_s << u"4601234567893"_s;
        QTest::newRow("GS separators")
            << u"0104601234567893"_s + kGs + u"21ABC"_s << u"4601234567893"_s;
        QTest::newRow("no separator needed") << u"010460123456789321ABC123"_s << u"4601234567893"_s;
        QTest::newRow("symbology identifier") << u"]d20104601234567893"_s << u"4601234567893"_s;
        QTest::newRow("leading FNC1") << kGs + u"0104601234567893"_s << u"4601234567893"_s;
        QTest::newRow("fixed-length element first")
            << u"172612310104601234567893"_s << u"4601234567893"_s;
        QTest::newRow("GTIN-14 with indicator") << u"(01)"_s + gtin14 << gtin14;
        QTest::newRow("EAN-8 in GTIN-14") << u"(01)00000096385074"_s << u"0000096385074"_s;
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
        QTest::newRow("wrong check digit") << u"(01)04601234567890"_s << QString();
        QTest::newRow("too short") << u"(01)0460123456789"_s << QString();
        QTest::newRow("more digits run on") << u"(01)046012345678931"_s << QString();
        QTest::newRow("letters in the GTIN") << u"01046012345678A3"_s << QString();
        QTest::newRow("variable element first")
            << u"10LOT"_s + kGs + u"0104601234567893"_s << QString();
        QTest::newRow("AI 02, not 01") << u"(02)04601234567893"_s << QString();
        QTest::newRow("link without 01") << u"https://x.example/02/04601234567893"_s << QString();
        QTest::newRow("link, 01 last") << u"https://x.example/01/"_s << QString();
        QTest::newRow("link, host 01") << u"https://01/04601234567893"_s << QString();
        QTest::newRow("not a web link") << u"ftp://x.example/01/04601234567893"_s << QString();
        QTest::newRow("link, bad GTIN") << u"https://x.example/01/0460123456789X"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void gs1Texts()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QCOMPARE(productCodeFromText(text).value_or(QString()), code);
    }

    // --- pictures -------------------------------------------------------------------

    void pictures_data()
    {
        QTest::addColumn<QStringList>("make"); // "zint ARGS..." then "convert ARGS..." steps
        QTest::addColumn<QStringList>("codes");
        const QString ean13 = u"zint -b EANX -d 460123456789"_s;
        const QStringList one{u"4601234567893"_s};
        QTest::newRow("EAN-13") << QStringList{ean13} << one;
        QTest::newRow("EAN-8") << QStringList{u"zint -b EANX -d 9638507"_s}
                               << QStringList{u"96385074"_s};
        QTest::newRow("UPC-A") << QStringList{u"zint -b UPCA -d 03600029145"_s}
                               << QStringList{u"036000291452"_s};
        QTest::newRow("GS1 DataMatrix")
            << QStringList{u"zint -b DATAMATRIX --gs1 -d [01]04601234567893[21]5Ab+cD%"_s} << one;
        QTest::newRow("QR with a Digital Link")
            << QStringList{u"zint -b QRCODE -d https://id.example.com/01/04601234567893/21/X?a=1"_s}
            << one;
        QTest::newRow("rotated and blurred")
            << QStringList{ean13, u"convert IN -background white -rotate 23 -blur 0x1.2 OUT"_s}
            << one;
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
        QTest::newRow("two codes, reading order")
            << QStringList{u"zint -b EANX -d 9638507"_s,
                           u"convert IN ( -size 200x10 xc:white ) ( LAST ) +append OUT"_s}
            << QStringList{u"96385074"_s, u"4601234567893"_s};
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
            QString out = dir.filePath(u"step%1.png"_s.arg(i));
            for (QString &a : args) {
                a.replace(u"circle_"_s, u"circle "_s).replace(u'_', u' ');
                if (a == u"IN")
                    a = in;
                else if (a == u"LAST")
                    a = last;
                else if (a == u"OUT")
                    a = out;
                else if (a == u"OUT.jpg")
                    a = out = dir.filePath(u"step%1.jpg"_s.arg(i));
            }
            if (program == u"zint") {
                QVERIFY(zint(out, args));
                if (last.isEmpty()) {
                    last = dir.filePath(u"ean13.png"_s);
                    QVERIFY(zint(last, {u"-b"_s, u"EANX"_s, u"-d"_s, u"460123456789"_s}));
                }
            } else {
                QVERIFY(magick(args));
            }
            in = out;
        }
        QElapsedTimer timer;
        timer.start();
        const QImage picture = loadPicture(in);
        QCOMPARE(productCodes(readSymbols(picture)), codes);
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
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
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(f.size() / 3));
        f.close();
        try {
            QVERIFY(productCodes(readSymbols(loadPicture(png))).isEmpty());
        } catch (const Error &e) {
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

QTEST_GUILESS_MAIN(TestScan)
#include "tst_scan.moc"

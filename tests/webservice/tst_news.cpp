/*
 * Checks the news code from raw bytes to screen data: splitting bytes into lines, grouping lines
 * into title, text and link, choosing which item to show, reading a version reply, filtering
 * links, and writing and reading the news file. Qt Test pairs each slot with the one of the same
 * name ending in _data and runs it once per row of that table. The slots share no state; those
 * that write files use a temporary directory of their own.
 */
#include "platform/error.h"
#include "webservice/news.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lintavo;
using namespace Qt::StringLiterals;

class TestNews : public QObject
{
    Q_OBJECT

private slots:
    // Three lines make an item. A rest of two lines still gives one, with an empty link, while a
    // lone title is dropped: 7 lines give two items, 8 lines give three.
    void parse_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<nMessage>>("items");
        QTest::newRow("0 lines") << QByteArray() << QList<nMessage>{};
        QTest::newRow("1 line") << QByteArray("T1\r\n") << QList<nMessage>{};
        QTest::newRow("2 lines") << QByteArray("T1\r\nX1")
                                 << QList<nMessage>{{u"T1"_s, u"X1"_s, u""_s}};
        QTest::newRow("6 lines") << QByteArray("T1\r\nX1\r\nL1\r\nT2\r\nX2\r\nL2\r\n")
                                 << QList<nMessage>{{u"T1"_s, u"X1"_s, u"L1"_s},
                                                    {u"T2"_s, u"X2"_s, u"L2"_s}};
        QTest::newRow("7 lines") << QByteArray("T1\nX1\nL1\nT2\nX2\nL2\nT3\n")
                                 << QList<nMessage>{{u"T1"_s, u"X1"_s, u"L1"_s},
                                                    {u"T2"_s, u"X2"_s, u"L2"_s}};
        // CR, LF and CR LF each end one line, but LF CR counts as two ends. After T2 the LF ends
        // the title and the CR ends an empty line, so the second item has an empty text and L2
        // stays its link.
        QTest::newRow("8 lines, mixed ends") << QByteArray("T1\rX1\nL1\r\nT2\n\rL2\r\nT3\rX3")
                                             << QList<nMessage>{{u"T1"_s, u"X1"_s, u"L1"_s},
                                                                {u"T2"_s, u""_s, u"L2"_s},
                                                                {u"T3"_s, u"X3"_s, QString()}};
        // Blank lines keep their place: skipping them would move every later field into the wrong
        // slot.
        QTest::newRow("empty lines count")
            << QByteArray("\r\n\r\n\r\n") << QList<nMessage>{{u""_s, u""_s, u""_s}};
        QTest::newRow("windows-1251")
            << QByteArray("\xcd\xee\xe2\xee\xf1\xf2\xfc\r\n\xd2\xe5\xea\xf1\xf2\r\nhttp://a/\r\n")
            << QList<nMessage>{
                   {QStringLiteral("Новость"), QStringLiteral("Текст"), u"http://a/"_s}};
    }
    void parse()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<nMessage>, items);
        QCOMPARE(news::parseNews(news::splitLines(file)), items);
    }

    // The expected picks are an exact sequence, so a fresh picker has to give the same ten on
    // every run. Each pick is an index from 0 to count - 1; with one item it can only be 0.
    void picks_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("picks");
        QTest::newRow("1") << 1 << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("3") << 3 << QList<int>{0, 0, 2, 0, 0, 2, 0, 0, 1, 1};
        QTest::newRow("7") << 7 << QList<int>{0, 0, 6, 1, 1, 4, 2, 1, 2, 2};
    }
    void picks()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, picks);
        // One picker serves all ten calls, since the sequence continues from call to call.
        NewsPicker picker;
        QList<int> got;
        for (int i = 0; i < 10; ++i)
            got << picker.pick(count);
        QCOMPARE(got, picks);
    }

    // Spaces around the number are accepted, but a tab or a line break makes the body unreadable.
    // The decimal separator is a point, so "2,1" is refused rather than read as 2.
    void version_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<double>("value");
        QTest::newRow("2.0") << QByteArray("2.0") << true << 2.0;
        QTest::newRow("2.01") << QByteArray("2.01") << true << 2.01;
        QTest::newRow("10") << QByteArray("10") << true << 10.0;
        QTest::newRow("spaces") << QByteArray(" 2.5 ") << true << 2.5;
        QTest::newRow("exponent") << QByteArray("3e0") << true << 3.0;
        QTest::newRow("comma") << QByteArray("2,1") << false << 0.0;
        QTest::newRow("line break") << QByteArray("2.1\n") << false << 0.0;
        QTest::newRow("empty") << QByteArray("") << false << 0.0;
        QTest::newRow("word") << QByteArray("abc") << false << 0.0;
        QTest::newRow("tab") << QByteArray("\t2.1") << false << 0.0;
    }
    void version()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, readable);
        QFETCH(double, value);
        const std::optional<double> v = news::parseVersion(body);
        QCOMPARE(v.has_value(), readable);
        // In unreadable rows the 0.0 only fills the column, and there is no value to dereference.
        if (readable)
            QCOMPARE(*v, value);
    }

    // The body goes into the question untrimmed, although the version parser accepts the same text
    // as 2.5. One of the two spaces before the number and one of the three after it come from the
    // body.
    void updateQuestionKeepsBody()
    {
        QCOMPARE(
            news::updateQuestion(" 2.5 "),
            QStringLiteral("Доступно обновление программы до версии -  2.5   \r\n\t    Скачать "
                           "новую версию?"));
    }

    // Only http and https count as web links; local paths, an empty link and other schemes are
    // refused.
    void webLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << "http://lintavo.example/news" << true;
        QTest::newRow("https") << "https://lintavo.example/" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("local path") << "/usr/bin/xterm" << false;
        QTest::newRow("windows path") << "C:\\Windows\\calc.exe" << false;
        QTest::newRow("mailto") << "mailto:a@b.ru" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
    }
    void webLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        QCOMPARE(news::isWebLink(link), opened);
    }

    // The news shipped with the program, shown until the maker's service
    // sends its own: the news file's own form (Windows-1251, CR LF, three
    // lines an item), every item whole, every link a web page.
    void shippedNews()
    {
        QFile f(QStringLiteral(LINTAVO_SOURCE_DIR "/data/infa.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.endsWith("\r\n"));
        // Equal counts mean that no LF, and with the next check no CR, stands outside a CR LF
        // pair. The byte comparison further down relies on this, as the writer ends its lines with
        // CR LF.
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
        QCOMPARE(bytes.count('\r'), bytes.count("\r\n"));
        const QStringList lines = news::readNewsFile(f.fileName());
        QCOMPARE(lines.size() % 3, 0);
        // Zero lines would pass the check for a multiple of three, and at(1) below needs a second
        // line.
        QVERIFY(lines.size() >= 3);
        // Cyrillic as Windows-1251 writes it: the lines written back are
        // the same bytes.
        QVERIFY(lines.at(1).contains(u"штрихкодом"));
        QTemporaryDir dir;
        news::writeNewsFile(dir.filePath(u"infa.txt"_s), lines);
        QFile again(dir.filePath(u"infa.txt"_s));
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), bytes);
        for (const nMessage &item : news::parseNews(lines)) {
            QVERIFY2(!item.Title.isEmpty() && !item.Text.isEmpty(), qPrintable(item.Title));
            QVERIFY2(news::isWebLink(item.Link), qPrintable(item.Link));
        }
    }

    // A missing file reads as an empty list, while a path that exists but cannot be read throws
    // Error.
    void cacheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"infa.txt"_s);
        QVERIFY(news::readNewsFile(path).isEmpty()); // first start: no cache yet
        // The null string in the middle is written as an empty line and comes back as one, so the
        // link remains the third line.
        news::writeNewsFile(path, {QStringLiteral("Заголовок"), QString(), u"http://x/"_s});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(),
                 QByteArray("\xc7\xe0\xe3\xee\xeb\xee\xe2\xee\xea\r\n\r\nhttp://x/\r\n"));
        f.close();
        QCOMPARE(news::readNewsFile(path),
                 (QStringList{QStringLiteral("Заголовок"), u""_s, u"http://x/"_s}));
        // The file has to go first, because mkdir fails while something of that name exists.
        QFile::remove(path);
        QVERIFY(QDir().mkdir(path)); // a directory by that name cannot be read
        QVERIFY_THROWS_EXCEPTION(Error, news::readNewsFile(path));
    }
};

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestNews)
#include "tst_news.moc"

// Inputs written by other projects: the GS1 Syntax Engine's test texts,
// ZXing-C++'s retail test pictures and quagga2's phone photos, read from the folder
// LINTAVO_PEER_CORPORA names (never copied into this repository). Without the variable the test
// skips; with it set and the folder missing it fails.
#include "codes/gtin.h"
#include "scan/gs1_code.h"
#include "scan/image_decoder.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

using namespace lintavo;
using namespace Qt::StringLiterals;

namespace {

QString corpusDir()
{
    return qEnvironmentVariable("LINTAVO_PEER_CORPORA");
}

// A tab-separated file with a header line: one map per row.
QList<QHash<QString, QString>> readTsv(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {};
    const QStringList header = lines.front().split(u'\t');
    QList<QHash<QString, QString>> rows;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(u'\t');
        QHash<QString, QString> row;
        for (qsizetype c = 0; c < header.size(); ++c)
            row.insert(header[c], c < cells.size() ? cells[c] : QString());
        rows << row;
    }
    return rows;
}

// The corpora's escapes: \x1D for GS, \\ for a backslash, \n and \t.
QString unescape(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const QChar next = text[i + 1];
        if (next == u'x' && i + 3 < text.size()) {
            out += QChar(text.mid(i + 2, 2).toUShort(nullptr, 16));
            i += 3;
        } else {
            out += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next;
            ++i;
        }
    }
    return out;
}

// A code as the program keeps it, whichever form the manifest writes.
QString gtin14(const QString &code)
{
    return code.isEmpty() ? code : canonicalGtin(code).rightJustified(14, u'0');
}

} // namespace

class TestPeerCorpora : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (corpusDir().isEmpty())
            QSKIP("LINTAVO_PEER_CORPORA is not set: the peer corpora are not read");
        QVERIFY2(
            QDir(corpusDir()).exists(u"gs1/vectors.tsv"_s),
            qPrintable(u"LINTAVO_PEER_CORPORA names %1, which has no corpora"_s.arg(corpusDir())));
        QVERIFY(QDir(corpusDir()).exists(u"zxing/MANIFEST.tsv"_s));
    }

    // Every text the engine's tests hold valid with a GTIN gives that GTIN;
    // EAN/UPC scan data gives the code it carries; a text refused because of
    // its AI 01 value (or its primary EAN data) gives nothing. Texts refused
    // for other reasons may give the GTIN; those that do are listed.
    void gs1Vectors()
    {
        const auto rows = readTsv(corpusDir() + u"/gs1/vectors.tsv"_s);
        QVERIFY(rows.size() > 500);
        // A text the engine's tests hold valid under an option (a Digital
        // Link's GTIN without its leading zeros) and invalid without it: the
        // program reads it, as the option does.
        QSet<QString> validSomewhere;
        for (const auto &row : rows) {
            if (row[u"valid"_s] == u"yes")
                validSomewhere.insert(row[u"input"_s]);
        }
        int checked = 0;
        QStringList accepted, failures;
        for (const auto &row : rows) {
            const QString input = unescape(row[u"input"_s]);
            const QString got = productCodeFromText(input).value_or(QString());
            const bool valid = row[u"valid"_s] == u"yes";
            const QString error = row[u"engine_error"_s];
            QString want;
            bool exact = false;
            if (valid && !row[u"gtin"_s].isEmpty()) {
                want = canonicalGtin(row[u"gtin"_s]);
                exact = true;
            } else if (valid && (input.startsWith(u"]E0"_s) || input.startsWith(u"]E4"_s))) {
                want = canonicalGtin(input.mid(3).section(u'|', 0, 0));
                exact = true;
            } else if (!valid && !validSomewhere.contains(row[u"input"_s]) &&
                       ((error.contains(u"AI (01)"_s) && !error.contains(u"pair"_s) &&
                         !error.contains(u"duplicated"_s)) ||
                        error.contains(u"(01) from DL"_s) || error.startsWith(u"Primary"_s))) {
                exact = true; // nothing
            }
            if (exact) {
                ++checked;
                if (got != want)
                    failures << u"%1 %2: %3, not %4"_s.arg(row[u"source"_s], row[u"input"_s], got,
                                                           want.isEmpty() ? u"nothing"_s : want);
            } else if (!valid && !got.isEmpty()) {
                accepted << u"%1 (%2)"_s.arg(row[u"input"_s], error);
            }
            // Whatever comes out is a GTIN in its canonical form.
            if (!got.isEmpty() && (!gtinProblem(got).isEmpty() || canonicalCode(got) != got))
                failures << u"%1: %2 is no canonical GTIN"_s.arg(row[u"input"_s], got);
        }
        for (const QString &a : std::as_const(accepted))
            qInfo("accepted although refused by the engine: %s", qPrintable(a));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QVERIFY(checked > 230);
    }

    // The retail pictures, read the way the program reads every picture:
    // right and wrong first codes against the expected ones.
    void retailPictures()
    {
        const QString root = corpusDir() + u"/zxing/"_s;
        const auto rows = readTsv(root + u"MANIFEST.tsv"_s);
        int total = 0, right = 0;
        QStringList wrong, gs1Failures;
        QHash<QString, bool> oracleReads;
        for (const auto &o : readTsv(root + u"ORACLE_zxing-1.4.0.tsv"_s))
            oracleReads.insert(o[u"path"_s], o[u"r0"_s] == u"ok");
        for (const auto &row : rows) {
            const QString symbology = row[u"symbology"_s];
            const QString path = root + row[u"png_path"_s];
            if (row[u"png_path"_s].isEmpty() || !QFile::exists(path))
                continue;
            QString text = row[u"expected_text_pre_v3 (v1.x/v2.x semantics)"_s];
            if (text == u"(same)")
                text = row[u"expected_text_head_v3"_s];
            text = unescape(text);
            if (symbology == u"DataMatrix" || symbology == u"QRCode") {
                // Every GS1 symbol the reader can read at all gives its GTIN.
                if (!oracleReads.value(row[u"path"_s]))
                    continue;
                const QStringList codes = productCodes(readSymbols(loadPicture(path)));
                const QString want = productCodeFromText(text).value_or(QString());
                if (want.isEmpty() || codes.value(0) != want)
                    gs1Failures << u"%1: %2"_s.arg(row[u"path"_s], codes.join(u','));
                continue;
            }
            // The retail symbologies alone, as tools/decode_compare.py counts
            // them (the add-on folders are not among them).
            if (symbology != u"EAN-13" && symbology != u"EAN-8" && symbology != u"UPC-A" &&
                symbology != u"UPC-E")
                continue;
            text = text.trimmed().section(u' ', 0, 0);
            if (symbology == u"UPC-E" && text.size() == 8)
                text = expandUpcE(text).value_or(QString());
            if (symbology == u"EAN-13" && text.size() > 13)
                text = text.left(13);
            if (text.isEmpty())
                continue;
            ++total;
            const QStringList codes = productCodes(readSymbols(loadPicture(path)));
            if (codes.isEmpty())
                continue;
            if (gtin14(codes.front()) == gtin14(text))
                ++right;
            else
                wrong << u"%1: %2 (expected %3)"_s.arg(row[u"path"_s], codes.front(), text);
        }
        qInfo("retail pictures: %d of %d right, %d wrong", right, total, int(wrong.size()));
        for (const QString &w : std::as_const(wrong))
            qInfo("wrong: %s", qPrintable(w));
        QCOMPARE(total, 168);
        QVERIFY2(right >= 136, qPrintable(u"%1 right"_s.arg(right)));
        QVERIFY2(wrong.size() <= 1, qPrintable(wrong.join(u'\n')));
        QVERIFY2(gs1Failures.isEmpty(), qPrintable(gs1Failures.join(u'\n')));
    }

    // Phone photos of goods (a folder with a MANIFEST.tsv of path,
    // symbology and expected code): at least as many right first codes as
    // either other reader reads alone, no more wrong ones than the first
    // reader alone.
    void phonePhotos_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("atLeastRight");
        QTest::addColumn<int>("atMostWrong");
        QTest::newRow("quagga2") << u"quagga2"_s << 40 << 0;
    }
    void phonePhotos()
    {
        QFETCH(QString, folder);
        QFETCH(int, atLeastRight);
        QFETCH(int, atMostWrong);
        const QString root = corpusDir() + u'/' + folder + u'/';
        int total = 0, right = 0;
        QStringList wrong;
        for (const auto &row : readTsv(root + u"MANIFEST.tsv"_s)) {
            QString want = row[u"expected"_s].trimmed().section(u' ', 0, 0);
            if (row[u"symbology"_s] == u"UPC-E" && want.size() == 8)
                want = expandUpcE(want).value_or(QString());
            if (want.isEmpty())
                continue;
            ++total;
            const QStringList codes = productCodes(readSymbols(loadPicture(root + row[u"path"_s])));
            if (codes.isEmpty())
                continue;
            if (gtin14(codes.front()) == gtin14(want))
                ++right;
            else
                wrong << u"%1: %2 (expected %3)"_s.arg(row[u"path"_s], codes.front(), want);
        }
        qInfo("%s: %d of %d right, %d wrong", qPrintable(folder), right, total, int(wrong.size()));
        QVERIFY(total > 0);
        QVERIFY2(right >= atLeastRight, qPrintable(u"%1 right"_s.arg(right)));
        QVERIFY2(wrong.size() <= atMostWrong, qPrintable(wrong.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestPeerCorpora)
#include "tst_peer_corpora.moc"

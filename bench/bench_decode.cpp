// bench_decode PICTURE SECONDS: reads a photo file of an EAN-13 the way the
// program does (file decoded, every symbol read one at a time), against
// ZXing-C++ alone on the same file as the comparison scripts call it (Qt's
// decoding, grey, the retail formats, the reader's defaults). Prints the
// median time of each.
//
// bench_decode --corpus DIR [--detail]: the retail pictures of a folder of
// the peer corpus (DIR/MANIFEST.tsv in either of its layouts), each read from
// its file by the program, by ZXing-C++ alone and by zbar alone: right and
// wrong first codes, the pictures either reads right, the time of it all and
// the pictures with several codes. --detail lists each picture on stderr and
// the counts of the even- and odd-numbered halves.
#define ZX_USE_UTF8 1
#include "bench_common.h"
#include "codes/gtin.h"
#include "platform/error.h"
#include "scan/image_decoder.h"
#include "scan/reader_hints.h"
#include "scan/zbar_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QRegularExpression>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <ZXing/ReadBarcode.h>

#include <cstring>

using namespace lintavo;

namespace {

struct Picture
{
    QString path;
    QString want;      // zero-filled to 14 digits
    bool even = false; // the picture's number is even (a half of the set)
};

QString gtin14(const QString &code)
{
    return code.isEmpty() ? code : code.rightJustified(14, u'0');
}

// The retail pictures of a folder with a MANIFEST.tsv, in either layout the
// peer corpus uses: ZXing-C++'s (png_path, symbology, expected texts) or the
// photo sets' (path, symbology, expected).
std::vector<Picture> retailPictures(const QString &dir)
{
    QFile file(dir + QStringLiteral("/MANIFEST.tsv"));
    std::vector<Picture> pictures;
    if (!file.open(QIODevice::ReadOnly))
        return pictures;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const QStringList header = lines.value(0).split(u'\t');
    const bool zxingLayout = header.contains(QStringLiteral("png_path"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(u'\t');
        QHash<QString, QString> row;
        for (qsizetype c = 0; c < header.size() && c < cells.size(); ++c)
            row.insert(header[c], cells[c]);
        const QString symbology = row.value(QStringLiteral("symbology"));
        if (symbology != u"EAN-13" && symbology != u"EAN-8" && symbology != u"UPC-A" &&
            symbology != u"UPC-E")
            continue;
        QString text, relative;
        if (zxingLayout) {
            text = row.value(QStringLiteral("expected_text_pre_v3 (v1.x/v2.x semantics)"));
            if (text == u"(same)")
                text = row.value(QStringLiteral("expected_text_head_v3"));
            relative = row.value(QStringLiteral("png_path"));
        } else {
            text = row.value(QStringLiteral("expected"));
            relative = row.value(QStringLiteral("path"));
        }
        text = text.trimmed().section(u' ', 0, 0);
        if (symbology == u"UPC-E" && text.size() == 8)
            text = expandUpcE(text).value_or(QString());
        if (symbology == u"EAN-13")
            text = text.left(13);
        const QString path = dir + u'/' + relative;
        if (text.isEmpty() || relative.isEmpty() || !QFile::exists(path))
            continue;
        // The picture's number: the last digits of its name.
        static const QRegularExpression number(QStringLiteral("(\\d+)\\D*$"));
        const auto match = number.match(QFileInfo(relative).fileName());
        const bool even = match.hasMatch() && match.captured(1).back().digitValue() % 2 == 0;
        pictures.push_back({path, gtin14(text), even});
    }
    return pictures;
}

struct Tally
{
    int right = 0, wrong = 0;
    double ms = 0;
    void count(const Picture &p, const QString &code)
    {
        if (!code.isEmpty())
            (gtin14(code) == p.want ? right : wrong) += 1;
    }
};

// ZXing-C++ alone, as the comparison scripts call it: the file's picture in
// grey, the retail formats, the reader's own defaults (every row, turned
// pictures, downscaled copies).
QString zxingAlone(const QString &path)
{
    QImageReader reader(path);
    const QImage gray = reader.read().convertToFormat(QImage::Format_Grayscale8);
    using F = ZXing::BarcodeFormat;
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(
        view, ZXing::DecodeHints().setFormats(F::EAN13 | F::EAN8 | F::UPCA | F::UPCE));
    if (!result.isValid())
        return {};
    const QString text = QString::fromStdString(result.text());
    if (result.format() == F::UPCE)
        return expandUpcE(text).value_or(QString());
    return text;
}

// zbar alone, as its own command reads a file: every row and column, the
// best read taken.
QString zbarAlone(const QString &path)
{
    QImageReader reader(path);
    const auto symbols = zbarRetailSymbols(reader.read().convertToFormat(QImage::Format_Grayscale8),
                                           ZbarLines::RowsAndColumns);
    return symbols.empty() ? QString() : symbols.front().code;
}

int corpus(const QString &dir, bool detail)
{
    const std::vector<Picture> pictures = retailPictures(dir);
    if (pictures.empty()) {
        std::fprintf(stderr, "bench_decode: no retail pictures in %s\n", qPrintable(dir));
        return 1;
    }
    Tally ours, zxing, zbar, halves[2];
    int either = 0, firstCodes = 0, extraCodes = 0;
    for (const Picture &p : pictures) {
        QElapsedTimer t;
        t.start();
        QStringList codes;
        try {
            codes = productCodes(readSymbols(loadPicture(p.path)));
        } catch (const Error &) {
        }
        ours.ms += double(t.nsecsElapsed()) / 1e6;
        ours.count(p, codes.value(0));
        halves[p.even ? 0 : 1].count(p, codes.value(0));
        if (!codes.isEmpty()) {
            ++firstCodes;
            extraCodes += int(codes.size()) - 1;
        }

        t.restart();
        const QString byZxing = zxingAlone(p.path);
        zxing.ms += double(t.nsecsElapsed()) / 1e6;
        zxing.count(p, byZxing);

        t.restart();
        const QString byZbar = zbarAlone(p.path);
        zbar.ms += double(t.nsecsElapsed()) / 1e6;
        zbar.count(p, byZbar);
        if (gtin14(byZxing) == p.want || gtin14(byZbar) == p.want)
            ++either;
        if (detail)
            std::fprintf(stderr, "%s\t%s\t%s\t%s\t%s\n", qPrintable(p.path), qPrintable(p.want),
                         qPrintable(codes.join(u',')), qPrintable(gtin14(byZbar)),
                         qPrintable(gtin14(byZxing)));
    }
    if (detail)
        std::fprintf(stderr, "even %d/%d odd %d/%d\n", halves[0].right, halves[0].wrong,
                     halves[1].right, halves[1].wrong);
    const std::string set = QFileInfo(dir).fileName().toStdString() + " photos (" +
                            std::to_string(pictures.size()) + ")";
    const std::string atLeast = "ours>=" + std::to_string(either) + " (zbar or ZXing right)";
    report(set + ": right, ours / ZXing alone", ours.right, zxing.right, atLeast, "pictures");
    report(set + ": wrong, ours / ZXing alone", ours.wrong, zxing.wrong,
           "ours<=" + std::to_string(zxing.wrong), "pictures");
    report(set + ": right, zbar alone / ZXing alone", zbar.right, zxing.right, "-", "pictures");
    report(set + ": wrong, zbar alone / ZXing alone", zbar.wrong, zxing.wrong, "-", "pictures");
    report(set + ": right, zbar or ZXing / ZXing alone", either, zxing.right, "-", "pictures");
    report(set + ": time with file decoding, ours / ZXing alone", ours.ms, zxing.ms, "ratio<=2.5",
           "ms");
    report(set + ": time with file decoding, zbar alone / ZXing alone", zbar.ms, zxing.ms, "-",
           "ms");
    // Every code printed against the first codes: the excess is the codes
    // beyond the first (a price label beside the product's code).
    report(set + ": codes printed, all / the first of each picture", firstCodes + extraCodes,
           firstCodes, "-", "codes");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--corpus") == 0)
        return corpus(QString::fromLocal8Bit(argv[2]),
                      argc == 4 && std::strcmp(argv[3], "--detail") == 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_decode PICTURE SECONDS\n");
        return 2;
    }
    const QString photo = QString::fromLocal8Bit(argv[1]);
    const double seconds = std::max(0.05, std::atof(argv[2]));
    std::vector<double> ours, reference;
    QElapsedTimer total;
    total.start();
    while (total.nsecsElapsed() < qint64(seconds * 1e9) || ours.size() < 3) {
        QElapsedTimer t;
        t.start();
        const QStringList codes = productCodes(readSymbols(loadPicture(photo)));
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        if (codes != QStringList{QStringLiteral("4601234567893")}) {
            std::fprintf(stderr, "bench_decode: read %s\n", qPrintable(codes.join(u',')));
            return 1;
        }
        t.restart();
        const QString byZxing = zxingAlone(photo);
        reference.push_back(double(t.nsecsElapsed()) / 1e6);
        if (byZxing.isEmpty())
            return 1;
    }
    const double o = median(ours), r = median(reference);
    report("decode a 12-megapixel photo file (median)", o, r, "ratio<=1.2", "ms");
    return 0;
}

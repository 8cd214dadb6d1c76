// bench_decode PICTURE SECONDS: reads a photo of an EAN-13 the way the
// program does (scaled to its reading size, every symbol read one at a time),
// against ZXing-C++ reading the same picture at the same size directly with
// its one-symbol call (its call for every symbol aborts the process on this
// kind of photo). Prints the median time of each.
//
// bench_decode --corpus DIR: the retail pictures of ZXing-C++'s test set
// (DIR/MANIFEST.tsv, as the peer corpus lays it out), each loaded once and
// read by the program, by ZXing-C++ alone (the same formats, one call) and by
// zbar alone: right and wrong first codes and the time of all the reads.
#define ZX_USE_UTF8 1
#include "bench_common.h"
#include "lookup/gtin.h"
#include "scan/image_decoder.h"
#include "scan/reader_hints.h"
#include "scan/zbar_reader.h"

#include <QFile>
#include <QHash>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <ZXing/ReadBarcode.h>

#include <cstring>

using namespace lintavo;

namespace {

struct Picture
{
    QImage image;
    QString want; // zero-filled to 14 digits
};

QString gtin14(const QString &code)
{
    return code.isEmpty() ? code : code.rightJustified(14, u'0');
}

std::vector<Picture> retailPictures(const QString &dir)
{
    QFile file(dir + QStringLiteral("/MANIFEST.tsv"));
    std::vector<Picture> pictures;
    if (!file.open(QIODevice::ReadOnly))
        return pictures;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const QStringList header = lines.value(0).split(u'\t');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(u'\t');
        QHash<QString, QString> row;
        for (qsizetype c = 0; c < header.size() && c < cells.size(); ++c)
            row.insert(header[c], cells[c]);
        const QString symbology = row.value(QStringLiteral("symbology"));
        if (symbology != u"EAN-13" && symbology != u"EAN-8" && symbology != u"UPC-A" &&
            symbology != u"UPC-E")
            continue;
        QString text = row.value(QStringLiteral("expected_text_pre_v3 (v1.x/v2.x semantics)"));
        if (text == u"(same)")
            text = row.value(QStringLiteral("expected_text_head_v3"));
        text = text.trimmed().section(u' ', 0, 0);
        if (symbology == u"UPC-E" && text.size() == 8)
            text = expandUpcE(text).value_or(QString());
        if (symbology == u"EAN-13")
            text = text.left(13);
        const QString path = dir + u'/' + row.value(QStringLiteral("png_path"));
        if (text.isEmpty() || row.value(QStringLiteral("png_path")).isEmpty() ||
            !QFile::exists(path))
            continue;
        pictures.push_back({loadPicture(path), gtin14(text)});
    }
    return pictures;
}

int corpus(const QString &dir)
{
    const std::vector<Picture> pictures = retailPictures(dir);
    if (pictures.empty()) {
        std::fprintf(stderr, "bench_decode: no retail pictures in %s\n", qPrintable(dir));
        return 1;
    }
    struct Tally
    {
        int right = 0, wrong = 0;
        double ms = 0;
    };
    const auto count = [](Tally &t, const Picture &p, const QString &code) {
        if (code.isEmpty())
            return;
        (gtin14(code) == p.want ? t.right : t.wrong) += 1;
    };
    Tally ours, zxing, zbar;
    const auto hints = productReaderHints();
    for (const Picture &p : pictures) {
        QElapsedTimer t;
        t.start();
        const QStringList codes = productCodes(readSymbols(p.image));
        ours.ms += double(t.nsecsElapsed()) / 1e6;
        count(ours, p, codes.value(0));

        // ZXing alone: the grey picture at the program's reading size, one
        // call with the program's formats; its UPC-E expanded as ours is.
        t.restart();
        QImage gray = p.image;
        if (std::max(gray.width(), gray.height()) > kReadingSide)
            gray = gray.scaled(kReadingSide, kReadingSide, Qt::KeepAspectRatio,
                               Qt::SmoothTransformation);
        gray = gray.convertToFormat(QImage::Format_Grayscale8);
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                    ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        zxing.ms += double(t.nsecsElapsed()) / 1e6;
        QString text = result.isValid() ? QString::fromStdString(result.text()) : QString();
        if (result.format() == ZXing::BarcodeFormat::UPCE)
            text = expandUpcE(text).value_or(QString());
        const bool retail = result.format() == ZXing::BarcodeFormat::EAN13 ||
                            result.format() == ZXing::BarcodeFormat::EAN8 ||
                            result.format() == ZXing::BarcodeFormat::UPCA ||
                            result.format() == ZXing::BarcodeFormat::UPCE;
        count(zxing, p, retail ? text : QString());

        t.restart();
        const auto z = zbarRetailSymbol(gray);
        zbar.ms += double(t.nsecsElapsed()) / 1e6;
        count(zbar, p, z ? z->code : QString());
    }
    const std::string n = std::to_string(pictures.size());
    report("retail photos (" + n + "): right, ours / ZXing alone", ours.right, zxing.right,
           "ours>=135", "pictures");
    report("retail photos (" + n + "): wrong, ours / ZXing alone", ours.wrong, zxing.wrong,
           "ours<=1", "pictures");
    report("retail photos (" + n + "): right, zbar alone / ZXing alone", zbar.right, zxing.right,
           "-", "pictures");
    report("retail photos (" + n + "): wrong, zbar alone / ZXing alone", zbar.wrong, zxing.wrong,
           "-", "pictures");
    report("retail photos (" + n + "): time, ours / ZXing alone", ours.ms, zxing.ms, "ratio<=3",
           "ms");
    report("retail photos (" + n + "): time, zbar alone / ZXing alone", zbar.ms, zxing.ms, "-",
           "ms");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--corpus") == 0)
        return corpus(QString::fromLocal8Bit(argv[2]));
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_decode PICTURE SECONDS\n");
        return 2;
    }
    const QImage photo = loadPicture(QString::fromLocal8Bit(argv[1]));
    const double seconds = std::max(0.05, std::atof(argv[2]));
    // The reference gets the picture at the size the program reads it, in
    // the reader's own pixel format.
    const QImage sized =
        photo.scaled(kReadingSide, kReadingSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_Grayscale8);
    const auto hints = productReaderHints();
    std::vector<double> ours, reference;
    QElapsedTimer total;
    total.start();
    while (total.nsecsElapsed() < qint64(seconds * 1e9) || ours.size() < 3) {
        QElapsedTimer t;
        t.start();
        const QStringList codes = productCodes(readSymbols(sized));
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        if (codes != QStringList{QStringLiteral("4601234567893")}) {
            std::fprintf(stderr, "bench_decode: read %s\n", qPrintable(codes.join(u',')));
            return 1;
        }
        t.restart();
        const ZXing::ImageView view(sized.constBits(), sized.width(), sized.height(),
                                    ZXing::ImageFormat::Lum, int(sized.bytesPerLine()));
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        reference.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!result.isValid())
            return 1;
    }
    const double o = median(ours), r = median(reference);
    report("decode a 12-megapixel photo (median)", o, r, "ratio<=1.2", "ms");
    return 0;
}

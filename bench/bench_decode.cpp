// bench_decode PICTURE SECONDS: reads a photo of an EAN-13 the way the
// program does (scaled to its reading size, every symbol read one at a time),
// against ZXing-C++ reading the same picture at the same size directly with
// its one-symbol call (its call for every symbol aborts the process on this
// kind of photo). Prints the median time of each.
#define ZX_USE_UTF8 1
#include "bench_common.h"
#include "scan/image_decoder.h"
#include "scan/reader_hints.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <ZXing/ReadBarcode.h>

using namespace lintavo;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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

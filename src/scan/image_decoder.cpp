#define ZX_USE_UTF8 1
#include "scan/image_decoder.h"

#include "platform/digits.h"
#include "platform/error.h"
#include "scan/gs1_code.h"
#include "scan/reader_hints.h"

#include <QImageReader>
#include <ZXing/ReadBarcode.h>

#include <algorithm>

namespace lintavo {

namespace {

constexpr int kMaxSymbols = 8;

bool isRetail(ZXing::BarcodeFormat format)
{
    using F = ZXing::BarcodeFormat;
    return format == F::EAN13 || format == F::EAN8 || format == F::UPCA || format == F::UPCE;
}

QString codeOf(const ZXing::Result &result, const QString &text)
{
    if (isRetail(result.format()))
        return isAllDigits(text) ? text : QString();
    return productCodeFromText(text).value_or(QString());
}

bool isLinear(ZXing::BarcodeFormat format)
{
    using F = ZXing::BarcodeFormat;
    return isRetail(format) || format == F::Code128 || format == F::DataBar ||
           format == F::DataBarExpanded;
}

// Paints the symbol's area white (a margin around it included), so that the
// next read finds another symbol. A linear symbol's position is the line it
// was read along: its bars reach up and down from there, so its whole height
// (at most as tall as it is wide) goes.
void blotOut(QImage &gray, const ZXing::Position &position, bool linear)
{
    int left = gray.width(), top = gray.height(), right = 0, bottom = 0;
    for (const auto &p : position) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const int width = right - left;
    const int marginX = std::max(8, linear ? width / 12 : width / 4);
    const int marginY = linear ? std::max(8, width * 3 / 4) : std::max(8, (bottom - top) / 4);
    left = std::max(0, left - marginX);
    top = std::max(0, top - marginY);
    right = std::min(gray.width() - 1, right + marginX);
    bottom = std::min(gray.height() - 1, bottom + marginY);
    for (int y = top; y <= bottom; ++y)
        std::fill_n(gray.scanLine(y) + left, right - left + 1, uchar(255));
}

// The symbols of the picture read at most `longest` pixels on its longest side.
std::vector<ReadSymbol> readAt(const QImage &image, int longest)
{
    QImage gray = image;
    if (std::max(gray.width(), gray.height()) > longest)
        gray = gray.scaled(longest, longest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    gray = gray.convertToFormat(QImage::Format_Grayscale8);
    // A white border: a code cut tight at the picture's edge (a screenshot)
    // still has the quiet zone the reader looks for.
    {
        constexpr int kBorder = 16;
        QImage framed(gray.width() + 2 * kBorder, gray.height() + 2 * kBorder,
                      QImage::Format_Grayscale8);
        framed.fill(255);
        for (int y = 0; y < gray.height(); ++y)
            std::copy_n(gray.constScanLine(y), gray.width(),
                        framed.scanLine(y + kBorder) + kBorder);
        gray = std::move(framed);
    }

    const auto hints = productReaderHints();
    const auto quickHints = ZXing::DecodeHints(hints).setTryHarder(false).setTryRotate(false);
    struct Found
    {
        ReadSymbol symbol;
        int x, y;
    };
    std::vector<Found> found;
    for (int i = 0; i < kMaxSymbols; ++i) {
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                    ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
        // One symbol per call: ReadBarcodes can abort on some pictures. The
        // first read looks hard (every row, turned pictures); the reads for
        // further symbols look as a scanner does, which costs a fraction.
        const ZXing::Result result = ZXing::ReadBarcode(view, found.empty() ? hints : quickHints);
        if (!result.isValid())
            break;
        const QString text = QString::fromStdString(result.text());
        const QString format = QString::fromLatin1(ZXing::ToString(result.format()));
        // The same symbol read again: nothing else is left to find.
        if (std::any_of(found.begin(), found.end(), [&](const auto &f) {
                return f.symbol.text == text && f.symbol.format == format;
            }))
            break;
        ReadSymbol symbol{format, text, codeOf(result, text)};
        const auto &p = result.position();
        found.push_back({std::move(symbol), std::min({p[0].x, p[1].x, p[2].x, p[3].x}),
                         std::min({p[0].y, p[1].y, p[2].y, p[3].y})});
        blotOut(gray, p, isLinear(result.format()));
    }
    // Reading order: rows of symbols from the top, each row from the left.
    const int row = std::max(1, gray.height() / 20);
    std::stable_sort(found.begin(), found.end(), [row](const Found &a, const Found &b) {
        if (a.y / row != b.y / row)
            return a.y < b.y;
        return a.x < b.x;
    });
    std::vector<ReadSymbol> symbols;
    for (Found &f : found)
        symbols.push_back(std::move(f.symbol));
    return symbols;
}

} // namespace

std::vector<ReadSymbol> readSymbols(const QImage &image)
{
    if (image.isNull())
        return {};
    const int longest = std::min(kReadingSide, std::max(image.width(), image.height()));
    std::vector<ReadSymbol> symbols = readAt(image, longest);
    // Nothing read: once more at half the size, where averaging the pixels
    // quietens the noise of a poor camera.
    if (symbols.empty() && longest >= 400)
        symbols = readAt(image, longest / 2);
    return symbols;
}

QStringList productCodes(const std::vector<ReadSymbol> &symbols)
{
    QStringList codes;
    for (const ReadSymbol &s : symbols) {
        if (!s.code.isEmpty())
            codes << s.code;
    }
    return codes;
}

QImage loadPicture(const QString &path)
{
    QImageReader reader(path);
    // Allow photos of today's cameras, refuse absurd sizes.
    QImageReader::setAllocationLimit(512);
    QImage image;
    if (!reader.read(&image))
        throw Error(QStringLiteral("Не удаётся прочитать изображение '%1': %2")
                        .arg(path, reader.errorString()));
    return image;
}

} // namespace lintavo

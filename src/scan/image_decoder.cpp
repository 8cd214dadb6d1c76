#define ZX_USE_UTF8 1
#include "scan/image_decoder.h"

#include "lookup/gtin.h"
#include "platform/digits.h"
#include "platform/error.h"
#include "scan/gs1_code.h"
#include "scan/reader_hints.h"
#include "scan/zbar_reader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QScopeGuard>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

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
    if (!isRetail(result.format()))
        return productCodeFromText(text).value_or(QString());
    if (!isAllDigits(text))
        return {};
    // The reader gives a UPC-E as its own 8 digits: the product's code is
    // the UPC-A it stands for.
    if (result.format() == ZXing::BarcodeFormat::UPCE) {
        const auto upca = expandUpcE(text);
        return upca ? canonicalCode(*upca) : QString();
    }
    return canonicalCode(text);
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

// The symbols of a grey picture, read with these hints (the first symbol;
// further ones as a scanner looks).
std::vector<ReadSymbol> readGray(QImage gray, const ZXing::DecodeHints &hints)
{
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

// The picture's grey range stretched to black and white: the darkest and
// the lightest hundredth of the pixels clipped.
QImage stretchContrast(const QImage &gray)
{
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            ++histogram[line[x]];
    }
    const qint64 clip = qint64(gray.width()) * gray.height() / 100;
    int low = 0, high = 255;
    for (qint64 sum = 0; low < 255 && (sum += histogram[size_t(low)]) <= clip;)
        ++low;
    for (qint64 sum = 0; high > 0 && (sum += histogram[size_t(high)]) <= clip;)
        --high;
    if (high <= low)
        return gray;
    std::array<uchar, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[size_t(v)] = uchar(std::clamp((v - low) * 255 / (high - low), 0, 255));
    QImage out = gray;
    for (int y = 0; y < out.height(); ++y) {
        uchar *line = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x)
            line[x] = table[line[x]];
    }
    return out;
}

QImage withBorder(const QImage &gray, int border)
{
    QImage framed(gray.width() + 2 * border, gray.height() + 2 * border, QImage::Format_Grayscale8);
    framed.fill(255);
    for (int y = 0; y < gray.height(); ++y)
        std::copy_n(gray.constScanLine(y), gray.width(), framed.scanLine(y + border) + border);
    return framed;
}

// Edges made steeper (unsharp masking against a 3 x 3 mean): the bars of a
// blurred photo stand apart again.
QImage sharpened(const QImage &gray, int percent)
{
    QImage out(gray.size(), QImage::Format_Grayscale8);
    const int w = gray.width(), h = gray.height();
    for (int y = 0; y < h; ++y) {
        const uchar *above = gray.constScanLine(std::max(0, y - 1));
        const uchar *line = gray.constScanLine(y);
        const uchar *below = gray.constScanLine(std::min(h - 1, y + 1));
        uchar *target = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int l = std::max(0, x - 1), r = std::min(w - 1, x + 1);
            const int mean = (above[l] + above[x] + above[r] + line[l] + line[x] + line[r] +
                              below[l] + below[x] + below[r]) /
                             9;
            target[x] = uchar(std::clamp(line[x] + (line[x] - mean) * percent / 100, 0, 255));
        }
    }
    return out;
}

// The second reader's code, where a second read agrees: zbar reads damaged
// codes ZXing does not, and misreads some. In the part of the picture where
// zbar found its code, ZXing looks once more (as it is, larger, with either
// threshold): what ZXing reads there is taken, whether zbar's code or not.
// Where ZXing reads nothing, zbar's code counts only when zbar reads it again
// in the upper half of that part and in the lower half on their own: other
// lines of the bars, other pixels.
std::vector<ReadSymbol> confirmedZbarRead(const QImage &gray)
{
    const auto candidate = zbarRetailSymbol(gray);
    if (!candidate)
        return {};
    // zbar places a linear code along the lines it read it on; a place too
    // narrow to hold the bars says nothing of where they are.
    QRect found = candidate->area;
    if (found.width() < 40)
        found = gray.rect();
    const int marginX = std::max(10, found.width() / 5);
    const int marginY = std::max(20, found.width() / 2);
    const QRect area =
        found.adjusted(-marginX, -marginY, marginX, marginY).intersected(gray.rect());
    const QImage part = gray.copy(area);
    using F = ZXing::BarcodeFormat;
    const auto hints = ZXing::DecodeHints()
                           .setFormats(F::EAN13 | F::EAN8 | F::UPCA | F::UPCE)
                           .setTryHarder(true)
                           .setTryRotate(false);
    for (const int factor : {1, 2, 3}) {
        const QImage view = factor == 1
                                ? part
                                : part.scaled(part.width() * factor, part.height() * factor,
                                              Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (const auto binarizer :
             {ZXing::Binarizer::LocalAverage, ZXing::Binarizer::FixedThreshold}) {
            const ZXing::ImageView pixels(view.constBits(), view.width(), view.height(),
                                          ZXing::ImageFormat::Lum, int(view.bytesPerLine()));
            const ZXing::Result result =
                ZXing::ReadBarcode(pixels, ZXing::DecodeHints(hints).setBinarizer(binarizer));
            if (!result.isValid())
                continue;
            const QString text = QString::fromStdString(result.text());
            const QString code = codeOf(result, text);
            if (!code.isEmpty())
                return {
                    ReadSymbol{QString::fromLatin1(ZXing::ToString(result.format())), text, code}};
        }
    }
    const int middle = (found.top() + found.bottom()) / 2;
    const QRect halves[] = {QRect(QPoint(area.left(), area.top()), QPoint(area.right(), middle)),
                            QRect(QPoint(area.left(), middle + 1), area.bottomRight())};
    for (const QRect &half : halves) {
        const auto again = zbarRetailSymbol(gray.copy(half));
        if (!again || again->code != candidate->code)
            return {};
    }
    return {ReadSymbol{QStringLiteral("zbar"), candidate->code, candidate->code}};
}

} // namespace

std::vector<ReadSymbol> readSymbols(const QImage &image)
{
    if (image.isNull())
        return {};
    QImage gray = image;
    if (std::max(gray.width(), gray.height()) > kReadingSide)
        gray =
            gray.scaled(kReadingSide, kReadingSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    gray = gray.convertToFormat(QImage::Format_Grayscale8);
    const auto hints = productReaderHints();
    std::vector<ReadSymbol> symbols = readGray(gray, hints);
    if (!productCodes(symbols).isEmpty())
        return symbols;

    // Nothing read: the same reader on the picture seen otherwise, the
    // first way that finds a product code wins. Each of these reads codes
    // the plain read misses (measured on photos of goods) without misreading
    // the ones it reads.
    // They look for the retail symbols only, the way they lie in the picture
    // (the first read tried the others and the picture turned).
    using F = ZXing::BarcodeFormat;
    const auto retail = ZXing::DecodeHints()
                            .setFormats(F::EAN13 | F::EAN8 | F::UPCA | F::UPCE)
                            .setTryHarder(true)
                            .setTryRotate(false);
    const auto fixedThreshold =
        ZXing::DecodeHints(retail).setBinarizer(ZXing::Binarizer::FixedThreshold);
    const std::function<std::vector<ReadSymbol>()> others[] = {
        // A dim or washed-out photo: its grey range stretched, then cut at
        // the middle grey.
        [&] { return readGray(stretchContrast(gray), fixedThreshold); },
        // Thin bars of a small picture: more pixels per bar.
        [&] {
            if (std::max(gray.width(), gray.height()) * 3 / 2 > kReadingSide)
                return std::vector<ReadSymbol>{};
            return readGray(gray.scaled(gray.width() * 3 / 2, gray.height() * 3 / 2,
                                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                            retail);
        },
        // A small, blurred photo (a close-up of the code): twice the size,
        // its edges steepened, its grey range stretched, cut at the middle
        // grey.
        [&] {
            if (std::max(gray.width(), gray.height()) > 640)
                return std::vector<ReadSymbol>{};
            const QImage larger = gray.scaled(gray.width() * 2, gray.height() * 2,
                                              Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            return readGray(stretchContrast(sharpened(larger, 150)), fixedThreshold);
        },
        // A code cut tight at the picture's edge (a screenshot): a white
        // border gives it the quiet zone the reader looks for.
        [&] {
            return readGray(withBorder(gray, 16), ZXing::DecodeHints(hints).setTryRotate(false));
        },
        // A noisy picture at half the size, where averaging the pixels
        // quietens the noise of a poor camera.
        [&] {
            if (std::max(gray.width(), gray.height()) < 400)
                return std::vector<ReadSymbol>{};
            return readGray(gray.scaled(gray.width() / 2, gray.height() / 2, Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation),
                            retail);
        },
        // The second reader, zbar, reads damaged codes the first does not,
        // and misreads some: its code counts only when the first reader,
        // looking at just that part of the picture, reads the same.
        [&] { return confirmedZbarRead(gray); },
    };
    for (const auto &read : others) {
        symbols = read();
        if (!productCodes(symbols).isEmpty())
            return symbols;
    }
    return {};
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
    const auto refuse = [&path](const QString &reason) {
        return Error(QStringLiteral("Не удаётся прочитать изображение '%1': %2").arg(path, reason));
    };
    // Only a regular file is read, and only from memory: a FIFO or a device
    // would block or never end, and nothing inside a picture can make the
    // reader open another file.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            throw refuse(QStringLiteral("файл не найден"));
        if (error == ELOOP)
            throw refuse(QStringLiteral("ссылки на файл образуют петлю"));
        if (error == EACCES)
            throw refuse(QStringLiteral("нет прав на чтение файла"));
        throw refuse(QString::fromLocal8Bit(std::strerror(error)));
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        throw refuse(QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISDIR(info.st_mode))
        throw refuse(QStringLiteral("это папка, а не файл"));
    if (!S_ISREG(info.st_mode))
        throw refuse(QStringLiteral("это не обычный файл"));
    constexpr qint64 kMaxFileBytes = 256LL << 20;
    if (info.st_size > kMaxFileBytes)
        throw refuse(QStringLiteral("файл больше 256 МБ"));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly))
        throw refuse(file.errorString());
    const QByteArray bytes = file.read(kMaxFileBytes);
    file.close();

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Raster pictures only: a drawing (SVG) is refused, whatever its name.
    static const QByteArrayList kRaster{"png", "jpeg", "jpg", "bmp", "gif", "tiff", "tif", "webp"};
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty())
        throw refuse(QStringLiteral("это не изображение или его формат не поддерживается"));
    if (!kRaster.contains(format))
        throw refuse(QStringLiteral("формат %1 не поддерживается: нужен PNG, JPEG, BMP, GIF, TIFF "
                                    "или WebP")
                         .arg(QString::fromLatin1(format.toUpper())));
    // Allow photos of today's cameras, refuse absurd sizes.
    QImageReader::setAllocationLimit(512);
    QImage image;
    if (!reader.read(&image))
        throw refuse(reader.errorString());
    return image;
}

} // namespace lintavo

#define ZX_USE_UTF8 1
#include "scan/image_decoder.h"

#include "codes/digits.h"
#include "codes/gtin.h"
#include "picture/jpeg_image.h"
#include "platform/error.h"
#include "platform/outside_text.h"
#include "scan/gray_image.h"
#include "scan/gs1_code.h"
#include "scan/reader_hints.h"
#include "scan/zbar_reader.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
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
#include <tuple>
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
    return canonicalGtin(text);
}

bool isLinear(ZXing::BarcodeFormat format)
{
    using F = ZXing::BarcodeFormat;
    return isRetail(format) || format == F::Code128 || format == F::DataBar ||
           format == F::DataBarExpanded;
}

// The rectangle a reader's corner points span.
QRect boundingBox(const ZXing::Position &position)
{
    int left = position[0].x, top = position[0].y, right = left, bottom = top;
    for (const auto &p : position) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Paints the symbol's area white (a margin around it included), so that the
// next read finds another symbol. A linear symbol's position is the line it
// was read along: its bars reach up and down from there, so its whole height
// (at most as tall as it is wide) goes.
void blotOut(QImage &gray, const QRect &box, bool linear)
{
    const int width = box.right() - box.left();
    const int marginX = std::max(8, linear ? width / 12 : width / 4);
    const int marginY =
        linear ? std::max(8, width * 3 / 4) : std::max(8, (box.bottom() - box.top()) / 4);
    const QRect area = box.adjusted(-marginX, -marginY, marginX, marginY).intersected(gray.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::fill_n(gray.scanLine(y) + area.left(), area.width(), uchar(255));
}

// The symbols of a grey picture, read with these hints (the first symbol;
// further ones as a scanner looks).
std::vector<ReadSymbol> readGray(QImage gray, const ZXing::DecodeHints &hints)
{
    const auto quickHints = ZXing::DecodeHints(hints).setTryHarder(false).setTryRotate(false);
    std::vector<ReadSymbol> found;
    for (int i = 0; i < kMaxSymbols; ++i) {
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                    ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
        // One symbol per call: ReadBarcodes can abort on some pictures. The
        // first read looks hard (every row, turned pictures); the reads for
        // further symbols look as a scanner does, which costs a fraction.
        const ZXing::Result result = ZXing::ReadBarcode(view, found.empty() ? hints : quickHints);
        if (!result.isValid())
            break;
        // The code comes from the symbol's own text (a GS separates GS1
        // elements); what is kept of the text is outside text.
        const QString raw = QString::fromStdString(result.text());
        const QString text = cleanOutsideText(raw);
        const QString format = QString::fromLatin1(ZXing::ToString(result.format()));
        // The same symbol read again: nothing else is left to find.
        if (std::any_of(found.begin(), found.end(),
                        [&](const ReadSymbol &f) { return f.text == text && f.format == format; }))
            break;
        const QRect box = boundingBox(result.position());
        found.push_back(ReadSymbol{format, text, codeOf(result, raw), box, 1});
        blotOut(gray, box, isLinear(result.format()));
    }
    // Reading order: rows of symbols from the top, each row from the left.
    const int row = std::max(1, gray.height() / 20);
    std::stable_sort(found.begin(), found.end(), [row](const ReadSymbol &a, const ReadSymbol &b) {
        if (a.area.top() / row != b.area.top() / row)
            return a.area.top() < b.area.top();
        return a.area.left() < b.area.left();
    });
    return found;
}

// The picture in grey with its longest side at most about the reading size:
// one up to an eighth longer (a photo made smaller while decoding, in
// eighths) is read as it is.
QImage readingCopy(const QImage &image)
{
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const int longest = std::max(gray.width(), gray.height());
    if (longest <= kReadingSide + kReadingSide / 8)
        return gray;
    return shrunk(gray, int(qint64(gray.width()) * kReadingSide / longest),
                  int(qint64(gray.height()) * kReadingSide / longest));
}

// How many of zbar's scan lines must read the same code for it to count
// without another read agreeing.
constexpr int kTrustedZbarLines = 9;

// Two different codes read over one place: one symbol misread one way or
// the other.
bool readTwoWays(const std::vector<ZbarSymbol> &symbols)
{
    const auto around = [](const QRect &r) {
        const int margin = std::max(10, std::max(r.width(), r.height()) / 4);
        return r.adjusted(-margin, -margin, margin, margin);
    };
    const ZbarSymbol &best = symbols.front();
    return std::any_of(symbols.begin() + 1, symbols.end(), [&](const ZbarSymbol &other) {
        return other.code != best.code && around(other.area).intersects(around(best.area));
    });
}

// What ZXing reads in a part of the picture, looking for one symbology (the
// one zbar saw, told by its guard bars): as it is and twice as large, with
// either threshold.
std::optional<ReadSymbol> zxingLooksAgain(const QImage &part, const QString &format, bool turned)
{
    using F = ZXing::BarcodeFormat;
    const ZXing::BarcodeFormats formats = format == u"EAN-8"   ? F::EAN8
                                          : format == u"UPC-E" ? F::UPCE
                                                               : F::EAN13 | F::UPCA;
    const auto hints =
        ZXing::DecodeHints().setFormats(formats).setTryHarder(true).setTryRotate(turned);
    for (const int factor : {1, 2}) {
        const QImage view =
            factor == 1 ? part : resampled(part, part.width() * factor, part.height() * factor);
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
                return ReadSymbol{
                    QString::fromLatin1(ZXing::ToString(result.format())), text, code, {}, 2};
        }
    }
    return std::nullopt;
}

// The two halves of an area on either side of a line through centre that
// runs along the bars' length: other scan lines of the same bars.
std::array<QRect, 2> halvesAlong(const QRect &area, QPoint centre, bool turned)
{
    if (turned)
        return {QRect(area.topLeft(), QPoint(centre.x(), area.bottom())),
                QRect(QPoint(centre.x() + 1, area.top()), area.bottomRight())};
    return {QRect(area.topLeft(), QPoint(area.right(), centre.y())),
            QRect(QPoint(area.left(), centre.y() + 1), area.bottomRight())};
}

// The second reader's code, where it stands on its own or a second read
// agrees: zbar reads damaged codes ZXing does not, and misreads some. A
// symbol read two ways counts neither. In the part of the picture where zbar
// found its code, ZXing looks once more: what ZXing reads there is taken,
// whether zbar's code or not. Where ZXing reads nothing, zbar's code counts
// when enough of its lines read it, or when zbar reads it again in either
// half of that part on their own: other lines of the bars, other pixels.
std::vector<ReadSymbol> confirmedZbarRead(const QImage &gray)
{
    const auto symbols = zbarRetailSymbols(gray, ZbarLines::RowsAndColumns);
    if (symbols.empty() || readTwoWays(symbols))
        return {};
    const ZbarSymbol &candidate = symbols.front();
    const bool turned = candidate.acrossColumns;
    // zbar places a linear code along the lines it read it on; a place too
    // narrow to hold the bars says nothing of where they are.
    QRect found = candidate.area;
    const int length = turned ? found.height() : found.width();
    if (length < 40)
        found = gray.rect();
    const int along = std::max(10, length / 5), across = std::max(20, length / 2);
    const QRect area = (turned ? found.adjusted(-across, -along, across, along)
                               : found.adjusted(-along, -across, along, across))
                           .intersected(gray.rect());
    if (auto second = zxingLooksAgain(gray.copy(area), candidate.format, turned)) {
        second->area = area;
        return {*second};
    }
    const ReadSymbol zbarRead{candidate.format, candidate.text, candidate.code, candidate.area, 1};
    if (candidate.quality >= kTrustedZbarLines)
        return {zbarRead};
    for (const QRect &half : halvesAlong(area, found.center(), turned)) {
        const auto again = zbarRetailSymbols(gray.copy(half),
                                             turned ? ZbarLines::RowsAndColumns : ZbarLines::Rows);
        if (again.empty() || again.front().code != candidate.code)
            return {};
    }
    return {zbarRead};
}

// The symbols in the order they matter to a shop: product codes first, a
// code valid everywhere before a shop's own (a price label beside the
// product's code), then the one more reads agreed on, then the larger in
// the picture; the reading order among equals. Symbols that hold no
// product code come last. A symbol's size is its longer side: a linear
// symbol's place is the lines it was read along.
std::vector<ReadSymbol> ordered(std::vector<ReadSymbol> symbols)
{
    // A code read by more than one symbol (the bars and a DataMatrix) counts
    // every read of each.
    QHash<QString, int> reads;
    for (const ReadSymbol &s : symbols)
        reads[s.code] += s.readers;
    const auto rank = [&reads](const ReadSymbol &s) {
        return std::make_tuple(s.code.isEmpty(),
                               !s.code.isEmpty() && isRestrictedCirculation(s.code),
                               -reads.value(s.code), -std::max(s.area.width(), s.area.height()));
    };
    std::stable_sort(
        symbols.begin(), symbols.end(),
        [&rank](const ReadSymbol &a, const ReadSymbol &b) { return rank(a) < rank(b); });
    return symbols;
}

} // namespace

std::vector<ReadSymbol> readSymbols(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage gray = readingCopy(image);
    // The retail symbols first, read as hard as the reader can (every row,
    // turned pictures). Where the bars hold a product code, that is the
    // product's code: a marking code's DataMatrix beside them carries the
    // same GTIN, and looking for it would cost more than reading the bars.
    // Else the other symbologies, as hard.
    const auto hints = productReaderHints();
    std::vector<ReadSymbol> symbols =
        readGray(gray, ZXing::DecodeHints(hints).setFormats(retailFormats()));
    if (productCodes(symbols).isEmpty())
        symbols = readGray(gray, ZXing::DecodeHints(hints).setFormats(otherProductFormats()));
    if (!productCodes(symbols).isEmpty())
        return ordered(std::move(symbols));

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
        [&] { return readGray(cutAtStretchedMiddle(gray), fixedThreshold); },
        // Thin bars of a small picture: more pixels per bar.
        [&] {
            if (std::max(gray.width(), gray.height()) * 3 / 2 > kReadingSide)
                return std::vector<ReadSymbol>{};
            return readGray(resampled(gray, gray.width() * 3 / 2, gray.height() * 3 / 2), retail);
        },
        // A code cut tight at the picture's edge (a screenshot): a white
        // border gives it the quiet zone the reader looks for.
        [&] {
            return readGray(withBorder(gray, 16),
                            ZXing::DecodeHints(hints).setTryHarder(false).setTryRotate(false));
        },
        // A noisy picture at half the size, where averaging the pixels
        // quietens the noise of a poor camera.
        [&] {
            if (std::max(gray.width(), gray.height()) < 400)
                return std::vector<ReadSymbol>{};
            return readGray(shrunk(gray, gray.width() / 2, gray.height() / 2), retail);
        },
        // The second reader, zbar, reads damaged codes the first does not,
        // and misreads some: its code counts only when the first reader,
        // looking at just that part of the picture, reads the same.
        [&] { return confirmedZbarRead(gray); },
        // A small, blurred photo (a close-up of the code): twice the size,
        // its edges steepened, its grey range stretched, cut at the middle
        // grey.
        [&] {
            if (std::max(gray.width(), gray.height()) > 640)
                return std::vector<ReadSymbol>{};
            const QImage larger = resampled(gray, gray.width() * 2, gray.height() * 2);
            return readGray(cutAtStretchedMiddle(sharpened(larger, 150)), fixedThreshold);
        },
    };
    for (const auto &read : others) {
        symbols = ordered(read());
        if (!productCodes(symbols).isEmpty())
            return symbols;
    }
    return {};
}

QStringList productCodes(const std::vector<ReadSymbol> &symbols)
{
    QStringList codes;
    for (const ReadSymbol &s : symbols) {
        if (!s.code.isEmpty() && !codes.contains(s.code))
            codes << s.code;
    }
    return codes;
}

QImage loadPicture(const QString &path)
{
    const auto refuse = [&path](const QString &reason) {
        // The file's name came from outside: kept as outside text.
        return Error(QStringLiteral("Не удаётся прочитать изображение '%1': %2")
                         .arg(cleanOutsideText(path, 1024), reason));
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
    constexpr int kAllocationMegabytes = 512;
    constexpr qint64 kMaxPixels = (qint64(kAllocationMegabytes) << 20) / 4; // 4 bytes a pixel
    QImageReader::setAllocationLimit(kAllocationMegabytes);
    if (format == "jpeg" || format == "jpg") {
        // A photo: its brightness alone, made smaller while decoding as far
        // as the reading size allows.
        const QImage gray = decodeJpegGray(bytes, kReadingSide, kMaxPixels);
        if (!gray.isNull())
            return gray;
    }
    QImage image;
    if (!reader.read(&image))
        throw refuse(reader.errorString());
    return image;
}

} // namespace lintavo

#define ZX_USE_UTF8 1
#include "scan/image_decoder.h"

#include "lookup/gtin.h"
#include "picture/jpeg_image.h"
#include "platform/digits.h"
#include "platform/error.h"
#include "platform/outside_text.h"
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
        // The code comes from the symbol's own text (a GS separates GS1
        // elements); what is kept of the text is outside text.
        const QString raw = QString::fromStdString(result.text());
        const QString text = cleanOutsideText(raw);
        const QString format = QString::fromLatin1(ZXing::ToString(result.format()));
        // The same symbol read again: nothing else is left to find.
        if (std::any_of(found.begin(), found.end(), [&](const auto &f) {
                return f.symbol.text == text && f.symbol.format == format;
            }))
            break;
        const auto &p = result.position();
        const int left = std::min({p[0].x, p[1].x, p[2].x, p[3].x});
        const int top = std::min({p[0].y, p[1].y, p[2].y, p[3].y});
        const int right = std::max({p[0].x, p[1].x, p[2].x, p[3].x});
        const int bottom = std::max({p[0].y, p[1].y, p[2].y, p[3].y});
        ReadSymbol symbol{format, text, codeOf(result, raw),
                          QRect(QPoint(left, top), QPoint(right, bottom)), 1};
        found.push_back({std::move(symbol), left, top});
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

// The picture in black and white, cut where the middle grey of its
// stretched grey range lies: the darkest and the lightest hundredth of the
// pixels clipped, the rest spread over the whole range, then cut at 127 as
// the reader's fixed threshold does. A dim or washed-out photo keeps its bars.
QImage cutAtStretchedMiddle(QImage gray)
{
    // Four counts side by side: a run of equal pixels (a bar) does not wait
    // on one counter.
    std::array<std::array<quint32, 256>, 4> counts{};
    const int w = gray.width();
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *line = gray.constScanLine(y);
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            ++counts[0][line[x]];
            ++counts[1][line[x + 1]];
            ++counts[2][line[x + 2]];
            ++counts[3][line[x + 3]];
        }
        for (; x < w; ++x)
            ++counts[0][line[x]];
    }
    std::array<qint64, 256> histogram{};
    for (size_t v = 0; v < 256; ++v)
        histogram[v] = qint64(counts[0][v]) + counts[1][v] + counts[2][v] + counts[3][v];
    const qint64 clip = qint64(w) * gray.height() / 100;
    int low = 0, high = 255;
    for (qint64 sum = 0; low < 255 && (sum += histogram[size_t(low)]) <= clip;)
        ++low;
    for (qint64 sum = 0; high > 0 && (sum += histogram[size_t(high)]) <= clip;)
        --high;
    if (high <= low)
        return gray;
    // The lightest grey still black once stretched.
    int black = low;
    while (black < 255 && (black + 1 - low) * 255 / (high - low) <= 127)
        ++black;
    for (int y = 0; y < gray.height(); ++y) {
        uchar *line = gray.scanLine(y);
        for (int x = 0; x < w; ++x)
            line[x] = line[x] <= black ? 0 : 255;
    }
    return gray;
}

QImage withBorder(const QImage &gray, int border)
{
    QImage framed(gray.width() + 2 * border, gray.height() + 2 * border, QImage::Format_Grayscale8);
    framed.fill(255);
    for (int y = 0; y < gray.height(); ++y)
        std::copy_n(gray.constScanLine(y), gray.width(), framed.scanLine(y + border) + border);
    return framed;
}

// A grey picture at another size, each new pixel mixed from the four
// nearest (bilinear, pixel centres kept in place): for making it larger, or
// smaller by less than half. Qt's smooth scaling takes a detour through
// 32-bit colour, four times the work for a grey picture.
QImage resampled(const QImage &gray, int width, int height)
{
    QImage out(width, height, QImage::Format_Grayscale8);
    const int w = gray.width(), h = gray.height();
    if (out.isNull() || w == 0 || h == 0)
        return out;
    // Where each new column and row falls: the old one before it, the one
    // after it (the last one at the edge) and how far towards that, in
    // 256ths.
    struct Place
    {
        std::vector<int> before, after, toward;
    };
    const auto place = [](int to, int from) {
        Place p{std::vector<int>(static_cast<size_t>(to)),
                std::vector<int>(static_cast<size_t>(to)),
                std::vector<int>(static_cast<size_t>(to))};
        for (size_t i = 0; i < size_t(to); ++i) {
            const int pos =
                int(std::max<qint64>(0, ((2 * qint64(i) + 1) * from * 256 / to - 256) / 2));
            p.before[i] = std::min(pos >> 8, from - 1);
            p.after[i] = std::min(p.before[i] + 1, from - 1);
            p.toward[i] = pos & 255;
        }
        return p;
    };
    const Place columns = place(width, w);
    const Place rows = place(height, h);
    std::vector<int> mixed(static_cast<size_t>(w));
    for (int y = 0; y < height; ++y) {
        const int below = rows.toward[size_t(y)];
        const uchar *upper = gray.constScanLine(rows.before[size_t(y)]);
        const uchar *lower = gray.constScanLine(rows.after[size_t(y)]);
        for (int x = 0; x < w; ++x)
            mixed[size_t(x)] = upper[x] * (256 - below) + lower[x] * below;
        uchar *target = out.scanLine(y);
        for (size_t x = 0; x < size_t(width); ++x) {
            const int right = columns.toward[x];
            target[x] = uchar((mixed[size_t(columns.before[x])] * (256 - right) +
                               mixed[size_t(columns.after[x])] * right + (1 << 15)) >>
                              16);
        }
    }
    return out;
}

// A grey picture at a fraction of its size: each block of factor x factor
// pixels averaged into one, then resampled to the exact size. Averaging
// quietens a camera's noise where picking pixels would alias the bars.
QImage shrunk(const QImage &gray, int width, int height)
{
    const int factor = std::max(
        1, std::min(gray.width() / std::max(1, width), gray.height() / std::max(1, height)));
    if (factor == 1)
        return resampled(gray, width, height);
    const int w = gray.width() / factor, h = gray.height() / factor;
    QImage blocks(w, h, QImage::Format_Grayscale8);
    if (blocks.isNull())
        return blocks;
    std::vector<quint32> sums(static_cast<size_t>(gray.width()));
    const quint32 area = quint32(factor) * quint32(factor);
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int r = 0; r < factor; ++r) {
            const uchar *line = gray.constScanLine(y * factor + r);
            for (size_t x = 0; x < sums.size(); ++x)
                sums[x] += line[x];
        }
        uchar *target = blocks.scanLine(y);
        for (int x = 0; x < w; ++x) {
            quint32 sum = 0;
            for (int c = 0; c < factor; ++c)
                sum += sums[size_t(x * factor + c)];
            target[x] = uchar((sum + area / 2) / area);
        }
    }
    return w == width && h == height ? blocks : resampled(blocks, width, height);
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

// Edges made steeper (unsharp masking against a 3 x 3 mean): the bars of a
// blurred photo stand apart again.
QImage sharpened(const QImage &gray, int percent)
{
    QImage out(gray.size(), QImage::Format_Grayscale8);
    const int w = gray.width(), h = gray.height();
    // Sums of three pixels down each column, the edge columns repeated
    // beyond the picture; the mean of a pixel's 3 x 3 square is then three
    // neighbouring sums.
    std::vector<int> column(static_cast<size_t>(w) + 2);
    const int gain = percent * 256 / 100;
    for (int y = 0; y < h; ++y) {
        const uchar *above = gray.constScanLine(std::max(0, y - 1));
        const uchar *line = gray.constScanLine(y);
        const uchar *below = gray.constScanLine(std::min(h - 1, y + 1));
        for (int x = 0; x < w; ++x)
            column[size_t(x) + 1] = above[x] + line[x] + below[x];
        column[0] = column[1];
        column[size_t(w) + 1] = column[size_t(w)];
        uchar *target = out.scanLine(y);
        // The 3 x 3 sum (at most 2295) divided by 9 as (sum * 7282) >> 16,
        // exact in this range; the steepening in 256ths. No division: the
        // loop runs on whole vectors of pixels.
        for (int x = 0; x < w; ++x) {
            const int mean =
                ((column[size_t(x)] + column[size_t(x) + 1] + column[size_t(x) + 2]) * 7282) >> 16;
            target[x] = uchar(std::clamp(line[x] + (((line[x] - mean) * gain) >> 8), 0, 255));
        }
    }
    return out;
}

// How many of zbar's scan lines must read the same code for it to count
// without another read agreeing.
constexpr int kTrustedZbarLines = 9;

// The second reader's code, where it stands on its own or a second read
// agrees: zbar reads damaged codes ZXing does not, and misreads some.
// Two different codes read over the same place are one symbol misread one
// way or the other: neither counts. In the part of the picture where zbar
// found its code, ZXing looks once more (as it is, larger, with either
// threshold): what ZXing reads there is taken, whether zbar's code or not.
// Where ZXing reads nothing, zbar's code counts when enough of its lines
// read it, or when zbar reads it again in either half of that part on their
// own: other lines of the bars, other pixels.
std::vector<ReadSymbol> confirmedZbarRead(const QImage &gray)
{
    const auto symbols = zbarRetailSymbols(gray, ZbarLines::RowsAndColumns);
    if (symbols.empty())
        return {};
    const ZbarSymbol &candidate = symbols.front();
    const auto around = [](const QRect &r) {
        const int margin = std::max(10, std::max(r.width(), r.height()) / 4);
        return r.adjusted(-margin, -margin, margin, margin);
    };
    for (size_t i = 1; i < symbols.size(); ++i) {
        if (symbols[i].code != candidate.code &&
            around(symbols[i].area).intersects(around(candidate.area)))
            return {};
    }
    // zbar places a linear code along the lines it read it on; a place too
    // narrow to hold the bars says nothing of where they are.
    QRect found = candidate.area;
    const int length = candidate.acrossColumns ? found.height() : found.width();
    if (length < 40)
        found = gray.rect();
    const int along = std::max(10, length / 5), across = std::max(20, length / 2);
    const QRect area = (candidate.acrossColumns ? found.adjusted(-across, -along, across, along)
                                                : found.adjusted(-along, -across, along, across))
                           .intersected(gray.rect());
    const QImage part = gray.copy(area);
    // The symbology zbar saw (told by the guard bars) is the one looked for.
    using F = ZXing::BarcodeFormat;
    const ZXing::BarcodeFormats formats = candidate.format == u"EAN-8"   ? F::EAN8
                                          : candidate.format == u"UPC-E" ? F::UPCE
                                                                         : F::EAN13 | F::UPCA;
    const auto hints = ZXing::DecodeHints().setFormats(formats).setTryHarder(true).setTryRotate(
        candidate.acrossColumns);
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
                return {ReadSymbol{QString::fromLatin1(ZXing::ToString(result.format())), text,
                                   code, area, 2}};
        }
    }
    const ReadSymbol zbarRead{candidate.format, candidate.text, candidate.code, candidate.area, 1};
    if (candidate.quality >= kTrustedZbarLines)
        return {zbarRead};
    const QRect halves[] = {
        candidate.acrossColumns ? QRect(area.topLeft(), QPoint(found.center().x(), area.bottom()))
                                : QRect(area.topLeft(), QPoint(area.right(), found.center().y())),
        candidate.acrossColumns
            ? QRect(QPoint(found.center().x() + 1, area.top()), area.bottomRight())
            : QRect(QPoint(area.left(), found.center().y() + 1), area.bottomRight())};
    for (const QRect &half : halves) {
        const auto again = zbarRetailSymbols(
            gray.copy(half), candidate.acrossColumns ? ZbarLines::RowsAndColumns : ZbarLines::Rows);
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
    // every read.
    for (ReadSymbol &s : symbols) {
        if (s.code.isEmpty())
            continue;
        s.readers = int(std::count_if(symbols.begin(), symbols.end(),
                                      [&s](const ReadSymbol &o) { return o.code == s.code; })) +
                    std::max(0, s.readers - 1);
    }
    const auto rank = [](const ReadSymbol &s) {
        return std::make_tuple(s.code.isEmpty(),
                               !s.code.isEmpty() && isRestrictedCirculation(s.code), -s.readers,
                               -std::max(s.area.width(), s.area.height()));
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
    QImageReader::setAllocationLimit(512);
    if (format == "jpeg" || format == "jpg") {
        // A photo: its brightness alone, made smaller while decoding as far
        // as the reading size allows.
        const QImage gray = decodeJpegGray(bytes, kReadingSide, (512LL << 20) / 4);
        if (!gray.isNull())
            return gray;
    }
    QImage image;
    if (!reader.read(&image))
        throw refuse(reader.errorString());
    return image;
}

} // namespace lintavo

/*
 * Runs zbar over a grey picture for the four retail symbologies and returns the reads whose digits
 * pass the GTIN check. zbarRetailSymbols sets up the scanner, hands it the pixels and walks the
 * results; named turns each raw read into a format, a text and a product code, or rejects it.
 * Scanner and image are made anew for each call, so nothing carries over between calls.
 */
#include "scan/zbar_reader.h"

#include "codes/digits.h"
#include "codes/gtin.h"

#include <zbar.h>

#include <algorithm>
#include <memory>

namespace lintavo {

namespace {

// What zbar read, named as the other reader names it: a 13-digit EAN that
// begins with 0 is the UPC-A it carries, a UPC-E keeps its own 8 digits.
std::optional<ZbarSymbol> named(zbar::zbar_symbol_type_t type, const QString &data)
{
    if (!isAllDigits(data))
        return std::nullopt;
    ZbarSymbol symbol;
    switch (type) {
    case zbar::ZBAR_UPCE: {
        // The GTIN check runs on the expanded number, because a UPC-E's check digit is computed
        // over its UPC-A form.
        const auto upca = expandUpcE(data);
        if (!upca || !gtinProblem(*upca).isEmpty())
            return std::nullopt;
        symbol.format = QStringLiteral("UPC-E");
        symbol.text = data;
        symbol.code = canonicalCode(*upca);
        return symbol;
    }
    case zbar::ZBAR_EAN8:
        symbol.format = QStringLiteral("EAN-8");
        break;
    default:
        // The digits decide here, not the type zbar gave: "0012345678905" is named UPC-A and its
        // text becomes "012345678905", while 13 digits with another first digit stay EAN-13.
        symbol.format = data.size() == 12 || (data.size() == 13 && data.startsWith(u'0'))
                            ? QStringLiteral("UPC-A")
                            : QStringLiteral("EAN-13");
        break;
    }
    if (!gtinProblem(data).isEmpty())
        return std::nullopt;
    symbol.text = symbol.format == u"UPC-A" && data.size() == 13 ? data.mid(1) : data;
    symbol.code = canonicalGtin(data);
    return symbol;
}

} // namespace

std::vector<ZbarSymbol> zbarRetailSymbols(const QImage &gray, ZbarLines lines)
{
    // The code below takes one byte per pixel, so any other format would be misread.
    if (gray.isNull() || gray.format() != QImage::Format_Grayscale8)
        return {};
    const std::unique_ptr<zbar::zbar_image_scanner_t, void (*)(zbar::zbar_image_scanner_t *)>
        scanner(zbar::zbar_image_scanner_create(), zbar::zbar_image_scanner_destroy);
    // ZBAR_NONE addresses all symbologies at once: everything is switched off first, then only the
    // four retail ones come back on.
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    for (auto type : {zbar::ZBAR_EAN13, zbar::ZBAR_EAN8, zbar::ZBAR_UPCA, zbar::ZBAR_UPCE})
        zbar::zbar_image_scanner_set_config(scanner.get(), type, zbar::ZBAR_CFG_ENABLE, 1);
    // Every row; every column too when asked (a symbol on its side).
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_X_DENSITY,
                                        lines == ZbarLines::RowsAndColumns ? 1 : 0);
    // zbar wants the rows without padding: copied only where they have it.
    QByteArray pixels;
    // QImage pads the rows it allocates to a multiple of 4 bytes: a width of 2400 has no padding,
    // while 2398 has 2 spare bytes a row that would shift each following row.
    if (gray.bytesPerLine() == gray.width()) {
        // fromRawData copies nothing, so the bytes still belong to gray, which outlives this
        // call's use of them.
        pixels = QByteArray::fromRawData(reinterpret_cast<const char *>(gray.constBits()),
                                         qsizetype(gray.width()) * gray.height());
    } else {
        pixels.reserve(qsizetype(gray.width()) * gray.height());
        for (int y = 0; y < gray.height(); ++y)
            pixels.append(reinterpret_cast<const char *>(gray.constScanLine(y)), gray.width());
    }
    const std::unique_ptr<zbar::zbar_image_t, void (*)(zbar::zbar_image_t *)> image(
        zbar::zbar_image_create(), zbar::zbar_image_destroy);
    zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image.get(), unsigned(gray.width()), unsigned(gray.height()));
    // Without a cleanup handler zbar leaves the buffer alone. It must outlive the image, which
    // holds because pixels is declared earlier.
    zbar::zbar_image_set_data(image.get(), pixels.constData(), unsigned(pixels.size()), nullptr);
    std::vector<ZbarSymbol> found;
    // Zero means no symbols and a negative result an error; both give an empty list.
    if (zbar::zbar_scan_image(scanner.get(), image.get()) <= 0)
        return found;
    for (const zbar::zbar_symbol_t *s = zbar::zbar_image_first_symbol(image.get()); s;
         s = zbar::zbar_symbol_next(s)) {
        auto symbol = named(zbar::zbar_symbol_get_type(s),
                            QString::fromLatin1(zbar::zbar_symbol_get_data(s)));
        const unsigned points = zbar::zbar_symbol_get_loc_size(s);
        if (!symbol || points == 0)
            continue;
        // The box starts inside out and grows to hold the points: (40,10), (200,10) and (120,60)
        // give left 40, right 200, top 10, bottom 60. QRect counts both corners in, so that is 161
        // by 51. With no points it would stay inside out, hence the skip above.
        int left = gray.width(), top = gray.height(), right = 0, bottom = 0;
        for (unsigned i = 0; i < points; ++i) {
            const int x = zbar::zbar_symbol_get_loc_x(s, i);
            const int y = zbar::zbar_symbol_get_loc_y(s, i);
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        symbol->area = QRect(QPoint(left, top), QPoint(right, bottom));
        symbol->quality = zbar::zbar_symbol_get_quality(s);
        const auto orientation = zbar::zbar_symbol_get_orientation(s);
        symbol->acrossColumns =
            orientation == zbar::ZBAR_ORIENT_LEFT || orientation == zbar::ZBAR_ORIENT_RIGHT;
        found.push_back(std::move(*symbol));
    }
    // Stable, so that reads of equal quality keep the order zbar gave them.
    std::stable_sort(found.begin(), found.end(), [](const ZbarSymbol &a, const ZbarSymbol &b) {
        return a.quality > b.quality;
    });
    return found;
}

} // namespace lintavo

#include "scan/zbar_reader.h"

#include "lookup/gtin.h"
#include "platform/digits.h"

#include <zbar.h>

#include <memory>

namespace lintavo {

std::optional<ZbarSymbol> zbarRetailSymbol(const QImage &gray)
{
    if (gray.isNull() || gray.format() != QImage::Format_Grayscale8)
        return std::nullopt;
    const std::unique_ptr<zbar::zbar_image_scanner_t, void (*)(zbar::zbar_image_scanner_t *)>
        scanner(zbar::zbar_image_scanner_create(), zbar::zbar_image_scanner_destroy);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    for (auto type : {zbar::ZBAR_EAN13, zbar::ZBAR_EAN8, zbar::ZBAR_UPCA, zbar::ZBAR_UPCE})
        zbar::zbar_image_scanner_set_config(scanner.get(), type, zbar::ZBAR_CFG_ENABLE, 1);
    // Along the rows only: a symbol turned on its side, which only the
    // columns would find, could not be read again to confirm it (the other
    // reads take symbols as they lie), and the columns cost as much again.
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_X_DENSITY,
                                        0);
    // zbar wants the rows without padding: copied only where they have it.
    QByteArray pixels;
    if (gray.bytesPerLine() == gray.width()) {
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
    zbar::zbar_image_set_data(image.get(), pixels.constData(), unsigned(pixels.size()), nullptr);
    if (zbar::zbar_scan_image(scanner.get(), image.get()) <= 0)
        return std::nullopt;
    const zbar::zbar_symbol_t *symbol = zbar::zbar_image_first_symbol(image.get());
    if (!symbol)
        return std::nullopt;
    QString text = QString::fromLatin1(zbar::zbar_symbol_get_data(symbol));
    if (zbar::zbar_symbol_get_type(symbol) == zbar::ZBAR_UPCE) {
        const auto upca = expandUpcE(text);
        if (!upca)
            return std::nullopt;
        text = *upca;
    }
    if (!isAllDigits(text) || !gtinProblem(text).isEmpty())
        return std::nullopt;
    int left = gray.width(), top = gray.height(), right = 0, bottom = 0;
    const unsigned points = zbar::zbar_symbol_get_loc_size(symbol);
    for (unsigned i = 0; i < points; ++i) {
        const int x = zbar::zbar_symbol_get_loc_x(symbol, i);
        const int y = zbar::zbar_symbol_get_loc_y(symbol, i);
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    if (points == 0)
        return std::nullopt;
    return ZbarSymbol{canonicalCode(text), QRect(QPoint(left, top), QPoint(right, bottom))};
}

} // namespace lintavo

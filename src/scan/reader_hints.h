#pragma once

#include <ZXing/DecodeHints.h>

namespace lintavo {

// The longest side a picture is read at: a code that fills a fair part of a
// photo stays readable, and a 24-megapixel photo reads in a fraction of a
// second.
constexpr int kReadingSide = 2400;

// What the reader looks for: the symbologies a product code comes in, read
// the hard way (every row, turned pictures).
inline ZXing::DecodeHints productReaderHints()
{
    using F = ZXing::BarcodeFormat;
    return ZXing::DecodeHints()
        .setFormats(F::EAN13 | F::EAN8 | F::UPCA | F::UPCE | F::DataMatrix | F::QRCode |
                    F::Code128 | F::DataBar | F::DataBarExpanded)
        .setTryHarder(true)
        .setTryRotate(true);
}

} // namespace lintavo

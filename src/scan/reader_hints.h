#pragma once

#include <ZXing/DecodeHints.h>

namespace lintavo {

// The longest side a picture is read at: a code that fills a fair part of a
// photo stays readable, and a 24-megapixel photo reads in a fraction of a
// second.
constexpr int kReadingSide = 2400;

// The symbologies a product code comes in: the retail ones (EAN and UPC)
// and the others that carry a GTIN (a marking code's DataMatrix, GS1 QR
// codes, GS1-128, DataBar).
inline ZXing::BarcodeFormats retailFormats()
{
    using F = ZXing::BarcodeFormat;
    return F::EAN13 | F::EAN8 | F::UPCA | F::UPCE;
}
inline ZXing::BarcodeFormats otherProductFormats()
{
    using F = ZXing::BarcodeFormat;
    return F::DataMatrix | F::QRCode | F::Code128 | F::DataBar | F::DataBarExpanded;
}

// What the reader looks for: every such symbology, read the hard way
// (every row, turned pictures).
inline ZXing::DecodeHints productReaderHints()
{
    return ZXing::DecodeHints()
        .setFormats(retailFormats() | otherProductFormats())
        .setTryHarder(true)
        .setTryRotate(true);
}

} // namespace lintavo

#pragma once

#include <QByteArray>
#include <QImage>

namespace lintavo {

// Decodes a baseline (or progressive) JPEG with libjpeg into an RGB32 image,
// the layout the screen takes. A null image when the bytes are not a
// readable JPEG or its size is beyond maxPixels.
QImage decodeJpeg(const QByteArray &bytes, qint64 maxPixels = 64 * 1024 * 1024);

// Decodes a JPEG's brightness alone into a Grayscale8 image, made smaller
// while decoding (in eighths of its size) as far as its longest side stays
// at least longestSide (0: full size). A null image as above.
QImage decodeJpegGray(const QByteArray &bytes, int longestSide = 0,
                      qint64 maxPixels = 64 * 1024 * 1024);

} // namespace lintavo

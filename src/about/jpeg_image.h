#pragma once

#include <QByteArray>
#include <QImage>

namespace lintavo {

// Decodes a baseline (or progressive) JPEG with libjpeg into an RGB32 image,
// the layout the screen takes. A null image when the bytes are not a
// readable JPEG or its size is beyond maxPixels.
QImage decodeJpeg(const QByteArray &bytes, qint64 maxPixels = 64 * 1024 * 1024);

} // namespace lintavo

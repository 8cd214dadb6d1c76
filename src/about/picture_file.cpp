/*
 * Reads pictures through one named format handler, as an image or as a pixmap made from that
 * image.
 */
#include "about/picture_file.h"

#include <QImageReader>

namespace lintavo {

QImage readImage(const QString &path, const char *format)
{
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QPixmap readPicture(const QString &path, const char *format)
{
    return QPixmap::fromImage(readImage(path, format));
}

} // namespace lintavo

#include "about/picture_file.h"

#include <QImageReader>

namespace lintavo {

QPixmap readPicture(const QString &path, const char *format)
{
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

} // namespace lintavo

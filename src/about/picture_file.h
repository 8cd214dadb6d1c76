#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

namespace lintavo {

// Reads a picture of a known format (a resource of the program). Only the
// reader of that format is used: left to guess, the image reader would load
// every image plugin installed, the SVG engine among them, at start-up.
// A null picture when the file is missing or not in that format.
// readImage is safe on any thread; a pixmap is for the GUI thread.
QImage readImage(const QString &path, const char *format);
QPixmap readPicture(const QString &path, const char *format);

} // namespace lintavo

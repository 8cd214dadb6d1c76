#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

class QWidget;

namespace lintavo {

// What the window program does with pictures and the camera. It lives in a
// module of its own (lintavo-media), loaded when a picture is first pasted or
// dropped or a menu asks about the camera, so that the picture reader and
// the multimedia libraries cost nothing at start-up.
class MediaFunctions
{
public:
    virtual ~MediaFunctions() = default;
    // The product codes of a picture, in reading order.
    virtual QStringList readCodes(const QImage &image) = 0;
    // A picture file; a null image with the reason in error when it is not
    // one the program can read.
    virtual QImage loadPicture(const QString &path, QString &error) = 0;
    virtual bool cameraPresent() = 0;
    // The camera window: the code it read, or empty when cancelled;
    // cameraFound is false when there is no camera.
    virtual QString scanWithCamera(QWidget *parent, bool &cameraFound) = 0;
};

} // namespace lintavo

// The module's one entry point.
extern "C" lintavo::MediaFunctions *lintavo_media_functions();
using LintavoMediaEntry = lintavo::MediaFunctions *(*)();

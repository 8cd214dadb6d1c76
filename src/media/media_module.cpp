/*
 * Joins the picture reader and the camera dialog behind the MediaFunctions interface, reached
 * through a single C entry point.
 */
#include "media/camera_scan.h"
#include "media/media_functions.h"
#include "platform/error.h"
#include "scan/image_decoder.h"

namespace lintavo {

namespace {

class Functions : public MediaFunctions
{
public:
    QStringList readCodes(const QImage &image) override { return productCodes(readSymbols(image)); }
    QImage loadPicture(const QString &path, QString &error) override
    {
        // The reader reports trouble by raising Error; here it becomes a null image with the
        // reason in error.
        try {
            return lintavo::loadPicture(path);
        } catch (const Error &e) {
            error = e.message();
            return {};
        }
    }
    bool cameraPresent() override { return lintavo::cameraPresent(); }
    QString scanWithCamera(QWidget *parent, bool &cameraFound) override
    {
        CameraScanDialog dialog(parent);
        cameraFound = dialog.startCamera();
        // Without a camera the dialog is not opened, and cameraFound tells that case from a
        // cancelled scan.
        if (!cameraFound || dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.code();
    }
};

} // namespace

} // namespace lintavo

extern "C" Q_DECL_EXPORT lintavo::MediaFunctions *lintavo_media_functions()
{
    // Built on the first call and shared by later ones; the caller must not delete it.
    static lintavo::Functions functions;
    return &functions;
}

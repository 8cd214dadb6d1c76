#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QImage>
#include <QStringList>
#include <memory>

class QCamera;
class QLabel;
class QMediaCaptureSession;
class QVideoSink;

namespace lintavo {

// Whether the computer has a camera. Asks the multimedia backend, so it is
// asked when a menu opens, never at start-up.
bool cameraPresent();

// "Сканировать камерой": the camera's live picture with a frame to aim at;
// frames are read now and then on a worker thread until a product code is
// seen, then the window closes with it (accepted). Esc or the close box
// cancels.
class CameraScanDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CameraScanDialog(QWidget *parent = nullptr);
    ~CameraScanDialog() override;

    // Starts the default camera; false when there is none.
    bool startCamera();
    // A frame of the camera (or of a test): shown, and read when no read is
    // under way and a moment has passed since the last one.
    void offerFrame(const QImage &frame);
    // The code read (once accepted).
    const QString &code() const { return m_code; }

private:
    void readDone();

    QLabel *m_view;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QVideoSink> m_sink;
    QFutureWatcher<QStringList> m_reading;
    QElapsedTimer m_sinceRead;
    QString m_code;
};

} // namespace lintavo

/*
 * Shows the camera's frames in a dialog and looks for a product code in them. Frames arrive
 * through offerFrame, which draws each one and now and then passes a copy to a worker thread;
 * readDone takes the answer back in the dialog's own thread. Both test m_code: once it is filled,
 * later frames and answers are ignored and the dialog closes as accepted.
 */
#include "media/camera_scan.h"

#include "scan/image_decoder.h"

#include <QCamera>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

namespace lintavo {

namespace {
constexpr int kReadEveryMs = 250;
} // namespace

bool cameraPresent()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

CameraScanDialog::CameraScanDialog(QWidget *parent) : QDialog(parent), m_view(new QLabel(this))
{
    setObjectName(QStringLiteral("CameraScan"));
    setWindowTitle(QStringLiteral("Сканирование камерой"));
    setModal(true);
    m_view->setObjectName(QStringLiteral("CameraView"));
    m_view->setMinimumSize(480, 360);
    m_view->setAlignment(Qt::AlignCenter);
    m_view->setText(QStringLiteral("Наведите камеру на штрих-код"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    auto *hint = new QLabel(QStringLiteral("Штрих-код — в рамку. Esc — отмена."), this);
    layout->addWidget(hint);
    connect(&m_reading, &QFutureWatcher<QStringList>::finished, this, &CameraScanDialog::readDone);
}

CameraScanDialog::~CameraScanDialog()
{
    // The pointer stays null when startCamera was not called or found no device.
    if (m_camera)
        m_camera->stop();
    // A read under way finishes on its own; its answer is not wanted.
    m_reading.disconnect(this);
}

bool CameraScanDialog::startCamera()
{
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull())
        return false;
    m_camera = std::make_unique<QCamera>(device);
    m_session = std::make_unique<QMediaCaptureSession>();
    m_sink = std::make_unique<QVideoSink>();
    m_session->setCamera(m_camera.get());
    m_session->setVideoSink(m_sink.get());
    connect(m_sink.get(), &QVideoSink::videoFrameChanged, this,
            [this](const QVideoFrame &frame) { offerFrame(frame.toImage()); });
    m_camera->start();
    return true;
}

void CameraScanDialog::offerFrame(const QImage &frame)
{
    // Frames may still arrive after a code was read; they must not start another read.
    if (frame.isNull() || !m_code.isEmpty())
        return;
    // The picture with a frame to aim at.
    QPixmap shown = QPixmap::fromImage(frame).scaled(m_view->size(), Qt::KeepAspectRatio,
                                                     Qt::SmoothTransformation);
    {
        // The inner block ends the painter before the pixmap goes to the label.
        QPainter p(&shown);
        p.setPen(QPen(QColor(40, 200, 80), 3));
        const QRect r = shown.rect();
        // For a 480 by 360 picture the insets are 60 and 90, which leaves a 360 by 180 aiming box.
        p.drawRect(r.adjusted(r.width() / 8, r.height() / 4, -r.width() / 8, -r.height() / 4));
    }
    m_view->setPixmap(shown);
    // A frame that comes too early is shown but not queued for reading, so reads cannot pile up.
    // Before the first read the clock is not valid, and that frame is read at once.
    if (m_reading.isRunning() || (m_sinceRead.isValid() && m_sinceRead.elapsed() < kReadEveryMs))
        return;
    // The interval runs from the start of a read: after one that took 400 ms the next frame is
    // read without a further wait.
    m_sinceRead.start();
    m_reading.setFuture(
        QtConcurrent::run([image = frame] { return productCodes(readSymbols(image)); }));
}

void CameraScanDialog::readDone()
{
    const QStringList codes = m_reading.result();
    if (codes.isEmpty() || !m_code.isEmpty())
        return;
    m_code = codes.first();
    if (m_camera)
        m_camera->stop();
    accept();
}

} // namespace lintavo

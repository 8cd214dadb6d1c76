/*
 * Shows one product picture at a time, scaled to a fixed square, with its licence line below.
 * showPicture() ends the previous read, takes a new ticket and starts a thread that fetches the
 * bytes; the result is queued back to the window's thread, where arrived() decodes and shows it.
 * The labels are touched only on the window's thread, and the cancel flag is what the two threads
 * share.
 */
#include "app/product_picture_window.h"

#include "platform/error.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QThread>
#include <QVBoxLayout>

namespace lintavo {

namespace {

constexpr int kSide = 320; // the picture is scaled to fit a square of this side

} // namespace

ProductPictureWindow::ProductPictureWindow(ProductPictures pictures, SystemConfig config,
                                           QWidget *parent)
    : QDialog(parent), m_pictures(std::move(pictures)), m_config(std::move(config)),
      m_picture(new QLabel(this)), m_licence(new QLabel(this))
{
    setObjectName(QStringLiteral("ProductPicture"));
    setWindowTitle(QStringLiteral("Изображение упаковки"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_picture->setObjectName(QStringLiteral("picture"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumSize(kSide, kSide);
    m_picture->setTextFormat(Qt::PlainText);
    m_picture->setWordWrap(true);
    m_licence->setObjectName(QStringLiteral("licence"));
    m_licence->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_picture, 1);
    layout->addWidget(m_licence);
}

ProductPictureWindow::~ProductPictureWindow()
{
    // The thread must have ended before m_reader goes, since a QThread may not be destroyed while
    // it runs.
    stopReading();
}

void ProductPictureWindow::stopReading()
{
    if (!m_reader)
        return;
    // The download ends within one poll of its cancel check.
    m_cancel->store(true);
    // This blocks the calling thread until the reader has finished.
    m_reader->wait();
    m_reader.reset();
}

void ProductPictureWindow::showPicture(const QUrl &url, const ProxySettings &proxy,
                                       bool useInternet)
{
    stopReading();
    // A result may already be queued when its reader is cancelled. If request 1 has posted its
    // bytes and request 2 starts, m_ticket is 2 and arrived() drops the result that carries 1.
    const quint64 ticket = ++m_ticket;
    m_picture->setPixmap(QPixmap());
    m_picture->setText(QStringLiteral("Загрузка…"));
    m_licence->setText(m_pictures.licenceOf(url));
    show();
    raise();
    activateWindow();

    m_cancel = std::make_shared<std::atomic<bool>>(false);
    QPointer<ProductPictureWindow> self(this);
    // The thread works on its own copies of the pictures, the settings and the flag, so it does
    // not read the window's members.
    m_reader.reset(QThread::create([self, ticket, url, proxy, useInternet, cancel = m_cancel,
                                    pictures = m_pictures, config = m_config]() mutable {
        QByteArray bytes;
        QString failure;
        try {
            bytes = pictures.fetch(url, config, proxy, useInternet,
                                   [cancel] { return cancel->load(); });
        } catch (const std::exception &e) {
            // An exception must not leave the thread's function, so it travels to the window as
            // text.
            failure = errorMessage(e);
        }
        if (cancel->load())
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, ticket, bytes, failure] {
                if (self)
                    self->arrived(ticket, bytes, failure);
            },
            Qt::QueuedConnection);
    }));
    m_reader->start();
}

void ProductPictureWindow::arrived(quint64 ticket, const QByteArray &bytes, const QString &failure)
{
    if (ticket != m_ticket)
        return;
    if (!failure.isEmpty()) {
        m_picture->setText(failure);
        return;
    }
    // Read within Qt's allocation limit: a small file that claims a huge
    // picture is refused, not unpacked.
    QBuffer buffer;
    buffer.setData(bytes);
    // Empty bytes without a failure end here as well: the read gives a null image and the reader's
    // error is shown.
    QImageReader reader(&buffer);
    const QImage image = reader.read();
    if (image.isNull()) {
        m_picture->setText(
            QStringLiteral("Не удаётся показать картинку: %1").arg(reader.errorString()));
        return;
    }
    // Smaller pictures are enlarged too: both 800×400 and 100×50 become 320×160.
    m_picture->setPixmap(QPixmap::fromImage(
        image.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

QString ProductPictureWindow::statusText() const
{
    // A QLabel holds either a text or a pixmap, so setting the picture empties this text.
    return m_picture->text();
}

bool ProductPictureWindow::hasPicture() const
{
    return !m_picture->pixmap().isNull();
}

} // namespace lintavo

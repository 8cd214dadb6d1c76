#pragma once

#include "platform/system_config.h"
#include "platform/system_proxy.h"
#include "sources/product_picture.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <memory>

class QLabel;
class QThread;

namespace lintavo {

// A small window with a product's front picture and its licence line. The
// picture is read on a thread of its own (cache or download); a failure is
// one quiet line where the picture would be, never a box.
class ProductPictureWindow : public QDialog
{
    Q_OBJECT
public:
    ProductPictureWindow(ProductPictures pictures, SystemConfig config, QWidget *parent = nullptr);
    ~ProductPictureWindow() override;

    // Shows the window and the picture at url (the one asked last wins).
    void showPicture(const QUrl &url, const ProxySettings &proxy, bool useInternet);

    // What the picture's place shows: empty while a picture is shown.
    QString statusText() const;
    bool hasPicture() const;

private:
    void arrived(quint64 ticket, const QByteArray &bytes, const QString &failure);
    void stopReading();

    ProductPictures m_pictures;
    SystemConfig m_config;
    QLabel *m_picture;
    QLabel *m_licence;
    std::unique_ptr<QThread> m_reader;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    quint64 m_ticket = 0;
};

} // namespace lintavo

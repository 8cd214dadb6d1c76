#pragma once

#include "about/click_tracker.h"
#include "platform/system_config.h"

#include <QDialog>
#include <QImage>

#include <array>

class QLabel;

namespace lintavo {

// The borderless About window, shown modally at start and on demand: the
// artwork, four product badges that light up under the pointer, the maker's
// site and mail links and the "Закрыть" picture. Closing only hides it.
class TAboutForm : public QDialog
{
    Q_OBJECT
public:
    // The window's pictures, decoded.
    struct Pictures
    {
        QImage artwork;
        std::array<QImage, 4> badges;
        QImage close, closeHot; // the "Закрыть" picture at rest and under the pointer
    };

    explicit TAboutForm(const SystemConfig &config = SystemConfig(), QWidget *parent = nullptr);
    // With the pictures decoded already (pictures(), on another thread while
    // the program starts); without an artwork they are decoded here.
    TAboutForm(const SystemConfig &config, const Pictures &pictures, QWidget *parent = nullptr);

    // Decodes the window's pictures; safe on any thread.
    static Pictures pictures();

    // The badge's product description for its hint, as shown.
    static QString badgeHint(const SystemConfig::Badge &badge);
    // The mail link with its subject.
    QUrl mailUrl() const;

signals:
    // Emitted each time the window closes.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The controls; tests find them by their object names.
    QLabel *m_picture;
    QLabel *m_badgePictures[4];
    QLabel *m_badgeLinks[4];
    QLabel *m_notice;
    QLabel *m_siteLink;
    QLabel *m_mailLink;
    QLabel *m_closePicture;
    QLabel *m_closeHotPicture;
    QLabel *m_closeLink;

    void FormClose();
    void setLinkHot(QLabel *label, bool hot);

    SystemConfig m_config;
    ClickTracker m_clicks;
};

} // namespace lintavo

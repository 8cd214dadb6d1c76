#pragma once

#include "about/click_tracker.h"
#include "platform/system_config.h"

#include <QDialog>

class QLabel;

namespace lintavo {

// The borderless About window, shown modally at start and on demand: the
// artwork, four product badges that light up under the pointer, the maker's
// site and mail links and the "Закрыть" picture. Closing only hides it.
class TAboutForm : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutForm(const SystemConfig &config = SystemConfig(), QWidget *parent = nullptr);

    // The badge's product description for its hint, as shown.
    static QString badgeHint(const SystemConfig::Badge &badge);
    // The mail link with its subject.
    QUrl mailUrl() const;

    QLabel *Image1;
    QLabel *imgBadge[4];
    QLabel *lblBadge[4];
    QLabel *Label2;
    QLabel *lblSite;
    QLabel *RxLabel1;
    QLabel *imgCloseA;
    QLabel *imgClose;
    QLabel *lblClose;

signals:
    // Emitted each time the window closes.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormClose();
    void setLinkHot(QLabel *label, bool hot);

    SystemConfig m_config;
    ClickTracker m_clicks;
};

} // namespace lintavo

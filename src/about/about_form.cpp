/*
 * Builds a frameless 500 x 300 window out of labels laid at fixed places over one artwork, and
 * drives them through a single event filter. The pictures are handed in decoded or are decoded in
 * the constructor, which turns them into pixmaps. The badges and the close picture have
 * transparent link areas above them; the filter finds the area an event belongs to, swaps the
 * picture beneath it and, on a click, opens the configured address. A click on the close area
 * rejects the dialog, whose finished signal goes on as closed().
 */
#include "about/about_form.h"

#include "about/picture_file.h"
#include "about/plain_text.h"
#include "picture/jpeg_image.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QUrl>

// The pictures are compiled into this static library.
static void initAboutResources()
{
    // The macro declares a function of the global namespace, so this helper has to stay outside
    // namespace lintavo. Without the call the linker may drop the resource's registration from a
    // static library, and the :/about/ paths would not open.
    Q_INIT_RESOURCE(about);
}

namespace lintavo {

namespace {

// Places of the coloured badges and of the link areas over them.
constexpr int kBadgePlaces[4][4] = {
    {11, 62, 28, 30}, {55, 62, 32, 30}, {103, 62, 30, 30}, {146, 61, 32, 32}};
// Each row is x, y, width, height and encloses the badge of the same index with a small margin:
// the first area spans x 8 to 44 around a badge at 11 to 39. Keep both tables in step.
constexpr int kAreaPlaces[4][4] = {
    {8, 59, 36, 36}, {53, 59, 37, 36}, {100, 59, 36, 36}, {142, 59, 38, 36}};

QByteArray resource(const QString &name)
{
    QFile f(QStringLiteral(":/about/") + name);
    // A resource that does not open gives empty bytes, which decodeJpeg() answers with a null
    // image.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QLabel *picture(QWidget *parent, const char *name, const QPixmap &pixmap, const QRect &place)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setPixmap(pixmap);
    label->setGeometry(place);
    return label;
}

QLabel *linkArea(QWidget *parent, const QString &name, const QRect &place, const QString &hint)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setCursor(Qt::PointingHandCursor);
    // The hint may hold text from the configuration, so it is escaped here, once for every area.
    label->setToolTip(plainToolTip(hint));
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

} // namespace

QString TAboutForm::badgeHint(const SystemConfig::Badge &badge)
{
    return badge.text + QStringLiteral("\n\nКликните, чтобы узнать подробную информацию.\n") +
           badge.url;
}

QUrl TAboutForm::mailUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(m_config.aboutMail);
    url.setQuery(QStringLiteral("subject=Вопрос EAN"));
    return url;
}

TAboutForm::Pictures TAboutForm::pictures()
{
    // Registers the resources itself, since it may run before any window has been constructed. The
    // results stay QImage because a QPixmap belongs to the GUI thread.
    initAboutResources();
    Pictures p;
    p.artwork = decodeJpeg(resource(QStringLiteral("about.jpg")));
    for (int i = 0; i < 4; ++i)
        p.badges[size_t(i)] = readImage(QStringLiteral(":/about/badge%1.gif").arg(i + 1), "GIF");
    p.close = readImage(QStringLiteral(":/about/close_a.bmp"), "BMP");
    p.closeHot = readImage(QStringLiteral(":/about/close.bmp"), "BMP");
    return p;
}

TAboutForm::TAboutForm(const SystemConfig &config, QWidget *parent)
    : TAboutForm(config, Pictures(), parent)
{
}

TAboutForm::TAboutForm(const SystemConfig &config, const Pictures &decoded, QWidget *parent)
    : QDialog(parent), m_config(config)
{
    initAboutResources();
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(500, 300);
    // Modal to the main window only: the tray icon, its menu and the hot key
    // go on working while it is open (they restore the main window and close
    // this one).
    setWindowModality(Qt::WindowModal);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);

    // The artwork alone decides: when it is null the whole set is decoded here, otherwise the
    // other pictures are taken as given, null or not. The call needs its class prefix because the
    // new local of the same name already hides the method.
    const Pictures pictures = decoded.artwork.isNull() ? TAboutForm::pictures() : decoded;
    m_picture =
        picture(this, "Image1", QPixmap::fromImage(pictures.artwork), QRect(0, 0, 500, 300));
    for (int i = 0; i < 4; ++i) {
        const int *p = kBadgePlaces[i];
        m_badgePictures[i] =
            picture(this, "imgBadge", QPixmap::fromImage(pictures.badges[size_t(i)]),
                    QRect(p[0], p[1], p[2], p[3]));
        // Replaces the name shared by all four with a numbered one: i = 0 becomes imgBadge1.
        m_badgePictures[i]->setObjectName(QStringLiteral("imgBadge%1").arg(i + 1));
        m_badgePictures[i]->hide();
    }
    // Link areas lie over their badges in the order of the design.
    for (int i : {2, 1, 3, 0}) {
        const int *p = kAreaPlaces[i];
        m_badgeLinks[i] = linkArea(this, QStringLiteral("lblBadge%1").arg(i + 1),
                                   QRect(p[0], p[1], p[2], p[3]), badgeHint(m_config.badges[i]));
    }

    // The design's ink; the labels paint no background of their own. A
    // palette, not a style sheet: the window is the program's first, and a
    // style sheet costs its start a style of its own.
    QPalette ink = palette();
    ink.setColor(QPalette::WindowText, QColor(45, 69, 131));
    m_notice = new QLabel(m_config.aboutNotice, this);
    m_notice->setObjectName(QStringLiteral("Label2"));
    m_notice->setGeometry(14, 111, 161, 26);
    m_notice->setPalette(ink);
    m_notice->setWordWrap(true);
    // Texts from lintavo.ini are shown as they are, never as markup.
    m_notice->setTextFormat(Qt::PlainText);

    QFont linkFont(QStringLiteral("MS Sans Serif"));
    linkFont.setPixelSize(11);
    linkFont.setBold(true);
    // The label shows just the host, while a click opens the whole configured address.
    m_siteLink = new QLabel(QUrl(m_config.aboutSite).host(), this);
    m_siteLink->setObjectName(QStringLiteral("lblSite"));
    m_siteLink->setToolTip(QStringLiteral("Посетить сайт программы в Интернет"));
    m_mailLink = new QLabel(m_config.aboutMail, this);
    m_mailLink->setObjectName(QStringLiteral("RxLabel1"));
    m_mailLink->setToolTip(QStringLiteral("Написать письмо разработчикам программы"));
    m_siteLink->move(12, 141);
    m_mailLink->move(12, 155);
    for (QLabel *link : {m_siteLink, m_mailLink}) {
        link->setFont(linkFont);
        link->setPalette(ink);
        link->setCursor(Qt::PointingHandCursor);
        link->setTextFormat(Qt::PlainText);
        // Comes after the font is set, since the text's size depends on it, and the label's
        // rectangle is also the area that takes clicks.
        link->adjustSize();
    }

    m_closePicture =
        picture(this, "imgCloseA", QPixmap::fromImage(pictures.close), QRect(8, 274, 71, 18));
    m_closeHotPicture =
        picture(this, "imgClose", QPixmap::fromImage(pictures.closeHot), QRect(8, 274, 71, 18));
    m_closeHotPicture->hide();
    // Created last, so it lies above both close pictures. Swapping them leaves the widget under
    // the pointer the same and causes no new enter or leave events.
    m_closeLink = linkArea(this, QStringLiteral("lblClose"), QRect(8, 274, 71, 18),
                           QStringLiteral("Закрыть окно \"О программе\""));

    for (QLabel *w : {m_badgeLinks[0], m_badgeLinks[1], m_badgeLinks[2], m_badgeLinks[3],
                      m_siteLink, m_mailLink, m_closeLink})
        w->installEventFilter(this);
    // Every way of finishing the dialog, Esc as well as the close area, ends in this signal, so
    // closed() needs no emit elsewhere.
    connect(this, &QDialog::finished, this, &TAboutForm::FormClose);
}

void TAboutForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred on the screen, not over the main window.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // On an available area of 1920 x 1040 at the origin, a 500 x 300 frame gets its top left
        // corner at 710, 370.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TAboutForm::FormClose()
{
    emit closed();
}

void TAboutForm::setLinkHot(QLabel *label, bool hot)
{
    QFont f = label->font();
    f.setUnderline(hot);
    label->setFont(f);
}

bool TAboutForm::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool enter = type == QEvent::Enter || type == QEvent::MouseMove;
    const bool leave = type == QEvent::Leave;
    // Asked before the branches below, for every event: the tracker has to see the press in order
    // to recognise the release that completes the click.
    const bool click = m_clicks.isClick(watched, event);
    for (int i = 0; i < 4; ++i) {
        if (watched != m_badgeLinks[i])
            continue;
        if (enter)
            m_badgePictures[i]->show();
        else if (leave)
            m_badgePictures[i]->hide();
        else if (click)
            QDesktopServices::openUrl(QUrl(m_config.badges[i].url));
        // Only a completed click is consumed; enter, leave and press events still reach the label.
        return click;
    }
    if (watched == m_siteLink || watched == m_mailLink) {
        auto *label = static_cast<QLabel *>(watched);
        // On a leave, enter is false, so the same call takes the underline away.
        if (enter || leave)
            setLinkHot(label, enter);
        else if (click)
            QDesktopServices::openUrl(watched == m_siteLink ? QUrl(m_config.aboutSite) : mailUrl());
        return click;
    }
    if (watched == m_closeLink) {
        if (enter) {
            m_closeHotPicture->show();
            m_closePicture->hide();
        } else if (leave) {
            m_closePicture->show();
            m_closeHotPicture->hide();
        } else if (click) {
            // Hides the dialog and emits finished, which leads to FormClose(); the object itself
            // stays for its owner to show again.
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace lintavo

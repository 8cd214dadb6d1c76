/*
 * Builds the news strip at the top of a window, holds the parsed news and shows one item at a
 * time. The timer and the mouse only raise signals here: tick() and clicked() go out, and the
 * receiver is expected to call rotate() and openLink(). The title, text, tooltip and link change
 * together in rotate(), so a click opens the page of the item on view.
 */
#include "app/news_banner.h"

#include "about/plain_text.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QUrl>

namespace lintavo {

NewsBanner::NewsBanner(QWidget *window) : QObject(window)
{
    m_panel = new QFrame(window);
    m_panel->setObjectName(QStringLiteral("Panel1"));
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Plain);
    m_panel->setCursor(Qt::PointingHandCursor);
    m_title = new QLabel(QStringLiteral("Заголовок"), m_panel);
    m_title->setObjectName(QStringLiteral("Label2"));
    m_title->setGeometry(8, 4, 62, 13);
    // The news come from the network: shown as text, never as markup.
    m_title->setTextFormat(Qt::PlainText);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->adjustSize();
    m_text = new QLabel(QStringLiteral("Текст"), m_panel);
    m_text->setObjectName(QStringLiteral("Label3"));
    m_text->setGeometry(75, 20, 533, 13);
    m_text->setTextFormat(Qt::PlainText);
    // The labels cover parts of the panel and get their own mouse events, so all three are
    // watched.
    for (QWidget *w : std::initializer_list<QWidget *>{m_panel, m_title, m_text})
        w->installEventFilter(this);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(3600);
    connect(m_timer, &QTimer::timeout, this, &NewsBanner::tick);
    m_timer->start();
}

void NewsBanner::place(int width)
{
    m_panel->setGeometry(0, 0, width, 41);
}

void NewsBanner::load(const QStringList &lines, const QString &newsFile)
{
    // Only the list is replaced; the item on view and its link stay until the next rotate().
    const QStringList source = lines.isEmpty() ? news::readNewsFile(newsFile) : lines;
    m_news = news::parseNews(source);
}

void NewsBanner::rotate()
{
    // Without news the strip keeps what it shows, and the picker is not asked for an index into an
    // empty list.
    if (m_news.isEmpty())
        return;
    const nMessage &item = m_news.at(m_picker.pick(int(m_news.size())));
    m_title->setText(item.Title);
    m_title->adjustSize();
    // The label keeps its fixed width, so a longer text is cut with an ellipsis at the right.
    m_text->setText(m_text->fontMetrics().elidedText(item.Text, Qt::ElideRight, m_text->width()));
    m_link = item.Link;
    m_panel->setToolTip(plainToolTip(item.Link));
}

void NewsBanner::openLink()
{
    // The news come over plain HTTP: only web pages are opened from them.
    if (news::isWebLink(m_link))
        QDesktopServices::openUrl(QUrl(m_link));
}

bool NewsBanner::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_clicks.isClick(watched, event))
        return false;
    emit clicked();
    return true;
}

} // namespace lintavo

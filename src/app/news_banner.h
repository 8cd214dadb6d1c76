#pragma once

#include "about/click_tracker.h"
#include "webservice/news.h"

#include <QList>
#include <QObject>
#include <QString>

class QFrame;
class QLabel;
class QTimer;
class QWidget;

namespace lintavo {

// The news banner across the top of the main window: "Panel1" with the
// title "Label2" and the text "Label3", a new item every 3.6 s ("Timer1"),
// and a click on it opens the item's web page.
class NewsBanner : public QObject
{
    Q_OBJECT
public:
    explicit NewsBanner(QWidget *window);

    // The news from a download, or from the news file when lines is empty.
    void load(const QStringList &lines, const QString &newsFile);
    // The next item, picked at random.
    void rotate();
    // The current item's page in the browser (only web pages).
    void openLink();
    const QList<nMessage> &news() const { return m_news; }
    void place(int width);

signals:
    // The rotation timer ticked (the window runs its handler).
    void tick();
    // The banner was clicked.
    void clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QFrame *m_panel;
    QLabel *m_title;
    QLabel *m_text;
    QTimer *m_timer;
    QList<nMessage> m_news;
    NewsPicker m_picker;
    QString m_link;
    ClickTracker m_clicks;
};

} // namespace lintavo

#include "about/about_form.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

namespace lintavo {

TAboutForm::TAboutForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(500, 300);
    setModal(true);

    lblClose = new QLabel(QStringLiteral("Закрыть"), this);
    lblClose->setObjectName(QStringLiteral("lblClose"));
    lblClose->setGeometry(8, 274, 71, 18);
    lblClose->setAlignment(Qt::AlignCenter);
    lblClose->setFrameStyle(QFrame::Panel | QFrame::Raised);
    lblClose->setAutoFillBackground(true);
    lblClose->setCursor(Qt::PointingHandCursor);
    lblClose->setToolTip(QStringLiteral("Закрыть окно \"О программе\""));
    lblClose->installEventFilter(this);

    connect(this, &QDialog::finished, this, &TAboutForm::FormClose);
}

void TAboutForm::FormClose()
{
    emit closed();
}

bool TAboutForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lblClose && event->type() == QEvent::MouseButtonRelease) {
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(226, 234, 247));
    sky.setColorAt(1, QColor(170, 190, 225));
    p.fillRect(rect(), sky);
    p.setPen(QColor(45, 69, 131));
    QFont title(QStringLiteral("Tahoma"));
    title.setPixelSize(36);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(190, 20, 300, 50), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Lintavo 2.0"));
    // A barcode drawn from a fixed pattern of bar widths.
    static constexpr int kBars[] = {1, 1, 2, 1, 3, 2, 1, 1, 2, 3, 1, 2, 1, 1, 3, 1, 2, 2,
                                    1, 3, 1, 1, 2, 1, 1, 2, 3, 1, 1, 2, 1, 3, 2, 1, 1, 1};
    int x = 280;
    bool dark = true;
    for (int w : kBars) {
        if (dark)
            p.fillRect(x, 110, w * 3, 120, QColor(30, 30, 30));
        x += w * 3;
        dark = !dark;
    }
    QFont text(QStringLiteral("Tahoma"));
    text.setPointSize(8);
    p.setFont(text);
    p.drawText(QRect(14, 111, 200, 26), Qt::AlignLeft | Qt::TextWordWrap,
               QStringLiteral("Расшифровка штрих-кодов товаров"));
}

} // namespace lintavo

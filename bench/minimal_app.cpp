// The reference of the start-up and memory benchmarks: a Qt Widgets program
// that shows one 500 x 300 window and waits.
//   (no option)  the empty window
//   --text       one line of text, so that the figure includes the font set-up
//                every window with text pays
//   --about      what the lookup program's first window (its About window)
//                shows: a background picture painted from a 500 x 300 image
//                made in memory, and five lines of text in a layout — a
//                26-point bold title and four regular lines
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class Background : public QWidget
{
public:
    Background() : m_image(500, 300, QImage::Format_RGB32)
    {
        QPainter p(&m_image);
        QLinearGradient gradient(0, 0, 500, 300);
        gradient.setColorAt(0, QColor(0x1d, 0x4e, 0x89));
        gradient.setColorAt(1, QColor(0xe8, 0xf0, 0xf8));
        p.fillRect(m_image.rect(), gradient);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawImage(0, 0, m_image);
    }

private:
    QImage m_image;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    std::unique_ptr<QWidget> window;
    if (args.contains(QStringLiteral("--about"))) {
        window = std::make_unique<Background>();
        auto *layout = new QVBoxLayout(window.get());
        auto *title = new QLabel(QStringLiteral("Lintavo 2.0"));
        QFont big = title->font();
        big.setPointSize(26);
        big.setBold(true);
        title->setFont(big);
        layout->addWidget(title);
        for (const QString &line :
             {QStringLiteral("Расшифровка штрих-кодов EAN-13 и других GTIN"),
              QStringLiteral("Бесплатная программа"), QStringLiteral("© Movelin, 2026"),
              QStringLiteral("support@lintavo.example")})
            layout->addWidget(new QLabel(line));
    } else {
        window = std::make_unique<QWidget>();
        if (args.contains(QStringLiteral("--text"))) {
            auto *label = new QLabel(QStringLiteral("Lintavo 2.0 — О программе"), window.get());
            label->move(12, 12);
        }
    }
    window->setWindowTitle(QStringLiteral("О программе"));
    window->resize(500, 300);
    window->show();
    return app.exec();
}

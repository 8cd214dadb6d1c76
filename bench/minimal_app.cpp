// The reference of the start-up and memory benchmarks: a Qt Widgets program
// that shows one 500 x 300 window and waits. With --text the window also shows
// one line of text, so that the figure includes the font set-up every window
// with text pays.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("О программе"));
    window.resize(500, 300);
    if (QApplication::arguments().contains(QStringLiteral("--text"))) {
        auto *label = new QLabel(QStringLiteral("Lintavo 2.0 — О программе"), &window);
        label->move(12, 12);
    }
    window.show();
    return app.exec();
}

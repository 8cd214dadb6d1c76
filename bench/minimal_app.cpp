// The reference of the start-up and memory benchmarks: a Qt Widgets program
// that shows one 500 x 300 window and waits.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("О программе"));
    window.resize(500, 300);
    window.show();
    return app.exec();
}

// The least a Qt Widgets program does to put a window on screen: the yardstick
// for the program's start-up (startup.py).
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(312, 166);
    window.show();
    return QApplication::exec();
}

// Quorvman, the update manager console.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvanes"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quorvanes Manager"));
    window.resize(640, 420);
    window.show();
    return QApplication::exec();
}

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));

    // A phone-sized window: 320 x 568 points.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Velmora"));
    window.resize(320, 568);
    window.show();
    return app.exec();
}

/*
 * Creates the Qt application and hands the delegate to the shared ui::Application. It runs the
 * event loop only if launch succeeds and returns 1 otherwise.
 */
#include "App/AppDelegate.h"
#include "ui/Application.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));

    AppDelegate delegate;
    ui::Application& application = ui::Application::shared();
    application.setDelegate(&delegate);
    if (!application.launch())
        return 1;
    const int result = QApplication::exec();
    application.setDelegate(nullptr);
    return result;
}

#include "app/VesperApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vesper"));
    QApplication::setApplicationName(QStringLiteral("Vesperan"));
    QApplication::setDesktopFileName(QStringLiteral("com.vesper.app"));
    // Closing the window hides it; the application runs on with its status item.
    QApplication::setQuitOnLastWindowClosed(false);

    vesper::app::VesperApp app;
    if (!app.claimSingleInstance(QApplication::arguments()))
        return 0;
    app.start();
    return QApplication::exec();
}

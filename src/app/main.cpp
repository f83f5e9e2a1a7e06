#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vesper"));
    QApplication::setApplicationName(QStringLiteral("Vesperan"));
    QApplication::setDesktopFileName(QStringLiteral("com.vesper.app"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vesperan"));
    window.resize(1100, 720);
    auto* status = new QLabel(QStringLiteral("Waiting for app focus..."), &window);
    status->setTextFormat(Qt::PlainText);
    status->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(status);
    window.show();
    return QApplication::exec();
}

// The floor bench/app-session measures the application against: a bare Qt Widgets program showing one empty 1100×720
// window, started the same way and reporting its first paint on standard error as the application reports its
// dashboard's (VESPER_PERFORMANCE_PROBE=painted), so that both columns come from the same clock.

#include "app/PerformanceProbe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.resize(1100, 720);
    vesper::app::reportFirstPaint(window);
    window.show();
    return QApplication::exec();
}

#include "support/TimeScale.h"

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

// One Qt application object for the whole test executable. The locale is pinned so that collation
// and formatted texts do not depend on the machine; widgets render offscreen. The time scale is settled before any
// test runs, from the machine's load as the program starts unless the run gives it.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    vesper::test::timeScale();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

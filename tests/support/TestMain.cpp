#include "support/TimeScale.h"

#include <QApplication>
#include <QEventLoop>
#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

/// A test that asks the application to quit outside its main loop (as quitting from the window does) leaves every
/// event loop started afterwards in this process ending at once, the next tests' included. Running the main loop
/// once, told to quit as it starts, takes that back.
class QuitRequestReset final : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        QEventLoop probe;
        QTimer::singleShot(0, &probe, [&probe] { probe.exit(1); });
        if (probe.exec() != -1)
            return;
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
    }
};

} // namespace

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
    ::testing::UnitTest::GetInstance()->listeners().Append(new QuitRequestReset);
    return RUN_ALL_TESTS();
}

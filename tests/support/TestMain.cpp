#include "support/TimeScale.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

/// A test that asks the application to quit outside its main loop (as quitting from the window does) leaves every
/// event loop started afterwards in this process ending at once, the next tests' included. Running the main loop
/// once, told to quit as it starts, takes that back. Only after a test that did so: no other test's end handles
/// events it left.
class QuitRequestReset final : public ::testing::EmptyTestEventListener
{
public:
    /// Notes a quit request that reaches the application; it goes with the application.
    class Watch final : public QObject
    {
    public:
        using QObject::QObject;
        bool asked = false;

    private:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Quit)
                asked = true;
            return false;
        }
    };

    QuitRequestReset() : m_watch(new Watch(QCoreApplication::instance()))
    {
        QCoreApplication::instance()->installEventFilter(m_watch);
    }

private:
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (!m_watch || !m_watch->asked)
            return;
        m_watch->asked = false;
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
    }

    QPointer<Watch> m_watch;
};

} // namespace

// One Qt application object for the whole test executable. The locale is pinned so that collation
// and formatted texts do not depend on the machine; widgets render offscreen. The run's time scale is settled before
// any test runs, from the machine's load as the program starts unless the run gives it; each wait stretches it further
// when the machine is busier as the wait begins.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    vesper::test::runTimeScale();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new QuitRequestReset);
    return RUN_ALL_TESTS();
}

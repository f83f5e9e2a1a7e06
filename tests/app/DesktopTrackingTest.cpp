#include "app/DesktopScenarios.h"
#include "app/RealApplicationTest.h"
#include "support/EventWait.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

using namespace vesper;
using test::DesktopTestApplication;

namespace {

/// The real application on an X desktop with two clients it can tell apart by their desktop entries; each
/// client's instance name is the window class its entry names.
class DesktopTrackingTest : public test::RealApplicationTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::writeTestApplicationEntries(m_home.path()));
        RealApplicationTest::SetUp();
    }

    QProcess* startClient(const DesktopTestApplication& application)
    {
        return m_desktop.startClient(QString::fromLatin1(application.windowClass));
    }

    /// Starts the application and waits for its window; a failure says what became of the application.
    QProcess* startApplicationAndWait(const QProcessEnvironment& environment)
    {
        QProcess* application = m_desktop.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), {}, environment);
        if (!application) {
            ADD_FAILURE() << "vesperan did not start";
            return nullptr;
        }
        if (test::pollUntil([&] { return !visibleApplicationWindows().isEmpty(); }, 20000))
            return application;
        ADD_FAILURE() << "waited " << test::scaledSeconds(20) << " s for a visible window titled Vesperan; "
                      << test::processReport(*application);
        return nullptr;
    }
};

} // namespace

TEST_F(DesktopTrackingTest, RecordsTheApplicationsThatTheUserSwitchesBetween)
{
    ASSERT_TRUE(startClient(test::kAlphaApplication));
    ASSERT_TRUE(startClient(test::kBetaApplication));
    QProcess* application = startApplicationAndWait(applicationEnvironment());
    ASSERT_TRUE(application);
    test::expectSwitchesRecorded(
        *application,
        [&](const DesktopTestApplication& target) {
            return m_desktop.activate(QString::fromLatin1(target.windowClass));
        },
        m_home.path());
}

TEST_F(DesktopTrackingTest, AStrictAlwaysRuleKillsTheBlockedApplicationAtLaunch)
{
    ASSERT_TRUE(test::storeStrictAlwaysBlock(m_home.path(), test::kBetaApplication));
    QProcessEnvironment environment = applicationEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       test::writeAgreeingSystemctl(m_home.path()) + u':' + environment.value(QStringLiteral("PATH")));
    QProcess* allowed = startClient(test::kAlphaApplication);
    ASSERT_TRUE(allowed);
    QProcess* application = startApplicationAndWait(environment);
    ASSERT_TRUE(application);

    const double startedAt = test::nowSeconds();
    QProcess* blocked = startClient(test::kBetaApplication);
    ASSERT_TRUE(blocked);
    test::expectKilledAtLaunch(*blocked, startedAt, *allowed);
    EXPECT_EQ(application->state(), QProcess::Running);
    // The hard lock refuses the terminate request that would end the application.
    application->kill();
}

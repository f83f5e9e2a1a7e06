#include "app/RealApplicationTest.h"
#include "platform/Clock.h"
#include "support/EventWait.h"
#include "tracking/UsageDatabase.h"

#include <QDateTime>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace vesper;

namespace {

double nowSeconds()
{
    return platform::SystemClock().now().secondsSince1970();
}

/// The real application tracking two X clients it can tell apart by their desktop entries.
class DesktopTrackingTest : public test::RealApplicationTest
{
protected:
    void SetUp() override
    {
        const QString applications = m_home.path() + QStringLiteral("/.local/share/applications");
        ASSERT_TRUE(test::writeTextFile(applications + QStringLiteral("/org.example.Alpha.desktop"),
                                        QStringLiteral("[Desktop Entry]\nType=Application\nName=Alpha Notes\n"
                                                       "Exec=alpha-notes\nStartupWMClass=vesperalpha\n")));
        ASSERT_TRUE(test::writeTextFile(applications + QStringLiteral("/org.example.Beta.desktop"),
                                        QStringLiteral("[Desktop Entry]\nType=Application\nName=Beta Board\n"
                                                       "Exec=beta-board\nStartupWMClass=vesperbeta\n")));
        RealApplicationTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_desktop.startClient(QStringLiteral("vesperalpha")));
        ASSERT_TRUE(m_desktop.startClient(QStringLiteral("vesperbeta")));
    }
};

} // namespace

TEST_F(DesktopTrackingTest, RecordsTheApplicationsThatTheUserSwitchesBetween)
{
    QProcess* application = startApplication();
    ASSERT_TRUE(application);
    ASSERT_TRUE(test::pollUntil([&] { return !visibleApplicationWindows().isEmpty(); }, 20000));

    ASSERT_TRUE(m_desktop.activate(QStringLiteral("vesperalpha")));
    const double alphaAt = nowSeconds();
    QThread::msleep(2500);
    ASSERT_TRUE(m_desktop.activate(QStringLiteral("vesperbeta")));
    const double betaAt = nowSeconds();
    QThread::msleep(2500);
    ASSERT_TRUE(m_desktop.activate(QStringLiteral("vesperalpha")));
    const double backAt = nowSeconds();
    QThread::msleep(1500);

    // The system's terminate request goes through the tracker's quit decision, which lets it go and saves.
    application->terminate();
    ASSERT_TRUE(application->waitForFinished(15000));
    const double endedAt = nowSeconds();

    platform::SystemClock clock;
    UsageDatabase database(usageDatabasePath(), clock);
    QList<AppUsageSession> sessions = database.fetchSessions({Date(alphaAt - 60), Date(endedAt + 60)});
    // What was in front before the first switch (the last client started, the application's own window, and
    // what the window manager passes the focus through on the way) is not part of this test.
    sessions.removeIf([&](const AppUsageSession& session) { return session.end.secondsSince1970() <= alphaAt; });
    ASSERT_EQ(sessions.size(), 3);
    const struct
    {
        const char* bundleIdentifier;
        const char* name;
        double start;
        double end;
    } expected[] = {{"org.example.Alpha", "Alpha Notes", alphaAt, betaAt},
                    {"org.example.Beta", "Beta Board", betaAt, backAt},
                    {"org.example.Alpha", "Alpha Notes", backAt, endedAt}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sessions[i].bundleIdentifier, QString::fromLatin1(expected[i].bundleIdentifier)) << i;
        EXPECT_EQ(sessions[i].appName, QString::fromLatin1(expected[i].name)) << i;
        EXPECT_NEAR(sessions[i].start.secondsSince1970(), expected[i].start, 1.0) << i;
        EXPECT_NEAR(sessions[i].end.secondsSince1970(), expected[i].end, 1.0) << i;
    }
}

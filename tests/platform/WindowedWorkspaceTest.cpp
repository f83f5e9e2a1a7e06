#include "platform/linux/WindowedWorkspace.h"

#include "support/CapturedLog.h"

#include <gtest/gtest.h>

#include <limits>
#include <unistd.h>

using namespace vesper::platform;

namespace {

/// The windows a desktop hands over, without a desktop.
class HandedWindowsWorkspace final : public WindowedWorkspace
{
public:
    using WindowedWorkspace::clearApplications;
    using WindowedWorkspace::updateApplications;
    bool forceTerminate(const RunningApplication&) override { return false; }
};

/// The platform's lines that say a window is not followed.
QStringList notFollowed(const vesper::test::CapturedLog& log)
{
    QStringList said;
    for (const vesper::test::CapturedLog::Line& line : log.lines()) {
        if (line.category == QStringLiteral("vesper.platform") && line.text.contains(QStringLiteral("not followed")))
            said.append(line.text);
    }
    return said;
}

} // namespace

// "Why does it not see my window": each window left out says why among the platform's debug lines, once while it
// stays left out.
TEST(WindowedWorkspaceTest, SaysWhyAWindowIsNotFollowed)
{
    // No process can have this number: there is no record of it.
    constexpr qint32 kNoSuchProcess = std::numeric_limits<qint32>::max();
    const struct
    {
        const char* name;
        WindowOwner owner;
        QStringList said;
    } cases[] = {
        {"no app id", {Workspace::kUnknownProcess, QString(), QString()}, {QStringLiteral("without an app id")}},
        {"no process found",
         {Workspace::kUnknownProcess, QStringLiteral("org.example.Mail"), QStringLiteral("org.example.Mail")},
         {QStringLiteral("org.example.Mail"), QStringLiteral("no process was found")}},
        {"no process record",
         {kNoSuchProcess, QStringLiteral("navigator"), QStringLiteral("Firefox")},
         {QStringLiteral("navigator (Firefox)"), QStringLiteral("no record of its process"),
          QString::number(kNoSuchProcess)}},
    };
    const WindowOwner followed{static_cast<qint32>(::getpid()), QStringLiteral("tests"), QStringLiteral("Tests")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandedWindowsWorkspace workspace;
        const vesper::test::CapturedLog log;
        workspace.updateApplications({followed, c.owner}, Workspace::kUnknownProcess, false);
        ASSERT_EQ(notFollowed(log).size(), 1) << qPrintable(log.text());
        for (const QString& part : c.said)
            EXPECT_TRUE(notFollowed(log).constFirst().contains(part)) << qPrintable(log.text());
        EXPECT_EQ(workspace.runningApplications().size(), 1);
        EXPECT_TRUE(workspace.runningApplication(followed.processIdentifier).has_value());

        // Changes of the desktop while it stays left out say nothing more; once the desktop is gone and back, it is
        // said again.
        workspace.updateApplications({c.owner, followed, c.owner}, followed.processIdentifier, true);
        EXPECT_EQ(notFollowed(log).size(), 1) << qPrintable(log.text());
        workspace.clearApplications();
        workspace.updateApplications({c.owner}, Workspace::kUnknownProcess, false);
        EXPECT_EQ(notFollowed(log).size(), 2) << qPrintable(log.text());
    }
}

/*
 * Runs the browser sign-in session against small shell scripts in place of a real opener, so no
 * browser starts. Each script writes its argument to a file beside itself and exits with a chosen
 * status. The tests wait for that file, then run the event loop to see whether the completion is
 * called. A failing opener ends the session with an error and a successful one leaves it waiting,
 * while a cancelled session and an opener that cannot be started call nothing.
 */
#include "platform/linux/DesktopBrowserAuthSession.h"
#include "support/EventWait.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDesktop.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vesper::platform;

namespace {

/// An opener that notes its argument and ends with the given status, as xdg-open does when it found a browser (0)
/// or none that would start (4).
QString openerEndingWith(const vesper::test::TemporaryHome& home, int status)
{
    // The status is part of the name, so openers in one home folder keep separate argument files:
    // opener-4 writes opener-4.url and opener-0 writes opener-0.url.
    const QString path = home.path() + QStringLiteral("/opener-%1").arg(status);
    EXPECT_TRUE(vesper::test::writeTextFile(
        path, QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.url'\nexit %2\n").arg(path).arg(status)));
    EXPECT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    return path;
}

struct Ending
{
    int count = 0;
    std::optional<WebAuthSession::Error> error;
};

} // namespace

TEST(DesktopBrowserAuthSession, AnOpenerThatFailsEndsTheSessionAndOneThatOpenedLeavesItWaiting)
{
    vesper::test::TemporaryHome home;
    // The query contains '&', which a shell would treat as the end of a command. The address has
    // to arrive unsplit and fully encoded.
    const QUrl page(QStringLiteral("http://127.0.0.1:9/auth/v1/authorize?provider=google&redirect_to=vesper://x"));
    const struct
    {
        int status;
        std::optional<WebAuthSession::Error> error;
    } cases[] = {{4, WebAuthSession::Error::browserUnavailable}, {0, std::nullopt}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.status);
        const QString opener = openerEndingWith(home, testCase.status);
        DesktopBrowserAuthSession session(opener);
        Ending ending;
        ASSERT_TRUE(session.start(page, QStringLiteral("vesper"), [&](std::optional<QUrl> url, auto error) {
            ++ending.count;
            EXPECT_FALSE(url);
            ending.error = error;
        }));
        // The opener got the page as one argument, and has ended.
        ASSERT_TRUE(vesper::test::pollUntil([&] { return QFile::exists(opener + QStringLiteral(".url")); }));
        QFile url(opener + QStringLiteral(".url"));
        ASSERT_TRUE(url.open(QIODevice::ReadOnly));
        EXPECT_EQ(url.readAll(), page.toEncoded());
        // An expected error may take up to ten seconds, and the wait stops once it comes. Where
        // none is expected, the full 1.5 seconds pass to show that nothing arrives.
        const bool ended =
            vesper::test::runEventsUntil([&] { return ending.count > 0; }, testCase.error ? 10000 : 1500);
        EXPECT_EQ(ended, testCase.error.has_value());
        EXPECT_EQ(ending.count, testCase.error ? 1 : 0);
        EXPECT_EQ(ending.error, testCase.error);
    }
}

// The opener ends with 4, the status that reports an error in the test above, so it is the
// cancelling that keeps the completion from running.
TEST(DesktopBrowserAuthSession, ACancelledSessionOrAMissingOpenerRunsNoCompletion)
{
    vesper::test::TemporaryHome home;
    const QString opener = openerEndingWith(home, 4);
    DesktopBrowserAuthSession session(opener);
    int completions = 0;
    ASSERT_TRUE(session.start(QUrl(QStringLiteral("http://127.0.0.1:9/")), QStringLiteral("vesper"),
                              [&](auto, auto) { ++completions; }));
    session.cancel();
    // The opener still runs after the cancel. Waiting for its file makes sure that there was an
    // exit to ignore.
    EXPECT_TRUE(vesper::test::pollUntil([&] { return QFile::exists(opener + QStringLiteral(".url")); }));
    EXPECT_FALSE(vesper::test::runEventsUntil([&] { return completions > 0; }, 1500));

    // A missing opener is reported by the return value alone, so a caller must check it and not
    // wait for a completion.
    DesktopBrowserAuthSession nowhere(home.path() + QStringLiteral("/no-such-opener"));
    EXPECT_FALSE(nowhere.start(QUrl(QStringLiteral("http://127.0.0.1:9/")), QStringLiteral("vesper"),
                               [&](auto, auto) { ++completions; }));
    EXPECT_EQ(completions, 0);
}

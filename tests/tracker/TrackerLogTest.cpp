/*
 * Checks that four kinds of event each leave a debug line in the right log category. Each helper
 * brings about one event on test doubles of its own and returns the texts its log line must
 * contain. The single test starts a capture, runs the helper and searches the capture for those
 * texts within the category.
 */
#include "tracker/CollaboratorHarness.h"
#include "tracker/TrackerFixture.h"

#include "model/PersistedBlockingState.h"
#include "platform/testing/ScriptedBrowserTabs.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "support/CapturedLog.h"
#include "tracker/AppUsageTracker.h"
#include "tracker/ApplicationEnforcer.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vesper;
using namespace vesper::test::collaborators;
using platform::RunningApplication;
using vesper::test::TrackerFixture;

namespace {

// Activation and tab address must use the same identifier, since the scripted browser is asked for
// the address by it.
const QString kChromium = QStringLiteral("org.chromium.Chromium");

/// Ends a blocked application once.
QStringList killBlockedApplication()
{
    // Works on the enforcer alone, without a tracker. The expected texts are the word for the
    // event, the application's name and its process id, so the log line must carry all three.
    const auto workspace = std::make_shared<platform::doubles::ScriptedWorkspace>();
    RecordedFields fields;
    tracker::ErrorReport errors{fields.publisher()};
    const BlockedApp row{QStringLiteral("Blocked App"), QStringLiteral("org.example.blocked"), kTestNoon + 3600,
                         BlockStrength::hard, true};
    // The lookup returns the row for whatever application it is given, so matching by identifier
    // plays no part here.
    tracker::ApplicationEnforcer enforcer(
        workspace, [&](const RunningApplication&) { return row; }, errors);
    enforcer.terminate({.processIdentifier = 4242,
                        .bundleIdentifier = QStringLiteral("org.example.blocked"),
                        .localizedName = QStringLiteral("Blocked App")});
    return {QStringLiteral("kill"), QStringLiteral("Blocked App"), QStringLiteral("4242")};
}

/// Sends a page of a blocked host away in the front browser.
QStringList redirectBlockedPage()
{
    // The state is stored and the browser put in front before the tracker starts, so it starts out
    // with both in place.
    TrackerFixture fixture;
    PersistedBlockingState state;
    state.blockedWebsites = {
        BlockedWebsite{QStringLiteral("blocked.example"), fixture.clock->now() + 3600, BlockStrength::hard, true}};
    fixture.store->setString(QStringLiteral("vesper.blocking-state.v2"),
                             QString::fromUtf8(encodePersistedBlockingState(state)));
    fixture.workspace->activate({.processIdentifier = 4343, .bundleIdentifier = kChromium});
    const auto tracker = fixture.makeTracker(true);
    // The page is on a subdomain, news.blocked.example, while the log line is expected to carry
    // the row's host, blocked.example. The address is set after the start, so the enforcement
    // asked for below is what meets it.
    fixture.browser->setURL(kChromium, QStringLiteral("https://news.blocked.example/a"));
    tracker->loop().enforceFrontmostApplication();
    EXPECT_FALSE(fixture.websiteBlocker->enforcedOn.isEmpty());
    return {QStringLiteral("redirect"), QStringLiteral("4343"), QStringLiteral("blocked.example")};
}

/// Asks for a group without a name.
QStringList refuseRuleChange()
{
    // The banner's own text is part of what is expected, so the log must repeat what the user is
    // told. Should no banner appear, the placeholder shows up in the failure output.
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    EXPECT_FALSE(tracker->rules().createAppGroup(QString(), {}, {QStringLiteral("a.example")}, {}, false));
    return {QStringLiteral("refused"), tracker->errorMessage().value_or(QStringLiteral("(no banner)"))};
}

/// Saves half an hour in one application.
QStringList saveSession()
{
    // The session runs from noon to noon plus 1800 s, and the line is expected to give its length
    // in seconds.
    RecorderParts parts(false);
    parts.sessions.beginActiveSession(
        {QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), std::nullopt, kTestNoon});
    parts.sessions.finishActiveSession(kTestNoon + 1800, false);
    return {QStringLiteral("session"), QStringLiteral("org.mozilla.firefox"), QStringLiteral("1800")};
}

} // namespace

TEST(TrackerLog, EachKillRedirectRefusalAndSavedSessionWritesADebugLineInItsCategory)
{
    const struct
    {
        const char* name;
        const char* category;
        std::function<QStringList()> act;
    } cases[] = {
        {"a kill", "vesper.enforcement", killBlockedApplication},
        {"a redirect", "vesper.websites", redirectBlockedPage},
        {"a refused rule change", "vesper.enforcement", refuseRuleChange},
        {"a saved session", "vesper.tracking", saveSession},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The capture begins before the event and ends with the case, so a line written by an
        // earlier case cannot satisfy a later one.
        const test::CapturedLog log;
        const QStringList parts = testCase.act();
        EXPECT_TRUE(log.holds(QString::fromLatin1(testCase.category), parts))
            << "wanted " << qPrintable(parts.join(u", ")) << " in:\n"
            << qPrintable(log.text());
    }
}

/*
 * Checks how the tracker judges the page in the front browser, hands blocked pages on for
 * redirection and reports what stands in the way. The tests script a fixture's browser, workspace
 * and clock, start a tracker on it and then call loop methods directly, so enforcement happens at
 * known moments. Rules come either from rows stored before the tracker starts or from groups and
 * session blocks created through it. Results are read from the recording blocker or the browser's
 * redirects, from the active application name, and from the error message and notices, which are
 * separate channels. The final test covers how long the enforcement tick may wait.
 */
#include "tracker/TrackerFixture.h"

#include "blocking/rules/WebsiteRowKeys.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "blocking/websites/BrowserTabTexts.h"
#include "blocking/websites/WebsiteBlockingController.h"
#include "model/PersistedBlockingState.h"
#include "support/AdultSiteListFile.h"
#include "tracking/UsageDatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

using namespace vesper;
using platform::BrowserTabFailure;
using platform::RunningApplication;
using vesper::test::TrackerFixture;

namespace {

// The stored rows reach the tracker through this key, so it has to match the one the tracker loads
// its blocking state from.
const QString kStateKey = QStringLiteral("vesper.blocking-state.v2");
const QString kChromium = QStringLiteral("org.chromium.Chromium");
const QString kDestination = QStringLiteral("https://start.example.org/");

// The process identifier is fixed because a dismissed extension request is remembered per process.
// Passing std::nullopt as the name gives an application that can be named only by its identifier.
RunningApplication chromium(std::optional<QString> name = QStringLiteral("Chromium Web Browser"))
{
    return {.processIdentifier = 4242, .bundleIdentifier = kChromium, .localizedName = std::move(name)};
}

/// Stored rows that block a host (hard), a keyword (hard) and a second host (soft) for an hour.
void storeWebsiteRows(TrackerFixture& fixture)
{
    // The end is taken from the fixture's clock, not from the system time, so the rows stay in
    // force for as long as a test does not advance that clock by an hour. Call this before
    // makeTracker, so that the rows are there when the tracker starts.
    const Date until = fixture.clock->now() + 3600;
    PersistedBlockingState state;
    // A keyword shares the host field with real hosts and is told apart by its encoding, so it
    // must go through encodeKeywordPseudoHost; a bare "casino" would be a host name.
    state.blockedWebsites = {
        BlockedWebsite{QStringLiteral("blocked.example"), until, BlockStrength::hard, true},
        BlockedWebsite{encodeKeywordPseudoHost(QStringLiteral("casino")), until, BlockStrength::hard, true},
        BlockedWebsite{QStringLiteral("soft.example"), until, BlockStrength::soft, false}};
    fixture.store->setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(state)));
}

} // namespace

// Both blocked strengths are handed over, but only hard rows set the label. The rows also pin down
// the matching: a subdomain falls under its host's row, and a keyword is found in a query.
TEST(WebsiteEnforcement, OnlyABlockedPageIsHandedToTheControllerWithTheFrontBrowser)
{
    TrackerFixture fixture;
    storeWebsiteRows(fixture);
    fixture.workspace->activate(chromium());
    const auto tracker = fixture.makeTracker(true);

    struct Case
    {
        const char* name;
        const char* url;
        bool redirected;
        const char* label; // nullptr: the label stays as it was
    };
    // The path "casinos" does not match the keyword "casino", so a keyword is more than a plain
    // substring search. The last row holds the keyword as a word of its own and is still left
    // alone, which shows that this site is exempt.
    const Case cases[] = {
        {"hard host row", "https://news.blocked.example/a", true, "Blocked (Hard): blocked.example"},
        {"hard keyword row", "https://games.example.net/?q=casino+night", true, "Blocked (Hard): keyword: casino"},
        {"soft row: sent away without a label", "https://soft.example/", true, nullptr},
        {"unblocked page", "https://example.org/casinos", false, nullptr},
        {"the product's own site", "https://vesperan.app/casino", false, nullptr},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        fixture.browser->setURL(kChromium, QString::fromUtf8(row.url));
        // The record is emptied after the page is set, so what it holds afterwards comes from the
        // one enforcement call below.
        fixture.websiteBlocker->enforcedOn.clear();
        // The tracker is shared by the rows, so a label set by an earlier row may still stand.
        // Rows without a label are compared with this value rather than with the plain application
        // name.
        const QString labelBefore = tracker->activeApplicationName();
        tracker->loop().enforceFrontmostApplication();
        if (!row.redirected) {
            EXPECT_TRUE(fixture.websiteBlocker->enforcedOn.isEmpty());
            continue;
        }
        EXPECT_EQ(fixture.websiteBlocker->enforcedOn, QList<RunningApplication>{chromium()});
        EXPECT_EQ(tracker->activeApplicationName(), row.label ? QString::fromUtf8(row.label) : labelBefore);
    }

    // A failure of the controller is shown, and the page gets no label.
    fixture.browser->setURL(kChromium, QStringLiteral("https://blocked.example/"));
    // The expected text is built by the same function that words redirect failures, and the
    // tracker must show what the controller returned without rewording it.
    const QString failure =
        redirectFailureText(platform::BrowserTabFailure{.reason = platform::BrowserTabFailure::Reason::timedOut},
                            QStringLiteral("Chromium"));
    fixture.websiteBlocker->enforceFailure = failure;
    const QString labelBefore = tracker->activeApplicationName();
    tracker->loop().enforceFrontmostApplication();
    EXPECT_EQ(tracker->errorMessage(), failure);
    EXPECT_EQ(tracker->activeApplicationName(), labelBefore);
}

// The address never changes in this test; only the rules do. A verdict kept from an earlier look
// at the page must therefore not outlive a change of the rules, neither when one is added nor when
// one ends.
TEST(WebsiteEnforcement, TheSamePageIsJudgedAgainWhenTheRulesInForceChange)
{
    TrackerFixture fixture;
    storeWebsiteRows(fixture);
    fixture.workspace->activate(chromium());
    const auto tracker = fixture.makeTracker(true);
    fixture.browser->setURL(kChromium, QStringLiteral("https://later.example/page"));
    // Runs one enforcement pass and tells whether that pass handed the page over; clearing first
    // keeps an earlier pass out of the answer.
    const auto redirected = [&] {
        fixture.websiteBlocker->enforcedOn.clear();
        tracker->loop().enforceFrontmostApplication();
        return !fixture.websiteBlocker->enforcedOn.isEmpty();
    };
    ASSERT_FALSE(redirected());
    // The second look asks about a page that has already been judged and allowed, so the later
    // redirect cannot be explained by the page being new.
    ASSERT_FALSE(redirected());

    tracker->rules().createAppGroup(QStringLiteral("Later"), {}, {QStringLiteral("later.example")}, {}, false);
    const QUuid groupID = tracker->appGroups().constLast().id;
    // The block lasts 60 seconds, so advancing the clock by 61 puts its end in the past. Expired
    // blocks are then removed by an explicit call, after which the page has to be allowed again.
    tracker->rules().startSessionBlock(groupID, 60, false, 0, 0);
    EXPECT_TRUE(redirected()) << "a new rule names the page";
    fixture.clock->advance(61);
    tracker->loop().removeExpiredBlocks(fixture.clock->now());
    EXPECT_FALSE(redirected()) << "the rule ended";
}

// A tab that cannot be read is reported and not redirected, because there is no address to judge.
// A timeout appears as the error message, while a missing extension becomes a standing notice.
TEST(WebsiteEnforcement, AnUnreadableTabIsShownUnderTheApplicationsName)
{
    TrackerFixture fixture;
    storeWebsiteRows(fixture);
    const auto tracker = fixture.makeTracker(true);
    // The failure is set before the browser is activated, since activation can already lead to a
    // look at the tab.
    fixture.browser->failure = BrowserTabFailure{BrowserTabFailure::Reason::timedOut, std::nullopt};

    fixture.workspace->activate(chromium());
    tracker->loop().enforceFrontmostApplication();
    EXPECT_EQ(tracker->errorMessage(), QStringLiteral("Reading the active tab in Chromium Web Browser timed out."));

    // Without a name, the application is named by its identifier.
    fixture.browser->failure = BrowserTabFailure{BrowserTabFailure::Reason::extensionMissing, std::nullopt};
    fixture.workspace->activate(chromium(std::nullopt));
    tracker->loop().enforceFrontmostApplication();
    EXPECT_EQ(tracker->errorNotices(),
              QStringList{QStringLiteral("Install and turn on the Vesperan browser extension in org.chromium.Chromium "
                                         "to enable website tracking and blocking.")});
    EXPECT_TRUE(fixture.websiteBlocker->enforcedOn.isEmpty());
}

// Follows one notice through its whole life: raised, kept without duplicates, withdrawn when the
// extension answers, raised again, dismissed for one process, and raised once more for the next
// process until that one ends.
TEST(WebsiteEnforcement, TheExtensionRequestStandsUntilTheExtensionConnectsOrTheUserDismissesIt)
{
    const QString request = QStringLiteral(
        "Install and turn on the Vesperan browser extension in Chromium Web Browser to enable website tracking and "
        "blocking.");
    const BrowserTabFailure missing{BrowserTabFailure::Reason::extensionMissing, std::nullopt};
    // The request must not depend on a website rule being in force, since the extension is needed
    // for tracking as well as for blocking.
    for (const bool withRules : {false, true}) {
        SCOPED_TRACE(withRules ? "with website rules" : "without a website rule");
        TrackerFixture fixture;
        if (withRules)
            storeWebsiteRows(fixture);
        const auto tracker = fixture.makeTracker(true);
        // Counts copies of the exact text instead of asking whether it is present, so a notice
        // added a second time would show up as 2.
        const auto standing = [&] { return tracker->errorNotices().count(request); };

        fixture.browser->failure = missing;
        fixture.workspace->activate(chromium());
        EXPECT_EQ(standing(), 1) << "said as the browser comes to the front";
        EXPECT_FALSE(tracker->errorMessage()) << "a notice, not the message that goes after a few seconds";
        // Four rounds of 15 seconds make a full minute, with both a checkpoint and an enforcement
        // pass in each, as either could repeat the notice or let it lapse.
        for (int tick = 0; tick < 4; ++tick) {
            fixture.clock->advance(15);
            tracker->loop().performCheckpoint();
            tracker->loop().enforceFrontmostApplication();
        }
        EXPECT_EQ(standing(), 1) << "it stands, once, while it is true";

        // Another application in front, the application's own window for one, leaves it standing.
        fixture.workspace->activate(
            {.processIdentifier = 77, .bundleIdentifier = QStringLiteral("org.gnome.Nautilus")});
        tracker->loop().enforceFrontmostApplication();
        EXPECT_EQ(standing(), 1);

        // The extension connects: the request goes at its first report.
        fixture.browser->failure.reset();
        // A readable address is what counts as hearing from the extension; the failure alone being
        // gone is followed here by an actual report.
        fixture.browser->setURL(kChromium, QStringLiteral("https://example.org/"));
        fixture.workspace->activate(chromium());
        tracker->loop().enforceFrontmostApplication();
        EXPECT_EQ(standing(), 0) << "gone once the extension is heard from";

        // Missing again, it is said again; dismissed, it stays away for that process.
        fixture.browser->failure = missing;
        tracker->loop().enforceFrontmostApplication();
        ASSERT_EQ(standing(), 1);
        tracker->dismissErrorBanner();
        // Besides the passing time, each round brings the browser to the front again, because
        // activation is what raised the request the first time.
        for (int tick = 0; tick < 4; ++tick) {
            fixture.clock->advance(15);
            tracker->loop().performCheckpoint();
            tracker->loop().enforceFrontmostApplication();
            fixture.workspace->activate(chromium());
        }
        EXPECT_EQ(standing(), 0) << "not again for the process whose request was dismissed";

        // The browser's next start is another process: asked again; its end takes the request back.
        fixture.workspace->removeRunning(chromium().processIdentifier);
        // Only the process identifier differs from the dismissed browser, which shows that the
        // dismissal is tied to the process and not to the bundle identifier.
        RunningApplication restarted = chromium();
        restarted.processIdentifier = 4243;
        fixture.workspace->activate(restarted);
        tracker->loop().enforceFrontmostApplication();
        EXPECT_EQ(standing(), 1) << "the browser started again";
        fixture.workspace->removeRunning(restarted.processIdentifier);
        EXPECT_EQ(standing(), 0) << "the browser ended";
    }
}

// Runs the path from a list file to a redirect with the real controller. The group names no site
// itself, so the block must work through the single pseudo host row that stands for the whole
// list.
TEST(WebsiteEnforcement, APageThatOnlyTheAdultSiteListBlocksIsRedirected)
{
    TrackerFixture fixture;
    const QString listPath = fixture.directory.filePath(QStringLiteral("adult-domains.bin"));
    ASSERT_TRUE(test::writeAdultSiteList(listPath, {QStringLiteral("adult.example")}));
    // The list is replaced before the configuration and the controller are built, because both
    // have to work with this instance.
    fixture.adultSites = std::make_unique<AdultSiteBlocklist>(listPath);
    // The real controller over the fixture's browser tabs.
    AppUsageTracker::Configuration configuration = fixture.configuration(true);
    // This takes the place of the fixture's recording blocker, so the outcome is read from the
    // browser's redirects and enforcedOn plays no part.
    configuration.platform.websiteBlockingController =
        std::make_shared<WebsiteBlockingController>(fixture.browser, *fixture.adultSites, kDestination);
    const auto tracker = std::make_unique<AppUsageTracker>(std::move(configuration));

    // The name lists are empty and the final argument alone makes the group block adult sites,
    // which then yields exactly one row.
    ASSERT_TRUE(tracker->rules().createAppGroup(QStringLiteral("Adult"), {}, {}, {}, true));
    ASSERT_TRUE(tracker->rules().startSessionBlock(tracker->appGroups().first().id, 3600, false, 5, 1));
    ASSERT_EQ(tracker->blockedWebsites().size(), 1);
    EXPECT_EQ(tracker->blockedWebsites().first().host, kAdultSitesPseudoHost);

    // The list holds only "adult.example"; the page is two labels deeper, so a listed domain has
    // to cover its subdomains.
    fixture.browser->setURL(kChromium, QStringLiteral("https://www.cdn.adult.example/video"));
    fixture.workspace->activate(chromium());
    // Activating the browser may already have sent the page away. Clearing here leaves exactly the
    // redirect of the next call to compare.
    fixture.browser->redirects.clear();
    tracker->loop().enforceFrontmostApplication();
    EXPECT_EQ(fixture.browser->redirects, (QList<std::pair<QString, QString>>{{kChromium, kDestination}}));
    EXPECT_EQ(tracker->errorMessage(), std::nullopt);

    // Other pages stay; and while the block is on a break, so does the listed one.
    fixture.browser->redirects.clear();
    fixture.browser->setURL(kChromium, QStringLiteral("https://example.org/"));
    tracker->loop().enforceFrontmostApplication();
    ASSERT_TRUE(tracker->rules().startBreakForSessionBlock(tracker->sessionBlocks().first().id));
    fixture.browser->setURL(kChromium, QStringLiteral("https://adult.example/"));
    tracker->loop().enforceFrontmostApplication();
    // The redirects were not cleared between the two pages, so this one check covers both the
    // unlisted page and the listed page during the break.
    EXPECT_TRUE(fixture.browser->redirects.isEmpty());
}

// A list that cannot be used is reported only once a rule needs it: creating the group stays
// silent, starting its block brings the list's own failure text to the error message.
TEST(WebsiteEnforcement, BlockingAdultSitesWithAnUnusableListSaysWhy)
{
    struct Case
    {
        const char* name;
        QByteArray file; // empty: no file at all
    };
    // The first two rows differ in a way that is easy to lose. QByteArray() is null and stands for
    // no file, while QByteArray("", 0) is empty but not null and produces a file of zero bytes.
    // The loop therefore asks isNull(), not isEmpty().
    const Case cases[] = {
        {"no list", QByteArray()},
        {"an empty file", QByteArray("", 0)},
        {"a file of another kind", QByteArray("0.0.0.0 adult.example\n")},
    };
    for (const Case& testCase : cases) {
        TrackerFixture fixture;
        const QString listPath = fixture.directory.filePath(QStringLiteral("adult-domains.bin"));
        if (!testCase.file.isNull()) {
            // The file object lives only in this block. Its destructor flushes and closes the
            // file, so the content is on disk before the list reads it.
            QFile file(listPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << testCase.name;
            file.write(testCase.file);
        }
        fixture.adultSites = std::make_unique<AdultSiteBlocklist>(
            testCase.file.isNull() ? std::nullopt : std::optional<QString>(listPath));
        const auto tracker = std::make_unique<AppUsageTracker>(fixture.configuration(true));
        ASSERT_TRUE(tracker->rules().createAppGroup(QStringLiteral("Adult"), {}, {}, {}, true)) << testCase.name;
        EXPECT_EQ(tracker->errorMessage(), std::nullopt) << testCase.name << ": nothing said before a rule is in force";

        ASSERT_TRUE(tracker->rules().startSessionBlock(tracker->appGroups().first().id, 3600, false, 0, 0))
            << testCase.name;
        // Loading is asked for explicitly so that the failure text is certain to be there before
        // it is compared with what the tracker shows.
        fixture.adultSites->loadIfNeeded();
        ASSERT_TRUE(fixture.adultSites->loadFailureMessage().has_value()) << testCase.name;
        EXPECT_EQ(tracker->errorMessage(), fixture.adultSites->loadFailureMessage()) << testCase.name;
    }
}

// The failure has to be visible at two moments: at the start of a tracker that finds a stored
// group for adult sites, and again when a block of that group begins, even if the first message
// has been cleared.
TEST(WebsiteEnforcement, ABrokenAdultSiteListReachesTheBannerAtStartAndWhenItsRuleTakesEffect)
{
    // A good list of one entry, then spoilt in each way a file can be.
    const auto spoilt = [](const std::function<void(QByteArray&)>& spoil) {
        // The folder is removed when the lambda returns, so the bytes are read into memory first.
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("good.bin"));
        EXPECT_TRUE(test::writeAdultSiteList(path, {QStringLiteral("adult.example")}));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        spoil(bytes);
        return bytes;
    };
    struct Case
    {
        const char* name;
        QByteArray file;
    };
    // The offsets follow the header that the cases spoil: the magic begins at byte 0, a 32-bit
    // version is at byte 4 and a 64-bit count at byte 8, both little-endian. Each case damages one
    // field and leaves the rest as written, so the failure can be traced to that field.
    const Case cases[] = {
        {"empty", QByteArray("")},
        {"wrong magic", spoilt([](QByteArray& bytes) { bytes[0] = 'X'; })},
        {"wrong version", spoilt([](QByteArray& bytes) { qToLittleEndian<quint32>(2, bytes.data() + 4); })},
        {"huge count", spoilt([](QByteArray& bytes) {
             // One more than the maximum is the smallest count that must be turned down. The file
             // still holds a single entry, so the count must not be believed.
             qToLittleEndian<quint64>(AdultSiteBlocklist::kMaximumEntryCount + 1, bytes.data() + 8);
         })},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TrackerFixture fixture;
        const QString listPath = fixture.directory.filePath(QStringLiteral("adult-domains.bin"));
        QFile file(listPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A short write would spoil the file in a second way and blur the case, so the whole
        // length is required. The file is closed next to flush it before anything reads it.
        ASSERT_EQ(file.write(testCase.file), testCase.file.size());
        file.close();
        // The list's own words for the file, which its tests check; the banner shows them unchanged.
        AdultSiteBlocklist reading(listPath);
        reading.loadIfNeeded();
        const std::optional<QString> text = reading.loadFailureMessage();
        ASSERT_TRUE(text.has_value());

        // A group that blocks adult sites, kept from an earlier run; no block uses it yet.
        fixture.adultSites = std::make_unique<AdultSiteBlocklist>(listPath);
        // The tracker is a temporary and is gone at the end of this statement; the group survives
        // in the fixture's storage for the tracker created below.
        ASSERT_TRUE(fixture.makeTracker(true)->rules().createAppGroup(QStringLiteral("Adult"), {}, {}, {}, true));

        // The next start (a new process: the list is read afresh) says at once why the group cannot work.
        fixture.adultSites = std::make_unique<AdultSiteBlocklist>(listPath);
        const auto tracker = fixture.makeTracker(true);
        EXPECT_EQ(tracker->errorMessage(), text) << "at start";

        // Said again when a block of the group takes effect, after the user dismissed it.
        tracker->setErrorMessage(std::nullopt);
        ASSERT_TRUE(tracker->rules().startSessionBlock(tracker->appGroups().first().id, 3600, false, 0, 0));
        EXPECT_EQ(tracker->errorMessage(), text) << "when the block starts";
    }
}

// Notices that are added later must join the message set at start, not replace it. The banner
// shows the message first and then the notices in the order given, one to a line.
TEST(WebsiteEnforcement, NoticesAddedAtStartKeepTheBrokenAdultSiteListsText)
{
    TrackerFixture fixture;
    const QString listPath = fixture.directory.filePath(QStringLiteral("adult-domains.bin"));
    QFile file(listPath);
    // Opening for writing and closing without a write leaves an existing file of zero bytes, which
    // the list reports as empty.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    fixture.adultSites = std::make_unique<AdultSiteBlocklist>(listPath);
    // The group has to be stored by an earlier tracker, because the message at start appears only
    // if a group blocks adult sites.
    ASSERT_TRUE(fixture.makeTracker(true)->rules().createAppGroup(QStringLiteral("Adult"), {}, {}, {}, true));

    // The application's own start-up notices (a settings file set aside, a browser bridge that could not be set up)
    // come after what the tracker said at its start.
    fixture.adultSites = std::make_unique<AdultSiteBlocklist>(listPath);
    const auto tracker = fixture.makeTracker(true);
    tracker->addErrorNotices({QStringLiteral("The settings file could not be read."),
                              QStringLiteral("The browser bridge could not be set up.")});
    EXPECT_EQ(tracker->errorBannerText(),
              QStringLiteral("Adult site list is empty.\nThe settings file could not be read.\n"
                             "The browser bridge could not be set up."));
}

// The wait until the next tick grows past the base interval while nothing needs watching and falls
// back to it as soon as something does. Only the length of the wait is checked; the ticks are
// called by hand.
TEST(WebsiteEnforcement, TheTickSleepsWhileThePageInFrontIsAllowedAndTheRulesStayQuiet)
{
    TrackerFixture fixture;
    storeWebsiteRows(fixture);
    fixture.workspace->activate(chromium());
    const auto tracker = fixture.makeTracker(true);
    tracker::TrackingLoop& loop = tracker->loop();
    ASSERT_TRUE(loop.hasWebsiteEnforcementTimer());
    // The interval constant is in seconds and the wait in milliseconds, hence the factor of 1000.
    const int interval = static_cast<int>(tracker::TrackingLoop::websiteEnforcementInterval * 1000);

    const struct
    {
        const char* url;
        bool sleeps;
    } cases[] = {
        {"https://example.org/reading", true},
        // A blocked page is looked at again at every tick until the browser has left it.
        {"https://news.blocked.example/a", false},
        {"https://example.org/after", true},
    };
    // The same loop sees an allowed, a blocked and another allowed page in turn, so the last row
    // shows that sleeping resumes after a blocked page has kept it awake.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        fixture.browser->setURL(kChromium, QString::fromUtf8(c.url));
        // Two ticks look at the same page twice, so a blocked page has to hold the short interval
        // on a repeated look as well.
        loop.performWebsiteEnforcementTick();
        loop.performWebsiteEnforcementTick();
        if (c.sleeps)
            EXPECT_GT(loop.websiteEnforcementWait(), interval);
        else
            EXPECT_EQ(loop.websiteEnforcementWait(), interval);
    }

    // Another application in front wakes it, and so does a blocked page that the browser reports between ticks.
    fixture.workspace->activate(chromium());
    // The wait is back at the base interval before any further tick runs, although the page in
    // front is still the allowed one.
    EXPECT_EQ(loop.websiteEnforcementWait(), interval);
    // One more tick puts the loop back to sleep. Without that, the last check would hold even if
    // the blocked page woke nothing.
    loop.performWebsiteEnforcementTick();
    ASSERT_GT(loop.websiteEnforcementWait(), interval);
    fixture.browser->setURL(kChromium, QStringLiteral("https://blocked.example/"));
    // This call stands for a report between ticks: enforcement runs outside the tick and must
    // still shorten the wait.
    loop.enforceFrontmostApplication();
    EXPECT_EQ(loop.websiteEnforcementWait(), interval);
}

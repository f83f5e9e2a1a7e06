/*
 * Drives AppUpdater over a RecordingUpdater, which counts the calls it gets and lets a test set
 * its flags. Configuration comes from a key-to-text lookup: with a usable feed and key the wrapper
 * starts the updater at construction and passes requests on, otherwise it reports an issue and
 * holds them back. The updater's can-check flag reaches the wrapper only once events run, so tests
 * wait for it instead of reading it at once.
 */
#include "platform/AppUpdater.h"
#include "platform/testing/RecordingUpdater.h"
#include "support/EventWait.h"

#include <QHash>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vesper::platform;

namespace {

const QString kFeed = QStringLiteral("https://updates.vesperan.app/feed.json");
// The Base64 text of 32 bytes, which the wrapper accepts; the same text made from 31 bytes is used
// below as a key it refuses.
const QString kKey = QByteArray(32, 'k').toBase64();

// The lookup captures its own copy of the values, so it stays valid after the caller's hash is
// gone. An absent key gives nullopt, which stays distinct from a key present with an empty text.
ApplicationInfoLookup infoOf(QHash<QString, QString> values)
{
    return [values](const QString& key) -> std::optional<QString> {
        if (!values.contains(key))
            return std::nullopt;
        return values.value(key);
    };
}

// The wrapper owns the updater, and the plain pointer only lets a test look at it. It must not be
// used once the wrapper is destroyed.
struct Wrapped
{
    RecordingUpdater* updater;
    std::unique_ptr<AppUpdater> wrapper;
};

// Sets the flags before the wrapper exists, so that its constructor already meets them, as an
// updater with a stored setting would present them.
Wrapped wrap(QHash<QString, QString> info, bool canCheck = false, bool automatic = false)
{
    auto updater = std::make_unique<RecordingUpdater>();
    updater->setCanCheck(canCheck);
    updater->setStoredAutomaticSetting(automatic);
    // Taken before the move below, which leaves the unique_ptr empty.
    RecordingUpdater* raw = updater.get();
    return {raw, std::make_unique<AppUpdater>(infoOf(std::move(info)), std::move(updater))};
}

} // namespace

TEST(AppUpdater, ConfiguredWrapperStartsTheUpdaterAndFollowsItsFlags)
{
    Wrapped w = wrap({{kUpdateFeedURLKey, kFeed}, {kUpdatePublicKeyKey, kKey}}, true, true);
    EXPECT_EQ(w.updater->startCount, 1);
    EXPECT_EQ(w.wrapper->configurationIssue(), std::nullopt);
    EXPECT_TRUE(w.wrapper->automaticallyChecksForUpdates());
    // The updater's flag arrives through the event loop, never inside the constructor.
    EXPECT_FALSE(w.wrapper->canCheckForUpdates());
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return w.wrapper->canCheckForUpdates(); }));

    w.updater->setCanCheck(false);
    // The wrapper still shows the old value straight after the change, because the new one waits
    // for the event loop.
    EXPECT_TRUE(w.wrapper->canCheckForUpdates());
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return !w.wrapper->canCheckForUpdates(); }));

    w.wrapper->checkForUpdates();
    EXPECT_EQ(w.updater->checkCount, 1);
}

TEST(AppUpdater, TheAutomaticSettingShowsWhatTheUpdaterHolds)
{
    Wrapped w = wrap({{kUpdateFeedURLKey, kFeed}, {kUpdatePublicKeyKey, kKey}});
    QSignalSpy changed(w.wrapper.get(), &AppUpdater::changed);
    w.wrapper->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(w.wrapper->automaticallyChecksForUpdates());
    EXPECT_TRUE(w.updater->automaticallyChecksForUpdates());

    // A value the updater does not take springs back, and the views are told so.
    w.updater->acceptsAutomaticSetting = false;
    // Counted after the first, accepted call, so that only a signal from the refused call can
    // satisfy the last check.
    const qsizetype before = changed.size();
    w.wrapper->setAutomaticallyChecksForUpdates(false);
    // Both requests reached the updater; the second was refused there and not filtered out by the
    // wrapper. The value therefore stays true.
    EXPECT_EQ(w.updater->automaticSettingRequests, (QList<bool>{true, false}));
    EXPECT_TRUE(w.wrapper->automaticallyChecksForUpdates());
    EXPECT_GT(changed.size(), before);
}

TEST(AppUpdater, UnconfiguredWrapperNeverStartsOrChecksAndShowsWhy)
{
    struct Case
    {
        const char* name;
        QHash<QString, QString> info;
        QString issue;
    };
    // When both entries are bad the feed is the issue named, so the feed is judged before the key.
    // A feed with plain http counts as not configured.
    const Case cases[] = {
        {"nothing configured", {}, kUpdateFeedNotConfigured},
        {"key without feed", {{kUpdatePublicKeyKey, kKey}}, kUpdateFeedNotConfigured},
        {"both bad",
         {{kUpdateFeedURLKey, QStringLiteral("http://x.org/f")}, {kUpdatePublicKeyKey, QStringLiteral("x")}},
         kUpdateFeedNotConfigured},
        {"feed without key", {{kUpdateFeedURLKey, kFeed}}, kUpdateSigningKeyNotConfigured},
        {"short key",
         {{kUpdateFeedURLKey, kFeed}, {kUpdatePublicKeyKey, QByteArray(31, 'k').toBase64()}},
         kUpdateSigningKeyNotConfigured},
    };
    for (const Case& c : cases) {
        // The updater would check automatically and could check; neither reaches the views.
        Wrapped w = wrap(c.info, true, true);
        EXPECT_EQ(w.wrapper->configurationIssue(), c.issue) << c.name;
        EXPECT_EQ(w.updater->startCount, 0) << c.name;
        EXPECT_FALSE(w.wrapper->automaticallyChecksForUpdates()) << c.name;
        // Both calls must stop in the wrapper: the updater sees no check and no setting request,
        // and the setting still reads false afterwards.
        w.wrapper->checkForUpdates();
        w.wrapper->setAutomaticallyChecksForUpdates(true);
        EXPECT_EQ(w.updater->checkCount, 0) << c.name;
        EXPECT_TRUE(w.updater->automaticSettingRequests.isEmpty()) << c.name;
        EXPECT_FALSE(w.wrapper->automaticallyChecksForUpdates()) << c.name;
    }
}

TEST(AppUpdater, UnconfiguredWrapperStillMirrorsTheUnstartedUpdatersFlag)
{
    // With no configuration the updater is not started, yet its flag still comes through after
    // events run.
    Wrapped w = wrap({}, true);
    EXPECT_TRUE(vesper::test::runEventsUntil([&] { return w.wrapper->canCheckForUpdates(); }));
    EXPECT_EQ(w.updater->startCount, 0);
}

TEST(AppUpdater, VersionDescriptionNamesUnknownPieces)
{
    // Each missing piece is replaced by Unknown on its own, leaving the other piece as it is.
    const std::pair<QHash<QString, QString>, QString> cases[] = {
        {{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4")},
          {QStringLiteral("CFBundleVersion"), QStringLiteral("27")}},
         QStringLiteral("Version 1.4 (27)")},
        {{{QStringLiteral("CFBundleVersion"), QStringLiteral("27")}}, QStringLiteral("Version Unknown (27)")},
        {{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4")}},
         QStringLiteral("Version 1.4 (Unknown)")},
    };
    // The temporary from wrap lives until the end of the whole expression, long enough for the
    // description to be read.
    for (const auto& [info, expected] : cases)
        EXPECT_EQ(wrap(info).wrapper->currentVersionDescription(), expected);
}

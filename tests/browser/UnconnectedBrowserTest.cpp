/*
 * Checks how long a browser may stay unconnected before it is reported as lacking its extension,
 * from a table of states and elapsed seconds with no real waiting. A set-up failure is reported at
 * once; otherwise the outcome depends on how long ago the browser was seen and when the manifest
 * was written. The second test reads the extension's own script, so the retry delay there and the
 * constant used here cannot drift apart.
 */
#include "browser/UnconnectedBrowser.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vesper {
namespace {

using platform::BrowserTabFailure;

TEST(UnconnectedBrowser, MissingIsSaidOnlyOnceTheExtensionHadItsChance)
{
    // An arbitrary base: the manifest times and the moment of asking are offsets from it, so its
    // own value does not affect the results.
    const Date seen(1000);
    const std::optional<BrowserTabFailure> quiet;
    const BrowserTabFailure missing{BrowserTabFailure::Reason::extensionMissing, std::nullopt};
    const QString noSocket = QStringLiteral("Browser bridge unavailable: no runtime folder");
    struct Case
    {
        const char* name;
        UnconnectedBrowser browser;
        double secondsAfterSeen;
        std::optional<BrowserTabFailure> expected;
    };
    // Each limit is tried 0.001 s before and exactly on it, which pins the comparison: silence
    // ends at the limit itself, not just after it.
    const Case cases[] = {
        {"just seen, as at every start while a bridge comes back", {.unconnectedSince = seen}, 0, quiet},
        {"the bridge's retries had their time", {.unconnectedSince = seen}, kExtensionConnectSeconds - 0.001, quiet},
        {"none came", {.unconnectedSince = seen}, kExtensionConnectSeconds, missing},
        {"a set-up failure is said at once",
         {.setupFailure = noSocket, .unconnectedSince = seen},
         0,
         BrowserTabFailure{BrowserTabFailure::Reason::failed, noSocket}},
        {"and stays",
         {.setupFailure = noSocket, .manifestWrittenAt = seen, .unconnectedSince = seen},
         1000,
         BrowserTabFailure{BrowserTabFailure::Reason::failed, noSocket}},
        {"manifest just written: a running extension tries again later",
         {.manifestWrittenAt = seen, .unconnectedSince = seen},
         kExtensionConnectSeconds,
         quiet},
        {"within its longest retry",
         {.manifestWrittenAt = seen, .unconnectedSince = seen},
         kExtensionLongestRetrySeconds + kExtensionConnectSeconds - 0.001,
         quiet},
        {"after its longest retry",
         {.manifestWrittenAt = seen, .unconnectedSince = seen},
         kExtensionLongestRetrySeconds + kExtensionConnectSeconds,
         missing},
        {"manifest written long before the browser came",
         {.manifestWrittenAt = seen - 3600, .unconnectedSince = seen},
         kExtensionConnectSeconds - 0.001,
         quiet},
        {"browser seen long after the manifest",
         {.manifestWrittenAt = seen - 3600, .unconnectedSince = seen},
         kExtensionConnectSeconds,
         missing},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(unconnectedBrowserFailure(row.browser, seen + row.secondsAfterSeen), row.expected);
    }
}

TEST(UnconnectedBrowser, TheLongestRetryIsTheExtensions)
{
    QFile script(QStringLiteral(VESPER_BROWSER_EXTENSION_DIR "/background.js"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    // The pattern needs this exact spacing and one plain integer. If the script wrote the delay as
    // a product, the match below would fail rather than compare a wrong number.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("LONGEST_RETRY_DELAY_MS = (\\d+);"))
                                              .match(QString::fromUtf8(script.readAll()));
    ASSERT_TRUE(match.hasMatch());
    // Milliseconds become seconds as a double, so 1500 would compare as 1.5.
    EXPECT_EQ(match.captured(1).toDouble() / 1000, kExtensionLongestRetrySeconds);
}

} // namespace
} // namespace vesper

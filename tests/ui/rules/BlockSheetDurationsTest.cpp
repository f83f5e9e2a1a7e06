// The block sheet's remembered durations in the settings store, and its times of day.

#include "ui/rules/BlockSheetDurations.h"

#include "platform/SettingsStore.h"
#include "platform/testing/InMemoryKeyValueStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

using platform::doubles::InMemoryKeyValueStore;

// Writes the stored form by hand, so the tests do not depend on the code they check: {50, 20}
// becomes [50,20] and an empty list becomes [].
QString jsonList(const QList<qint64>& values)
{
    QStringList texts;
    for (qint64 value : values)
        texts.append(QString::number(value));
    return u'[' + texts.join(u',') + u']';
}

// Two kinds of bad input are kept apart. A whole number out of range moves to the nearest bound,
// so 0 and -7 give 1 and 5000 gives 1440. Text that is no whole number gives the default 30, just
// as a missing key or a null store does.
TEST(BlockSheetDurations, TheLastOneTimeDurationIsHeldToOneDayAndDefaultsToThirty)
{
    const struct
    {
        std::optional<QString> stored;
        qint64 minutes;
    } cases[] = {{std::nullopt, 30}, {"0", 1},    {"5000", 1440}, {"90", 90},  {"-7", 1},
                 {"soon", 30},       {"2.5", 30}, {"", 30},       {"[90]", 30}};
    for (const auto& c : cases) {
        InMemoryKeyValueStore store;
        if (c.stored)
            store.setString(kLastOneTimeDurationKey, *c.stored);
        EXPECT_EQ(lastOneTimeDurationMinutes(&store), c.minutes) << c.stored.value_or("(none)").toStdString();
    }
    EXPECT_EQ(lastOneTimeDurationMinutes(nullptr), 30);
}

// One use is enough for the first option, but a second appears only when both have five. On equal
// counts the longer duration comes first: 50 and 20 are used five times each and give {50, 20},
// although 20 was used last.
TEST(BlockSheetDurations, OptionsOfferTheMostUsedAndASecondOnlyAfterFiveUsesEach)
{
    const struct
    {
        QList<qint64> recent;
        QList<qint64> options;
    } cases[] = {
        {{}, {}},
        {{50, 50, 20, 50, 75, 50, 50, 20, 20, 20, 20}, {50, 20}},
        {{50, 75}, {75}},
        {{50, 50, 50, 50, 50, 20}, {50}},
        {{90, 90, 90, 90, 90, 100, 100, 100, 100, 100}, {100, 90}},
        // Presets and values outside one day never become options.
        {{30, 30, 45, 1441, 0}, {}},
        {{30, 30, 30, 33}, {33}},
    };
    for (const auto& c : cases) {
        InMemoryKeyValueStore store;
        store.setString(kRecentOneTimeDurationsKey, jsonList(c.recent));
        EXPECT_EQ(customDurationOptions(&store, kRecentOneTimeDurationsKey), c.options)
            << jsonList(c.recent).toStdString();
    }
}

TEST(BlockSheetDurations, RememberingKeepsRepeatsAndTheNewestTwentyAndSkipsPresets)
{
    InMemoryKeyValueStore store;
    const QString& key = kRecentUsageLimitDurationsKey;
    rememberCustomDuration(&store, 90, key);
    rememberCustomDuration(&store, 90, key);
    rememberCustomDuration(&store, 60, key);
    rememberCustomDuration(&store, 0, key);
    EXPECT_EQ(recentCustomDurations(&store, key), (QList<qint64>{90, 90}));
    // Four calls but two writes: the preset 60 and the invalid 0 leave the store untouched instead
    // of writing the same list again.
    EXPECT_EQ(store.writeCount(key), 2);

    QList<qint64> twenty;
    for (qint64 i = 1; i <= 20; ++i)
        twenty.append(100 + i);
    store.setString(key, jsonList(twenty));
    rememberCustomDuration(&store, 7, key);
    // The list held 101 to 120. Adding 7 pushes out the oldest entry at the front, leaving 102 to
    // 120 followed by 7, again twenty values.
    QList<qint64> expected = twenty.mid(1);
    expected.append(7);
    EXPECT_EQ(recentCustomDurations(&store, key), expected);

    // Storing has no upper bound; reading drops what lies beyond one day.
    rememberCustomDuration(&store, 2000, key);
    EXPECT_FALSE(recentCustomDurations(&store, key).contains(2000));
    EXPECT_TRUE(store.string(key)->contains(QStringLiteral("2000")));
}

// A single bad element discards the whole list, so the valid 50 and 20 beside "x" are lost too. A
// bare number, an object and a cut-off array read the same way.
TEST(BlockSheetDurations, AStoredListWithAnElementThatIsNoWholeNumberReadsAsEmpty)
{
    for (const QString& stored : {QStringLiteral("[50,\"x\",20]"), QStringLiteral("[50,2.5]"), QStringLiteral("50"),
                                  QStringLiteral("{\"a\":1}"), QStringLiteral("[50,")}) {
        InMemoryKeyValueStore store;
        store.setString(kRecentOneTimeDurationsKey, stored);
        EXPECT_TRUE(recentCustomDurations(&store, kRecentOneTimeDurationsKey).isEmpty()) << stored.toStdString();
        // Remembering starts from what can be read, here nothing, so the unreadable text is
        // replaced by a list holding just 33.
        rememberCustomDuration(&store, 33, kRecentOneTimeDurationsKey);
        EXPECT_EQ(recentCustomDurations(&store, kRecentOneTimeDurationsKey), QList<qint64>{33}) << stored.toStdString();
    }
}

TEST(BlockSheetDurations, RememberedDurationsReadBackFromARealSettingsFileAfterARestart)
{
    QTemporaryDir directory;
    // The temporary directory is declared before both stores and so outlives them; it removes the
    // file at the end. The inner scope ends the first store before the second opens the same path.
    const QString path = directory.filePath(QStringLiteral("Vesperan.conf"));
    {
        platform::SettingsStore store(path);
        storeLastOneTimeDuration(&store, 90);
        rememberCustomDuration(&store, 90, kRecentOneTimeDurationsKey);
        rememberCustomDuration(&store, 100, kRecentOneTimeDurationsKey);
        rememberCustomDuration(&store, 200, kRecentUsageLimitDurationsKey);
    }
    const platform::SettingsStore reopened(path);
    EXPECT_EQ(lastOneTimeDurationMinutes(&reopened), 90);
    EXPECT_EQ(recentCustomDurations(&reopened, kRecentOneTimeDurationsKey), (QList<qint64>{90, 100}));
    // 90 and 100 were used once each, so the longer one wins and no second is offered. The 200 is
    // absent because it was stored under the other key, which keeps a list of its own.
    EXPECT_EQ(customDurationOptions(&reopened, kRecentOneTimeDurationsKey), QList<qint64>{100});
    EXPECT_EQ(recentCustomDurations(&reopened, kRecentUsageLimitDurationsKey), QList<qint64>{200});
}

// Seconds are dropped, so 23:59:59 is 23 * 60 + 59 = 1439, and an invalid time counts as minute 0.
// In the other direction values are clamped and do not wrap: 1500 gives 23:59 and not 1:00, and -5
// gives midnight.
TEST(BlockSheetDurations, TimesOfDayAndMinutesOfTheDayConvertWithinOneDay)
{
    EXPECT_EQ(minuteOfDay(QTime(22, 0)), 1320);
    EXPECT_EQ(minuteOfDay(QTime(7, 0)), 420);
    EXPECT_EQ(minuteOfDay(QTime(23, 59, 59)), 1439);
    EXPECT_EQ(minuteOfDay(QTime()), 0);
    EXPECT_EQ(timeFromMinuteOfDay(1500), QTime(23, 59));
    EXPECT_EQ(timeFromMinuteOfDay(-5), QTime(0, 0));
    EXPECT_EQ(timeFromMinuteOfDay(1320), QTime(22, 0));
    EXPECT_EQ(timeOfDay(9, 0), QTime(9, 0));
    EXPECT_EQ(timeOfDay(17, 30), QTime(17, 30));
}

} // namespace
} // namespace vesper::ui

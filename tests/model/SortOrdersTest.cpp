/*
 * Checks the orders in which the program lists blocks, groups, targets, records and insights. Most
 * tests build a small list whose input order is wrong, sort it in place and compare one text per
 * element with the expected sequence. Elements are chosen so that leaving out a sort key, or
 * comparing names by plain character order, would give a different result. Several tests also rely
 * on elements that compare equal keeping their previous order, so the sorts have to be stable. The
 * last test compares a large sort with a collator used directly.
 */
#include "model/SortOrders.h"

#include "ModelTestSupport.h"

#include <QCollator>
#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vesper;
using namespace vesper::test;

namespace {

const Date kSoon = referenceDate(1000);
const Date kLater = referenceDate(2000);

// The name and the end time are the parts that matter for sorting; the id follows from the name,
// and the rest is the same for all.
BlockedApp blockedApp(const char* name, Date until)
{
    return BlockedApp{QString::fromUtf8(name), QStringLiteral("id.") + QString::fromUtf8(name), until,
                      BlockStrength::soft, false};
}

ActiveBlockEntry activeEntry(ActiveBlockEntry::Source source, const char* groupName)
{
    return ActiveBlockEntry{.source = source, .groupName = QString::fromUtf8(groupName)};
}

// Reduces a sorted list to one text per element, so a failure prints the order found and not whole
// structures.
template <typename T, typename Key> QStringList keysOf(const QList<T>& list, Key key)
{
    QStringList keys;
    for (const T& element : list)
        keys.append(key(element));
    return keys;
}

} // namespace

TEST(SortOrders, EmptyAndSingleListsComeBackUnchanged)
{
    QList<BlockedApp> empty;
    sortBlockedApps(empty);
    EXPECT_TRUE(empty.isEmpty());
    QList<BlockedApp> one{blockedApp("Zoom", kLater)};
    sortBlockedApps(one);
    EXPECT_EQ(one, QList<BlockedApp>{blockedApp("Zoom", kLater)});
    QList<DailyRecommendationRecord> noRecords;
    sortRecords(noRecords);
    EXPECT_TRUE(noRecords.isEmpty());
}

TEST(SortOrders, BlockedAppsEndingSoonerFirstThenNameIgnoringCase)
{
    // The end time decides first: zulu at 500 leads and Alpha at 2000 comes last despite its name.
    // Between the two ending at 1000, apple precedes Zoom, which a plain comparison would reverse
    // because capitals come first there.
    QList<BlockedApp> rows{blockedApp("Zoom", kSoon), blockedApp("apple", kSoon), blockedApp("Alpha", kLater),
                           blockedApp("zulu", referenceDate(500))};
    sortBlockedApps(rows);
    EXPECT_EQ(keysOf(rows, [](const BlockedApp& row) { return row.appName; }),
              (QStringList{"zulu", "apple", "Zoom", "Alpha"}));

    // Names equal but for case tie and keep their previous order, in either order.
    QList<BlockedApp> caseOnly{blockedApp("slack", kSoon), blockedApp("Slack", kSoon)};
    sortBlockedApps(caseOnly);
    EXPECT_EQ(caseOnly[0].appName, QStringLiteral("slack"));
    QList<BlockedApp> reversed{blockedApp("Slack", kSoon), blockedApp("slack", kSoon)};
    sortBlockedApps(reversed);
    EXPECT_EQ(reversed[0].appName, QStringLiteral("Slack"));
    // Neither may come before the other. That makes them equal for the sort, and a stable sort
    // then leaves them as they were; a hidden tie-break on case would fail here.
    EXPECT_FALSE(blockedAppComesBefore(caseOnly[0], caseOnly[1]));
    EXPECT_FALSE(blockedAppComesBefore(caseOnly[1], caseOnly[0]));
}

TEST(SortOrders, BlockedWebsitesEndingSoonerFirstThenHostIgnoringCase)
{
    // beta.com and Zeta.com end together, so the host decides, ignoring case. alpha.com would lead
    // by name but ends later.
    QList<BlockedWebsite> rows{{QStringLiteral("Zeta.com"), kSoon, BlockStrength::soft, false},
                               {QStringLiteral("alpha.com"), kLater, BlockStrength::hard, true},
                               {QStringLiteral("beta.com"), kSoon, BlockStrength::soft, false}};
    sortBlockedWebsites(rows);
    EXPECT_EQ(keysOf(rows, [](const BlockedWebsite& row) { return row.host; }),
              (QStringList{"beta.com", "Zeta.com", "alpha.com"}));
}

TEST(SortOrders, ActiveBlocksListRecurringBeforeOneTimeThenGroupName)
{
    using Source = ActiveBlockEntry::Source;
    // Input order, source and name all disagree here, so the expected result comes from grouping
    // by source first and sorting names, ignoring case, within each group.
    QList<ActiveBlockEntry> entries{activeEntry(Source::session, "beta"), activeEntry(Source::session, "Alpha"),
                                    activeEntry(Source::recurring, "Zeta"), activeEntry(Source::recurring, "delta")};
    sortActiveBlocks(entries);
    EXPECT_EQ(keysOf(entries, [](const ActiveBlockEntry& entry) { return entry.groupName; }),
              (QStringList{"delta", "Zeta", "Alpha", "beta"}));
    // The source outweighs the name: Zeta comes first although Alpha precedes it in the alphabet.
    EXPECT_TRUE(activeBlockComesBefore(activeEntry(Source::recurring, "Zeta"), activeEntry(Source::session, "Alpha")));
}

TEST(SortOrders, NameOrdersIgnoreCaseWherePlainOrderDoesNot)
{
    // Plain order would give Mail, Zoom, apple; ignoring case moves apple to the front.
    QList<AppGroup> groups{{{.name = QStringLiteral("Zoom")}, uuidNumber(1)},
                           {{.name = QStringLiteral("apple")}, uuidNumber(2)},
                           {{.name = QStringLiteral("Mail")}, uuidNumber(3)}};
    sortGroups(groups);
    EXPECT_EQ(keysOf(groups, [](const AppGroup& group) { return group.name; }), (QStringList{"apple", "Mail", "Zoom"}));

    QList<GroupAppTarget> targets{{QStringLiteral("Zoom"), QStringLiteral("z")},
                                  {QStringLiteral("apple"), QStringLiteral("a")}};
    sortAppTargets(targets);
    EXPECT_EQ(targets[0].appName, QStringLiteral("apple"));

    QList<HardBlockTarget> hardTargets{{QStringLiteral("Zoom"), QStringLiteral("z"), std::nullopt},
                                       {QStringLiteral("apple"), QStringLiteral("a"), std::nullopt}};
    sortHardTargets(hardTargets);
    EXPECT_EQ(hardTargets[0].appName, QStringLiteral("apple"));

    QStringList hosts{"zoom.us", "Zoom.us", "apple.com", "Apple.com", "b.com"};
    // This is the plain order for contrast: both capitalised hosts precede all the small ones, so
    // Zoom.us comes before apple.com.
    sortPlainStrings(hosts);
    EXPECT_EQ(hosts, (QStringList{"Apple.com", "Zoom.us", "apple.com", "b.com", "zoom.us"}));
}

TEST(SortOrders, RecordsNewestFirstWithTiesInPreviousOrder)
{
    // Two pairs of equal times. Events 2 and 4 are the newer pair and 1 and 3 the older, and
    // within each pair the input order must survive.
    QList<BlockRuleEventRecord> events{{.id = uuidNumber(1), .createdAt = kSoon},
                                       {.id = uuidNumber(2), .createdAt = kLater},
                                       {.id = uuidNumber(3), .createdAt = kSoon},
                                       {.id = uuidNumber(4), .createdAt = kLater}};
    sortRecords(events);
    QList<QUuid> ids;
    for (const BlockRuleEventRecord& event : events)
        ids.append(event.id);
    EXPECT_EQ(ids, (QList<QUuid>{uuidNumber(2), uuidNumber(4), uuidNumber(1), uuidNumber(3)}));

    QList<DailyRecommendationRecord> records{{.id = uuidNumber(1), .createdAt = kSoon},
                                             {.id = uuidNumber(2), .createdAt = kLater}};
    sortRecords(records);
    EXPECT_EQ(records[0].id, uuidNumber(2));
}

TEST(SortOrders, LongestFirstThenTitle)
{
    using SuggestionKind = BlockSuggestion::Kind;
    // Zed leads with 3600 despite its title. The three that last 60 go by title ignoring case, and
    // the kind plays no part: notes, a website, lands between two apps.
    QList<BlockSuggestion> suggestions{{SuggestionKind::app, QStringLiteral("Safari"), QStringLiteral("s"), 60},
                                       {SuggestionKind::website, QStringLiteral("notes"), QStringLiteral("n"), 60},
                                       {SuggestionKind::app, QStringLiteral("Mail"), QStringLiteral("m"), 60},
                                       {SuggestionKind::app, QStringLiteral("Zed"), QStringLiteral("z"), 3600}};
    sortSuggestions(suggestions);
    EXPECT_EQ(keysOf(suggestions, [](const BlockSuggestion& s) { return s.title; }),
              (QStringList{"Zed", "Mail", "notes", "Safari"}));

    // The same rule for targets: c is longest at 9, and Alpha precedes beta at 5 each, against
    // their input order.
    QList<ProductivityTarget> targets{
        {.identifier = QStringLiteral("b"), .title = QStringLiteral("beta"), .duration = 5},
        {.identifier = QStringLiteral("a"), .title = QStringLiteral("Alpha"), .duration = 5},
        {.identifier = QStringLiteral("c"), .title = QStringLiteral("c"), .duration = 9}};
    sortTopTargets(targets);
    EXPECT_EQ(keysOf(targets, [](const ProductivityTarget& t) { return t.identifier; }), (QStringList{"c", "a", "b"}));
}

TEST(SortOrders, MovementsByAbsoluteChange)
{
    // The changes are +300, -600 and +600. By signed value fell600 would come last; by size it
    // shares the lead with rose600, and it also stands ahead of it in the input.
    QList<ProductivityTargetMovement> movements{
        {.identifier = QStringLiteral("rose300"), .currentDuration = 900, .previousDuration = 600},
        {.identifier = QStringLiteral("fell600"), .currentDuration = 0, .previousDuration = 600},
        {.identifier = QStringLiteral("rose600"), .currentDuration = 600, .previousDuration = 0},
    };
    sortMovements(movements);
    EXPECT_EQ(keysOf(movements, [](const ProductivityTargetMovement& m) { return m.identifier; }),
              (QStringList{"fell600", "rose600", "rose300"}));
}

TEST(SortOrders, FrictionWeighsDeletionsThreeTimes)
{
    // With a deletion counted as three disablings the scores are 5, 3 + 3 = 6 and 0 + 6 = 6, so
    // 5-0 drops to the end. Counting both alike would give 5, 4 and 2 and leave it first.
    QList<BlockFrictionInsight> insights{
        {.id = QStringLiteral("5-0"), .disableCount = 5, .activeDeletionCount = 0},
        {.id = QStringLiteral("3-1"), .disableCount = 3, .activeDeletionCount = 1},
        {.id = QStringLiteral("0-2"), .disableCount = 0, .activeDeletionCount = 2},
    };
    sortFrictionInsights(insights);
    EXPECT_EQ(keysOf(insights, [](const BlockFrictionInsight& i) { return i.id; }), (QStringList{"3-1", "0-2", "5-0"}));
}

TEST(SortOrders, ComparesUnicodeScalarsOfComposedText)
{
    // A character beyond the basic plane sorts after every character of it, whatever its UTF-16 code units.
    EXPECT_TRUE(plainStringComesBefore(QStringLiteral("\uFF21"), QStringLiteral("\U0001F600")));
    // In UTF-16 the emoji begins with the surrogate D83D, which is below FF21, so comparing code
    // units would wrongly put it first.
    EXPECT_FALSE(plainStringComesBefore(QStringLiteral("\U0001F600"), QStringLiteral("\uFF21")));
    // Two spellings of one accented letter tie.
    EXPECT_FALSE(plainStringComesBefore(QStringLiteral("e\u0301"), QStringLiteral("\u00E9")));
    // The letter e followed by U+0301 composes to U+00E9. Compared without composing, the first
    // spelling would come earlier, since a plain e is a lower scalar.
    EXPECT_FALSE(plainStringComesBefore(QStringLiteral("\u00E9"), QStringLiteral("e\u0301")));
    // Capital ASCII letters come before small ones.
    EXPECT_TRUE(plainStringComesBefore(QStringLiteral("Zoom"), QStringLiteral("apple")));
}

TEST(SortOrders, ManyNamesSortInTheLocalesOrderIgnoringCase)
{
    // A real collating locale (ICU's, through Qt: the machine need not have it installed); more distinct names
    // than the collation keys kept at once, so the keys are made and dropped while the sort runs.
    const QLocale previous;
    // Set before the sort, because sortGroups takes no locale and has to pick up the default one.
    // The old default is put back at the end so that other tests in the process are not affected.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const char* const stems[] = {"apple", "Äpfel", "zebra", "Zoom", "éclair", "Eclipse", "mail", "Mañana"};
    QList<AppGroup> groups;
    for (int i = 0; i < 20000; ++i) {
        // Numbers spread out of order, so that the sort has work to do across the whole list.
        const int number = (i * 7919) % 20000;
        // 7919 shares no factor with 20000, so each number from 0 to 19999 occurs exactly once and
        // all the names differ. The first four numbers are 0, 7919, 15838 and 3757. The largest
        // product, about 158 million, fits in an int.
        groups.append(
            {{.name = QStringLiteral("%1 %2").arg(QString::fromUtf8(stems[i % 8])).arg(number)}, uuidNumber(i)});
    }
    // Copied before the groups are sorted, so both sorts start from the same order and would treat
    // ties alike.
    QStringList expected = keysOf(groups, [](const AppGroup& group) { return group.name; });
    QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The reference calls the collator on the strings for each comparison and keeps no keys, so a
    // mistake in how keys are stored or dropped cannot affect both results.
    std::ranges::stable_sort(expected, [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });

    sortGroups(groups);
    EXPECT_EQ(keysOf(groups, [](const AppGroup& group) { return group.name; }), expected);
    QLocale::setDefault(previous);
}

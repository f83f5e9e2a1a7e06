/*
 * Checks the functions that turn a list of sessions into another list, a grouping or totals:
 * relabelling by host, resolving overlaps, merging pieces, grouping and adding up. The target key
 * ties most of them together, since it decides which sessions count as the same thing. Relabelling
 * is tested with a predicate that records its calls, so the tests can see how often a host is
 * looked up as well as what comes out. Sessions that are cut or merged are expected to carry a new
 * id, while untouched ones must compare equal to the input.
 */
#include "tracking/SessionTransforms.h"

#include "UsageSessionFixtures.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace vesper;
using fixtures::appSession;
using fixtures::browserSession;

namespace {

/// Start and end of each session, for comparing lists by their spans.
QList<std::pair<double, double>> spans(const QList<AppUsageSession>& sessions)
{
    QList<std::pair<double, double>> result;
    for (const AppUsageSession& session : sessions)
        result.append({session.start.secondsSince1970(), session.end.secondsSince1970()});
    return result;
}

QStringList names(const QList<AppUsageSession>& sessions)
{
    QStringList result;
    for (const AppUsageSession& session : sessions)
        result.append(session.appName);
    return result;
}

/// An adult-site list of the given hosts that counts how often it is asked.
struct CountingList
{
    QStringList listed;
    // Hosts in the order they were asked about; a repeated question shows up as a repeated entry.
    QStringList asked;

    // The returned function captures this object's address, so the CountingList must stay in place
    // for as long as the predicate may be called.
    HostPredicate predicate()
    {
        return [this](const QString& host) {
            asked.append(host);
            return listed.contains(host);
        };
    }
};

} // namespace

TEST(SessionTransforms, TargetKeyNamesWebsitesByHostAndAppsByBundleIdentifier)
{
    EXPECT_EQ(targetKey(browserSession(QStringLiteral("https://www.Example.com"), 0, 1)),
              QStringLiteral("web:example.com"));
    EXPECT_EQ(targetKey(browserSession(QStringLiteral("http://newtab"), 0, 1)), QStringLiteral("org.mozilla.firefox"));
    EXPECT_EQ(targetKey(appSession(QStringLiteral("Mail"), QStringLiteral("org.gnome.Evolution"), 0, 1)),
              QStringLiteral("org.gnome.Evolution"));
}

TEST(SessionTransforms, RelabellingAsksOncePerHostAndKeepsIdsAndTimes)
{
    CountingList list{{QStringLiteral("adult.example")}, {}};
    const QList<AppUsageSession> sessions{
        browserSession(QStringLiteral("https://adult.example"), 0, 10),
        browserSession(QStringLiteral("https://news.example"), 10, 20),
        appSession(QStringLiteral("Mail"), QStringLiteral("mail"), 20, 30),
        browserSession(QStringLiteral("https://www.adult.example"), 30, 40),
        browserSession(QStringLiteral("https://news.example"), 40, 50),
    };

    const QList<AppUsageSession> labelled =
        applyingNSFWUsageLabel(sessions, QStringLiteral("  Private \n"), list.predicate());

    EXPECT_EQ(list.asked, (QStringList{QStringLiteral("adult.example"), QStringLiteral("news.example")}));
    ASSERT_EQ(labelled.size(), sessions.size());
    for (const qsizetype index : {0, 3}) {
        // A relabelled session takes the trimmed label as its name and a shared category
        // identifier, and loses its page address; id, start and end stay as they were.
        const AppUsageSession expected{
            sessions[index].id, QStringLiteral("Private"), QStringLiteral("usage-category:nsfw"),
            std::nullopt,       sessions[index].start,     sessions[index].end};
        EXPECT_EQ(labelled[index], expected) << index;
    }
    for (const qsizetype index : {1, 2, 4})
        EXPECT_EQ(labelled[index], sessions[index]) << index;
}

// The label is trimmed before it is tested for being empty, so blanks and tabs alone also lead to
// the fallback "nsfw".
TEST(SessionTransforms, RelabellingWithAnEmptyLabelUsesNsfw)
{
    CountingList list{{QStringLiteral("adult.example")}, {}};
    const QList<AppUsageSession> labelled = applyingNSFWUsageLabel(
        {browserSession(QStringLiteral("https://adult.example"), 0, 10)}, QStringLiteral(" \t"), list.predicate());
    EXPECT_EQ(labelled.constFirst().appName, QStringLiteral("nsfw"));
}

TEST(SessionTransforms, RelabellingReadsAndFillsTheGivenCache)
{
    CountingList list{{QStringLiteral("adult.example")}, {}};
    // The cache says true for a host that the list does not contain, so relabelling that session
    // can only come from the cache.
    HostVerdictCache cache{{QStringLiteral("news.example"), true}};
    const QList<AppUsageSession> labelled =
        labellingNSFWSessions({browserSession(QStringLiteral("https://news.example"), 0, 10),
                               browserSession(QStringLiteral("https://adult.example"), 10, 20)},
                              QStringLiteral("Later"), cache, list.predicate());

    // The cached host is not asked about; the other one is, and its verdict is written back to the
    // cache for later calls.
    EXPECT_EQ(list.asked, QStringList{QStringLiteral("adult.example")});
    EXPECT_EQ(names(labelled), (QStringList{QStringLiteral("Later"), QStringLiteral("Later")}));
    EXPECT_EQ(cache.value(QStringLiteral("adult.example")), true);
}

// A default-constructed predicate means that there is no list to ask, and the sessions must come
// back unchanged.
TEST(SessionTransforms, RelabellingWithoutAListRelabelsNothing)
{
    const QList<AppUsageSession> sessions{browserSession(QStringLiteral("https://adult.example"), 0, 10)};
    EXPECT_EQ(applyingNSFWUsageLabel(sessions, QStringLiteral("x"), HostPredicate()), sessions);
}

// A (0 to 100) is cut where B (10 to 20) begins, and the rest of A after 20 is not brought back,
// so 80 s of A go to nobody. The sessions are passed in reverse order to show that start time, not
// position, decides which one is later. The shortened A gets a new id, while B comes back whole
// and equal.
TEST(SessionTransforms, OverlapResolutionGivesTheOverlapToTheLaterSession)
{
    const AppUsageSession a = appSession(QStringLiteral("A"), QStringLiteral("a"), 0, 100);
    const AppUsageSession b = appSession(QStringLiteral("B"), QStringLiteral("b"), 10, 20);
    const QList<AppUsageSession> resolved = resolvingOverlaps({b, a});

    ASSERT_EQ(resolved.size(), 2);
    EXPECT_NE(resolved[0].id, a.id);
    EXPECT_EQ(resolved[0].appName, QStringLiteral("A"));
    EXPECT_EQ(resolved[1], b);
    EXPECT_EQ(spans(resolved), (QList<std::pair<double, double>>{{0, 10}, {10, 20}}));
}

TEST(SessionTransforms, OverlapResolutionKeepsTheLastOfEqualStartsAndDropsEmptySessions)
{
    // "Last" does not mean last in the input, where "Long" stands first. With equal starts the
    // session with the later end survives, and "Short" leaves nothing behind.
    const QList<AppUsageSession> sameStart =
        resolvingOverlaps({appSession(QStringLiteral("Long"), QStringLiteral("l"), 0, 20),
                           appSession(QStringLiteral("Short"), QStringLiteral("s"), 0, 10)});
    EXPECT_EQ(names(sameStart), QStringList{QStringLiteral("Long")});

    // An empty session is left out, yet still cuts the session it starts inside.
    const QList<AppUsageSession> cut =
        resolvingOverlaps({appSession(QStringLiteral("A"), QStringLiteral("a"), 0, 100),
                           appSession(QStringLiteral("E"), QStringLiteral("e"), 40, 40),
                           appSession(QStringLiteral("R"), QStringLiteral("r"), 200, 150)});
    // R ends before it starts (200 to 150) and is left out like E.
    EXPECT_EQ(names(cut), QStringList{QStringLiteral("A")});
    EXPECT_EQ(spans(cut), (QList<std::pair<double, double>>{{0, 40}}));
    EXPECT_TRUE(resolvingOverlaps({}).isEmpty());
}

// Merging looks at the target key and at the gap between pieces, here with a limit of 1 s.
// Overlaps between different targets are cut on the way, as the row with "B" shows: the page keeps
// 0 to 50 and does not resume at 60.
TEST(SessionTransforms, MergingJoinsPiecesOfOneTargetWithinTheGap)
{
    const QString page = QStringLiteral("https://example.com");
    const struct
    {
        const char* name;
        QList<AppUsageSession> sessions;
        QList<std::pair<double, double>> expected;
    } cases[] = {
        {"half a second apart", {browserSession(page, 0, 10), browserSession(page, 10.5, 20)}, {{0, 20}}},
        {"a second and a half apart",
         {browserSession(page, 0, 10), browserSession(page, 11.5, 20)},
         {{0, 10}, {11.5, 20}}},
        {"a chain",
         {browserSession(page, 20.5, 30), browserSession(page, 0, 10), browserSession(page, 10.5, 20)},
         {{0, 30}}},
        {"a piece inside the previous one", {browserSession(page, 0, 100), browserSession(page, 10, 20)}, {{0, 100}}},
        {"other hosts of one browser",
         {browserSession(page, 0, 10), browserSession(QStringLiteral("https://example.org"), 10, 20)},
         {{0, 10}, {10, 20}}},
        {"another target overlapping",
         {browserSession(page, 0, 100), appSession(QStringLiteral("B"), QStringLiteral("b"), 50, 60)},
         {{0, 50}, {50, 60}}},
        {"an empty piece alone", {appSession(QStringLiteral("B"), QStringLiteral("b"), 5, 5)}, {}},
    };
    for (const auto& row : cases)
        EXPECT_EQ(spans(mergingContiguousSessions(row.sessions, 1)), row.expected) << row.name;

    const QList<AppUsageSession> pieces{browserSession(page, 0, 10), browserSession(page, 10.5, 20)};
    const AppUsageSession merged = mergingContiguousSessions(pieces, 1).constFirst();
    // The merged piece stands for several sessions, so it takes neither of their ids, but it keeps
    // the page address they share.
    EXPECT_NE(merged.id, pieces[0].id);
    EXPECT_NE(merged.id, pieces[1].id);
    EXPECT_EQ(merged.focusedURL, page);
}

// Visits to one site from two browsers fall into one group. Inside it the session at 50 stays
// ahead of the one at 10: the input order is kept and not sorted by time. The keys come out sorted
// because the result is a QMap.
TEST(SessionTransforms, GroupingKeepsInputOrderPerTarget)
{
    const QList<AppUsageSession> sessions{
        browserSession(QStringLiteral("https://example.com"), 50, 60),
        appSession(QStringLiteral("Mail"), QStringLiteral("mail"), 0, 10),
        browserSession(QStringLiteral("https://www.example.com"), 10, 20, QStringLiteral("Chromium"),
                       QStringLiteral("chromium")),
    };
    const QMap<QString, QList<AppUsageSession>> groups = sessionsGroupedByTarget(sessions);
    EXPECT_EQ(groups.keys(), (QStringList{QStringLiteral("mail"), QStringLiteral("web:example.com")}));
    EXPECT_EQ(groups.value(QStringLiteral("web:example.com")), (QList<AppUsageSession>{sessions[0], sessions[2]}));
}

// The site gets 100 + 50 = 150 s across two browsers, and the blank page's 30 s go to the browser
// itself. "Backwards" runs from 300 to 200 and counts as 0 instead of -100, yet still gets a row.
TEST(SessionTransforms, TotalsPerTargetInUsageTotalOrder)
{
    const QList<AppUsageSession> sessions{
        browserSession(QStringLiteral("https://www.example.com/a"), 0, 100),
        browserSession(QStringLiteral("about:blank"), 100, 130),
        browserSession(QStringLiteral("https://example.com/b"), 130, 180, QStringLiteral("Chromium"),
                       QStringLiteral("chromium")),
        appSession(QStringLiteral("Private"), QStringLiteral("usage-category:nsfw"), 180, 200),
        appSession(QStringLiteral("Backwards"), QStringLiteral("backwards"), 300, 200),
    };
    const QList<AppUsageTotal> totals = usageTotals(sessions);
    ASSERT_EQ(totals.size(), 4);
    const struct
    {
        const char* key;
        const char* title;
        double duration;
    } expected[] = {
        {"web:example.com", "example.com", 150},
        {"org.mozilla.firefox", "Firefox", 30},
        {"usage-category:nsfw", "Private", 20},
        {"backwards", "Backwards", 0},
    };
    for (qsizetype index = 0; index < totals.size(); ++index) {
        // Both id and bundleIdentifier hold the target key, for websites too.
        EXPECT_EQ(totals[index].id, QString::fromUtf8(expected[index].key)) << index;
        EXPECT_EQ(totals[index].bundleIdentifier, QString::fromUtf8(expected[index].key)) << index;
        EXPECT_EQ(totals[index].appName, QString::fromUtf8(expected[index].title)) << index;
        EXPECT_EQ(totals[index].duration, expected[index].duration) << index;
    }
}

// Totals come back already sorted, with the same tie rule as sortUsageTotals, so callers need no
// second sort.
TEST(SessionTransforms, TotalsOfEqualDurationListByTitleIgnoringCase)
{
    const QList<AppUsageTotal> totals = usageTotals({appSession(QStringLiteral("Safari"), QStringLiteral("s"), 0, 60),
                                                     appSession(QStringLiteral("notes"), QStringLiteral("n"), 0, 60),
                                                     appSession(QStringLiteral("Mail"), QStringLiteral("m"), 0, 60)});
    QStringList titles;
    for (const AppUsageTotal& total : totals)
        titles.append(total.appName);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Mail"), QStringLiteral("notes"), QStringLiteral("Safari")}));
    EXPECT_TRUE(usageTotals({}).isEmpty());
}

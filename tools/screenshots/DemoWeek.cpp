/*
 * Fills a database with invented app and website sessions and a tracker with matching groups,
 * rules and labels. The sessions come from a seeded generator that walks through each day with a
 * time cursor, picking an activity, a length and a gap until the day ends. The rules refer to the
 * same applications and sites as the activity tables, so identifiers and hosts must be kept in
 * step between the two. Groups are created before the blocks, which need their ids.
 */
#include "DemoWeek.h"

#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"

#include <QRandomGenerator>
#include <QUuid>

#include <array>

namespace vesper::demo {

namespace {

// One thing a user might be doing. The url is null for programs other than the browser, and
// session() turns that into an absent value rather than an empty text.
struct Activity
{
    const char* appName;
    const char* bundleIdentifier;
    const char* url;
};

// Each row is equally likely to be drawn, so repeating the browser with different sites gives it
// more weight: two chances in six here, three in five in the leisure table.
constexpr std::array kWork{
    Activity{"Text Editor", "org.gnome.TextEditor", nullptr},
    Activity{"Terminal", "org.gnome.Terminal", nullptr},
    Activity{"Firefox", "org.mozilla.firefox", "https://github.com"},
    Activity{"Firefox", "org.mozilla.firefox", "https://doc.qt.io"},
    Activity{"Slack", "com.slack.Slack", nullptr},
    Activity{"LibreOffice Writer", "libreoffice-writer", nullptr},
};

constexpr std::array kLeisure{
    Activity{"Firefox", "org.mozilla.firefox", "https://www.youtube.com"},
    Activity{"Firefox", "org.mozilla.firefox", "https://www.reddit.com"},
    Activity{"Firefox", "org.mozilla.firefox", "https://news.ycombinator.com"},
    Activity{"Spotify", "com.spotify.Client", nullptr},
    Activity{"Steam", "com.valvesoftware.Steam", nullptr},
};

AppUsageSession session(const Activity& activity, Date start, double seconds)
{
    return {QUuid::createUuid(),
            QString::fromLatin1(activity.appName),
            QString::fromLatin1(activity.bundleIdentifier),
            activity.url ? std::optional(QString::fromLatin1(activity.url)) : std::nullopt,
            start,
            start + seconds};
}

} // namespace

void writeDemoSessions(UsageDatabase& database, Date now)
{
    // A fixed seed: the same week every run, so screenshots compare.
    QRandomGenerator random(20261214);
    // Days and hours are reckoned in the user's calendar, so "evening" below means local evening.
    const Calendar calendar = Calendar::current();
    const QDate today = calendar.localDate(now);
    // The oldest day comes first and today last. Today's end depends on the current time, and in
    // this order that cannot shift the numbers drawn for the days before it. An extra draw
    // anywhere in the loop changes the rest of the week.
    for (int daysAgo = 6; daysAgo >= 0; --daysAgo) {
        const QDate day = today.addDays(-daysAgo);
        // The day starts between 8:30 and 9:09, as bounded(40) gives 0 to 39.
        Date cursor = calendar.instantAt(day, 8, 30 + random.bounded(40));
        // Past days end between 22:00 and 22:49, while today stops at now. If now lies before
        // today's start, the loop below doesn't run and today stays empty.
        const Date dayEnd = daysAgo == 0 ? now : calendar.instantAt(day, 22, random.bounded(50));
        while (cursor < dayEnd) {
            // The hour at which the session starts decides both the mix of activities and the gap
            // after it. From 18:00 on leisure has seven chances in ten, before that two in ten.
            const int hour = calendar.localTime(cursor).hour();
            // Mornings lean to work, evenings to leisure; lunch is a gap.
            const bool leisure = hour >= 18 ? random.bounded(10) < 7 : random.bounded(10) < 2;
            const Activity& activity = leisure ? kLeisure[random.bounded(static_cast<int>(kLeisure.size()))]
                                               : kWork[random.bounded(static_cast<int>(kWork.size()))];
            // A length of 3 to 42 minutes, cut off at the end of the day. With 10 minutes left, a
            // draw of 25 minutes becomes 10, the cursor lands on the end and the loop stops.
            const double seconds = std::min(60.0 * (3 + random.bounded(40)), dayEnd - cursor);
            // A remainder of under 30 seconds is left out, but the cursor still moves past it.
            if (seconds >= 30)
                database.insertSession(session(activity, cursor, seconds));
            // After a session begun between 12:00 and 12:59 the gap is 40 minutes; otherwise it is
            // 0 to 580 seconds in steps of 20.
            cursor = cursor + seconds + (hour == 12 ? 2400 : 20.0 * random.bounded(30));
        }
    }
    // Before the week, a day of short use only: a terminal program without a desktop entry, for five minutes.
    const Activity xterm{"XTerm", "xterm", nullptr};
    // 300 seconds from 21:06, so the session ends at 21:11.
    database.insertSession(session(xterm, calendar.instantAt(today.addDays(-kShortUseDaysAgo), 21, 6), 300));
}

void writeDemoRules(AppUsageTracker& tracker)
{
    // Finds a group's id by name and gives a null id if there is none, so it is of use only after
    // the groups below have been created.
    const auto group = [&tracker](const QString& name) -> QUuid {
        for (const AppGroup& candidate : tracker.appGroups()) {
            if (candidate.name == name)
                return candidate.id;
        }
        return QUuid();
    };
    tracker.rules().createAppGroup(
        QStringLiteral("Social"), {{QStringLiteral("Slack"), QStringLiteral("com.slack.Slack")}},
        {QStringLiteral("reddit.com"), QStringLiteral("news.ycombinator.com")}, {QStringLiteral("shorts")}, false);
    tracker.rules().createAppGroup(
        QStringLiteral("Games"), {{QStringLiteral("Steam"), QStringLiteral("com.valvesoftware.Steam")}}, {}, {}, false);
    tracker.rules().createAppGroup(QStringLiteral("Video"), {}, {QStringLiteral("youtube.com")}, {}, false);
    // This group names no application, site or keyword; it rests on the last argument alone.
    tracker.rules().createAppGroup(QStringLiteral("Adult"), {}, {}, {}, true);

    // One hour strict, with one 5-minute break to take.
    tracker.rules().startSessionBlock(group(QStringLiteral("Social")), 3600, true, 5, 1);
    // Schedules count minutes after midnight: 540 to 1020 is 9:00 to 17:00.
    tracker.rules().createRecurringBlock(group(QStringLiteral("Games")),
                                         RecurringBlock::Condition::scheduled({9 * 60, 17 * 60}), false, 0, 0);
    tracker.rules().createRecurringBlock(group(QStringLiteral("Video")), RecurringBlock::Condition::usageLimit(30),
                                         false, 10, 2);
    tracker.rules().createRecurringBlock(group(QStringLiteral("Adult")), RecurringBlock::Condition::always(), false, 0,
                                         0);

    // Labels the user gave on the trends page; the rest come from the automatic labelling.
    tracker.trends().setLabel(ProductivityLabel::productive, QStringLiteral("org.gnome.TextEditor"), tracker.now());
    tracker.trends().setLabel(ProductivityLabel::productive, QStringLiteral("org.gnome.Terminal"), tracker.now());
    tracker.trends().setLabel(ProductivityLabel::productive, QStringLiteral("web:doc.qt.io"), tracker.now());
    tracker.trends().setLabel(ProductivityLabel::neutral, QStringLiteral("com.spotify.Client"), tracker.now());
}

} // namespace vesper::demo

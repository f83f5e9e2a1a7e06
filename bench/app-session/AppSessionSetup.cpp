// Prepares the HOME that bench/app-session measures the real application in: a year of usage history written
// straight into the usage store, and groups under the mix of rules a user of long standing would have.
//
//   vesper-app-session-setup history SESSIONS    (before the application first runs)
//   vesper-app-session-setup today SESSIONS      (after history: a stretch of switching just before now)
//   vesper-app-session-setup rules GROUPS        (while it does not run)
//   vesper-app-session-setup tutorial 1          (while it does not run) the first-launch tutorial shows again at the
//                                                next start, as on a new user's first one
//   vesper-app-session-setup fetch READS         (while it does not run) the read of a day in the middle of the
//                                                history, as the day's timeline asks for it once the start has read
//                                                today: READS lines "fetch first MS ROWS FAULTS" (each a day not
//                                                read before) and as many "fetch again MS ROWS FAULTS" (the same day
//                                                once more); FAULTS counts the pages of memory the read touched first

#include "../MixedRules.h"
#include "../SessionRows.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/testing/FakeLoginItem.h"
#include "platform/testing/RecordingServiceManager.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"
#include "ui/help/TutorialPresentation.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTextStream>

#include <array>

#include <sys/resource.h>

using namespace vesper;

namespace {

struct Activity
{
    const char* appName;
    const char* bundleIdentifier;
    const char* url;
};

constexpr std::array kActivities{
    Activity{"Text Editor", "org.gnome.TextEditor", nullptr},
    Activity{"Terminal", "org.gnome.Terminal", nullptr},
    Activity{"Firefox", "org.mozilla.firefox", "https://github.com"},
    Activity{"Firefox", "org.mozilla.firefox", "https://doc.qt.io"},
    Activity{"Firefox", "org.mozilla.firefox", "https://www.youtube.com"},
    Activity{"Firefox", "org.mozilla.firefox", "https://news.ycombinator.com"},
    Activity{"Slack", "com.slack.Slack", nullptr},
    Activity{"Spotify", "com.spotify.Client", nullptr},
    Activity{"Files", "org.gnome.Nautilus", nullptr},
    Activity{"LibreOffice Writer", "libreoffice-writer", nullptr},
};

/// `count` sessions spread evenly over the year before now, each a little shorter than its slot.
void writeHistory(qint64 count)
{
    const platform::SystemClock clock;
    const double now = clock.now().secondsSince1970();
    const QString path = UsageDatabase::databasePath();
    {
        const UsageDatabase database(path, clock); // creates the store and its tables
    }
    const double slot = 365.0 * 86400.0 / static_cast<double>(count);
    insertSessionRows(path, count, [&](qint64 i) {
        const Activity& activity = kActivities[static_cast<std::size_t>((i * 7 + i / 13) % kActivities.size())];
        const double start = now - 365.0 * 86400.0 + static_cast<double>(i) * slot;
        return SessionRow{QString::fromLatin1(activity.appName), QString::fromLatin1(activity.bundleIdentifier),
                          activity.url ? std::optional(QString::fromLatin1(activity.url)) : std::nullopt, start,
                          start + slot * 0.8};
    });
    platform::SettingsStore().setString(ui::TutorialPresentation::kPresentedKey, QStringLiteral("true"));
}

/// `count` sessions alternating between the two programs the soak switches between, over the half hour before now,
/// in place of the history's sessions there: the day as it is after an hour or more of a switch a second, for a
/// short soak to measure.
void writeSwitchingStretch(qint64 count)
{
    const platform::SystemClock clock;
    const double now = clock.now().secondsSince1970();
    const double slot = 1800.0 / static_cast<double>(count);
    sqlite::Connection(UsageDatabase::databasePath())
        .execute("DELETE FROM usage_sessions WHERE end_time > ?;", {sqlite::BoundValue(now - 1800.0)});
    insertSessionRows(UsageDatabase::databasePath(), count, [&](qint64 i) {
        const QString name = i % 2 == 0 ? QStringLiteral("xmessage") : QStringLiteral("vesper-switch-other");
        const double start = now - 1800.0 + static_cast<double>(i) * slot;
        return SessionRow{name, name, std::nullopt, start, start + slot};
    });
}

/// `count` groups under the mixed rules of MixedRules.h. The first group, under the year's block, also holds
/// `vesper-blocked-app`, the program the script launches to time how soon a blocked app dies.
void writeRules(int count)
{
    const auto clock = std::make_shared<platform::SystemClock>();
    AppUsageTracker::Configuration configuration = AppUsageTracker::defaultConfiguration({
        .clock = clock,
        .keyValueStore = std::make_shared<platform::SettingsStore>(),
        .serviceManager = std::make_shared<platform::doubles::RecordingServiceManager>(),
        .workspace = std::make_shared<platform::doubles::ScriptedWorkspace>(),
        .loginItem = std::make_shared<platform::doubles::FakeLoginItem>(),
    });
    configuration.startTracking = false;
    AppUsageTracker tracker(std::move(configuration));
    seedMixedRules(tracker, count, {{QStringLiteral("Blocked App"), QStringLiteral("vesper-blocked-app")}});
}

/// Reads days of the middle of the history, `count` of them once and then one of them `count` times, each timed. The
/// store first reads today, untimed, as the application's start does before anyone can browse back: the times are
/// those of a running application, not of a process's first statement.
void timeMiddleDayFetches(int count)
{
    const platform::SystemClock clock;
    UsageDatabase database(UsageDatabase::databasePath(), clock);
    const QDate middle = QDate::currentDate().addDays(-182);
    const auto day = [](QDate date) {
        return DateInterval{Date(static_cast<double>(date.startOfDay().toSecsSinceEpoch())),
                            Date(static_cast<double>(date.addDays(1).startOfDay().toSecsSinceEpoch()))};
    };
    database.fetchSessions(day(QDate::currentDate()));
    // As the application does once its first page is out.
    database.prepareDayReadMemory();
    QTextStream out(stdout);
    const auto minorFaults = [] {
        rusage usage = {};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    const auto timed = [&](const char* label, const DateInterval& interval) {
        const long faultsBefore = minorFaults();
        QElapsedTimer timer;
        timer.start();
        const qsizetype rows = database.fetchSessions(interval).size();
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        out << "fetch " << label << ' ' << QString::number(ms, 'f', 4) << ' ' << rows << ' '
            << minorFaults() - faultsBefore << '\n';
    };
    for (int i = 0; i < count; ++i)
        timed("first", day(middle.addDays(i)));
    for (int i = 0; i < count; ++i)
        timed("again", day(middle));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vesper"));
    QApplication::setApplicationName(QStringLiteral("Vesperan"));
    const QStringList arguments = QApplication::arguments();
    bool ok = false;
    const qint64 count = arguments.value(2).toLongLong(&ok);
    if (arguments.size() != 3 || !ok || count <= 0) {
        QTextStream(stderr)
            << "usage: vesper-app-session-setup history SESSIONS | today SESSIONS | rules GROUPS | fetch READS | "
               "tutorial 1\n";
        return 2;
    }
    if (arguments.at(1) == QLatin1String("history"))
        writeHistory(count);
    else if (arguments.at(1) == QLatin1String("today"))
        writeSwitchingStretch(count);
    else if (arguments.at(1) == QLatin1String("rules"))
        writeRules(static_cast<int>(count));
    else if (arguments.at(1) == QLatin1String("fetch"))
        timeMiddleDayFetches(static_cast<int>(count));
    else if (arguments.at(1) == QLatin1String("tutorial"))
        platform::SettingsStore().remove(ui::TutorialPresentation::kPresentedKey);
    else
        return 2;
    return 0;
}

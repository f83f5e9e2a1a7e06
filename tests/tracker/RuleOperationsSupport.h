#pragma once

#include "blocking/BlockingTestSupport.h"
#include "model/PersistedBlockingState.h"
#include "support/ShortTimeText.h"
#include "tracker/TrackerFixture.h"
#include "tracking/UsageDatabase.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesper::test {

/// An instant on the test day, 2024-06-11, in UTC (the fixture's calendar).
inline Date at(int hour, int minute = 0, int second = 0)
{
    return TrackerFixture::utc(2024, 6, 11, hour, minute, second);
}

/// What the messages show for a time of day: the locale's short form ("10:00 AM" in the tests' en_US).
inline QString shortTime(int hour, int minute = 0)
{
    return test::shortTimeText(hour, minute);
}

inline GroupAppTarget app(const QString& bundleIdentifier, const QString& appName = QString())
{
    return GroupAppTarget{appName.isEmpty() ? bundleIdentifier.section(u'.', -1) : appName, bundleIdentifier};
}

/// A tracker over the fixture's doubles whose clock the test moves, with the stored state the test seeds.
struct RuleTracker
{
    explicit RuleTracker(Date start = at(9), const std::optional<PersistedBlockingState>& seeded = std::nullopt)
    {
        fixture.clock->set(start);
        if (seeded)
            fixture.store->setString(tracker::RuleBook::kBlockingStateKey,
                                     QString::fromUtf8(encodePersistedBlockingState(*seeded)));
        tracker = fixture.makeTracker();
    }

    AppUsageTracker* operator->() const { return tracker.get(); }
    void setNow(Date instant) { fixture.clock->set(instant); }

    /// Creates a group through the operation and returns its id.
    QUuid createGroup(const QString& name, const QList<GroupAppTarget>& apps, const QStringList& hosts = {},
                      const QStringList& keywords = {}, bool adult = false)
    {
        EXPECT_TRUE(tracker->rules().createAppGroup(name, apps, hosts, keywords, adult)) << qPrintable(name);
        for (const AppGroup& group : tracker->appGroups()) {
            if (group.name == name.trimmed())
                return group.id;
        }
        return {};
    }

    /// The id of the block the last start appended.
    QUuid lastSessionBlockID() const { return tracker->sessionBlocks().last().id; }
    QUuid lastRecurringBlockID() const { return tracker->recurringBlocks().last().id; }

    /// The blocking state as last saved.
    std::optional<QString> storedText() const { return fixture.store->string(tracker::RuleBook::kBlockingStateKey); }
    PersistedBlockingState stored() const
    {
        return decodePersistedBlockingState(storedText().value_or(QStringLiteral("{}")).toUtf8(), fixture.clock->now());
    }

    const BlockedApp* appRow(const QString& bundleIdentifier) const
    {
        for (const BlockedApp& row : tracker->blockedApps()) {
            if (row.bundleIdentifier == bundleIdentifier)
                return &row;
        }
        return nullptr;
    }

    const BlockedWebsite* websiteRow(const QString& host) const
    {
        for (const BlockedWebsite& row : tracker->blockedWebsites()) {
            if (row.host == host)
                return &row;
        }
        return nullptr;
    }

    TrackerFixture fixture;
    std::unique_ptr<AppUsageTracker> tracker;
};

/// A group as stored, for seeding.
inline AppGroup storedGroup(int id, const QString& name, const QStringList& bundleIdentifiers,
                            const QStringList& hosts = {})
{
    AppGroup result = group(id, name, bundleIdentifiers, hosts);
    result.createdAt = at(8);
    result.updatedAt = at(8);
    return result;
}

} // namespace vesper::test

/*
 * Turns the whole blocking state into one compact JSON document and back. Each member has a key of
 * its own, and its value is handled by the JsonCodec of its type, with lists going element by
 * element. Encoding and decoding name the keys separately, so the two must be changed together. As
 * decoding accepts missing keys, a member left out of either function would come back empty or at
 * its defaults without an error.
 */
#include "model/PersistedBlockingState.h"

#include "platform/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace vesper {

QByteArray encodePersistedBlockingState(const PersistedBlockingState& state)
{
    // QJsonObject keeps its keys sorted, so the order of these inserts does not affect the stored
    // text.
    QJsonObject document;
    document.insert(QStringLiteral("blockedApps"), json::writeArray(state.blockedApps, toJson<BlockedApp>));
    document.insert(QStringLiteral("blockedWebsites"), json::writeArray(state.blockedWebsites, toJson<BlockedWebsite>));
    document.insert(QStringLiteral("hardBlockTargets"),
                    json::writeArray(state.hardBlockTargets, toJson<HardBlockTarget>));
    document.insert(QStringLiteral("hardBlockSettings"), toJson(state.hardBlockSettings));
    document.insert(QStringLiteral("appGroups"), json::writeArray(state.appGroups, toJson<AppGroup>));
    document.insert(QStringLiteral("sessionBlocks"), json::writeArray(state.sessionBlocks, toJson<SessionBlock>));
    document.insert(QStringLiteral("recurringBlocks"), json::writeArray(state.recurringBlocks, toJson<RecurringBlock>));
    document.insert(QStringLiteral("bedtimeSettings"), toJson(state.bedtimeSettings));
    document.insert(QStringLiteral("dayBoundarySettings"), toJson(state.dayBoundarySettings));
    document.insert(QStringLiteral("dailyRecommendationRecords"),
                    json::writeArray(state.dailyRecommendationRecords, toJson<DailyRecommendationRecord>));
    document.insert(QStringLiteral("blockRuleEventRecords"),
                    json::writeArray(state.blockRuleEventRecords, toJson<BlockRuleEventRecord>));
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

PersistedBlockingState decodePersistedBlockingState(const QByteArray& data, Date readingTime)
{
    // The empty path stands for the document's root; the paths in errors build on it.
    const json::ObjectReader reader(json::parseObjectDocument(data), QString());
    // Reading a group takes a third argument, whereas an array's element reader gets only value
    // and path, so the lambda supplies the time. Groups without timestamps in one document thus
    // share the same instant.
    const auto readGroup = [readingTime](const QJsonValue& value, const QString& path) {
        return fromJson<AppGroup>(value, path, readingTime);
    };

    // Filled locally and returned only at the end, so an exception from any reader leaves the
    // caller without a half-read state.
    PersistedBlockingState state;
    state.blockedApps = reader.arrayOrEmpty(QStringLiteral("blockedApps"), fromJson<BlockedApp>);
    state.blockedWebsites = reader.arrayOrEmpty(QStringLiteral("blockedWebsites"), fromJson<BlockedWebsite>);
    state.hardBlockTargets = reader.arrayOrEmpty(QStringLiteral("hardBlockTargets"), fromJson<HardBlockTarget>);
    // A missing settings object gives a default-constructed one, which lets documents written
    // before the key existed still load.
    state.hardBlockSettings =
        reader.optional(QStringLiteral("hardBlockSettings"), fromJson<HardBlockSettings>).value_or(HardBlockSettings());
    state.appGroups = reader.arrayOrEmpty(QStringLiteral("appGroups"), readGroup);
    state.sessionBlocks = reader.arrayOrEmpty(QStringLiteral("sessionBlocks"), fromJson<SessionBlock>);
    state.recurringBlocks = reader.arrayOrEmpty(QStringLiteral("recurringBlocks"), fromJson<RecurringBlock>);
    state.bedtimeSettings =
        reader.optional(QStringLiteral("bedtimeSettings"), fromJson<BedtimeSettings>).value_or(BedtimeSettings());
    state.dayBoundarySettings = reader.optional(QStringLiteral("dayBoundarySettings"), fromJson<DayBoundarySettings>)
                                    .value_or(DayBoundarySettings());
    state.dailyRecommendationRecords =
        reader.arrayOrEmpty(QStringLiteral("dailyRecommendationRecords"), fromJson<DailyRecommendationRecord>);
    state.blockRuleEventRecords =
        reader.arrayOrEmpty(QStringLiteral("blockRuleEventRecords"), fromJson<BlockRuleEventRecord>);
    return state;
}

} // namespace vesper

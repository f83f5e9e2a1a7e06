#include "model/PersistedBlockingState.h"

#include "platform/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace vesper {

QByteArray encodePersistedBlockingState(const PersistedBlockingState& state)
{
    QJsonObject document;
    document.insert(QStringLiteral("blockedApps"), json::writeArray(state.blockedApps, writeBlockedApp));
    document.insert(QStringLiteral("blockedWebsites"), json::writeArray(state.blockedWebsites, writeBlockedWebsite));
    document.insert(QStringLiteral("hardBlockTargets"), json::writeArray(state.hardBlockTargets, writeHardBlockTarget));
    document.insert(QStringLiteral("hardBlockSettings"), writeHardBlockSettings(state.hardBlockSettings));
    document.insert(QStringLiteral("appGroups"), json::writeArray(state.appGroups, writeAppGroup));
    document.insert(QStringLiteral("sessionBlocks"), json::writeArray(state.sessionBlocks, writeSessionBlock));
    document.insert(QStringLiteral("recurringBlocks"), json::writeArray(state.recurringBlocks, writeRecurringBlock));
    document.insert(QStringLiteral("bedtimeSettings"), writeBedtimeSettings(state.bedtimeSettings));
    document.insert(QStringLiteral("dayBoundarySettings"), writeDayBoundarySettings(state.dayBoundarySettings));
    document.insert(QStringLiteral("dailyRecommendationRecords"),
                    json::writeArray(state.dailyRecommendationRecords, writeDailyRecommendationRecord));
    document.insert(QStringLiteral("blockRuleEventRecords"),
                    json::writeArray(state.blockRuleEventRecords, writeBlockRuleEventRecord));
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

PersistedBlockingState decodePersistedBlockingState(const QByteArray& data, Date readingTime)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        json::throwDataCorrupted(QString(),
                                 QStringLiteral("The given data was not valid JSON: ") + parseError.errorString());
    if (!document.isObject())
        json::throwTypeMismatch(QString(), "Dictionary",
                                document.isArray() ? QJsonValue(document.array()) : QJsonValue());

    const json::ObjectReader reader(document.object(), QString());
    const auto readGroup = [readingTime](const QJsonValue& value, const QString& path) {
        return readAppGroup(value, path, readingTime);
    };

    PersistedBlockingState state;
    state.blockedApps = reader.arrayOrEmpty(QStringLiteral("blockedApps"), readBlockedApp);
    state.blockedWebsites = reader.arrayOrEmpty(QStringLiteral("blockedWebsites"), readBlockedWebsite);
    state.hardBlockTargets = reader.arrayOrEmpty(QStringLiteral("hardBlockTargets"), readHardBlockTarget);
    state.hardBlockSettings =
        reader.optional(QStringLiteral("hardBlockSettings"), readHardBlockSettings).value_or(HardBlockSettings());
    state.appGroups = reader.arrayOrEmpty(QStringLiteral("appGroups"), readGroup);
    state.sessionBlocks = reader.arrayOrEmpty(QStringLiteral("sessionBlocks"), readSessionBlock);
    state.recurringBlocks = reader.arrayOrEmpty(QStringLiteral("recurringBlocks"), readRecurringBlock);
    state.bedtimeSettings =
        reader.optional(QStringLiteral("bedtimeSettings"), readBedtimeSettings).value_or(BedtimeSettings());
    state.dayBoundarySettings =
        reader.optional(QStringLiteral("dayBoundarySettings"), readDayBoundarySettings).value_or(DayBoundarySettings());
    state.dailyRecommendationRecords =
        reader.arrayOrEmpty(QStringLiteral("dailyRecommendationRecords"), readDailyRecommendationRecord);
    state.blockRuleEventRecords =
        reader.arrayOrEmpty(QStringLiteral("blockRuleEventRecords"), readBlockRuleEventRecord);
    return state;
}

} // namespace vesper

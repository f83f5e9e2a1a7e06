// Encoding and decoding a large blocking-state document: 200 groups of 20 applications (with a few hosts and
// keywords each), 200 one-time blocks, 200 recurring rules and 500 records, as one compact JSON text; and that text
// written into the settings file.

#include "model/BlockModel.h"
#include "model/HistoryRecords.h"
#include "platform/Json.h"
#include "platform/SettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace vesper;

namespace {

// Builds one document of model objects in memory and times three things with it: turning it into
// compact JSON, reading that JSON back, and storing the text as one settings value. All three
// benchmarks start from makeDocument and encode. The decoding one also compares the decoded lists
// with the originals before timing. encode and decode share five key names, which have to stay the
// same on both sides for the round trip to hold.
struct BlockingDocument
{
    QList<AppGroup> groups;
    QList<SessionBlock> sessionBlocks;
    QList<RecurringBlock> recurringBlocks;
    QList<DailyRecommendationRecord> recommendations;
    QList<BlockRuleEventRecord> ruleEvents;
};

// Every date in the document is an offset from this fixed moment, so the dates are the same in
// each run; only the ids are random.
const Date kNow = Date::fromReferenceSeconds(760000000);

// Cycles through the three kinds of condition by i % 3, so neighbouring rules differ. The
// remainders keep both schedule values within 0 to 1439: i = 4 gives 28 and 112, while i = 109
// gives 763 and 37, an end smaller than its start.
RecurringBlock::Condition conditionNumber(int i)
{
    switch (i % 3) {
    case 0:
        return RecurringBlock::Condition::always();
    case 1:
        return RecurringBlock::Condition::scheduled({(i * 7) % 1440, (i * 13 + 60) % 1440});
    default:
        return RecurringBlock::Condition::usageLimit(5 + i % 1000);
    }
}

BlockingDocument makeDocument()
{
    BlockingDocument document;
    for (int g = 0; g < 200; ++g) {
        // The two dates lie g hours and g minutes before kNow, so for g = 2 they are 7200 s and
        // 120 s back, and the second is never the earlier one.
        AppGroup group{
            {.name = QStringLiteral("Group %1").arg(g)}, QUuid::createUuid(), kNow - g * 3600.0, kNow - g * 60.0};
        for (int a = 0; a < 20; ++a) {
            // Names repeat from group to group, but the identifiers carry both numbers: a = 3 in
            // group 7 gives org.example.app3.g7.
            group.appTargets.append(
                {QStringLiteral("Application %1").arg(a), QStringLiteral("org.example.app%1.g%2").arg(a).arg(g)});
        }
        for (int h = 0; h < 5; ++h)
            group.websiteHosts.append(QStringLiteral("site%1-%2.example.com").arg(h).arg(g));
        for (int k = 0; k < 3; ++k)
            group.websiteKeywords.append(QStringLiteral("keyword%1").arg(k));
        group.blocksAdultSites = g % 2 == 0;
        document.groups.append(group);
    }
    for (int i = 0; i < 200; ++i) {
        // i also indexes the groups, so this loop must not run past the number of groups made
        // above.
        const QUuid groupID = document.groups[i].id;
        // Unlock requests fall on multiples of four, which are even, so only strict blocks carry
        // one. The breaks used run from 0 to 3, which includes blocks that have reached their
        // limit of 3.
        document.sessionBlocks.append(SessionBlock::make({
            .id = QUuid::createUuid(),
            .groupID = groupID,
            .startedAt = kNow - 600.0,
            .blockedUntil = kNow + i * 60.0,
            .strictMode = i % 2 == 0,
            .strictUnlockRequestedAt = i % 4 == 0 ? std::optional<Date>(kNow - 30.0) : std::nullopt,
            .breakDurationMinutes = 10,
            .breakLimitCount = 3,
            .breaksUsedCount = i % 4,
        }));
        // Strict rules are the multiples of three, the same ones for which conditionNumber returns
        // the always condition.
        document.recurringBlocks.append(RecurringBlock::make({
            .id = QUuid::createUuid(),
            .groupID = groupID,
            .strictMode = i % 3 == 0,
            .condition = conditionNumber(i),
            .isEnabled = true,
            .createdAt = kNow - i * 86400.0,
            .breakDurationMinutes = 15,
            .breakLimitCount = 2,
            .breaksUsedCount = 1,
            .breakUsageDayStart = kNow - 3600.0,
            .temporaryDisableUntil = i % 5 == 0 ? std::optional<Date>(kNow + 900.0) : std::nullopt,
        }));
    }
    // Each pass adds one record to both lists, which makes the 500 records.
    for (int i = 0; i < 250; ++i) {
        document.recommendations.append({
            .id = QUuid::createUuid(),
            .createdAt = kNow - i * 86400.0,
            .category = allCases<DailyRecommendationRecord::Category>()[i % 6],
            .recommendationMessage = QStringLiteral("Try a lighter evening tonight."),
            .kind = QStringLiteral("recurring_scheduled"),
            .title = QStringLiteral("Evening wind-down"),
            .details = QStringLiteral("Block Social from 22:00 to 07:00"),
            .outcome = DailyRecommendationRecord::Outcome::accepted,
            .resolvedAt = kNow - i * 86400.0 + 120.0,
        });
        // From i = 200 the ids wrap round to the first blocks and groups, but the condition still
        // follows i: event 200 names block 0, whose condition is always, and carries a usage limit
        // of 205.
        document.ruleEvents.append({
            .id = QUuid::createUuid(),
            .createdAt = kNow - i * 3600.0,
            .action = BlockRuleEventRecord::Action::temporarilyDisabled,
            .ruleKind = BlockRuleEventRecord::RuleKind::recurring,
            .blockID = document.recurringBlocks[i % 200].id,
            .groupID = document.groups[i % 200].id,
            .groupName = QStringLiteral("Group %1").arg(i % 200),
            .ruleDescription = QStringLiteral("Daily limit 1h"),
            .recurringCondition = conditionNumber(i),
            .strictMode = false,
            .disableDurationMinutes = 15,
        });
    }
    return document;
}

QByteArray encode(const BlockingDocument& document)
{
    // QJsonObject keeps its keys sorted, so the order of these entries does not affect the text.
    const QJsonObject object{
        {QStringLiteral("appGroups"), json::writeArray(document.groups, toJson<AppGroup>)},
        {QStringLiteral("sessionBlocks"), json::writeArray(document.sessionBlocks, toJson<SessionBlock>)},
        {QStringLiteral("recurringBlocks"), json::writeArray(document.recurringBlocks, toJson<RecurringBlock>)},
        {QStringLiteral("dailyRecommendationRecords"),
         json::writeArray(document.recommendations, toJson<DailyRecommendationRecord>)},
        {QStringLiteral("blockRuleEventRecords"), json::writeArray(document.ruleEvents, toJson<BlockRuleEventRecord>)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

BlockingDocument decode(const QByteArray& text)
{
    // Text that fails to parse yields a null document, whose object is empty, so the reader then
    // sees no keys.
    const json::ObjectReader reader(QJsonDocument::fromJson(text).object(), QString());
    // Groups need kNow as a third argument, hence the lambda; the other readers are passed
    // directly.
    return BlockingDocument{
        .groups = reader.arrayOrEmpty(
            QStringLiteral("appGroups"),
            [](const QJsonValue& value, const QString& path) { return fromJson<AppGroup>(value, path, kNow); }),
        .sessionBlocks = reader.arrayOrEmpty(QStringLiteral("sessionBlocks"), fromJson<SessionBlock>),
        .recurringBlocks = reader.arrayOrEmpty(QStringLiteral("recurringBlocks"), fromJson<RecurringBlock>),
        .recommendations =
            reader.arrayOrEmpty(QStringLiteral("dailyRecommendationRecords"), fromJson<DailyRecommendationRecord>),
        .ruleEvents = reader.arrayOrEmpty(QStringLiteral("blockRuleEventRecords"), fromJson<BlockRuleEventRecord>),
    };
}

void BM_EncodeBlockingState(benchmark::State& state)
{
    // Built before the loop, so that only encoding is timed.
    const BlockingDocument document = makeDocument();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray text = encode(document);
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["document_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_EncodeBlockingState)->Unit(benchmark::kMillisecond);

void BM_DecodeBlockingState(benchmark::State& state)
{
    const BlockingDocument document = makeDocument();
    const QByteArray text = encode(document);
    const BlockingDocument check = decode(text);
    // A codec that loses or changes data stops here and reports no timing.
    if (check.groups != document.groups || check.sessionBlocks != document.sessionBlocks ||
        check.recurringBlocks != document.recurringBlocks || check.recommendations != document.recommendations ||
        check.ruleEvents != document.ruleEvents) {
        state.SkipWithError("the decoded document differs from the encoded one");
        return;
    }
    for (auto _ : state) {
        // Declared inside the loop, so freeing the decoded lists counts towards the time as well.
        BlockingDocument decoded = decode(text);
        benchmark::DoNotOptimize(decoded.groups.size());
    }
    state.counters["document_bytes"] = static_cast<double>(text.size());
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_DecodeBlockingState)->Unit(benchmark::kMillisecond);

/// The document written as the rule book writes it: one value of the settings file, the file replaced whole.
void BM_WriteBlockingStateToSettings(benchmark::State& state)
{
    const QString text = QString::fromUtf8(encode(makeDocument()));
    // Declared before the store, so the folder is removed only after the store is destroyed.
    const QTemporaryDir folder;
    platform::SettingsStore store(folder.filePath(QStringLiteral("Vesperan.conf")));
    // Its parity is appended to the text, 1, 0, 1 and so on, so successive values differ while
    // their length stays the same.
    int round = 0;
    for (auto _ : state) {
        // A different value each time, as each save brings.
        if (store.setString(QStringLiteral("vesper.blocking-state.v2"), text + QString::number(++round % 2)))
            state.SkipWithError("the settings file could not be written");
    }
    state.counters["value_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_WriteBlockingStateToSettings)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

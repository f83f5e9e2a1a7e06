/*
 * Writes the system and user messages for the daily recommendation run. The system text joins
 * fixed instructions with three sections computed from stored data: rejection counts per category,
 * rejected messages, and recurring rules that were paused often or deleted while active.
 * dailyRecommendationSystemText reads the tracker and hands plain lists to the section functions,
 * which work only on their arguments. The instructions refer to the JSON keys, category names and
 * day windows that the sections write, so a change on one side needs the same change on the other.
 */
#include "agent/daily/DailyPrompt.h"

#include "agent/AgentEvents.h"
#include "agent/AgentJson.h"
#include "agent/PendingProposals.h"
#include "agent/SystemPrompt.h"
#include "agent/ToolDispatch.h"
#include "agent/daily/RecommendationDay.h"
#include "agent/tools/ToolReferences.h"
#include "agent/tools/ToolValues.h"
#include "model/RawValue.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/DayTimeline.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <ranges>

namespace vesper::agent {

using namespace Qt::Literals::StringLiterals;

namespace {

// Seconds in a day of fixed length. Limits built from it go back exact multiples of 24 hours and
// do not follow local midnights or clock changes.
constexpr double kDay = 86400;
/// The daily records the prompt reads back, in days.
constexpr qint64 kRecordWindowDays = 365;
// The section's key names, its headings and the instructions all say 7 days, so another value here
// would make them untrue.
constexpr qint64 kEventWindowDays = 7;

// Each element becomes one line of the prompt, and an empty string makes a blank line. The
// literals inside an element are joined without a separator, so each piece has to carry its own
// trailing space. The category cooldowns exist only as this text: the code supplies the 7-day and
// 30-day counts, and the model has to apply them. The thresholds of 4 and 3 disables repeat the
// test in disablePressureSection.
const QStringList kInstructionLines{
    u"You are separate from the interactive blocking assistant. Run silently once per day and produce at "
    u"most one high-confidence recommendation."_s,
    QString(),
    u"Every staged recommendation must include:"_s,
    u"- recommendation_message: one concise, user-facing explanation of why it may help, grounded in the "
    u"observed data, no more than 240 characters. Do not mention tools, internal refs, or hidden history."_s,
    u"- recommendation_category: exactly one of bedtime, morning_focus, usage_limit, strict_upgrade, "
    u"restore_deleted_rule, or other."_s,
    QString(),
    u"Use the available tools for facts and staged UI suggestions. Prefer read-only tools first: "
    u"get_usage_timeline for a date's stored condensed timeline summary, get_usage_stats, "
    u"list_current_groups, list_current_blocks."_s,
    QString(),
    u"Recommendation priorities:"_s,
    u"1. Late or inconsistent bedtime: if activity often extends past midnight and/or bedtime varies "
    u"significantly (sometimes last activity at 2am, sometimes 12:30am), suggest a scheduled bedtime "
    u"block for distracting apps/sites. Make it generous: start about 30 minutes before the latest "
    u"observed late-night activity. Reuse or suggest a group containing the distracting apps/sites used "
    u"late."_s,
    u"2. Unproductive first morning activity: if the first activity after waking is distracting, suggest "
    u"a scheduled morning block. If wake time is around 09:00, suggest 06:30-09:30; generally start early "
    u"and end 30 minutes after the observed wake time."_s,
    u"3. Heavy distracting app/site usage: if one distracting app/site averages many hours per day, "
    u"suggest a daily usage limit that is a small reduction from the observed daily average, e.g. 3h "
    u"average -> 2h30m limit."_s,
    u"4. Frequently disabled recurring rule: when a current non-strict recurring rule appears in "
    u"disable_pressure_candidates, consider suggesting that it be upgraded to strict. Verify the rule "
    u"still exists and is non-strict with list_current_blocks before staging the edit. Give greater "
    u"weight to a higher peak_disables_in_one_day_past_7_days and disable_count_past_7_days."_s,
    u"5. Other: suggest another block only if the data clearly supports it."_s,
    QString(),
    u"Recurring-rule history behavior:"_s,
    u"- active_recurring_rule_deletions contains individual recurring rules deleted while active during "
    u"the last 7 days. Such a rule is eligible to be suggested again when current usage still supports "
    u"the same group and condition. Deletion is not a rejection or suppression signal."_s,
    u"- disable_pressure_candidates summarizes temporary disables from only the last 7 days. Raw disable "
    u"events are omitted."_s,
    u"- A non-strict rule appears in disable_pressure_candidates only if, during at least one "
    u"recommendation day (04:00–03:59 local time), it had at least 4 disables of exactly 15 minutes or at "
    u"least 3 disables of other durations combined."_s,
    u"- Each disable-pressure entry provides disable_count_past_7_days and "
    u"peak_disables_in_one_day_past_7_days. These count temporary disables, not rejected recommendations."_s,
    u"- For a disable-pressure candidate that still exists, verify it with list_current_blocks, then call "
    u"edit_block with its current block_ref and strict_mode=true to stage the upgrade for approval. Do "
    u"not change its condition unless the evidence separately supports that change. If it is already "
    u"strict, make no strict-upgrade recommendation."_s,
    u"- If the rule was deleted, you may instead recreate its recurring recommendation with "
    u"suggest_recurring_block. Set strict_mode=true only when it also appears in "
    u"disable_pressure_candidates and current evidence supports strict enforcement."_s,
    u"- Do not recreate a deleted rule when an equivalent current rule already exists for the same group "
    u"and condition."_s,
    u"- Historical block_ref and group_ref values are correlation handles. A deleted block_ref will not "
    u"resolve as a current block; use list_current_blocks and list_current_groups before staging a "
    u"recommendation."_s,
    QString(),
    u"Guardrails:"_s,
    u"- Never recommend a one-time block. Every new block recommendation must be a recurring scheduled, "
    u"usage-limit, or always-on rule."_s,
    u"- Use the rejected-only category summary and rejected messages below to avoid repetitive "
    u"suggestions. The following category cooldowns are mandatory instructions, although the tools do not "
    u"enforce them in code."_s,
    u"- Bedtime: never make another bedtime recommendation if at least 1 bedtime recommendation was "
    u"rejected in the past 30 days."_s,
    u"- Morning focus: never make another morning-focus recommendation if at least 2 morning-focus "
    u"recommendations were rejected in the past 30 days."_s,
    u"- Restore deleted rule: never make another restore-deleted-rule recommendation if at least 2 were "
    u"rejected in the past 7 days or at least 4 were rejected in the past 30 days."_s,
    u"- Strict upgrade: never make another strict-upgrade recommendation if at least 1 was rejected in "
    u"the past 7 days or at least 3 were rejected in the past 30 days."_s,
    u"- Do not closely repeat or merely paraphrase a rejected recommendation_message from the last 120 "
    u"days unless materially changed current evidence makes the idea newly useful. If you repeat it, the "
    u"new message should explain the new evidence. The category cooldowns above always take precedence."_s,
    u"- Produce at most one recommendation bundle per run."_s,
    u"- Use an existing group when it covers the target and stage its block with suggest_recurring_block, "
    u"including recommendation_message."_s,
    u"- If no existing group covers the target, use suggest_group_with_block so the new group and "
    u"recurring block appear as one recommendation and are created atomically. Do not call separate group "
    u"and block suggestion tools for that case."_s,
    u"- Never add or suggest URL keywords. Use explicit apps, website hosts, or the built-in adult-sites "
    u"list instead."_s,
    u"- For scheduled, always-on, and usage-limit recurring recommendations, use suggest_recurring_block "
    u"with the correct mode."_s,
    u"- Keep suggested scheduled-block start and end times on clean 15-minute boundaries (:00, :15, :30, "
    u"or :45). Round observed activity times to a sensible nearby quarter hour rather than copying exact "
    u"minutes such as 20:56."_s,
};

// Carries no newline of its own, because the text appended after it begins with one.
const QString kStrictModeLine = u"- Keep strict_mode false unless a matching disable_pressure_candidates entry exists "
                                u"and current evidence supports strict enforcement."_s;

// The moment that places a rejection in a time window: when it was resolved, or when the record
// was created if no such time is stored.
Date rejectionDate(const DailyRecommendationRecord& record)
{
    return record.resolvedAt.value_or(record.createdAt);
}

QString categoryTitle(RecommendationCategory category)
{
    // Having no default label lets a compiler that checks enum switches point out a category added
    // later. Until it gets a case, such a category reads as "Other".
    switch (category) {
    case RecommendationCategory::bedtime:
        return u"Bedtime"_s;
    case RecommendationCategory::morningFocus:
        return u"Morning focus"_s;
    case RecommendationCategory::usageLimit:
        return u"Usage limit"_s;
    case RecommendationCategory::strictUpgrade:
        return u"Strict upgrade"_s;
    case RecommendationCategory::restoreDeletedRule:
        return u"Restore deleted rule"_s;
    case RecommendationCategory::other:
        break;
    }
    return u"Other"_s;
}

// Only a count of exactly 1 takes the singular, so zero reads "0 suggestions".
QString counted(qsizetype count, const QString& singular, const QString& plural)
{
    return QString::number(count) + u' ' + (count == 1 ? singular : plural);
}

/// The section's JSON as the prompt shows it: pretty-printed with sorted keys.
QString sectionJSON(const QJsonObject& object)
{
    return prettyPrintedJSON(writeSortedJson(object));
}

// Joins the prefix, an underscore and the 32 upper-case hex digits of the id, for example blk_
// followed by the digits. It depends on the id alone, so it comes out the same in every run.
QString longRef(const QUuid& id, const QString& prefix)
{
    return prefix + u'_' + id.toString(QUuid::WithoutBraces).remove(u'-').toUpper();
}

// Prefers the ref the current lists use, so that the model can match history with what the list
// tools return. A rule or group that no longer exists has no such ref and gets the long form.
QString refOf(const QHash<QUuid, QString>& refs, const QUuid& id, const QString& prefix)
{
    return refs.value(id, longRef(id, prefix));
}

/// One recurring rule's pauses on one recommendation day.
struct DisablePressureDayTally
{
    QUuid blockID;
    std::optional<QUuid> groupID;
    // Days are compared and joined into lookup keys as text. Picking the latest day relies on the
    // keys sorting by date.
    QString recommendationDay;
    // Equals the sum of the two counts below, since each pause adds to this one and to exactly one
    // of them.
    qint64 disableCount = 0;
    qint64 fifteenMinuteCount = 0;
    qint64 otherDurationCount = 0;
    // The name, label and condition come from the first event met for the rule on that day; later
    // events of the same day only raise the counts.
    QString groupName;
    QString conditionLabel;
    std::optional<RecurringBlock::Condition> condition;
};

// Describes one rule that was deleted while active. The action is a fixed text because the caller
// passes only such events. Values the event lacks are left out of the object and not written as
// null.
QJsonObject deletionEntry(const BlockRuleEventRecord& event, const CurrentRefs& refs)
{
    QJsonObject entry{{u"occurred_at"_s, isoTimestamp(event.createdAt)},
                      {u"recommendation_day"_s, recommendationDayKey(event.createdAt)},
                      {u"action"_s, u"deleted_while_active"_s},
                      {u"group_name"_s, event.groupName},
                      {u"condition_label"_s, event.ruleDescription},
                      {u"strict_mode"_s, event.strictMode}};
    if (event.recurringCondition)
        entry.insert(u"condition"_s, tools::conditionJSON(*event.recurringCondition));
    if (event.blockID)
        entry.insert(u"block_ref"_s, refOf(refs.blocks, *event.blockID, u"blk"_s));
    if (event.groupID)
        entry.insert(u"group_ref"_s, refOf(refs.groups, *event.groupID, u"grp"_s));
    return entry;
}

// Merges the day tallies of one rule into a single entry. The list must not be empty, which holds
// because the caller passes only ids it found in a tally. With 4 pauses on one day and 1 on
// another, the total is 5 and the peak 4.
QJsonObject pressureCandidate(const QList<DisablePressureDayTally>& tallies, const CurrentRefs& refs)
{
    const DisablePressureDayTally* latest = &tallies.first();
    qint64 total = 0;
    qint64 peak = 0;
    for (const DisablePressureDayTally& tally : tallies) {
        // Name, label, condition and group are taken from the most recent day, so a rule changed
        // during the week is shown in its later form.
        if (tally.recommendationDay > latest->recommendationDay)
            latest = &tally;
        total += tally.disableCount;
        peak = std::max(peak, tally.disableCount);
    }
    // strict_mode_at_time can be a constant, because events of strict rules are filtered out
    // before they are tallied.
    QJsonObject entry{{u"block_ref"_s, refOf(refs.blocks, latest->blockID, u"blk"_s)},
                      {u"group_name"_s, latest->groupName},
                      {u"condition_label"_s, latest->conditionLabel},
                      {u"disable_count_past_7_days"_s, total},
                      {u"peak_disables_in_one_day_past_7_days"_s, peak},
                      {u"strict_mode_at_time"_s, false}};
    if (latest->condition)
        entry.insert(u"condition"_s, tools::conditionJSON(*latest->condition));
    if (latest->groupID)
        entry.insert(u"group_ref"_s, refOf(refs.groups, *latest->groupID, u"grp"_s));
    return entry;
}

} // namespace

// The fixed reply gives a run that has nothing to stage one predictable way to end.
const QString kDailyRecommendationUserText =
    u"Run today's daily recommendation analysis. Inspect recent usage and current groups/blocks. Stage at most one "
    u"recommendation for review, or reply exactly: No recommendation today."_s;

// Writes three lines for each category with a rejection in the last 30 days, in the order of the
// raw value table. The caller must pass rejected records only, as the outcome is not checked here.
// Rejections 3 and 20 days ago give 1 suggestion in 7 days, 2 suggestions in 30 days and a most
// recent rejection 3 days ago.
QString rejectedCategorySummarySection(const QList<DailyRecommendationRecord>& rejected, Date now,
                                       const Calendar& calendar)
{
    const Date weekLimit = now - 7 * kDay;
    const Date monthLimit = now - 30 * kDay;
    QStringList texts;
    for (const auto& [category, raw] : RawValueTable<RecommendationCategory>::cases) {
        qsizetype weekCount = 0;
        qsizetype monthCount = 0;
        std::optional<Date> latest;
        for (const DailyRecommendationRecord& record : rejected) {
            if (record.category != category)
                continue;
            const Date date = rejectionDate(record);
            // Both limits are inclusive, and a rejection within the week also counts towards the
            // month, so the weekly count never exceeds the monthly one.
            monthCount += date >= monthLimit ? 1 : 0;
            weekCount += date >= weekLimit ? 1 : 0;
            if (!latest || date > *latest)
                latest = date;
        }
        // Skipping here also guarantees that latest is set below, since a counted record has
        // always passed through the assignment above.
        if (monthCount == 0)
            continue;
        // Counts changes of the local date and not spans of 24 hours: a rejection at 23:00 is 1
        // day ago at 01:00 the next morning. The lower bound of 0 covers a rejection dated later
        // than now.
        const qint64 days = std::max<qint64>(0, calendar.localDate(*latest).daysTo(calendar.localDate(now)));
        const QString title = categoryTitle(category);
        texts.append(u"Rejected "_s + title + u" suggestions: "_s +
                     counted(weekCount, u"suggestion"_s, u"suggestions"_s) + u" in the past 7 days\n"_s +
                     u"Rejected "_s + title + u" suggestions: "_s +
                     counted(monthCount, u"suggestion"_s, u"suggestions"_s) + u" in the past 30 days\n"_s +
                     u"Most recent "_s + title + u" rejection: "_s + counted(days, u"day"_s, u"days"_s) + u" ago"_s);
    }
    if (texts.isEmpty())
        return u"No rejected daily suggestions in the last 30 days."_s;
    return texts.join(u'\n');
}

// Lists the rejected messages of the last 120 days, newest first, so the model can avoid repeating
// them. Records without a message are left out here although the category counts still include
// them.
QString rejectedMessagesSection(const QList<DailyRecommendationRecord>& rejected, Date now)
{
    const Date limit = now - 120 * kDay;
    QList<DailyRecommendationRecord> recent;
    for (const DailyRecommendationRecord& record : rejected) {
        if (rejectionDate(record) >= limit && !record.recommendationMessage.isEmpty())
            recent.append(record);
    }
    if (recent.isEmpty())
        return u"No rejected recommendation messages in the last 120 days."_s;
    // The sort is stable, so rejections with the same time keep the order in which the records
    // were passed in.
    std::ranges::stable_sort(recent, [](const DailyRecommendationRecord& a, const DailyRecommendationRecord& b) {
        return rejectionDate(a) > rejectionDate(b);
    });
    QJsonArray entries;
    for (const DailyRecommendationRecord& record : recent)
        entries.append(QJsonObject{{u"rejected_at"_s, isoTimestamp(rejectionDate(record))},
                                   {u"category"_s, rawValue(record.category)},
                                   {u"recommendation_message"_s, record.recommendationMessage}});
    return sectionJSON({{u"rejected_recommendations"_s, entries}});
}

// Splits the events into deletions, which are listed one by one, and pauses, which are first
// counted per rule and recommendation day. A rule qualifies through a single busy day, and its
// entry then sums all its days in the events. Neither the age of an event nor the end of the
// window is checked here, so the caller has to pass only the last 7 days.
QString disablePressureSection(const QList<BlockRuleEventRecord>& events, const CurrentRefs& refs)
{
    QJsonArray deletions;
    // Tallies in the order their newest event was met, so that equal totals keep the newest rule first.
    QList<DisablePressureDayTally> tallies;
    // Stores positions and not pointers, because appending to the list can move its elements.
    QHash<QString, qsizetype> tallyIndex;
    for (const BlockRuleEventRecord& event : events) {
        if (event.action == BlockRuleEventRecord::Action::deletedWhileActive) {
            deletions.append(deletionEntry(event, refs));
            continue;
        }
        // Pauses of strict rules do not count, since the summary only serves to suggest an upgrade
        // to strict. Without a block id a pause cannot be assigned to a rule.
        if (event.action != BlockRuleEventRecord::Action::temporarilyDisabled || event.strictMode || !event.blockID)
            continue;
        const QString day = recommendationDayKey(event.createdAt);
        // The day is part of the key, so pauses by the same rule on two days form two tallies and
        // cannot reach a threshold together.
        const QString key = event.blockID->toString(QUuid::WithoutBraces) + u'|' + day;
        const bool fifteen = event.disableDurationMinutes == 15;
        if (const auto known = tallyIndex.constFind(key); known != tallyIndex.cend()) {
            DisablePressureDayTally& tally = tallies[*known];
            ++tally.disableCount;
            (fifteen ? tally.fifteenMinuteCount : tally.otherDurationCount) += 1;
            continue;
        }
        // The size is read before the append, so it is the position the new tally is about to
        // take.
        tallyIndex.insert(key, tallies.size());
        tallies.append({.blockID = *event.blockID,
                        .groupID = event.groupID,
                        .recommendationDay = day,
                        .disableCount = 1,
                        .fifteenMinuteCount = fifteen ? 1 : 0,
                        .otherDurationCount = fifteen ? 0 : 1,
                        .groupName = event.groupName,
                        .conditionLabel = event.ruleDescription,
                        .condition = event.recurringCondition});
    }

    QList<QUuid> qualifying;
    for (const DisablePressureDayTally& tally : tallies) {
        // The two kinds are tested separately and never added up: three 15-minute pauses and two
        // longer ones on the same day make five but do not qualify. The contains check keeps a
        // rule with several busy days from being listed twice.
        if ((tally.fifteenMinuteCount > 3 || tally.otherDurationCount >= 3) && !qualifying.contains(tally.blockID))
            qualifying.append(tally.blockID);
    }
    QList<QJsonObject> candidates;
    for (const QUuid& blockID : qualifying) {
        // Collects the quiet days of the rule as well, because the reported total covers the whole
        // window and not only the days that qualified.
        QList<DisablePressureDayTally> ofRule;
        for (const DisablePressureDayTally& tally : tallies) {
            if (tally.blockID == blockID)
                ofRule.append(tally);
        }
        candidates.append(pressureCandidate(ofRule, refs));
    }
    // The most paused rules come first. The comparison reads the total back out of the finished
    // entry, so the key has to match the one pressureCandidate writes.
    std::ranges::stable_sort(candidates, [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(u"disable_count_past_7_days"_s).toInteger() >
               b.value(u"disable_count_past_7_days"_s).toInteger();
    });

    // The sentence replaces the JSON only when both lists are empty. If just one has entries, the
    // other appears as an empty array.
    if (deletions.isEmpty() && candidates.isEmpty())
        return u"No qualifying recurring-rule disable patterns or active deletions were recorded in the last 7 days."_s;
    QJsonArray candidateArray;
    for (const QJsonObject& candidate : candidates)
        candidateArray.append(candidate);
    return sectionJSON(
        {{u"active_recurring_rule_deletions"_s, deletions}, {u"disable_pressure_candidates"_s, candidateArray}});
}

// Puts the system text together in a fixed order: dates, instructions, then the three sections,
// each under its own heading. The time is passed in and used for all dates and rejection limits,
// so they agree within one prompt; the event window is asked of the rules in days.
QString dailyRecommendationSystemText(const AppUsageTracker& tracker, Date now, const QLocale& locale)
{
    QList<DailyRecommendationRecord> rejected;
    for (const DailyRecommendationRecord& record :
         tracker.rules().recentDailyRecommendationRecords(kRecordWindowDays)) {
        // Accepted, ignored and pending records are dropped here once for both rejection sections,
        // as the summary's heading promises.
        if (record.outcome == DailyRecommendationRecord::Outcome::rejected)
            rejected.append(record);
    }
    // Built from the current groups and blocks before any section is written, so deletions and
    // pause summaries name the same rule by the same ref.
    const CurrentRefs refs{tools::groupRefs(tracker), tools::blockRefs(tracker)};
    QString text = u"You are the Vesperan daily recommendation agent.\nCurrent local datetime: "_s +
                   promptDateTimeText(now, locale) + u".\nCurrent local date: "_s + dayKey(now) +
                   u".\nCurrent recommendation day (resets at 04:00 local time): "_s + recommendationDayKey(now) +
                   u".\n"_s;
    for (const QString& line : kInstructionLines)
        text += line + u'\n';
    text += kStrictModeLine;
    text += u"\n- Do not mention internal refs to the user.\n\nRejected-only category summary (accepted, ignored, and "
            u"pending suggestions are intentionally excluded from these counts):\n"_s;
    text += rejectedCategorySummarySection(rejected, now, Calendar::current());
    text += u"\n\nRejected recommendation messages from the last 120 days:\n"_s;
    text += rejectedMessagesSection(rejected, now);
    text += u"\n\nLast 7 days of qualifying recurring-rule disable summaries and active deletions (a disable summary "
            u"qualifies after 4 or more 15-minute disables in one recommendation day, or 3 or more disables of other "
            u"durations in one recommendation day):\n"_s;
    // The deletions and the pause counts come from this one query, so both cover the same span.
    text += disablePressureSection(tracker.rules().recentBlockRuleEventRecords(kEventWindowDays), refs);
    return text;
}

QList<OpenAIChatMessage> buildDailyRecommendationPrompt(const AppUsageTracker& tracker, Date now, const QLocale& locale)
{
    return {systemMessage(dailyRecommendationSystemText(tracker, now, locale)),
            userMessage(kDailyRecommendationUserText)};
}

} // namespace vesper::agent

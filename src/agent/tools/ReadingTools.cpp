/*
 * Answers the agent's read-only questions about usage and blocking rules with JSON text. The
 * functions at the end pair each tool's definition for the model with a handler, which passes the
 * raw arguments and the conversation's tracker to the matching get or list function. That function
 * checks its input, reads from the tracker, and has the row builders turn model values into JSON.
 * Groups and blocks are named by short references instead of their ids, taken from maps built once
 * per call. The two usage tools refuse to answer while the adult-site list is unavailable, and
 * turn database errors into failure results.
 */
#include "agent/tools/ReadingTools.h"

#include "agent/AgentEvents.h"
#include "agent/ToolArguments.h"
#include "agent/ToolNames.h"
#include "agent/tools/NameMatching.h"
#include "agent/tools/ToolReferences.h"
#include "agent/tools/ToolResults.h"
#include "agent/tools/ToolRow.h"
#include "agent/tools/ToolValues.h"
#include "model/Calendar.h"
#include "model/TimeTexts.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/DurationFormat.h"
#include "tracking/SessionTransforms.h"
#include "tracking/UsageDatabaseError.h"
#include "tracking/UsageReports.h"

#include <QJsonArray>
#include <QLocale>

#include <algorithm>

namespace vesper::agent::tools {

using namespace Qt::Literals::StringLiterals;

namespace {

// Shared by both usage tools, so that a failed database read is worded alike in either answer.
const QString kUsageReadFailedPrefix = QStringLiteral("Could not read usage: ");

// An absent instant becomes an explicit null, so the key stays in the row and the model can tell
// "not set" from "not reported".
QJsonValue optionalTimestamp(const std::optional<Date>& instant)
{
    return instant ? QJsonValue(isoTimestamp(*instant)) : QJsonValue(QJsonValue::Null);
}

QJsonObject timelineTarget(const QString& title, const QString& identifier, double seconds)
{
    // The identifier decides, not the title: whatever title was stored for the adult category, the
    // model gets the fixed label.
    const bool isAdultCategory = identifier == QLatin1String(kNSFWBundleIdentifier);
    // The lower bound of 1 keeps an app that is named in a block from being listed with 0 minutes.
    return {{QStringLiteral("title"), isAdultCategory ? QStringLiteral("NSFW Websites") : title},
            {QStringLiteral("identifier"), identifier},
            {QStringLiteral("minutes"), std::max<qint64>(1, ceiledMinutes(seconds))}};
}

QString shortLocalTime(Date instant, const Calendar& calendar)
{
    return shortTimeText(calendar.localTime(instant));
}

// The refs must come from the same tracker as the group. A group without an entry gets a reference
// derived from its id, so group_ref is still filled.
QJsonObject groupJSON(const AppGroup& group, const QHash<QUuid, QString>& refs)
{
    QJsonObject object{
        {QStringLiteral("group_ref"), refs.value(group.id, fallbackRef(group.id, QStringLiteral("grp")))},
        {QStringLiteral("name"), group.name},
        {QStringLiteral("blocks_adult_sites"), group.blocksAdultSites},
        {QStringLiteral("created_at"), isoTimestamp(group.createdAt)}};
    // Empty target lists leave their key out, as the description of the list-groups tool tells the
    // model. Writing empty arrays here would break that promise.
    if (!group.appTargets.isEmpty()) {
        QJsonArray apps;
        for (const GroupAppTarget& target : group.appTargets)
            apps.append(QJsonObject{{QStringLiteral("app_name"), target.appName},
                                    {QStringLiteral("bundle_identifier"), target.bundleIdentifier}});
        object.insert(QStringLiteral("apps"), apps);
    }
    if (!group.websiteHosts.isEmpty())
        object.insert(QStringLiteral("websites"), QJsonArray::fromStringList(group.websiteHosts));
    if (!group.websiteKeywords.isEmpty())
        object.insert(QStringLiteral("keywords"), QJsonArray::fromStringList(group.websiteKeywords));
    return object;
}

// What the block rows need besides the block itself. The reference maps are built once per listing
// and looked up for each row, instead of being rebuilt for every block.
struct BlockContext
{
    QHash<QUuid, QString> blockRefs;
    QHash<QUuid, QString> groupRefs;
    // Held by reference, so a context must not outlive the call that was given the tracker.
    const AppUsageTracker& tracker;

    // The fallback covers an id that the map does not hold, with the prefix that marks the kind of
    // reference.
    QString blockRef(const QUuid& id) const { return blockRefs.value(id, fallbackRef(id, QStringLiteral("blk"))); }
    QString groupRef(const QUuid& id) const { return groupRefs.value(id, fallbackRef(id, QStringLiteral("grp"))); }
};

// A session block stores just the id of its group, so the name is looked up in the tracker's rules
// when the row is made and follows a renamed group.
QJsonObject sessionBlockJSON(const SessionBlock& block, const BlockContext& context)
{
    return {{QStringLiteral("block_ref"), context.blockRef(block.id)},
            {QStringLiteral("group_ref"), context.groupRef(block.groupID)},
            {QStringLiteral("group_name"), context.tracker.rules().groupName(block.groupID)},
            {QStringLiteral("started_at"), isoTimestamp(block.startedAt)},
            {QStringLiteral("blocked_until"), isoTimestamp(block.blockedUntil)},
            {QStringLiteral("strict_mode"), block.strictMode},
            {QStringLiteral("strict_unlock_requested_at"), optionalTimestamp(block.strictUnlockRequestedAt)},
            {QStringLiteral("break_duration_minutes"), block.breakDurationMinutes},
            {QStringLiteral("break_limit_count"), block.breakLimitCount},
            {QStringLiteral("breaks_used_count"), block.breaksUsedCount},
            {QStringLiteral("active_break_until"), optionalTimestamp(block.activeBreakUntil)}};
}

// Enabled and active are separate facts: is_enabled is the stored switch, while is_active asks the
// tracker whether the block is among those active at the moment. A block can be enabled and still
// inactive, for example while its condition is not met.
QJsonObject recurringBlockJSON(const RecurringBlock& block, const BlockContext& context)
{
    return {{QStringLiteral("block_ref"), context.blockRef(block.id)},
            {QStringLiteral("group_ref"), context.groupRef(block.groupID)},
            {QStringLiteral("group_name"), context.tracker.rules().groupName(block.groupID)},
            {QStringLiteral("strict_mode"), block.strictMode},
            {QStringLiteral("strict_unlock_requested_at"), optionalTimestamp(block.strictUnlockRequestedAt)},
            {QStringLiteral("is_enabled"), block.isEnabled},
            {QStringLiteral("is_active"), context.tracker.activeRecurringBlockIDs().contains(block.id)},
            {QStringLiteral("condition"), conditionJSON(block.condition)},
            {QStringLiteral("break_duration_minutes"), block.breakDurationMinutes},
            {QStringLiteral("break_limit_count"), block.breakLimitCount},
            {QStringLiteral("breaks_used_count"), block.breaksUsedCount},
            {QStringLiteral("active_break_until"), optionalTimestamp(block.activeBreakUntil)},
            {QStringLiteral("temporary_disable_until"), optionalTimestamp(block.temporaryDisableUntil)},
            {QStringLiteral("created_at"), isoTimestamp(block.createdAt)}};
}

} // namespace

// The report has to be made with the same row limit: here rowLimit only fills in the note, and no
// rows are cut off by it. The minimum, in contrast, is applied here.
QJsonObject usageStatsJSON(const UsageStatsReport& report, qint64 rowLimit, qint64 minimumMinutes)
{
    QJsonArray apps;
    for (const AppUsageTotal& total : report.appTotals) {
        // Rounded before the comparison, so the number shown is the number tested. With a minimum
        // of 5, rows of 12 and 5 minutes stay and one of 4 goes.
        const qint64 minutes = qint64(roundedMinutes(total.duration));
        if (minutes >= minimumMinutes)
            apps.append(QJsonObject{{QStringLiteral("app_name"), total.appName},
                                    {QStringLiteral("bundle_identifier"), total.bundleIdentifier},
                                    {QStringLiteral("minutes"), minutes}});
    }
    QJsonArray websites;
    for (const WebsiteUsageTotal& total : report.websiteTotals) {
        const qint64 minutes = qint64(roundedMinutes(total.duration));
        if (minutes < minimumMinutes)
            continue;
        QJsonObject row{{QStringLiteral("host"), total.host}, {QStringLiteral("minutes"), minutes}};
        // Marks the host that stands for many domains, so that the model does not take it for a
        // single website.
        if (total.host == QLatin1String(kNSFWWebsitesName))
            row.insert(QStringLiteral("is_aggregated_category"), true);
        websites.append(row);
    }
    // The total comes from the report and not from the rows above, so it still counts the time of
    // hidden rows. The notes travel with the data to explain the difference to the model.
    return {
        {QStringLiteral("start"), isoTimestamp(report.start)},
        {QStringLiteral("end"), isoTimestamp(report.end)},
        {QStringLiteral("total_minutes"), qint64(roundedMinutes(report.totalDuration))},
        {QStringLiteral("total_minutes_note"),
         QStringLiteral("Sum of all tracked minutes in the window. The apps/websites lists below are truncated to the "
                        "top %1 and hide rows under %2 minutes, so they won't add up to total_minutes.")
             .arg(rowLimit)
             .arg(minimumMinutes)},
        {QStringLiteral("website_privacy_note"),
         QStringLiteral("All usage from domains matching the built-in adult-sites list is combined under the host NSFW "
                        "Websites. Individual matching domains are never included.")},
        {QStringLiteral("apps"), apps},
        {QStringLiteral("websites"), websites},
    };
}

// Checks run from cheap to costly: the window name, then the adult-site list, then the custom
// dates, and the database is read last. Each refusal is returned as a failure result that the
// model can read and correct.
QString getUsageStats(const QString& arguments, AppUsageTracker& tracker)
{
    // Unreadable arguments become empty ones, which then fail the window check below and get its
    // message.
    const GetUsageStatsArgs args = readToolArguments<GetUsageStatsArgs>(arguments).value_or(GetUsageStatsArgs{});
    // An out-of-range limit is moved to the nearest bound instead of refused: 0 becomes 1, 100
    // becomes 30, and a missing limit means 20.
    const qint64 rowLimit = args.limit ? std::clamp<qint64>(*args.limit, 1, 30) : 20;
    const QString window = args.window.value_or(QString()).trimmed().toLower();
    // Maps the window names offered to the model to the keys of the standard reports: "past_week"
    // selects "past_7_days". The custom window has no entry and takes its own branch.
    static const QHash<QString, QString> standardKeys{{QStringLiteral("today"), QStringLiteral("today")},
                                                      {QStringLiteral("past_week"), QStringLiteral("past_7_days")},
                                                      {QStringLiteral("past_month"), QStringLiteral("past_30_days")}};
    if (!standardKeys.contains(window) && window != QStringLiteral("custom"))
        return failureResult(
            QStringLiteral("window is required and must be one of: today, past_week, past_month, custom."));
    // Without the adult-site list such sites would reach the model under their own names.
    if (const std::optional<QString> unavailable = tracker.timeline().adultSiteListUnavailableText())
        return failureResult(*unavailable);
    try {
        if (window == QStringLiteral("custom")) {
            // Trimmed first, so that a text of spaces counts as missing and gets the message about
            // missing dates, not the one about their format.
            const QString startText = args.start.value_or(QString()).trimmed();
            const QString endText = args.end.value_or(QString()).trimmed();
            if (startText.isEmpty() || endText.isEmpty())
                return failureResult(QStringLiteral("Custom window requires both start and end."));
            const std::optional<Date> start = parseAgentDate(startText, tracker.calendar());
            const std::optional<Date> end = parseAgentDate(endText, tracker.calendar());
            if (!start || !end)
                return failureResult(
                    QStringLiteral("start and end must be ISO-8601 timestamps (for example, 2026-04-14T00:00:00Z)."));
            // Equal instants are refused too, since such a window would have no length.
            if (!(*end > *start))
                return failureResult(QStringLiteral("end must be after start."));
            const UsageStatsReport report = tracker.timeline().makeUsageStatsReport(
                {*start, *end}, QStringLiteral("custom"), rowLimit, tracker.now());
            return toolResult({{QStringLiteral("success"), true},
                               {QStringLiteral("window"), usageStatsJSON(report, rowLimit, kUsageRowMinimumMinutes)}});
        }
        // Only the report asked for is made: the others would read up to a month of sessions for nothing.
        const QString key = standardKeys.value(window);
        // The periods depend on the current time, the hour at which the tracker's day starts and
        // its calendar, so "today" need not begin at midnight.
        for (const ReportPeriod& period :
             standardReportPeriods(tracker.now(), tracker.day().startHour(), tracker.calendar())) {
            if (period.key != key)
                continue;
            const UsageStatsReport report =
                tracker.timeline().makeUsageStatsReport(period.period, key, rowLimit, tracker.now());
            return toolResult({{QStringLiteral("success"), true},
                               {QStringLiteral("window"), usageStatsJSON(report, rowLimit, kUsageRowMinimumMinutes)}});
        }
        // Reached when no standard period carries the key, so the keys in the map above must stay
        // in step with those of standardReportPeriods.
        return failureResult(QStringLiteral("Could not compute usage stats for ") + window + u'.');
    } catch (const UsageDatabaseError& error) {
        // Only database errors are turned into an answer here; other exceptions pass on to the
        // caller.
        return failureResult(kUsageReadFailedPrefix + error.description());
    }
}

// Times are given twice: a short local text for reading out, and a full timestamp for exact use.
QJsonObject timelineBlockJSON(const CachedTimelineBlock& block, const AppUsageTracker& tracker)
{
    QJsonValue secondary = QJsonValue::Null;
    // A block with a single app or website has null here. When a second title exists but its
    // duration is missing, 0 is passed on and timelineTarget raises it to 1 minute.
    if (block.secondaryTitle)
        secondary = timelineTarget(*block.secondaryTitle, block.secondaryIdentifier.value_or(QString()),
                                   block.secondaryDuration.value_or(0));
    return {
        {QStringLiteral("start_time"), shortLocalTime(block.start, tracker.calendar())},
        {QStringLiteral("end_time"), shortLocalTime(block.end, tracker.calendar())},
        {QStringLiteral("start_timestamp"), isoTimestamp(block.start)},
        {QStringLiteral("end_timestamp"), isoTimestamp(block.end)},
        {QStringLiteral("primary"), timelineTarget(block.primaryTitle, block.primaryIdentifier, block.primaryDuration)},
        {QStringLiteral("secondary"), secondary}};
}

// Unlike the stats tool, this one has a default for its single argument, so missing, blank or
// unreadable arguments lead to the current day. Only a date that was given and cannot be parsed is
// refused.
QString getUsageTimeline(const QString& arguments, AppUsageTracker& tracker)
{
    const std::optional<GetUsageTimelineArgs> args = readToolArguments<GetUsageTimelineArgs>(arguments);
    const QString dateText = args ? args->date.value_or(QString()).trimmed() : QString();
    Date date = tracker.now();
    if (!dateText.isEmpty()) {
        const std::optional<Date> parsed = parseAgentDate(dateText, tracker.calendar());
        if (!parsed)
            return failureResult(QStringLiteral("date must be YYYY-MM-DD or an ISO-8601 timestamp."));
        date = *parsed;
    }
    // Asked before the cached blocks are read, so that no titles are handed out while adult sites
    // cannot be recognised.
    if (const std::optional<QString> unavailable = tracker.timeline().adultSiteListUnavailableText())
        return failureResult(*unavailable);
    try {
        // The day key comes back with the blocks, so the date in the answer names the day that was
        // looked up and not the text the model sent.
        const auto [dayKey, blocks] = tracker.timeline().cachedTimelineBlocks(date, tracker.now());
        QJsonArray rows;
        for (const CachedTimelineBlock& block : blocks)
            rows.append(timelineBlockJSON(block, tracker));
        return toolResult(
            {{QStringLiteral("success"), true},
             {QStringLiteral("date"), dayKey},
             {QStringLiteral("summary_type"), QStringLiteral("stored_condensed_timeline")},
             {QStringLiteral("summary_note"),
              QStringLiteral("These blocks are simplified summaries of device usage. They only include each condensed "
                             "block's top two apps/websites and do not contain every raw usage entry. Adult-site "
                             "matches are labeled NSFW Websites; their individual domains are omitted.")},
             {QStringLiteral("blocks"), rows}});
    } catch (const UsageDatabaseError& error) {
        return failureResult(kUsageReadFailedPrefix + error.description());
    }
}

// Most recently changed groups come first, and groups changed at the same instant follow by name.
// The sort key updatedAt is not part of the row, so the order is the one hint of it that the model
// gets.
QString listCurrentGroups(const AppUsageTracker& tracker)
{
    // A copy, so sorting leaves the tracker's own order alone.
    QList<AppGroup> groups = tracker.appGroups();
    std::stable_sort(groups.begin(), groups.end(), [](const AppGroup& a, const AppGroup& b) {
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        return compareLocalized(a.name, b.name) < 0;
    });
    const QHash<QUuid, QString> refs = groupRefs(tracker);
    QJsonArray rows;
    for (const AppGroup& group : groups)
        rows.append(groupJSON(group, refs));
    return toolResult({{QStringLiteral("success"), true}, {QStringLiteral("groups"), rows}});
}

QString listCurrentBlocks(const AppUsageTracker& tracker)
{
    // Filled in the order of the struct's fields: block references first, then group references.
    // Both maps have the same type, so swapping them would compile and silently send every lookup
    // to the fallback.
    const BlockContext context{blockRefs(tracker), groupRefs(tracker), tracker};
    QList<SessionBlock> sessionBlocks = tracker.sessionBlocks();
    std::stable_sort(sessionBlocks.begin(), sessionBlocks.end(), [](const SessionBlock& a, const SessionBlock& b) {
        // Latest start first; of two blocks started together, the one that ends later leads.
        if (a.startedAt != b.startedAt)
            return a.startedAt > b.startedAt;
        return a.blockedUntil > b.blockedUntil;
    });
    QList<RecurringBlock> recurringBlocks = tracker.recurringBlocks();
    std::stable_sort(
        recurringBlocks.begin(), recurringBlocks.end(), [](const RecurringBlock& a, const RecurringBlock& b) {
            // Newest first. Blocks created at the same instant are ordered by the text of their
            // ids, which keeps the answer the same from call to call whatever order the tracker
            // holds them in.
            if (a.createdAt != b.createdAt)
                return a.createdAt > b.createdAt;
            return a.id.toString(QUuid::WithoutBraces).toUpper() > b.id.toString(QUuid::WithoutBraces).toUpper();
        });
    QJsonArray sessionRows;
    for (const SessionBlock& block : sessionBlocks)
        sessionRows.append(sessionBlockJSON(block, context));
    QJsonArray recurringRows;
    for (const RecurringBlock& block : recurringBlocks)
        recurringRows.append(recurringBlockJSON(block, context));
    // The two kinds stay in separate lists because their rows differ: a session block has a start
    // and an end, a recurring one a condition and an enabled switch. The time note is about values
    // inside that condition, as the rows built here have no start_time or end_time key of their
    // own.
    return toolResult({{QStringLiteral("success"), true},
                       {QStringLiteral("time_format_note"),
                        QStringLiteral("All start_time/end_time values are 24-hour HH:mm in local time.")},
                       {QStringLiteral("session_blocks"), sessionRows},
                       {QStringLiteral("recurring_blocks"), recurringRows}});
}

// The texts repeat rules that the code applies elsewhere: the default of 20 and the range 1-30
// from getUsageStats, the window names from its map, and the 5 minutes below which rows are
// hidden. Change them together, or the model is told something untrue. Only window is listed as
// required, because start and end matter for a custom window alone and getUsageStats checks them
// there.
AgentTool getUsageStatsTool()
{
    return {
        toolDefinition(
            toolnames::kGetUsageStats,
            u"Fetch usage stats in minutes for a single window. Pick one: today, past_week, past_month, "
            u"or custom. Custom requires start+end. Rows under 5 minutes are hidden."_s,
            {
                {u"window"_s,
                 parameter(u"string"_s, u"Which window to fetch. One of: today, past_week, past_month, custom."_s,
                           {u"today"_s, u"past_week"_s, u"past_month"_s, u"custom"_s})},
                {u"limit"_s, parameter(u"integer"_s, u"Top N apps/sites. Defaults to 20, range 1-30."_s)},
                {u"start"_s,
                 parameter(u"string"_s, u"Custom-range start. ISO-8601 or YYYY-MM-DD. Required when window=custom."_s)},
                {u"end"_s,
                 parameter(u"string"_s, u"Custom-range end. ISO-8601 or YYYY-MM-DD. Required when window=custom."_s)},
            },
            {u"window"_s}),
        answeringAtOnce([](const QString& arguments, const ToolContext& context) {
            return getUsageStats(arguments, context.tracker);
        })};
}

// The date is left out of the required list, matching the fallback to the current time in
// getUsageTimeline.
AgentTool getUsageTimelineTool()
{
    return {toolDefinition(
                toolnames::kGetUsageTimeline,
                u"Fetch the stored condensed timeline summary for one local date. This returns simplified "
                u"device-usage blocks with block times plus the most-used and second-most-used app/website "
                u"minutes in each block. It is a summary only and does not include every raw usage entry."_s,
                {
                    {u"date"_s,
                     parameter(u"string"_s, u"Local date to inspect, YYYY-MM-DD. Defaults to today when omitted."_s)},
                },
                {}),
            answeringAtOnce([](const QString& arguments, const ToolContext& context) {
                return getUsageTimeline(arguments, context.tracker);
            })};
}

// Takes no parameters, so the handler ignores the argument text and even malformed arguments get
// the full list.
AgentTool listCurrentGroupsTool()
{
    return {
        toolDefinition(toolnames::kListCurrentGroups,
                       u"List existing app/website groups. Returns group_ref, name, apps, websites, keywords, "
                       u"blocks_adult_sites, and created_at. Empty target arrays are omitted."_s,
                       {}, {}),
        answeringAtOnce([](const QString&, const ToolContext& context) { return listCurrentGroups(context.tracker); })};
}

// The references returned here name blocks and groups in a form the model can repeat. As with the
// group list, the argument text is ignored.
AgentTool listCurrentBlocksTool()
{
    return {
        toolDefinition(toolnames::kListCurrentBlocks,
                       u"List existing one-time and recurring blocks. Returns block_ref, group_ref, and "
                       u"schedule/condition info."_s,
                       {}, {}),
        answeringAtOnce([](const QString&, const ToolContext& context) { return listCurrentBlocks(context.tracker); })};
}

} // namespace vesper::agent::tools

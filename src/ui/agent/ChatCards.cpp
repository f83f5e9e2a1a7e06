/*
 * Turns the agent's pending proposals into plain card data, rows of styled text plus buttons,
 * without drawing anything. Each card function takes one proposal and fills a CardContent from top
 * to bottom, while small text helpers write the clock times, block lines and target lists. A
 * button holds a pointer to a view model method and no object, so whoever shows the card has to
 * call it on a view model. The functions share nothing but constant texts, so they can be called
 * in any order.
 */
#include "ui/agent/ChatCards.h"

#include <algorithm>

namespace vesper::ui::chat {

using namespace Qt::Literals::StringLiterals;
using agent::BlockAgentChatViewModel;
using Source = AgentBlockSuggestion::Source;

namespace {

// The bullet brings its own spaces, so the parts are joined without adding more; the dash has none
// and sits tight between two times.
const QString kBullet = u" \u2022 "_s;
const QString kDash = u"\u2013"_s;
/// Beside the line of a block that is strict.
const QString kStrictMark = u" \u00b7 Strict"_s;

QString strictText(bool strict)
{
    return strict ? u"Strict: On"_s : u"Strict: Off"_s;
}

// A missing message and an empty one count the same, so neither leaves a blank message row on a
// card. The callers dereference the optional only after this has returned true.
bool hasMessage(const std::optional<QString>& message)
{
    return message && !message->isEmpty();
}

// Gives the cards that ask for approval the same green button; only the action, weight and inset
// can differ.
CardButton approveButton(CardButton::Action action, bool semibold = true, int inset = 16)
{
    return {.label = u"Approve"_s,
            .style = PillStyle::primary,
            .action = action,
            .semibold = semibold,
            .horizontalInset = inset};
}

} // namespace

// Splits the minute by whole division: 1290 gives hour 21, shown as 9, with 30 minutes left, so
// 9:30 PM.
QString timeOfDayText(qint64 minuteOfDay)
{
    // Input outside the day goes to the nearest end: 1440 reads 11:59 PM, not 12:00 AM, and -5
    // reads 12:00 AM.
    const qint64 minute = std::clamp<qint64>(minuteOfDay, 0, 1439);
    const qint64 hour = minute / 60;
    // Hours 0 and 12 both leave a remainder of 0, which a 12-hour clock writes as 12.
    const qint64 shownHour = hour % 12 == 0 ? 12 : hour % 12;
    // Minutes are padded to two digits, so 545 reads 9:05 AM. Noon, minute 720, is the first PM
    // minute.
    return u"%1:%2 %3"_s.arg(shownHour)
        .arg(minute - hour * 60, 2, 10, QLatin1Char('0'))
        .arg(minute < 720 ? u"AM"_s : u"PM"_s);
}

QString blockSuggestionSummary(const AgentBlockSuggestion& suggestion)
{
    const AgentBlockSuggestion::Kind& kind = suggestion.kind;
    const QString strict = strictText(suggestion.strictMode);
    // The accessors of the kind are read only inside the case they belong to. The always kind
    // leaves the switch for the last return, so every path gives a text.
    switch (kind.which()) {
    case AgentBlockSuggestion::Kind::Case::oneTime:
        return u"One-time"_s + kBullet + QString::number(kind.durationMinutes()) + u"m"_s + kBullet + strict;
    case AgentBlockSuggestion::Kind::Case::recurringScheduled:
        // Start and end are written as they stand: 1320 and 420 read 10:00 PM–7:00 AM, with
        // nothing to mark that the end falls on the next day.
        return u"Recurring scheduled"_s + kBullet + timeOfDayText(kind.startMinuteOfDay()) + kDash +
               timeOfDayText(kind.endMinuteOfDay()) + kBullet + strict;
    case AgentBlockSuggestion::Kind::Case::recurringUsageLimit:
        return u"Daily limit"_s + kBullet + QString::number(kind.minutesPerDay()) + u"m/day"_s + kBullet + strict;
    case AgentBlockSuggestion::Kind::Case::recurringAlways:
        break;
    }
    return u"Always blocked"_s + kBullet + strict;
}

QString bundleBlockLine(const agent::PendingGroupBlockBundle::BlockKind& kind)
{
    // The one-time kind is settled first, since the recurring condition is read only when it does
    // not apply. The dereference relies on isOneTime() being true only while the duration is set.
    if (kind.isOneTime())
        return u"One-time block: %1 minutes"_s.arg(*kind.oneTimeDurationMinutes);
    const RecurringBlock::Condition& condition = kind.recurringCondition;
    switch (condition.kind()) {
    case RecurringBlock::Condition::Kind::scheduled:
        return u"Recurring block: "_s + timeOfDayText(condition.window().startMinuteOfDay) + kDash +
               timeOfDayText(condition.window().endMinuteOfDay) + u" daily"_s;
    case RecurringBlock::Condition::Kind::usageLimit:
        return u"Recurring block: %1 minutes per day"_s.arg(condition.minutesPerDay());
    case RecurringBlock::Condition::Kind::always:
        break;
    }
    return u"Recurring block: Always on"_s;
}

// A group that blocks by keywords alone gives an empty list here, and the cards then leave out
// their Targets row.
QStringList bundleTargets(const GroupDefinition& group)
{
    QStringList targets;
    for (const GroupAppTarget& app : group.appTargets)
        targets.append(app.appName);
    targets.append(group.websiteHosts);
    if (group.blocksAdultSites)
        targets.append(u"Adult sites"_s);
    return targets;
}

AppGroupDraft groupDraft(const agent::PendingGroupSuggestion& suggestion)
{
    return {suggestion, suggestion.id};
}

// The test goes by the wording of the line alone, in any letter case. Rewording an event text so
// that it loses both phrases changes its icon to the green checkmark.
bool isNegativeEventText(const QString& text)
{
    return text.contains(u"dismissed"_s, Qt::CaseInsensitive) || text.contains(u"no block"_s, Qt::CaseInsensitive);
}

CardContent groupSuggestionCard(const agent::PendingGroupSuggestion& suggestion, bool editorAvailable)
{
    CardContent card;
    card.rows.append({CardRowStyle::title, u"Suggested group: "_s + suggestion.name});
    // Each kind of target gets a row only when there is something to name, so a group with only
    // sites shows no empty Apps line.
    if (!suggestion.appTargets.isEmpty()) {
        QStringList names;
        for (const GroupAppTarget& app : suggestion.appTargets)
            names.append(app.appName);
        card.rows.append({CardRowStyle::detail, u"Apps: "_s + agent::firstFew(names)});
    }
    if (!suggestion.websiteHosts.isEmpty())
        card.rows.append({CardRowStyle::detail, u"Sites: "_s + agent::firstFew(suggestion.websiteHosts)});
    if (!suggestion.websiteKeywords.isEmpty())
        card.rows.append({CardRowStyle::detail, u"Keywords: "_s + agent::firstFew(suggestion.websiteKeywords)});
    if (suggestion.blocksAdultSites)
        card.rows.append({CardRowStyle::detail, u"Adult sites: Included"_s});
    card.rows.append({CardRowStyle::hint, u"Approve to create this app group."_s});
    // Fields a button leaves out take the CardButton defaults: secondary style, medium weight, an
    // inset of 16 and enabled. Edit and Dismiss rely on this.
    card.buttons = {
        approveButton(&BlockAgentChatViewModel::approveGroupSuggestion),
        {.label = u"Edit"_s, .action = &BlockAgentChatViewModel::editGroupSuggestion, .enabled = editorAvailable},
        {.label = u"Dismiss"_s, .action = &BlockAgentChatViewModel::dismissGroupSuggestion},
    };
    return card;
}

CardContent postGroupBlockChoiceCard(const agent::PendingPostGroupBlockChoice& choice)
{
    CardContent card;
    card.rows = {
        {CardRowStyle::title, u"Block this group now?"_s},
        {CardRowStyle::detail, choice.groupName},
        {CardRowStyle::hint, u"Choose a type to configure it before anything starts."_s},
    };
    // All three are semibold with an inset of 14 instead of 16. The two block buttons only choose
    // a type; Not now declines.
    card.buttons = {
        {.label = u"One-time"_s,
         .style = PillStyle::primary,
         .action = &BlockAgentChatViewModel::choosePostGroupOneTimeBlock,
         .semibold = true,
         .horizontalInset = 14},
        {.label = u"Recurring"_s,
         .action = &BlockAgentChatViewModel::choosePostGroupRecurringBlock,
         .semibold = true,
         .horizontalInset = 14},
        {.label = u"Not now"_s,
         .action = &BlockAgentChatViewModel::declinePostGroupBlock,
         .semibold = true,
         .horizontalInset = 14},
    };
    return card;
}

// The source changes the title and the refusing button, but not the actions: Reject and Dismiss
// both call dismissGroupBlockBundle.
CardContent groupBlockBundleCard(const agent::PendingGroupBlockBundle& bundle)
{
    const bool daily = bundle.source == Source::dailyRecommendation;
    CardContent card;
    card.rows.append({CardRowStyle::title, daily ? u"Daily recommendation"_s : u"Suggested group and block"_s});
    if (hasMessage(bundle.recommendationMessage))
        card.rows.append({CardRowStyle::message, *bundle.recommendationMessage});
    // The style alone makes the divider, so its text stays empty.
    card.rows.append({CardRowStyle::divider, QString()});
    card.rows.append({CardRowStyle::strong, u"New group: "_s + bundle.name});
    // The bundle is itself passed as the group definition, so the targets named are those of the
    // group it would create.
    if (const QStringList targets = bundleTargets(bundle); !targets.isEmpty())
        card.rows.append({CardRowStyle::detail, u"Targets: "_s + agent::firstFew(targets)});
    // A strict block cannot be undone: the block line itself says so.
    card.rows.append(
        {CardRowStyle::strong, bundleBlockLine(bundle.blockKind) + (bundle.strictMode ? kStrictMark : QString())});
    card.buttons = {
        approveButton(&BlockAgentChatViewModel::approveGroupBlockBundle, true, 14),
        {.label = daily ? u"Reject"_s : u"Dismiss"_s,
         .style = daily ? PillStyle::reject : PillStyle::secondary,
         .action = &BlockAgentChatViewModel::dismissGroupBlockBundle,
         .semibold = true,
         .horizontalInset = 14},
    };
    return card;
}

CardContent blockSuggestionCard(const AgentBlockSuggestion& suggestion, bool editorAvailable,
                                const QStringList& targets)
{
    // Here the source changes only the refusing button: a red Reject for a daily recommendation,
    // otherwise a plain Not now, with the same action behind both.
    const bool daily = suggestion.source == Source::dailyRecommendation;
    CardContent card;
    card.rows = {
        {CardRowStyle::title, u"Suggested block"_s},
        {CardRowStyle::strong, u"Group: "_s + suggestion.groupName},
    };
    // The targets come from the caller; with the default empty list the card names the group
    // alone.
    if (!targets.isEmpty())
        card.rows.append({CardRowStyle::detail, u"Targets: "_s + agent::firstFew(targets)});
    card.rows.append({CardRowStyle::detail, blockSuggestionSummary(suggestion)});
    if (hasMessage(suggestion.recommendationMessage))
        card.rows.append({CardRowStyle::message, *suggestion.recommendationMessage});
    card.buttons = {
        approveButton(&BlockAgentChatViewModel::approveBlockSuggestion),
        {.label = u"Edit"_s, .action = &BlockAgentChatViewModel::editBlockSuggestion, .enabled = editorAvailable},
        {.label = daily ? u"Reject"_s : u"Not now"_s,
         .style = daily ? PillStyle::reject : PillStyle::secondary,
         .action = &BlockAgentChatViewModel::dismissBlockSuggestion},
    };
    return card;
}

CardContent agentMutationCard(const agent::PendingAgentMutation& mutation)
{
    const bool daily = mutation.source == Source::dailyRecommendation;
    CardContent card;
    card.rows.append({CardRowStyle::title, mutation.title});
    // Each summary line becomes a row of its own, while the tightening and loosening effects are
    // joined into one row each: two entries A and B read "Tightens: A; B".
    for (const QString& line : mutation.summary)
        card.rows.append({CardRowStyle::detail, line});
    if (!mutation.tightens.isEmpty())
        card.rows.append({CardRowStyle::strong, u"Tightens: "_s + mutation.tightens.join(u"; "_s)});
    // Both effects can appear on one card when a change tightens one thing and loosens another.
    if (!mutation.loosens.isEmpty())
        card.rows.append({CardRowStyle::strong, u"Loosens: "_s + mutation.loosens.join(u"; "_s)});
    if (hasMessage(mutation.recommendationMessage))
        card.rows.append({CardRowStyle::message, *mutation.recommendationMessage});
    card.rows.append({CardRowStyle::hint, u"Approve to apply this change."_s});
    card.buttons = {
        approveButton(&BlockAgentChatViewModel::approveAgentMutation),
        {.label = daily ? u"Reject"_s : u"Cancel"_s,
         .style = daily ? PillStyle::reject : PillStyle::secondary,
         .action = &BlockAgentChatViewModel::dismissAgentMutation},
    };
    return card;
}

} // namespace vesper::ui::chat

/*
 * Turns what the user did in the app into text for the model and for the transcript. A created
 * block becomes one line of key=value pieces, and blockEventSummary later reads such a line back
 * with regular expressions to make the sentence a person sees. Writer and reader share nothing but
 * the text, so a key that is renamed or quoted differently in one must change in the other too.
 * Other UI actions become a fixed prefix followed by a JSON object.
 */
#include "agent/AgentEvents.h"

#include "agent/AgentJson.h"
#include "platform/Uuid.h"

#include <QRegularExpression>
#include <QStringList>

namespace vesper::agent {

using namespace Qt::Literals::StringLiterals;

namespace {

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// The one-time duration decides the form: when it is set, the condition is not looked at. The
// break settings end each form, so a duration of 45 with breakMinutes 5 and breakLimit 2 gives
// "duration_minutes=45 break_minutes=5 break_limit=2".
QString submittedSettings(const CreatedBlockReport::Submitted& submitted)
{
    const QString breaks = u"break_minutes=%1 break_limit=%2"_s.arg(submitted.breakMinutes).arg(submitted.breakLimit);
    if (submitted.oneTimeDurationMinutes)
        return u"duration_minutes=%1 "_s.arg(*submitted.oneTimeDurationMinutes) + breaks;
    const RecurringBlock::Condition& condition = submitted.condition;
    switch (condition.kind()) {
    case RecurringBlock::Condition::Kind::always:
        return u"condition=always "_s + breaks;
    case RecurringBlock::Condition::Kind::scheduled:
        return u"condition=scheduled start_minute_of_day=%1 end_minute_of_day=%2 "_s
                   .arg(condition.window().startMinuteOfDay)
                   .arg(condition.window().endMinuteOfDay) +
               breaks;
    case RecurringBlock::Condition::Kind::usageLimit:
        return u"condition=usage_limit minutes_per_day=%1 "_s.arg(condition.minutesPerDay()) + breaks;
    }
    return breaks;
}

// Shares key names with submittedSettings but does not write "condition=", so the condition search
// in blockEventSummary cannot hit the proposed kind.
QString suggestedKindText(const AgentBlockSuggestion::Kind& kind)
{
    using Case = AgentBlockSuggestion::Kind::Case;
    switch (kind.which()) {
    case Case::oneTime:
        return u"one_time duration_minutes=%1"_s.arg(kind.durationMinutes());
    case Case::recurringScheduled:
        return u"recurring_scheduled start_minute_of_day=%1 end_minute_of_day=%2"_s.arg(kind.startMinuteOfDay())
            .arg(kind.endMinuteOfDay());
    case Case::recurringUsageLimit:
        return u"recurring_usage_limit minutes_per_day=%1"_s.arg(kind.minutesPerDay());
    case Case::recurringAlways:
        break;
    }
    return u"recurring_always"_s;
}

} // namespace

QString isoTimestamp(Date instant)
{
    // ISODate leaves out milliseconds, and converting to UTC first gives the trailing Z.
    return instant.toDateTime().toUTC().toString(Qt::ISODate);
}

QString uiActionEventText(const QString& action, const QString& outcome, const QJsonObject& details, Date now)
{
    QJsonObject event{{u"source"_s, u"ui_action"_s},
                      {u"action"_s, action},
                      {u"outcome"_s, outcome},
                      {u"occurred_at"_s, isoTimestamp(now)}};
    // Runs after the base keys are set because insert overwrites: an "outcome" key in the details
    // wins over the argument.
    for (auto it = details.begin(); it != details.end(); ++it)
        event.insert(it.key(), it.value());
    return u"UI action event (ground truth): "_s + writeSortedJson(event);
}

QString uiBlockCreatedText(const CreatedBlockReport& report)
{
    // The order matters to firstCapture, which takes the first match: with 30 minutes submitted
    // and 60 proposed, the summary has to meet duration_minutes=30 first.
    const QStringList pieces{
        u"ui_block_created source=agent_suggestion suggestion_id="_s + uuidText(report.suggestionID),
        u"group_id="_s + uuidText(report.groupID),
        u"group_name=\""_s + report.groupName.value_or(u"Deleted Group"_s) + u'"',
        u"block_type="_s + (report.submitted.oneTimeDurationMinutes ? u"one_time"_s : u"recurring"_s),
        u"strict_mode="_s + boolText(report.strictMode),
        submittedSettings(report.submitted),
        u"suggested_kind="_s + suggestedKindText(report.suggestedKind),
    };
    return pieces.join(u' ');
}

std::optional<QString> firstCapture(const QString& text, const QString& pattern)
{
    // Unicode properties make \b, \d and \w match as the ICU engine does.
    const QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid() || expression.captureCount() < 1)
        return std::nullopt;
    const QRegularExpressionMatch match = expression.match(text);
    // A start of -1 means that group 1 took no part in the match, as in an alternative not taken.
    // A group that matched empty text has a real start and is returned as an empty string.
    if (!match.hasMatch() || match.capturedStart(1) < 0)
        return std::nullopt;
    return match.captured(1);
}

QString blockEventSummary(const QString& text)
{
    if (!text.startsWith(u"ui_block_created"_s))
        return u"Block updated."_s;
    // A missing key leaves its optional empty, which equals none of the strings compared below, so
    // a partial line gives a shorter summary. An empty quoted name counts as missing, since the
    // pattern wants at least one character.
    const std::optional<QString> name = firstCapture(text, uR"(group_name=\"([^\"]+)\")"_s);
    const std::optional<QString> type = firstCapture(text, uR"(\bblock_type=([a-z_]+)\b)"_s);
    const std::optional<QString> strict = firstCapture(text, uR"(\bstrict_mode=(true|false)\b)"_s);

    QStringList details;
    if (strict == u"true"_s)
        details.append(u"strict"_s);
    if (type == u"one_time"_s) {
        if (const auto minutes = firstCapture(text, uR"(\bduration_minutes=(\d+)\b)"_s))
            details.append(*minutes + u'm');
    } else if (type == u"recurring"_s) {
        if (text.contains(u"condition=always"_s)) {
            details << u"recurring"_s << u"always"_s;
        } else if (text.contains(u"condition=scheduled"_s)) {
            details << u"recurring"_s << u"scheduled"_s;
        } else {
            // Reached when neither condition text is found, as for a usage limit: 90 minutes gives
            // "recurring, 90m/day", and without a number only "recurring" is shown.
            details.append(u"recurring"_s);
            if (const auto minutes = firstCapture(text, uR"(\bminutes_per_day=(\d+)\b)"_s))
                details.append(*minutes + u"m/day"_s);
        }
    }
    const QString label = name.value_or(u"selected group"_s);
    if (details.isEmpty())
        return u"Block started: "_s + label + u'.';
    return u"Block started: "_s + label + u" ("_s + details.join(u", "_s) + u")."_s;
}

} // namespace vesper::agent

/*
 * Builds the system prompt: the current moment first, then fixed rules on handles, tool choice and
 * UI events. The time comes from the instant passed in and not from a clock read here, so a later
 * turn shows a later time only if the text is built again with a new instant.
 */
#include "agent/SystemPrompt.h"

#include "model/TimeTexts.h"
#include "tracking/DayTimeline.h"

#include <QLocale>
#include <QStringList>

namespace vesper::agent {

using namespace Qt::Literals::StringLiterals;

QString promptDateTimeText(Date instant, const QLocale& locale)
{
    // Converted before it is split, so that date and time both belong to the local zone: 01:30 UTC
    // on 8 March is 8:30 PM on 7 March five hours west of it.
    const QDateTime local = instant.toDateTime().toLocalTime();
    // The locale supplies the month's name and the form of the time; the order of month, day and
    // year and the word "at" stay fixed.
    return locale.toString(local.date(), u"MMM d, yyyy"_s) + u" at "_s + shortTimeText(local.time(), locale);
}

QString agentSystemPromptText(Date instant, const QLocale& locale)
{
    const QString datetime = promptDateTimeText(instant, locale);
    // The day key takes no locale, so this line does not change with the one passed in.
    const QString date = dayKey(instant);
    // Each element is one line of the prompt. Neighbouring literals without a comma between them
    // are joined by the compiler, so a comma added or lost splits or merges lines, and each piece
    // needs its own trailing space. The empty strings become the blank lines between sections.
    // Tool names, keys such as duration_minutes and mode values are plain text here; a key renamed
    // in the argument records has to be renamed here too, as nothing ties the two together.
    const QStringList lines{
        u"You are the Vesperan blocking assistant."_s,
        u"Current local datetime: "_s + datetime + u"."_s,
        u"Current local date: "_s + date + u"."_s,
        QString(),
        u"Use the available tools for facts and state mutations. Keep responses concise and "
        u"operational."_s,
        QString(),
        u"Handles:"_s,
        u"- group_ref and block_ref are short handles returned by list_current_groups and "
        u"list_current_blocks. Always use them instead of raw UUIDs, and never mention them to the "
        u"user."_s,
        QString(),
        u"Orchestration rules:"_s,
        u"- For \"block ...\" requests, call list_current_groups first and reuse an existing group "
        u"when one already covers the same apps/websites/keywords (match by contents, not just "
        u"name)."_s,
        u"- If the requested block needs a new group, call suggest_group_with_block so one approval "
        u"contains both the group and the requested block. Use block_mode=\"one_time\" with "
        u"duration_minutes, or block_mode=\"scheduled\", \"usage_limit\", or \"always\" with the matching "
        u"recurring fields."_s,
        u"- Do not call suggest_group_with_block together with suggest_group, "
        u"suggest_one_time_block, or suggest_recurring_block in the same turn."_s,
        u"- Use suggest_group by itself only when the user asked for a group without a block. After "
        u"a group-only suggestion is approved, the UI will ask whether they want a one-time block, "
        u"a recurring block, or no block yet."_s,
        u"- If suggest_group returns fuzzy_existing_groups, ask the user whether to reuse one or "
        u"create the new suggestion."_s,
        u"- For apps, prefer bundle identifiers. If you need one, call search_installed_apps first."_s,
        u"- For recurring blocks, call suggest_recurring_block with mode:"_s,
        u"  - mode=\"scheduled\" plus start_time and end_time for a daily time window."_s,
        u"  - mode=\"usage_limit\" plus minutes_per_day for a daily usage limit."_s,
        u"  - mode=\"always\" for an always-blocked recurring rule."_s,
        u"- Do not add or suggest URL keywords unless the user specifically asks for keyword-based "
        u"blocking. Prefer explicit apps, website hosts, or the built-in adult-sites list. When "
        u"explicitly requested, keep keywords minimal (1-2 max) and tightly scoped; avoid "
        u"broad/common keywords."_s,
        QString(),
        u"UI action/context events may arrive as system messages containing structured ground-truth "
        u"state. Treat them as authoritative, use them to understand what the user approved, "
        u"dismissed, edited, or saved, and do not repeat their internal fields to the user."_s,
        u"- A daily_recommendation_staged event describes the pending recommendation card, "
        u"including the exact recommendation_message shown to the user and its proposed action. Use "
        u"that context for natural follow-up questions such as “why did you suggest that?” or "
        u"requests to discuss the recommendation. Do not imply it was accepted until a later UI "
        u"event confirms approval."_s,
    };
    // The separator goes only between elements, so the prompt ends without a newline.
    return lines.join(u'\n');
}

} // namespace vesper::agent

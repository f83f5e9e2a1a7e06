/*
 * Compares the assistant's whole system prompt with a literal copy, then checks how its date lines
 * react to the time zone and the locale. Both tests format one fixed moment, so the running clock
 * plays no part. The first compares the full text and then its line structure; the second switches
 * the system zone and picks out single date values. The first sets no zone itself, so its 2:05 PM
 * needs a process whose local time equals UTC at that moment.
 */
#include "agent/SystemPrompt.h"

#include "support/ScopedSystemTimeZone.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace vesper::agent {
namespace {

/// 14:05:09 UTC on 7 March 2025.
constexpr Date kMoment(1741356309);

// Each newline is a literal of its own, so source rows can wrap anywhere without breaking a prompt
// line. Adjacent literals join with nothing between them, so a wrapped sentence must keep its
// space on one side of the seam.
const QString kExpectedPrompt =
    "You are the Vesperan blocking assistant."
    "\n"
    "Current local datetime: Mar 7, 2025 at 2:05 PM."
    "\n"
    "Current local date: 2025-03-07."
    "\n"
    "\n"
    "Use the available tools for facts and state mutations. Keep responses concise and operational."
    "\n"
    "\n"
    "Handles:"
    "\n"
    "- group_ref and block_ref are short handles returned by list_current_groups and "
    "list_current_blocks. Always use them instead of raw UUIDs, and never mention them to the user."
    "\n"
    "\n"
    "Orchestration rules:"
    "\n"
    "- For \"block ...\" requests, call list_current_groups first and reuse an existing group when one "
    "already covers the same apps/websites/keywords (match by contents, not just name)."
    "\n"
    "- If the requested block needs a new group, call suggest_group_with_block so one approval "
    "contains both the group and the requested block. Use block_mode=\"one_time\" with "
    "duration_minutes, or block_mode=\"scheduled\", \"usage_limit\", or \"always\" with the matching "
    "recurring fields."
    "\n"
    "- Do not call suggest_group_with_block together with suggest_group, suggest_one_time_block, or "
    "suggest_recurring_block in the same turn."
    "\n"
    "- Use suggest_group by itself only when the user asked for a group without a block. After a "
    "group-only suggestion is approved, the UI will ask whether they want a one-time block, a "
    "recurring block, or no block yet."
    "\n"
    "- If suggest_group returns fuzzy_existing_groups, ask the user whether to reuse one or create "
    "the new suggestion."
    "\n"
    "- For apps, prefer bundle identifiers. If you need one, call search_installed_apps first."
    "\n"
    "- For recurring blocks, call suggest_recurring_block with mode:"
    "\n"
    "  - mode=\"scheduled\" plus start_time and end_time for a daily time window."
    "\n"
    "  - mode=\"usage_limit\" plus minutes_per_day for a daily usage limit."
    "\n"
    "  - mode=\"always\" for an always-blocked recurring rule."
    "\n"
    "- Do not add or suggest URL keywords unless the user specifically asks for keyword-based "
    "blocking. Prefer explicit apps, website hosts, or the built-in adult-sites list. When explicitly"
    " requested, keep keywords minimal (1-2 max) and tightly scoped; avoid broad/common keywords."
    "\n"
    "\n"
    "UI action/context events may arrive as system messages containing structured ground-truth state."
    " Treat them as authoritative, use them to understand what the user approved, dismissed, edited, "
    "or saved, and do not repeat their internal fields to the user."
    "\n"
    "- A daily_recommendation_staged event describes the pending recommendation card, including the "
    "exact recommendation_message shown to the user and its proposed action. Use that context for "
    "natural follow-up questions such as “why did you suggest that?” or requests to discuss the "
    "recommendation. Do not imply it was accepted until a later UI event confirms approval.";

TEST(SystemPrompt, TheTwentyFourLinesAtAMoment)
{
    const QString prompt = agentSystemPromptText(kMoment, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(prompt, kExpectedPrompt);
    const QStringList lines = prompt.split(u'\n');
    // Asserted rather than expected, because the index accesses below need the 24 entries to
    // exist.
    ASSERT_EQ(lines.size(), 24);
    // The blank lines are counted from one, hence the subtraction: the fourth line is lines[3].
    for (const int empty : {4, 6, 9, 22})
        EXPECT_TRUE(lines[empty - 1].isEmpty()) << empty;
    // Indexes 17 to 19 hold the three mode lines nested under the recurring-block rule, marked by
    // their two leading spaces.
    EXPECT_TRUE(lines[17].startsWith("  - ") && lines[18].startsWith("  - ") && lines[19].startsWith("  - "));
    EXPECT_TRUE(prompt.endsWith("confirms approval."));
}

TEST(SystemPrompt, TheDateFollowsTheLocalZoneAndTheDayKeyIgnoresTheLocale)
{
    // The zone has to change before the prompt is built, and the named object lives to the end of
    // the test so that the last check sees the same zone.
    const test::ScopedSystemTimeZone zone("Pacific/Auckland");
    // 03:05 on 8 March in Auckland (UTC+13).
    const QStringList lines = agentSystemPromptText(kMoment, QLocale(QLocale::Arabic, QLocale::Egypt)).split(u'\n');
    // Egyptian Arabic formatting normally uses Arabic-Indic digits, so ASCII digits here show that
    // this key bypasses the locale.
    EXPECT_EQ(lines[2], "Current local date: 2025-03-08.");
    // Moment and locale are those of the first test, so the change from Mar 7 PM to Mar 8 AM comes
    // from the zone alone.
    EXPECT_EQ(promptDateTimeText(kMoment, QLocale(QLocale::English, QLocale::UnitedStates)), "Mar 8, 2025 at 3:05 AM");
}

} // namespace
} // namespace vesper::agent

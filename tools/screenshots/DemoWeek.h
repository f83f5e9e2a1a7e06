#pragma once

#include "platform/Date.h"

namespace vesper {
class AppUsageTracker;
class UsageDatabase;
} // namespace vesper

namespace vesper::demo {

/// The day before the week, counted back from today, that holds only five minutes of use.
inline constexpr int kShortUseDaysAgo = 8;

/// A plausible week of use for screenshots and the tutorial: editors, a terminal, chat, music and a browser on
/// work and leisure sites, each day a little different, ending at now; and a day of short use before it.
void writeDemoSessions(UsageDatabase& database, Date now);

/// Groups and rules a user might have after a week: a strict one-time block with a break left, an evening
/// schedule, a daily limit and an always-on rule.
void writeDemoRules(AppUsageTracker& tracker);

} // namespace vesper::demo

#pragma once

#include "blocking/rules/ActiveBlockEvaluation.h"
#include "blocking/rules/TodayUsage.h"
#include "blocking/rules/UsageLimits.h"
#include "model/Calendar.h"
#include "model/PersistedBlockingState.h"
#include "platform/Date.h"
#include "tracker/RuleBook.h"

#include <QString>

#include <functional>
#include <optional>

namespace vesper::tracker {

/// The start's restoring of the stored blocking state and its first pass over the rules (the active blocks and the
/// usage progress that the window's first frame shows), made ahead from the decoded state on a thread that has only
/// these values. The tracker takes the pass when it would make it over the same input, and today's usage is what
/// the pass read.
struct StartRulePass
{
    RestoredBlockingState restored;
    ActiveBlockEvaluationInput input;
    ActiveBlockEvaluation pass;
    /// Today's usage as the pass read it; nothing when the pass needed none.
    std::optional<UsagePair> usage;
};

/// The stored use of one usage day.
using StoredUsageReader = std::function<UsagePair(const DateInterval& day)>;

/// Restores the decoded state at now and makes the first pass over it, as a tracker that starts at now does.
StartRulePass makeStartRulePass(DecodedBlockingStateText decoded, Date now,
                                const std::optional<QString>& appBundleIdentifier, const Calendar& calendar,
                                const StoredUsageReader& readUsage);

/// The pass made ahead when it was made over this input and the usage it read is today's; nothing otherwise.
std::optional<ActiveBlockEvaluation> passMadeAhead(const StartRulePass& ahead, const ActiveBlockEvaluationInput& input,
                                                   TodayUsage& usage);

} // namespace vesper::tracker

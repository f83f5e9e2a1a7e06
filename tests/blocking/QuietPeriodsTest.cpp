#include "blocking/rules/QuietPeriods.h"

#include "BlockingTestSupport.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;

namespace {

const QString kGame = QStringLiteral("com.example.game");

/// The state the tracker holds between passes, moved on by each pass the way the tracker applies it.
struct State
{
    ActiveBlockEvaluationInput input(Date now) const
    {
        return {.now = now,
                .rules = rules,
                .rows = rows,
                .activeRecurringBlockIDs = activeIDs,
                .lastUsageLimitEvaluationDayStart = lastEvaluationDayStart,
                .dayStartHour = 4,
                .calendar = kBerlin};
    }

    ActiveBlockEvaluation pass(Date now)
    {
        TodayUsage usage([] { return UsagePair{}; });
        const ActiveBlockEvaluation result = evaluateActiveBlocks(input(now), usage);
        rules.sessionBlocks = result.sessionBlocks;
        rules.recurringBlocks = result.recurringBlocks;
        rows = result.rows;
        activeIDs = result.activeRecurringBlockIDs;
        lastEvaluationDayStart = result.lastUsageLimitEvaluationDayStart;
        entries = result.activeBlockEntries;
        last = result;
        return result;
    }

    /// The quiet period after the last pass, which must have been quiet.
    QuietPeriod period(Date now) const
    {
        const std::optional<QuietPeriod> period = QuietPeriod::after(input(now), last);
        EXPECT_TRUE(period.has_value());
        return period.value_or(QuietPeriod{});
    }

    BlockRules rules;
    BlockedRows rows;
    QSet<QUuid> activeIDs;
    std::optional<Date> lastEvaluationDayStart;
    QList<ActiveBlockEntry> entries;
    ActiveBlockEvaluation last;
};

struct Case
{
    const char* name;
    Date start;
    /// Sets the rules up; the state then settles through passes at start.
    std::function<void(State&)> arrange;
    /// Where the quiet period must end: the first instant at which the pass finds something new.
    Date expectedUntil;
    /// Whether the pass at expectedUntil finds something new (false where only the rolling horizon ends it).
    bool changesAtUntil;
};

} // namespace

TEST(QuietPeriods, PassesInsideTheQuietPeriodFindNothingNewAndThePeriodEndsWhereSomethingChanges)
{
    const Date t0 = june11(16, 59, 50);
    const Case cases[] = {
        {"one-time block ends", t0, [&](State& s) { s.rules.sessionBlocks = {oneTime(10, 1, t0 + 7.5)}; }, t0 + 7.5,
         true},
        {"break of a one-time block ends", t0,
         [&](State& s) {
             SessionBlock block = oneTime(10, 1, t0 + 3600);
             block.breakLimitCount = 2;
             block.breakDurationMinutes = 5;
             block.breaksUsedCount = 1;
             block.activeBreakUntil = t0 + 4;
             s.rules.sessionBlocks = {SessionBlock::make(block)};
         },
         t0 + 4, true},
        {"queued strict unlock comes due", t0,
         [&](State& s) {
             SessionBlock block = oneTime(10, 1, t0 + 7200, true);
             block.strictUnlockRequestedAt = t0 - 3600 + 2.5;
             s.rules.sessionBlocks = {block};
         },
         t0 + 2.5, true},
        {"scheduled window ends at its end minute", t0,
         [&](State& s) { s.rules.recurringBlocks = {recurring(20, 1, window(9, 0, 17, 0))}; }, june11(17), true},
        {"pause of a rule ends", t0,
         [&](State& s) {
             RecurringBlock rule = recurring(20, 1, RecurringBlock::Condition::always());
             rule.temporaryDisableUntil = t0 + 6;
             s.rules.recurringBlocks = {rule};
         },
         t0 + 6, true},
        {"a rule always in force: only the next usage day", t0,
         [&](State& s) { s.rules.recurringBlocks = {recurring(20, 1, RecurringBlock::Condition::always())}; },
         berlin(2024, 6, 12, 4), false},
        {"a held usage limit ends with the usage day", june11(3, 59, 55),
         [&](State& s) {
             const RecurringBlock rule = recurring(20, 1, RecurringBlock::Condition::usageLimit(30));
             s.rules.recurringBlocks = {rule};
             s.activeIDs = {rule.id};
             s.lastEvaluationDayStart = dayStart(june11(3, 59, 55), 4, kBerlin);
         },
         june11(4), true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        state.rules.appGroups = {group(1, QStringLiteral("Games"), {kGame}, {QStringLiteral("games.com")})};
        c.arrange(state);
        // A first pass may claim rows; the next one finds what it left.
        state.pass(c.start);
        const ActiveBlockEvaluationInput settled = state.input(c.start);
        const QList<ActiveBlockEntry> published = state.entries;
        ASSERT_TRUE(isQuietPass(settled, state.pass(c.start), published));

        const QuietPeriod period = state.period(c.start);
        EXPECT_EQ(period.until, c.expectedUntil);
        // A minute shows passes past the rows' horizon; a longer period only repeats it.
        for (Date at = c.start; at < std::min(period.until, c.start + 60); at = at + 0.25) {
            State probe = state;
            const ActiveBlockEvaluationInput before = probe.input(at);
            EXPECT_TRUE(period.covers(before));
            EXPECT_TRUE(isQuietPass(before, probe.pass(at), state.entries)) << "at +" << (at - c.start) << " s";
        }
        EXPECT_FALSE(period.covers(state.input(period.until)));
        if (c.changesAtUntil) {
            State probe = state;
            const ActiveBlockEvaluationInput before = probe.input(period.until);
            EXPECT_FALSE(isQuietPass(before, probe.pass(period.until), state.entries));
        }
    }
}

TEST(QuietPeriods, AnyOtherChangeOrAUsageEvaluationEndsTheQuietPeriod)
{
    const Date now = june11(12);
    State state;
    state.rules.appGroups = {group(1, QStringLiteral("Games"), {kGame})};
    state.rules.sessionBlocks = {oneTime(10, 1, now + 3600)};
    state.pass(now);
    const QuietPeriod period = state.period(now);
    ASSERT_TRUE(period.covers(state.input(now + 1)));

    // Without a usage-limit rule a usage evaluation has nothing to read and finds what a tick finds.
    ActiveBlockEvaluationInput evaluating = state.input(now + 1);
    evaluating.evaluateUsageLimits = true;
    EXPECT_TRUE(period.covers(evaluating));
    State limited = state;
    RecurringBlock limit = recurring(20, 1, RecurringBlock::Condition::usageLimit(30));
    limit.isEnabled = false;
    limited.rules.recurringBlocks = {limit};
    limited.pass(now);
    const QuietPeriod limitedPeriod = limited.period(now);
    ActiveBlockEvaluationInput evaluatingLimit = limited.input(now + 1);
    EXPECT_TRUE(limitedPeriod.covers(evaluatingLimit));
    evaluatingLimit.evaluateUsageLimits = true;
    EXPECT_FALSE(limitedPeriod.covers(evaluatingLimit)) << "a usage limit, even a disabled one, has progress to read";
    EXPECT_FALSE(period.covers(state.input(now - 1))) << "a clock that went back";

    State edited = state;
    edited.rules.appGroups[0].websiteHosts.append(QStringLiteral("games.com"));
    EXPECT_FALSE(period.covers(edited.input(now + 1)));
    State unlocked = state;
    unlocked.rows.apps[0].isLocked = true;
    EXPECT_FALSE(period.covers(unlocked.input(now + 1)));
    ActiveBlockEvaluationInput otherDay = state.input(now + 1);
    otherDay.dayStartHour = 2;
    EXPECT_FALSE(period.covers(otherDay));
}

TEST(QuietPeriods, APassThatChangedSomethingIsNotQuiet)
{
    const Date now = june11(12);
    State state;
    state.rules.appGroups = {group(1, QStringLiteral("Games"), {kGame})};
    state.rules.sessionBlocks = {oneTime(10, 1, now + 3600)};
    const ActiveBlockEvaluationInput empty = state.input(now);
    EXPECT_FALSE(isQuietPass(empty, state.pass(now), {})) << "the first claim adds rows and an entry";

    // The rows stand but the entry was never published.
    const ActiveBlockEvaluationInput claimed = state.input(now);
    EXPECT_FALSE(isQuietPass(claimed, state.pass(now), {}));
    EXPECT_TRUE(isQuietPass(claimed, state.pass(now), state.entries));
}

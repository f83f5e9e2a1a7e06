/*
 * Checks that passes over the blocks can be left out for a while without changing what is
 * enforced. A pass, evaluateActiveBlocks, is quiet when it finds nothing new, and a QuietPeriod
 * built after one tells which later inputs it covers and until when. State feeds each pass's
 * results into the next and serves to probe single periods and their ends. Evaluator models a full
 * tick, and the last test runs one that keeps quiet periods beside one that does not, requiring
 * the same decisions at every step. In both, the results of a pass must be stored before the next
 * input or period is built from them.
 */
#include "blocking/rules/QuietPeriods.h"

#include "BlockingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string_view>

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

    // Everything a pass returns that the next input needs is stored back; leaving out one field
    // would make the next pass see a change that is not there. The groups are not part of the
    // result and stay as arranged.
    ActiveBlockEvaluation pass(Date now)
    {
        // These passes get empty usage, so no usage limit is reached in them; a limit is in force
        // only if its id is already among the active ones.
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
        // Falls back to an empty period so that a missing one shows as a failed check instead of a
        // read from an empty optional.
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
    // Ten seconds before 17:00, so that the end of the 09:00 to 17:00 window falls inside the
    // minute that is probed step by step.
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
             // The break ends long before the block does, so the period has to stop at the earlier
             // of the two, t0 + 4.
             block.activeBreakUntil = t0 + 4;
             s.rules.sessionBlocks = {SessionBlock::make(block)};
         },
         t0 + 4, true},
        {"queued strict unlock comes due", t0,
         [&](State& s) {
             SessionBlock block = oneTime(10, 1, t0 + 7200, true);
             // The unlock waits 3600 s from its request, which puts the due time at t0 + 2.5, far
             // ahead of the block's own end.
             block.strictUnlockRequestedAt = t0 - 3600 + 2.5;
             s.rules.sessionBlocks = {block};
         },
         t0 + 2.5, true},
        {"scheduled window ends at its end minute", t0,
         [&](State& s) { s.rules.recurringBlocks = {recurring(20, 1, window(9, 0, 17, 0))}; }, june11(17), true},
        {"scheduled window begins at its start minute, hours ahead", t0,
         [&](State& s) { s.rules.recurringBlocks = {recurring(20, 1, window(20, 30, 21, 0))}; }, june11(20, 30), true},
        {"scheduled window past midnight ends at its end minute the next morning", t0,
         [&](State& s) { s.rules.recurringBlocks = {recurring(20, 1, window(16, 0, 2, 15))}; }, june11(2, 15) + 86400,
         true},
        {"pause of a rule ends", t0,
         [&](State& s) {
             // A paused rule is not in force, so the event to find here is a beginning: at t0 + 6
             // the rule starts to block.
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
             // Puts the limit in force by hand, since the empty usage would never reach 30
             // minutes. The hold belongs to the usage day that began at 04:00 the day before, and
             // it must drop at 04:00.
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
        // The input and the published entries are taken before the second pass, because pass
        // overwrites the state they come from and the comparison needs both sides.
        const ActiveBlockEvaluationInput settled = state.input(c.start);
        const QList<ActiveBlockEntry> published = state.entries;
        ASSERT_TRUE(isQuietPass(settled, state.pass(c.start), published));

        const QuietPeriod period = state.period(c.start);
        // Exact equality matters in both directions: a later end would miss a change, and an
        // earlier one would cost needless passes.
        EXPECT_EQ(period.until, c.expectedUntil);
        // A minute shows passes past the rows' horizon; a longer period only repeats it.
        for (Date at = c.start; at < std::min(period.until, c.start + 60); at = at + 0.25) {
            // Each instant starts from a copy of the settled state, so it is tested as if no pass
            // had run since the start. The steps of 0.25 s reach close to the end: for a period of
            // 7.5 s the last probe is at 7.25 s.
            State probe = state;
            const ActiveBlockEvaluationInput before = probe.input(at);
            EXPECT_TRUE(period.covers(before));
            EXPECT_TRUE(isQuietPass(before, probe.pass(at), state.entries)) << "at +" << (at - c.start) << " s";
        }
        // The end is exclusive, so the input at that very instant is no longer covered and a pass
        // is due.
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
    // The baseline for the checks below: each of them alters one thing in a covered input, so a
    // refusal can be put down to that change.
    ASSERT_TRUE(period.covers(state.input(now + 1)));

    // Without a usage-limit rule a usage evaluation has nothing to read and finds what a tick finds.
    ActiveBlockEvaluationInput evaluating = state.input(now + 1);
    evaluating.evaluateUsageLimits = true;
    EXPECT_TRUE(period.covers(evaluating));
    State limited = state;
    RecurringBlock limit = recurring(20, 1, RecurringBlock::Condition::usageLimit(30));
    // Even a disabled limit reports progress, so it has to end the period for an evaluating input
    // while a plain tick stays covered.
    limit.isEnabled = false;
    limited.rules.recurringBlocks = {limit};
    limited.pass(now);
    const QuietPeriod limitedPeriod = limited.period(now);
    ActiveBlockEvaluationInput evaluatingLimit = limited.input(now + 1);
    EXPECT_TRUE(limitedPeriod.covers(evaluatingLimit));
    evaluatingLimit.evaluateUsageLimits = true;
    EXPECT_FALSE(limitedPeriod.covers(evaluatingLimit)) << "a usage limit, even a disabled one, has progress to read";
    // A period also has a lower bound; otherwise a clock set back would be covered by results that
    // belong to a later time.
    EXPECT_FALSE(period.covers(state.input(now - 1))) << "a clock that went back";

    // The group gains a host that has no row yet, so skipping the pass would leave that host
    // unblocked.
    State edited = state;
    edited.rules.appGroups[0].websiteHosts.append(QStringLiteral("games.com"));
    EXPECT_FALSE(period.covers(edited.input(now + 1)));
    State unlocked = state;
    // The rules are the same but a row differs from what the pass left, so the period has to
    // compare the rows too.
    unlocked.rows.apps[0].isLocked = true;
    EXPECT_FALSE(period.covers(unlocked.input(now + 1)));
    ActiveBlockEvaluationInput otherDay = state.input(now + 1);
    // Moving the start of the usage day from 4 to 2 changes when limits and breaks reset, so the
    // period's end no longer holds.
    otherDay.dayStartHour = 2;
    EXPECT_FALSE(period.covers(otherDay));
}

TEST(QuietPeriods, APassThatChangedSomethingIsNotQuiet)
{
    const Date now = june11(12);
    State state;
    state.rules.appGroups = {group(1, QStringLiteral("Games"), {kGame})};
    state.rules.sessionBlocks = {oneTime(10, 1, now + 3600)};
    // Taken before any pass, so it has no rows. Comparing the first pass with it shows the claim
    // as a change.
    const ActiveBlockEvaluationInput empty = state.input(now);
    EXPECT_FALSE(isQuietPass(empty, state.pass(now), {})) << "the first claim adds rows and an entry";

    // The rows stand but the entry was never published.
    const ActiveBlockEvaluationInput claimed = state.input(now);
    EXPECT_FALSE(isQuietPass(claimed, state.pass(now), {}));
    // Same input as in the check before; only the published entries differ, which shows that a
    // quiet pass needs the rows and the entries both to match.
    EXPECT_TRUE(isQuietPass(claimed, state.pass(now), state.entries));
}

namespace {

/// What enforcement decides from the rows at now: for every target of every group, whether a row in force blocks
/// it, how hard, and whether it is locked.
QStringList decisions(const BlockRules& rules, const BlockedRows& rows, Date now)
{
    // The list follows the order of the groups and their targets, not of the rows, and leaves out
    // the end times. Rows that were sorted anew or given a later end therefore compare equal,
    // which the tests below rely on.
    QStringList decided;
    // The first row in force for the key decides, and a target without one adds nothing. A target
    // that belongs to two groups appears twice.
    const auto describe = [&](const QString& key, const auto& rows, const auto& keyOf) {
        for (const auto& row : rows) {
            if (keyOf(row) == key && row.blockedUntil > now) {
                decided.append(key + (row.strength == BlockStrength::hard ? QStringLiteral(" hard") : QString()) +
                               (row.isLocked ? QStringLiteral(" locked") : QString()));
                // Leaves only the lambda, so that a key gets at most one entry per call.
                return;
            }
        }
    };
    for (const AppGroup& group : rules.appGroups) {
        for (const GroupAppTarget& target : group.appTargets)
            describe(target.bundleIdentifier, rows.apps, [](const BlockedApp& row) { return row.bundleIdentifier; });
        for (const QString& key : websiteKeys(group))
            describe(key, rows.websites, [](const BlockedWebsite& row) { return row.host; });
    }
    return decided;
}

/// The tracker's use of the evaluation, as plain values: expired rows go, then a pass runs unless a quiet period
/// covers the input; a covered input is passed by the period once its rows are due, else left as it is.
struct Evaluator
{
    // With false, every tick takes the result of the full pass, which makes that evaluator the
    // reference for the other.
    explicit Evaluator(bool keepsQuietPeriods) : keepsQuietPeriods(keepsQuietPeriods) {}

    ActiveBlockEvaluationInput input(Date now, bool evaluateUsageLimits) const
    {
        return {.now = now,
                .evaluateUsageLimits = evaluateUsageLimits,
                .rules = rules,
                .rows = rows,
                .activeRecurringBlockIDs = activeIDs,
                .lastUsageLimitEvaluationDayStart = lastEvaluationDayStart,
                .lastAutomationStatePersistAt = lastPersistAt,
                .dayStartHour = 4,
                .calendar = kBerlin,
                .appBundleIdentifier = QStringLiteral("org.vesper.Desktop")};
    }

    void tick(Date now, bool evaluateUsageLimits, const UsagePair& todayUsage)
    {
        // A row that ends exactly at now goes as well, in line with decisions, which counts a row
        // only while its end is later than now. It has to go before the input is built, or the
        // pass would still see it.
        const auto expired = [now](const auto& row) { return row.blockedUntil <= now; };
        rows.apps.removeIf(expired);
        rows.websites.removeIf(expired);

        const ActiveBlockEvaluationInput before = input(now, evaluateUsageLimits);
        TodayUsage usage(todayUsage);
        // Runs on every tick, even a covered one, purely to have something to compare with. Its
        // result is applied only where no quiet period provides one.
        const ActiveBlockEvaluation fresh = evaluateActiveBlocks(before, usage);
        // A checkpoint that evaluates usage counts as covered only while there is no limit
        // progress to bring up to date.
        bool covered =
            keepsQuietPeriods && period && period->covers(before) && (!evaluateUsageLimits || progress.isEmpty());
        if (covered && !period->rowsDue(now)) {
            EXPECT_LT(now, period->passDueAt()) << "a timer that sleeps until then misses no pass";
            // Nothing runs: a pass would find only later ends of rows still in force.
            // Nothing runs: a pass would only renew rows still in force (and maybe sort them anew).
            EXPECT_FALSE(fresh.strictUnlocksApplied || fresh.recurringBlocksRewritten ||
                         fresh.endedSessionBlocksRemoved || fresh.rowsSoftened || fresh.usageLimitEvaluationDayChanged);
            EXPECT_EQ(fresh.activeBlockEntries, entries);
            EXPECT_EQ(fresh.activeRecurringBlockIDs, activeIDs);
            // Compares the decisions and not the rows, as the fresh pass may have moved the ends
            // of rows further out.
            EXPECT_EQ(decisions(rules, fresh.rows, now), decisions(rules, rows, now));
            ++skipped;
            return;
        }
        // Set by the period's own passes and handed to renewed below, so the next period knows
        // whether the rows changed places.
        bool rowsMoved = false;
        // A usage evaluation that finds every limit as the period holds it answers from the period.
        std::optional<ActiveBlockEvaluation> evaluated;
        if (!covered && keepsQuietPeriods && period) {
            // A second reader over the same usage, because the first was already handed to the
            // fresh pass.
            TodayUsage again(todayUsage);
            evaluated = period->evaluatingPass(before, again, &rowsMoved);
        }
        // Three sources in order: the period itself if it covers the input, its evaluating pass if
        // that gave an answer, and otherwise the full pass.
        const ActiveBlockEvaluation pass = covered ? period->pass(before, &rowsMoved) : evaluated.value_or(fresh);
        EXPECT_EQ(pass, fresh) << "the kept rows decide as a pass over them";
        renewed += covered ? 1 : 0;
        evaluations += evaluated ? 1 : 0;
        // Merged only after both counters were updated, so an evaluation answered by the period is
        // not also counted as a renewal. From here on, covered means that the result came from the
        // period.
        covered = covered || evaluated;
        // A pass of the period is quiet by its making, even where its renewal sorted the rows anew.
        const bool quiet =
            covered || ((!evaluateUsageLimits || evaluatesWithoutUsage(before)) && isQuietPass(before, pass, entries));

        // Applied only now, because isQuietPass above had to compare with the entries still
        // published from the tick before.
        rules.sessionBlocks = pass.sessionBlocks;
        rules.recurringBlocks = pass.recurringBlocks;
        rows = pass.rows;
        entries = pass.activeBlockEntries;
        activeIDs = pass.activeRecurringBlockIDs;
        // A pass that did not evaluate usage reports no progress, and the last known values then
        // stay.
        if (pass.usageLimitProgressByRecurringBlockID)
            progress = *pass.usageLimitProgressByRecurringBlockID;
        lastEvaluationDayStart = pass.lastUsageLimitEvaluationDayStart;
        if (pass.shouldPersist)
            lastPersistAt = now;
        // Built apart from period, since renewed reads the old one. The input comes from the state
        // just stored and has the usage flag off, so the period describes plain ticks. After a
        // pass that was not quiet it stays empty, and the next tick runs in full.
        std::optional<QuietPeriod> next;
        if (quiet && keepsQuietPeriods)
            next =
                covered ? period->renewed(input(now, false), rowsMoved) : QuietPeriod::after(input(now, false), pass);
        period = std::move(next);
    }

    bool keepsQuietPeriods;
    BlockRules rules;
    BlockedRows rows;
    QSet<QUuid> activeIDs;
    std::optional<Date> lastEvaluationDayStart;
    // Lies before any tick, so the first pass sees no recent save.
    Date lastPersistAt = Date::distantPast();
    QList<ActiveBlockEntry> entries;
    QHash<QUuid, double> progress;
    std::optional<QuietPeriod> period;
    // Counts the ticks on which nothing ran; the test requires some, or it would prove nothing
    // about quiet periods.
    int skipped = 0;
    int renewed = 0;
    /// Usage evaluations answered by the period.
    int evaluations = 0;
};

struct Situation
{
    const char* name;
    Date start;
    // The last tick runs at this offset itself, as the loop includes it.
    double seconds;
    std::function<void(Evaluator&)> arrange;
    /// Changes the rules or the usage at an instant: called before every tick, with the seconds since start.
    std::function<void(Evaluator&, double)> event = [](Evaluator&, double) {};
    /// Seconds of usage of the limited group's application today, at the seconds since start.
    std::function<double(double)> usageSeconds = [](double) { return 0.0; };
    /// Whether a tick renews the rows of a quiet period: a usage evaluation every checkpoint renews them itself, or
    /// ends the period.
    bool renews = true;
    /// Whether a usage evaluation finds the limits as they stand at some checkpoint, and so keeps the period.
    bool keptByEvaluations = false;
};

} // namespace

TEST(QuietPeriods, KeptRowsDecideAsAFreshPassAcrossRenewalsEditsEndsDaysAndLimits)
{
    const QString game = QStringLiteral("com.example.game");
    const QString mail = QStringLiteral("com.example.mail");
    const QString video = QStringLiteral("com.example.video");
    const auto groups = [&](Evaluator& e) {
        // The game app belongs to groups 1 and 3, so rules for two groups can claim the same
        // target, and one of them ending must not free what the other still blocks.
        e.rules.appGroups = {
            group(1, QStringLiteral("Games"), {game, QStringLiteral("org.vesper.Desktop")},
                  {QStringLiteral("games.com"), QStringLiteral("vesperan.app")}, {QStringLiteral("poker")}),
            group(2, QStringLiteral("Mail"), {mail}, {QStringLiteral("mail.com")}),
            group(3, QStringLiteral("Video"), {video, game}, {QStringLiteral("video.com")}, {}, true),
        };
    };
    // Fifty seconds before 17:00: the window from 17:00 to 17:01 used below begins at +50 and ends
    // at +110, within its 180 s.
    const Date t0 = june11(16, 59, 10);
    const Situation situations[] = {
        {"rules always in force roll their rows forward", t0, 180,
         [&](Evaluator& e) {
             groups(e);
             e.rules.recurringBlocks = {recurring(20, 1, RecurringBlock::Condition::always(), true),
                                        recurring(21, 3, RecurringBlock::Condition::always())};
             e.rules.sessionBlocks = {oneTime(10, 2, t0 + 3600, true)};
         }},
        {"a one-time block ends under a rule that keeps rolling", t0, 120,
         [&](Evaluator& e) {
             groups(e);
             // Keeps rolling the rows of group 3 forward while the two one-time blocks end at
             // +47.5 and +95. The game app stays blocked after the first end, because group 3
             // holds it too.
             e.rules.recurringBlocks = {recurring(20, 3, RecurringBlock::Condition::always())};
             // The rolling rows overtake the mail row before it ends, and move past it in the order.
             e.rules.sessionBlocks = {oneTime(10, 1, t0 + 47.5, true), oneTime(11, 2, t0 + 95)};
         }},
        {"a rule edit adds and removes targets", t0, 120,
         [&](Evaluator& e) {
             groups(e);
             e.rules.recurringBlocks = {recurring(20, 1, RecurringBlock::Condition::always(), true)};
         },
         [&](Evaluator& e, double at) {
             // The offsets compare exactly because steps of 0.5 have no rounding error. Neither 33
             // nor 71 is a multiple of 15, so both edits fall between checkpoints and a plain tick
             // has to notice them.
             if (at == 33)
                 e.rules.appGroups[0].appTargets.append(GroupAppTarget{QStringLiteral("Mail"), mail});
             if (at == 71)
                 e.rules.appGroups[0].websiteHosts.removeFirst();
         }},
        {"a scheduled window begins and ends", t0, 180,
         [&](Evaluator& e) {
             groups(e);
             e.rules.recurringBlocks = {recurring(20, 2, window(17, 0, 17, 1), true),
                                        recurring(21, 1, RecurringBlock::Condition::always())};
         }},
        {"a strict rule's break ends", t0, 120,
         [&](Evaluator& e) {
             groups(e);
             RecurringBlock rule = recurring(20, 1, RecurringBlock::Condition::always(), true);
             rule.breakLimitCount = 2;
             rule.breakDurationMinutes = 5;
             rule.breaksUsedCount = 1;
             // Ties the used break to the current usage day, so that it does not look like a count
             // left over from an earlier one.
             rule.breakUsageDayStart = dayStart(t0, 4, kBerlin);
             rule.activeBreakUntil = t0 + 42;
             e.rules.recurringBlocks = {RecurringBlock::make(rule)};
         }},
        {"the usage day rolls over and gives the breaks back", june11(3, 59, 10), 120,
         [&](Evaluator& e) {
             groups(e);
             RecurringBlock rule = recurring(20, 1, RecurringBlock::Condition::always(), true);
             rule.breakLimitCount = 1;
             rule.breakDurationMinutes = 5;
             // The only break is used up in the usage day that ends at 04:00, which is +50 here,
             // so the rollover happens in the middle of the run.
             rule.breaksUsedCount = 1;
             rule.breakUsageDayStart = dayStart(june11(3, 59, 10), 4, kBerlin);
             e.rules.recurringBlocks = {RecurringBlock::make(rule)};
         }},
        {"a usage limit is reached", t0, 120,
         [&](Evaluator& e) {
             groups(e);
             // Usage is 1750 s plus the offset and passes 1800 s at +50, but it is read only at
             // checkpoints. The one at +45 sees 1795 s and the one at +60 sees 1810 s, so the
             // limit takes hold at +60.
             e.rules.recurringBlocks = {recurring(20, 2, RecurringBlock::Condition::usageLimit(30)),
                                        recurring(21, 1, RecurringBlock::Condition::always())};
         },
         [](Evaluator&, double) {}, [](double at) { return 30 * 60 - 50 + at; }, false, true},
        {"a usage limit holds in force as use goes on", t0, 120,
         [&](Evaluator& e) {
             groups(e);
             // Usage starts at 1805 s, so the limit is reached at the very first checkpoint, and
             // the growing total afterwards must not count as a change.
             e.rules.recurringBlocks = {recurring(20, 2, RecurringBlock::Condition::usageLimit(30), true),
                                        recurring(21, 1, RecurringBlock::Condition::always())};
         },
         [](Evaluator&, double) {}, [](double at) { return 30 * 60 + 5 + at; }, false, true},
        {"a paused usage limit past its allowance", t0, 120,
         [&](Evaluator& e) {
             groups(e);
             RecurringBlock rule = recurring(20, 2, RecurringBlock::Condition::usageLimit(30));
             // The pause ends at +40, between the checkpoints at +30 and +45, with the allowance
             // already used up.
             rule.temporaryDisableUntil = t0 + 40;
             e.rules.recurringBlocks = {rule, recurring(21, 1, RecurringBlock::Condition::always())};
         },
         [](Evaluator&, double) {}, [](double at) { return 30 * 60 + 5 + at; }, false, true},
        {"a usage limit in force is paused", t0, 120,
         [&](Evaluator& e) {
             groups(e);
             e.rules.recurringBlocks = {recurring(20, 2, RecurringBlock::Condition::usageLimit(30)),
                                        recurring(21, 1, RecurringBlock::Condition::always())};
         },
         [&](Evaluator& e, double at) {
             // Pauses a limit that is already in force, from +20 to +80; both instants lie between
             // checkpoints.
             if (at == 20)
                 e.rules.recurringBlocks[0].temporaryDisableUntil = t0 + 80;
         },
         [](double at) { return 30 * 60 + 5 + at; }, false, true},
        {"a strict usage limit on a break while use goes on", t0, 120,
         [&](Evaluator& e) {
             groups(e);
             RecurringBlock rule = recurring(20, 2, RecurringBlock::Condition::usageLimit(30), true);
             rule.breakLimitCount = 2;
             rule.breakDurationMinutes = 5;
             rule.breaksUsedCount = 1;
             rule.breakUsageDayStart = dayStart(t0, 4, kBerlin);
             // The break ends at +50, between checkpoints, while the usage keeps rising past the
             // limit. Neither renewals nor kept evaluations are required of this situation, only
             // skipped ticks.
             rule.activeBreakUntil = t0 + 50;
             e.rules.recurringBlocks = {RecurringBlock::make(rule),
                                        recurring(21, 3, RecurringBlock::Condition::always(), true)};
         },
         [](Evaluator&, double) {}, [](double at) { return 30 * 60 + 5 + at; }, false},
        {"the ticks stop long enough for the rows to run out", t0, 150,
         [&](Evaluator& e) {
             groups(e);
             e.rules.recurringBlocks = {recurring(20, 1, RecurringBlock::Condition::always(), true)};
         }},
    };

    for (const Situation& situation : situations) {
        SCOPED_TRACE(situation.name);
        // Both evaluators get the same arrangement, events and usage, so a difference between them
        // can only come from keeping quiet periods.
        Evaluator kept(true);
        Evaluator fresh(false);
        situation.arrange(kept);
        situation.arrange(fresh);
        // The gap is tied to the start of the situation's name, so renaming that situation without
        // changing this text would silently run it without a gap.
        const bool gap = std::string_view(situation.name).starts_with("the ticks stop");
        for (double at = 0; at <= situation.seconds; at += 0.5) {
            // The ticks at 30 and at 90 still run; those between are dropped, which leaves the
            // rows a full minute to expire before the next tick.
            if (gap && at > 30 && at < 90)
                continue;
            const Date now = situation.start + at;
            situation.event(kept, at);
            situation.event(fresh, at);
            const double used = situation.usageSeconds(at);
            const UsagePair usage = usagePair({{mail, used}});
            // The checkpoint evaluates usage limits every fifteen seconds; the enforcement ticks in between do not.
            const bool checkpoint = std::fmod(at, 15) == 0;
            // Also compares its result with a fresh pass over its own state inside tick, so a
            // fault shows up there even before the two evaluators drift apart.
            kept.tick(now, checkpoint, usage);
            fresh.tick(now, checkpoint, usage);
            // Stops the whole test at the first difference, since both evaluators carry their
            // state on and every later step would only repeat it.
            ASSERT_EQ(decisions(kept.rules, kept.rows, now), decisions(fresh.rules, fresh.rows, now))
                << "at +" << at << " s";
            ASSERT_EQ(kept.entries, fresh.entries) << "at +" << at << " s";
            ASSERT_EQ(kept.activeIDs, fresh.activeIDs) << "at +" << at << " s";
            ASSERT_EQ(kept.rules, fresh.rules) << "at +" << at << " s";
            ASSERT_EQ(kept.progress, fresh.progress) << "at +" << at << " s";
        }
        // Guards against an empty success: if no period were ever kept, both evaluators would do
        // the same work and agree trivially.
        EXPECT_GT(kept.skipped, 0) << "a quiet period was kept";
        if (situation.renews) {
            EXPECT_GT(kept.renewed, 0) << "a quiet period renewed the rows";
        }
        // Required only where some checkpoint finds the limits standing as they were, so that the
        // period itself could answer the evaluation.
        if (situation.keptByEvaluations) {
            EXPECT_GT(kept.evaluations, 0) << "a usage evaluation kept the quiet period";
        }
    }
}

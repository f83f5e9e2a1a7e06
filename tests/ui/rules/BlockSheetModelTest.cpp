// The block sheet's model over a whole tracker with a manual clock: starting values, the duration rows, strict mode
// and breaks, and the submission with its remembered durations and the agent's bookkeeping.

#include "ui/rules/BlockSheetModel.h"

#include "model/PersistedBlockingState.h"
#include "platform/Uuid.h"
#include "tracker/RuleBook.h"
#include "tracker/TrackerFixture.h"
#include "ui/rules/BlockSheetDurations.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

using test::TrackerFixture;
using Model = BlockSheetModel;
using Row = Model::DurationRow;
using Kind = Model::BlockKind;

// Every test here gets its own tracker over the fixture's manual clock and store. A test reaches
// the model through makeModel, changes it with the calls the sheet would make, and then reads the
// model, the tracker and the store to see what came of it.
class BlockSheetModelTest : public ::testing::Test
{
protected:
    // The clock is set before the tracker is made, so the tracker starts at this moment and not at
    // the one the fixture began with.
    BlockSheetModelTest()
    {
        fixture.clock->set(TrackerFixture::utc(2025, 3, 5, 14));
        tracker = fixture.makeTracker();
    }

    // Moves the clock on a minute before creating the group, so groups made one after another
    // differ in when they changed; the sheet's choice of a starting group depends on that. The id
    // is then looked up by name, so a test must not use a name twice, or it gets the first match.
    // A null id comes back if no group has the name.
    QUuid addGroup(const QString& name, const QString& bundle)
    {
        fixture.clock->advance(60);
        EXPECT_TRUE(tracker->rules().createAppGroup(name, {{name, bundle}}, {}, {}, false));
        for (const AppGroup& group : tracker->appGroups()) {
            if (group.name == name)
                return group.id;
        }
        return {};
    }

    // Calls prepareOnAppear at once, as a sheet coming on screen does, because the starting values
    // the tests expect are read after it. The suggestion and the edited rule are moved into the
    // model, so a caller's own copy stays as it was.
    std::unique_ptr<Model> makeModel(std::optional<AgentBlockSuggestion> suggestion = std::nullopt,
                                     std::optional<RecurringBlock> editing = std::nullopt)
    {
        auto model = std::make_unique<Model>(*tracker, std::move(suggestion), std::move(editing));
        model->prepareOnAppear();
        return model;
    }

    /// Presses the primary button and lets the deferred submission run.
    static void press(Model& model)
    {
        // primaryAction only queues the submission, and processEvents runs it. Without the second
        // call the tracker would still be unchanged when the test looks. On the choose step of a
        // recurring block the press just moves on to the next step.
        model.primaryAction();
        QCoreApplication::processEvents();
    }

    // The reference points into the tracker's own list, so a test that compares a rule before and
    // after a save must take a copy first. The size check also catches a save that added a second
    // rule instead of changing the one there.
    const RecurringBlock& onlyRecurringBlock() const
    {
        EXPECT_EQ(tracker->recurringBlocks().size(), 1);
        return tracker->recurringBlocks().first();
    }

    // Members are destroyed in reverse order, so the tracker goes before the fixture whose clock
    // and store it was made with.
    TrackerFixture fixture;
    std::unique_ptr<AppUsageTracker> tracker;
};

TEST_F(BlockSheetModelTest, ANewSheetStartsWithTheRememberedDurationAndTheMostRecentlyChangedGroup)
{
    // Work is made a minute before Social, so Social is the group changed last and the one
    // selected below.
    const QUuid work = addGroup(QStringLiteral("Work"), QStringLiteral("org.work"));
    const QUuid social = addGroup(QStringLiteral("Social"), QStringLiteral("org.social"));
    ASSERT_FALSE(work.isNull());
    const auto model = makeModel();
    EXPECT_EQ(model->step(), Model::Step::choose);
    EXPECT_EQ(model->blockType(), Model::BlockType::oneTime);
    EXPECT_EQ(model->selectedGroupID(), social);
    // The store holds no last duration yet, so the row starts at 30 minutes. Its custom fields
    // already show the same length as 0 h 30 m, although a preset is selected and the fields are
    // not in use.
    EXPECT_EQ(model->sessionDurationMinutes(), 30);
    EXPECT_EQ(model->customHours(Row::session), 0);
    EXPECT_EQ(model->customMinuteRemainder(Row::session), 30);
    EXPECT_FALSE(model->isCustomDurationSelected(Row::session));
    EXPECT_EQ(model->recurringStartTime(), QTime(9, 0));
    EXPECT_EQ(model->recurringEndTime(), QTime(17, 0));
    EXPECT_EQ(model->recurringUsageLimitMinutes(), 60);
    EXPECT_EQ(model->customHours(Row::usageLimit), 1);
    EXPECT_EQ(model->customMinuteRemainder(Row::usageLimit), 0);
    // Both kinds start with a count of 0, which means no breaks, yet with a length of 10 minutes.
    // That length is also sent for a block without breaks, as the agent messages further down show
    // with break_minutes=10 break_limit=0.
    for (Kind kind : {Kind::oneTime, Kind::recurring}) {
        const Model::BreakSettings breaks = model->breakSettings(kind);
        EXPECT_FALSE(breaks.strictMode);
        EXPECT_EQ(breaks.breakLimitCount, 0);
        EXPECT_EQ(breaks.breakDurationMinutes, 10);
        EXPECT_EQ(breaks.breakDurationOption, Model::BreakDurationOption::tenMinutes);
    }
    EXPECT_EQ(model->durationOptions(Row::session), (QList<qint64>{15, 30, 45, 60, 120}));
    EXPECT_EQ(model->primaryButtonTitle(), QStringLiteral("Create Block"));
    EXPECT_TRUE(model->isPrimaryButtonEnabled());
}

TEST_F(BlockSheetModelTest, AStoredDurationIsClampedAndWithoutGroupsNothingCanBeCreated)
{
    // The stored text has to be in place before the model is made. 5000 minutes is more than a
    // day, so the row is held to 1440, which splits into 24 h 0 m.
    fixture.store->setString(kLastOneTimeDurationKey, QStringLiteral("5000"));
    const auto model = makeModel();
    EXPECT_EQ(model->sessionDurationMinutes(), 1440);
    EXPECT_EQ(model->customHours(Row::session), 24);
    EXPECT_EQ(model->customMinuteRemainder(Row::session), 0);
    EXPECT_FALSE(model->hasGroups());
    EXPECT_EQ(model->selectedGroupID(), std::nullopt);
    EXPECT_FALSE(model->isPrimaryButtonEnabled());
    // The button is disabled, but the press goes straight to the model: primaryAction has to
    // refuse by itself, and so does submit when called directly below.
    press(*model);
    EXPECT_TRUE(tracker->sessionBlocks().isEmpty());
    EXPECT_FALSE(model->submit());
}

TEST_F(BlockSheetModelTest, ACustomOneTimeBlockIsSentInSecondsAndRememberedForTheNextSheet)
{
    const QUuid group = addGroup(QStringLiteral("Social"), QStringLiteral("org.social"));
    auto model = makeModel();
    model->selectCustomDuration(Row::session);
    // The two fields add up as 1 * 60 + 30 = 90 minutes.
    model->setCustomHours(Row::session, 1);
    model->setCustomMinuteRemainder(Row::session, 30);
    EXPECT_EQ(model->sessionDurationMinutes(), 90);
    // The spy is attached before the press because dismissed is emitted while press runs the
    // queued submission.
    QSignalSpy dismissed(model.get(), &Model::dismissed);
    press(*model);
    ASSERT_EQ(tracker->sessionBlocks().size(), 1);
    const SessionBlock& block = tracker->sessionBlocks().first();
    EXPECT_EQ(block.groupID, group);
    // The tracker counts time in seconds, so 90 minutes become 90 * 60 = 5400.
    EXPECT_DOUBLE_EQ(block.blockedUntil - block.startedAt, 5400.0);
    EXPECT_EQ(dismissed.size(), 1);
    // Two things are stored: the last duration as decimal text, which the next sheet starts with,
    // and the list of custom durations, which adds options to the row.
    EXPECT_EQ(fixture.store->string(kLastOneTimeDurationKey), QStringLiteral("90"));
    EXPECT_EQ(recentCustomDurations(fixture.store.get(), kRecentOneTimeDurationsKey), QList<qint64>{90});

    // A second model over the same store stands for the next sheet. The 90 comes after the presets
    // and is not sorted in between 60 and 120. As it is now one of the options, the row selects it
    // as an option and no longer counts it as custom.
    const auto next = makeModel();
    EXPECT_EQ(next->sessionDurationMinutes(), 90);
    EXPECT_EQ(next->durationOptions(Row::session), (QList<qint64>{15, 30, 45, 60, 120, 90}));
    EXPECT_TRUE(next->isDurationOptionSelected(Row::session, 90));
    EXPECT_FALSE(next->isCustomDurationSelected(Row::session));
}

TEST_F(BlockSheetModelTest, APresetOneTimeBlockLeavesTheRememberedListAlone)
{
    addGroup(QStringLiteral("Social"), QStringLiteral("org.social"));
    auto model = makeModel();
    model->selectDurationOption(Row::session, 45);
    press(*model);
    ASSERT_EQ(tracker->sessionBlocks().size(), 1);
    // A preset still becomes the last duration, but the list of custom ones is not even created,
    // which is why the next check asks for the key and not for an empty list.
    EXPECT_EQ(fixture.store->string(kLastOneTimeDurationKey), QStringLiteral("45"));
    EXPECT_FALSE(fixture.store->contains(kRecentOneTimeDurationsKey));
}

TEST_F(BlockSheetModelTest, CustomFieldsAreNormalisedAndHeldToTheirRowsRange)
{
    addGroup(QStringLiteral("Social"), QStringLiteral("org.social"));
    const auto model = makeModel();
    // Minutes are held to 0 to 59 and hours to 0 to 24 first, and then the total to the row's
    // range. So 3 h 75 m gives 3 * 60 + 59 = 239 and not 255, while 24 h 30 m gives 1470, which is
    // cut to 1440 and shown as 24 h 0 m. The least is 1 minute for a session and 5 for a usage
    // limit, so 0 h 2 m becomes 5 there.
    const struct
    {
        Row row;
        qint64 hours;
        qint64 minutes;
        qint64 duration;
        qint64 normalisedHours;
        qint64 normalisedMinutes;
    } cases[] = {
        {Row::session, 0, 0, 1, 0, 1},     {Row::session, 24, 30, 1440, 24, 0},    {Row::session, 2, 15, 135, 2, 15},
        {Row::session, 3, 75, 239, 3, 59}, {Row::session, 30, 0, 1440, 24, 0},     {Row::session, -2, -5, 1, 0, 1},
        {Row::usageLimit, 0, 2, 5, 0, 5},  {Row::usageLimit, 24, 30, 1440, 24, 0}, {Row::usageLimit, 1, 30, 90, 1, 30},
    };
    // One model serves all the cases, so each starts from the fields the case before it left
    // behind. The results must depend on the typed values alone.
    for (const auto& c : cases) {
        model->selectCustomDuration(c.row);
        model->setCustomHours(c.row, c.hours);
        model->setCustomMinuteRemainder(c.row, c.minutes);
        EXPECT_EQ(model->duration(c.row), c.duration) << c.hours << ":" << c.minutes;
        EXPECT_EQ(model->customHours(c.row), c.normalisedHours) << c.hours << ":" << c.minutes;
        EXPECT_EQ(model->customMinuteRemainder(c.row), c.normalisedMinutes) << c.hours << ":" << c.minutes;
        EXPECT_TRUE(model->isCustomDurationSelected(c.row));
    }
}

TEST_F(BlockSheetModelTest, CustomBringsBackTheFieldsAndAnOptionKeepsThem)
{
    addGroup(QStringLiteral("Social"), QStringLiteral("org.social"));
    const auto model = makeModel();
    // A new sheet's usage limit is the 1-hour preset; "Custom" takes the fields' 1 h 0 m.
    model->selectDurationOption(Row::usageLimit, 30);
    model->selectCustomDuration(Row::usageLimit);
    // The 30-minute preset did not write to the fields, so going to custom gives 60 and not 30.
    EXPECT_EQ(model->recurringUsageLimitMinutes(), 60);
    EXPECT_FALSE(model->isDurationOptionSelected(Row::usageLimit, 30));
    // The fields now stand at 1 h 20 m. The 45-minute preset below changes the duration but leaves
    // the 20 in its field, so a later return to custom gives 60 + 20 = 80.
    model->setCustomMinuteRemainder(Row::usageLimit, 20);
    model->selectDurationOption(Row::usageLimit, 45);
    EXPECT_EQ(model->recurringUsageLimitMinutes(), 45);
    EXPECT_FALSE(model->isCustomDurationSelected(Row::usageLimit));
    EXPECT_EQ(model->customMinuteRemainder(Row::usageLimit), 20);
    model->selectCustomDuration(Row::usageLimit);
    EXPECT_EQ(model->recurringUsageLimitMinutes(), 80);
}

TEST_F(BlockSheetModelTest, BreaksRestartAtOneOfTenMinutesAndStayWithinTheirBounds)
{
    addGroup(QStringLiteral("Social"), QStringLiteral("org.social"));
    const auto model = makeModel();
    model->setBreaksAllowed(Kind::recurring, true);
    EXPECT_EQ(model->breakSettings(Kind::recurring).breakLimitCount, 1);
    // The stepper does not go below 1, because a count of 0 means that breaks are off, and that is
    // left to setBreaksAllowed.
    model->decrementBreakCount(Kind::recurring);
    EXPECT_EQ(model->breakSettings(Kind::recurring).breakLimitCount, 1);
    // Twelve steps up from 1 would reach 13, so the count has to stop at 10 on the way.
    for (int i = 0; i < 12; ++i)
        model->incrementBreakCount(Kind::recurring);
    EXPECT_EQ(model->breakSettings(Kind::recurring).breakLimitCount, 10);
    model->selectBreakDurationOption(Kind::recurring, Model::BreakDurationOption::oneHour);
    EXPECT_EQ(model->breakSettings(Kind::recurring).breakDurationMinutes, 60);
    // Custom takes over the minutes of the option chosen before it, so the length stays at 60
    // until a new one is typed.
    model->selectBreakDurationOption(Kind::recurring, Model::BreakDurationOption::custom);
    EXPECT_EQ(model->breakSettings(Kind::recurring).breakDurationMinutes, 60);
    // A typed break length is held to 1 to 720 minutes: 0 rises to 1, 1000 falls to 720, and 45 is
    // kept.
    const struct
    {
        qint64 typed;
        qint64 stored;
    } cases[] = {{0, 1}, {1000, 720}, {45, 45}};
    for (const auto& c : cases) {
        model->setCustomBreakMinutes(Kind::recurring, c.typed);
        EXPECT_EQ(model->breakSettings(Kind::recurring).breakDurationMinutes, c.stored) << c.typed;
    }
    model->setBreaksAllowed(Kind::recurring, false);
    EXPECT_EQ(model->breakSettings(Kind::recurring).breakLimitCount, 0);
    // The custom 45 minutes from the loop are still set at this point. Allowing breaks anew drops
    // them and starts again from one break of ten minutes.
    model->setBreaksAllowed(Kind::recurring, true);
    const Model::BreakSettings again = model->breakSettings(Kind::recurring);
    EXPECT_EQ(again.breakLimitCount, 1);
    EXPECT_EQ(again.breakDurationMinutes, 10);
    EXPECT_EQ(again.breakDurationOption, Model::BreakDurationOption::tenMinutes);
    // The one-time block's breaks are its own.
    EXPECT_EQ(model->breakSettings(Kind::oneTime).breakLimitCount, 0);
}

TEST_F(BlockSheetModelTest, TheRecurringTypeGoesOnToTheConfigureStepAndBackKeepsEverything)
{
    addGroup(QStringLiteral("Social"), QStringLiteral("org.social"));
    const auto model = makeModel();
    model->setBlockType(Model::BlockType::recurring);
    EXPECT_EQ(model->primaryButtonTitle(), QStringLiteral("Next"));
    EXPECT_EQ(model->blockTypeDescription(), QStringLiteral("Pick when this block should activate"));
    // For a recurring block the first press does not submit. It only changes the step, so the
    // tracker's list is still empty below.
    press(*model);
    EXPECT_EQ(model->step(), Model::Step::configure);
    EXPECT_EQ(model->primaryButtonTitle(), QStringLiteral("Create Block"));
    EXPECT_TRUE(tracker->recurringBlocks().isEmpty());
    model->setRecurringMode(Model::RecurringMode::usageLimit);
    model->selectDurationOption(Row::usageLimit, 45);
    // Going back changes the step and nothing else: the type stays recurring, and the mode and the
    // 45-minute limit chosen here are still there after the next press.
    model->back();
    EXPECT_EQ(model->step(), Model::Step::choose);
    EXPECT_EQ(model->blockType(), Model::BlockType::recurring);
    press(*model);
    EXPECT_EQ(model->recurringMode(), Model::RecurringMode::usageLimit);
    EXPECT_EQ(model->recurringUsageLimitMinutes(), 45);
    // Choosing the one-time type returns to the choose step.
    model->setBlockType(Model::BlockType::oneTime);
    EXPECT_EQ(model->step(), Model::Step::choose);
}

TEST_F(BlockSheetModelTest, RecurringSubmissionsSendTheirConditionAndRememberOnlyCustomLimits)
{
    const QUuid group = addGroup(QStringLiteral("Social"), QStringLiteral("org.social"));
    {
        // Each submission gets a model of its own, as a sheet is done once it has submitted.
        auto model = makeModel();
        model->setBlockType(Model::BlockType::recurring);
        press(*model);
        model->setRecurringMode(Model::RecurringMode::scheduled);
        model->setRecurringStartTime(QTime(22, 0));
        model->setRecurringEndTime(QTime(7, 0));
        press(*model);
        const RecurringBlock& rule = onlyRecurringBlock();
        EXPECT_EQ(rule.groupID, group);
        // Times are sent as minutes of the day: 22:00 is 22 * 60 = 1320 and 7:00 is 420. An end
        // before the start is accepted and sent as it stands, for a block that runs past midnight.
        EXPECT_EQ(rule.condition, RecurringBlock::Condition::scheduled({1320, 420}));
        // The rule is removed so that onlyRecurringBlock finds a single rule again in the second
        // half.
        tracker->rules().removeRecurringBlock(rule.id);
    }
    {
        auto model = makeModel();
        model->setBlockType(Model::BlockType::recurring);
        press(*model);
        model->setRecurringMode(Model::RecurringMode::usageLimit);
        model->selectCustomDuration(Row::usageLimit);
        // The hours field still holds the 1 from the default limit, so the limit comes to 90
        // minutes.
        model->setCustomMinuteRemainder(Row::usageLimit, 30);
        press(*model);
        EXPECT_EQ(onlyRecurringBlock().condition, RecurringBlock::Condition::usageLimit(90));
        EXPECT_EQ(recentCustomDurations(fixture.store.get(), kRecentUsageLimitDurationsKey), QList<qint64>{90});
        // A custom limit goes into the usage limit's own list. Neither recurring submission may
        // touch the keys of the one-time block, or the next session would start with a length that
        // was meant as a limit.
        EXPECT_FALSE(fixture.store->contains(kRecentOneTimeDurationsKey));
        EXPECT_FALSE(fixture.store->contains(kLastOneTimeDurationKey));
    }
}

TEST_F(BlockSheetModelTest, EditingAScheduledRuleOpensOnTheConfigureStepWithItsValues)
{
    const QUuid group = addGroup(QStringLiteral("Social"), QStringLiteral("org.social"));
    // Work is now the group changed last and would be selected on a new sheet. Social being
    // selected below shows that the rule's own group comes first.
    addGroup(QStringLiteral("Work"), QStringLiteral("org.work"));
    ASSERT_TRUE(
        tracker->rules().createRecurringBlock(group, RecurringBlock::Condition::scheduled({1320, 360}), false, 45, 2));
    // A copy, since the tracker's rule changes with the save at the end and the id is compared
    // after it.
    const RecurringBlock rule = onlyRecurringBlock();
    auto model = makeModel(std::nullopt, rule);
    EXPECT_EQ(model->step(), Model::Step::configure);
    EXPECT_EQ(model->blockType(), Model::BlockType::recurring);
    EXPECT_EQ(model->recurringMode(), Model::RecurringMode::scheduled);
    EXPECT_EQ(model->selectedGroupID(), group);
    EXPECT_EQ(model->recurringStartTime(), QTime(22, 0));
    // The end of 360 minutes is 360 / 60 = 6 o'clock.
    EXPECT_EQ(model->recurringEndTime(), QTime(6, 0));
    const Model::BreakSettings breaks = model->breakSettings(Kind::recurring);
    EXPECT_EQ(breaks.breakLimitCount, 2);
    EXPECT_EQ(breaks.breakDurationMinutes, 45);
    // No break option stands for 45 minutes, so the length is shown as custom.
    EXPECT_EQ(breaks.breakDurationOption, Model::BreakDurationOption::custom);
    EXPECT_EQ(model->primaryButtonTitle(), QStringLiteral("Save Changes"));

    // Coming on screen again copies nothing a second time.
    model->setRecurringEndTime(QTime(7, 0));
    // If this call copied the rule again, the end would fall back to 6:00 and the edit would be
    // lost before the save.
    model->prepareOnAppear();
    EXPECT_EQ(model->recurringEndTime(), QTime(7, 0));
    press(*model);
    // The same id shows that the rule was changed in place and not replaced by a new one.
    EXPECT_EQ(onlyRecurringBlock().id, rule.id);
    EXPECT_EQ(onlyRecurringBlock().condition, RecurringBlock::Condition::scheduled({1320, 420}));
}

TEST_F(BlockSheetModelTest, EditingAUsageLimitRuleShowsItsLimitInTheCustomFields)
{
    const QUuid group = addGroup(QStringLiteral("Social"), QStringLiteral("org.social"));
    const struct
    {
        qint64 minutes;
        qint64 hours;
        qint64 rest;
        bool custom;
    } cases[] = {{90, 1, 30, true}, {60, 1, 0, false}};
    // The fields are filled in both cases, but they are presented only when no option matches. 90
    // minutes is not a preset, so its 1 h 30 m is shown; 60 is one, so its 1 h 0 m stays hidden
    // behind the selected option.
    for (const auto& c : cases) {
        // The rule is made here and never handed to the tracker, because opening the sheet needs
        // only its values.
        RecurringBlock rule = RecurringBlock::make({.id = QUuid::createUuid(),
                                                    .groupID = group,
                                                    .condition = RecurringBlock::Condition::usageLimit(c.minutes),
                                                    .breakDurationMinutes = 60});
        const auto model = makeModel(std::nullopt, rule);
        EXPECT_EQ(model->recurringMode(), Model::RecurringMode::usageLimit);
        EXPECT_EQ(model->recurringUsageLimitMinutes(), c.minutes);
        EXPECT_EQ(model->customHours(Row::usageLimit), c.hours);
        EXPECT_EQ(model->customMinuteRemainder(Row::usageLimit), c.rest);
        EXPECT_EQ(model->isCustomDurationPresented(Row::usageLimit), c.custom) << c.minutes;
        EXPECT_EQ(model->breakSettings(Kind::recurring).breakDurationOption, Model::BreakDurationOption::oneHour);
    }
}

TEST_F(BlockSheetModelTest, ARefusedSaveKeepsTheSheetAndTheTrackersReason)
{
    const QUuid group = addGroup(QStringLiteral("Social"), QStringLiteral("org.social"));
    // The fourth argument from the end of the story matters here: passing true for strict makes a
    // rule that the tracker refuses to change.
    ASSERT_TRUE(tracker->rules().createRecurringBlock(group, RecurringBlock::Condition::always(), true, 10, 0));
    const RecurringBlock rule = onlyRecurringBlock();
    auto model = makeModel(std::nullopt, rule);
    QSignalSpy dismissed(model.get(), &Model::dismissed);
    model->setRecurringMode(Model::RecurringMode::usageLimit);
    model->selectCustomDuration(Row::usageLimit);
    model->setCustomMinuteRemainder(Row::usageLimit, 30);
    // Called without press, so that the state between queuing the submission and running it can be
    // looked at.
    model->primaryAction();
    EXPECT_TRUE(model->isSubmittingCreateBlock());
    EXPECT_EQ(model->primaryButtonTitle(), QStringLiteral("Saving..."));
    EXPECT_FALSE(model->isPrimaryButtonEnabled());
    QCoreApplication::processEvents();
    // The refusal comes from the tracker. The model then leaves its submitting state without
    // emitting dismissed, so the sheet stays, the button works again, and the 90 minutes that were
    // entered are kept.
    EXPECT_EQ(tracker->errorMessage(), QStringLiteral("Strict recurring blocks cannot be edited."));
    EXPECT_TRUE(dismissed.isEmpty());
    EXPECT_FALSE(model->isSubmittingCreateBlock());
    EXPECT_TRUE(model->isPrimaryButtonEnabled());
    EXPECT_EQ(model->recurringUsageLimitMinutes(), 90);
    EXPECT_EQ(onlyRecurringBlock(), rule);
    // A custom duration is remembered only after a save that went through, so the refused 90 does
    // not turn up as an option.
    EXPECT_FALSE(fixture.store->contains(kRecentUsageLimitDurationsKey));
}

TEST_F(BlockSheetModelTest, ASecondPressWhileSubmittingCreatesNothingMore)
{
    addGroup(QStringLiteral("Social"), QStringLiteral("org.social"));
    auto model = makeModel();
    model->primaryAction();
    EXPECT_EQ(model->primaryButtonTitle(), QStringLiteral("Creating..."));
    // The first press is still queued here. Both the second press and the direct beginSubmit must
    // see that a submission is under way and queue nothing, so running the events creates one
    // block.
    model->primaryAction();
    model->beginSubmit();
    QCoreApplication::processEvents();
    EXPECT_EQ(tracker->sessionBlocks().size(), 1);
}

TEST_F(BlockSheetModelTest, SuggestionsFillTheSheetOnceWithTheirValuesHeldToRange)
{
    const QUuid group = addGroup(QStringLiteral("Social"), QStringLiteral("org.social"));
    using SuggestedKind = AgentBlockSuggestion::Kind;
    // Each suggestion gets a new id but the same existing group, so the cases differ in their kind
    // and strict flag alone.
    const auto suggestion = [&](SuggestedKind kind, bool strict = false) {
        return AgentBlockSuggestion{.id = QUuid::createUuid(), .groupID = group, .strictMode = strict, .kind = kind};
    };
    {
        // 0 minutes is raised to the session's least of 1. As 1 is not among the options, the
        // custom fields are shown. The strict flag goes to the one-time settings.
        const auto model = makeModel(suggestion(SuggestedKind::oneTime(0), true));
        EXPECT_EQ(model->step(), Model::Step::choose);
        EXPECT_EQ(model->sessionDurationMinutes(), 1);
        EXPECT_TRUE(model->breakSettings(Kind::oneTime).strictMode);
        EXPECT_TRUE(model->isCustomDurationPresented(Row::session));
    }
    {
        const auto model = makeModel(suggestion(SuggestedKind::oneTime(2000)));
        EXPECT_EQ(model->sessionDurationMinutes(), 1440);
        EXPECT_EQ(model->customHours(Row::session), 24);
        EXPECT_EQ(model->customMinuteRemainder(Row::session), 0);
    }
    {
        const auto model = makeModel(suggestion(SuggestedKind::oneTime(45)));
        EXPECT_FALSE(model->isCustomDurationPresented(Row::session));
        EXPECT_TRUE(model->isDurationOptionSelected(Row::session, 45));
    }
    {
        // A recurring suggestion opens on the configure step right away, and its limit of 2 is
        // raised to the row's least of 5.
        const auto model = makeModel(suggestion(SuggestedKind::recurringUsageLimit(2)));
        EXPECT_EQ(model->step(), Model::Step::configure);
        EXPECT_EQ(model->recurringMode(), Model::RecurringMode::usageLimit);
        EXPECT_EQ(model->recurringUsageLimitMinutes(), 5);
    }
    {
        // The last minute of a day is 1439, so a start of 1500 is held to 23:59. The end of 420 is
        // in range and becomes 7:00.
        const auto model = makeModel(suggestion(SuggestedKind::recurringScheduled(1500, 420)));
        EXPECT_EQ(model->recurringStartTime(), QTime(23, 59));
        EXPECT_EQ(model->recurringEndTime(), QTime(7, 0));
        EXPECT_EQ(model->breakSettings(Kind::recurring).breakLimitCount, 0);
    }
    {
        // A group that is gone is still selected, and nothing can be created for it.
        AgentBlockSuggestion gone = suggestion(SuggestedKind::recurringAlways());
        // The id belongs to no group in the tracker. The selection keeps it all the same and does
        // not move to Social, so the user has to choose a group before the button works.
        gone.groupID = QUuid::createUuid();
        const auto model = makeModel(gone);
        EXPECT_EQ(model->selectedGroupID(), gone.groupID);
        EXPECT_EQ(model->selectedGroup(), std::nullopt);
        EXPECT_EQ(model->selectedGroupPillText(), QStringLiteral("No group selected"));
        EXPECT_FALSE(model->isPrimaryButtonEnabled());
    }
}

TEST_F(BlockSheetModelTest, ABlockFromAnAgentSuggestionIsReportedBackAndTheSuggestionCleared)
{
    // The quotes in the name go into the agent's message as they are, without escaping, as the
    // expected text below shows.
    const QUuid group = addGroup(QStringLiteral("Deep \"Work\""), QStringLiteral("org.work"));
    const AgentBlockSuggestion chat{.id = QUuid::createUuid(),
                                    .groupID = group,
                                    .groupName = QStringLiteral("old name"),
                                    .kind = AgentBlockSuggestion::Kind::oneTime(45),
                                    .source = AgentBlockSuggestion::Source::chat};
    tracker->setPendingAgentBlockSuggestion(chat);
    auto model = makeModel(chat);
    // The user changes the suggested 45 minutes to 60. The message holds both: the first
    // duration_minutes is what was created, the last one what was suggested. It also names the
    // group as the tracker knows it now and not by the suggestion's old name.
    model->selectDurationOption(Row::session, 60);
    press(*model);
    ASSERT_TRUE(tracker->latestAgentContextEvent().has_value());
    EXPECT_EQ(tracker->latestAgentContextEvent()->message,
              QStringLiteral("ui_block_created source=agent_suggestion suggestion_id=") + uuidText(chat.id) +
                  QStringLiteral(" group_id=") + uuidText(group) +
                  QStringLiteral(" group_name=\"Deep \"Work\"\" block_type=one_time strict_mode=false "
                                 "duration_minutes=60 break_minutes=10 break_limit=0 suggested_kind=one_time "
                                 "duration_minutes=45"));
    EXPECT_EQ(tracker->pendingAgentBlockSuggestion(), std::nullopt);
    // A suggestion from the chat leaves no daily record behind; the next test covers the source
    // that does.
    EXPECT_TRUE(tracker->dailyRecommendationRecords().isEmpty());
}

TEST_F(BlockSheetModelTest, APendingDailyRecommendationIsBookedAsAcceptedByASheetFromThePanel)
{
    // The day's recommendation was stored by an earlier run.
    const QUuid recommendationID = QUuid::createUuid();
    // The first tracker is let go before the state is written, since stored state is read when a
    // tracker is made. The clock and the store belong to the fixture and carry over to the next
    // one.
    tracker.reset();
    PersistedBlockingState state;
    state.dailyRecommendationRecords = {
        DailyRecommendationRecord{.id = recommendationID, .createdAt = fixture.clock->now() - 3600}};
    fixture.store->setString(tracker::RuleBook::kBlockingStateKey,
                             QString::fromUtf8(encodePersistedBlockingState(state)));
    tracker = fixture.makeTracker();
    ASSERT_EQ(tracker->dailyRecommendationRecords().size(), 1);

    // The group is made after the second tracker, because the state just stored holds no groups.
    const QUuid group = addGroup(QStringLiteral("Social"), QStringLiteral("org.social"));
    const AgentBlockSuggestion daily{.id = recommendationID,
                                     .groupID = group,
                                     .kind = AgentBlockSuggestion::Kind::recurringScheduled(1320, 420),
                                     .source = AgentBlockSuggestion::Source::dailyRecommendation};
    tracker->setPendingAgentBlockSuggestion(daily);
    // The model gets no suggestion here. The submission finds the pending one in the tracker,
    // which is how a sheet opened from the panel still settles it.
    auto model = makeModel();
    model->setBlockType(Model::BlockType::recurring);
    press(*model);
    model->setRecurringMode(Model::RecurringMode::scheduled);
    model->setRecurringStartTime(QTime(22, 0));
    model->setRecurringEndTime(QTime(7, 0));
    press(*model);
    ASSERT_TRUE(tracker->latestAgentContextEvent().has_value());
    // Only the end of the message is compared. The kind and times that were suggested follow those
    // of the rule that was made.
    EXPECT_TRUE(tracker->latestAgentContextEvent()->message.endsWith(
        QStringLiteral(" block_type=recurring strict_mode=false condition=scheduled start_minute_of_day=1320 "
                       "end_minute_of_day=420 break_minutes=10 break_limit=0 suggested_kind=recurring_scheduled "
                       "start_minute_of_day=1320 end_minute_of_day=420")));
    // Accepting changes the outcome of the stored record and adds no second one.
    ASSERT_EQ(tracker->dailyRecommendationRecords().size(), 1);
    EXPECT_EQ(tracker->dailyRecommendationRecords().first().outcome, DailyRecommendationRecord::Outcome::accepted);
    EXPECT_EQ(tracker->pendingAgentBlockSuggestion(), std::nullopt);
}

} // namespace
} // namespace vesper::ui

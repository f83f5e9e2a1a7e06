// The rules page's states through its model, without widgets, over a whole tracker with a manual clock: the groups
// with their removal locks, the one-time and recurring cards with their actions, refusals reaching the banner text,
// and the change signal the view coalesces.

#include "ui/rules/RulesPageModel.h"

#include "blocking/rules/GroupOperations.h"
#include "tracker/TrackerFixture.h"
#include "tracking/UsageDatabase.h"
#include "ui/widgets/CoalescedRefresh.h"

#include <QCoreApplication>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace vesper::ui {

namespace {

using test::TrackerFixture;

// The two applications the switching tests go back and forth between: one under the Social group's rules.
const platform::RunningApplication socialApp{.processIdentifier = 201,
                                             .bundleIdentifier = QStringLiteral("org.Social.app"),
                                             .localizedName = QStringLiteral("Social")};
const platform::RunningApplication editorApp{.processIdentifier = 202,
                                             .bundleIdentifier = QStringLiteral("org.editor"),
                                             .localizedName = QStringLiteral("Editor")};

class RulesPageModelTest : public ::testing::Test
{
protected:
    RulesPageModelTest()
    {
        fixture.clock->set(TrackerFixture::utc(2025, 3, 5, 14));
        tracker = fixture.makeTracker();
        model = std::make_unique<RulesPageModel>(*tracker);
    }

    QUuid addGroup(const QString& name)
    {
        fixture.clock->advance(60);
        EXPECT_TRUE(
            tracker->rules().createAppGroup(name, {{name, QStringLiteral("org.%1.app").arg(name)}}, {}, {}, false));
        for (const AppGroup& group : tracker->appGroups()) {
            if (group.name == name)
                return group.id;
        }
        return {};
    }

    QUuid startBlock(const QUuid& group, double seconds, bool strict = false, qint64 breakMinutes = 0,
                     qint64 breaks = 0)
    {
        EXPECT_TRUE(tracker->rules().startSessionBlock(group, seconds, strict, breakMinutes, breaks));
        return tracker->sessionBlocks().last().id;
    }

    QUuid addRule(const QUuid& group, const RecurringBlock::Condition& condition, bool strict = false,
                  qint64 breakMinutes = 0, qint64 breaks = 0)
    {
        EXPECT_TRUE(tracker->rules().createRecurringBlock(group, condition, strict, breakMinutes, breaks));
        return tracker->recurringBlocks().last().id;
    }

    void passTime(qint64 seconds)
    {
        fixture.clock->advance(seconds);
        tracker->loop().refreshActiveBlocks(fixture.clock->now(), false);
    }

    static QStringList names(const QList<GroupCard>& cards)
    {
        QStringList names;
        for (const GroupCard& card : cards)
            names.append(card.content.name);
        return names;
    }

    TrackerFixture fixture;
    std::unique_ptr<AppUsageTracker> tracker;
    std::unique_ptr<RulesPageModel> model;
};

TEST_F(RulesPageModelTest, AnEmptyPageHasBothSectionsOpenAndEachFoldsAlone)
{
    const RulesPageContent content = model->content();
    EXPECT_TRUE(content.groups.isEmpty());
    EXPECT_FALSE(content.hasRules());
    EXPECT_FALSE(content.showsRuleHeadings());
    EXPECT_TRUE(model->isAppGroupsExpanded());
    EXPECT_TRUE(model->isBlockRulesExpanded());

    QSignalSpy changed(model.get(), &RulesPageModel::changed);
    model->toggleAppGroups();
    EXPECT_FALSE(model->isAppGroupsExpanded());
    EXPECT_TRUE(model->isBlockRulesExpanded());
    model->toggleBlockRules();
    model->toggleAppGroups();
    EXPECT_TRUE(model->isAppGroupsExpanded());
    EXPECT_FALSE(model->isBlockRulesExpanded());
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(RulesPageModelTest, GroupsAreListedNewestChangeFirstWithTheirRemovalLocks)
{
    const QUuid social = addGroup(QStringLiteral("Social"));
    const QUuid games = addGroup(QStringLiteral("Games"));
    const QUuid news = addGroup(QStringLiteral("News"));
    startBlock(social, 600);
    addRule(games, RecurringBlock::Condition::always());

    const QList<GroupCard> cards = model->content().groups;
    EXPECT_EQ(names(cards), (QStringList{QStringLiteral("News"), QStringLiteral("Games"), QStringLiteral("Social")}));
    const struct
    {
        QUuid id;
        bool canDelete;
    } expected[] = {{news, true}, {games, false}, {social, false}};
    for (qsizetype index = 0; index < cards.size(); ++index) {
        SCOPED_TRACE(cards[index].content.name.toStdString());
        EXPECT_EQ(cards[index].group.id, expected[index].id);
        EXPECT_EQ(cards[index].content, groupRowContent(cards[index].group, expected[index].canDelete));
    }

    // The one-time block's end frees its group; the rule still holds its own.
    passTime(601);
    const QList<GroupCard> later = model->content().groups;
    ASSERT_EQ(later.size(), 3);
    EXPECT_TRUE(later[2].content.canDelete);
    EXPECT_FALSE(later[1].content.canDelete);
}

TEST_F(RulesPageModelTest, OneTimeCardsComeFirstAndTakeTheirBreakAndUnlock)
{
    const QUuid group = addGroup(QStringLiteral("Social"));
    const QUuid rule = addRule(group, RecurringBlock::Condition::always(), false, 5, 1);
    const QUuid relaxed = startBlock(group, 7200, false, 10, 2);
    const QUuid strict = startBlock(group, 7200, true);

    RulesPageContent content = model->content();
    EXPECT_TRUE(content.showsRuleHeadings());
    ASSERT_EQ(content.oneTime.size(), 2);
    ASSERT_EQ(content.recurring.size(), 1);
    EXPECT_EQ(content.recurring[0].rule.id, rule);
    EXPECT_EQ(content.recurring[0].content.stateText, u"Active");
    const auto cardOf = [](const RulesPageContent& page, const QUuid& id) {
        for (const OneTimeCard& card : page.oneTime) {
            if (card.block.id == id)
                return card.content;
        }
        return RuleCardContent{};
    };
    EXPECT_EQ(cardOf(content, relaxed).detailLine, u"One-time block · 120m left");
    EXPECT_EQ(cardOf(content, relaxed).breakPill->text, u"Take Break");
    EXPECT_EQ(cardOf(content, strict).unlockPill->text, u"Queue Unlock");
    EXPECT_FALSE(cardOf(content, strict).showsCornerButton);

    model->startBreakForSessionBlock(relaxed);
    model->requestUnlockForSessionBlock(strict);
    model->startBreakForRecurringBlock(rule);
    content = model->content();
    EXPECT_EQ(cardOf(content, relaxed).breakPill->text, u"On Break (10m)");
    EXPECT_FALSE(cardOf(content, relaxed).breakPill->enabled);
    EXPECT_EQ(cardOf(content, strict).unlockPill->text, u"Unlock in 60m");
    EXPECT_EQ(content.recurring[0].content.breakPill->text, u"On Break (5m)");
    EXPECT_FALSE(model->errorMessage().has_value());

    // Once the queued unlock is due the strict block can go, through its confirmation.
    fixture.clock->advance(3601);
    tracker->rules().applyDueStrictUnlocks(fixture.clock->now());
    tracker->loop().refreshActiveBlocks(fixture.clock->now(), false);
    EXPECT_TRUE(cardOf(model->content(), strict).showsCornerButton);
    model->remove(SessionBlock{.id = strict});
    for (const OneTimeCard& card : model->content().oneTime)
        EXPECT_NE(card.block.id, strict);
}

TEST_F(RulesPageModelTest, RuleOptionsOfferWhatCanSucceedAndDisableForTheStoredLength)
{
    const QUuid group = addGroup(QStringLiteral("Games"));
    const QUuid relaxed = addRule(group, RecurringBlock::Condition::always(), false, 10, 1);
    const QUuid strict = addRule(group, RecurringBlock::Condition::always(), true);
    const RecurringBlock relaxedRule = *model->recurringBlock(relaxed);
    const RecurringBlock strictRule = *model->recurringBlock(strict);

    EXPECT_EQ(model->ruleOptionsAvailability(relaxedRule), (RuleOptionsAvailability{true, true, true}));
    EXPECT_EQ(model->ruleOptionsAvailability(strictRule), (RuleOptionsAvailability{false, false, false}));
    model->startBreakForRecurringBlock(relaxed);
    EXPECT_EQ(model->ruleOptionsAvailability(relaxedRule), (RuleOptionsAvailability{false, false, false}));
    passTime(11 * 60);

    // The length is the one stored when the choice is made.
    tracker->rules().setRecurringRuleTemporaryDisableMinutes(30);
    EXPECT_EQ(model->temporaryDisableMinutes(), 30);
    model->temporarilyDisableRule(relaxed);
    for (const RecurringCard& card : model->content().recurring) {
        if (card.rule.id == relaxed) {
            EXPECT_EQ(card.content.disabledLine, u"Disabled for 30 minutes");
        }
    }

    model->remove(relaxedRule);
    EXPECT_FALSE(model->recurringBlock(relaxed).has_value());
    EXPECT_TRUE(model->recurringBlock(strict).has_value());
}

TEST_F(RulesPageModelTest, RefusalsReachTheErrorMessageAndChangeNothing)
{
    const QUuid used = addGroup(QStringLiteral("Social"));
    const QUuid free = addGroup(QStringLiteral("News"));
    const QUuid block = startBlock(used, 600, false, 10, 1);
    const QUuid strictRule = addRule(used, RecurringBlock::Condition::always(), true);

    EXPECT_TRUE(model->mayDeleteGroup(free));
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_FALSE(model->mayDeleteGroup(used));
    EXPECT_EQ(model->errorMessage(), kGroupInUseMessage);

    // A second break while one runs, a strict rule removed or disabled: each says why in the banner text.
    const struct
    {
        const char* name;
        std::function<void()> act;
    } refusals[] = {
        {"second break", [&] { model->startBreakForSessionBlock(block); }},
        {"strict rule removed", [&] { model->remove(*model->recurringBlock(strictRule)); }},
        {"strict rule disabled", [&] { model->temporarilyDisableRule(strictRule); }},
        {"group in use deleted",
         [&] {
             model->remove(AppGroup{{}, used});
         }},
    };
    model->startBreakForSessionBlock(block);
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        tracker->setErrorMessage(std::nullopt);
        const RulesPageContent before = model->content();
        refusal.act();
        EXPECT_TRUE(model->errorMessage().has_value());
        const RulesPageContent after = model->content();
        EXPECT_EQ(after.groups.size(), before.groups.size());
        EXPECT_EQ(after.recurring.size(), before.recurring.size());
        ASSERT_EQ(after.recurring.size(), 1);
        EXPECT_EQ(after.recurring[0].content, before.recurring[0].content);
    }
}

TEST_F(RulesPageModelTest, ChangedFollowsTheFieldsThePageShows)
{
    QSignalSpy changed(model.get(), &RulesPageModel::changed);
    const QUuid group = addGroup(QStringLiteral("Social"));
    EXPECT_GE(changed.count(), 1) << "a new group";
    changed.clear();
    startBlock(group, 600);
    EXPECT_GE(changed.count(), 1) << "a new block";
    changed.clear();
    tracker->rules().setRecurringRuleTemporaryDisableMinutes(30);
    EXPECT_GE(changed.count(), 1) << "the settings the options read";

    // Fields the page does not show leave it alone.
    changed.clear();
    tracker->setErrorMessage(QStringLiteral("elsewhere"));
    tracker->setPendingAgentBlockSuggestion(std::nullopt);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(RulesPageModelTest, ARefreshTimeRedrawsOnlyWhenACardWouldChange)
{
    // Every switch publishes a new refresh time: the page redraws only when what its cards show differs, such as a
    // countdown whose minute turned.
    const QUuid group = addGroup(QStringLiteral("Social"));
    startBlock(group, 7200, false, 10, 2);
    addRule(group, RecurringBlock::Condition::always(), true);
    RulesPageContent shown = model->content();
    QSignalSpy changed(model.get(), &RulesPageModel::changed);
    int redraws = 0;
    int skips = 0;
    for (int step = 0; step < 24; ++step) {
        fixture.clock->advance(10);
        tracker->loop().publishLastRefresh(fixture.clock->now());
        const RulesPageContent now = model->content();
        const bool differs = now != shown;
        EXPECT_EQ(changed.count(), differs ? 1 : 0) << "step " << step;
        (differs ? redraws : skips) += 1;
        shown = now;
        changed.clear();
    }
    EXPECT_GE(redraws, 1) << "the countdown's minute turns within four minutes";
    EXPECT_GE(skips, 1);
}

TEST_F(RulesPageModelTest, ARefreshTimeRemakesOnlyTheCardsThatMayHaveChanged)
{
    // Among many rules, only the one-time block's card and the rules that count something down are made again to
    // learn whether a new refresh time changes the page; the page still redraws exactly when a card differs.
    QList<QUuid> groups;
    for (const char* name : {"Social", "Games", "News", "Video", "Shop", "Chat"})
        groups.append(addGroup(QString::fromUtf8(name)));
    startBlock(groups[0], 7200, false, 10, 2);
    const QList<RecurringBlock::Condition> conditions = {
        RecurringBlock::Condition::always(), RecurringBlock::Condition::scheduled({600, 1200}),
        RecurringBlock::Condition::usageLimit(30), RecurringBlock::Condition::scheduled({1320, 360})};
    int plain = 0;
    for (qsizetype group = 1; group < groups.size(); ++group) {
        for (const RecurringBlock::Condition& condition : conditions) {
            addRule(groups[group], condition, plain % 3 == 0, 5, 1);
            ++plain;
        }
    }
    const QUuid disabled = addRule(groups[1], RecurringBlock::Condition::always());
    model->temporarilyDisableRule(disabled);
    const QUuid unlocking = addRule(groups[2], RecurringBlock::Condition::always(), true);
    tracker->loop().refreshActiveBlocks(fixture.clock->now(), true);
    model->requestUnlockForRecurringBlock(unlocking);
    ASSERT_TRUE(tracker->recurringBlocks().last().strictUnlockRequestedAt);

    RulesPageContent shown = model->content();
    ASSERT_EQ(shown.recurring.size(), plain + 2);
    QSignalSpy changed(model.get(), &RulesPageModel::changed);
    int redraws = 0;
    for (int step = 0; step < 40; ++step) {
        fixture.clock->advance(10);
        const qint64 madeBefore = model->ruleCardsMade();
        tracker->loop().publishLastRefresh(fixture.clock->now());
        EXPECT_LE(model->ruleCardsMade() - madeBefore, 3) << "step " << step;
        const RulesPageContent now = RulesPageModel(*tracker).content();
        const bool differs = now != shown;
        EXPECT_EQ(changed.count(), differs ? 1 : 0) << "step " << step;
        redraws += differs ? 1 : 0;
        shown = model->content();
        changed.clear();
    }
    EXPECT_GE(redraws, 3) << "the countdowns' minutes turn within six minutes";
}

TEST_F(RulesPageModelTest, GroupCardsKeptBetweenReadsEqualThoseOfAFreshRead)
{
    // The page keeps its group cards while the groups and the ones in use stay as they were; each step is read by
    // the page that kept them and by a new page that makes every card anew.
    const QUuid social = addGroup(QStringLiteral("Social"));
    const QUuid games = addGroup(QStringLiteral("Games"));
    QUuid news;
    struct Step
    {
        const char* name;
        std::function<void()> change;
    };
    const QList<Step> steps = {
        {"nothing but a new refresh time", [&] { tracker->loop().publishLastRefresh(fixture.clock->now()); }},
        {"a group added", [&] { news = addGroup(QStringLiteral("News")); }},
        {"a block puts a group in use", [&] { startBlock(social, 600); }},
        {"a minute passes with the block running", [&] { passTime(60); }},
        {"the block ends and frees its group", [&] { passTime(600); }},
        {"a rule puts another group in use", [&] { addRule(games, RecurringBlock::Condition::always()); }},
        {"a group renamed",
         [&] {
             fixture.clock->advance(60);
             EXPECT_TRUE(tracker->rules().updateAppGroup(news, QStringLiteral("Papers"),
                                                         {{QStringLiteral("Papers"), QStringLiteral("org.papers.app")}},
                                                         {}, {}, false));
         }},
        {"a group removed", [&] { tracker->rules().deleteAppGroup(news); }},
        {"a refresh time after the removal", [&] { tracker->loop().publishLastRefresh(fixture.clock->now()); }},
    };
    model->content();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const RulesPageContent kept = model->content();
        EXPECT_EQ(kept.groups, RulesPageModel(*tracker).content().groups);
        EXPECT_EQ(kept, RulesPageModel(*tracker).content());
    }
}

TEST_F(RulesPageModelTest, WindowSwitchesUnderADailyLimitReadNothingFromTheStore)
{
    // Each switch saves a session, judges the usage limits, asks whether some protection keeps Always On and hands
    // the page a new refresh time: all of them take today's usage from what is kept, none reads the day back.
    const QUuid limit = addRule(addGroup(QStringLiteral("Social")), RecurringBlock::Condition::usageLimit(5), true);
    addRule(addGroup(QStringLiteral("Games")), RecurringBlock::Condition::usageLimit(30), true);
    tracker->loop().startTracking();
    model->content();
    UsageDatabase& store = *tracker->database();
    const qint64 readsBefore = store.sessionReads();
    for (int step = 0; step < 30; ++step) {
        fixture.clock->advance(30);
        fixture.workspace->activate(step % 2 == 0 ? socialApp : editorApp);
        tracker->loop().refreshActiveBlocks(fixture.clock->now(), true);
        tracker->rules().hasAlwaysOnProtection(fixture.clock->now());
        model->content();
    }
    EXPECT_EQ(store.sessionReads() - readsBefore, 0);

    // The kept figures still judge the limit: 420 s of Social against 300.
    EXPECT_TRUE(tracker->activeRecurringBlockIDs().contains(limit));
    EXPECT_TRUE(tracker->rules().strictLockedRecurringBlockIDs(fixture.clock->now()).contains(limit));
    EXPECT_TRUE(tracker->rules().hasAlwaysOnProtection(fixture.clock->now()));
}

TEST_F(RulesPageModelTest, AWindowSwitchAsksTheStoreOnceWhetherAnotherWriterCommitted)
{
    // A switch saves a session, judges the usage limits and hands the page a new refresh time, each asking the
    // store's version: the store is asked once a switch (a read transaction each time). Another writer's commit is
    // still seen by the next switch: here the use that spends the daily limit.
    addRule(addGroup(QStringLiteral("Social")), RecurringBlock::Condition::usageLimit(5), true);
    tracker->loop().startTracking();
    model->content();
    UsageDatabase& store = *tracker->database();
    QSignalSpy changed(model.get(), &RulesPageModel::changed);
    for (int step = 0; step < 10; ++step) {
        fixture.clock->advance(10);
        const qint64 looksBefore = store.otherCommitLooks();
        fixture.workspace->activate(step % 2 == 0 ? socialApp : editorApp);
        EXPECT_EQ(store.otherCommitLooks() - looksBefore, 1) << step;
    }
    const RulesPageContent before = model->content();

    const Date now = fixture.clock->now();
    UsageDatabase(fixture.databasePath, *fixture.clock)
        .insertSession({QUuid::createUuid(), socialApp.localizedName.value(), socialApp.bundleIdentifier.value(),
                        std::nullopt, now - 1800, now - 1200});
    fixture.clock->advance(10);
    changed.clear();
    fixture.workspace->activate(socialApp);
    // The switch itself saw the limit spent: the page it handed a refresh time was redrawn.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_NE(model->content(), before);
}

TEST_F(RulesPageModelTest, RefreshTimesMakeAOneTimeCardAgainOnlyWhenAMinuteItShowsMoves)
{
    // Refresh times every 10 s for three minutes beside two one-time blocks of whole hours: their counts move to
    // another minute every 60 s. Only then is a card made again and the page redrawn; in between the refresh time
    // makes no card.
    startBlock(addGroup(QStringLiteral("Social")), 3600);
    startBlock(addGroup(QStringLiteral("News")), 1800);
    tracker->loop().startTracking();
    model->content();
    QSignalSpy changed(model.get(), &RulesPageModel::changed);
    for (int step = 1; step <= 18; ++step) {
        fixture.clock->advance(10);
        const qint64 made = model->ruleCardsMade();
        const qsizetype changesBefore = changed.count();
        tracker->loop().publishLastRefresh(fixture.clock->now());
        const bool minuteMoved = step % 6 == 0;
        SCOPED_TRACE(step);
        EXPECT_EQ(changed.count() - changesBefore, minuteMoved ? 1 : 0);
        if (!minuteMoved) {
            EXPECT_EQ(model->ruleCardsMade() - made, 0);
        }
        // The view redraws at a change; its cards are a new page's.
        if (changed.count() > changesBefore) {
            EXPECT_EQ(model->content(), RulesPageModel(*tracker).content());
        }
    }
}

TEST_F(RulesPageModelTest, RefreshTimesWithinTheRulesJudgementJudgeNothingAndGiveAFreshPagesCards)
{
    // Switches and focus passes back to the same application each publish a refresh time. Until a rule may be
    // found otherwise (a daily limit used up at its fastest, a window starting), the page judges nothing, and every
    // card it shows is still the one a new page makes.
    const QUuid socialGroup = addGroup(QStringLiteral("Social"));
    const QUuid games = addGroup(QStringLiteral("Games"));
    const QUuid news = addGroup(QStringLiteral("News"));
    const QUuid limit = addRule(socialGroup, RecurringBlock::Condition::usageLimit(5), true);
    addRule(news, RecurringBlock::Condition::usageLimit(60), true);
    const qint64 minute = fixture.calendar.minuteOfDay(fixture.clock->now());
    const QUuid window = addRule(games, RecurringBlock::Condition::scheduled({minute + 9, minute + 30}), true);
    addRule(news, RecurringBlock::Condition::always(), true);
    startBlock(news, 3600, true);
    tracker->loop().startTracking();
    model->content();
    ASSERT_FALSE(tracker->rules().strictLockedRecurringBlockIDs(fixture.clock->now()).contains(limit));
    ASSERT_FALSE(tracker->rules().strictLockedRecurringBlockIDs(fixture.clock->now()).contains(window));

    const qint64 judgedBefore = model->rulesJudged();
    constexpr int kSteps = 60;
    for (int step = 0; step < kSteps; ++step) {
        fixture.clock->advance(10);
        // Social comes to the front, refresh times follow (as focus passes back to it give), then the editor.
        if (step % 5 == 0)
            fixture.workspace->activate(socialApp);
        else if (step % 5 == 4)
            fixture.workspace->activate(editorApp);
        else
            tracker->loop().publishLastRefresh(fixture.clock->now());
        // A read that judges nothing makes again only the one-time block's card, which counts down.
        const qint64 judged = model->rulesJudged();
        const qint64 made = model->ruleCardsMade();
        const RulesPageContent kept = model->content();
        if (model->rulesJudged() == judged) {
            EXPECT_EQ(model->ruleCardsMade() - made, 1) << "step " << step;
        }
        EXPECT_EQ(kept, RulesPageModel(*tracker).content()) << "step " << step;
    }
    EXPECT_TRUE(tracker->rules().strictLockedRecurringBlockIDs(fixture.clock->now()).contains(limit));
    EXPECT_TRUE(tracker->rules().strictLockedRecurringBlockIDs(fixture.clock->now()).contains(window));
    // Judged again when the limit could first be used up (at Social's one second a second), after the switches
    // that make it so, and when the window starts; not at every refresh time.
    EXPECT_LE(model->rulesJudged() - judgedBefore, kSteps / 4);
}

TEST_F(RulesPageModelTest, ABurstOfChangesInOneTurnIsOneRedraw)
{
    // The view's side of the contract: it schedules its redraw on every changed() and redraws once per turn.
    QObject view;
    int redraws = 0;
    RulesPageContent drawn;
    CoalescedRefresh refresh(&view, [&] {
        ++redraws;
        drawn = model->content();
    });
    QObject::connect(model.get(), &RulesPageModel::changed, &view, [&] { refresh.schedule(); });
    QSignalSpy changed(model.get(), &RulesPageModel::changed);

    const QUuid group = addGroup(QStringLiteral("Social"));
    startBlock(group, 600);
    addRule(group, RecurringBlock::Condition::always());
    model->toggleBlockRules();
    EXPECT_GE(changed.count(), 4);
    EXPECT_EQ(redraws, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(drawn.groups.size(), 1);
    EXPECT_EQ(drawn.oneTime.size(), 1);
    EXPECT_EQ(drawn.recurring.size(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(redraws, 1);
}

} // namespace
} // namespace vesper::ui

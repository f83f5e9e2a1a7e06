// The rules panel's row contents, worked out from tracker values, as tables.

#include "ui/rules/RulesPanelRows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace vesper::ui {
namespace {

// Each offset in the tables below is taken from this fixed moment, so the expected minutes don't
// depend on when the tests run.
const Date kNow = Date::fromSecondsSince1970(1'750'000'000);

// Any started minute counts as a whole one: 60 s is 1 minute and 61 s is already 2. Zero and
// negative seconds are held at 1, so a count that is just running out never reads 0. Nothing turns
// into hours, which is why 7200 s reads 120.
TEST(RulesPanelRows, MinuteCountsRoundUpAndStayInMinutes)
{
    const struct
    {
        qint64 seconds;
        const char* count;
        // The long form has its own singular, so 1 needs a row beside the larger counts; the short
        // form just takes an m.
        const char* phrase;
    } cases[] = {
        {-5, "1m", "1 minute"},  {0, "1m", "1 minute"},      {30, "1m", "1 minute"},        {60, "1m", "1 minute"},
        {61, "2m", "2 minutes"}, {900, "15m", "15 minutes"}, {7200, "120m", "120 minutes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(minuteCountText(c.seconds), QString::fromUtf8(c.count)) << c.seconds;
        EXPECT_EQ(minutePhrase(c.seconds), QString::fromUtf8(c.phrase)) << c.seconds;
    }
}

// The wording follows each option and not one rule for units: 5 is spelled out, 15 and 30 are
// shortened, 60 becomes an hour, yet 120 goes back to minutes. A change to one case should leave
// the others as they are.
TEST(RulesPanelRows, DisableDurationsReadAsTheOptionsShowThem)
{
    const std::pair<qint64, const char*> cases[] = {
        {5, "5 minutes"}, {15, "15 min"}, {30, "30 min"}, {60, "1 hour"}, {120, "120 min"}};
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(disableDurationText(minutes), QString::fromUtf8(text)) << minutes;
}

TEST(RulesPanelRows, StrictTextsFollowTheQueuedUnlock)
{
    const std::optional<Date> none;
    const Date requested = kNow - 600;
    // The minutes left come from this date and the current time, not from the request: 3000 s
    // ahead is 50 minutes, although the request was made 600 s before.
    const Date queued = kNow + 3000;
    EXPECT_EQ(strictStatusText(none, none, kNow), u"Strict mode active. Queue unlock to edit or cancel.");
    EXPECT_EQ(strictStatusText(requested, queued, kNow), u"Strict unlock queued · 50m left");
    // A request without a due date has nothing to count towards, so it reads as if no unlock were
    // queued; the button title below does the same.
    EXPECT_EQ(strictStatusText(requested, none, kNow), u"Strict mode active. Queue unlock to edit or cancel.");
    EXPECT_EQ(strictUnlockButtonTitle(none, none, kNow), u"Queue Unlock");
    EXPECT_EQ(strictUnlockButtonTitle(requested, queued, kNow), u"Unlock in 50m");
    EXPECT_EQ(strictUnlockButtonTitle(requested, none, kNow), u"Queue Unlock");
    EXPECT_EQ(breakPillText(false, 0), u"Take Break");
    EXPECT_EQ(breakPillText(true, 600), u"On Break (10m)");
}

// Builds a group with the given number of each kind of target. The running index keeps names and
// identifiers distinct and predictable, such as org.app0 and site0.example, so that other tests
// can expect them by text.
AppGroup groupWith(int apps, int hosts, int keywords, bool adult)
{
    AppGroup group;
    // The name carries markup on purpose: the row content must hand it on unchanged, which the
    // icon test checks for each of its rows.
    group.name = QStringLiteral("Focus <b>group</b>");
    for (int index = 0; index < apps; ++index)
        group.appTargets.append({QStringLiteral("App %1").arg(index), QStringLiteral("org.app%1").arg(index)});
    for (int index = 0; index < hosts; ++index)
        group.websiteHosts.append(QStringLiteral("site%1.example").arg(index));
    for (int index = 0; index < keywords; ++index)
        group.websiteKeywords.append(QStringLiteral("word%1").arg(index));
    group.blocksAdultSites = adult;
    return group;
}

// Applications and hosts together decide between icons and none: 3 + 2 = 5 still gives five icons,
// 3 + 3 = 6 gives none. Keywords and the adult flag take no icon and don't count towards that
// limit. The summary is filled in either way.
TEST(RulesPanelRows, IconsOrSummaryByTargetCount)
{
    const struct
    {
        int apps, hosts, keywords;
        bool adult;
        int icons;
        // A null pointer here stands for an absent text, not an empty one; the check below turns
        // it into an empty optional before comparing.
        const char* keywordText;
        const char* summary;
    } cases[] = {
        {3, 2, 0, false, 5, nullptr, "3 apps · 2 sites"},
        {3, 3, 0, false, 0, nullptr, "3 apps · 3 sites"},
        {1, 0, 2, true, 1, "2 keywords", "1 apps · 2 keywords · adult sites"},
        {6, 0, 0, true, 0, nullptr, "6 apps · adult sites"},
        {0, 0, 1, false, 0, "1 keyword", "1 keywords"},
        {1, 0, 1, false, 1, "1 keyword", "1 apps · 1 keywords"},
        {0, 0, 0, false, 0, nullptr, "No targets"},
    };
    for (const auto& c : cases) {
        const GroupRowContent content = groupRowContent(groupWith(c.apps, c.hosts, c.keywords, c.adult), true);
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(content.iconTargets.size(), c.icons);
        EXPECT_EQ(content.keywordCountText,
                  c.keywordText ? std::optional(QString::fromUtf8(c.keywordText)) : std::nullopt);
        EXPECT_EQ(content.summaryText, QString::fromUtf8(c.summary));
        EXPECT_EQ(content.name, u"Focus <b>group</b>");
    }
}

// Two applications and one host stay within the icon limit, so each of them gets a target. The id
// puts app- before a bundle identifier and web- before a host, which keeps the two kinds apart
// even if their texts were equal.
TEST(RulesPanelRows, IconsListApplicationsBeforeHostsWithTheirIds)
{
    const GroupRowContent content = groupRowContent(groupWith(2, 1, 0, false), true);
    QStringList ids;
    for (const GroupIconTarget& target : content.iconTargets)
        ids.append(target.id());
    EXPECT_EQ(ids, (QStringList{QStringLiteral("app-org.app0"), QStringLiteral("app-org.app1"),
                                QStringLiteral("web-site0.example")}));
    // The tooltip takes the application's display name, while its id is made from the bundle
    // identifier.
    EXPECT_EQ(content.iconTargets[0].tooltip, u"App 0");
}

// Both rows come from the same group, so the differences in tooltip, opacity and canDelete can
// only come from the second argument. The row doesn't work out by itself whether the group is in
// use; the caller has to tell it.
TEST(RulesPanelRows, AGroupInUseHasADimmedDeleteWithItsReason)
{
    const GroupRowContent free = groupRowContent(groupWith(1, 0, 0, false), true);
    const GroupRowContent used = groupRowContent(groupWith(1, 0, 0, false), false);
    EXPECT_EQ(free.deleteTooltip, u"Delete app group");
    EXPECT_DOUBLE_EQ(free.deleteOpacity, 1.0);
    EXPECT_EQ(used.deleteTooltip, u"This group can't be deleted while it's used by an active block or recurring rule.");
    EXPECT_DOUBLE_EQ(used.deleteOpacity, 0.85);
    EXPECT_FALSE(used.canDelete);
}

// The plain starting point for the one-time cards: a block that ends the given seconds after the
// facts' own current time. Strict mode and breaks keep their defaults, and a test sets just what
// it is about.
OneTimeBlockFacts oneTime(double secondsLeft)
{
    OneTimeBlockFacts facts;
    facts.block.blockedUntil = kNow + secondsLeft;
    facts.groupName = QStringLiteral("Social");
    facts.now = kNow;
    return facts;
}

// With no strict lock in the facts, the card has neither strict line nor unlock pill and keeps its
// corner button. The detail line rounds up like the other counts: 61 s left reads 2m.
TEST(RulesPanelRows, TimeLineCountsMinutesOnly)
{
    const std::pair<double, const char*> cases[] = {
        {30, "One-time block · 1m left"}, {61, "One-time block · 2m left"}, {7200, "One-time block · 120m left"}};
    for (const auto& [seconds, line] : cases) {
        const RuleCardContent content = oneTimeCardContent(oneTime(seconds));
        EXPECT_EQ(content.detailLine, QString::fromUtf8(line));
        EXPECT_EQ(content.stateText, u"Active");
        EXPECT_TRUE(content.showsCornerButton);
        EXPECT_FALSE(content.strictLine);
        EXPECT_FALSE(content.unlockPill);
    }
}

// Line and pill appear and vanish together. They need a break limit and a break length above zero:
// a limit of 2 with a length of 0 shows nothing, nor does a used-up allowance. During a break the
// line gives the time left, 600 s as 10m, in place of the breaks left.
TEST(RulesPanelRows, BreaksLineAndPillFollowTheBreaks)
{
    const struct
    {
        qint64 limit, duration;
        bool onBreak;
        qint64 remaining;
        double breakLeft;
        const char* line;
        const char* pill;
        bool enabled;
    } cases[] = {
        {2, 10, false, 2, 0, "Breaks: 2 left", "Take Break", true},
        {2, 10, true, 1, 600, "On break · 10m left", "On Break (10m)", false},
        {2, 10, false, 0, 0, nullptr, nullptr, false},
        {0, 10, false, 0, 0, nullptr, nullptr, false},
        {2, 0, false, 2, 0, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        OneTimeBlockFacts facts = oneTime(3600);
        facts.block.breakLimitCount = c.limit;
        facts.block.breakDurationMinutes = c.duration;
        facts.isOnBreak = c.onBreak;
        facts.remainingBreaks = c.remaining;
        facts.breakSecondsLeft = c.breakLeft;
        const RuleCardContent content = oneTimeCardContent(facts);
        SCOPED_TRACE(c.line ? c.line : "no line");
        EXPECT_EQ(content.breaksLine, c.line ? std::optional(QString::fromUtf8(c.line)) : std::nullopt);
        // This has to stop the test on a mismatch, because the lines below read through the
        // optional, which must not be done when it is empty.
        ASSERT_EQ(content.breakPill.has_value(), c.pill != nullptr);
        if (c.pill) {
            EXPECT_EQ(content.breakPill->text, QString::fromUtf8(c.pill));
            EXPECT_EQ(content.breakPill->enabled, c.enabled);
            EXPECT_DOUBLE_EQ(content.breakPill->opacity, c.enabled ? 1.0 : 0.55);
        }
    }
}

TEST(RulesPanelRows, OneTimeCardsShowTheSameExactlyWhenTheirContentIsTheSame)
{
    // A card first seen 90 s before its block's end (a strict one with an unlock queued 10 minutes ahead, on a break
    // with 150 s left), seen again later or otherwise: alike exactly where the contents are.
    const auto first = [] {
        // At the start the block's 90 s read as 2 minutes, the unlock's 600 s as 10 and the
        // break's 150 s as 3. The cases below move these counts within their minute or over its
        // edge.
        OneTimeBlockFacts facts = oneTime(90);
        facts.isStrictLocked = true;
        facts.block.strictUnlockRequestedAt = kNow + -5;
        facts.queuedUnlockDate = kNow + 600;
        facts.block.breakLimitCount = 2;
        facts.block.breakDurationMinutes = 5;
        facts.isOnBreak = true;
        facts.remainingBreaks = 1;
        facts.breakSecondsLeft = 150;
        return facts;
    }();
    const struct
    {
        const char* name;
        std::function<void(OneTimeBlockFacts&)> change;
        // False doesn't promise that the cards look different. Extending the block from 90 s to
        // 100 s leaves it at 2 minutes, yet the answer is false because the end date itself has
        // changed.
        bool same;
    } cases[] = {
        {"the same moment", [](OneTimeBlockFacts&) {}, true},
        {"10 s later, every count in the same minute",
         [](OneTimeBlockFacts& f) {
             // After 10 s the block has 80 s left, the unlock 590 s and the break 140 s, which
             // still read as 2, 10 and 3 minutes.
             f.now = kNow + 10;
             f.breakSecondsLeft = 140;
         },
         true},
        {"31 s later, the block's last minute begins",
         [](OneTimeBlockFacts& f) {
             // After 31 s the block has 59 s left and drops from 2 minutes to 1, and the break's
             // 119 s drop from 3 to 2. The unlock, at 569 s, still reads 10.
             f.now = kNow + 31;
             f.breakSecondsLeft = 119;
         },
         false},
        {"the break's minute moves alone", [](OneTimeBlockFacts& f) { f.breakSecondsLeft = 119; }, false},
        {"the unlock's minute moves alone", [](OneTimeBlockFacts& f) { f.queuedUnlockDate = kNow + 540; }, false},
        {"off the break, its seconds move without showing",
         [](OneTimeBlockFacts& f) {
             // Leaving the break changes the card by itself, so the answer is false whatever the
             // seconds do.
             f.isOnBreak = false;
             f.breakSecondsLeft = 30;
         },
         false},
        {"another group's name", [](OneTimeBlockFacts& f) { f.groupName = QStringLiteral("Games"); }, false},
        {"a break used", [](OneTimeBlockFacts& f) { f.remainingBreaks = 0; }, false},
        {"the block extended within the minute", [](OneTimeBlockFacts& f) { f.block.blockedUntil = kNow + 100; },
         false},
        {"no longer strict-locked", [](OneTimeBlockFacts& f) { f.isStrictLocked = false; }, false},
    };
    for (const auto& c : cases) {
        OneTimeBlockFacts other = first;
        c.change(other);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(oneTimeCardsShowTheSame(first, other), c.same);
        // Asked both ways round, since the answer must not depend on which of the two facts was
        // seen first.
        EXPECT_EQ(oneTimeCardsShowTheSame(other, first), c.same);
        // Never alike where the contents differ.
        if (c.same) {
            // Only this direction is required: a true answer must mean equal contents, or a caller
            // relying on it would keep an outdated card. A false answer costs no more than making
            // the card again.
            EXPECT_EQ(oneTimeCardContent(first), oneTimeCardContent(other));
        }
    }
    // Off a break, the seconds of the break are not shown: they may move freely.
    OneTimeBlockFacts noBreak = first;
    noBreak.isOnBreak = false;
    OneTimeBlockFacts later = noBreak;
    // From 150 s to 10 s would be 3 minutes to 1 during a break; off the break the difference must
    // not count.
    later.breakSecondsLeft = 10;
    EXPECT_TRUE(oneTimeCardsShowTheSame(noBreak, later));
    EXPECT_EQ(oneTimeCardContent(noBreak), oneTimeCardContent(later));
    // Without a queued unlock shown, its date is not read.
    OneTimeBlockFacts notStrict = first;
    notStrict.isStrictLocked = false;
    OneTimeBlockFacts unlockMoved = notStrict;
    unlockMoved.queuedUnlockDate = kNow + 60;
    EXPECT_FALSE(oneTimeCardsShowTheSame(notStrict, unlockMoved)); // the facts differ, although nothing shows it
    // The date goes back first, so that the time is the only difference left. 20 s later the block
    // has 70 s to go, still 2 minutes.
    unlockMoved.queuedUnlockDate = notStrict.queuedUnlockDate;
    unlockMoved.now = kNow + 20;
    EXPECT_TRUE(oneTimeCardsShowTheSame(notStrict, unlockMoved));
    EXPECT_EQ(oneTimeCardContent(notStrict), oneTimeCardContent(unlockMoved));
}

// One set of facts is taken through three states in order: locked, locked with an unlock queued,
// and no longer locked. Each step builds on the fields set before it.
TEST(RulesPanelRows, StrictLockHidesTheDeleteAndOffersTheUnlock)
{
    OneTimeBlockFacts facts = oneTime(7200);
    facts.block.strictMode = true;
    facts.isStrictLocked = true;
    RuleCardContent content = oneTimeCardContent(facts);
    EXPECT_EQ(content.strictLine, u"Strict mode active. Queue unlock to edit or cancel.");
    ASSERT_TRUE(content.unlockPill);
    EXPECT_EQ(content.unlockPill->text, u"Queue Unlock");
    EXPECT_TRUE(content.unlockPill->enabled);
    EXPECT_FALSE(content.showsCornerButton);

    // Queuing the unlock doesn't lift the lock. The pill stays but is disabled and counts 3600 s
    // as 60m, and the corner button remains hidden.
    facts.block.strictUnlockRequestedAt = kNow;
    facts.queuedUnlockDate = kNow + 3600;
    content = oneTimeCardContent(facts);
    EXPECT_EQ(content.strictLine, u"Strict unlock queued · 60m left");
    EXPECT_EQ(content.unlockPill->text, u"Unlock in 60m");
    EXPECT_FALSE(content.unlockPill->enabled);
    EXPECT_FALSE(content.showsCornerButton);

    // strictMode and the queued request are still set here, so the card must follow isStrictLocked
    // alone when it drops the strict texts and brings the corner button back.
    facts.isStrictLocked = false;
    content = oneTimeCardContent(facts);
    EXPECT_FALSE(content.strictLine);
    EXPECT_FALSE(content.unlockPill);
    EXPECT_TRUE(content.showsCornerButton);
}

// The starting point for the recurring cards: a rule not applying now, with both of its 5-minute
// breaks left. The schedule is in minutes of the day, 1320 for 22:00 and 420 for 7:00, so it runs
// past midnight.
RecurringRuleFacts recurring()
{
    RecurringRuleFacts facts;
    facts.groupName = QStringLiteral("Games");
    // The condition's text is given ready-made and the card shows it as it is; changing the
    // condition in a test doesn't change this text.
    facts.conditionText = QStringLiteral("Scheduled 10:00 PM-7:00 AM");
    facts.now = kNow;
    facts.rule.condition = RecurringBlock::Condition::scheduled({1320, 420});
    facts.rule.breakLimitCount = 2;
    facts.rule.breakDurationMinutes = 5;
    facts.remainingBreaks = 2;
    return facts;
}

// A disabled state lasts only while its end lies ahead: an end at exactly the current time, or 30
// s ago, reads like no disabling at all. The break pill needs the rule to be active, while the
// breaks line shows in each row.
TEST(RulesPanelRows, StateDisabledLineAndBreakButtonFollowTheRule)
{
    const struct
    {
        bool active;
        std::optional<double> disabledFor;
        const char* state;
        const char* disabledLine;
        bool breakButton;
    } cases[] = {
        {true, std::nullopt, "Active", nullptr, true},
        {false, std::nullopt, "", nullptr, false},
        {false, 900.0, "Disabled", "Disabled for 15 minutes", false},
        {false, 30.0, "Disabled", "Disabled for 1 minute", false},
        {false, 0.0, "", nullptr, false},
        {false, -30.0, "", nullptr, false},
    };
    for (const auto& c : cases) {
        RecurringRuleFacts facts = recurring();
        facts.isActive = c.active;
        // This asks whether a value is present, not whether it is zero, so the 0.0 row does set an
        // end date equal to the current time.
        if (c.disabledFor)
            facts.rule.temporaryDisableUntil = kNow + *c.disabledFor;
        const RuleCardContent content = recurringCardContent(facts);
        SCOPED_TRACE(c.state);
        EXPECT_EQ(content.stateText, QString::fromUtf8(c.state));
        EXPECT_EQ(content.stateIsAccent, c.active);
        EXPECT_EQ(content.disabledLine,
                  c.disabledLine ? std::optional(QString::fromUtf8(c.disabledLine)) : std::nullopt);
        EXPECT_EQ(content.breakPill.has_value(), c.breakButton);
        // The breaks line does not depend on the rule applying now.
        EXPECT_EQ(content.breaksLine, u"Breaks: 2 left");
        EXPECT_EQ(content.detailLine, u"Scheduled 10:00 PM-7:00 AM");
    }
}

// Missing progress and zero progress are different: the first gives no bar, the second an empty
// one. Use beyond the limit is held at a full bar, 1.7 becoming 1.0, and a rule without a usage
// limit gets no bar even when progress is given.
TEST(RulesPanelRows, UsageBarOnlyForUsageLimitsAndClamped)
{
    const struct
    {
        RecurringBlock::Condition condition;
        std::optional<double> progress;
        std::optional<double> bar;
    } cases[] = {
        {RecurringBlock::Condition::usageLimit(30), std::nullopt, std::nullopt},
        {RecurringBlock::Condition::usageLimit(30), 0.0, 0.0},
        {RecurringBlock::Condition::usageLimit(30), 0.4, 0.4},
        {RecurringBlock::Condition::usageLimit(30), 1.7, 1.0},
        {RecurringBlock::Condition::always(), 0.5, std::nullopt},
    };
    for (const auto& c : cases) {
        RecurringRuleFacts facts = recurring();
        facts.rule.condition = c.condition;
        facts.usageProgress = c.progress;
        EXPECT_EQ(recurringCardContent(facts).usageProgress, c.bar);
    }
}

// The corner button is the way to the rule's options, so it must be gone while the lock holds.
// Clearing isStrictLocked brings it back although strictMode stays set.
TEST(RulesPanelRows, StrictLockedRuleHasNoWayToItsOptions)
{
    RecurringRuleFacts facts = recurring();
    facts.isActive = true;
    facts.rule.strictMode = true;
    facts.isStrictLocked = true;
    RuleCardContent content = recurringCardContent(facts);
    EXPECT_FALSE(content.showsCornerButton);
    EXPECT_EQ(content.unlockPill->text, u"Queue Unlock");
    facts.isStrictLocked = false;
    content = recurringCardContent(facts);
    EXPECT_TRUE(content.showsCornerButton);
    EXPECT_FALSE(content.unlockPill);
}

// Checks recurringCardCountsDown against the cards themselves: each case is made once at the
// starting time and again at several later ones. If a new kind of countdown is added to the card
// but not to that function, a case for it here would fail.
TEST(RulesPanelRows, ACardThatCountsNothingDownIsTheSameAtAnyTime)
{
    // The page makes a card again at a new time only when it counts something down: every other card must read
    // the same at any later time, and a counting card must be seen to change.
    const struct
    {
        const char* name;
        std::function<void(RecurringRuleFacts&)> facts;
    } cases[] = {
        {"scheduled, not applying", [](RecurringRuleFacts&) {}},
        {"active", [](RecurringRuleFacts& f) { f.isActive = true; }},
        {"active and on break",
         [](RecurringRuleFacts& f) {
             f.isActive = true;
             f.isOnBreak = true;
             f.breakSecondsLeft = 240;
         }},
        {"usage limit",
         [](RecurringRuleFacts& f) {
             f.rule.condition = RecurringBlock::Condition::usageLimit(30);
             f.usageProgress = 0.5;
         }},
        {"strict and locked",
         [](RecurringRuleFacts& f) {
             f.rule.strictMode = true;
             f.isStrictLocked = true;
             // Here the unlock date is set without a request; the next case sets both, so the two
             // fields are tried apart and together.
             f.queuedUnlockDate = kNow + 3600;
         }},
        {"strict unlock queued",
         [](RecurringRuleFacts& f) {
             f.rule.strictMode = true;
             f.isStrictLocked = true;
             f.rule.strictUnlockRequestedAt = kNow - 60;
             f.queuedUnlockDate = kNow + 3600;
         }},
        {"disabled for a while", [](RecurringRuleFacts& f) { f.rule.temporaryDisableUntil = kNow + 900; }},
        {"disabled until a moment past", [](RecurringRuleFacts& f) { f.rule.temporaryDisableUntil = kNow - 900; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecurringRuleFacts facts = recurring();
        c.facts(facts);
        const RuleCardContent atFirst = recurringCardContent(facts);
        bool changes = false;
        // The times lie on both sides of the edges in the cases: a minute at 59 and 61 s, the end
        // of the 900 s disabling at 899 and 901 s, the unlock due at 3600 s, and lastly a whole
        // day.
        for (const double later : {1.0, 59.0, 61.0, 899.0, 901.0, 3600.0, 86'400.0}) {
            RecurringRuleFacts then = facts;
            // Only the current time moves. Break seconds and usage progress are fields of their
            // own and keep their values, so this finds just those changes that the card works out
            // from the time.
            then.now = kNow + later;
            changes = changes || recurringCardContent(then) != atFirst;
        }
        // The case whose disabling is already over may be reported as counting down without any
        // change to show for it, so nothing is asked of it then. If it is reported as not
        // counting, its card must still stay the same.
        if (!recurringCardCountsDown(facts)) {
            EXPECT_FALSE(changes);
        } else if (std::string_view(c.name) != "disabled until a moment past") {
            EXPECT_TRUE(changes);
        }
    }
}

// The expected flags go by position. Strict mode without a lock takes away only the second choice;
// a lock or a running break takes away all three.
TEST(RulesPanelRows, ChoicesThatCouldOnlyFailAreDisabled)
{
    const struct
    {
        bool strict, locked, onBreak;
        RuleOptionsAvailability expected;
    } cases[] = {
        {false, false, false, {true, true, true}},
        {true, false, false, {true, false, true}},
        {false, false, true, {false, false, false}},
        {true, true, false, {false, false, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ruleOptionsAvailability(c.strict, c.locked, c.onBreak), c.expected)
            << c.strict << c.locked << c.onBreak;
}

// Makes a rule with just the fields the sorting test compares. The id is fixed by the caller,
// because a random one would leave the order of rules created at the same time to chance.
RecurringBlock rule(RecurringBlock::Condition condition, double createdAt, const char* id)
{
    RecurringBlock block;
    block.condition = condition;
    block.createdAt = Date::fromSecondsSince1970(createdAt);
    block.id = QUuid::fromString(QString::fromUtf8(id));
    return block;
}

// Kind outranks age: the usage limit comes first although it is the oldest, and the always rule
// last although it is the newest. Among the scheduled rules 450 precedes the two at 400, and
// between those the greater id, ending in B, wins.
TEST(RulesPanelRows, RecurringRulesByKindThenNewestThenGreaterId)
{
    QList<RecurringBlock> rules{
        rule(RecurringBlock::Condition::always(), 500, "{00000000-0000-0000-0000-000000000001}"),
        rule(RecurringBlock::Condition::scheduled({60, 120}), 400, "{00000000-0000-0000-0000-00000000000A}"),
        rule(RecurringBlock::Condition::scheduled({60, 120}), 400, "{00000000-0000-0000-0000-00000000000B}"),
        rule(RecurringBlock::Condition::scheduled({60, 120}), 450, "{00000000-0000-0000-0000-000000000002}"),
        rule(RecurringBlock::Condition::usageLimit(30), 1, "{00000000-0000-0000-0000-000000000003}"),
    };
    sortRecurringBlocks(rules);
    QStringList order;
    // The last digit is enough to tell the rules apart. QUuid writes its text in lower case, hence
    // b and a in the expected order.
    for (const RecurringBlock& block : rules)
        order.append(block.id.toString(QUuid::WithoutBraces).right(1));
    EXPECT_EQ(order, (QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("b"), QStringLiteral("a"),
                                  QStringLiteral("1")}));
}

TEST(RulesPanelRows, RunningBlocksDropThoseThatHaveEnded)
{
    SessionBlock ended;
    // A block whose end is exactly now counts as ended, so its end must lie later than the given
    // time to be kept.
    ended.blockedUntil = kNow;
    SessionBlock older;
    older.startedAt = kNow - 600;
    older.blockedUntil = kNow + 60;
    SessionBlock newer;
    newer.startedAt = kNow - 60;
    newer.blockedUntil = kNow + 60;
    // The two running blocks end together and are passed oldest first, so the reversed result
    // shows that the later start decides the order.
    const QList<SessionBlock> running = runningOneTimeBlocks({ended, older, newer}, kNow);
    EXPECT_EQ(running, (QList<SessionBlock>{newer, older}));
}

// The options are minutes: 1 to 60 singly, then by 15 up to 180, by 30 up to 480 and by 60 up to
// 1440. That makes 60 + 8 + 10 + 16 = 94. The slices are taken where one step gives way to the
// next.
TEST(RulesPanelRows, OptionsAreTheFourRuns)
{
    const QList<qint64>& options = activeBlockDurationOptions();
    EXPECT_EQ(options.size(), 94);
    EXPECT_EQ(options.mid(58, 5), (QList<qint64>{59, 60, 75, 90, 105}));
    EXPECT_EQ(options.mid(67, 3), (QList<qint64>{180, 210, 240}));
    EXPECT_EQ(options.mid(77, 3), (QList<qint64>{480, 540, 600}));
    EXPECT_EQ(options.last(), 1440);
}

// A strict block may not be shortened, so its list starts at the remaining time and goes on with
// the longer options. 100 is put in front of the 32 options from 105 up, giving 33; 90 is an
// option already and isn't repeated; 1500 exceeds them all and stands alone. Other blocks get the
// full list.
TEST(RulesPanelRows, StrictBlocksOfferTheirRemainingTimeAndLonger)
{
    const struct
    {
        bool strict;
        qint64 remaining;
        qsizetype count;
        QList<qint64> first;
        qint64 opensOn;
    } cases[] = {
        {false, 67, 94, {1, 2}, 60},           {false, 195, 94, {1, 2}, 180},      {true, 8, 87, {8, 9, 10}, 8},
        {true, 100, 33, {100, 105, 120}, 100}, {true, 90, 33, {90, 105, 120}, 90}, {true, 1500, 1, {1500}, 1500},
    };
    for (const auto& c : cases) {
        const QList<qint64> options = availableDurationOptions(c.strict, c.remaining);
        SCOPED_TRACE(c.remaining);
        EXPECT_EQ(options.size(), c.count);
        EXPECT_EQ(options.first(c.first.size()), c.first);
        // The nearest option is chosen: 67 is 7 from 60 and 8 from 75, so 60. At 195 both 180 and
        // 210 are 15 away, and the smaller wins.
        EXPECT_EQ(options[closestOptionIndex(options, c.remaining)], c.opensOn);
    }
    // An empty list also gives 0, which is no valid position in it, so a caller has to check for
    // an empty list before using the index.
    EXPECT_EQ(closestOptionIndex({}, 5), 0);
}

// 430 s is a little over 7 minutes and gives 8. Rounding up keeps the result from falling short of
// the time really left, and an end already past still gives 1.
TEST(RulesPanelRows, RemainingMinutesRoundUpAndNeverDropBelowOne)
{
    EXPECT_EQ(remainingMinutes(kNow + 20, kNow), 1);
    EXPECT_EQ(remainingMinutes(kNow + 430, kNow), 8);
    EXPECT_EQ(remainingMinutes(kNow - 5, kNow), 1);
    EXPECT_EQ(remainingMinutes(kNow + 7200, kNow), 120);
}

} // namespace
} // namespace vesper::ui

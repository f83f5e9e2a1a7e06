// The choices of the automatic labelling made without the model: which targets are unlabelled, which are
// distracting by the rules, the identity of a set, and what fills the gaps of the model's answer.

#include "ui/trends/AutoLabelPlan.h"

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

using Label = ProductivityLabel;

// The duration is the same for every target because these tests depend on identifiers and sources,
// not on usage time. The kind defaults to app even when the identifier starts with "web:", so
// website cases that care must pass it.
ProductivityTarget target(const QString& identifier, const QString& title,
                          ProductivityTarget::Kind kind = ProductivityTarget::Kind::app)
{
    return {.identifier = identifier, .kind = kind, .title = title, .duration = 600};
}

TEST(AutoLabelPlan, StoredLabelsAreFoundUnderTheNormalisedIdentifier)
{
    // The first identifier has capitals and surrounding spaces, while the stored key is
    // "org.editor", so it is matched only after trimming and lower-casing. Neutral is a stored
    // label like the others, so org.music is not reported as unlabelled.
    const QList<ProductivityTarget> targets{target(" Org.Editor ", "Editor"), target("web:news.example", "news"),
                                            target("org.music", "Music")};
    const LabelMap stored{{"org.editor", Label::productive}, {"org.music", Label::neutral}};
    const QList<ProductivityTarget> unlabelled = unlabelledTargets(targets, stored);
    // Stops the test before first() is called on an empty list.
    ASSERT_EQ(unlabelled.size(), 1);
    EXPECT_EQ(unlabelled.first().identifier, "web:news.example");
}

TEST(AutoLabelPlan, BlockedTargetsAreDistractingBeforeAnyRequest)
{
    // Blocked hosts are listed bare, whereas a website target's identifier carries the "web:"
    // prefix. The match has to bridge the two, and the resulting map is still keyed by the full
    // prefixed identifier.
    trends::DefaultLabelSources sources;
    sources.blockedBundleIdentifiers = {"org.game"};
    sources.blockedHosts = {"video.example"};
    const QList<ProductivityTarget> targets{
        target("org.game", "Game"), target("web:video.example", "video.example", ProductivityTarget::Kind::website),
        target("org.unknown", "Unknown")};
    // org.unknown matches no rule and is left out of the map instead of being marked neutral, so
    // it can still be told apart as undecided.
    const LabelMap labels = distractingDefaults(targets, sources);
    EXPECT_EQ(labels, (LabelMap{{"org.game", Label::distracting}, {"web:video.example", Label::distracting}}));
}

TEST(AutoLabelPlan, TheFingerprintIsTheSortedIdentifiers)
{
    // The targets are given out of order, and titles play no part: web:b, a.app, c.app becomes
    // a.app, c.app, web:b joined by bars. The same set in another order therefore gives the same
    // fingerprint.
    EXPECT_EQ(autoLabelFingerprint({target("web:b", "b"), target("a.app", "A"), target("c.app", "C")}),
              "a.app|c.app|web:b");
    EXPECT_EQ(autoLabelFingerprint({}), "");
}

TEST(AutoLabelPlan, TargetsTheModelLeftOutGetTheirDefaultOrNeutral)
{
    trends::DefaultLabelSources sources;
    sources.blockedBundleIdentifiers = {"org.game"};
    // One target for each source of a label: org.game is blocked, org.mystery is known to nothing,
    // and org.mail has a built-in productive label that the model's answer can override.
    const QList<ProductivityTarget> targets{target("org.game", "Game"), target("org.mystery", "Mystery"),
                                            target("org.mail", "Mail")};
    // What the model says wins over the built-in label.
    EXPECT_EQ(completedLabels(targets, {{"org.mail", Label::distracting}}, sources),
              (LabelMap{{"org.game", Label::distracting},
                        {"org.mystery", Label::neutral},
                        {"org.mail", Label::distracting}}));
    // Without an answer from the model, org.mail falls back to its built-in productive label. That
    // is the one difference from the completed map above, and it shows that the distracting label
    // there came from the model.
    EXPECT_EQ(
        defaultLabels(targets, sources),
        (LabelMap{{"org.game", Label::distracting}, {"org.mystery", Label::neutral}, {"org.mail", Label::productive}}));
}

} // namespace
} // namespace vesper::ui

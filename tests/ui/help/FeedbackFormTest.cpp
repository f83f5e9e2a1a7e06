// The feedback form's rules without a window: what counts as a character, when sending is possible, and what the
// sheet shows for each state of its presenter.

#include "ui/help/FeedbackForm.h"

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

// Repeats the unit count times. The result has count scalars only when the unit itself is one
// scalar, as the default "a" is; a flag as unit would give twice as many.
QString scalars(int count, const QString& unit = QStringLiteral("a"))
{
    return unit.repeated(count);
}

TEST(FeedbackForm, CategoriesStandInOrderWithTheirWireTexts)
{
    const auto& categories = feedbackCategories();
    // An assertion that stops the test, because the checks below index the first three entries.
    ASSERT_EQ(categories.size(), 3u);
    EXPECT_EQ(categories[0].rawValue, "General");
    EXPECT_EQ(categories[1].rawValue, "Bug");
    EXPECT_EQ(categories[2].rawValue, "Feature request");
    EXPECT_EQ(categories[0].placeholder, "Share anything that's on your mind...");
    EXPECT_EQ(categories[1].placeholder, "What went wrong? Steps to reproduce are especially helpful.");
    EXPECT_EQ(categories[2].placeholder, "Describe the feature and what problem it would solve for you.");
    // Looking up each raw text must lead back to its own category, so two categories can't share a
    // text.
    for (const auto& entry : categories)
        EXPECT_EQ(feedbackCategory(entry.rawValue), entry.category) << entry.rawValue.toStdString();
    // The lookup is exact, including case: "Feature request" is known and "Feature Request" is
    // not. An unknown text gives no value instead of falling back to the general category.
    EXPECT_EQ(feedbackCategory(QStringLiteral("Feature Request")), std::nullopt);
    EXPECT_EQ(feedbackCategory(QStringLiteral("general")), std::nullopt);
}

TEST(FeedbackForm, LengthsAreUnicodeScalars)
{
    // QString::size() counts UTF-16 units and would give other numbers: the flag has 2 scalars but
    // 4 units, the family 5 scalars but 8 units. Counting visible characters would differ as well,
    // giving 1 for both. A carriage return followed by a line feed counts as two, so "a\nb\r\n"
    // has 5.
    const struct
    {
        const char* name;
        QString text;
        int scalars;
    } cases[] = {
        {"empty", QString(), 0},
        {"ascii", QStringLiteral("Hello"), 5},
        {"a letter outside the basic plane is one scalar, two UTF-16 units", QString::fromUtf8("\xF0\x9F\x98\x80"), 1},
        {"a flag is two regional indicators", QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 2},
        {"a joined family is three people and two joiners",
         QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"), 5},
        {"a letter with a combining accent", QString::fromUtf8("e\xCC\x81"), 2},
        {"a lone surrogate still counts once", QString(QChar(0xD83D)) + u'x', 2},
        {"line breaks count", QStringLiteral("a\nb\r\n"), 5},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(unicodeScalarCount(testCase.text), testCase.scalars);
    }
}

TEST(FeedbackForm, SendingNeedsTextWithinTheLimitAsTyped)
{
    // One flag is 2 scalars and 4 UTF-16 units. A thousand of them make exactly 2000 scalars,
    // which fits, while a count by units would see 4000 and refuse.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    // The last entry has 2 + 1999 + 2 = 2003 scalars as typed and 1999 once trimmed, and it must
    // be refused. Blank text can't be sent either, yet it is not over the limit, so the two
    // answers need separate columns.
    const struct
    {
        const char* name;
        QString text;
        bool isSubmitting;
        bool canSubmit;
        bool overLimit;
    } cases[] = {
        {"empty", QString(), false, false, false},
        {"blanks and line breaks only", QStringLiteral("  \n\t \n"), false, false, false},
        {"a word", QStringLiteral("Great app"), false, true, false},
        {"a word while sending", QStringLiteral("Great app"), true, false, false},
        {"exactly the limit", scalars(2000), false, true, false},
        {"one scalar over", scalars(2001), false, false, true},
        {"flags counted per scalar: 1000 flags fit", flag.repeated(1000), false, true, false},
        {"flags counted per scalar: one more letter does not", flag.repeated(1000) + u'x', false, false, true},
        {"trimmed it fits, as typed it does not", QStringLiteral("  ") + scalars(1999) + QStringLiteral("\n\n"), false,
         false, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(canSubmitFeedback(testCase.text, testCase.isSubmitting, 2000), testCase.canSubmit);
        EXPECT_EQ(isFeedbackOverLimit(testCase.text, 2000), testCase.overLimit);
    }
}

TEST(FeedbackForm, TheSendOperationMeasuresTheTrimmedText)
{
    EXPECT_EQ(trimmedFeedback(QStringLiteral("  \tHello there \n")), "Hello there");
    // Here 2004 scalars are trimmed to 2000 and accepted, although the form's own check, which
    // measures the text as typed, would refuse them. The form is thus the stricter of the two.
    EXPECT_TRUE(isSendableFeedback(trimmedFeedback(QStringLiteral("\n\n") + scalars(2000) + QStringLiteral("\n\n"))));
    EXPECT_FALSE(isSendableFeedback(trimmedFeedback(scalars(2001))));
    // Blanks trim to an empty text, which the operation refuses on its own, without relying on a
    // disabled button.
    EXPECT_FALSE(isSendableFeedback(trimmedFeedback(QStringLiteral(" \n "))));
}

TEST(FeedbackForm, TheCounterShowsLengthOverTheMaximum)
{
    // The counter uses the same scalar count, so an e with a combining accent shows as 2. The
    // length is neither capped at the maximum nor given a thousands separator.
    EXPECT_EQ(feedbackCounterText(QString(), 2000), "0/2000");
    EXPECT_EQ(feedbackCounterText(QString::fromUtf8("e\xCC\x81"), 2000), "2/2000");
    EXPECT_EQ(feedbackCounterText(scalars(12345), 2000), "12345/2000");
}

TEST(FeedbackForm, WhatTheSheetShowsForItsPresentersState)
{
    // The expected contents build on one another: typed copies empty, and sending, failed and
    // thanks copy typed. A change to one of the first two therefore reaches the states derived
    // from it. Fields not set here keep the struct's defaults.
    FeedbackFormContent empty;
    empty.counterText = QStringLiteral("0/2000");
    empty.placeholder = QStringLiteral("Share anything that's on your mind...");
    empty.sendTitle = QStringLiteral("Send Feedback");
    empty.sendFillOpacity = 0.35;

    FeedbackFormContent typed = empty;
    typed.counterText = QStringLiteral("5/2000");
    typed.placeholder.reset();
    typed.canSubmit = true;
    typed.sendFillOpacity = 1.0;
    typed.emailRowAddress = QStringLiteral("ann@example.com");

    // While sending, the typed text still counts and the address row stays. What changes is that
    // the form can be neither sent again nor closed, and the button is dimmed with a spinner.
    FeedbackFormContent sending = typed;
    sending.canSubmit = false;
    sending.sendFillOpacity = 0.35;
    sending.sendTitle = QStringLiteral("Sending...");
    sending.showsSpinner = true;
    sending.canClose = false;

    // A failure adds its text and changes nothing else, so the form can be sent again at once.
    FeedbackFormContent failed = typed;
    failed.errorText = QStringLiteral("Auth failed (HTTP 500).");

    // Any typed text hides the placeholder, even " \n ", which counts 3. Sending and the dimmed
    // button stay as in the empty form.
    FeedbackFormContent blanks = empty;
    blanks.counterText = QStringLiteral("3/2000");
    blanks.placeholder.reset();

    FeedbackFormContent bugPlaceholder = empty;
    bugPlaceholder.placeholder = QStringLiteral("What went wrong? Steps to reproduce are especially helpful.");

    // Thanks is a flag on top of the typed content; the remaining fields are still worked out from
    // the text and address.
    FeedbackFormContent thanks = typed;
    thanks.showsThanks = true;

    const QString ann = QStringLiteral("ann@example.com");
    const struct
    {
        const char* name;
        FeedbackFormState state;
        FeedbackFormContent expected;
    } cases[] = {
        {"empty, no address", {}, empty},
        {"blanks hide the placeholder but cannot be sent", {.text = QStringLiteral(" \n ")}, blanks},
        {"the placeholder follows the category", {.category = FeedbackCategory::bug}, bugPlaceholder},
        {"typed with an address", {.text = QStringLiteral("Hello"), .userEmail = ann}, typed},
        {"an empty address shows no row",
         {.text = QStringLiteral("Hello"), .userEmail = QString()},
         [&] {
             // An address that is present but empty must act like a missing one, so the
             // expectation is the typed form without its address row.
             FeedbackFormContent content = typed;
             content.emailRowAddress.reset();
             return content;
         }()},
        {"sending", {.text = QStringLiteral("Hello"), .userEmail = ann, .isSubmitting = true}, sending},
        {"failed", {.text = QStringLiteral("Hello"), .userEmail = ann, .submissionError = failed.errorText}, failed},
        {"an empty failure text shows no row",
         {.text = QStringLiteral("Hello"), .userEmail = ann, .submissionError = QString()},
         typed},
        {"sent", {.text = QStringLiteral("Hello"), .userEmail = ann, .didSubmit = true}, thanks},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const FeedbackFormContent content = feedbackFormContent(testCase.state);
        // The fields are compared one by one, so a failure names the field that differs. A field
        // added to the content needs its own check here, or a wrong value goes unnoticed.
        EXPECT_EQ(content.showsThanks, testCase.expected.showsThanks);
        EXPECT_EQ(content.counterText, testCase.expected.counterText);
        EXPECT_EQ(content.counterOverLimit, testCase.expected.counterOverLimit);
        EXPECT_EQ(content.placeholder, testCase.expected.placeholder);
        EXPECT_EQ(content.emailRowAddress, testCase.expected.emailRowAddress);
        EXPECT_EQ(content.errorText, testCase.expected.errorText);
        EXPECT_EQ(content.canSubmit, testCase.expected.canSubmit);
        EXPECT_EQ(content.sendTitle, testCase.expected.sendTitle);
        EXPECT_EQ(content.showsSpinner, testCase.expected.showsSpinner);
        EXPECT_EQ(content.canClose, testCase.expected.canClose);
        EXPECT_DOUBLE_EQ(content.sendFillOpacity, testCase.expected.sendFillOpacity);
    }
}

} // namespace
} // namespace vesper::ui

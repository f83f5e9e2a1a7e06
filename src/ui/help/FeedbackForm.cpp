/*
 * Works out what the form shows and allows as functions of their arguments alone, so the same
 * state gives the same content. feedbackFormContent() puts the single answers together for the
 * sheet. Length is measured on two different texts: the counter and the send button take the text
 * as typed, while isSendableFeedback() expects one that trimmedFeedback() has already cut.
 */
#include "ui/help/FeedbackForm.h"

namespace vesper::ui {

const std::array<FeedbackCategoryPresentation, 3>& feedbackCategories()
{
    static const std::array<FeedbackCategoryPresentation, 3> categories{{
        {FeedbackCategory::general, QStringLiteral("General"), QStringLiteral("bubbles"),
         QStringLiteral("Share anything that's on your mind...")},
        {FeedbackCategory::bug, QStringLiteral("Bug"), QStringLiteral("ladybug"),
         QStringLiteral("What went wrong? Steps to reproduce are especially helpful.")},
        {FeedbackCategory::featureRequest, QStringLiteral("Feature request"), QStringLiteral("sparkles"),
         QStringLiteral("Describe the feature and what problem it would solve for you.")},
    }};
    return categories;
}

const FeedbackCategoryPresentation& presentation(FeedbackCategory category)
{
    // The enum value serves as the index, so the table must keep the enum's order: bug is 1 and
    // finds the second entry.
    return feedbackCategories()[static_cast<std::size_t>(category)];
}

std::optional<FeedbackCategory> feedbackCategory(const QString& rawValue)
{
    for (const FeedbackCategoryPresentation& entry : feedbackCategories()) {
        if (entry.rawValue == rawValue)
            return entry.category;
    }
    return std::nullopt;
}

int unicodeScalarCount(const QString& text)
{
    // A surrogate pair is one scalar; a lone surrogate, which no scalar can hold, still counts once.
    int count = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        // The letter "a" and an emoji beyond U+FFFF make three UTF-16 units; the emoji's second
        // half is skipped, which gives 2. The bound check keeps a high surrogate at the very end
        // from reading past the text.
        if (text.at(index).isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
            ++index;
        ++count;
    }
    return count;
}

QString trimmedFeedback(const QString& text)
{
    return text.trimmed();
}

bool isSendableFeedback(const QString& trimmed, int maxCharacters)
{
    return !trimmed.isEmpty() && unicodeScalarCount(trimmed) <= maxCharacters;
}

QString feedbackCounterText(const QString& text, int maxCharacters)
{
    return QStringLiteral("%1/%2").arg(unicodeScalarCount(text)).arg(maxCharacters);
}

bool isFeedbackOverLimit(const QString& text, int maxCharacters)
{
    return unicodeScalarCount(text) > maxCharacters;
}

bool canSubmitFeedback(const QString& text, bool isSubmitting, int maxCharacters)
{
    // With a limit of 2000, 2000 letters and one trailing space count 2001 and keep the button
    // disabled, although the trimmed text would pass isSendableFeedback().
    return !isSubmitting && !trimmedFeedback(text).isEmpty() && unicodeScalarCount(text) <= maxCharacters;
}

FeedbackFormContent feedbackFormContent(const FeedbackFormState& state)
{
    FeedbackFormContent content;
    content.showsThanks = state.didSubmit;
    content.counterText = feedbackCounterText(state.text, state.maxCharacters);
    content.counterOverLimit = isFeedbackOverLimit(state.text, state.maxCharacters);
    if (state.text.isEmpty())
        content.placeholder = presentation(state.category).placeholder;
    // An empty address or error text counts as none, so no row appears without words in it.
    if (state.userEmail && !state.userEmail->isEmpty())
        content.emailRowAddress = state.userEmail;
    if (state.submissionError && !state.submissionError->isEmpty())
        content.errorText = state.submissionError;
    content.canSubmit = canSubmitFeedback(state.text, state.isSubmitting, state.maxCharacters);
    content.sendTitle = state.isSubmitting ? QStringLiteral("Sending...") : QStringLiteral("Send Feedback");
    content.showsSpinner = state.isSubmitting;
    content.canClose = !state.isSubmitting;
    content.sendFillOpacity = content.canSubmit ? 1.0 : 0.35;
    return content;
}

} // namespace vesper::ui

#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vesper::ui {

/// What the feedback is about; the raw value is the category text sent with it.
enum class FeedbackCategory { general, bug, featureRequest };

/// How a category appears in the form: its pill and the editor's placeholder.
struct FeedbackCategoryPresentation
{
    FeedbackCategory category;
    /// The pill's text and the category text on the wire.
    QString rawValue;
    QString iconName;
    QString placeholder;
};

/// The categories in the order their pills stand.
const std::array<FeedbackCategoryPresentation, 3>& feedbackCategories();
const FeedbackCategoryPresentation& presentation(FeedbackCategory category);
std::optional<FeedbackCategory> feedbackCategory(const QString& rawValue);

/// The most Unicode scalars a feedback message may have.
inline constexpr int kFeedbackMaxCharacters = 2000;

/// The length the form counts: Unicode scalars, so a flag or a letter with a combining accent counts as several.
int unicodeScalarCount(const QString& text);
/// The text without white space and line breaks at either end.
QString trimmedFeedback(const QString& text);
/// What the send operation accepts: the trimmed text neither empty nor longer than the limit.
bool isSendableFeedback(const QString& trimmed, int maxCharacters = kFeedbackMaxCharacters);

/// The form's counter, "<length>/<max>", and whether it is over the limit (drawn red).
QString feedbackCounterText(const QString& text, int maxCharacters);
bool isFeedbackOverLimit(const QString& text, int maxCharacters);
/// Whether the send button is enabled: not sending, something besides blanks, and the text as typed (untrimmed)
/// within the limit.
bool canSubmitFeedback(const QString& text, bool isSubmitting, int maxCharacters);

/// What the feedback sheet shows for its presenter's state.
struct FeedbackFormContent
{
    /// The thank-you state instead of the form.
    bool showsThanks = false;
    QString counterText;
    /// The counter in red.
    bool counterOverLimit = false;
    /// The category's placeholder, only while the text is exactly empty.
    std::optional<QString> placeholder;
    /// The include-e-mail row with this address; none without a known address.
    std::optional<QString> emailRowAddress;
    /// The error row; none without a failure text.
    std::optional<QString> errorText;
    bool canSubmit = false;
    /// "Sending..." with a spinner while the submission runs, else "Send Feedback".
    QString sendTitle;
    bool showsSpinner = false;
    /// The close button and "Cancel" (and the sheet's own dismissal).
    bool canClose = true;
    /// The send capsule's fill: the accent, faded while sending is not possible.
    double sendFillOpacity = 1.0;

    bool operator==(const FeedbackFormContent&) const = default;
};

struct FeedbackFormState
{
    QString text{};
    FeedbackCategory category = FeedbackCategory::general;
    std::optional<QString> userEmail{};
    std::optional<QString> submissionError{};
    bool isSubmitting = false;
    bool didSubmit = false;
    int maxCharacters = kFeedbackMaxCharacters;
};

FeedbackFormContent feedbackFormContent(const FeedbackFormState& state);

} // namespace vesper::ui

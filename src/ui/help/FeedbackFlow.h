#pragma once

#include "ui/help/FeedbackForm.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vesper::account {
class AuthSessionManager;
}

namespace vesper::ui {

/// The feedback form's state and its controller on the main window's side, without widgets: opening and closing
/// the sheet, one submission at a time through the account session, and the outcome for the form. Every change is
/// announced once through changed().
class FeedbackFlow : public QObject
{
    Q_OBJECT

public:
    explicit FeedbackFlow(account::AuthSessionManager& authSession, QObject* parent = nullptr);

    bool isFeedbackSheetPresented() const { return m_isFeedbackSheetPresented; }
    const QString& feedbackText() const { return m_feedbackText; }
    FeedbackCategory feedbackCategory() const { return m_feedbackCategory; }
    bool feedbackIncludeEmail() const { return m_feedbackIncludeEmail; }
    bool feedbackDidSubmit() const { return m_feedbackDidSubmit; }
    bool feedbackIsSubmitting() const { return m_feedbackIsSubmitting; }
    const std::optional<QString>& feedbackSubmissionError() const { return m_feedbackSubmissionError; }
    /// Whether a submission is held (running, or ended but not yet cleared by the next reset).
    bool hasSubmissionTask() const { return m_submissionTask.has_value(); }
    /// The signed-in user's address; nothing in every other state.
    std::optional<QString> userEmail() const;
    int maxCharacters() const { return kFeedbackMaxCharacters; }

    // What the form writes.
    void setFeedbackText(const QString& text);
    void setFeedbackCategory(FeedbackCategory category);
    void setFeedbackIncludeEmail(bool include);

    /// Shows the sheet on its form: no success, no error; text, category and switch as the last close left them.
    void openFeedback();
    /// Validates the text and starts a submission; ignored while one runs or when the trimmed text is not sendable.
    void submitFeedback();
    /// Closes the sheet; the dismissal then clears the form.
    void cancelFeedback();
    /// The sheet went away, for whatever reason: the running submission is dropped and the form cleared.
    void resetFeedbackState();

signals:
    void changed();

private:
    QCoro::Task<> sendFeedback(QString message, quint64 submission);

    account::AuthSessionManager& m_authSession;
    bool m_isFeedbackSheetPresented = false;
    QString m_feedbackText;
    FeedbackCategory m_feedbackCategory = FeedbackCategory::general;
    bool m_feedbackIncludeEmail = true;
    bool m_feedbackDidSubmit = false;
    bool m_feedbackIsSubmitting = false;
    std::optional<QString> m_feedbackSubmissionError;
    /// The number of the submission held; a submission finding another number (or none) was cancelled.
    std::optional<quint64> m_submissionTask;
    quint64 m_lastSubmission = 0;
};

} // namespace vesper::ui

/*
 * Holds the form's state and runs each submission as a coroutine. Edits and steps write the fields
 * and then emit changed(); a new session state is passed on through the same signal, because the
 * e-mail address is read from it. submitFeedback() numbers the submission, and sendFeedback()
 * compares that number after its wait before it writes an outcome. cancelFeedback() only closes
 * the sheet, so resetFeedbackState() has to follow to clear the form.
 */
#include "ui/help/FeedbackFlow.h"

#include "account/AuthSessionManager.h"
#include "platform/DescribedError.h"

#include <QPointer>

namespace vesper::ui {

FeedbackFlow::FeedbackFlow(account::AuthSessionManager& authSession, QObject* parent)
    : QObject(parent), m_authSession(authSession)
{
    connect(&m_authSession, &account::AuthSessionManager::stateChanged, this, &FeedbackFlow::changed);
}

std::optional<QString> FeedbackFlow::userEmail() const
{
    const account::AuthState& state = m_authSession.state();
    if (!state.isSignedIn() || !state.user)
        return std::nullopt;
    return state.user->email;
}

void FeedbackFlow::setFeedbackText(const QString& text)
{
    if (text == m_feedbackText)
        return;
    m_feedbackText = text;
    emit changed();
}

void FeedbackFlow::setFeedbackCategory(FeedbackCategory category)
{
    if (category == m_feedbackCategory)
        return;
    m_feedbackCategory = category;
    emit changed();
}

void FeedbackFlow::setFeedbackIncludeEmail(bool include)
{
    if (include == m_feedbackIncludeEmail)
        return;
    m_feedbackIncludeEmail = include;
    emit changed();
}

void FeedbackFlow::openFeedback()
{
    m_feedbackDidSubmit = false;
    m_feedbackSubmissionError.reset();
    m_isFeedbackSheetPresented = true;
    emit changed();
}

void FeedbackFlow::submitFeedback()
{
    if (m_feedbackIsSubmitting)
        return;
    const QString message = trimmedFeedback(m_feedbackText);
    if (!isSendableFeedback(message))
        return;
    m_feedbackSubmissionError.reset();
    m_feedbackIsSubmitting = true;
    // A new number replaces whatever submission was held, which then writes nothing when it ends.
    m_submissionTask = ++m_lastSubmission;
    emit changed();
    // A QCoro task starts at once and goes on after its returned object is dropped, so nothing
    // waits for it here.
    sendFeedback(message, *m_submissionTask);
}

void FeedbackFlow::cancelFeedback()
{
    if (!m_isFeedbackSheetPresented)
        return;
    m_isFeedbackSheetPresented = false;
    emit changed();
}

void FeedbackFlow::resetFeedbackState()
{
    m_isFeedbackSheetPresented = false;
    // With no number held, a submission still waiting fails the comparison when it ends.
    // m_lastSubmission keeps counting: if 1 is dropped, the next is 2, and the late end of 1
    // cannot pass for it.
    m_submissionTask.reset();
    m_feedbackText.clear();
    m_feedbackCategory = FeedbackCategory::general;
    m_feedbackIncludeEmail = true;
    m_feedbackDidSubmit = false;
    m_feedbackIsSubmitting = false;
    m_feedbackSubmissionError.reset();
    emit changed();
}

QCoro::Task<> FeedbackFlow::sendFeedback(QString message, quint64 submission)
{
    // Category and switch are read before the wait, so later edits do not alter this request.
    const QString category = presentation(m_feedbackCategory).rawValue;
    const bool includeEmail = m_feedbackIncludeEmail;
    // The flow can be destroyed during the wait, so this pointer is tested before any member is
    // read again.
    QPointer<FeedbackFlow> self(this);
    std::optional<QString> failure;
    try {
        co_await m_authSession.submitFeedback(category, message, includeEmail);
    } catch (const DescribedError& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Cancelled (the sheet closed, or another submission took its place): the request may have arrived, but
    // nothing here changes.
    if (!self || m_submissionTask != submission || !m_isFeedbackSheetPresented)
        co_return;
    if (failure)
        m_feedbackSubmissionError = failure;
    else
        m_feedbackDidSubmit = true;
    m_feedbackIsSubmitting = false;
    emit changed();
}

} // namespace vesper::ui

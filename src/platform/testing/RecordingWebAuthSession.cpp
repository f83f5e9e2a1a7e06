/*
 * Keeps the completion of the last accepted start() until a test ends the session or cancel()
 * drops it. The three completeWith functions meet in complete(), which queues the answer on the Qt
 * event loop instead of calling back directly.
 */
#include "platform/testing/RecordingWebAuthSession.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vesper::platform::doubles {

bool RecordingWebAuthSession::start(const QUrl& url, const QString& callbackScheme, Completion completion)
{
    // A refused start records nothing and leaves a completion from an earlier start in place.
    if (refuseStart)
        return false;
    openedURLs.append(url);
    callbackSchemes.append(callbackScheme);
    m_completion = std::move(completion);
    return true;
}

void RecordingWebAuthSession::cancel()
{
    ++cancelCount;
    m_completion = nullptr;
}

bool RecordingWebAuthSession::completeWithURL(const QUrl& url)
{
    return complete(url, std::nullopt);
}

bool RecordingWebAuthSession::completeWithError(Error error)
{
    return complete(std::nullopt, error);
}

bool RecordingWebAuthSession::completeWithNothing()
{
    return complete(std::nullopt, std::nullopt);
}

bool RecordingWebAuthSession::complete(std::optional<QUrl> url, std::optional<Error> error)
{
    if (!m_completion)
        return false;
    // A session ends once.
    Completion completion = std::move(m_completion);
    // Emptied before the callback is queued, so isRunning() is already false and a second
    // completion returns false while the first still waits.
    m_completion = nullptr;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [completion, url, error] { completion(url, error); }, Qt::QueuedConnection);
    return true;
}

} // namespace vesper::platform::doubles

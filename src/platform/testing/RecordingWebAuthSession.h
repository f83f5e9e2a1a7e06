#pragma once

#include "platform/WebAuthSession.h"

#include <QList>

namespace vesper::platform::doubles {

/// A browser that records what it was asked to open and ends the session as the test says.
class RecordingWebAuthSession final : public WebAuthSession
{
public:
    bool start(const QUrl& url, const QString& callbackScheme, Completion completion) override;
    void cancel() override;

    /// Ends the session under way as the browser would: on the main thread, after the current event. False when no
    /// session is under way.
    bool completeWithURL(const QUrl& url);
    bool completeWithError(Error error);
    bool completeWithNothing();

    /// Every URL opened, in order.
    QList<QUrl> openedURLs;
    QList<QString> callbackSchemes;
    int cancelCount = 0;
    /// start() fails while set, as when no browser can be opened.
    bool refuseStart = false;

    bool isRunning() const { return static_cast<bool>(m_completion); }

private:
    bool complete(std::optional<QUrl> url, std::optional<Error> error);

    Completion m_completion;
};

} // namespace vesper::platform::doubles

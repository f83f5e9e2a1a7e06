#pragma once

#include "platform/WebAuthSession.h"

#include <QString>

#include <memory>

namespace vesper::platform {

/// Opens the sign-in page in the user's default browser through the desktop's opener (xdg-open). A desktop browser
/// cannot tell us how the sign-in ended: the callback comes back as a vesper: URL that the desktop opens with this
/// application. What it can tell is that the opener failed (no browser, or one that refused to start): the
/// completion then runs with `browserUnavailable`. The opener is never stopped by us; it may be the browser itself.
class DesktopBrowserAuthSession final : public WebAuthSession
{
public:
    explicit DesktopBrowserAuthSession(QString opener = QStringLiteral("xdg-open"));
    ~DesktopBrowserAuthSession() override;

    bool start(const QUrl& url, const QString& callbackScheme, Completion completion) override;
    void cancel() override;

private:
    struct Watch;
    QString m_opener;
    /// The completion of the session under way; shared with the watch of its opener, emptied by cancel().
    std::shared_ptr<Completion> m_completion;
};

} // namespace vesper::platform

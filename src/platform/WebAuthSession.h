#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vesper::platform {

/// A sign-in in the user's browser: the account service's page is opened there, and the browser comes back to the
/// application through the callback URL.
class WebAuthSession
{
public:
    enum class Error {
        /// The user closed the browser's sign-in without finishing it.
        cancelledLogin,
        /// The desktop could not open the page in a browser (no browser, or one that refused to start).
        browserUnavailable,
        failed,
    };
    /// The end of a session: the callback URL the browser reached, or an error, or (rarely) neither.
    using Completion = std::function<void(std::optional<QUrl> callbackURL, std::optional<Error> error)>;

    virtual ~WebAuthSession() = default;

    /// Opens the URL in the browser for a sign-in that ends at a URL of the callback scheme. A session started
    /// before is replaced. The completion runs at most once, on the main thread, after start() has returned; a
    /// browser that cannot say how the sign-in ended never runs it (the callback then arrives as a URL opened in the
    /// application). False when no browser could be opened; the completion is then never run.
    virtual bool start(const QUrl& url, const QString& callbackScheme, Completion completion) = 0;
    /// Drops the session under way, if any: its completion never runs.
    virtual void cancel() = 0;
};

} // namespace vesper::platform

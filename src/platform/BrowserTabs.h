#pragma once

#include "platform/Workspace.h"

#include <QString>

#include <optional>

namespace vesper::platform {

/// Why a browser's focused tab could not be read or steered.
struct BrowserTabFailure
{
    enum class Reason {
        /// The browser has no connected extension, so its tabs can be neither read nor steered.
        extensionMissing,
        /// The browser did not answer within its second.
        timedOut,
        /// The browser answered with an error.
        failed,
    };

    Reason reason = Reason::failed;
    /// The browser's own words, when it gave any.
    std::optional<QString> details{};

    bool operator==(const BrowserTabFailure&) const = default;
};

/// How a request to send a focused tab elsewhere stands.
struct BrowserRedirect
{
    enum class State {
        /// Sent, or not sendable yet (no page reported): nothing to say until a later call.
        pending,
        /// The browser has taken the tab to the destination.
        done,
        failed,
    };

    State state = State::pending;
    std::optional<BrowserTabFailure> failure{};

    bool operator==(const BrowserRedirect&) const = default;
};

/// The focused tabs of the running browsers: which page is in front, and sending it elsewhere. Every answer comes
/// from what a browser last reported, so no call waits on a browser. Called on the main thread.
class BrowserTabs
{
public:
    virtual ~BrowserTabs() = default;

    /// The name messages give the browser with this bundle identifier; nothing for any other application.
    virtual std::optional<QString> browserName(const QString& bundleIdentifier) const = 0;
    bool isSupportedBrowser(const QString& bundleIdentifier) const { return browserName(bundleIdentifier).has_value(); }

    /// The URL of the application's focused tab, trimmed. Nothing for other applications, while the browser has not
    /// reported a page yet, or on a failure, which lastFailure then tells.
    virtual std::optional<QString> focusedURL(const RunningApplication& application) = 0;
    /// Why the last focusedURL gave nothing, when it failed; cleared at every read.
    virtual std::optional<BrowserTabFailure> lastFailure() const = 0;

    /// Sends the application's focused tab to the destination. One request goes out per page the browser reported;
    /// calls for the same page then tell how that request went.
    virtual BrowserRedirect redirectFocusedTab(const RunningApplication& application, const QString& destination) = 0;
};

} // namespace vesper::platform

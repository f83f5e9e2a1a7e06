#pragma once

#include "platform/Workspace.h"

#include <QString>

#include <optional>

namespace vesper {

/// Reads the URL of the focused tab of a running browser.
class BrowserFocusedURLProviding
{
public:
    virtual ~BrowserFocusedURLProviding() = default;

    /// Whether the bundle identifier names a browser this reader can read.
    virtual bool isSupportedBrowser(const QString& bundleIdentifier) const = 0;
    /// The focused tab's URL, trimmed; nothing for other applications, no tab, or a failure (then recorded).
    virtual std::optional<QString> focusedURL(const platform::RunningApplication& application) = 0;
    /// The failure of the last read, as a user-facing text; cleared at the start of every read.
    virtual std::optional<QString> lastFailure() const = 0;
};

} // namespace vesper

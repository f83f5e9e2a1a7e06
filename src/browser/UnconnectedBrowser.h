#pragma once

#include "platform/BrowserTabs.h"
#include "platform/Date.h"

#include <QString>

#include <optional>

namespace vesper {

/// What is known of a supported browser in front whose extension is not connected.
struct UnconnectedBrowser
{
    /// Why the browser cannot reach the application, when the bridge's set-up knows (no socket, no manifest).
    std::optional<QString> setupFailure{};
    /// When this run put the browser's host manifest in place; nothing when it was there already.
    std::optional<Date> manifestWrittenAt{};
    /// Since when this browser's process has been seen without a connection.
    Date unconnectedSince{};

    bool operator==(const UnconnectedBrowser&) const = default;
};

/// How long an extension that runs takes to connect: a bridge left from before the application started tries again
/// every two seconds, and a browser that just started loads its extension within a few.
inline constexpr double kExtensionConnectSeconds = 10.0;
/// The longest an extension waits between two tries to start its bridge (LONGEST_RETRY_DELAY_MS in the extension's
/// background.js): one that tried before its manifest was there tries again within this.
inline constexpr double kExtensionLongestRetrySeconds = 60.0;

/// Why the browser's tab cannot be read. A set-up failure is said at once, since it lasts. The extension is said to be
/// missing only once it had its chance to connect: kExtensionConnectSeconds since the browser was first seen without
/// it (so neither the application's start nor the browser's own start flashes it), and, after this run wrote the
/// manifest, its longest retry besides. Before that, nothing: the connection may simply not be made yet.
std::optional<platform::BrowserTabFailure> unconnectedBrowserFailure(const UnconnectedBrowser& browser, Date now);

} // namespace vesper

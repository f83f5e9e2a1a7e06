/*
 * Settles, from times the caller passes in, whether an unconnected browser has failed, may still
 * connect or lacks its extension.
 */
#include "browser/UnconnectedBrowser.h"

#include <algorithm>

namespace vesper {

using platform::BrowserTabFailure;

std::optional<BrowserTabFailure> unconnectedBrowserFailure(const UnconnectedBrowser& browser, Date now)
{
    if (browser.setupFailure)
        return BrowserTabFailure{BrowserTabFailure::Reason::failed, browser.setupFailure};
    Date chanceEnds = browser.unconnectedSince + kExtensionConnectSeconds;
    // Unconnected since 100 with the manifest written at 105, the chance ends at max(110, 175) =
    // 175.
    if (browser.manifestWrittenAt)
        chanceEnds =
            std::max(chanceEnds, *browser.manifestWrittenAt + kExtensionLongestRetrySeconds + kExtensionConnectSeconds);
    if (now < chanceEnds)
        return std::nullopt;
    return BrowserTabFailure{BrowserTabFailure::Reason::extensionMissing, std::nullopt};
}

} // namespace vesper

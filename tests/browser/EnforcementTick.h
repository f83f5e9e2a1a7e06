#pragma once

#include "blocking/websites/BrowserTabTexts.h"
#include "blocking/websites/WebsiteBlockingController.h"
#include "blocking/websites/WebsiteRules.h"
#include "blocking/websites/WebsiteVerdict.h"
#include "platform/BrowserTabs.h"

#include <optional>

namespace vesper::test {

/// One website-enforcement tick as the tracker runs it, without the tracker: read the front browser's page once,
/// judge it against the rules, and have the controller send a blocked page away. Returns the text the tracker
/// would show, if any.
inline std::optional<QString> enforcementTick(platform::BrowserTabs& tabs, WebsiteBlockingController& controller,
                                              const WebsiteRuleSet& rules, const platform::RunningApplication& front,
                                              const HostPredicate& isAdultHost = {})
{
    const std::optional<QString> url = tabs.focusedURL(front);
    if (!url) {
        const std::optional<platform::BrowserTabFailure> failure = tabs.lastFailure();
        if (!failure)
            return std::nullopt;
        return browserReadFailureText(*failure,
                                      front.localizedName.value_or(front.bundleIdentifier.value_or(QString())));
    }
    if (websiteVerdict(rules, *url, isAdultHost).isEmpty())
        return std::nullopt;
    return controller.enforceOnFrontmostBrowser(front);
}

} // namespace vesper::test

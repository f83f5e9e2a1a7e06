#pragma once

#include "blocking/websites/WebsiteRules.h"
#include "model/BlockedTargets.h"
#include "tracking/WebsiteAddress.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesper {

/// One rule of a website rule set that a page falls under.
struct WebsiteRuleMatch
{
    enum class Kind { host, keyword, adultSites };

    Kind kind = Kind::host;
    /// The host as the rule set holds it, or the keyword; empty for the adult-site list.
    QString rule{};

    bool operator==(const WebsiteRuleMatch&) const = default;
};

/// Whether a page is blocked, and by which rules: the one verdict that both the page check of the tracking and the
/// redirect of the website blocking controller use. The rules that the URL falls under, hosts first (in the set's
/// order), then keywords, then the adult-site list. Empty for a page that is no http(s) page, for the product's own
/// site, and for a page that no rule names.
QList<WebsiteRuleMatch> websiteVerdict(const WebsiteRuleSet& rules, const QString& url,
                                       const HostPredicate& isAdultHost);

/// The row that blocks a page now, given the verdict over the rule set of those rows: among the rows in force
/// whose rule matched, a hard row outranks a soft one, then the later end wins, then the earlier row.
std::optional<BlockedWebsite> blockingWebsiteRow(const QList<BlockedWebsite>& rows,
                                                 const QList<WebsiteRuleMatch>& matches, Date now);

} // namespace vesper

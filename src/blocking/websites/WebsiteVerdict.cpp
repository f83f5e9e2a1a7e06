/*
 * Judges one URL against a rule set, then finds the row that accounts for the result.
 * websiteVerdict() collects the matching rules without looking at rows; blockingWebsiteRow() takes
 * those matches back to the rows and picks the strongest one in force. The matches must come from
 * a rule set built from the same rows, or no row may be found for them.
 */
#include "blocking/websites/WebsiteVerdict.h"

#include "blocking/rules/WebsiteRowKeys.h"
#include "platform/PercentDecoding.h"
#include "tracking/WebsiteAddress.h"

#include <algorithm>

namespace vesper {

QList<WebsiteRuleMatch> websiteVerdict(const WebsiteRuleSet& rules, const QString& url,
                                       const HostPredicate& isAdultHost)
{
    // Without a host, or on the product's own site, no rule is tried at all, keywords included.
    const std::optional<QString> host = websiteHost(url);
    if (!host || isOwnWebsiteHost(*host))
        return {};

    QList<WebsiteRuleMatch> matches;
    for (const QString& blockedHost : rules.hosts) {
        if (hostMatchesBlockedHost(*host, blockedHost))
            matches.append({WebsiteRuleMatch::Kind::host, blockedHost});
    }
    if (!rules.keywords.isEmpty()) {
        const QString lowered = url.toLower();
        // Decoded from the original URL and lowered afterwards, because decoding can bring out
        // capitals: "%43at" becomes "Cat" and only then "cat".
        std::optional<QString> decodedLowered = platform::percentDecoded(url);
        if (decodedLowered)
            *decodedLowered = decodedLowered->toLower();
        for (const QString& keyword : rules.keywords) {
            if (containsKeywordAsWord(lowered, decodedLowered, keyword))
                matches.append({WebsiteRuleMatch::Kind::keyword, keyword});
        }
    }
    // Without a predicate the adult list has no effect.
    if (rules.includesAdultSites && isAdultHost && isAdultHost(*host))
        matches.append({WebsiteRuleMatch::Kind::adultSites, QString()});
    return matches;
}

namespace {

bool matchesRow(const WebsiteRuleMatch& match, const BlockedWebsite& row)
{
    switch (match.kind) {
    case WebsiteRuleMatch::Kind::host:
        return row.host == match.rule;
    case WebsiteRuleMatch::Kind::keyword:
        // An ordinary host decodes to nothing, and an empty optional equals no keyword.
        return decodeKeywordPseudoHost(row.host) == match.rule;
    case WebsiteRuleMatch::Kind::adultSites:
        return row.host == kAdultSitesPseudoHost;
    }
    return false;
}

/// A hard row outranks a soft one; between equal strengths the later end wins.
bool outranks(const BlockedWebsite& a, const BlockedWebsite& b)
{
    if (a.strength != b.strength)
        return a.strength == BlockStrength::hard;
    return a.blockedUntil > b.blockedUntil;
}

} // namespace

std::optional<BlockedWebsite> blockingWebsiteRow(const QList<BlockedWebsite>& rows,
                                                 const QList<WebsiteRuleMatch>& matches, Date now)
{
    std::optional<BlockedWebsite> best;
    if (matches.isEmpty())
        return best;
    for (const BlockedWebsite& row : rows) {
        // Time may have passed since the verdict, so ended rows are dropped again here.
        if (row.blockedUntil <= now)
            continue;
        const bool matched =
            std::ranges::any_of(matches, [&](const WebsiteRuleMatch& match) { return matchesRow(match, row); });
        // A later row replaces the best only when it strictly outranks it. A hard row ending at
        // 12:00 thus beats a soft one ending at 18:00, and of two equal rows the first stays.
        if (matched && (!best || outranks(row, *best)))
            best = row;
    }
    return best;
}

} // namespace vesper

#pragma once

#include "blocking/rules/BreakExemptions.h"
#include "blocking/rules/WebsiteRowKeys.h"
#include "model/BlockedTargets.h"
#include "platform/Date.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesper {

// The website side of blocking: the keyword texts and the pseudo-hosts under which keywords travel in the
// website rows, the host form the page checks compare, the separate-word test, and the flat rule set (hosts,
// keywords, adult-list flag) that the rows in force add up to.

/// Whether the keyword stands in the text as a word of its own: the characters just before and after it are
/// not letters, marks or numbers (or absent). Also tried on the text with "+" read as a space, and on the
/// percent-decoded text when there is one. Callers pass lower-cased texts.
bool containsKeywordAsWord(const QString& text, const std::optional<QString>& decodedText, const QString& keyword);

/// The real hosts of the website rows in force (blockedUntil after now), unique and ascending, each as its row
/// stores it. Keyword pseudo-hosts that decode to a keyword, the adult-list pseudo-host, the product's own
/// domain and hosts that a running break releases are left out.
QStringList websiteBlockingHosts(const QList<BlockedWebsite>& rows, const BreakExemptions& exemptions, Date now);

/// The normalised keywords of the keyword pseudo-hosts in force, unique and ascending, less those that a
/// running break releases.
QStringList websiteBlockingKeywords(const QList<BlockedWebsite>& rows, const BreakExemptions& exemptions, Date now);

/// An adult-list row is in force and no running break releases the list.
bool websiteBlockingIncludesAdultSites(const QList<BlockedWebsite>& rows, const BreakExemptions& exemptions, Date now);

/// The flat rule set that the website blocking controller holds.
struct WebsiteRuleSet
{
    QStringList hosts{};
    QStringList keywords{};
    bool includesAdultSites = false;

    /// One text that changes whenever the rule set does, e.g. "blocked-hosts:a.com|b.com|blocked-keywords:
    /// cat|allow:|adult:true"; the empty set gives "blocked-hosts:|blocked-keywords:|allow:|adult:false".
    QString fingerprint() const;
    bool isEmpty() const { return hosts.isEmpty() && keywords.isEmpty() && !includesAdultSites; }

    bool operator==(const WebsiteRuleSet&) const = default;
};

/// The rule set of the website rows in force at now.
WebsiteRuleSet websiteRuleSet(const QList<BlockedWebsite>& rows, const BreakExemptions& exemptions, Date now);

} // namespace vesper

/*
 * Decides what a session's time is counted under and which label that target has. Session keys and
 * label lookups share one trimmed, lower-case form, so that they meet in the same table. Built-in
 * labels are a separate path: defaultLabelSources collects what the blocking rules name, and
 * defaultProductivityLabel checks a target against that before it looks at the words of the title.
 * The two paths are not merged here, as productivityLabel reads only the table it is given.
 */
#include "trends/ProductivityTargets.h"

#include "tracking/SessionTransforms.h"
#include "tracking/WebsiteAddress.h"
#include "trends/TrendsSnapshotInputs.h"

#include <array>

namespace vesper::trends {

namespace {

// Tested in this order; a title that holds words of both lists is productive.
constexpr std::array kProductiveWords{
    u"xcode", u"visual studio code", u"code",  u"github", u"docs.google.com", u"notion", u"mail",
    u"gmail", u"calendar",           u"slack", u"figma"};
constexpr std::array kDistractingWords{u"youtube", u"instagram", u"reddit",  u"tiktok", u"twitter", u"facebook.com",
                                       u"netflix", u"twitch",    u"discord", u"game",   u"anime"};

// A case-sensitive substring search, so the title must come lower-cased. A word also matches
// inside a longer one, as "code" does in "decoder".
template <typename Words> bool containsAnyWord(const QString& title, const Words& words)
{
    for (const char16_t* word : words) {
        if (title.contains(QStringView(word)))
            return true;
    }
    return false;
}

} // namespace

QString normalizedProductivityKey(const QString& key)
{
    return key.trimmed().toLower();
}

SessionTarget productivityTarget(const AppUsageSession& session)
{
    using Kind = ProductivityTarget::Kind;
    // Tested before the host, so that the page address of such a session does not become a key of
    // its own.
    if (session.bundleIdentifier == QLatin1String(kNSFWBundleIdentifier))
        return {QString::fromLatin1(kNSFWBundleIdentifier), session.appName, Kind::website};
    if (const std::optional<QString> host = websiteHost(session.focusedURL)) {
        // The host "Example.org" gives the key "web:example.org" and the title "example.org". The
        // prefix keeps a host apart from a bundle identifier with the same text.
        const QString lowerHost = host->toLower();
        return {normalizedProductivityKey(QStringLiteral("web:") + lowerHost), lowerHost, Kind::website};
    }
    return {normalizedProductivityKey(session.bundleIdentifier), session.appName, Kind::app};
}

ProductivityLabel productivityLabel(const QHash<QString, ProductivityLabel>& labels, const QString& key)
{
    // Only the key asked for is normalised, so the table's own keys must already be in that form
    // to be found.
    return labels.value(normalizedProductivityKey(key), ProductivityLabel::neutral);
}

DefaultLabelSources defaultLabelSources(const QList<BlockedApp>& blockedApps,
                                        const QList<HardBlockTarget>& hardBlockTargets,
                                        const QList<BlockedWebsite>& blockedWebsites, const QList<AppGroup>& groups)
{
    // Hosts are stored without the "web:" prefix of target keys. The sets hold a target once,
    // however many rules name it.
    DefaultLabelSources sources;
    for (const BlockedApp& app : blockedApps)
        sources.blockedBundleIdentifiers.insert(app.bundleIdentifier.toLower());
    for (const HardBlockTarget& target : hardBlockTargets)
        sources.blockedBundleIdentifiers.insert(target.bundleIdentifier.toLower());
    for (const BlockedWebsite& website : blockedWebsites)
        sources.blockedHosts.insert(website.host.toLower());
    for (const AppGroup& group : groups) {
        for (const GroupAppTarget& app : group.appTargets)
            sources.blockedBundleIdentifiers.insert(app.bundleIdentifier.toLower());
        for (const QString& host : group.websiteHosts)
            sources.blockedHosts.insert(host.toLower());
    }
    return sources;
}

std::optional<ProductivityLabel> defaultProductivityLabel(const ProductivityTarget& target,
                                                          const DefaultLabelSources& sources)
{
    const QString title = target.title.trimmed().toLower();
    const QString identifier = target.identifier.trimmed().toLower();
    // The rules come before the title words, so a blocked application is distracting even when its
    // title holds a productive word.
    if (target.kind == ProductivityTarget::Kind::app && sources.blockedBundleIdentifiers.contains(identifier))
        return ProductivityLabel::distracting;
    if (target.kind == ProductivityTarget::Kind::website) {
        // "web:example.org" is looked up as "example.org", the form in which the sources hold
        // hosts.
        const QString host = QString(identifier).remove(QStringLiteral("web:"));
        if (sources.blockedHosts.contains(host))
            return ProductivityLabel::distracting;
    }
    if (containsAnyWord(title, kProductiveWords))
        return ProductivityLabel::productive;
    if (containsAnyWord(title, kDistractingWords))
        return ProductivityLabel::distracting;
    return std::nullopt;
}

} // namespace vesper::trends

/*
 * Reduces browser URLs to the host under which they are stored and compared, and decides whether
 * one host falls under another. Text is parsed strictly, then checked for a web scheme and a real
 * host, and websiteHost builds on both steps to give the bare host. hostOnlyURLString and
 * sessionTitle rest on websiteHost, while the host comparisons work on normalised text without
 * parsing a URL.
 */
#include "tracking/WebsiteAddress.h"

#include "platform/BuildInfo.h"
#include "tracking/HostText.h"

#include <QSet>

namespace vesper {

namespace {

const QSet<QString>& browserPlaceholderHosts()
{
    // Compared with the result of asciiHost, so entries must be lower case.
    static const QSet<QString> hosts{QStringLiteral("blank"), QStringLiteral("new-tab-page"), QStringLiteral("newtab"),
                                     QStringLiteral("startpage"), QStringLiteral("startpageshared")};
    return hosts;
}

/// The text parsed unchanged; nothing when it does not parse.
std::optional<QUrl> parsedURL(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

/// The host in its ASCII form, so that one site is stored and matched under one spelling whatever the
/// browser showed (internationalised names in their "xn--" form).
QString asciiHost(const QUrl& url)
{
    return url.host(QUrl::FullyEncoded).trimmed().toLower();
}

} // namespace

bool isIgnorableBrowserURL(const QUrl& url)
{
    if (!isWebScheme(url.scheme().trimmed().toLower()))
        return true;
    const QString host = asciiHost(url);
    return host.isEmpty() || browserPlaceholderHosts().contains(host);
}

bool isIgnorableBrowserURLString(const std::optional<QString>& text)
{
    const std::optional<QUrl> url = parsedURL(text);
    // Text that does not parse gives false here, although websiteHost returns nothing for it;
    // false therefore does not promise a usable host.
    return url && isIgnorableBrowserURL(*url);
}

std::optional<QString> websiteHost(const std::optional<QString>& text)
{
    const std::optional<QUrl> url = parsedURL(text);
    if (!url || isIgnorableBrowserURL(*url))
        return std::nullopt;
    QString host = asciiHost(*url);
    if (host.isEmpty())
        return std::nullopt;
    if (host.startsWith(QLatin1String("www.")) && host.size() >= 5)
        host.remove(0, 4);
    return host;
}

std::optional<QString> hostOnlyURLString(const std::optional<QString>& text)
{
    const std::optional<QUrl> url = parsedURL(text);
    if (!url)
        return std::nullopt;
    const QString scheme = url->scheme().toLower();
    if (!isWebScheme(scheme))
        return std::nullopt;
    const std::optional<QString> host = websiteHost(text);
    if (!host)
        return std::nullopt;
    QUrl composed;
    composed.setScheme(scheme);
    composed.setHost(*host, QUrl::StrictMode);
    if (!composed.isValid())
        return std::nullopt;
    const QString result = composed.toString(QUrl::FullyEncoded);
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

QString sessionTitle(const QString& appName, const std::optional<QString>& focusedURL)
{
    return websiteHost(focusedURL).value_or(appName);
}

bool isOwnWebsiteHost(const QString& host)
{
    static const QString domain = QString::fromLatin1(build::kWebDomain).toLower();
    // Asked for every row at every enforcement tick: a host that does not end in the domain (before the white space
    // and dots that normalising trims) needs no more.
    QStringView tail(host);
    while (!tail.isEmpty() && (tail.back().isSpace() || tail.back() == u'.'))
        tail.chop(1);
    // A cheap first test on the suffix alone. It also lets through hosts that merely end in the
    // same letters, which the exact test below turns down.
    if (!tail.endsWith(domain, Qt::CaseInsensitive))
        return false;
    const QString normalized = normalizedHostText(host);
    // The dot before the domain makes the match end at a label boundary.
    return normalized == domain || normalized.endsWith(u'.' + domain);
}

bool hostMatchesBlockedHost(const QString& host, const QString& blockedHost)
{
    return normalizedHostMatches(normalizedHostText(host), normalizedHostText(blockedHost));
}

bool normalizedHostMatches(const QString& host, const QString& blockedHost)
{
    if (host.isEmpty() || blockedHost.isEmpty())
        return false;
    if (host.size() == blockedHost.size())
        return host == blockedHost;
    // The character just before the suffix must be a dot. With "example.com" blocked (11
    // characters), "a.example.com" (13) has its dot at index 1 and matches, while "notexample.com"
    // (14) has "t" at index 2 and does not.
    return host.size() > blockedHost.size() && host.endsWith(blockedHost) &&
           host.at(host.size() - blockedHost.size() - 1) == u'.';
}

} // namespace vesper

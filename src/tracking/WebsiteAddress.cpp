#include "tracking/WebsiteAddress.h"

#include "platform/BuildInfo.h"
#include "tracking/HostText.h"

#include <QSet>

namespace vesper {

namespace {

const QSet<QString>& browserPlaceholderHosts()
{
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
    const QString normalized = normalizedHostText(host);
    const QString domain = QString::fromLatin1(build::kWebDomain).toLower();
    return normalized == domain || normalized.endsWith(u'.' + domain);
}

} // namespace vesper

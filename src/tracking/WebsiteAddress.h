#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vesper {

/// Answers whether a host (or one of its parent domains) is on a host list, such as the adult-site list.
using HostPredicate = std::function<bool(const QString& host)>;

/// True when the parsed URL is no real web page: not http(s), no host, or a browser placeholder host.
bool isIgnorableBrowserURL(const QUrl& url);
/// False for an absent, empty or unparsable text; otherwise isIgnorableBrowserURL of it.
bool isIgnorableBrowserURLString(const std::optional<QString>& text);
/// The host a URL is stored, matched and shown under: http(s) only, lower case, one leading "www." dropped.
std::optional<QString> websiteHost(const std::optional<QString>& text);
/// "scheme://host", the only form in which a focused URL is stored.
std::optional<QString> hostOnlyURLString(const std::optional<QString>& text);
/// The website host when there is one, else the application name.
QString sessionTitle(const QString& appName, const std::optional<QString>& focusedURL);

/// The product's own web domain or any subdomain of it.
bool isOwnWebsiteHost(const QString& host);

/// True when the host equals the blocked host or is a subdomain of it, both trimmed of dots and white space
/// and lower-cased; an empty side never matches.
bool hostMatchesBlockedHost(const QString& host, const QString& blockedHost);
/// hostMatchesBlockedHost for two hosts already made normalizedHostText, for loops that would otherwise normalize the
/// same texts again at every pair.
bool normalizedHostMatches(const QString& host, const QString& blockedHost);

} // namespace vesper

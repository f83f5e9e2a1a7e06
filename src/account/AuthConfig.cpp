/*
 * Gathers the service's URLs, public key and callback from the environment and the compiled-in
 * info, and judges whether they can be used. load reads each setting through lookup and does not
 * judge the result: a URL that fails to parse is simply absent, and a malformed key is kept.
 * isConfigured applies the strict rules afterwards, so it belongs before the first use of
 * endpointURL. namesAccountService goes through the same lookup, so both agree on what counts as
 * set, while localServiceConfig bypasses the lookup altogether.
 */
#include "account/AuthConfig.h"

#include "platform/ApplicationInfo.h"

#include <QProcessEnvironment>

#include <algorithm>

namespace vesper::account {

namespace {

// Strict mode refuses malformed text that the tolerant mode would repair. A parsed URL may still
// be relative, so scheme and host are left to the callers to check.
std::optional<QUrl> parsedURL(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// endpointURL copies the base, so extras in it would be carried into the endpoints. A path is
// allowed, and a bare "?" already counts as a query.
bool hasNoExtras(const QUrl& url)
{
    return url.userName().isEmpty() && url.password().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

} // namespace

// A snapshot: later changes to the environment do not show in it.
AuthConfig::Environment AuthConfig::processEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    Environment environment;
    for (const QString& key : system.keys())
        environment.insert(key, system.value(key));
    return environment;
}

AuthConfig AuthConfig::load()
{
    return load(processEnvironment(), platform::applicationInfoValue);
}

QString AuthConfig::lookup(const QStringList& environmentKeys, const QString& infoKey, const Environment& environment,
                           const InfoLookup& info)
{
    // If VESPER_AUTH_URL holds only blanks and SUPABASE_URL is set, the second one is returned. A
    // blank variable counts as unset, so it cannot switch off a compiled-in value.
    for (const QString& key : environmentKeys) {
        const QString value = environment.value(key).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return info(infoKey).value_or(QString()).trimmed();
}

AuthConfig AuthConfig::load(const Environment& environment, const InfoLookup& info)
{
    const QString authURLText = lookup({QStringLiteral("VESPER_AUTH_URL"), QStringLiteral("SUPABASE_URL")},
                                       QStringLiteral("VESPER_AUTH_URL"), environment, info);
    const QString key = lookup({QStringLiteral("VESPER_AUTH_ANON_KEY"), QStringLiteral("SUPABASE_ANON_KEY")},
                               QStringLiteral("VESPER_AUTH_ANON_KEY"), environment, info);
    const QString functionsURLText =
        lookup({QStringLiteral("VESPER_FUNCTIONS_URL"), QStringLiteral("SUPABASE_FUNCTIONS_URL")},
               QStringLiteral("VESPER_FUNCTIONS_URL"), environment, info);
    const QString scheme = lookup({QStringLiteral("VESPER_AUTH_CALLBACK_SCHEME")},
                                  QStringLiteral("VESPER_AUTH_CALLBACK_SCHEME"), environment, info)
                               .toLower();
    const QString host = lookup({QStringLiteral("VESPER_AUTH_CALLBACK_HOST")},
                                QStringLiteral("VESPER_AUTH_CALLBACK_HOST"), environment, info)
                             .toLower();

    AuthConfig config;
    config.supabaseURL = parsedURL(authURLText);
    // One base URL serves both when no functions URL is given.
    config.functionsURL = parsedURL(functionsURLText);
    // Also reached when a functions URL was given but did not parse.
    if (!config.functionsURL)
        config.functionsURL = parsedURL(authURLText);
    config.anonKey = key;
    if (!scheme.isEmpty())
        config.callbackScheme = scheme;
    if (!host.isEmpty())
        config.callbackHost = host;
    return config;
}

bool AuthConfig::hasValidCallback() const
{
    const QString scheme = callbackScheme.toLower();
    const QString host = callbackHost.toLower();
    if (scheme.isEmpty() || host.isEmpty())
        return false;
    // Building the URL and parsing it back exposes characters that would shift its parts. The host
    // "auth/callback" comes back as "auth" with the path "/callback", and "auth:80" comes back
    // without its port, so neither equals what was configured.
    const std::optional<QUrl> url = parsedURL(scheme + QStringLiteral("://") + host);
    if (!url)
        return false;
    return url->scheme().toLower() == scheme && url->host().toLower() == host && hasNoExtras(*url) &&
           url->path().isEmpty();
}

QString AuthConfig::callbackURLText() const
{
    return QUrl(callbackScheme + QStringLiteral("://") + callbackHost).toString(QUrl::FullyEncoded);
}

bool isValidServiceBaseURL(const std::optional<QUrl>& url)
{
    if (!url || url->scheme().isEmpty() || url->host().isEmpty())
        return false;
    const QString scheme = url->scheme().toLower();
    const bool secure = scheme == u"https";
    // Plain http would carry the key and tokens unencrypted, so it is accepted only where the
    // traffic stays on this machine.
    const bool local = scheme == u"http" && isLocalDevelopmentHost(url->host());
    return (secure || local) && hasNoExtras(*url);
}

bool isLocalDevelopmentHost(const QString& host)
{
    const QString lowered = host.toLower();
    // The dot in ".localhost" matters: "app.localhost" passes, "notlocalhost" does not. "::1"
    // stands without brackets because QUrl::host() strips them.
    return lowered == u"localhost" || lowered.endsWith(u".localhost") || lowered == u"::1" ||
           isIPv4LoopbackHost(lowered);
}

bool isIPv4LoopbackHost(const QString& host)
{
    // Exactly four pieces are needed, so "127.1" and "127.0.0.1.example" are refused. Empty pieces
    // are kept so that "127..0.1" fails on its empty octet instead of losing it.
    const QStringList pieces = host.split(u'.', Qt::KeepEmptyParts);
    if (pieces.size() != 4 || pieces.first() != u"127")
        return false;
    for (const QString& piece : pieces) {
        bool ok = false;
        // Decimal digits only: "+1" and " 1" are not octets.
        const bool digits =
            !piece.isEmpty() && std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!digits)
            return false;
        // ok turns false when a long run of digits overflows; "256" converts but exceeds an octet.
        const uint value = piece.toUInt(&ok);
        if (!ok || value > 255)
            return false;
    }
    return true;
}

// These texts are placed in header lines, so blanks, line breaks and control characters must not
// get through.
bool isValidTokenText(const QString& text)
{
    if (text.isEmpty() || text.size() > 16384)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x21 && c.unicode() <= 0x7E; });
}

// Checks the form only and contacts nothing, so a wrong but well-formed key passes.
bool isConfigured(const AuthConfig& config)
{
    return isValidServiceBaseURL(config.supabaseURL) && isValidServiceBaseURL(config.functionsURL) &&
           config.hasValidCallback() && isValidTokenText(config.anonKey);
}

bool namesAccountService(const AuthConfig::Environment& environment, const AuthConfig::InfoLookup& info)
{
    // Must list the same names as load, with the info key first in each row. A setting added only
    // there would go unnoticed here when it is the only one given.
    const QList<QStringList> names{
        {QStringLiteral("VESPER_AUTH_URL"), QStringLiteral("SUPABASE_URL")},
        {QStringLiteral("VESPER_AUTH_ANON_KEY"), QStringLiteral("SUPABASE_ANON_KEY")},
        {QStringLiteral("VESPER_FUNCTIONS_URL"), QStringLiteral("SUPABASE_FUNCTIONS_URL")},
        {QStringLiteral("VESPER_AUTH_CALLBACK_SCHEME")},
        {QStringLiteral("VESPER_AUTH_CALLBACK_HOST")},
    };
    return std::any_of(names.begin(), names.end(), [&](const QStringList& keys) {
        return !AuthConfig::lookup(keys, keys.first(), environment, info).isEmpty();
    });
}

AuthConfig localServiceConfig(const QUrl& baseURL, const QString& anonKey)
{
    AuthConfig config;
    config.supabaseURL = baseURL;
    config.functionsURL = baseURL;
    config.anonKey = anonKey;
    config.serviceInApp = true;
    return config;
}

// The path must come without a leading slash: a base path of "/api" and "auth/v1/user" give
// "/api/auth/v1/user", and an empty base path gives "/auth/v1/user".
QUrl endpointURL(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString basePath = url.path();
    if (!basePath.endsWith(u'/'))
        basePath += u'/';
    url.setPath(basePath + path);
    return url;
}

} // namespace vesper::account

#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vesper::account {

/// Where the account service is, its public key and the callback through which the browser returns after a
/// sign-in. Read once, from the process environment first and then the compiled-in application info.
struct AuthConfig
{
    using Environment = QHash<QString, QString>;
    /// A value of the compiled-in application info; nothing when the key has none.
    using InfoLookup = std::function<std::optional<QString>(const QString& key)>;

    std::optional<QUrl> supabaseURL;
    std::optional<QUrl> functionsURL;
    QString anonKey;
    QString callbackScheme = QStringLiteral("vesper");
    QString callbackHost = QStringLiteral("auth-callback");
    /// The account service runs inside this application: its accounts stay on this computer and a magic link
    /// signs in at once instead of being e-mailed.
    bool serviceInApp = false;

    /// The configuration of this process: its environment and the application's compiled-in info.
    static AuthConfig load();
    static AuthConfig load(const Environment& environment, const InfoLookup& info);
    /// The first non-blank environment value of the keys in order, else the info value (trimmed, maybe empty).
    static QString lookup(const QStringList& environmentKeys, const QString& infoKey, const Environment& environment,
                          const InfoLookup& info);
    static Environment processEnvironment();

    bool hasValidCallback() const;
    /// The callback URL text sent as `redirect_to`, "vesper://auth-callback" by default.
    QString callbackURLText() const;

    bool operator==(const AuthConfig&) const = default;
};

/// An https base URL, or http to this machine only; never with a user, password, query or fragment.
bool isValidServiceBaseURL(const std::optional<QUrl>& url);
bool isLocalDevelopmentHost(const QString& host);
bool isIPv4LoopbackHost(const QString& host);
/// 1 to 16384 printable ASCII characters ("!" to "~"): the rule for the public key and every token.
bool isValidTokenText(const QString& text);
/// All of: both base URLs valid, a valid callback, a valid public key.
bool isConfigured(const AuthConfig& config);
/// Whether the environment (a non-blank value) or the build names any part of an account service. When neither
/// does, the application runs the local account service inside itself.
bool namesAccountService(const AuthConfig::Environment& environment, const AuthConfig::InfoLookup& info);
/// The configuration that points the session at a service on this computer, with the default callback.
AuthConfig localServiceConfig(const QUrl& baseURL, const QString& anonKey);

/// The base URL with the endpoint path appended behind whatever path it has.
QUrl endpointURL(const QUrl& base, const QString& path);

} // namespace vesper::account

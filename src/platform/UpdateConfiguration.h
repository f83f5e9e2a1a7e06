#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace vesper::platform {

/// A value of the compiled-in application info; nothing when the key has none.
using ApplicationInfoLookup = std::function<std::optional<QString>(const QString& key)>;

/// The application info keys of the update service.
inline const QString kUpdateFeedURLKey = QStringLiteral("VESPER_UPDATE_FEED_URL");
inline const QString kUpdatePublicKeyKey = QStringLiteral("VESPER_UPDATE_PUBLIC_KEY");

inline const QString kUpdateFeedNotConfigured = QStringLiteral("The update feed has not been configured yet.");
inline const QString kUpdateSigningKeyNotConfigured =
    QStringLiteral("The update signing key has not been configured yet.");

/// An https address, or http to this machine only, without user name or password and without an unexpanded
/// build variable ("$(").
bool isValidUpdateFeedURL(const std::optional<QString>& feed);
/// "localhost", a name under ".localhost", "::1" or a 127.x.y.z address.
bool isLocalUpdateHost(const QString& host);
/// Exactly four dot-separated decimal numbers from 0 to 255, the first exactly "127".
bool isLoopbackIPv4(const QString& host);
/// The 32 bytes of an Ed25519 public key given in strict standard base64, or nothing.
std::optional<QByteArray> decodeUpdatePublicKey(const std::optional<QString>& key);
/// Why the update service cannot run with this feed and key; nothing when it can. A bad feed is named first.
std::optional<QString> updateConfigurationIssue(const std::optional<QString>& feed, const std::optional<QString>& key);
/// The info value when it is present, trimmed of white space and line breaks.
std::optional<QString> trimmedInfoValue(const ApplicationInfoLookup& info, const QString& key);

} // namespace vesper::platform

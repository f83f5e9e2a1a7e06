#pragma once

#include "platform/Updater.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace vesper::platform {

/// The newest release as the signed feed names it.
struct FeedRelease
{
    QString version;
    QString build;
    QUrl releasePage;

    bool operator==(const FeedRelease&) const = default;
};

/// The feed is a JSON object {"release": base64 of the release's JSON bytes, "signature": base64 of the Ed25519
/// signature of exactly those bytes}. The release JSON is {"version": "1.5", "build": "31", "releasePage":
/// "https://…"}. The signature is checked before the release is read at all. Returns the release or why the feed
/// cannot be trusted or read.
std::variant<FeedRelease, QString> readSignedUpdateFeed(const QByteArray& feed, const QByteArray& publicKey);

/// Dotted decimal versions compared number by number, missing numbers counting as 0 ("1.4" == "1.4.0"); nothing when
/// either is not such a version.
std::optional<int> compareVersions(const QString& a, const QString& b);

/// Whether the release is newer than the running version (its version, then its build number when the versions are
/// equal and both builds are whole numbers).
UpdateCheckResult judgeRelease(const FeedRelease& release, const QString& currentVersion, const QString& currentBuild);

} // namespace vesper::platform

#pragma once

#include "model/BlockModel.h"
#include "model/ValueHash.h"
#include "platform/Date.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <tuple>

namespace vesper {

// The rows of what is blocked now, as the blocking state stores them. Every field has an initialiser, so that
// designated initialisers may leave any of them out.

/// One application that is blocked now.
struct BlockedApp
{
    QString appName{};
    QString bundleIdentifier{};
    Date blockedUntil{};
    BlockStrength strength = BlockStrength::soft;
    bool isLocked = false;

    const QString& id() const { return bundleIdentifier; }
    auto fields() const { return std::tie(appName, bundleIdentifier, blockedUntil, strength, isLocked); }
    bool operator==(const BlockedApp&) const = default;
};

/// "strength" defaults to soft and "isLocked" to false; every other key is required.
BlockedApp readBlockedApp(const QJsonValue& value, const QString& path);
QJsonObject writeBlockedApp(const BlockedApp& row);

/// One website host (or keyword or adult-list pseudo-host) that is blocked now.
struct BlockedWebsite
{
    QString host{};
    Date blockedUntil{};
    BlockStrength strength = BlockStrength::soft;
    bool isLocked = false;

    const QString& id() const { return host; }
    auto fields() const { return std::tie(host, blockedUntil, strength, isLocked); }
    bool operator==(const BlockedWebsite&) const = default;
};

BlockedWebsite readBlockedWebsite(const QJsonValue& value, const QString& path);
QJsonObject writeBlockedWebsite(const BlockedWebsite& row);

} // namespace vesper

#pragma once

#include "model/BlockModel.h"
#include "model/ValueHash.h"
#include "platform/Date.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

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
    bool operator==(const BlockedApp&) const = default;
};

size_t qHash(const BlockedApp& row, size_t seed = 0);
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
    bool operator==(const BlockedWebsite&) const = default;
};

size_t qHash(const BlockedWebsite& row, size_t seed = 0);
BlockedWebsite readBlockedWebsite(const QJsonValue& value, const QString& path);
QJsonObject writeBlockedWebsite(const BlockedWebsite& row);

} // namespace vesper

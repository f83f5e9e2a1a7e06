#pragma once

#include "model/BlockModel.h"
#include "model/JsonCodec.h"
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
    friend size_t qHash(const BlockedApp& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const BlockedApp&) const = default;
};

/// "strength" defaults to soft and "isLocked" to false; every other key is required.
template <> struct JsonCodec<BlockedApp>
{
    static BlockedApp read(const QJsonValue& value, const QString& path);
    static QJsonObject write(const BlockedApp& row);
};

/// One website host (or keyword or adult-list pseudo-host) that is blocked now.
struct BlockedWebsite
{
    QString host{};
    Date blockedUntil{};
    BlockStrength strength = BlockStrength::soft;
    bool isLocked = false;

    const QString& id() const { return host; }
    auto fields() const { return std::tie(host, blockedUntil, strength, isLocked); }
    friend size_t qHash(const BlockedWebsite& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const BlockedWebsite&) const = default;
};

template <> struct JsonCodec<BlockedWebsite>
{
    static BlockedWebsite read(const QJsonValue& value, const QString& path);
    static QJsonObject write(const BlockedWebsite& row);
};

} // namespace vesper

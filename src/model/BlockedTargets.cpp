/*
 * Converts the rows of blocked applications and websites to and from JSON objects. Reading goes
 * through an ObjectReader that carries the path, so a missing or malformed required key throws
 * with its place in the document. Writing sets the two defaulted keys outright, so the readers'
 * defaults matter only where a document lacks them or holds null.
 */
#include "model/BlockedTargets.h"

#include "platform/Json.h"

namespace vesper {

using namespace Qt::StringLiterals;

BlockedApp JsonCodec<BlockedApp>::read(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // Braced initialisers run in written order, so with several bad keys the first one listed here
    // is the one reported.
    return BlockedApp{
        .appName = reader.requiredString(u"appName"_s),
        .bundleIdentifier = reader.requiredString(u"bundleIdentifier"_s),
        .blockedUntil = reader.requiredDate(u"blockedUntil"_s),
        .strength = reader.optional(u"strength"_s, fromJson<BlockStrength>).value_or(BlockStrength::soft),
        .isLocked = reader.optionalBool(u"isLocked"_s).value_or(false),
    };
}

QJsonObject JsonCodec<BlockedApp>::write(const BlockedApp& row)
{
    return QJsonObject{
        {u"appName"_s, row.appName},
        {u"bundleIdentifier"_s, row.bundleIdentifier},
        {u"blockedUntil"_s, json::writeDate(row.blockedUntil)},
        {u"strength"_s, toJson(row.strength)},
        {u"isLocked"_s, row.isLocked},
    };
}

BlockedWebsite JsonCodec<BlockedWebsite>::read(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // As for applications, a row without strength and isLocked reads as soft and unlocked, while a
    // row without host fails.
    return BlockedWebsite{
        .host = reader.requiredString(u"host"_s),
        .blockedUntil = reader.requiredDate(u"blockedUntil"_s),
        .strength = reader.optional(u"strength"_s, fromJson<BlockStrength>).value_or(BlockStrength::soft),
        .isLocked = reader.optionalBool(u"isLocked"_s).value_or(false),
    };
}

QJsonObject JsonCodec<BlockedWebsite>::write(const BlockedWebsite& row)
{
    return QJsonObject{
        {u"host"_s, row.host},
        {u"blockedUntil"_s, json::writeDate(row.blockedUntil)},
        {u"strength"_s, toJson(row.strength)},
        {u"isLocked"_s, row.isLocked},
    };
}

} // namespace vesper

#pragma once

#include "platform/Json.h"

#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>

namespace vesper {

/// Every enumeration that has raw texts specialises this with its type name and all of its cases in declaration
/// order, and declares `QString rawValue(E)` beside itself:
///
///     template <> struct EnumCases<BlockStrength> {
///         static constexpr const char* typeName = "BlockStrength";
///         static constexpr std::array all{BlockStrength::soft, BlockStrength::hard};
///     };
template <typename E> struct EnumCases;

/// All cases of the enumeration, in declaration order.
template <typename E> constexpr const auto& allCases()
{
    return EnumCases<E>::all;
}

/// The case whose raw text equals the text exactly (case-sensitive), or nothing.
template <typename E> std::optional<E> fromRawValue(const QString& text)
{
    for (const E value : EnumCases<E>::all) {
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

/// Reads an enumeration stored as its raw text; a text that names no case is corrupted data.
template <typename E> E readRawValue(const QJsonValue& value, const QString& path)
{
    const QString text = json::readString(value, path);
    if (const auto result = fromRawValue<E>(text))
        return *result;
    json::throwDataCorrupted(path, QStringLiteral("Cannot initialize %1 from invalid String value %2")
                                       .arg(QLatin1String(EnumCases<E>::typeName), text));
}

} // namespace vesper

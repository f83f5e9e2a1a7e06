#pragma once

#include "platform/Json.h"

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace vesper {

/// The one table of an enumeration that has raw texts: its type name and every case with its text, in declaration
/// order. Each such enumeration specialises it right after its declaration:
///
///     template <> struct RawValueTable<BlockStrength>
///     {
///         static constexpr const char* typeName = "BlockStrength";
///         static constexpr std::array cases{
///             std::pair{BlockStrength::soft, u"soft"},
///             std::pair{BlockStrength::hard, u"hard"},
///         };
///     };
template <typename E> struct RawValueTable;

template <typename E>
concept HasRawValues = requires
{
    RawValueTable<E>::typeName;
    RawValueTable<E>::cases;
};

namespace detail {

template <typename E> constexpr auto casesOfTable()
{
    constexpr auto& table = RawValueTable<E>::cases;
    std::array<E, table.size()> cases{};
    for (std::size_t i = 0; i < table.size(); ++i)
        cases[i] = table[i].first;
    return cases;
}

template <typename E> inline constexpr auto kAllCases = casesOfTable<E>();

} // namespace detail

/// All cases of the enumeration, in declaration order.
template <HasRawValues E> constexpr const auto& allCases()
{
    return detail::kAllCases<E>;
}

/// The raw text of the case. The texts are static, so the string refers to them instead of copying them.
template <HasRawValues E> QString rawValue(E value)
{
    for (const auto& [someCase, text] : RawValueTable<E>::cases) {
        if (someCase == value) {
            const QStringView view(text);
            return QString::fromRawData(view.data(), view.size());
        }
    }
    return {};
}

/// The case whose raw text equals the text exactly (case-sensitive), or nothing.
template <HasRawValues E> std::optional<E> fromRawValue(const QString& text)
{
    for (const auto& [someCase, caseText] : RawValueTable<E>::cases) {
        if (QStringView(text) == QStringView(caseText))
            return someCase;
    }
    return std::nullopt;
}

/// Reads an enumeration stored as its raw text; a text that names no case is corrupted data.
template <HasRawValues E> E readRawValue(const QJsonValue& value, const QString& path)
{
    const QString text = json::readString(value, path);
    if (const auto result = fromRawValue<E>(text))
        return *result;
    json::throwDataCorrupted(path, QStringLiteral("Cannot initialize %1 from invalid String value %2")
                                       .arg(QLatin1String(RawValueTable<E>::typeName), text));
}

/// An enumeration is stored as its raw text.
template <HasRawValues E> QJsonValue writeRawValue(E value)
{
    return rawValue(value);
}

} // namespace vesper

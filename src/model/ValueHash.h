#pragma once

#include <QHashFunctions>

#include <optional>
#include <tuple>
#include <type_traits>

namespace vesper {

namespace detail {

/// Enumerations hash by their case, turned into its number here: Qt 6.4 has no hash for scoped enumerations, and a
/// hash of our own for them would tie with the one that later Qt versions bring.
template <typename T> decltype(auto) hashable(const T& field)
{
    if constexpr (std::is_enum_v<T>)
        return static_cast<std::underlying_type_t<T>>(field);
    else
        return (field);
}

} // namespace detail

/// Absence hashes as a value of its own, apart from every present value.
template <typename T> size_t optionalHash(const std::optional<T>& value, size_t seed = 0)
{
    return value ? qHashMulti(seed, true, detail::hashable(*value)) : qHashMulti(seed, false);
}

namespace detail {

template <typename T> decltype(auto) hashPart(const T& field)
{
    return hashable(field);
}

template <typename T> size_t hashPart(const std::optional<T>& field)
{
    return optionalHash(field);
}

} // namespace detail

/// The hash of a value that lists its fields once, `auto fields() const { return std::tie(a, b); }`. Each such value
/// declares `friend size_t qHash(const T& value, size_t seed = 0) { return hashFields(value, seed); }`: a plain
/// function per type, as one template for all types would tie with Qt's own two-argument qHash template. Equality
/// stays the defaulted one over every member, so a field missing from the list could only weaken the hash, never
/// make equal values hash apart.
template <typename T> size_t hashFields(const T& value, size_t seed)
{
    return std::apply([seed](const auto&... field) { return qHashMulti(seed, detail::hashPart(field)...); },
                      value.fields());
}

} // namespace vesper

#pragma once

#include <QHashFunctions>

#include <optional>
#include <type_traits>

namespace vesper {

/// Enumerations hash by their case.
template <typename E>
requires std::is_enum_v<E>
constexpr size_t qHash(E value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<std::underlying_type_t<E>>(value), seed);
}

/// Absence hashes as a value of its own, apart from every present value.
template <typename T> size_t optionalHash(const std::optional<T>& value, size_t seed = 0)
{
    using ::qHash;
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

} // namespace vesper

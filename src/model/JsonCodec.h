#pragma once

#include "model/RawValue.h"

#include <QJsonValue>
#include <QString>

namespace vesper {

/// How a value of the model is stored as JSON. Each stored type specialises it right after its declaration:
///
///     template <> struct JsonCodec<BedtimeSettings>
///     {
///         static BedtimeSettings read(const QJsonValue& value, const QString& path);
///         static QJsonObject write(const BedtimeSettings& settings);
///     };
///
/// Its own reading rules (defaults, allowed values, clamping) live in its read(), which throws json::DecodingError
/// naming the place in the document. A read() that needs more than the value takes it after the path.
template <typename T> struct JsonCodec;

/// An enumeration is stored as its raw text.
template <HasRawValues E> struct JsonCodec<E>
{
    static E read(const QJsonValue& value, const QString& path) { return readRawValue<E>(value, path); }
    static QJsonValue write(E value) { return writeRawValue(value); }
};

/// Reads a stored value of any type; also usable as the element reader of json::readArray and ObjectReader.
template <typename T, typename... Context>
T fromJson(const QJsonValue& value, const QString& path, const Context&... context)
{
    return JsonCodec<T>::read(value, path, context...);
}

/// Writes a value of any stored type: an object for a structure, a string for an enumeration.
template <typename T> auto toJson(const T& value)
{
    return JsonCodec<T>::write(value);
}

} // namespace vesper

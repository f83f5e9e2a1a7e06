#pragma once

#include "platform/Date.h"
#include "platform/DescribedError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <optional>
#include <type_traits>

namespace vesper::json {

/// A stored document or wire reply that cannot be read. Qt's accessors are lenient (a string reads as 0);
/// every reader here refuses a wrong type instead, naming the place in the document.
class DecodingError : public DescribedError
{
public:
    enum class Kind { KeyNotFound, ValueNotFound, TypeMismatch, DataCorrupted };

    DecodingError(Kind kind, QString codingPath, QString debugDescription);

    Kind kind() const { return m_kind; }
    /// Dotted path of the value that failed, e.g. "appGroups.0.appTargets".
    const QString& codingPath() const { return m_codingPath; }
    const QString& debugDescription() const { return m_debugDescription; }

private:
    Kind m_kind;
    QString m_codingPath;
    QString m_debugDescription;
};

QString childPath(const QString& path, const QString& key);
QString childPath(const QString& path, qsizetype index);

[[noreturn]] void throwTypeMismatch(const QString& path, const char* expected, const QJsonValue& found);
[[noreturn]] void throwDataCorrupted(const QString& path, const QString& description);

// Readers of single values. Each throws DecodingError on a null or wrongly typed value.
QString readString(const QJsonValue& value, const QString& path);
bool readBool(const QJsonValue& value, const QString& path);
/// A whole number: 2.5 or 1e30 fail instead of being truncated.
qint64 readInt(const QJsonValue& value, const QString& path);
double readDouble(const QJsonValue& value, const QString& path);
/// Seconds since 2001-01-01 UTC, the stored form of an instant.
Date readDate(const QJsonValue& value, const QString& path);
QUuid readUuid(const QJsonValue& value, const QString& path);
QJsonObject readObject(const QJsonValue& value, const QString& path);

/// Parses a whole document that must be a JSON object: bytes that are not JSON are corrupted data, another top
/// level a type mismatch.
QJsonObject parseObjectDocument(const QByteArray& data);

QJsonValue writeDate(Date date);
QJsonValue writeUuid(const QUuid& uuid);

/// Reads an array element by element; one bad element fails the whole list.
template <typename Decode> auto readArray(const QJsonValue& value, const QString& path, Decode decode)
{
    using Element = std::invoke_result_t<Decode, const QJsonValue&, const QString&>;
    if (!value.isArray())
        throwTypeMismatch(path, "Array", value);
    const QJsonArray array = value.toArray();
    QList<Element> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        result.append(decode(array.at(i), childPath(path, i)));
    return result;
}

template <typename T, typename Encode> QJsonArray writeArray(const QList<T>& values, Encode encode)
{
    QJsonArray array;
    for (const T& value : values)
        array.append(encode(value));
    return array;
}

/// Strict access to the keys of one JSON object. A key holding null counts as missing.
class ObjectReader
{
public:
    /// Throws a type mismatch when the value is not an object.
    ObjectReader(const QJsonValue& value, QString path);

    const QString& path() const { return m_path; }
    const QJsonObject& object() const { return m_object; }
    /// Present and not null.
    bool has(const QString& key) const;
    QString pathOf(const QString& key) const { return childPath(m_path, key); }

    /// Throws key-not-found when absent, value-not-found when null.
    QJsonValue required(const QString& key) const;
    std::optional<QJsonValue> optional(const QString& key) const;

    template <typename Decode> auto required(const QString& key, Decode decode) const
    {
        return decode(required(key), pathOf(key));
    }

    template <typename Decode>
    auto optional(const QString& key, Decode decode) const
        -> std::optional<std::invoke_result_t<Decode, const QJsonValue&, const QString&>>
    {
        if (const auto value = optional(key))
            return decode(*value, pathOf(key));
        return std::nullopt;
    }

    QString requiredString(const QString& key) const { return required(key, readString); }
    bool requiredBool(const QString& key) const { return required(key, readBool); }
    qint64 requiredInt(const QString& key) const { return required(key, readInt); }
    double requiredDouble(const QString& key) const { return required(key, readDouble); }
    Date requiredDate(const QString& key) const { return required(key, readDate); }
    QUuid requiredUuid(const QString& key) const { return required(key, readUuid); }

    std::optional<QString> optionalString(const QString& key) const { return optional(key, readString); }
    std::optional<bool> optionalBool(const QString& key) const { return optional(key, readBool); }
    std::optional<qint64> optionalInt(const QString& key) const { return optional(key, readInt); }
    std::optional<double> optionalDouble(const QString& key) const { return optional(key, readDouble); }
    std::optional<Date> optionalDate(const QString& key) const { return optional(key, readDate); }
    std::optional<QUuid> optionalUuid(const QString& key) const { return optional(key, readUuid); }

    /// A list under an optional key: missing or null gives an empty list.
    template <typename Decode> auto arrayOrEmpty(const QString& key, Decode decode) const
    {
        using Element = std::invoke_result_t<Decode, const QJsonValue&, const QString&>;
        if (const auto value = optional(key))
            return readArray(*value, pathOf(key), decode);
        return QList<Element>();
    }

private:
    QJsonObject m_object;
    QString m_path;
};

/// Inserts the value under the key only when present: absent optionals are left out, never written as null.
template <typename T, typename Encode>
void insertOptional(QJsonObject& object, const QString& key, const std::optional<T>& value, Encode encode)
{
    if (value)
        object.insert(key, encode(*value));
}

} // namespace vesper::json

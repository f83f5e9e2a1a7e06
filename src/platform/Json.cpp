/*
 * Turns Qt's lenient JSON values into strictly checked ones, and writes dates and UUIDs back in
 * their stored form. A document enters through parseObjectDocument, an ObjectReader takes keys
 * from an object, and the single-value readers check null first, then the type, then the content.
 * Each step carries the dotted path of its value, so a failure thrown deep inside still names its
 * place. Failures surface as DecodingError, whose kind tells a missing value from a wrong one.
 */
#include "platform/Json.h"

#include "platform/Uuid.h"

#include <QJsonDocument>
#include <QStringBuilder>

#include <charconv>
#include <iterator>

namespace vesper::json {

namespace {

// The words carry their own article because they go straight after "found" in the mismatch
// message.
const char* typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return "a null value";
    case QJsonValue::Bool:
        return "a boolean";
    case QJsonValue::Double:
        return "a number";
    case QJsonValue::String:
        return "a string";
    case QJsonValue::Array:
        return "an array";
    case QJsonValue::Object:
        return "an object";
    case QJsonValue::Undefined:
        break;
    }
    return "nothing";
}

// Runs before a reader's type check, so that null is reported as a missing value and not as a
// wrong type.
void requireNotNull(const QJsonValue& value, const QString& path, const char* expected)
{
    if (value.isNull() || value.isUndefined()) {
        throw DecodingError(DecodingError::Kind::ValueNotFound, path,
                            QStringLiteral("Expected %1 value but found null instead.").arg(QLatin1String(expected)));
    }
}

// Builds the text shown to the user. Missing keys and nulls share one wording, wrong types and
// corrupted data the other; the error's kind still tells them apart.
QString decodingErrorDescription(DecodingError::Kind kind, const QString& codingPath, const QString& debugDescription)
{
    using Kind = DecodingError::Kind;
    const QString where = codingPath.isEmpty() ? QStringLiteral("the top level") : codingPath;
    switch (kind) {
    case Kind::KeyNotFound:
        // Both texts go in through one arg call, so a "%2" that happens to stand in a key is kept
        // as it is instead of being filled in.
        return QStringLiteral("The data couldn't be read because it is missing: %1 (at %2)")
            .arg(debugDescription, where);
    case Kind::ValueNotFound:
        return QStringLiteral("The data couldn't be read because it is missing: %1 (at %2)")
            .arg(debugDescription, where);
    case Kind::TypeMismatch:
        return QStringLiteral("The data couldn't be read because it isn't in the correct format: %1 (at %2)")
            .arg(debugDescription, where);
    case Kind::DataCorrupted:
        return QStringLiteral("The data couldn't be read because it isn't in the correct format: %1 (at %2)")
            .arg(debugDescription, where);
    }
    // Reached only by a value outside the four kinds; each of them returns above.
    return debugDescription;
}

} // namespace

// The base class is built first, from both texts while they are still whole; only afterwards are
// they moved into the members.
DecodingError::DecodingError(Kind kind, QString codingPath, QString debugDescription)
    : DescribedError(decodingErrorDescription(kind, codingPath, debugDescription)), m_kind(kind),
      m_codingPath(std::move(codingPath)), m_debugDescription(std::move(debugDescription))
{
}

QJsonObject parseObjectDocument(const QByteArray& data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throwDataCorrupted(QString(), QStringLiteral("The given data was not valid JSON: ") + parseError.errorString());
    // The value found is passed on only for the message: a top level of [1] fails with "Expected
    // to decode Dictionary but found an array instead."
    if (!document.isObject())
        throwTypeMismatch(QString(), "Dictionary", document.isArray() ? QJsonValue(document.array()) : QJsonValue());
    return document.object();
}

QString childPath(const QString& path, const QString& key)
{
    // Made for every value of a document as it is decoded (tens of thousands for the rules): in one allocation.
    return path.isEmpty() ? key : QString(path % u'.' % key);
}

// Elements are named by their position from zero: index 0 under "appGroups" gives "appGroups.0",
// and under an empty path just "0".
QString childPath(const QString& path, qsizetype index)
{
    // A 64-bit index takes at most 20 characters with its sign, so the conversion always fits and
    // its error needs no check.
    char digits[24];
    const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), index);
    const QLatin1StringView number(digits, end - digits);
    return path.isEmpty() ? QString(number) : QString(path % u'.' % number);
}

void throwTypeMismatch(const QString& path, const char* expected, const QJsonValue& found)
{
    throw DecodingError(DecodingError::Kind::TypeMismatch, path,
                        QStringLiteral("Expected to decode %1 but found %2 instead.")
                            .arg(QLatin1String(expected), QLatin1String(typeName(found))));
}

void throwDataCorrupted(const QString& path, const QString& description)
{
    throw DecodingError(DecodingError::Kind::DataCorrupted, path, description);
}

QString readString(const QJsonValue& value, const QString& path)
{
    requireNotNull(value, path, "String");
    if (!value.isString())
        throwTypeMismatch(path, "String", value);
    return value.toString();
}

bool readBool(const QJsonValue& value, const QString& path)
{
    requireNotNull(value, path, "Bool");
    if (!value.isBool())
        throwTypeMismatch(path, "Bool", value);
    return value.toBool();
}

qint64 readInt(const QJsonValue& value, const QString& path)
{
    requireNotNull(value, path, "Int");
    if (!value.isDouble())
        throwTypeMismatch(path, "Int", value);
    // Qt keeps a whole number written without fraction or exponent as a 64-bit integer, so the whole range reads
    // exactly, where a detour through double would round 2^63 - 1 up to 2^63. toInteger() gives its default for a
    // fraction or a number beyond the range; two different defaults tell that from a value equal to one of them.
    const qint64 whole = value.toInteger(0);
    // 2.5 reads as 0 and then as -1, so it is refused; a stored -1 reads as -1 both times and
    // passes. The failure is corrupted data, not a type mismatch, since the value is a number.
    if (whole != value.toInteger(-1)) {
        throwDataCorrupted(path, QStringLiteral("Parsed JSON number <%1> does not fit in Int.").arg(value.toDouble()));
    }
    return whole;
}

double readDouble(const QJsonValue& value, const QString& path)
{
    requireNotNull(value, path, "Double");
    if (!value.isDouble())
        throwTypeMismatch(path, "Double", value);
    return value.toDouble();
}

// A stored 0 becomes 978307200 seconds since 1970. The range is not checked here: an extreme
// number is held back only when the Date is turned into milliseconds.
Date readDate(const QJsonValue& value, const QString& path)
{
    return Date::fromReferenceSeconds(readDouble(value, path));
}

// Null and non-string values already fail in readString with their own kinds; only a string that
// parseUuid turns down counts as corrupted.
QUuid readUuid(const QJsonValue& value, const QString& path)
{
    const QString text = readString(value, path);
    const auto uuid = parseUuid(text);
    if (!uuid)
        throwDataCorrupted(path, QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return *uuid;
}

QJsonObject readObject(const QJsonValue& value, const QString& path)
{
    requireNotNull(value, path, "Dictionary");
    if (!value.isObject())
        throwTypeMismatch(path, "Dictionary", value);
    return value.toObject();
}

// The inverse of readDate; the two must keep to the same epoch, or stored instants shift by 31
// years.
QJsonValue writeDate(Date date)
{
    return date.referenceSeconds();
}

QJsonValue writeUuid(const QUuid& uuid)
{
    return uuidText(uuid);
}

// m_object is declared before m_path and so is initialised first, while path still holds its text
// for readObject's errors. Swapping the two members would hand readObject a path already moved
// from.
ObjectReader::ObjectReader(const QJsonValue& value, QString path)
    : m_object(readObject(value, path)), m_path(std::move(path))
{
}

bool ObjectReader::has(const QString& key) const
{
    const auto it = m_object.constFind(key);
    return it != m_object.constEnd() && !it->isNull();
}

// Absent and null are looked at separately, unlike in has(), because each throws its own kind. The
// path in the error includes the key itself, even when the object lacks it.
QJsonValue ObjectReader::required(const QString& key) const
{
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd()) {
        throw DecodingError(DecodingError::Kind::KeyNotFound, pathOf(key),
                            QStringLiteral("No value associated with key \"%1\".").arg(key));
    }
    if (it->isNull()) {
        throw DecodingError(DecodingError::Kind::ValueNotFound, pathOf(key),
                            QStringLiteral("Expected a value for key \"%1\" but found null instead.").arg(key));
    }
    return *it;
}

// Forgives only absence and null. A value of the wrong type is still returned, and the overload
// that takes a decoder then throws for it instead of treating it as missing.
std::optional<QJsonValue> ObjectReader::optional(const QString& key) const
{
    if (!has(key))
        return std::nullopt;
    return m_object.value(key);
}

} // namespace vesper::json

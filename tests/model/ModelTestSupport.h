#pragma once

#include "platform/Date.h"
#include "platform/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace vesper::test {

/// Any JSON value written as text, e.g. R"({"a": 1})" or "\"hard\"".
inline QJsonValue parseJson(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << "bad test JSON: " << text;
    return document.array().at(0);
}

inline QUuid uuidNumber(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

/// An instant given as seconds since 2001-01-01, the stored form.
inline Date referenceDate(double secondsSince2001)
{
    return Date::fromReferenceSeconds(secondsSince2001);
}

/// The decoding error that read() throws, or nothing when it succeeds.
template <typename Read> std::optional<json::DecodingError> decodingFailure(Read read)
{
    try {
        read();
    } catch (const json::DecodingError& error) {
        return error;
    }
    return std::nullopt;
}

/// Writes the value, passes it through JSON text as the stored document would, and reads it back.
template <typename T, typename Write, typename Read> T throughStoredText(const T& value, Write write, Read read)
{
    const QJsonObject wrapper{{QStringLiteral("value"), write(value)}};
    const QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    return read(QJsonDocument::fromJson(text).object().value(QStringLiteral("value")), QStringLiteral("value"));
}

inline const char* kindName(json::DecodingError::Kind kind)
{
    switch (kind) {
    case json::DecodingError::Kind::KeyNotFound:
        return "KeyNotFound";
    case json::DecodingError::Kind::ValueNotFound:
        return "ValueNotFound";
    case json::DecodingError::Kind::TypeMismatch:
        return "TypeMismatch";
    case json::DecodingError::Kind::DataCorrupted:
        return "DataCorrupted";
    }
    return "?";
}

/// A document that read() must refuse, with the kind and place of the failure.
struct FailureRow
{
    const char* name;
    const char* json;
    json::DecodingError::Kind kind;
    const char* path;
};

template <typename Read>
void expectFailures(const FailureRow* begin, const FailureRow* end, const QString& path, Read read)
{
    for (const FailureRow* row = begin; row != end; ++row) {
        const auto failure = decodingFailure([&] { read(parseJson(row->json), path); });
        ASSERT_TRUE(failure.has_value()) << row->name;
        EXPECT_EQ(kindName(failure->kind()), kindName(row->kind)) << row->name;
        EXPECT_EQ(failure->codingPath(), QLatin1String(row->path)) << row->name;
    }
}

} // namespace vesper::test

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QUuid& uuid, std::ostream* out)
{
    *out << uuid.toString(QUuid::WithoutBraces).toStdString();
}
QT_END_NAMESPACE

#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace vesper::agent {

/// What a result or an event carries when its object cannot be written: exactly these 48 characters.
inline const QString kSerializationFailedText = QStringLiteral(R"({"success":false,"error":"Serialization failed"})");

/// True when JSON can hold the value: every number in it finite.
bool isWritableJson(const QJsonValue& value);
/// The object as compact JSON with its keys sorted, or the serialization-failure text when JSON cannot hold it.
QString writeSortedJson(const QJsonObject& object);

} // namespace vesper::agent

/*
 * Writes JSON objects as text, after walking the whole value to check that JSON can express it;
 * one bad value deep inside replaces the entire output with the fixed failure text.
 */
#include "agent/AgentJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace vesper::agent {

bool isWritableJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        // JSON has no notation for NaN or infinity.
        return std::isfinite(value.toDouble());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(),
                           [](const QJsonValue& element) { return isWritableJson(element); });
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(),
                           [](const QJsonValue& member) { return isWritableJson(member); });
    }
    case QJsonValue::Undefined:
        return false;
    default:
        return true;
    }
}

QString writeSortedJson(const QJsonObject& object)
{
    if (!isWritableJson(object))
        return kSerializationFailedText;
    // QJsonObject keeps its keys in order, so no sorting step is needed here.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace vesper::agent

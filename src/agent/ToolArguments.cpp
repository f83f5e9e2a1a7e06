/*
 * Turns the JSON texts of a tool call into readers and lists, answering unreadable text with an
 * empty optional where the JSON helpers throw, so that callers need no exception handling for
 * malformed input.
 */
#include "agent/ToolArguments.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vesper::agent {

namespace {

/// The text parsed as a JSON array whose elements each decode; nothing otherwise.
template <typename Decode> auto readJsonArrayText(const QString& text, Decode decode)
{
    using Element = std::invoke_result_t<Decode, const QJsonValue&, const QString&>;
    // Text that is not JSON gives a null document, which is no array either, so both cases leave
    // by the next return.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        return std::optional<QList<Element>>();
    try {
        return std::optional(json::readArray(QJsonValue(document.array()), QString(), decode));
    } catch (const json::DecodingError&) {
        return std::optional<QList<Element>>();
    }
}

} // namespace

std::optional<json::ObjectReader> argumentsObject(const QString& text)
{
    const QString trimmed = text.trimmed();
    try {
        // A tool without arguments may be called with an empty text; as {} it reads as a record
        // with each field absent.
        return json::ObjectReader(json::parseObjectDocument(trimmed.isEmpty() ? QByteArray("{}") : trimmed.toUtf8()),
                                  QString());
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

std::optional<QList<AppInput>> readAppObjects(const QString& text)
{
    return readJsonArrayText(text, [](const QJsonValue& value, const QString& path) {
        return readArgumentRecord<AppInput>(json::ObjectReader(value, path));
    });
}

std::optional<QList<QString>> readAppNames(const QString& text)
{
    return readJsonArrayText(text, json::readString);
}

} // namespace vesper::agent

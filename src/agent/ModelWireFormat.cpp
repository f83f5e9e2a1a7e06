/*
 * Converts between the agent's typed chat structures and the JSON exchanged with the model.
 * Outgoing requests are built from the inside out by the toJson overloads and serialized by
 * encodeAgentRequest; incoming bodies are parsed by decodeAgentResponse, which goes down through
 * choices, messages and tool calls. The builders at the end close the loop by turning a reply and
 * the results of its tool calls into messages for the next request. The functions share no state,
 * so the caller keeps the conversation and its order.
 */
#include "agent/ModelWireFormat.h"

#include "platform/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vesper::agent {

namespace {

QJsonArray stringArray(const QStringList& texts)
{
    return QJsonArray::fromStringList(texts);
}

// Reads one tool call, in which id, type and the nested function are all required. The arguments
// stay a string: nothing here parses them, so whoever runs the tool must do so.
OpenAIChatToolCall readToolCall(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader call(value, path);
    // The nested reader is given its own path, so that a problem inside the function object can be
    // located there and not just at the call.
    const json::ObjectReader function(call.required(QStringLiteral("function")),
                                      call.pathOf(QStringLiteral("function")));
    return OpenAIChatToolCall{
        .id = call.requiredString(QStringLiteral("id")),
        .type = call.requiredString(QStringLiteral("type")),
        .function = {.name = function.requiredString(QStringLiteral("name")),
                     .arguments = function.requiredString(QStringLiteral("arguments"))},
    };
}

OpenAIAgentResponse::Message readMessage(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    OpenAIAgentResponse::Message message;
    // Without a role in the reply, the message keeps the default that its type gives it.
    if (auto role = reader.optionalString(QStringLiteral("role")))
        message.role = std::move(*role);
    // A reply may carry tool calls and no text, so missing content becomes an empty string instead
    // of an error.
    message.content = reader.optionalString(QStringLiteral("content")).value_or(QString());
    // The list stays optional, so a reply without the member can be told apart from one with an
    // empty array.
    message.toolCalls = reader.optional(QStringLiteral("tool_calls"), [](const QJsonValue& calls, const QString& at) {
        return json::readArray(calls, at, readToolCall);
    });
    message.responseOutputJSON = reader.optionalString(QStringLiteral("response_output_json"));
    return message;
}

OpenAIAgentResponse::Choice readChoice(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return {.message = reader.required(QStringLiteral("message"), readMessage)};
}

} // namespace

QJsonObject toJson(const OpenAIChatToolCall& call)
{
    return {{QStringLiteral("id"), call.id},
            {QStringLiteral("type"), call.type},
            {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), call.function.name},
                                                     {QStringLiteral("arguments"), call.function.arguments}}}};
}

QJsonObject toJson(const OpenAIChatMessage& message)
{
    const auto text = [](const QString& value) { return QJsonValue(value); };
    QJsonObject object{{QStringLiteral("role"), message.role}};
    json::insertOptional(object, QStringLiteral("content"), message.content, text);
    json::insertOptional(object, QStringLiteral("name"), message.name, text);
    json::insertOptional(object, QStringLiteral("tool_call_id"), message.toolCallID, text);
    json::insertOptional(object, QStringLiteral("tool_calls"), message.toolCalls,
                         [](const QList<OpenAIChatToolCall>& calls) {
                             // The generic lambda is needed because toJson is overloaded and its
                             // bare name cannot be passed as a callable. The argument's type then
                             // selects the overload.
                             return json::writeArray(calls, [](const auto& call) { return toJson(call); });
                         });
    json::insertOptional(object, QStringLiteral("response_output_json"), message.responseOutputJSON, text);
    return object;
}

// Writes a schema node and, through its properties, the nodes nested below it. The recursion ends
// at nodes without properties, so its depth is that of the schema.
QJsonObject toJson(const OpenAISchemaNode& node)
{
    const auto text = [](const QString& value) { return QJsonValue(value); };
    QJsonObject object;
    json::insertOptional(object, QStringLiteral("type"), node.type, text);
    json::insertOptional(object, QStringLiteral("description"), node.description, text);
    json::insertOptional(object, QStringLiteral("properties"), node.properties,
                         [](const QMap<QString, OpenAISchemaNode>& properties) {
                             QJsonObject written;
                             for (auto it = properties.cbegin(); it != properties.cend(); ++it)
                                 written.insert(it.key(), toJson(it.value()));
                             return written;
                         });
    json::insertOptional(object, QStringLiteral("required"), node.required, stringArray);
    json::insertOptional(object, QStringLiteral("enum"), node.enumValues, stringArray);
    return object;
}

QJsonObject toJson(const OpenAIToolDefinition& tool)
{
    return {
        {QStringLiteral("type"), tool.type},
        {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), tool.function.name},
                                                 {QStringLiteral("description"), tool.function.description},
                                                 {QStringLiteral("parameters"), toJson(tool.function.parameters)}}}};
}

QJsonObject toJson(const OpenAIAgentRequest& request)
{
    QJsonObject object{
        {QStringLiteral("messages"),
         json::writeArray(request.messages, [](const auto& message) { return toJson(message); })},
        {QStringLiteral("responses_protocol_version"), request.responsesProtocolVersion},
    };
    // An empty tool list is left out altogether instead of being sent as an empty array.
    if (!request.tools.isEmpty())
        object.insert(QStringLiteral("tools"),
                      json::writeArray(request.tools, [](const auto& tool) { return toJson(tool); }));
    if (request.responseFormat)
        object.insert(QStringLiteral("response_format"),
                      QJsonObject{{QStringLiteral("type"), request.responseFormat->type}});
    return object;
}

QByteArray encodeAgentRequest(const OpenAIAgentRequest& request)
{
    return QJsonDocument(toJson(request)).toJson(QJsonDocument::Compact);
}

OpenAIAgentResponse decodeAgentResponse(const QByteArray& body)
{
    // The document itself has an empty path, so the paths handed to the readers below start from
    // the top-level member.
    const json::ObjectReader reader(json::parseObjectDocument(body), QString());
    return {.choices = reader.required(QStringLiteral("choices"), [](const QJsonValue& value, const QString& path) {
        return json::readArray(value, path, readChoice);
    })};
}

// Repeats the model's reply as a message for the next request. The tool calls go along because
// later tool messages refer to their ids, and responseOutputJSON is carried over unchanged.
OpenAIChatMessage echoOfReply(const OpenAIAgentResponse::Message& reply)
{
    return {.role = reply.role,
            .content = reply.content,
            .toolCalls = reply.toolCalls,
            .responseOutputJSON = reply.responseOutputJSON};
}

// The call's id ties this result to its request. With several calls in one reply, each result
// therefore needs the call it answers, not just the tool's name.
OpenAIChatMessage toolResultMessage(const OpenAIChatToolCall& call, const QString& result)
{
    return {.role = QStringLiteral("tool"), .content = result, .name = call.function.name, .toolCallID = call.id};
}

OpenAIChatMessage systemMessage(const QString& text)
{
    return {.role = QStringLiteral("system"), .content = text};
}

OpenAIChatMessage userMessage(const QString& text)
{
    return {.role = QStringLiteral("user"), .content = text};
}

} // namespace vesper::agent

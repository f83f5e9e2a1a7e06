#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesper::agent {

// The documents exchanged with the hosted model through the backend function "openai-agent". Requests are only
// written, replies only read; the tool call travels both ways. An absent optional writes no key, never a null.

/// One call of a tool requested by the model; its arguments are a JSON text inside a JSON string.
struct OpenAIChatToolCall
{
    struct Function
    {
        QString name;
        QString arguments;

        bool operator==(const Function&) const = default;
    };

    QString id;
    QString type;
    Function function;

    bool operator==(const OpenAIChatToolCall&) const = default;
};

/// One message of the conversation sent to the model.
struct OpenAIChatMessage
{
    QString role;
    std::optional<QString> content{};
    std::optional<QString> name{};
    std::optional<QString> toolCallID{};
    std::optional<QList<OpenAIChatToolCall>> toolCalls{};
    /// Opaque text a reply carried, handed back unchanged.
    std::optional<QString> responseOutputJSON{};

    bool operator==(const OpenAIChatMessage&) const = default;
};

/// A fragment of a JSON schema: the parameter object of a tool and each of its properties. Parameter values are
/// only texts, integers and booleans, so there is no field for array items.
struct OpenAISchemaNode
{
    std::optional<QString> type{};
    std::optional<QString> description{};
    std::optional<QMap<QString, OpenAISchemaNode>> properties{};
    std::optional<QStringList> required{};
    /// Written under "enum".
    std::optional<QStringList> enumValues{};

    bool operator==(const OpenAISchemaNode&) const = default;
};

/// One tool offered to the model.
struct OpenAIToolDefinition
{
    struct FunctionDefinition
    {
        QString name;
        QString description;
        OpenAISchemaNode parameters;

        bool operator==(const FunctionDefinition&) const = default;
    };

    QString type = QStringLiteral("function");
    FunctionDefinition function;

    bool operator==(const OpenAIToolDefinition&) const = default;
};

struct OpenAIResponseFormat
{
    QString type;

    bool operator==(const OpenAIResponseFormat&) const = default;
};

/// The top-level request; built only by the model client.
struct OpenAIAgentRequest
{
    QList<OpenAIChatMessage> messages;
    QList<OpenAIToolDefinition> tools;
    std::optional<OpenAIResponseFormat> responseFormat{};
    int responsesProtocolVersion = 1;
};

/// The reply of the model, read with defaults for the optional keys.
struct OpenAIAgentResponse
{
    struct Message
    {
        QString role = QStringLiteral("assistant");
        QString content;
        std::optional<QList<OpenAIChatToolCall>> toolCalls{};
        std::optional<QString> responseOutputJSON{};

        bool operator==(const Message&) const = default;
    };

    struct Choice
    {
        Message message;
    };

    QList<Choice> choices;
};

QJsonObject toJson(const OpenAIChatToolCall& call);
QJsonObject toJson(const OpenAIChatMessage& message);
QJsonObject toJson(const OpenAISchemaNode& node);
QJsonObject toJson(const OpenAIToolDefinition& tool);
QJsonObject toJson(const OpenAIAgentRequest& request);
/// Compact JSON bytes of the request (keys sorted, as Qt writes every object).
QByteArray encodeAgentRequest(const OpenAIAgentRequest& request);

/// Reads a reply strictly: a wrong type for a known key or a missing required key anywhere throws
/// json::DecodingError; unknown keys are ignored. Bytes that are not a JSON object throw as well.
OpenAIAgentResponse decodeAgentResponse(const QByteArray& body);

/// The message that echoes a reply into the conversation: its role and content, its tool calls and output text.
OpenAIChatMessage echoOfReply(const OpenAIAgentResponse::Message& reply);
/// The message that carries one tool call's result back to the model.
OpenAIChatMessage toolResultMessage(const OpenAIChatToolCall& call, const QString& result);
OpenAIChatMessage systemMessage(const QString& text);
OpenAIChatMessage userMessage(const QString& text);

} // namespace vesper::agent

/*
 * Takes one model request from message list to answer. requestTurnReply bounds the history, awaits
 * sendAgentRequest and turns what that throws into text; sendAgentRequest encodes the request,
 * sends it through the session and lets messageOfReply judge status and body. boundedHistory
 * changes only its own by-value list, so a caller that passes a copy keeps its conversation at
 * full length.
 */
#include "agent/OpenAIResponsesClient.h"

#include "account/AuthErrors.h"
#include "account/AuthSessionManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace vesper::agent {

// The lists are taken by value and encoded before the await; the session is only a reference and
// has to outlive the call.
QCoro::Task<OpenAIAgentResponse::Message>
OpenAIResponsesClient::sendAgentRequest(QList<OpenAIChatMessage> messages, QList<OpenAIToolDefinition> tools,
                                        account::AuthSessionManager& authSession,
                                        std::optional<OpenAIResponseFormat> responseFormat) const
{
    const QByteArray body = encodeAgentRequest(
        {.messages = std::move(messages), .tools = std::move(tools), .responseFormat = std::move(responseFormat)});
    const account::FunctionReply reply = co_await authSession.invokeFunction(QStringLiteral("openai-agent"), body);
    co_return messageOfReply(reply);
}

QCoro::Task<OpenAIResponsesClient::TurnReply>
OpenAIResponsesClient::requestTurnReply(QList<OpenAIChatMessage> messages, QList<OpenAIToolDefinition> tools,
                                        QPointer<account::AuthSessionManager> authSession) const
{
    // On return either message or failure is set: the assignment to message is the last step of
    // the try, so a caught exception leaves it empty.
    TurnReply result;
    try {
        // A QPointer turns null when its session is destroyed; throwing inside the try gives that
        // case the same exit as a failed request.
        if (!authSession)
            throw account::AuthError::missingSession();
        result.message = co_await sendAgentRequest(boundedHistory(std::move(messages)), std::move(tools), *authSession);
    } catch (const DescribedError& error) {
        result.failure = error.description();
    } catch (const std::exception& error) {
        result.failure = QString::fromUtf8(error.what());
    }
    co_return result;
}

OpenAIAgentResponse::Message OpenAIResponsesClient::messageOfReply(const account::ServiceReply& reply)
{
    if (!reply.isSuccess()) {
        // The status is judged before the body is decoded as a reply. A 500 with the body {} holds
        // no error text and gives "AI request failed (HTTP 500)."
        throw OpenAIClientError::apiError(
            extractErrorMessage(reply.body)
                .value_or(QStringLiteral("AI request failed (HTTP %1).").arg(reply.statusCode)));
    }
    const OpenAIAgentResponse response = decodeAgentResponse(reply.body);
    if (response.choices.isEmpty())
        throw OpenAIClientError::emptyResponse();
    return response.choices.first().message;
}

namespace {

/// What a message weighs against the budget: its text and its calls' arguments, and a little for the rest.
qsizetype weight(const OpenAIChatMessage& message)
{
    // Sizes are UTF-16 units, not bytes: a content of 100 with one call whose arguments take 2
    // weighs 64 + 100 + 64 + 2 = 230.
    qsizetype size =
        64 + message.content.value_or(QString()).size() + message.responseOutputJSON.value_or(QString()).size();
    for (const OpenAIChatToolCall& call : message.toolCalls.value_or(QList<OpenAIChatToolCall>()))
        size += 64 + call.function.arguments.size();
    return size;
}

/// The text cut to its start, when it is long.
constexpr qsizetype kShortenedTextLength = 2000;

} // namespace

QList<OpenAIChatMessage> boundedHistory(QList<OpenAIChatMessage> messages, qsizetype budget)
{
    qsizetype total = 0;
    for (const OpenAIChatMessage& message : messages)
        total += weight(message);
    // Each pass goes from the oldest message on and stops once the history fits.
    const auto shorten = [&](const auto& change) {
        // Index 0 is passed over to keep the instructions whole, and the total is tested before
        // each change, so a history that fits goes out untouched.
        for (qsizetype i = 1; i < messages.size() && total > budget; ++i) {
            const qsizetype before = weight(messages[i]);
            change(messages[i]);
            total += weight(messages[i]) - before;
        }
    };
    shorten([](OpenAIChatMessage& message) {
        // The size test keeps a result shorter than the notice from growing.
        if (message.role == u"tool" && message.content && message.content->size() > kOmittedToolResult.size())
            message.content = kOmittedToolResult;
    });
    shorten([](OpenAIChatMessage& message) {
        message.responseOutputJSON.reset();
        if (!message.toolCalls)
            return;
        for (OpenAIChatToolCall& call : *message.toolCalls) {
            // The replacement stays a readable JSON object; 2 is its own length, so shorter
            // arguments are left alone.
            if (call.function.arguments.size() > 2)
                call.function.arguments = QStringLiteral("{}");
        }
    });
    shorten([](OpenAIChatMessage& message) {
        // A text of 5000 becomes 2000 characters and an ellipsis, 2001 in all.
        if (message.content && message.content->size() > kShortenedTextLength)
            message.content = message.content->left(kShortenedTextLength) + QChar(0x2026);
    });
    return messages;
}

std::optional<QString> OpenAIResponsesClient::extractErrorMessage(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject object = document.object();
        const QJsonValue error = object.value(QStringLiteral("error"));
        if (error.isString() && !error.toString().isEmpty())
            return error.toString();
        const QJsonValue nestedMessage = error.toObject().value(QStringLiteral("message"));
        if (error.isObject() && nestedMessage.isString() && !nestedMessage.toString().isEmpty())
            return nestedMessage.toString();
        const QJsonValue message = object.value(QStringLiteral("message"));
        // Unlike the two lookups above, an empty text counts as found here.
        if (message.isString())
            return message.toString();
        return std::nullopt;
    }
    // Stateless makes a UTF-8 sequence cut off at the end of the body count as an error instead of
    // waiting for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace vesper::agent

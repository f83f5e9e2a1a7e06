#include "agent/OpenAIResponsesClient.h"

#include "account/AuthErrors.h"
#include "account/AuthSessionManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace vesper::agent {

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
    TurnReply result;
    try {
        if (!authSession)
            throw account::AuthError::missingSession();
        result.message = co_await sendAgentRequest(std::move(messages), std::move(tools), *authSession);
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
        throw OpenAIClientError::apiError(
            extractErrorMessage(reply.body)
                .value_or(QStringLiteral("AI request failed (HTTP %1).").arg(reply.statusCode)));
    }
    const OpenAIAgentResponse response = decodeAgentResponse(reply.body);
    if (response.choices.isEmpty())
        throw OpenAIClientError::emptyResponse();
    return response.choices.first().message;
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
        if (message.isString())
            return message.toString();
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace vesper::agent

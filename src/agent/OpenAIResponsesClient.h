#pragma once

#include "agent/ModelWireFormat.h"
#include "model/ProductivityValues.h"
#include "platform/DescribedError.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vesper::account {
class AuthSessionManager;
struct ServiceReply;
} // namespace vesper::account

namespace vesper::agent {

/// The model client's own failures; the description is shown to the user as it stands.
class OpenAIClientError : public DescribedError
{
public:
    enum class Kind { apiError, emptyResponse };

    /// The service's error text, unchanged (possibly empty).
    static OpenAIClientError apiError(QString text) { return OpenAIClientError(Kind::apiError, std::move(text)); }
    static OpenAIClientError emptyResponse()
    {
        return OpenAIClientError(Kind::emptyResponse, QStringLiteral("GPT-5.6 Luna returned no response."));
    }

    Kind kind() const { return m_kind; }

private:
    OpenAIClientError(Kind kind, QString description) : DescribedError(std::move(description)), m_kind(kind) {}

    Kind m_kind;
};

/// One entry of the labels the model returns for the trends targets.
struct TrendLabelEntry
{
    QString identifier;
    QString label;

    bool operator==(const TrendLabelEntry&) const = default;
};

/// Sends one request to the hosted model through the account session's backend function "openai-agent" and hands
/// back its answer. Keeps no state: a conversation lives with its caller and is sent whole every time.
class OpenAIResponsesClient
{
public:
    /// The message of the reply's first choice. Throws what the backend-function call throws, unchanged;
    /// OpenAIClientError for a status outside 200-299 or a reply without choices; json::DecodingError for a
    /// successful status whose body is not a readable reply. Nothing is retried.
    QCoro::Task<OpenAIAgentResponse::Message>
    sendAgentRequest(QList<OpenAIChatMessage> messages, QList<OpenAIToolDefinition> tools,
                     account::AuthSessionManager& authSession,
                     std::optional<OpenAIResponseFormat> responseFormat = std::nullopt) const;

    /// What a conversation's turn needs of one request: the reply, or the failure's text. A session that is gone
    /// fails as a missing session. The history goes out bounded (boundedHistory).
    struct TurnReply
    {
        std::optional<OpenAIAgentResponse::Message> message;
        std::optional<QString> failure;
    };
    QCoro::Task<TurnReply> requestTurnReply(QList<OpenAIChatMessage> messages, QList<OpenAIToolDefinition> tools,
                                            QPointer<account::AuthSessionManager> authSession) const;

    /// Judges a reply of the backend function as sendAgentRequest does.
    static OpenAIAgentResponse::Message messageOfReply(const account::ServiceReply& reply);

    /// The error text in the body of an unsuccessful reply: `error` when a non-empty string, else `error.message`
    /// when a non-empty string, else `message` when a string; a body that is not a JSON object gives its own text
    /// as UTF-8, and nothing when it is not UTF-8.
    static std::optional<QString> extractErrorMessage(const QByteArray& body);

    /// Asks the model to label the targets distracting, neutral or productive; the map is keyed by the lower-cased
    /// identifier and holds only targets the model labelled with one of the three. No targets, no request.
    QCoro::Task<QHash<QString, ProductivityLabel>> classifyTrendTargets(QList<ProductivityTarget> targets,
                                                                        account::AuthSessionManager& authSession) const;

    /// Reads the model's labels: the whole text, else the slice from its first "{" to its last "}".
    static QList<TrendLabelEntry> parseTrendLabels(const QString& text);
};

/// The most characters of message text and call arguments one request of a conversation carries: far below what
/// the account service takes, and beyond what any model reads at once.
constexpr qsizetype kHistoryBudget = 1024 * 1024;
/// What an older tool result says once it has been left out to keep the request within the budget.
inline const QString kOmittedToolResult =
    QStringLiteral(R"({"error":"This older result was left out to keep the conversation short.","success":false})");

/// The history as a request sends it, within the budget: the oldest tool results are shortened first, then the
/// arguments of the oldest calls, then the oldest texts; the first message (the instructions) stays whole. Every
/// message keeps its place, so each tool result still answers its call.
QList<OpenAIChatMessage> boundedHistory(QList<OpenAIChatMessage> messages, qsizetype budget = kHistoryBudget);

/// The labelling request's two messages: the instructions and the list of targets.
QList<OpenAIChatMessage> trendLabellingMessages(const QList<ProductivityTarget>& targets);
/// A duration in seconds as whole minutes, a half rounding away from zero; 0 for nothing positive and finite.
qint64 wholeMinutes(double seconds);
/// The map of labels the entries give for the targets (matched by trimmed, lower-cased identifier; later wins).
QHash<QString, ProductivityLabel> labelsForTargets(const QList<ProductivityTarget>& targets,
                                                   const QList<TrendLabelEntry>& entries);

} // namespace vesper::agent

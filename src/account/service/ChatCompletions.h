#pragma once

#include "account/service/AccountService.h"
#include "platform/KeyValueStore.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesper::platform {
struct PeerSocketOwner;
}

namespace vesper::accountservice {

class WireCall;

/// An OpenAI-compatible chat-completions endpoint that answers the Block Agent's model requests.
struct ModelEndpoint
{
    /// Where "/chat/completions" is found, e.g. "https://api.openai.com/v1" or "http://127.0.0.1:11434/v1".
    QUrl baseURL = QUrl(QStringLiteral("https://api.openai.com/v1"));
    QString model = QStringLiteral("gpt-4o-mini");
    /// Asked at every request, so that a key stored after the start is used; empty when there is none.
    std::function<QString()> apiKey;
    /// How long a whole request may take, from connecting to the last byte of the answer; below the application's
    /// own wait for the function, so that the chat shows this request's own line.
    int timeoutSeconds = 60;
};

/// The settings that keep the endpoint and the model for the starts that have no shell environment (the `[model]`
/// group of the settings file).
inline const QString kModelBaseURLSetting = QStringLiteral("model/baseUrl");
inline const QString kModelNameSetting = QStringLiteral("model/model");

/// The endpoint that the environment names (OPENAI_BASE_URL, OPENAI_MODEL, OPENAI_API_KEY), else the one the
/// settings keep, else the hosted default; without a key in the environment, the stored key is asked for.
ModelEndpoint modelEndpointFromEnvironment(const QHash<QString, QString>& environment,
                                           std::function<QString()> storedKey,
                                           const platform::KeyValueStore* settings = nullptr);

/// Keeps the endpoint and the model that the environment names in the settings, so that the next start from the
/// menu or at login talks to the same server. Returns why they could not be kept, if they could not.
std::optional<QString> rememberModelEndpoint(const QHash<QString, QString>& environment,
                                             platform::KeyValueStore& settings);

/// The same for this process's own environment and the settings, with no stored key (the programs that run the
/// service apart).
ModelEndpoint modelEndpointFromProcessEnvironment(const platform::KeyValueStore* settings = nullptr);

/// Whether the endpoint is the hosted OpenAI one (of the default address), rather than another server.
bool isHostedEndpoint(const QUrl& baseURL);

/// What starts each note of the app (a system message of the agent after the first) where it goes out, so that the
/// model tells it from the user's own text.
inline const QString kAppNotePrefix = QStringLiteral("[Note from the Vesperan app, not written by the user] ");
/// What an assistant message that had neither text nor tool calls says where it goes out.
inline const QString kEmptyReplyText = QStringLiteral("(no answer)");

/// The chat-completions request for one request of the agent's own format: the same messages, tools and response
/// format, without what only the agent's own backend reads, in the form the strictest chat templates take: one
/// system message, first; roles that alternate (but the tool messages that answer an assistant's calls). The agent's
/// later system messages are the app's notes: each goes, marked, at the end of the first system message while only
/// notes came before it, else at the head of the next user message; one after the last user message waits for the
/// user's next. An assistant message with neither text nor calls says kEmptyReplyText.
QJsonObject chatCompletionsRequest(const QJsonObject& agentRequest, const QString& model);

/// What the application gets for the endpoint's answer: the first choice's message in the agent's reply format, or
/// an error whose text is one line fit for the chat.
AccountService::Reply agentReplyFromChatCompletion(int status, const QByteArray& body);

/// The line the chat shows when no endpoint is usable, and the other lines of a failed forward.
namespace modelerror {
extern const QString kNotSetUp;
extern const QString kBadBaseURL;
extern const QString kKeyRefused;
extern const QString kTooManyRequests;
extern const QString kTimedOut;
extern const QString kUnreachable;
extern const QString kNotJSON;
extern const QString kUnreadable;
extern const QString kForeignListener;
extern const QString kOwnerUnasked;
extern const QString kListenerGone;
extern const QString kTooLarge;
extern const QString kUnaskedEncoding;
extern const QString kDeadline;
} // namespace modelerror

/// Why nothing may be sent, by a process of `user`, to the model server on this computer whose connection the kernel
/// read as `owner`: another user's socket took it (it would get the key and the user's history, and its answers would
/// reach the app), or whose it is cannot be told. Nothing when it is the user's own or root's.
std::optional<QString> modelServerOwnerProblem(const platform::PeerSocketOwner& owner, uid_t user, const QUrl& base);

/// The forwards under way, so that a service that stops ends them rather than wait for the model's answer.
class ModelForwards
{
public:
    ModelForwards();
    ~ModelForwards();
    /// Ends every forward under way (each answers that the model did not answer) and refuses later ones.
    void stopAll();
    /// Notes a forward's request; false once stopped.
    bool begin(WireCall* call);
    void end(WireCall* call);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// The largest answer taken from the endpoint, counted as it arrives.
constexpr size_t kLargestModelReply = 8 * 1024 * 1024;

/// The "openai-agent" function: forwards each request to the endpoint and hands its answer back. The key never
/// leaves the request's header: it is neither logged nor kept. A server on this computer is sent nothing unless
/// the socket that took the connection belongs to this user or to root, as the connection itself is checked once
/// made (one still waiting in the server's queue counts as its listening socket's). The answer is due by the request's
/// `answerBy` at the latest, with a line that says why when it is not ready.
AccountService::FunctionHandler forwardToChatCompletions(ModelEndpoint endpoint,
                                                         std::shared_ptr<ModelForwards> forwards = nullptr);

} // namespace vesper::accountservice

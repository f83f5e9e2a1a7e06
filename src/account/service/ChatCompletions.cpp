#include "account/service/ChatCompletions.h"

#include "account/service/HttpWire.h"
#include "platform/Logging.h"
#include "platform/linux/PeerSocketOwner.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QtDebug>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace vesper::accountservice {

namespace modelerror {
const QString kNotSetUp = QStringLiteral(
    "To use the Block Agent, set OPENAI_API_KEY, or OPENAI_BASE_URL to a model server on this computer.");
const QString kBadBaseURL =
    QStringLiteral("OPENAI_BASE_URL must be an https address, or an http address on this computer.");
const QString kKeyRefused = QStringLiteral("The model service did not accept the API key (HTTP %1).");
const QString kTooManyRequests =
    QStringLiteral("The model service has too many requests or no quota left; try again later (HTTP 429).");
const QString kTimedOut = QStringLiteral("The model service did not answer in time.");
const QString kUnreachable = QStringLiteral("The model service at %1 could not be reached.");
const QString kNotJSON = QStringLiteral("The model service sent a reply that is not JSON.");
const QString kUnreadable = QStringLiteral("The model service sent a reply that is not a chat completion.");
const QString kForeignListener =
    QStringLiteral("The model server at %1 belongs to another user; Vesperan did not send it your key.");
const QString kOwnerUnasked =
    QStringLiteral("Vesperan could not ask the system whose model server is at %1, so it did not send it your key.");
const QString kListenerGone = QStringLiteral("The model server at %1 stopped listening before Vesperan could tell "
                                             "whose it is; Vesperan did not send it your key.");
const QString kTooLarge =
    QStringLiteral("The model service sent a reply larger than %1 MiB.").arg(kLargestModelReply / (1024 * 1024));
const QString kUnaskedEncoding =
    QStringLiteral("The model service sent its reply compressed (%1), which Vesperan did not ask for.");
const QString kDeadline = QStringLiteral("The model service did not finish its answer within %1 seconds.");
} // namespace modelerror

namespace {

/// The failure as the application's model client reads it: a status outside 200-299 with the line in "error".
AccountService::Reply failure(const QString& line)
{
    return AccountService::Reply::json(502, {{QStringLiteral("error"), line}});
}

bool isLoopbackHost(const QString& host)
{
    // An address, never a name that a resolver could send elsewhere (but "localhost").
    return host.compare(u"localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

/// Why the endpoint cannot be used with this key, or nothing. A key only ever travels encrypted or to this computer.
std::optional<QString> unusable(const ModelEndpoint& endpoint, const QString& key)
{
    const QUrl& url = endpoint.baseURL;
    const QString scheme = url.scheme().toLower();
    const bool local = isLoopbackHost(url.host());
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && !(scheme == u"http" && local)) ||
        url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return modelerror::kBadBaseURL;
    // A server on this computer usually takes no key; anywhere else one is needed.
    if (key.isEmpty() && !local)
        return modelerror::kNotSetUp;
    return std::nullopt;
}

/// The first line of the endpoint's own message, short enough for one chat line.
QString endpointMessage(const QByteArray& body)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue error = object.value(QStringLiteral("error"));
    QString text = error.isObject() ? error.toObject().value(QStringLiteral("message")).toString() : error.toString();
    if (text.isEmpty())
        text = object.value(QStringLiteral("message")).toString();
    text = text.section(u'\n', 0, 0).trimmed();
    return text.size() > 200 ? text.left(199) + QChar(0x2026) : text;
}

/// Why nothing may be sent over a connection to the endpoint on this computer, asked of the connection itself, once
/// made and before a byte goes out: the port may change hands at any moment, as when the user's own server restarts.
/// Nothing for an endpoint elsewhere, which is reached over https only.
std::optional<QString> connectionProblem(int socket, const QUrl& base)
{
    return modelServerOwnerProblem(platform::connectedServerOwner(socket), ::getuid(), base);
}

/// Ends the request once its time is up, whatever the endpoint does: one that trickles its answer byte by byte
/// never lets a read time out.
class RequestDeadline
{
public:
    RequestDeadline(WireCall& call, std::chrono::milliseconds limit)
    {
        m_watch = std::thread([this, &call, limit] {
            std::unique_lock lock(m_mutex);
            if (m_done.wait_for(lock, limit, [this] { return m_finished; }))
                return;
            m_passed = true;
            // A stop while the connection is still being made finds no socket to end: it is repeated until the
            // request is over.
            do
                call.stop();
            while (!m_done.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_finished; }));
        });
    }
    ~RequestDeadline() { finish(); }
    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;

    /// Ends the watch; true when the deadline had passed.
    bool finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        if (m_watch.joinable())
            m_watch.join();
        return m_passed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_passed = false;
    std::thread m_watch;
};

/// How long a forward may take: the endpoint's own limit, or less when the request has waited for others and must
/// answer sooner. Zero or less when its time is already up.
std::chrono::milliseconds forwardLimit(const ModelEndpoint& endpoint, std::chrono::steady_clock::time_point answerBy)
{
    using namespace std::chrono;
    const milliseconds ownLimit = seconds(endpoint.timeoutSeconds);
    if (answerBy == steady_clock::time_point::max())
        return ownLimit;
    return std::min(ownLimit, duration_cast<milliseconds>(answerBy - steady_clock::now()));
}

/// What a forward takes of the endpoint's answer as it arrives, and why it ended the request early, if it did.
struct ForwardedAnswer
{
    std::optional<QString> refusal;
    std::string body;
};

/// The request to the endpoint's "/chat/completions" with the body and the key. A server on this computer is sent
/// nothing unless its connection passes the check; the answer's head and body are checked as they arrive, and
/// `answer` takes the body or why it was refused.
WirePost chatCompletionsPost(const ModelEndpoint& endpoint, const QString& key, const QByteArray& body,
                             ForwardedAnswer& answer)
{
    const QUrl& base = endpoint.baseURL;
    QString path = base.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    path += QStringLiteral("/chat/completions");

    WirePost out;
    out.origin = base.toString(QUrl::RemovePath | QUrl::StripTrailingSlash | QUrl::FullyEncoded).toStdString();
    out.connectionTimeoutSeconds = std::min(endpoint.timeoutSeconds, 15);
    // The whole request's deadline ends every wait first; these only back it up.
    out.readTimeoutSeconds = endpoint.timeoutSeconds + 5;
    out.writeTimeoutSeconds = endpoint.timeoutSeconds + 5;
    out.path = path.toStdString();
    out.body = body.toStdString();
    // The answer is taken as it arrives and never unpacked: its size on the wire is its size.
    out.headers = {{"Content-Type", "application/json"}, {"Accept-Encoding", "identity"}};
    if (!key.isEmpty())
        out.headers.emplace_back("Authorization", "Bearer " + key.toStdString());
    if (isLoopbackHost(base.host())) {
        out.onConnected = [&answer, base](int socket) {
            answer.refusal = connectionProblem(socket, base);
            return !answer.refusal;
        };
    }
    out.onHead = [&answer](const std::function<std::string(const char*)>& header) {
        const QString encoding = QString::fromStdString(header("Content-Encoding")).trimmed();
        if (!encoding.isEmpty() && encoding.compare(u"identity", Qt::CaseInsensitive) != 0) {
            answer.refusal = modelerror::kUnaskedEncoding.arg(encoding.left(40));
            return false;
        }
        bool known = false;
        const qulonglong length = QString::fromStdString(header("Content-Length")).toULongLong(&known);
        if (known && length > kLargestModelReply) {
            answer.refusal = modelerror::kTooLarge;
            return false;
        }
        return true;
    };
    out.onData = [&answer](const char* data, size_t size) {
        if (answer.body.size() + size > kLargestModelReply) {
            answer.refusal = modelerror::kTooLarge;
            return false;
        }
        answer.body.append(data, size);
        return true;
    };
    return out;
}

/// How a sent request ended, and whether its time had run out by then.
struct SentPost
{
    WireOutcome outcome;
    bool pastDeadline = false;
};

/// Sends the request, ended at the limit whatever the endpoint does, and by the forwards' stop; nothing when they
/// were stopped before it went out.
std::optional<SentPost> sendWithin(const HttpWire& wire, WirePost post, std::chrono::milliseconds limit,
                                   ModelForwards* forwards)
{
    const std::unique_ptr<WireCall> call = wire.makePost(std::move(post));
    if (forwards && !forwards->begin(call.get()))
        return std::nullopt;
    SentPost sent;
    {
        RequestDeadline deadline(*call, limit);
        sent.outcome = call->send();
        sent.pastDeadline = deadline.finish();
    }
    if (forwards)
        forwards->end(call.get());
    return sent;
}

/// The function's reply for a request sent within `limit`: the answer, or the line that says why there is none.
AccountService::Reply forwardReply(const ModelEndpoint& endpoint, std::chrono::milliseconds limit, const SentPost& sent,
                                   const ForwardedAnswer& answer)
{
    if (answer.refusal)
        return failure(*answer.refusal);
    if (sent.pastDeadline)
        return failure(limit < std::chrono::seconds(endpoint.timeoutSeconds)
                           ? modelerror::kTimedOut
                           : modelerror::kDeadline.arg(endpoint.timeoutSeconds));
    if (!sent.outcome.answered) {
        if (sent.outcome.failure == WireOutcome::Failure::readWriteOrCancelled)
            return failure(modelerror::kTimedOut);
        return failure(modelerror::kUnreachable.arg(endpoint.baseURL.toDisplayString()));
    }
    return agentReplyFromChatCompletion(sent.outcome.status, QByteArray::fromStdString(answer.body));
}

} // namespace

std::optional<QString> modelServerOwnerProblem(const platform::PeerSocketOwner& owner, uid_t user, const QUrl& base)
{
    using Unknown = platform::PeerSocketOwner::Unknown;
    if (owner.uid) {
        if (*owner.uid != user && *owner.uid != 0)
            return modelerror::kForeignListener.arg(base.authority());
        return std::nullopt;
    }
    switch (owner.unknown) {
    case Unknown::unanswered:
        return modelerror::kOwnerUnasked.arg(base.authority());
    case Unknown::noListener:
        return modelerror::kListenerGone.arg(base.authority());
    case Unknown::notConnected:
        break;
    }
    return modelerror::kUnreachable.arg(base.toDisplayString());
}

ModelEndpoint modelEndpointFromEnvironment(const QHash<QString, QString>& environment,
                                           std::function<QString()> storedKey, const platform::KeyValueStore* settings)
{
    // The environment first, then what an earlier start was told; the hosted default only when nothing was named.
    const auto named = [&](const char* variable, const QString& setting) {
        const QString value = environment.value(QString::fromLatin1(variable)).trimmed();
        if (!value.isEmpty() || !settings)
            return value;
        return settings->string(setting).value_or(QString()).trimmed();
    };
    ModelEndpoint endpoint;
    const QString base = named("OPENAI_BASE_URL", kModelBaseURLSetting);
    if (!base.isEmpty())
        endpoint.baseURL = QUrl(base, QUrl::StrictMode);
    const QString model = named("OPENAI_MODEL", kModelNameSetting);
    if (!model.isEmpty())
        endpoint.model = model;
    const QString key = environment.value(QStringLiteral("OPENAI_API_KEY")).trimmed();
    if (!key.isEmpty())
        endpoint.apiKey = [key] { return key; };
    else
        endpoint.apiKey = std::move(storedKey);
    return endpoint;
}

std::optional<QString> rememberModelEndpoint(const QHash<QString, QString>& environment,
                                             platform::KeyValueStore& settings)
{
    for (const auto& [variable, setting] :
         {std::pair{"OPENAI_BASE_URL", kModelBaseURLSetting}, std::pair{"OPENAI_MODEL", kModelNameSetting}}) {
        const QString value = environment.value(QString::fromLatin1(variable)).trimmed();
        if (value.isEmpty() || settings.string(setting) == value)
            continue;
        if (const std::optional<QString> problem = settings.setString(setting, value))
            return problem;
    }
    return std::nullopt;
}

ModelEndpoint modelEndpointFromProcessEnvironment(const platform::KeyValueStore* settings)
{
    QHash<QString, QString> environment;
    for (const char* name : {"OPENAI_BASE_URL", "OPENAI_MODEL", "OPENAI_API_KEY"})
        environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    return modelEndpointFromEnvironment(environment, {}, settings);
}

bool isHostedEndpoint(const QUrl& baseURL)
{
    return baseURL.host().compare(ModelEndpoint().baseURL.host(), Qt::CaseInsensitive) == 0;
}

QJsonObject chatCompletionsRequest(const QJsonObject& agentRequest, const QString& model)
{
    // The chat templates of many local servers take a system message only first, and roles that alternate. A later
    // system message (what the user did in the window, say) is a note from the app: it goes into the system message
    // while nothing has been said since, else into the user's next message, ahead of the user's text; until the user
    // writes again it waits in the history.
    QJsonArray messages;
    QStringList notes;
    bool saidAnything = false;
    for (const QJsonValue& value : agentRequest.value(QStringLiteral("messages")).toArray()) {
        QJsonObject message = value.toObject();
        const QString role = message.value(QStringLiteral("role")).toString();
        const QString content = message.value(QStringLiteral("content")).toString();
        if (role == u"system" && !messages.isEmpty()) {
            const QString note = kAppNotePrefix + content;
            if (saidAnything) {
                notes.append(note);
                continue;
            }
            QJsonObject first = messages.first().toObject();
            first.insert(QStringLiteral("content"),
                         first.value(QStringLiteral("content")).toString() + QStringLiteral("\n\n") + note);
            messages.replace(0, first);
            continue;
        }
        if (role == u"user" && !notes.isEmpty()) {
            notes.append(content);
            message.insert(QStringLiteral("content"), notes.join(QStringLiteral("\n\n")));
            notes.clear();
        }
        // An opaque text of the agent's own backend, which no chat-completions endpoint knows.
        message.remove(QStringLiteral("response_output_json"));
        // A tool's answer is matched by its call's id; the name belongs to the older function messages.
        if (role == u"tool")
            message.remove(QStringLiteral("name"));
        // Endpoints refuse an empty list of calls.
        const bool calls = !message.value(QStringLiteral("tool_calls")).toArray().isEmpty();
        if (!calls)
            message.remove(QStringLiteral("tool_calls"));
        // Templates refuse an assistant message that says nothing; the reply that had neither text nor calls
        // still keeps its place between the user's messages.
        if (role == u"assistant" && !calls && content.trimmed().isEmpty())
            message.insert(QStringLiteral("content"), kEmptyReplyText);
        if (role != u"system")
            saidAnything = true;
        messages.append(message);
    }
    QJsonObject request{{QStringLiteral("model"), model}, {QStringLiteral("messages"), messages}};
    const QJsonArray tools = agentRequest.value(QStringLiteral("tools")).toArray();
    if (!tools.isEmpty())
        request.insert(QStringLiteral("tools"), tools);
    if (agentRequest.value(QStringLiteral("response_format")).isObject())
        request.insert(QStringLiteral("response_format"), agentRequest.value(QStringLiteral("response_format")));
    return request;
}

AccountService::Reply agentReplyFromChatCompletion(int status, const QByteArray& body)
{
    if (status == 401 || status == 403)
        return failure(modelerror::kKeyRefused.arg(status));
    if (status == 429)
        return failure(modelerror::kTooManyRequests);
    if (status < 200 || status > 299) {
        const QString message = endpointMessage(body);
        return failure(message.isEmpty()
                           ? QStringLiteral("The model service answered HTTP %1.").arg(status)
                           : QStringLiteral("The model service answered HTTP %1: %2").arg(status).arg(message));
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return failure(modelerror::kNotJSON);
    const QJsonArray choices = document.object().value(QStringLiteral("choices")).toArray();
    const QJsonValue first = choices.first();
    if (!document.isObject() || choices.isEmpty() || !first.toObject().value(QStringLiteral("message")).isObject())
        return failure(modelerror::kUnreadable);
    const QJsonObject given = first.toObject().value(QStringLiteral("message")).toObject();

    QJsonObject message{
        {QStringLiteral("role"), given.value(QStringLiteral("role")).toString(QStringLiteral("assistant"))}};
    if (given.value(QStringLiteral("content")).isString())
        message.insert(QStringLiteral("content"), given.value(QStringLiteral("content")));
    const QJsonValue calls = given.value(QStringLiteral("tool_calls"));
    if (calls.isArray() && !calls.toArray().isEmpty()) {
        QJsonArray toolCalls;
        for (const QJsonValue& value : calls.toArray()) {
            QJsonObject call = value.toObject();
            QJsonObject function = call.value(QStringLiteral("function")).toObject();
            // Some local servers give the arguments as an object; the agent reads them as a JSON text.
            const QJsonValue arguments = function.value(QStringLiteral("arguments"));
            if (arguments.isObject())
                function.insert(QStringLiteral("arguments"),
                                QString::fromUtf8(QJsonDocument(arguments.toObject()).toJson(QJsonDocument::Compact)));
            call.insert(QStringLiteral("function"), function);
            if (!call.contains(QStringLiteral("type")))
                call.insert(QStringLiteral("type"), QStringLiteral("function"));
            toolCalls.append(call);
        }
        message.insert(QStringLiteral("tool_calls"), toolCalls);
    }
    return AccountService::Reply::json(
        200, {{QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}});
}

struct ModelForwards::State
{
    std::mutex mutex;
    bool stopped = false;
    std::set<WireCall*> calls;
};

ModelForwards::ModelForwards() : m_state(std::make_unique<State>()) {}

ModelForwards::~ModelForwards() = default;

void ModelForwards::stopAll()
{
    std::lock_guard lock(m_state->mutex);
    m_state->stopped = true;
    for (WireCall* call : m_state->calls)
        call->stop();
}

bool ModelForwards::begin(WireCall* call)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->stopped)
        return false;
    m_state->calls.insert(call);
    return true;
}

void ModelForwards::end(WireCall* call)
{
    std::lock_guard lock(m_state->mutex);
    m_state->calls.erase(call);
}

AccountService::FunctionHandler forwardToChatCompletions(ModelEndpoint endpoint,
                                                         std::shared_ptr<ModelForwards> forwards)
{
    return [endpoint = std::move(endpoint), forwards](const AccountService::RecordedRequest& request) {
        const std::chrono::milliseconds limit = forwardLimit(endpoint, request.answerBy);
        if (limit.count() <= 0)
            return failure(modelerror::kTimedOut);
        const QString key = endpoint.apiKey ? endpoint.apiKey().trimmed() : QString();
        if (const std::optional<QString> reason = unusable(endpoint, key))
            return failure(*reason);
        QJsonParseError error;
        const QJsonDocument agentRequest = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !agentRequest.isObject())
            return AccountService::Reply::json(400,
                                               {{QStringLiteral("error"), QStringLiteral("The request is not JSON.")}});
        const QByteArray body =
            QJsonDocument(chatCompletionsRequest(agentRequest.object(), endpoint.model)).toJson(QJsonDocument::Compact);

        // The HTTP client comes from the wire module, opened with the first forward.
        QString wireFailure;
        const HttpWire* wire = httpWire(&wireFailure);
        if (!wire) {
            qCWarning(logging::agent).noquote() << "The model service cannot be reached:" << wireFailure;
            return failure(modelerror::kUnreachable.arg(endpoint.baseURL.toDisplayString()));
        }
        ForwardedAnswer answer;
        const std::optional<SentPost> sent =
            sendWithin(*wire, chatCompletionsPost(endpoint, key, body, answer), limit, forwards.get());
        if (!sent)
            return failure(modelerror::kTimedOut);
        return forwardReply(endpoint, limit, *sent, answer);
    };
}

} // namespace vesper::accountservice

#include "account/service/ChatCompletions.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>

#include <httplib.h>

#include <mutex>
#include <set>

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

} // namespace

ModelEndpoint modelEndpointFromEnvironment(const QHash<QString, QString>& environment,
                                           std::function<QString()> storedKey)
{
    ModelEndpoint endpoint;
    const QString base = environment.value(QStringLiteral("OPENAI_BASE_URL")).trimmed();
    if (!base.isEmpty())
        endpoint.baseURL = QUrl(base, QUrl::StrictMode);
    const QString model = environment.value(QStringLiteral("OPENAI_MODEL")).trimmed();
    if (!model.isEmpty())
        endpoint.model = model;
    const QString key = environment.value(QStringLiteral("OPENAI_API_KEY")).trimmed();
    if (!key.isEmpty())
        endpoint.apiKey = [key] { return key; };
    else
        endpoint.apiKey = std::move(storedKey);
    return endpoint;
}

ModelEndpoint modelEndpointFromProcessEnvironment()
{
    QHash<QString, QString> environment;
    for (const char* name : {"OPENAI_BASE_URL", "OPENAI_MODEL", "OPENAI_API_KEY"})
        environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    return modelEndpointFromEnvironment(environment, {});
}

QJsonObject chatCompletionsRequest(const QJsonObject& agentRequest, const QString& model)
{
    QJsonArray messages;
    for (const QJsonValue& value : agentRequest.value(QStringLiteral("messages")).toArray()) {
        QJsonObject message = value.toObject();
        // An opaque text of the agent's own backend, which no chat-completions endpoint knows.
        message.remove(QStringLiteral("response_output_json"));
        // A tool's answer is matched by its call's id; the name belongs to the older function messages.
        if (message.value(QStringLiteral("role")).toString() == u"tool")
            message.remove(QStringLiteral("name"));
        // Endpoints refuse an empty list of calls.
        if (message.value(QStringLiteral("tool_calls")).toArray().isEmpty())
            message.remove(QStringLiteral("tool_calls"));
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
    std::set<httplib::Client*> clients;
};

ModelForwards::ModelForwards() : m_state(std::make_unique<State>()) {}

ModelForwards::~ModelForwards() = default;

void ModelForwards::stopAll()
{
    std::lock_guard lock(m_state->mutex);
    m_state->stopped = true;
    for (httplib::Client* client : m_state->clients)
        client->stop();
}

bool ModelForwards::begin(httplib::Client* client)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->stopped)
        return false;
    m_state->clients.insert(client);
    return true;
}

void ModelForwards::end(httplib::Client* client)
{
    std::lock_guard lock(m_state->mutex);
    m_state->clients.erase(client);
}

AccountService::FunctionHandler forwardToChatCompletions(ModelEndpoint endpoint,
                                                         std::shared_ptr<ModelForwards> forwards)
{
    return [endpoint = std::move(endpoint), forwards](const AccountService::RecordedRequest& request) {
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

        const QUrl& base = endpoint.baseURL;
        const QString origin = base.toString(QUrl::RemovePath | QUrl::StripTrailingSlash | QUrl::FullyEncoded);
        QString path = base.path(QUrl::FullyEncoded);
        while (path.endsWith(u'/'))
            path.chop(1);
        path += QStringLiteral("/chat/completions");

        httplib::Client client(origin.toStdString());
        client.set_connection_timeout(std::min(endpoint.timeoutSeconds, 15), 0);
        client.set_read_timeout(endpoint.timeoutSeconds, 0);
        client.set_write_timeout(endpoint.timeoutSeconds, 0);
        client.enable_server_certificate_verification(true);
        httplib::Headers headers;
        if (!key.isEmpty())
            headers.emplace("Authorization", "Bearer " + key.toStdString());
        if (forwards && !forwards->begin(&client))
            return failure(modelerror::kTimedOut);
        const httplib::Result result = client.Post(path.toStdString(), headers, body.toStdString(), "application/json");
        if (forwards)
            forwards->end(&client);
        if (!result) {
            if (result.error() == httplib::Error::Read || result.error() == httplib::Error::Write ||
                result.error() == httplib::Error::Canceled)
                return failure(modelerror::kTimedOut);
            return failure(modelerror::kUnreachable.arg(base.toDisplayString()));
        }
        return agentReplyFromChatCompletion(result->status, QByteArray::fromStdString(result->body));
    };
}

} // namespace vesper::accountservice

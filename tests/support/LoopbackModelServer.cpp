#include "support/LoopbackModelServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace vesper::test {

struct LoopbackModelServer::State
{
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable stopping;
    bool stopped = false;
    std::deque<Reply> scripted;
    QList<Request> requests;
    qint64 chunkedBytesSent = 0;
    bool refuseLateSystemMessages = false;
};

namespace {

/// The validator's complaint about the messages, or nothing.
std::optional<QByteArray> lateSystemMessage(const QJsonObject& request)
{
    const QJsonArray messages = request.value("messages").toArray();
    for (qsizetype i = 1; i < messages.size(); ++i) {
        if (messages[i].toObject().value("role").toString() == u"system")
            return QByteArray(R"({"error":{"message":"System message must be at the beginning."}})");
    }
    return std::nullopt;
}

} // namespace

LoopbackModelServer::LoopbackModelServer() : m_state(std::make_unique<State>())
{
    State* state = m_state.get();
    state->server.Post(R"(/v1/chat/completions)", [state](const httplib::Request& in, httplib::Response& out) {
        Request request{QByteArray::fromStdString(in.get_header_value("Authorization")),
                        QJsonDocument::fromJson(QByteArray::fromStdString(in.body)).object(),
                        QByteArray::fromStdString(in.get_header_value("Accept-Encoding"))};
        Reply reply;
        {
            std::unique_lock lock(state->mutex);
            state->requests.append(request);
            const std::optional<QByteArray> invalid =
                state->refuseLateSystemMessages ? lateSystemMessage(request.body) : std::nullopt;
            if (invalid) {
                reply = {400, *invalid};
            } else if (!state->scripted.empty()) {
                reply = state->scripted.front();
                state->scripted.pop_front();
            } else {
                reply = demoAnswer(request.body);
            }
            if (reply.stall)
                state->stopping.wait(lock, [state] { return state->stopped; });
            else if (reply.delayMilliseconds > 0)
                state->stopping.wait_for(lock, std::chrono::milliseconds(reply.delayMilliseconds),
                                         [state] { return state->stopped; });
        }
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            out.set_header(name.toStdString(), value.toStdString());
        if (reply.chunkBytes <= 0) {
            out.set_content(reply.body.toStdString(), reply.contentType.toStdString());
            return;
        }
        out.set_chunked_content_provider(reply.contentType.toStdString(), [state, reply, offset = qint64(0)](
                                                                              size_t, httplib::DataSink& sink) mutable {
            const qint64 total = reply.body.size() * reply.repeat;
            if (offset >= total) {
                sink.done();
                return true;
            }
            if (reply.chunkIntervalMilliseconds > 0) {
                std::unique_lock lock(state->mutex);
                if (state->stopping.wait_for(lock, std::chrono::milliseconds(reply.chunkIntervalMilliseconds),
                                             [state] { return state->stopped; }))
                    return false;
            }
            QByteArray chunk;
            while (chunk.size() < reply.chunkBytes && offset + chunk.size() < total) {
                const qint64 at = (offset + chunk.size()) % reply.body.size();
                chunk += reply.body.mid(at, std::min<qint64>(reply.chunkBytes - chunk.size(), reply.body.size() - at));
            }
            if (!sink.write(chunk.constData(), chunk.size()))
                return false;
            offset += chunk.size();
            std::lock_guard lock(state->mutex);
            state->chunkedBytesSent += chunk.size();
            return true;
        });
    });
    state->port = state->server.bind_to_any_port("127.0.0.1");
    if (state->port <= 0)
        throw std::runtime_error("the model server could not listen on 127.0.0.1");
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
    while (!state->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackModelServer::~LoopbackModelServer()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopped = true;
    }
    m_state->stopping.notify_all();
    m_state->server.stop();
    m_state->thread.join();
}

QUrl LoopbackModelServer::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(m_state->port));
}

void LoopbackModelServer::enqueue(Reply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->scripted.push_back(std::move(reply));
}

QList<LoopbackModelServer::Request> LoopbackModelServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

qint64 LoopbackModelServer::chunkedBytesSent() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->chunkedBytesSent;
}

void LoopbackModelServer::refuseLateSystemMessages()
{
    std::lock_guard lock(m_state->mutex);
    m_state->refuseLateSystemMessages = true;
}

LoopbackModelServer::Reply LoopbackModelServer::completion(const QJsonObject& message)
{
    const QJsonObject body{
        {"id", "chatcmpl-1"},
        {"object", "chat.completion"},
        {"model", "loopback"},
        {"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}},
        {"usage", QJsonObject{{"total_tokens", 1}}}};
    return {200, QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

LoopbackModelServer::Reply LoopbackModelServer::toolCall(const QString& id, const QString& name,
                                                         const QString& arguments)
{
    const QJsonObject call{
        {"id", id}, {"type", "function"}, {"function", QJsonObject{{"name", name}, {"arguments", arguments}}}};
    return completion({{"role", "assistant"}, {"content", QJsonValue::Null}, {"tool_calls", QJsonArray{call}}});
}

LoopbackModelServer::Reply LoopbackModelServer::text(const QString& content)
{
    return completion({{"role", "assistant"}, {"content", content}});
}

LoopbackModelServer::Reply LoopbackModelServer::demoAnswer(const QJsonObject& request)
{
    const QJsonObject last = request.value("messages").toArray().last().toObject();
    if (last.value("role").toString() != u"tool")
        return toolCall("call-groups", "list_current_groups");
    QStringList names;
    const QJsonObject result = QJsonDocument::fromJson(last.value("content").toString().toUtf8()).object();
    for (const QJsonValue& group : result.value("groups").toArray())
        names.append(group.toObject().value("name").toString());
    if (names.isEmpty())
        return text("You have no app groups yet.");
    return text(QStringLiteral("You have %1 app groups: %2.").arg(names.size()).arg(names.join(", ")));
}

} // namespace vesper::test

/*
 * Serves chat completions over HTTP from a background thread. Each POST is parsed, recorded and
 * checked by complaintAbout; its answer is the complaint with status 400, the oldest scripted
 * reply, or demoAnswer, in that order of precedence. The body then goes out whole or through a
 * chunk provider that runs after the handler has returned. Handlers and accessors meet in State
 * under one mutex, and a condition variable lets the destructor cut short the waits of delayed or
 * stalled answers.
 */
#include "support/LoopbackModelServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace vesper::test {

// The handlers hold a plain pointer to this, so it must outlive the server thread; the destructor
// joins that thread before the members go.
struct LoopbackModelServer::State
{
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Guards all the fields below it. The port needs no lock: it is written before the thread
    // starts and not changed after.
    mutable std::mutex mutex;
    std::condition_variable stopping;
    bool stopped = false;
    std::deque<Reply> scripted;
    QList<Request> requests;
    qint64 chunkedBytesSent = 0;
    QStringList refusals;
};

namespace {

// Stops at the first key that is not known and names it in unknown, which stays untouched when the
// result is true. An empty object passes.
bool onlyKeys(const QJsonObject& object, std::initializer_list<const char*> known, QString* unknown)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (std::none_of(known.begin(), known.end(), [&](const char* key) { return it.key() == QLatin1String(key); })) {
            *unknown = it.key();
            return false;
        }
    }
    return true;
}

// A null, missing or non-text content reads as an empty string, and blanks alone do not count as
// text.
bool hasText(const QJsonObject& message)
{
    return !message.value("content").toString().trimmed().isEmpty();
}

} // namespace

// Binds before the thread starts, so the port is known and a failure throws while there is no
// thread to join yet.
LoopbackModelServer::LoopbackModelServer() : m_state(std::make_unique<State>())
{
    State* state = m_state.get();
    state->server.Post(R"(/v1/chat/completions)", [state](const httplib::Request& in, httplib::Response& out) {
        // A body that is not a JSON object becomes an empty one, which complaintAbout then refuses
        // for having no messages.
        Request request{QByteArray::fromStdString(in.get_header_value("Authorization")),
                        QJsonDocument::fromJson(QByteArray::fromStdString(in.body)).object(),
                        QByteArray::fromStdString(in.get_header_value("Accept-Encoding"))};
        Reply reply;
        {
            // The waits below release this lock while they sleep, so a stalled answer holds up
            // neither other requests nor the accessors.
            std::unique_lock lock(state->mutex);
            state->requests.append(request);
            // A refusal leaves the script alone: the next scripted reply stays queued for the next
            // request that passes.
            if (const std::optional<QString> complaint = complaintAbout(request.body)) {
                state->refusals.append(*complaint);
                const QJsonObject error{{"error", QJsonObject{{"message", *complaint}, {"type", "invalid_request"}}}};
                reply = {400, QJsonDocument(error).toJson(QJsonDocument::Compact)};
            } else if (!state->scripted.empty()) {
                reply = state->scripted.front();
                state->scripted.pop_front();
            } else {
                reply = demoAnswer(request.body);
            }
            // A stall takes precedence over a delay. Both waits end early once the server is
            // stopping, and the handler then goes on to fill in the answer.
            if (reply.stall)
                state->stopping.wait(lock, [state] { return state->stopped; });
            else if (reply.delayMilliseconds > 0)
                state->stopping.wait_for(lock, std::chrono::milliseconds(reply.delayMilliseconds),
                                         [state] { return state->stopped; });
        }
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            out.set_header(name.toStdString(), value.toStdString());
        // Without a chunk size the body goes out once with its length; repeat and the chunk
        // interval have no effect here.
        if (reply.chunkBytes <= 0) {
            out.set_content(reply.body.toStdString(), reply.contentType.toStdString());
            return;
        }
        // The library calls this again for each chunk, after the handler's locals are gone. It
        // therefore owns a copy of the reply, and offset keeps the position between calls.
        out.set_chunked_content_provider(reply.contentType.toStdString(), [state, reply, offset = qint64(0)](
                                                                              size_t, httplib::DataSink& sink) mutable {
            // An empty body gives a total of 0 and ends here, so the remainder by the body's size
            // below never divides by zero.
            const qint64 total = reply.body.size() * reply.repeat;
            if (offset >= total) {
                sink.done();
                return true;
            }
            if (reply.chunkIntervalMilliseconds > 0) {
                // The lock ends with this block, before the write, so a slow client does not block
                // the accessors. Stopping during the wait breaks the answer off.
                std::unique_lock lock(state->mutex);
                if (state->stopping.wait_for(lock, std::chrono::milliseconds(reply.chunkIntervalMilliseconds),
                                             [state] { return state->stopped; }))
                    return false;
            }
            QByteArray chunk;
            // Fills one chunk, wrapping round the body as often as needed. With a 10-byte body,
            // repeat 3 and chunks of 4, offset 8 takes bytes 8 and 9, then 0 and 1; the last
            // chunk, from offset 28, holds only 2 bytes.
            while (chunk.size() < reply.chunkBytes && offset + chunk.size() < total) {
                const qint64 at = (offset + chunk.size()) % reply.body.size();
                chunk += reply.body.mid(at, std::min<qint64>(reply.chunkBytes - chunk.size(), reply.body.size() - at));
            }
            if (!sink.write(chunk.constData(), chunk.size()))
                return false;
            // Reached only when the sink took the chunk, so a failed write adds nothing to the
            // count.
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
    // Waits for the listening loop, so that a test may connect, or destroy the object, as soon as
    // the constructor returns.
    while (!state->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: waiting handlers are released first, since a stalled one would otherwise keep
// the join from returning.
LoopbackModelServer::~LoopbackModelServer()
{
    {
        // Set under the mutex so that a handler between checking the flag and falling asleep
        // cannot miss the notification.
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

// Replies are used first in, first out, one for each request that passes the check.
void LoopbackModelServer::enqueue(Reply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->scripted.push_back(std::move(reply));
}

// Includes refused requests and those whose answer is still stalled or delayed, because a request
// is recorded before its answer is chosen.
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

QStringList LoopbackModelServer::refusals() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->refusals;
}

// Walks the conversation once and returns the first complaint. Two things carry over between
// messages: the role before, and the call ids a tool message may answer.
std::optional<QString> LoopbackModelServer::complaintAbout(const QJsonObject& request)
{
    QString unknown;
    if (!onlyKeys(request,
                  {"model", "messages", "tools", "tool_choice", "response_format", "temperature", "top_p", "max_tokens",
                   "max_completion_tokens", "stream", "stop", "seed", "parallel_tool_calls"},
                  &unknown))
        return QStringLiteral("Unknown field in the request: %1.").arg(unknown);
    // A missing field or one that is not an array also reads as empty and gets the same complaint.
    const QJsonArray messages = request.value("messages").toArray();
    if (messages.isEmpty())
        return QStringLiteral("The request has no messages.");
    QString previousRole;
    QStringList askedFor;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QString at = QStringLiteral("messages[%1]").arg(i);
        if (!messages[i].isObject())
            return at + QStringLiteral(" is not an object.");
        const QJsonObject message = messages[i].toObject();
        const QString role = message.value("role").toString();
        const QJsonValue content = message.value("content");
        if (role == u"system" || role == u"user") {
            if (!onlyKeys(message, {"role", "content", "name"}, &unknown))
                return at + QStringLiteral(": unknown field %1.").arg(unknown);
            if (!content.isString())
                return at + QStringLiteral(": the content must be text.");
            if (role == u"system" && i > 0)
                return at + QStringLiteral(": System message must be at the beginning.");
        } else if (role == u"assistant") {
            if (!onlyKeys(message, {"role", "content", "name", "tool_calls"}, &unknown))
                return at + QStringLiteral(": unknown field %1.").arg(unknown);
            // Null or absent content is let through here because a message that only calls tools
            // has none; whether it has calls is checked after they are read.
            if (!content.isString() && !content.isNull() && !content.isUndefined())
                return at + QStringLiteral(": the content must be text.");
            // Drops the ids of any earlier assistant message, so that only the latest one's calls
            // can be answered.
            askedFor.clear();
            for (const QJsonValue& value : message.value("tool_calls").toArray()) {
                const QJsonObject call = value.toObject();
                const QJsonObject function = call.value("function").toObject();
                if (!onlyKeys(call, {"id", "type", "function"}, &unknown) ||
                    !onlyKeys(function, {"name", "arguments"}, &unknown))
                    return at + QStringLiteral(": unknown field %1 in a tool call.").arg(unknown);
                // The arguments must be JSON written as a string, not an object; their text is not
                // parsed. A missing function fails here through its empty name.
                if (call.value("id").toString().isEmpty() || function.value("name").toString().isEmpty() ||
                    !function.value("arguments").isString())
                    return at + QStringLiteral(": a tool call lacks its id, name or arguments.");
                askedFor.append(call.value("id").toString());
            }
            if (!hasText(message) && askedFor.isEmpty())
                return at + QStringLiteral(": an assistant message needs text or tool calls.");
        } else if (role == u"tool") {
            if (!onlyKeys(message, {"role", "content", "tool_call_id"}, &unknown))
                return at + QStringLiteral(": unknown field %1.").arg(unknown);
            if (!content.isString())
                return at + QStringLiteral(": the content must be text.");
            // Only the calls of the assistant message just before, itself or through its other answers.
            if ((previousRole != u"assistant" && previousRole != u"tool") ||
                !askedFor.contains(message.value("tool_call_id").toString()))
                return at + QStringLiteral(": a tool message answers no call of the assistant message before it.");
        } else {
            return at + QStringLiteral(": unknown role \"%1\".").arg(role);
        }
        // Several tool messages may follow each other, one per call: assistant with calls a and b,
        // tool a, tool b, user passes, while user, user is refused.
        if (role == previousRole && role != u"tool")
            return at + QStringLiteral(": two %1 messages in a row; roles must alternate.").arg(role);
        if (role != u"assistant" && role != u"tool")
            askedFor.clear();
        previousRole = role;
    }
    return std::nullopt;
}

// Sets only status and body, so the reply goes out at once and whole. The id, usage and finish
// reason are the same for all messages, tool calls included.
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

// Null content and arguments as a string are the form complaintAbout accepts when the client sends
// this message back in its next request.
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

// Needs at least one message, since it takes the last; the server calls it only after
// complaintAbout has ruled out an empty list.
LoopbackModelServer::Reply LoopbackModelServer::demoAnswer(const QJsonObject& request)
{
    const QJsonArray messages = request.value("messages").toArray();
    const QJsonObject last = messages.last().toObject();
    if (last.value("role").toString() != u"tool") {
        // Numbered by the conversation's length, so ids differ as it grows: call-1 for a first
        // message, call-5 after one full tool round and another question.
        const QString id = QStringLiteral("call-%1").arg(messages.size());
        const QString asked = last.value("content").toString();
        // Tested first, so it wins when both phrases occur. The apps_json value is itself JSON
        // inside a string, hence the escaped quotes.
        if (asked.contains(u"suggest a group", Qt::CaseInsensitive))
            return toolCall(
                id, "suggest_group",
                R"({"group_name":"Agent Reading","apps_json":"[{\"app_name\":\"XTerm\",\"bundle_identifier\":)"
                R"(\"xterm\"}]","websites_csv":"localhost, news.example.com"})");
        if (asked.contains(u"suggest a block", Qt::CaseInsensitive))
            return toolCall(id, "suggest_group_with_block",
                            R"({"group_name":"Agent Focus","apps_json":"[{\"app_name\":\"XTerm\",)"
                            R"(\"bundle_identifier\":\"xterm\"}]","websites_csv":"localhost","block_mode":"one_time",)"
                            R"("duration_minutes":45,"strict_mode":true})");
        return toolCall("call-groups", "list_current_groups");
    }
    QStringList names;
    // The tool's answer is JSON carried as text. If it does not parse or has no groups, the list
    // of names stays empty and the first sentence below is given.
    const QJsonObject result = QJsonDocument::fromJson(last.value("content").toString().toUtf8()).object();
    for (const QJsonValue& group : result.value("groups").toArray())
        names.append(group.toObject().value("name").toString());
    if (names.isEmpty())
        return text("You have no app groups yet.");
    // Groups named Reading and Focus give "You have 2 app groups: Reading, Focus."
    return text(QStringLiteral("You have %1 app groups: %2.").arg(names.size()).arg(names.join(", ")));
}

} // namespace vesper::test

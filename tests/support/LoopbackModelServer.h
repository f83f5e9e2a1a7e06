#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

namespace vesper::test {

/// An OpenAI-compatible chat-completions endpoint on 127.0.0.1 over real HTTP ("POST <base>/chat/completions"),
/// with scripted replies. Without one it plays a small model: a user's message gets a call of the
/// list_current_groups tool, and the tool's answer gets a sentence naming the groups it found.
class LoopbackModelServer
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        /// Answers only when the server goes away, long after any client has given up.
        bool stall = false;
        /// Answers after this long, as a model that thinks.
        int delayMilliseconds = 0;
        /// More headers of the answer (a Content-Encoding, say).
        QList<QPair<QByteArray, QByteArray>> headers{};
        /// Sends the body in chunks without announcing its length, one chunk of this many bytes at a time.
        qsizetype chunkBytes = 0;
        /// Waits this long before each chunk, as an endpoint that trickles its answer.
        int chunkIntervalMilliseconds = 0;
        /// Sends the body this many times over, in chunks, as an answer that does not end.
        int repeat = 1;
    };
    struct Request
    {
        QByteArray authorization;
        QJsonObject body;
        QByteArray acceptEncoding;
    };

    LoopbackModelServer();
    ~LoopbackModelServer();
    LoopbackModelServer(const LoopbackModelServer&) = delete;
    LoopbackModelServer& operator=(const LoopbackModelServer&) = delete;

    /// "http://127.0.0.1:<port>/v1".
    QUrl baseURL() const;
    void enqueue(Reply reply);
    QList<Request> requests() const;
    /// The body bytes of the chunked answers that reached the client before it went away or the answer ended.
    qint64 chunkedBytesSent() const;
    /// Answers 400, as the chat templates of several local servers do, to a request with a system message anywhere
    /// but first.
    void refuseLateSystemMessages();

    /// A completion whose one choice holds the message.
    static Reply completion(const QJsonObject& message);
    static Reply toolCall(const QString& id, const QString& name, const QString& arguments = QStringLiteral("{}"));
    static Reply text(const QString& content);
    /// The small model's answer to a request.
    static Reply demoAnswer(const QJsonObject& request);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace vesper::test

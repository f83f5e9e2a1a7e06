#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace vesper::test {

/// An OpenAI-compatible chat-completions endpoint on 127.0.0.1 over real HTTP ("POST <base>/chat/completions"),
/// with scripted replies. It is as strict as the chat templates of many local servers: a request whose
/// conversation such a template would refuse (see complaintAbout) gets 400 and its complaint, whatever is scripted.
/// Without a script it plays a small model: a user's message asking it to "suggest a group" or "suggest a block"
/// gets that proposal, any other a call of the list_current_groups tool, and the tool's answer gets a sentence
/// naming the groups it found.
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
    /// The complaints of the requests refused as a strict chat template refuses them, oldest first.
    QStringList refusals() const;

    /// What a strict chat template says of the request, or nothing when it takes it: a system message that is not
    /// first, two messages of one role in a row (but the tool messages that answer an assistant's calls), a tool
    /// message whose id the assistant message before it did not ask for, an assistant message with neither text
    /// nor calls, and a field it does not know.
    static std::optional<QString> complaintAbout(const QJsonObject& request);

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

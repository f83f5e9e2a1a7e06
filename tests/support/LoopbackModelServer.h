#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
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
    };
    struct Request
    {
        QByteArray authorization;
        QJsonObject body;
    };

    LoopbackModelServer();
    ~LoopbackModelServer();
    LoopbackModelServer(const LoopbackModelServer&) = delete;
    LoopbackModelServer& operator=(const LoopbackModelServer&) = delete;

    /// "http://127.0.0.1:<port>/v1".
    QUrl baseURL() const;
    void enqueue(Reply reply);
    QList<Request> requests() const;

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

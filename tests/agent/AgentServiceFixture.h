/*
 * Provides the signed-in session, the reply builders and the request reader that tests of the
 * model conversation build on. A test queues replies with enqueue, runs its code, and then reads
 * what was sent through modelRequests; both go through the same route on the loopback service.
 * Replies have to be queued before the code that asks for them runs.
 */
#pragma once

#include "account/AccountFixture.h"
#include "support/TimeScale.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vesper::agent {

/// A signed-in account session against the loopback service, whose "openai-agent" function answers with
/// scripted replies.
class AgentServiceFixture : public account::AccountFixture
{
protected:
    using Reply = test::LoopbackAccountService::Reply;
    static inline const QString kRoute = QStringLiteral("POST functions/v1/openai-agent");

    void SetUp() override
    {
        signIn();
        // Five seconds each, stretched by the test time scale, so that a reply that does not come
        // ends in a timeout instead of a long wait.
        manager->transport().setTimeouts(test::scaledMilliseconds(5000), test::scaledMilliseconds(5000));
    }

    // The arguments are a JSON text carried inside a string, not a nested object. That lets a test
    // pass text that is not valid JSON, and "{}" stands for a call without arguments.
    static QJsonObject toolCallJson(const QString& id, const QString& name, const QString& arguments = "{}")
    {
        return {{"id", id}, {"type", "function"}, {"function", QJsonObject{{"name", name}, {"arguments", arguments}}}};
    }

    /// A successful reply whose one choice holds the message.
    static Reply modelReply(const QJsonObject& message)
    {
        return Reply::json(200, {{"choices", QJsonArray{QJsonObject{{"message", message}}}}});
    }
    static Reply textReply(const QString& content) { return modelReply({{"role", "assistant"}, {"content", content}}); }
    static Reply callsReply(const QJsonArray& calls, const QString& content = QString())
    {
        return modelReply({{"role", "assistant"}, {"content", content}, {"tool_calls", calls}});
    }
    // Sends the bytes as they are, for bodies that Reply::json could not express, such as plain
    // text or cut-off JSON.
    static Reply rawReply(int status, const QByteArray& body)
    {
        Reply reply;
        reply.status = status;
        reply.body = body;
        return reply;
    }

    void enqueue(Reply reply) { service.enqueue(kRoute, std::move(reply)); }

    /// The bodies the function received, parsed, oldest first.
    QList<QJsonObject> modelRequests() const
    {
        // A body that does not parse as an object is added as an empty object, so the indexes
        // still line up with the requests received.
        QList<QJsonObject> bodies;
        for (const auto& request : service.requests(kRoute))
            bodies.append(QJsonDocument::fromJson(request.body).object());
        return bodies;
    }
};

} // namespace vesper::agent

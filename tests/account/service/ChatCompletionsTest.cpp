#include "account/service/ChatCompletions.h"
#include "platform/SettingsStore.h"
#include "support/ForeignListener.h"
#include "support/LoopbackModelServer.h"
#include "support/TemporaryHome.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vesper::accountservice;
using ModelServer = vesper::test::LoopbackModelServer;

namespace {

/// The function's answer to one chat request of the agent's format, forwarded to the endpoint.
AccountService::Reply forward(const ModelEndpoint& endpoint)
{
    AccountService::RecordedRequest request;
    request.method = "POST";
    request.path = QStringLiteral("functions/v1/openai-agent");
    request.body = R"({"messages":[{"role":"user","content":"Which groups do I have?"}]})";
    return forwardToChatCompletions(endpoint)(request);
}

ModelEndpoint endpointAt(const QUrl& base)
{
    ModelEndpoint endpoint;
    endpoint.baseURL = base;
    endpoint.model = QStringLiteral("local-model");
    endpoint.apiKey = [] { return QStringLiteral("sk-secret"); };
    endpoint.timeoutSeconds = 5;
    return endpoint;
}

std::string errorLine(const AccountService::Reply& reply)
{
    return QJsonDocument::fromJson(reply.body).object().value("error").toString().toStdString();
}

QString answerText(const AccountService::Reply& reply)
{
    return QJsonDocument::fromJson(reply.body)
        .object()
        .value("choices")
        .toArray()
        .first()
        .toObject()
        .value("message")
        .toObject()
        .value("content")
        .toString();
}

} // namespace

// Another local user who listens where the endpoint points, while the user's own model server is down, gets
// nothing: not the key, not the conversation, and no chance to answer.
TEST(ChatCompletions, AServerOfAnotherUserOnThisComputerIsSentNothing)
{
    const struct
    {
        const char* name;
        QHostAddress listenOn;
        QString host;
    } cases[] = {
        {"IPv4", QHostAddress(QHostAddress::LocalHost), QStringLiteral("127.0.0.1")},
        {"IPv6", QHostAddress(QHostAddress::LocalHostIPv6), QStringLiteral("[::1]")},
        {"a name", QHostAddress(QHostAddress::LocalHost), QStringLiteral("localhost")},
    };
    for (const auto& testCase : cases) {
        vesper::test::ForeignListener listener(testCase.listenOn);
        ASSERT_NE(listener.port(), 0) << testCase.name;
        const QString authority = testCase.host + u':' + QString::number(listener.port());
        const AccountService::Reply reply =
            forward(endpointAt(QUrl(QStringLiteral("http://") + authority + QStringLiteral("/v1"))));
        EXPECT_EQ(reply.status, 502) << testCase.name;
        const QString line = QStringLiteral("The model server at ") + authority +
                             QStringLiteral(" belongs to another user; Vesperan did not send it your key.");
        EXPECT_EQ(errorLine(reply), line.toStdString()) << testCase.name;
        EXPECT_EQ(listener.firstBytesSoFar(), QByteArray()) << testCase.name;
    }
}

// The user's own server (these tests run as root, which counts as the user's own) is used as before.
TEST(ChatCompletions, TheUsersOwnServerOnThisComputerGetsTheKey)
{
    ModelServer models;
    models.enqueue(ModelServer::text(QStringLiteral("Hello.")));
    const AccountService::Reply reply = forward(endpointAt(models.baseURL()));
    EXPECT_EQ(reply.status, 200) << reply.body.constData();
    EXPECT_EQ(answerText(reply), QStringLiteral("Hello."));
    ASSERT_EQ(models.requests().size(), 1);
    EXPECT_EQ(models.requests().first().authorization, "Bearer sk-secret");
}

// A hostile or broken endpoint cannot make the service hold a large answer: it asks for no compression, refuses a
// body packed in an encoding it did not ask for, and stops reading once the answer passes the limit.
TEST(ChatCompletions, AnswersAreCappedAsTheyArriveAndNeverUnpacked)
{
    const QByteArray completion = ModelServer::text(QStringLiteral("Hello.")).body;
    // The same completion packed as "deflate" (a zlib stream: qCompress without its four bytes of length).
    ModelServer::Reply packed;
    packed.body = qCompress(completion).mid(4);
    packed.headers = {{"Content-Encoding", "deflate"}};
    // 64 MiB of one JSON text, sent without a length in chunks as it is made.
    ModelServer::Reply endless;
    endless.body = QByteArray(1024 * 1024, ' ');
    endless.chunkBytes = 64 * 1024;
    endless.repeat = 64;
    ModelServer::Reply announced;
    announced.body = completion + QByteArray(9 * 1024 * 1024, ' ');

    const struct
    {
        const char* name;
        ModelServer::Reply reply;
        QString line;
    } cases[] = {
        {"an answer packed without being asked", packed,
         QStringLiteral("The model service sent its reply compressed (deflate), which Vesperan did not ask for.")},
        {"an answer that grows as it arrives", endless,
         QStringLiteral("The model service sent a reply larger than 8 MiB.")},
        {"an answer whose length is too large", announced,
         QStringLiteral("The model service sent a reply larger than 8 MiB.")},
    };
    for (const auto& testCase : cases) {
        ModelServer models;
        models.enqueue(testCase.reply);
        const AccountService::Reply reply = forward(endpointAt(models.baseURL()));
        EXPECT_EQ(reply.status, 502) << testCase.name;
        EXPECT_EQ(errorLine(reply), testCase.line.toStdString()) << testCase.name;
        ASSERT_EQ(models.requests().size(), 1) << testCase.name;
        EXPECT_EQ(models.requests().first().acceptEncoding, "identity") << testCase.name;
        // The growing answer was cut off soon after the limit, not read to its end.
        EXPECT_LT(models.chunkedBytesSent(), 32 * 1024 * 1024) << testCase.name;
    }

    // An answer just below the limit still counts.
    ModelServer models;
    ModelServer::Reply large = ModelServer::text(QString(7 * 1024 * 1024, u'a'));
    large.chunkBytes = 64 * 1024;
    models.enqueue(large);
    const AccountService::Reply reply = forward(endpointAt(models.baseURL()));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(answerText(reply).size(), 7 * 1024 * 1024);
}

// An endpoint that trickles its answer, a byte at a time well within any read's time-out, is given up on once the
// whole request has taken its time.
TEST(ChatCompletions, AnEndpointThatTricklesItsAnswerIsGivenUpOnAtTheDeadline)
{
    ModelServer models;
    ModelServer::Reply trickle = ModelServer::text(QStringLiteral("Hello, slowly."));
    trickle.chunkBytes = 1;
    trickle.chunkIntervalMilliseconds = 100;
    models.enqueue(trickle);
    ModelEndpoint endpoint = endpointAt(models.baseURL());
    endpoint.timeoutSeconds = 2;
    const AccountService::Reply reply = forward(endpoint);
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(errorLine(reply), "The model service did not finish its answer within 2 seconds.");
    EXPECT_LT(models.chunkedBytesSent(), ModelServer::text(QStringLiteral("Hello, slowly.")).body.size());
}

// Started once from a shell that names a local model server, then from the menu or at login without it, Vesperan
// talks to the same server with the same model; the hosted default is used only when no endpoint was ever named.
TEST(ChatCompletions, AStartWithTheVariablesThenOneWithoutReachesTheSameServer)
{
    vesper::test::TemporaryHome home;
    const QString settingsFile = home.path() + QStringLiteral("/Vesperan.conf");
    ModelServer models;
    const QHash<QString, QString> shell{{QStringLiteral("OPENAI_BASE_URL"), models.baseURL().toString()},
                                        {QStringLiteral("OPENAI_MODEL"), QStringLiteral("llama3.2")}};

    const auto startWith = [&](const QHash<QString, QString>& environment) {
        vesper::platform::SettingsStore settings(settingsFile);
        EXPECT_EQ(rememberModelEndpoint(environment, settings), std::nullopt);
        ModelEndpoint endpoint = modelEndpointFromEnvironment(environment, {}, &settings);
        endpoint.timeoutSeconds = 5;
        return endpoint;
    };
    // Nothing named yet: the hosted default, and nothing written.
    EXPECT_EQ(startWith({}).baseURL, QUrl(QStringLiteral("https://api.openai.com/v1")));
    EXPECT_FALSE(QFile::exists(settingsFile));

    for (const QHash<QString, QString>& environment : {shell, QHash<QString, QString>{}}) {
        const ModelEndpoint endpoint = startWith(environment);
        EXPECT_EQ(endpoint.baseURL, models.baseURL());
        EXPECT_EQ(forward(endpoint).status, 200);
    }
    const QList<ModelServer::Request> requests = models.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].body.value("model").toString(), QStringLiteral("llama3.2"));
    EXPECT_EQ(requests[1].body.value("model").toString(), QStringLiteral("llama3.2"));

    // The settings file holds them in its [model] group, where one command can write them too.
    QFile file(settingsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("[model]\nbaseUrl=" + models.baseURL().toString().toUtf8() + "\nmodel=llama3.2\n"))
        << text.constData();

    // The environment still comes first, and what it names now is kept in turn.
    const QHash<QString, QString> other{{QStringLiteral("OPENAI_MODEL"), QStringLiteral("qwen2.5")}};
    EXPECT_EQ(startWith(other).model, QStringLiteral("qwen2.5"));
    EXPECT_EQ(startWith({}).model, QStringLiteral("qwen2.5"));
    EXPECT_EQ(startWith({}).baseURL, models.baseURL());
}

#include "account/service/LocalAccountService.h"
#include "support/EventWait.h"
#include "support/HttpExchange.h"
#include "support/LoopbackModelServer.h"
#include "support/TemporaryHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <optional>

using namespace vesper::accountservice;

// Quitting Vesperan while the Block Agent waits for a slow model must not wait for the model: the service ends the
// request under way, which answers with its one line.
TEST(LocalServiceStop, StoppingTheServiceEndsAModelRequestUnderWay)
{
    vesper::test::TemporaryHome home;
    vesper::test::LoopbackModelServer models;
    vesper::test::LoopbackModelServer::Reply stalled;
    stalled.stall = true;
    models.enqueue(stalled);

    LocalServiceSettings settings;
    settings.dataFolder = home.path() + QStringLiteral("/service");
    settings.model.baseURL = models.baseURL();
    settings.model.apiKey = [] { return QStringLiteral("sk-test"); };
    // Far longer than the test may take: only the stop can end the request.
    settings.model.timeoutSeconds = 3600;
    std::optional<LocalAccountService> running(std::in_place, std::move(settings));
    AccountService& service = running->service();
    const AccountService::IssuedTokens tokens =
        service.issueSession({QStringLiteral("user-1"), QStringLiteral("ann@example.com"), {"email"}, {}});

    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(service.baseURL().toString() + QStringLiteral("/functions/v1/openai-agent")));
    request.setRawHeader("apikey", service.anonKey().toUtf8());
    request.setRawHeader("Authorization", "Bearer " + tokens.accessToken.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // As the application's own connections end before the service stops.
    request.setRawHeader("Connection", "close");
    QNetworkReply* reply = network.post(request, QByteArray(R"({"messages":[{"role":"user","content":"hi"}]})"));
    ASSERT_TRUE(vesper::test::pollUntil([&] { return models.requests().size() == 1; }));

    running.reset();
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 502);
    EXPECT_EQ(QJsonDocument::fromJson(reply->readAll()).object().value("error").toString(), modelerror::kTimedOut);
    delete reply;
}

// A model may think for longer than the service gives a request to arrive and its answer to be written: the wait for
// the answer is not counted against that.
TEST(LocalServiceStop, AModelThatThinksLongerThanTheRequestDeadlineStillAnswers)
{
    vesper::test::LoopbackModelServer models;
    vesper::test::LoopbackModelServer::Reply slow = vesper::test::LoopbackModelServer::text(QStringLiteral("Done."));
    slow.delayMilliseconds = vesper::test::scaledMilliseconds(1500);
    models.enqueue(slow);

    AccountService::Options options;
    options.requestDeadlineMs = vesper::test::scaledMilliseconds(500);
    AccountService service(std::move(options));
    ModelEndpoint endpoint;
    endpoint.baseURL = models.baseURL();
    endpoint.apiKey = [] { return QStringLiteral("sk-test"); };
    service.setFunctionHandler(QStringLiteral("openai-agent"), forwardToChatCompletions(endpoint));
    const AccountService::IssuedTokens tokens =
        service.issueSession({QStringLiteral("user-1"), QStringLiteral("ann@example.com"), {"email"}, {}});

    const vesper::test::HttpExchange reply = vesper::test::sendHttp(
        "POST", QUrl(service.baseURL().toString() + QStringLiteral("/functions/v1/openai-agent")),
        {{"apikey", service.anonKey().toUtf8()},
         {"Authorization", "Bearer " + tokens.accessToken.toUtf8()},
         {"Content-Type", "application/json"}},
        R"({"messages":[{"role":"user","content":"hi"}]})");
    EXPECT_EQ(reply.status, 200) << reply.body.constData();
    const QJsonObject message = QJsonDocument::fromJson(reply.body)
                                    .object()
                                    .value("choices")
                                    .toArray()
                                    .first()
                                    .toObject()
                                    .value("message")
                                    .toObject();
    EXPECT_EQ(message.value("content").toString(), QStringLiteral("Done."));
}

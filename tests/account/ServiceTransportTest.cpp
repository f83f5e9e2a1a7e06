// The size of what the service may send back: a reply past the limit, announced or endless, fails the transfer
// as it arrives instead of being read whole; one within it comes back as sent.

#include "AccountFixture.h"

#include "account/AuthErrors.h"
#include "account/ServiceTransport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace vesper::account {
namespace {

using Reply = test::LoopbackAccountService::Reply;

const QString kTooLarge = QStringLiteral("The service's reply was too large.");

class ServiceTransportTest : public AccountFixture
{
};

TEST_F(ServiceTransportTest, AFunctionReplyPastTheLimitFailsTheTransfer)
{
    signIn();
    // Of one byte repeated: a reply that would shrink to almost nothing if it were sent compressed.
    Reply huge;
    huge.body = QByteArray(ServiceTransport::kMaximumReplyBytes + 1, 'x');
    service.enqueue("POST functions/v1/openai-agent", huge);
    EXPECT_EQ(failureOf(manager->invokeFunction("openai-agent", "{}")), kTooLarge);

    Reply withinLimit;
    withinLimit.body = QByteArray(ServiceTransport::kMaximumReplyBytes, 'y');
    service.enqueue("POST functions/v1/openai-agent", withinLimit);
    const FunctionReply reply = await(manager->invokeFunction("openai-agent", "{}"));
    EXPECT_EQ(reply.statusCode, 200);
    EXPECT_EQ(reply.body.size(), ServiceTransport::kMaximumReplyBytes);
}

TEST_F(ServiceTransportTest, AReplyWithoutALengthIsCutOffOnceItPassesTheLimit)
{
    // A server on 127.0.0.1 that sends a body without a length, as fast as it is read, up to eight times the limit.
    const qint64 total = 8 * ServiceTransport::kMaximumReplyBytes;
    httplib::Server server;
    std::atomic<bool> stopping = false;
    std::atomic<qint64> sent = 0;
    server.Post("/functions/v1/openai-agent", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            const std::string chunk(65536, ' ');
            if (stopping)
                return false;
            if (sent >= total) {
                sink.done();
                return true;
            }
            if (!sink.write(chunk.data(), chunk.size()))
                return false;
            sent += chunk.size();
            return true;
        });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    const struct Stop
    {
        std::function<void()> stop;
        ~Stop() { stop(); }
    } stop{[&] {
        stopping = true;
        server.stop();
        thread.join();
    }};
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    ServiceTransport transport;
    ServiceRequest request;
    request.method = "POST";
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/functions/v1/openai-agent").arg(port));
    request.deadline = ServiceRequest::Deadline::function;
    QCoro::Task<ServiceReply> transfer = transport.send(request);
    ASSERT_TRUE(test::runEventsUntil([&] { return sent > 0; })) << "waited for the server to start the body";
    // This thread, busy elsewhere, does not look: the network layer must stop reading at the limit all the same,
    // so that the server can send no more than the limit and what the connection itself holds.
    const qint64 stalled = [&] {
        qint64 last = -1;
        while (sent != last && sent < total) {
            last = sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(test::scaledMilliseconds(300)));
        }
        return qint64(sent);
    }();
    EXPECT_LT(stalled, total) << "the whole reply was read while nobody looked";
    std::optional<QString> failure;
    try {
        test::awaitTask(std::move(transfer));
    } catch (const TransferError& error) {
        failure = error.description();
        EXPECT_EQ(error.kind(), TransferError::Kind::failed);
    }
    EXPECT_EQ(failure, kTooLarge);
    EXPECT_LT(sent, total) << "sent before the cut-off";
}

// A transfer that fails says what failed, never the network layer's "Unknown error": here a peer on 127.0.0.1 drops
// the connection while a large request is being written, before any answer. (A service that refuses a request too
// large may get its refusal read first, which is a reply, not a failure: the peer here never answers.)
TEST_F(ServiceTransportTest, AFailedTransferSaysWhatFailed)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    QObject::connect(&peer, &QTcpServer::newConnection, &peer, [&peer] {
        while (QTcpSocket* socket = peer.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
        }
    });

    ServiceTransport transport;
    ServiceRequest request;
    request.method = "POST";
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/functions/v1/openai-agent").arg(peer.serverPort()));
    request.body = QByteArray(20 * 1024 * 1024, ' ');
    std::optional<QString> failure;
    try {
        test::awaitTask(transport.send(request));
    } catch (const TransferError& error) {
        failure = error.description();
    }
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->contains(QStringLiteral("Unknown error"))) << failure->toStdString();
    EXPECT_TRUE(failure->startsWith(QStringLiteral("The connection to the service at 127.0.0.1:")))
        << failure->toStdString();
}

// A request to the service in this process ends in a later turn of the event loop, with its reply or with its failure,
// also once the application has been asked to quit outside its main loop, as a test of the window's quitting does:
// every event loop then ends as soon as it starts, and a wait that returned before the request ended left the request
// to end into a wait that was gone, in whatever test ran next in the same process.
TEST_F(ServiceTransportTest, AnInProcessRequestIsAwaitedToItsEndAfterTheApplicationWasAskedToQuit)
{
    ServiceTransport transport;
    const QUrl base(QStringLiteral("http://127.0.0.1:1"));
    transport.setInProcessService(base, [](const ServiceRequest& request) {
        auto promise = std::make_shared<QPromise<ServiceReply>>();
        promise->start();
        const bool answers = request.url.path() == u"/answered";
        QTimer::singleShot(test::scaledMilliseconds(50), [promise, answers] {
            if (answers)
                promise->addResult(ServiceReply{.statusCode = 200, .body = "done", .headers = {}});
            promise->finish();
        });
        return promise->future();
    });
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);

    ServiceRequest answered;
    answered.method = "POST";
    answered.url = base.resolved(QUrl(QStringLiteral("/answered")));
    const ServiceReply reply = test::awaitTask(transport.send(answered));
    EXPECT_EQ(reply.statusCode, 200);
    EXPECT_EQ(reply.body, "done");

    ServiceRequest dropped = answered;
    dropped.url = base.resolved(QUrl(QStringLiteral("/dropped")));
    std::optional<TransferError::Kind> failure;
    try {
        test::awaitTask(transport.send(dropped));
    } catch (const TransferError& error) {
        failure = error.kind();
    }
    EXPECT_EQ(failure, TransferError::Kind::failed);
}

} // namespace
} // namespace vesper::account

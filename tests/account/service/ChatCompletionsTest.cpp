#include "account/service/ChatCompletions.h"
#include "account/service/HttpWire.h"
#include "account/service/LocalAccountService.h"
#include "platform/Modules.h"
#include "platform/SettingsStore.h"
#include "platform/linux/PeerSocketOwner.h"
#include "support/ForeignListener.h"
#include "support/LoopbackModelServer.h"
#include "support/TemporaryHome.h"
#include "support/TimeScale.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
    endpoint.timeoutSeconds = vesper::test::scaledWholeSeconds(5);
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
// nothing: not the key, not the conversation, and no chance to answer; also when its listener defers its accepts, so
// that the connection waits in its queue, where the kernel names no owner for it, until a byte comes.
TEST(ChatCompletions, AServerOfAnotherUserOnThisComputerIsSentNothing)
{
    const QHostAddress ipv4(QHostAddress::LocalHost);
    const QHostAddress ipv6(QHostAddress::LocalHostIPv6);
    const QHostAddress anyIPv4(QHostAddress::AnyIPv4);
    const QHostAddress anyIPv6(QHostAddress::AnyIPv6);
    const struct
    {
        const char* name;
        QHostAddress listenOn;
        QString host;
        bool defers;
    } cases[] = {
        {"IPv4", ipv4, QStringLiteral("127.0.0.1"), false},
        {"IPv6", ipv6, QStringLiteral("[::1]"), false},
        {"a name", ipv4, QStringLiteral("localhost"), false},
        {"IPv4, deferring", ipv4, QStringLiteral("127.0.0.1"), true},
        {"IPv6, deferring", ipv6, QStringLiteral("[::1]"), true},
        {"IPv4 as IPv6, deferring", ipv4, QStringLiteral("[::ffff:127.0.0.1]"), true},
        {"a name, deferring", ipv4, QStringLiteral("localhost"), true},
        {"every IPv4 address, reached at 127.0.0.2, deferring", anyIPv4, QStringLiteral("127.0.0.2"), true},
        {"every IPv4 address, reached at 127.1.2.3, deferring", anyIPv4, QStringLiteral("127.1.2.3"), true},
        {"every address on IPv6, reached over IPv4, deferring", anyIPv6, QStringLiteral("127.0.0.1"), true},
    };
    for (const auto& testCase : cases) {
        // It answers what it gets, so that an answer of its own would reach the chat.
        vesper::test::ForeignListener listener(testCase.listenOn, {.defersAccepts = testCase.defers, .answers = true});
        ASSERT_NE(listener.port(), 0) << testCase.name;
        const QString authority = testCase.host + u':' + QString::number(listener.port());
        const AccountService::Reply reply =
            forward(endpointAt(QUrl(QStringLiteral("http://") + authority + QStringLiteral("/v1"))));
        EXPECT_EQ(reply.status, 502) << testCase.name << ": " << reply.body.constData();
        const QString line = QStringLiteral("The model server at ") + authority +
                             QStringLiteral(" belongs to another user; Vesperan did not send it your key.");
        EXPECT_EQ(errorLine(reply), line.toStdString()) << testCase.name;
        // Its socket took the connection, which was checked and closed before a byte went over it.
        EXPECT_EQ(listener.firstBytesSoFar(), QByteArray("-")) << testCase.name;
    }
}

namespace {

/// The forward made by another process running as the user, as Vesperan runs when it is not root: its status (0 when
/// it did not finish), its body, and what it printed on its error output.
struct ForwardApart
{
    int status = 0;
    QJsonObject body;
    QByteArray errors;
};

/// The forwarding program with the wire module beside it, copied where any user may run and load them: the build
/// folder may not be (a checkout in root's own home folder is closed to everyone else), and a module the user cannot
/// read leaves every model service unreachable.
QString forwardProgramFor(const QTemporaryDir& folder)
{
    QString module;
    for (const QString& candidate : vesper::platform::helperProgramFolders()) {
        if (QFileInfo(candidate + u'/' + QLatin1String(kHttpWireModule)).isFile()) {
            module = candidate + u'/' + QLatin1String(kHttpWireModule);
            break;
        }
    }
    const QString program = folder.filePath(QStringLiteral("vesper-model-forward"));
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                      QFile::ReadOther | QFile::ExeOther;
    if (module.isEmpty() || !QFile::setPermissions(folder.path(), open) ||
        !QFile::copy(QStringLiteral(VESPER_MODEL_FORWARD), program) ||
        !QFile::copy(module, folder.filePath(QLatin1String(kHttpWireModule))))
        return {};
    return program;
}

ForwardApart forwardAs(uid_t user, const QUrl& base)
{
    const QTemporaryDir folder;
    const QString program = forwardProgramFor(folder);
    ForwardApart forwarded;
    if (program.isEmpty()) {
        forwarded.errors = "the forwarding program and the wire module could not be copied";
        return forwarded;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OPENAI_BASE_URL"), base.toString());
    environment.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-secret"));
    environment.insert(QStringLiteral("OPENAI_MODEL"), QStringLiteral("local-model"));
    const QString id = QString::number(user);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                                              QStringLiteral("--clear-groups"), program});
    const bool finished = process.waitForFinished(vesper::test::scaledMilliseconds(60000));
    forwarded.errors = process.readAllStandardError();
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return forwarded;
    const QByteArray out = process.readAllStandardOutput();
    const qsizetype lineEnd = out.indexOf('\n');
    forwarded.status = out.left(lineEnd).toInt();
    forwarded.body = QJsonDocument::fromJson(out.mid(lineEnd + 1)).object();
    return forwarded;
}

} // namespace

// Whether or not the server defers its accepts (the connection then waits in its queue until a byte comes) or is
// bound to the loopback device, and whether Vesperan runs as root or as another user, the key reaches the user's own
// server, whose answer is taken, and never another user's.
TEST(ChatCompletions, TheKeyReachesOnlyTheUsersOwnServerWhetherOrNotItDefersItsAccepts)
{
    if (::getuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "needs root and setpriv to run servers and Vesperan as other users";
    constexpr uid_t kRoot = 0;
    constexpr uid_t kUser = 65533;
    constexpr uid_t kOther = 65534;
    const struct
    {
        const char* name;
        uid_t vesperan;
        uid_t server;
        bool defers;
        bool boundToLoopback = false;
    } cases[] = {
        {"root, its own server", kRoot, kRoot, false},
        {"root, its own deferring server", kRoot, kRoot, true},
        {"root, another user's server", kRoot, kOther, false},
        {"root, another user's deferring server", kRoot, kOther, true},
        {"a user, its own server", kUser, kUser, false},
        {"a user, its own deferring server", kUser, kUser, true},
        {"a user, another user's server", kUser, kOther, false},
        {"a user, another user's deferring server", kUser, kOther, true},
        {"root, its own server on the loopback device", kRoot, kRoot, false, true},
        {"a user, its own server on the loopback device", kUser, kUser, false, true},
        {"a user, its own deferring server on the loopback device", kUser, kUser, true, true},
        {"a user, another user's server on the loopback device", kUser, kOther, false, true},
    };
    for (const auto& testCase : cases) {
        vesper::test::ForeignListener server(QHostAddress(QHostAddress::LocalHost),
                                             {.user = testCase.server,
                                              .defersAccepts = testCase.defers,
                                              .boundToLoopback = testCase.boundToLoopback,
                                              .answers = true});
        ASSERT_NE(server.port(), 0) << testCase.name;
        const QUrl base(QStringLiteral("http://127.0.0.1:%1/v1").arg(server.port()));
        ForwardApart forwarded;
        if (testCase.vesperan == kRoot) {
            const AccountService::Reply reply = forward(endpointAt(base));
            forwarded.status = reply.status;
            forwarded.body = QJsonDocument::fromJson(reply.body).object();
        } else {
            forwarded = forwardAs(testCase.vesperan, base);
            ASSERT_NE(forwarded.status, 0) << testCase.name << ": " << forwarded.errors.constData();
        }
        const QString body = QString::fromUtf8(QJsonDocument(forwarded.body).toJson(QJsonDocument::Compact));
        if (testCase.server == testCase.vesperan) {
            EXPECT_EQ(forwarded.status, 200)
                << testCase.name << ": " << body.toStdString() << forwarded.errors.constData();
            EXPECT_EQ(forwarded.body.value("choices").toArray().first()["message"]["content"].toString(),
                      QStringLiteral("Answer of user %1").arg(testCase.server))
                << testCase.name;
            EXPECT_EQ(server.firstBytesSoFar(), QByteArray("K")) << testCase.name;
        } else {
            EXPECT_EQ(forwarded.status, 502) << testCase.name;
            EXPECT_EQ(forwarded.body.value("error").toString(), modelerror::kForeignListener.arg(base.authority()))
                << testCase.name << ": " << body.toStdString();
            EXPECT_EQ(server.firstBytesSoFar(), QByteArray("-")) << testCase.name;
        }
    }
}

// The owner of the connection's other end decides: the user's own server or root's is sent the request; another
// user's is not, nor one whose owner cannot be told, and the line says why.
TEST(ChatCompletions, AServerWhoseOwnerIsNotTheUsersOrCannotBeToldIsRefusedWithTheReason)
{
    using Owner = vesper::platform::PeerSocketOwner;
    const QUrl base(QStringLiteral("http://127.0.0.1:8080/v1"));
    const struct
    {
        const char* name;
        Owner owner;
        uid_t user;
        std::optional<QString> problem;
    } cases[] = {
        {"the user's own", {65533}, 65533, std::nullopt},
        {"root's, for a user", {0}, 65533, std::nullopt},
        {"root's, for root", {0}, 0, std::nullopt},
        {"another user's, for a user",
         {65534},
         65533,
         QStringLiteral(
             "The model server at 127.0.0.1:8080 belongs to another user; Vesperan did not send it your key.")},
        {"another user's, for root",
         {65534},
         0,
         QStringLiteral(
             "The model server at 127.0.0.1:8080 belongs to another user; Vesperan did not send it your key.")},
        {"a queued connection whose listener is gone",
         {std::nullopt, Owner::Unknown::noListener},
         65533,
         QStringLiteral("The model server at 127.0.0.1:8080 stopped listening before Vesperan could tell whose it is; "
                        "Vesperan did not send it your key.")},
        {"no answer from the kernel",
         {std::nullopt, Owner::Unknown::unanswered},
         0,
         QStringLiteral("Vesperan could not ask the system whose model server is at 127.0.0.1:8080, so it did not send "
                        "it your key.")},
        {"no connection",
         {std::nullopt, Owner::Unknown::notConnected},
         0,
         QStringLiteral("The model service at http://127.0.0.1:8080/v1 could not be reached.")},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(modelServerOwnerProblem(testCase.owner, testCase.user, base), testCase.problem) << testCase.name;
}

// The user's own model server restarts; between its runs another user takes its port, and is there when the next
// request comes. Each turn is made certain: a server runs until the test stops it, and the next one is listening,
// on the same port with the closed connections of the one before still there, before the request is made. Only the
// user's own server gets the key, however often the port changes hands: the owner is looked up for each connection,
// and what one found is never taken for the next.
TEST(ChatCompletions, AnotherUserWhoTakesThePortWhileTheUsersServerRestartsGetsNoByte)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a server as another user";
    const QHostAddress loopback(QHostAddress::LocalHost);
    quint16 port = 0;
    for (int restart = 0; restart < 4; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        // The user's own server (the tests run as root, which counts as the user's own), answering what it gets.
        vesper::test::ForeignListener own(loopback, {.user = 0, .answers = true, .port = port});
        ASSERT_NE(own.port(), 0);
        ASSERT_TRUE(port == 0 || own.port() == port) << "the user's server did not get its port back";
        port = own.port();
        const ModelEndpoint endpoint = endpointAt(QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(port)));
        const AccountService::Reply answered = forward(endpoint);
        EXPECT_EQ(answered.status, 200) << answered.body.constData();
        EXPECT_EQ(answerText(answered), QStringLiteral("Answer of user 0"));
        EXPECT_EQ(own.firstBytesSoFar(), QByteArray("K"));
        own.stop();

        // Another user takes the port the moment it is free; every other time it defers its accepts, so that the
        // connection waits in its queue, where the kernel names no owner for it, until a byte comes.
        vesper::test::ForeignListener other(loopback,
                                            {.defersAccepts = restart % 2 == 1, .answers = true, .port = port});
        ASSERT_EQ(other.port(), port) << "the other user did not get the port";
        const AccountService::Reply refused = forward(endpoint);
        EXPECT_EQ(refused.status, 502) << refused.body.constData();
        EXPECT_EQ(errorLine(refused), modelerror::kForeignListener.arg(endpoint.baseURL.authority()).toStdString());
        // Its socket took the connection, which was checked and closed before a byte went over it.
        EXPECT_EQ(other.firstBytesSoFar(), QByteArray("-"));
    }
}

// Eight requests waiting at once for the model, beyond the threads that forward them: each ends with its line, the
// later ones too, never with a connection closed on them.
TEST(ChatCompletions, EightRequestsWaitingAtOnceForASilentModelEachEndWithALine)
{
    vesper::test::TemporaryHome home;
    ModelServer models;
    for (int i = 0; i < 8; ++i) {
        ModelServer::Reply stalled;
        stalled.stall = true;
        models.enqueue(stalled);
    }
    LocalServiceSettings settings;
    settings.dataFolder = home.path() + QStringLiteral("/service");
    settings.model = endpointAt(models.baseURL());
    // Long enough that four requests that wait for the first four pass the service's own limit for the request.
    settings.model.timeoutSeconds = 6;
    LocalAccountService running(std::move(settings));
    AccountService& service = running.service();
    const AccountService::IssuedTokens tokens =
        service.issueSession({QStringLiteral("user-1"), QStringLiteral("ann@example.com"), {"email"}, {}});

    // Sent at once over connections of their own, as the application's requests come.
    const QByteArray body = R"({"messages":[{"role":"user","content":"hi"}]})";
    const QByteArray request =
        "POST /functions/v1/openai-agent HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + service.anonKey().toUtf8() +
        "\r\nAuthorization: Bearer " + tokens.accessToken.toUtf8() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    std::vector<int> sockets;
    for (int i = 0; i < 8; ++i) {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(service.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(::send(socket, request.constData(), size_t(request.size()), MSG_NOSIGNAL), request.size());
        sockets.push_back(socket);
    }
    for (const int socket : sockets) {
        QByteArray answer;
        char buffer[4096];
        pollfd descriptor{socket, POLLIN, 0};
        while (::poll(&descriptor, 1, vesper::test::scaledMilliseconds(30000)) == 1) {
            const ssize_t got = ::recv(socket, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            answer.append(buffer, got);
        }
        ::close(socket);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 502")) << "the answer: " << answer.constData();
        const QString line =
            QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object().value("error").toString();
        EXPECT_TRUE(line == modelerror::kDeadline.arg(6) || line == modelerror::kTimedOut) << line.toStdString();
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
        endpoint.timeoutSeconds = vesper::test::scaledWholeSeconds(5);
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

namespace {

QJsonObject message(const char* role, const QString& content)
{
    return {{"role", role}, {"content", content}};
}

QJsonObject callingAssistant(const QStringList& ids)
{
    QJsonArray calls;
    for (const QString& id : ids)
        calls.append(QJsonObject{{"id", id},
                                 {"type", "function"},
                                 {"function", QJsonObject{{"name", "list_current_groups"}, {"arguments", "{}"}}}});
    return {{"role", "assistant"}, {"content", ""}, {"tool_calls", calls}};
}

QJsonObject toolAnswer(const QString& id)
{
    return {{"role", "tool"}, {"content", "{}"}, {"tool_call_id", id}};
}

QJsonObject chatRequest(const QJsonArray& messages)
{
    return {{"model", "local-model"}, {"messages", messages}};
}

} // namespace

// The stand-in model server refuses what the strict chat templates of local servers refuse, and takes the rest.
TEST(ChatCompletions, TheStandInServerRefusesWhatAStrictTemplateRefuses)
{
    const QJsonObject system = message("system", "You are the Block Agent.");
    const QJsonObject user = message("user", "Hello");
    const QJsonObject answer = message("assistant", "Hi.");
    const struct
    {
        const char* name;
        QJsonObject request;
        const char* complaint;
    } cases[] = {
        {"a system message after the first", chatRequest({system, user, answer, message("system", "Note")}),
         "System message must be at the beginning"},
        {"two user messages in a row", chatRequest({system, user, user}), "two user messages in a row"},
        {"two assistant messages in a row", chatRequest({system, user, answer, answer}),
         "two assistant messages in a row"},
        {"a tool message for a call nobody made", chatRequest({system, user, callingAssistant({"a"}), toolAnswer("b")}),
         "answers no call"},
        {"a tool message after the user's",
         chatRequest({system, user, callingAssistant({"a"}), toolAnswer("a"), user, toolAnswer("a")}),
         "answers no call"},
        {"an assistant message with neither text nor calls",
         chatRequest({system, user, message("assistant", "  "), user}), "needs text or tool calls"},
        {"an unknown field of the request", QJsonObject{{"model", "m"}, {"messages", QJsonArray{user}}, {"extra", 1}},
         "Unknown field in the request: extra"},
        {"an unknown field of a message",
         chatRequest({system, QJsonObject{{"role", "user"}, {"content", "Hi"}, {"response_output_json", "{}"}}}),
         "unknown field response_output_json"},
        {"a tool message with the tool's name",
         chatRequest({system, user, callingAssistant({"a"}),
                      QJsonObject{{"role", "tool"}, {"content", "{}"}, {"tool_call_id", "a"}, {"name", "x"}}}),
         "unknown field name"},
    };
    for (const auto& testCase : cases) {
        const std::optional<QString> complaint = ModelServer::complaintAbout(testCase.request);
        ASSERT_TRUE(complaint) << testCase.name;
        EXPECT_TRUE(complaint->contains(QString::fromUtf8(testCase.complaint))) << qPrintable(*complaint);
    }
    // The tool messages that answer an assistant's calls follow each other.
    EXPECT_EQ(ModelServer::complaintAbout(chatRequest(
                  {system, user, callingAssistant({"a", "b"}), toolAnswer("b"), toolAnswer("a"), answer, user})),
              std::nullopt);

    // Over the wire: 400 with the complaint, whatever was scripted, and the refusal is noted.
    ModelServer models;
    models.enqueue(ModelServer::text("never sent"));
    AccountService::RecordedRequest request;
    request.method = "POST";
    request.body = QJsonDocument(QJsonObject{{"messages", QJsonArray{user, user}}}).toJson();
    const AccountService::Reply reply = forwardToChatCompletions(endpointAt(models.baseURL()))(request);
    EXPECT_EQ(reply.status, 502);
    EXPECT_NE(errorLine(reply).find("HTTP 400"), std::string::npos) << errorLine(reply);
    ASSERT_EQ(models.refusals().size(), 1);
    EXPECT_TRUE(models.refusals().first().contains("two user messages in a row"));
}

// What the agent's history holds goes out in the form a strict template takes: the app's notes (system messages after
// the first) marked, in the system message while nothing has been said, else ahead of the user's next text; a note
// after the last user message waits for the next one.
TEST(ChatCompletions, TheAppsNotesGoWhereTheRolesStillAlternate)
{
    const QJsonObject system = message("system", "Prompt");
    const auto note = [](const char* text) { return message("system", QString::fromUtf8(text)); };
    const auto marked = [](const char* text) { return kAppNotePrefix + QString::fromUtf8(text); };
    const struct
    {
        const char* name;
        QJsonArray history;
        QJsonArray sent;
    } cases[] = {
        {"notes before anything was said",
         {system, note("A"), note("B"), message("user", "Hi")},
         {message("system", "Prompt\n\n" + marked("A") + "\n\n" + marked("B")), message("user", "Hi")}},
        {"a note after an answer",
         {system, message("user", "Hi"), message("assistant", "Hello."), note("Approved"), message("user", "Next")},
         {system, message("user", "Hi"), message("assistant", "Hello."),
          message("user", marked("Approved") + "\n\nNext")}},
        {"notes among a batch's answers",
         {system, message("user", "Hi"), callingAssistant({"a", "b"}), toolAnswer("a"), note("Dismissed"),
          toolAnswer("b")},
         {system, message("user", "Hi"), callingAssistant({"a", "b"}), toolAnswer("a"), toolAnswer("b")}},
        {"a note after the last user message",
         {system, message("user", "Hi"), callingAssistant({"a"}), toolAnswer("a"), note("Approved")},
         {system, message("user", "Hi"), callingAssistant({"a"}), toolAnswer("a")}},
        {"an answer with neither text nor calls",
         {system, message("user", "Hi"), message("assistant", " "), message("user", "Again")},
         {system, message("user", "Hi"), message("assistant", kEmptyReplyText), message("user", "Again")}},
    };
    for (const auto& testCase : cases) {
        const QJsonObject sent = chatCompletionsRequest(QJsonObject{{"messages", testCase.history}}, "local-model");
        EXPECT_EQ(sent.value("messages").toArray(), testCase.sent) << testCase.name;
        EXPECT_EQ(ModelServer::complaintAbout(sent), std::nullopt) << testCase.name;
    }
}

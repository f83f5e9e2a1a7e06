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

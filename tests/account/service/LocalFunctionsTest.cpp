/*
 * Exercises the feedback function at two levels. The first two tests call the handler that
 * feedbackToFile returns directly, with a request built by hand, and judge it by its reply and by
 * the file it writes or leaves absent. The last test posts the same kind of bodies over HTTP to a
 * running LocalAccountService, then reads the file under that service's data folder. Both routes
 * end in a file with one JSON object per line, in the order the requests were sent, so the tests
 * match lines to requests by position.
 */
#include "account/service/LocalFunctions.h"
#include "account/service/LocalAccountService.h"
#include "support/HttpExchange.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesper::accountservice;

namespace {

// Fills in just the method, the path and the body. No sender is set, which is why the direct tests
// expect no user_id in what is kept.
AccountService::RecordedRequest requestWith(const QByteArray& body)
{
    AccountService::RecordedRequest request;
    request.method = "POST";
    request.path = QStringLiteral("functions/v1/feedback");
    request.body = body;
    return request;
}

} // namespace

TEST(LocalFunctions, FeedbackIsKeptOneLineEachWithTheTimeItCame)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.path() + QStringLiteral("/feedback.jsonl");
    // A fixed clock makes the kept time exact: 1,800,000,000 seconds is 20,833 days and 8 hours
    // after the epoch, which gives the 2027-01-15T08:00:00Z expected below.
    const QDateTime received = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    const AccountService::FunctionHandler handler = feedbackToFile(path, [&] { return received; });

    const QByteArray body =
        R"json({"category":"Idea","message":"Weekly totals, please.","include_email":false,"app_version":"0.1.0 (1)"})json";
    const AccountService::Reply reply = handler(requestWith(body));
    EXPECT_EQ(reply.status, 200);
    handler(requestWith(R"({"category":"Bug","message":"Second"})"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Two entries, each ended by a newline, split into three parts with an empty last one. A
    // missing final newline would give two parts, and a line break inside an entry more than
    // three.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty());
    // Built from the body that was sent, so the kept line must hold each of its fields unchanged,
    // with received_at as the sole addition. Objects compare by content, so the order of the keys
    // does not matter.
    QJsonObject expected = QJsonDocument::fromJson(body).object();
    expected.insert(QStringLiteral("received_at"), QStringLiteral("2027-01-15T08:00:00Z"));
    EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object(), expected);
    // This body has neither include_email nor app_version, so its line also shows that those two
    // are optional and that a later entry is appended without replacing the first.
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value("message").toString(), QStringLiteral("Second"));
}

TEST(LocalFunctions, FeedbackWithoutACategoryAndAMessageIsRefusedAndNotKept)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.path() + QStringLiteral("/feedback.jsonl");
    const AccountService::FunctionHandler handler =
        feedbackToFile(path, [] { return QDateTime::currentDateTimeUtc(); });
    // Runs from bodies that are no JSON object to objects lacking a needed member. The number case
    // shows that a message has to be a string, not merely present.
    const struct
    {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"no body", {}},
        {"not JSON", "category=Bug&message=x"},
        {"an array", R"(["Bug","x"])"},
        {"no message", R"({"category":"Bug"})"},
        {"a message that is a number", R"({"category":"Bug","message":3})"},
        {"no category", R"({"message":"x"})"},
    };
    for (const auto& testCase : cases) {
        const AccountService::Reply reply = handler(requestWith(testCase.body));
        EXPECT_EQ(reply.status, 400) << testCase.name;
        EXPECT_EQ(QJsonDocument::fromJson(reply.body).object().value("message").toString(),
                  QStringLiteral("Feedback needs a category and a message."))
            << testCase.name;
    }
    // Checked once after all the cases: keeping even one refused body would have created the file,
    // and so would a handler that opened it before judging the body.
    EXPECT_FALSE(QFile::exists(path));
}

// The body never carries the address; the service knows the sender from the token, and keeps their address only
// when they asked to be followed up with.
TEST(LocalFunctions, TheLocalServiceKeepsFeedbackWithItsSenderAndTheirAddressOnlyWhenAskedTo)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    LocalServiceSettings settings;
    settings.dataFolder = folder.filePath(QStringLiteral("service"));
    LocalAccountService running(std::move(settings));
    AccountService& service = running.service();
    const AccountService::User ann{QStringLiteral("user-ann"), QStringLiteral("ann@example.com"), {"email"}, {}};
    const AccountService::User noAddress{QStringLiteral("user-apple"), std::nullopt, {"apple"}, {}};
    // An empty keptEmail means the kept line must have no email member at all, not an empty one.
    const struct
    {
        const char* name;
        AccountService::User sender;
        QByteArray body;
        std::optional<QString> keptEmail;
    } cases[] = {
        {"follow-up asked", ann, R"({"category":"Bug","message":"One","include_email":true})", ann.email},
        {"no follow-up", ann, R"({"category":"Bug","message":"Two","include_email":false})", std::nullopt},
        {"an address and a user the body makes up", ann,
         R"({"category":"Bug","message":"Three","include_email":false,"email":"eve@example.com","user_id":"eve"})",
         std::nullopt},
        {"follow-up asked by a user without an address", noAddress,
         R"({"category":"Idea","message":"Four","include_email":true})", std::nullopt},
    };
    // The requests go one after another, each answered before the next is sent, so line i of the
    // file belongs to case i.
    for (const auto& testCase : cases) {
        const AccountService::IssuedTokens tokens = service.issueSession(testCase.sender);
        const vesper::test::HttpExchange sent = vesper::test::sendHttp(
            "POST", QUrl(service.baseURL().toString() + QStringLiteral("/functions/v1/feedback")),
            {{"apikey", service.anonKey().toUtf8()},
             {"Authorization", "Bearer " + tokens.accessToken.toUtf8()},
             {"Content-Type", "application/json"}},
            testCase.body);
        EXPECT_EQ(sent.status, 200) << testCase.name << ": " << sent.body.constData();
    }

    QFile file(folder.filePath(QStringLiteral("service/feedback.jsonl")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& testCase = cases[i];
        const QJsonObject kept = QJsonDocument::fromJson(lines[qsizetype(i)]).object();
        QJsonObject expected = QJsonDocument::fromJson(testCase.body).object();
        // What the body claims about its sender must not survive. In the third case the email of
        // eve is removed and insert replaces the user_id "eve" with "user-ann"; the address comes
        // back solely from keptEmail, which is empty there.
        expected.remove(QStringLiteral("email"));
        expected.insert(QStringLiteral("user_id"), testCase.sender.id);
        if (testCase.keptEmail)
            expected.insert(QStringLiteral("email"), *testCase.keptEmail);
        // The service runs on the real clock, so the time is taken over from the kept line.
        // Inserting an undefined value would add nothing and let a missing time pass the
        // comparison, hence the separate check that it is a string.
        expected.insert(QStringLiteral("received_at"), kept.value(QStringLiteral("received_at")));
        EXPECT_TRUE(kept.value(QStringLiteral("received_at")).isString()) << testCase.name;
        EXPECT_EQ(kept, expected) << testCase.name << ": " << lines[qsizetype(i)].constData();
    }
}

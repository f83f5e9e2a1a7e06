#include "account/service/LocalFunctions.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesper::accountservice;

namespace {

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
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty());
    QJsonObject expected = QJsonDocument::fromJson(body).object();
    expected.insert(QStringLiteral("received_at"), QStringLiteral("2027-01-15T08:00:00Z"));
    EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object(), expected);
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value("message").toString(), QStringLiteral("Second"));
}

TEST(LocalFunctions, FeedbackWithoutACategoryAndAMessageIsRefusedAndNotKept)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.path() + QStringLiteral("/feedback.jsonl");
    const AccountService::FunctionHandler handler =
        feedbackToFile(path, [] { return QDateTime::currentDateTimeUtc(); });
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
    EXPECT_FALSE(QFile::exists(path));
}

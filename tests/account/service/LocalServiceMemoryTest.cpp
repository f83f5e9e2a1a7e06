#include "account/service/GuardedListener.h"
#include "support/ChildProcesses.h"
#include "support/EventWait.h"
#include "support/HttpExchange.h"
#include "support/TemporaryHome.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

using namespace vesper;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

/// The process's resident memory, as the system counts it; nothing once it is gone.
std::optional<qint64> residentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return std::nullopt;
}

} // namespace

// The service program runs for as long as the user's session: what the largest requests it reads took (a body near
// its limit, over each of its answering threads in turn) goes back once they are answered.
TEST(LocalServiceMemory, ResidentMemoryReturnsToItsLevelAfterRoundsOfBodiesNearTheLimit)
{
    test::TemporaryHome home;
    test::ChildProcesses processes;
    const QString environmentFile = home.path() + QStringLiteral("/service.env");
    QProcess* service = processes.start(QStringLiteral(VESPER_LOCAL_ACCOUNT_SERVICE),
                                        {QStringLiteral("--data-folder"), home.path() + QStringLiteral("/service"),
                                         QStringLiteral("--environment-file"), environmentFile});
    ASSERT_TRUE(service);
    ASSERT_TRUE(test::pollUntil([&] { return QFileInfo(environmentFile).size() > 0; }));
    QFile environment(environmentFile);
    ASSERT_TRUE(environment.open(QIODevice::ReadOnly));
    QUrl baseURL;
    QByteArray key;
    for (const QByteArray& line : environment.readAll().split('\n')) {
        if (line.startsWith("VESPER_AUTH_URL="))
            baseURL = QUrl(QString::fromUtf8(line.mid(line.indexOf('=') + 1)));
        else if (line.startsWith("VESPER_AUTH_ANON_KEY="))
            key = line.mid(line.indexOf('=') + 1);
    }
    ASSERT_TRUE(baseURL.isValid() && !key.isEmpty());
    const QUrl endpoint(baseURL.toString() + QStringLiteral("/auth/v1/token?grant_type=password"));
    const auto post = [&](const QByteArray& body) {
        return test::sendHttp("POST", endpoint, {{"apikey", key}, {"Content-Type", "application/json"}}, body).status;
    };

    // The level: the service with its wire loaded, a small request answered.
    ASSERT_EQ(post(R"({"email":"ann@example.com","password":"x"})"), 400);
    const std::optional<qint64> level = residentBytes(service->processId());
    ASSERT_TRUE(level.has_value());

    // Read whole each time, and refused only for what it says.
    const QByteArray large =
        R"({"email":")" + QByteArray(accountservice::kLargestRequestBody - kMiB, 'a') + R"(","password":"x"})";
    std::optional<qint64> largest;
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(post(large), 400) << "round " << round;
        largest = std::max(largest.value_or(0), residentBytes(service->processId()).value_or(0));
    }

    // Generous: the bodies' buffers kept by the answering threads come to hundreds of MiB.
    const qint64 bound = *level + 64 * kMiB;
    std::optional<qint64> after;
    EXPECT_TRUE(test::pollUntil([&] {
        after = residentBytes(service->processId());
        return after && *after <= bound;
    })) << "resident "
        << *level / kMiB << " MiB before, " << largest.value_or(0) / kMiB << " MiB at most during, "
        << after.value_or(0) / kMiB << " MiB after the rounds";
}

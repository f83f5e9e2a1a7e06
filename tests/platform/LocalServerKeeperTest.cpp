#include "platform/LocalServerKeeper.h"
#include "support/EventWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesper;

namespace {

int openFiles()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

/// Connects to the socket from a child process, whose own files are not this process's, and leaves the connection
/// for the server to accept.
void connectFromAnotherProcess(const QString& path, std::vector<int>& filler)
{
    const pid_t child = ::fork();
    if (child == 0) {
        for (size_t i = 0; i < 4 && i < filler.size(); ++i)
            ::close(filler[i]);
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::copy(name.begin(), name.end(), address.sun_path);
        ::_exit(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace

TEST(LocalServerKeeper, AServerThatAFailedAcceptClosedListensAgainOnceFilesAreFree)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/kept.sock");
    QLocalServer server;
    ASSERT_TRUE(server.listen(path));
    auto* keeper = new platform::LocalServerKeeper(server, path, QStringLiteral("test"));
    // Retries come quickly here. The close itself is noticed when it happens: the keeper's look at rest comes once a
    // minute, far beyond this test's deadlines.
    keeper->setCheckInterval(100);

    // The process runs out of files; a connection arrives that the server cannot take.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(openFiles() + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Copies of one open file fill the table, whatever the standard input is.
    std::vector<int> filler{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    ASSERT_GE(filler.front(), 0);
    for (int descriptor = ::dup(filler.front()); descriptor >= 0; descriptor = ::dup(filler.front()))
        filler.push_back(descriptor);
    connectFromAnotherProcess(path, filler);
    const bool closed = test::runEventsUntil([&] { return !server.isListening(); }, 10000);
    for (const int descriptor : filler)
        ::close(descriptor);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(closed);

    // Files are free again: the socket is back at its path and takes connections.
    ASSERT_TRUE(test::runEventsUntil([&] { return server.isListening() && QFileInfo::exists(path); }, 10000));
    QLocalSocket client;
    client.connectToServer(path);
    EXPECT_TRUE(client.waitForConnected(test::scaledMilliseconds(5000)));
    EXPECT_TRUE(test::runEventsUntil([&] { return server.hasPendingConnections(); }, 5000));
}

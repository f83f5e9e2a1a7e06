/*
 * Checks where the bridge's socket is placed, that its folder belongs to the user alone, and that
 * either end of a connection can name the process at the other. bridgeRuntimeFolder chooses a
 * folder from the environment, bridgeSocketPath adds the socket's name, and prepareOwnerOnlyFolder
 * has to make the folder before a server can listen in it. Environment variables belong to the
 * whole process, so the tests that change them put the old values back at their end.
 */
#include "browser/bridge/BridgeSocket.h"

#include "browser/BridgeTestSupport.h"
#include "support/TimeScale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vesper::bridge {
namespace {

// Looks at the path itself and does not follow a link. The mask keeps the set-id and sticky bits
// too, so 0700 also means that none of those is set. If the call fails, the zeroed status gives 0,
// which is none of the modes expected here.
mode_t permissions(const QString& path)
{
    struct stat status = {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
    return status.st_mode & 07777;
}

TEST(BridgeSocket, SocketLivesInTheUsersRuntimeFolder)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // The slash at the end must not show up doubled in the folder's path.
    qputenv("XDG_RUNTIME_DIR", "/run/user/1234/");
    EXPECT_EQ(bridgeRuntimeFolder(), "/run/user/1234/vesperan");
    EXPECT_EQ(bridgeSocketPath(*bridgeRuntimeFolder()), "/run/user/1234/vesperan/browser.sock");
    // A variable that was not set reads as null, one set to nothing as empty. Writing a null value
    // back would leave the variable set, so it is removed instead.
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(BridgeSocket, ARuntimeFolderTooLongForASocketFallsBackToAShortPrivateOne)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // This folder alone takes 15 + 100 = 115 bytes, more than the 107 a socket's path may have
    // here, before any name is added.
    qputenv("XDG_RUNTIME_DIR", "/run/user/1234/" + QByteArray(100, 'x'));
    const std::optional<QString> folder = bridgeRuntimeFolder();
    ASSERT_TRUE(folder);
    // The user's id in the name keeps users apart in the temporary folder they share.
    EXPECT_EQ(*folder, QDir::tempPath() + QStringLiteral("/vesperan-bridge-%1").arg(::geteuid()));
    EXPECT_LE(QFile::encodeName(bridgeSocketPath(*folder)).size(), 107);

    // Both ends find each other there.
    ASSERT_EQ(prepareOwnerOnlyFolder(*folder), std::nullopt);
    QLocalServer server;
    // The path is the same on each run, and a socket file left by an earlier one would keep the
    // server from listening.
    QLocalServer::removeServer(bridgeSocketPath(*folder));
    ASSERT_TRUE(server.listen(bridgeSocketPath(*folder))) << qPrintable(server.errorString());
    QLocalSocket client;
    client.connectToServer(bridgeSocketPath(*folder));
    EXPECT_TRUE(client.waitForConnected(vesper::test::scaledMilliseconds(2000)));
    client.abort();
    server.close();
    // Removes only an empty folder, so the server has to be closed first, which takes its socket
    // file away.
    QDir().rmdir(*folder);
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(BridgeSocket, FolderIsMadeOwnerOnly)
{
    QTemporaryDir dir;
    const QString created = dir.filePath(QStringLiteral("vesperan"));
    EXPECT_EQ(prepareOwnerOnlyFolder(created), std::nullopt);
    EXPECT_EQ(permissions(created), 0700u);

    const QString open = dir.filePath(QStringLiteral("open"));
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0777), 0);
    // The mode given to mkdir is cut by the process's umask; this sets 0755 whatever that is.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    EXPECT_EQ(prepareOwnerOnlyFolder(open), std::nullopt);
    EXPECT_EQ(permissions(open), 0700u);

    // A link could lead anywhere, and a file is no folder: both are refused as they are.
    const QString link = dir.filePath(QStringLiteral("link"));
    // The link leads to a folder that was accepted just above, so the refusal is due to the link
    // itself.
    ASSERT_TRUE(QFile::link(open, link));
    EXPECT_EQ(prepareOwnerOnlyFolder(link), link + QStringLiteral(" is not a folder."));
    const QString file = dir.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_EQ(prepareOwnerOnlyFolder(file), file + QStringLiteral(" is not a folder."));
    // Only the last folder of a path is made, not a missing parent. The wording of the failure is
    // left open.
    EXPECT_TRUE(prepareOwnerOnlyFolder(dir.filePath(QStringLiteral("missing/inner"))).has_value());
}

TEST(BridgeSocket, PeerCredentialsNameTheProcessAtTheOtherEnd)
{
    QTemporaryDir dir;
    QLocalServer server;
    ASSERT_TRUE(server.listen(dir.filePath(QStringLiteral("s.sock"))));
    QLocalSocket client;
    client.connectToServer(server.fullServerName());
    ASSERT_TRUE(test::waitUntil([&] { return server.hasPendingConnections(); }));
    QLocalSocket* accepted = server.nextPendingConnection();
    ASSERT_TRUE(test::waitUntil([&] { return client.state() == QLocalSocket::ConnectedState; }));

    // Both ends live in this test's process, so either one must name the same process and user.
    const PeerCredentials expected{QCoreApplication::applicationPid(), static_cast<quint32>(::geteuid())};
    EXPECT_EQ(peerCredentials(accepted->socketDescriptor()), expected);
    EXPECT_EQ(peerCredentials(client.socketDescriptor()), expected);
    EXPECT_TRUE(isSameUserPeer(accepted->socketDescriptor()));
    EXPECT_EQ(peerCredentials(-1), std::nullopt);
    EXPECT_FALSE(isSameUserPeer(-1));
}

} // namespace

TEST(BridgeSocket, WithoutARuntimeFolderTheSocketLivesInAPrivateFolderOfTheUsersOwn)
{
    QTemporaryDir cache;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const std::optional<QString> folder = bridgeRuntimeFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, cache.path() + QStringLiteral("/vesperan-runtime/vesperan"));
    // Checked before prepareOwnerOnlyFolder runs: bridgeRuntimeFolder must already have made this
    // outer folder, as the next call does not make parents.
    EXPECT_EQ(permissions(cache.path() + QStringLiteral("/vesperan-runtime")), 0700);
    EXPECT_EQ(prepareOwnerOnlyFolder(*folder), std::nullopt);
    if (savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    if (savedCache.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", savedCache);
}

} // namespace vesper::bridge

#include "platform/linux/X11ClientProcesses.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <X11/Xauth.h>

#include <cstdio>

using namespace vesper::platform;

namespace {

/// The X server's listening address, by its path and by its abstract name, and the sockets of a small computer: two
/// of the server's clients (inodes 10 and 20, its ends 11 and 21, one reached by the abstract name and one by the
/// path), a client of another display (30, its server's end 31) and a pair of unnamed sockets (40, 41).
const QByteArray kPath = QByteArrayLiteral("/tmp/.X11-unix/X90");
const QByteArray kAbstract = QByteArray(1, '\0') + kPath;
const QHash<quint32, ConnectedUnixSocket> kSockets{
    {10, {11, {}}},    {11, {10, kAbstract}}, {20, {21, {}}},
    {21, {20, kPath}}, {30, {31, {}}},        {31, {30, QByteArray(1, '\0') + QByteArrayLiteral("/tmp/.X11-unix/X91")}},
    {40, {41, {}}},    {41, {40, {}}},
};

} // namespace

TEST(X11ClientProcesses, TheServersEndsAreTheSocketsBoundToItsAddressInEitherForm)
{
    const QSet<quint32> ends{11, 21};
    EXPECT_EQ(serverEndsOf(10, kSockets), ends);
    EXPECT_EQ(serverEndsOf(20, kSockets), ends);
    EXPECT_EQ(serverEndsOf(30, kSockets), QSet<quint32>{31});
    // A socket whose other end is bound to nothing, and one the kernel did not list, reach no server.
    EXPECT_TRUE(serverEndsOf(40, kSockets).isEmpty());
    EXPECT_TRUE(serverEndsOf(99, kSockets).isEmpty());
}

TEST(X11ClientProcesses, CountsTheConnectionsAProcessHoldsToTheServer)
{
    const QSet<quint32> ends = serverEndsOf(10, kSockets);
    struct Case
    {
        const char* name;
        QList<quint32> held;
        int connections;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"one by the abstract name", {10}, 1},
        {"one by the path", {20}, 1},
        {"both", {10, 20, 40}, 2},
        {"another display's and unnamed ones", {30, 40, 41}, 0},
        // The server's own ends are no client's connection, and a socket the kernel did not list counts for nothing.
        {"the server's ends", {11, 21, 99}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(connectionsTo(ends, c.held, kSockets), c.connections) << c.name;
}

TEST(X11ClientProcesses, ReadsTheCookieForTheDisplayFromAnAuthorityFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Entry
    {
        const char* number;
        const char* name;
        const char* data;
    };
    const auto write = [&](const QString& path, std::initializer_list<Entry> entries) {
        std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
        ASSERT_NE(file, nullptr);
        char address[] = "host";
        for (const Entry& entry : entries) {
            QByteArray number(entry.number), name(entry.name), data(entry.data);
            Xauth auth{FamilyLocal,   4,
                       address,       static_cast<unsigned short>(number.size()),
                       number.data(), static_cast<unsigned short>(name.size()),
                       name.data(),   static_cast<unsigned short>(data.size()),
                       data.data()};
            ASSERT_EQ(XauWriteAuth(file, &auth), 1);
        }
        std::fclose(file);
    };
    const QString path = folder.filePath(QStringLiteral("authority"));
    write(path, {{"0", "MIT-MAGIC-COOKIE-1", "zero"},
                 {"1", "XDM-AUTHORIZATION-1", "other"},
                 {"1", "MIT-MAGIC-COOKIE-1", "one"}});
    EXPECT_EQ(xauthorityCookie(path, "1"), QByteArray("one"));
    EXPECT_EQ(xauthorityCookie(path, "0"), QByteArray("zero"));
    EXPECT_EQ(xauthorityCookie(path, "2"), std::nullopt);
    // An entry without a display number serves every display.
    const QString wildcard = folder.filePath(QStringLiteral("wildcard"));
    write(wildcard, {{"", "MIT-MAGIC-COOKIE-1", "any"}});
    EXPECT_EQ(xauthorityCookie(wildcard, "7"), QByteArray("any"));
    EXPECT_EQ(xauthorityCookie(folder.filePath(QStringLiteral("missing")), "1"), std::nullopt);
}

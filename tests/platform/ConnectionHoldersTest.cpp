/*
 * Checks the decisions that tie windows to processes through their sockets. The first test edits a
 * consistent ConnectionPicture and asks whether a process holds its connections alone, where one
 * disagreement anywhere makes the answer no for all. The second looks up socket peers in a
 * hand-made table, and the third asks the running system about real child processes that share a
 * socket pair.
 */
#include "platform/linux/ConnectionHolders.h"

#include <gtest/gtest.h>

#include <functional>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesper::platform;

namespace {

/// The program a blocked window belongs to as the server names it (1000), with one connection (10); another program
/// (2000) with two (20, 21); and Vesperan (3000) with its own (30). Every count agrees.
ConnectionPicture agreeing()
{
    // The counts add up to 1 + 2 + 1 = 4, matching the four connections, and each connection has
    // exactly one holder. Each case below starts from this state.
    ConnectionPicture picture;
    picture.named = {{1000, 1}, {2000, 2}, {3000, 1}};
    picture.connections = {10, 20, 21, 30};
    picture.held = {{1000, {10}}, {2000, {20, 21}}, {3000, {30}}};
    return picture;
}

} // namespace

TEST(ConnectionHolders, AProcessIsShownOnlyWhenTheWholePictureAgrees)
{
    // Each change edits a fresh picture in place. The two flags are the answers expected for
    // processes 1000 and 2000; they are equal throughout, since doubt about one process withholds
    // the other too.
    const struct
    {
        const char* name;
        std::function<void(ConnectionPicture&)> change;
        bool blockedShown;
        bool otherShown;
    } cases[] = {
        {"every count agrees", [](ConnectionPicture&) {}, true, true},
        {"the connecting process ended and its child holds the connection, the number free",
         [](ConnectionPicture& p) {
             // Process 1000 is still named for one connection but holds none, while 5000 holds
             // connection 10 without being named.
             p.held.remove(1000);
             p.held.insert(5000, {10});
         },
         false, false},
        {"the number went to a program without X",
         [](ConnectionPicture& p) {
             p.held[1000] = {};
             p.held.insert(5000, {10});
         },
         false, false},
        {"the number went to a program that shows a window of its own (or holds a dup of its own connection)",
         [](ConnectionPicture& p) {
             // The server now counts two connections for 1000, its own and the one the ended
             // program opened, but 1000 holds only 11.
             p.named[1000] = 2;
             p.connections.insert(11);
             p.held[1000] = {11};
             p.held.insert(5000, {10});
         },
         false, false},
        {"the number went to a child of the other program that inherited one of its connections",
         [](ConnectionPicture& p) {
             // The count for 1000 still agrees, one named and one held. What gives it away is that
             // 20 also has 2000 as a holder, and that 10 is held by the unnamed 5000.
             p.held[1000] = {20};
             p.held.insert(5000, {10});
         },
         false, false},
        {"the number went to a program that was sent a connection, and the sender closed its own",
         [](ConnectionPicture& p) {
             // Here 20 has a single holder and 1000 has the right count, but 2000 is named for two
             // and holds only 21.
             p.held[1000] = {20};
             p.held[2000] = {21};
             p.held.insert(5000, {10});
         },
         false, false},
        {"the number went to a program that was sent the connection of one that ended since",
         [](ConnectionPicture& p) {
             // The hardest case: 1000, 2000 and 3000 each hold as many as they are named for, and
             // the totals are four and four. Only 6000, named but holding nothing, and 5000,
             // holding but not named, show that 1000 has a connection that is not its own.
             p.named = {{1000, 1}, {2000, 1}, {3000, 1}, {6000, 1}};
             p.connections.insert(60);
             p.held = {{1000, {60}}, {2000, {20}}, {3000, {30}}, {5000, {10}}};
             p.connections.remove(21);
         },
         false, false},
        {"the blocked program forked without exec and both keep the connection",
         [](ConnectionPicture& p) { p.held.insert(5000, {10}); }, false, false},
        {"counts that agree by chance for the blocked number, a connection held twice elsewhere",
         [](ConnectionPicture& p) {
             // Each process matches its own count, yet the names add up to five for four
             // connections, because 21 is held twice. Process 1000 is untouched and is still not
             // shown.
             p.held[2000] = {20, 21};
             p.held.insert(5000, {21});
             p.named.insert(5000, 1);
         },
         false, false},
        {"a process of another user holds the connection it is named for",
         [](ConnectionPicture& p) {
             // The unheld connection 70 is explained by the one unreadable process named for it,
             // so the rest of the picture still counts as agreeing.
             p.named.insert(7000, 1);
             p.connections.insert(70);
             p.unreadable.insert(7000);
         },
         true, true},
        {"a connection that no process that can be read holds, and nobody unreadable is named for",
         [](ConnectionPicture& p) { p.connections.insert(70); }, false, false},
        {"a process named for a connection runs no more, and nobody holds it",
         [](ConnectionPicture& p) {
             // The same numbers as in the unreadable case, but without the mark that 7000 cannot
             // be read, so nothing explains 70.
             p.named.insert(7000, 1);
             p.connections.insert(70);
         },
         false, false},
        {"a compositor's connection through a socket pair with the server",
         [](ConnectionPicture& p) {
             // Named for two: one held connection plus one socket pair with the server make 1 + 1
             // = 2.
             p.named.insert(8000, 2);
             p.connections.insert(80);
             p.held.insert(8000, {80});
             p.pairedWithServer.insert(8000, 1);
         },
         true, true},
        {"a process named for more connections than it holds and shares with the server",
         [](ConnectionPicture& p) {
             // Without the socket pair, 8000 is named for two and accounts for one.
             p.named.insert(8000, 2);
             p.connections.insert(80);
             p.held.insert(8000, {80});
         },
         false, false},
    };
    for (const auto& c : cases) {
        ConnectionPicture picture = agreeing();
        c.change(picture);
        EXPECT_EQ(holdsItsConnectionsAlone(picture, 1000), c.blockedShown) << c.name;
        EXPECT_EQ(holdsItsConnectionsAlone(picture, 2000), c.otherShown) << c.name;
        // Nobody is shown for what the server names nobody for, nor through a socket pair.
        EXPECT_FALSE(holdsItsConnectionsAlone(picture, 5000)) << c.name;
        EXPECT_FALSE(holdsItsConnectionsAlone(picture, 8000)) << c.name;
    }
}

TEST(ConnectionHolders, AClientIsConnectedToTheServerThatHoldsTheOtherEndOfOneOfItsSockets)
{
    // Sockets 1 and 2 are a connection (the client's end 1, the server's 2); 3 and 4 another client's.
    const QHash<quint32, ConnectedUnixSocket> sockets{
        {1, {2, {}}}, {2, {1, "/run/user/1000/wayland-0"}}, {3, {4, {}}}, {4, {3, "/run/user/1000/wayland-0"}}};
    // In the first case socket 7 is not in the table and is passed over, while 1 leads to its peer
    // 2, which the server holds. The server itself holds 2 and 4, whose peers 1 and 3 it does not
    // hold, so it is not connected to itself.
    const struct
    {
        const char* name;
        QList<quint32> held;
        QList<quint32> serverHolds;
        bool connected;
    } cases[] = {
        {"holds a client's end the server accepted", {7, 1}, {2, 4}, true},
        {"holds no socket", {}, {2, 4}, false},
        {"holds sockets the server does not hold the other end of", {1}, {4}, false},
        {"holds a socket unknown to the kernel's list", {9}, {2}, false},
        {"is the server itself", {2, 4}, {2, 4}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isConnectedTo(c.held, c.serverHolds, sockets), c.connected) << c.name;
}

TEST(ConnectionHolders, AProcessHoldingOneEndOfAConnectionIsConnectedToTheHolderOfTheOther)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // One child keeps an end of the connection, another keeps nothing; this process keeps the other end.
    const auto startChild = [](int keep) {
        // A fork copies the parent's descriptors, so each child begins with both ends of the pair
        // and has to close what it should not have.
        const pid_t child = ::fork();
        if (child == 0) {
            // Starts at 3 to leave the standard streams open. Passing -1 as keep matches no
            // descriptor, so nothing from 3 up is spared.
            for (int descriptor = 3; descriptor < 1024; ++descriptor) {
                if (descriptor != keep)
                    ::close(descriptor);
            }
            ::pause();
            ::_exit(0);
        }
        return child;
    };
    // Both children start before the parent closes this end, as the holder can only inherit it
    // while it is still open here.
    const pid_t holder = startChild(pair[1]);
    const pid_t bystander = startChild(-1);
    ::close(pair[1]);
    ASSERT_GT(holder, 0);
    // Waits for the bystander to lose its inherited ends, at most 200 looks of 10 ms, about two
    // seconds. Asking sooner could find it still connected.
    ASSERT_GT(bystander, 0);
    // The children close what they do not keep just after they start.
    for (int look = 0; look < 200 && holdsAConnectionTo(bystander, ::getpid()); ++look)
        ::usleep(10000);

    // Asked in both directions, since the answer must not depend on which end a process holds.
    EXPECT_TRUE(holdsAConnectionTo(holder, ::getpid()));
    EXPECT_TRUE(holdsAConnectionTo(::getpid(), holder));
    EXPECT_FALSE(holdsAConnectionTo(bystander, ::getpid()));

    // The children sleep in pause and would not end by themselves; waitpid then reaps them so that
    // no zombies remain.
    for (const pid_t child : {holder, bystander}) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ::close(pair[0]);
}

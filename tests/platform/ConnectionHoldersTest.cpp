#include "platform/linux/ConnectionHolders.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vesper::platform;

namespace {

/// The program a blocked window belongs to as the server names it (1000), with one connection (10); another program
/// (2000) with two (20, 21); and Vesperan (3000) with its own (30). Every count agrees.
ConnectionPicture agreeing()
{
    ConnectionPicture picture;
    picture.named = {{1000, 1}, {2000, 2}, {3000, 1}};
    picture.connections = {10, 20, 21, 30};
    picture.held = {{1000, {10}}, {2000, {20, 21}}, {3000, {30}}};
    return picture;
}

} // namespace

TEST(ConnectionHolders, AProcessIsShownOnlyWhenTheWholePictureAgrees)
{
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
             p.named[1000] = 2;
             p.connections.insert(11);
             p.held[1000] = {11};
             p.held.insert(5000, {10});
         },
         false, false},
        {"the number went to a child of the other program that inherited one of its connections",
         [](ConnectionPicture& p) {
             p.held[1000] = {20};
             p.held.insert(5000, {10});
         },
         false, false},
        {"the number went to a program that was sent a connection, and the sender closed its own",
         [](ConnectionPicture& p) {
             p.held[1000] = {20};
             p.held[2000] = {21};
             p.held.insert(5000, {10});
         },
         false, false},
        {"the number went to a program that was sent the connection of one that ended since",
         [](ConnectionPicture& p) {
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
             p.held[2000] = {20, 21};
             p.held.insert(5000, {21});
             p.named.insert(5000, 1);
         },
         false, false},
        {"a process of another user holds the connection it is named for",
         [](ConnectionPicture& p) {
             p.named.insert(7000, 1);
             p.connections.insert(70);
             p.unreadable.insert(7000);
         },
         true, true},
        {"a connection that no process that can be read holds, and nobody unreadable is named for",
         [](ConnectionPicture& p) { p.connections.insert(70); }, false, false},
        {"a process named for a connection runs no more, and nobody holds it",
         [](ConnectionPicture& p) {
             p.named.insert(7000, 1);
             p.connections.insert(70);
         },
         false, false},
        {"a compositor's connection through a socket pair with the server",
         [](ConnectionPicture& p) {
             p.named.insert(8000, 2);
             p.connections.insert(80);
             p.held.insert(8000, {80});
             p.pairedWithServer.insert(8000, 1);
         },
         true, true},
        {"a process named for more connections than it holds and shares with the server",
         [](ConnectionPicture& p) {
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

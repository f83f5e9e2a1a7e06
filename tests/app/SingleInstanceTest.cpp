/*
 * Exercises app::SingleInstance, whose claim makes a launch the instance, hands its arguments to
 * the running one, or refuses with a reason. Where arguments are handed over between threads, the
 * first claim is made in the test's thread and the second in another, while the test runs events
 * so that the first can answer. The folder tests spoil candidate socket folders by mode, link,
 * length or owner, then check which path was taken. The last tests run the application itself, in
 * this process or as separate ones, and look at its banner, exit codes and windows.
 */
#include "app/SingleInstance.h"
#include "app/RealApplicationTest.h"
#include "app/VesperApp.h"
#include "platform/ServiceManager.h"
#include "support/EventWait.h"
#include "support/PrivateMessageBus.h"
#include "support/SavedVariable.h"
#include "support/TemporaryHome.h"
#include "support/TimeScale.h"
#include "tracker/AppUsageTracker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesper;

namespace {

// The second argument carries a token, so a test that finds these arguments in the wrong place has
// found a leaked credential, not just a stray connection.
const QStringList kCallbackLaunch = {QStringLiteral("vesperan"),
                                     QStringLiteral("vesper://auth-callback#access_token=secret")};

/// A listener on a socket path that is not ours: whatever reaches it has leaked.
class Intruder
{
public:
    explicit Intruder(const QString& socketPath)
    {
        // A socket file already at the path would make listen() fail, so it is removed first. The
        // folder itself must exist by now, since listen() does not create it.
        QLocalServer::removeServer(socketPath);
        EXPECT_TRUE(m_server.listen(socketPath)) << socketPath.toStdString();
        // These handlers run only while this thread processes events. A test that expects silence
        // must therefore run the event loop for a while before it reads the counters.
        QObject::connect(&m_server, &QLocalServer::newConnection, [this] {
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                QObject::connect(socket, &QLocalSocket::readyRead, [this, socket] { m_received += socket->readAll(); });
            }
        });
    }

    // Counted apart from the bytes, so that a launch which connects and sends nothing is noticed
    // too.
    int connections() const { return m_connections; }
    const QByteArray& received() const { return m_received; }

private:
    QLocalServer m_server;
    int m_connections = 0;
    QByteArray m_received;
};

/// Another user of the computer (nobody) makes these folders, as it may in a shared temporary folder; false when it
/// could not.
bool madeByAnotherUser(const QList<QByteArray>& folders)
{
    // The child changes its user for good, which is why this happens in a fork and not in the test
    // process. It leaves through _exit, so that the parent's exit handlers and buffered output are
    // not run or written a second time.
    const pid_t other = ::fork();
    if (other == 0) {
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group. Both calls need privileges, so without them the child exits with 1 and the
        // function returns false.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        // The folder that holds these must be writable for others, so callers first open it with
        // mode 01777. A name that already exists makes mkdir fail and the whole call return false,
        // though folders made before it stay.
        for (const QByteArray& folder : folders) {
            if (::mkdir(folder.constData(), 0700) != 0)
                ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    // The test for other > 0 has to come first: after a failed fork, other is -1, and waitpid(-1)
    // would wait for any child of the test process.
    return other > 0 && ::waitpid(other, &status, 0) == other && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// The temporary folder and the runtime folder of a launch, pointed at a folder of the test's own.
class SocketFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The members are constructed before SetUp runs, so this folder was created under the
        // outer TMPDIR and the saved variables saw the environment before the changes below.
        ASSERT_TRUE(m_temporary.isValid());
        qputenv("TMPDIR", m_temporary.path().toUtf8());
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CACHE_HOME", temporaryFolder(QStringLiteral("cache")).toUtf8());
    }

    // Builds a path only; nothing is created, so each test decides whether the folder exists and
    // with which mode.
    QString temporaryFolder(const QString& name) const { return m_temporary.filePath(name); }
    /// Where a launch without a runtime folder looks first.
    QString sharedFolder() const { return temporaryFolder(QStringLiteral("vesperan-%1").arg(::geteuid())); }
    /// The user's own folder for a launch without a usable runtime folder.
    QString privateFallback() const
    {
        // Matches the XDG_CACHE_HOME that SetUp sets. A test that points the variable elsewhere
        // must build its expected path from its own value.
        return temporaryFolder(QStringLiteral("cache")) + QStringLiteral("/vesperan-runtime/vesperan");
    }

    /// A second launch with the default folders, in a thread of its own as another process would be, so that the
    /// first can answer it: it hands its arguments to the first and ends.
    static void expectASecondLaunchHandsOverTo(app::SingleInstance& first)
    {
        using Claim = app::SingleInstance::Claim;
        QList<QStringList> activations;
        // Connected for the length of this call only.
        const QObject listening;
        // The lambda holds references to locals of this function, while first outlives the call.
        // With listening as the context object, the connection ends when this function returns, so
        // a later activation cannot write to a dead list.
        QObject::connect(&first, &app::SingleInstance::activationRequested, &listening,
                         [&](const QStringList& arguments) { activations.append(arguments); });
        // Starts as the opposite of the expected result, so a thread that never stores its claim
        // fails the check below.
        Claim secondClaim = Claim::becameInstance;
        std::thread secondLaunch([&] {
            app::SingleInstance second(app::SingleInstance::defaultSocketFolders());
            secondClaim = second.claim(kCallbackLaunch);
        });
        // The first instance answers from this thread's event loop, so joining at once would leave
        // the second launch waiting for it. The result is not asserted here: an early return would
        // destroy a joinable std::thread, which ends the process. A timeout shows up as an empty
        // list in the last check.
        test::runEventsUntil([&] { return !activations.isEmpty(); }, 5000);
        secondLaunch.join();
        // secondClaim is written by the other thread and may be read only after the join.
        EXPECT_EQ(secondClaim, Claim::anotherInstanceRuns);
        EXPECT_EQ(activations, QList<QStringList>{kCallbackLaunch});
    }

    test::SavedVariable m_savedTemporary{"TMPDIR"};
    test::SavedVariable m_savedRuntime{"XDG_RUNTIME_DIR"};
    test::SavedVariable m_savedCache{"XDG_CACHE_HOME"};
    QTemporaryDir m_temporary;
};

} // namespace

using Claim = app::SingleInstance::Claim;

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsToTheFirst)
{
    QTemporaryDir folder;
    app::SingleInstance first({folder.filePath(QStringLiteral("instance"))});
    // Has to succeed before the second thread starts; otherwise the two would race for the socket
    // and either could become the instance.
    ASSERT_EQ(first.claim({QStringLiteral("vesperan")}), Claim::becameInstance);
    QList<QStringList> activations;
    QObject::connect(&first, &app::SingleInstance::activationRequested,
                     [&](const QStringList& arguments) { activations.append(arguments); });

    // The second runs in a thread of its own, as another process would, so that the first can answer it.
    Claim secondClaim = Claim::becameInstance;
    std::thread secondLaunch([&] {
        app::SingleInstance second({folder.filePath(QStringLiteral("instance"))});
        secondClaim = second.claim({QStringLiteral("vesperan"), QStringLiteral("vesper://auth-callback")});
    });
    ASSERT_TRUE(test::runEventsUntil([&] { return !activations.isEmpty(); }));
    secondLaunch.join();
    EXPECT_EQ(secondClaim, Claim::anotherInstanceRuns);
    EXPECT_EQ(activations.first(), (QStringList{QStringLiteral("vesperan"), QStringLiteral("vesper://auth-callback")}));
    // The socket folder is the owner's alone.
    EXPECT_EQ(QFile::permissions(folder.filePath(QStringLiteral("instance"))) & 0x0077, 0);
}

TEST(SingleInstance, ASecondLaunchHandsWhatItsLauncherGaveItToTheFirst)
{
    QTemporaryDir folder;
    app::SingleInstance first({folder.filePath(QStringLiteral("instance"))});
    ASSERT_EQ(first.claim({QStringLiteral("vesperan")}), Claim::becameInstance);
    QList<app::LaunchActivation> activations;
    // The signal carries the arguments and the activation. Other tests connect lambdas with fewer
    // parameters, for which Qt drops the trailing values.
    QObject::connect(
        &first, &app::SingleInstance::activationRequested,
        [&](const QStringList&, const app::LaunchActivation& activation) { activations.append(activation); });

    // The two fields hold different texts, so a hand-over that swapped them or lost one would fail
    // the comparison at the end.
    const app::LaunchActivation launcherGave{.activationToken = QStringLiteral("kwin-7"),
                                             .startupId = QStringLiteral("plasma-launch-12_TIME3456")};
    Claim secondClaim = Claim::becameInstance;
    std::thread secondLaunch([&] {
        app::SingleInstance second({folder.filePath(QStringLiteral("instance"))});
        secondClaim = second.claim(kCallbackLaunch, app::SingleInstance::HandOver::arguments, launcherGave);
    });
    ASSERT_TRUE(test::runEventsUntil([&] { return !activations.isEmpty(); }));
    secondLaunch.join();
    EXPECT_EQ(secondClaim, Claim::anotherInstanceRuns);
    // Comparing whole lists also checks the count: a second activation from the same launch would
    // fail here.
    EXPECT_EQ(activations, QList<app::LaunchActivation>{launcherGave});
}

namespace {

/// A Vesperan that takes a launch's arguments only: it answers at once and hangs up.
class InstanceWithoutActivation
{
public:
    explicit InstanceWithoutActivation(const QString& socketPath)
    {
        // The folder must exist and the path be free, since a leftover socket is not removed here.
        EXPECT_TRUE(m_server.listen(socketPath)) << socketPath.toStdString();
        QObject::connect(&m_server, &QLocalServer::newConnection, [this] {
            QLocalSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QLocalSocket::readyRead, [this, socket] {
                QDataStream stream(socket);
                // The list may arrive in pieces. A failed commit puts the bytes read so far back,
                // so the next readyRead decodes again from the start of the list.
                stream.startTransaction();
                QStringList arguments;
                stream >> arguments;
                if (!stream.commitTransaction())
                    return;
                // The answer is flushed before hanging up, and the arguments are recorded last. A
                // test that waits for received() to fill therefore goes on only after the answer
                // was written.
                socket->write("1");
                socket->flush();
                socket->disconnectFromServer();
                m_received.append(arguments);
            });
        });
    }

    const QList<QStringList>& received() const { return m_received; }

private:
    QLocalServer m_server;
    QList<QStringList> m_received;
};

/// A launch of a Vesperan that hands over its arguments only, waits for the answer and ends; whether it was
/// answered.
bool launchWithoutActivation(const QString& socketPath, const QStringList& arguments)
{
    // Uses the blocking wait functions, so it works in a plain std::thread without an event loop.
    // The instance it talks to must run events in another thread meanwhile.
    QLocalSocket client;
    client.connectToServer(socketPath);
    if (!client.waitForConnected(test::scaledMilliseconds(5000)))
        return false;
    QDataStream stream(&client);
    stream << arguments;
    client.waitForBytesWritten(test::scaledMilliseconds(5000));
    // Any byte counts as an answer; its value is not looked at. A list that could not be written
    // also ends here as false, because no answer comes.
    return client.waitForReadyRead(test::scaledMilliseconds(5000));
}

} // namespace

TEST(SingleInstance, LaunchesAndInstancesThatDoNotPassTheActivationStillUnderstandEachOther)
{
    const QStringList arguments = kCallbackLaunch;
    {
        SCOPED_TRACE("a launch of a Vesperan that passes no activation, to this one");
        QTemporaryDir folder;
        app::SingleInstance first({folder.filePath(QStringLiteral("instance"))});
        ASSERT_EQ(first.claim({QStringLiteral("vesperan")}), Claim::becameInstance);
        QList<QPair<QStringList, app::LaunchActivation>> activations;
        QObject::connect(&first, &app::SingleInstance::activationRequested,
                         [&](const QStringList& handed, const app::LaunchActivation& activation) {
                             activations.append({handed, activation});
                         });
        bool answered = false;
        std::thread olderLaunch([&] { answered = launchWithoutActivation(first.socketPath(), arguments); });
        test::runEventsUntil([&] { return !activations.isEmpty(); });
        olderLaunch.join();
        EXPECT_TRUE(answered);
        ASSERT_EQ(activations.size(), 1);
        EXPECT_EQ(activations.first().first, arguments);
        // A launch that sends only its arguments must still be reported, with an empty activation
        // instead of being held back for the part that does not come.
        EXPECT_TRUE(activations.first().second.isEmpty());
    }
    {
        SCOPED_TRACE("a launch of this Vesperan, to one that takes no activation");
        QTemporaryDir folder;
        const QString socketFolder = folder.filePath(QStringLiteral("instance"));
        ASSERT_EQ(::mkdir(QFile::encodeName(socketFolder).constData(), 0700), 0);
        InstanceWithoutActivation older(socketFolder + QStringLiteral("/instance.sock"));
        Claim claim = Claim::becameInstance;
        std::thread launch([&] {
            app::SingleInstance second({socketFolder});
            // A token is given on purpose, so that this launch has something to pass which the
            // other side does not read. The hand-over of the arguments must succeed all the same.
            claim = second.claim(arguments, app::SingleInstance::HandOver::arguments,
                                 {.activationToken = QStringLiteral("kwin-8"), .startupId = {}});
        });
        test::runEventsUntil([&] { return !older.received().isEmpty(); });
        launch.join();
        EXPECT_EQ(claim, Claim::anotherInstanceRuns);
        EXPECT_EQ(older.received(), QList<QStringList>{arguments});
    }
}

TEST(SingleInstance, ALaunchThatHandsOverNothingLeavesTheRunningInstanceAlone)
{
    QTemporaryDir folder;
    app::SingleInstance first({folder.filePath(QStringLiteral("instance"))});
    ASSERT_EQ(first.claim({QStringLiteral("vesperan")}), Claim::becameInstance);
    int activations = 0;
    QObject::connect(&first, &app::SingleInstance::activationRequested, [&] { ++activations; });

    Claim secondClaim = Claim::becameInstance;
    std::thread secondLaunch([&] {
        app::SingleInstance second({folder.filePath(QStringLiteral("instance"))});
        secondClaim = second.claim({QStringLiteral("vesperan"), QStringLiteral("--relaunch-agent")},
                                   app::SingleInstance::HandOver::nothing);
    });
    // On success the condition stays false and the loop runs to its limit. That time serves two
    // ends: the first instance can answer whatever the second launch asks, and an unwanted
    // activation has time to arrive before the count is checked.
    test::runEventsUntil([&] { return activations > 0; }, 1000);
    secondLaunch.join();
    EXPECT_EQ(secondClaim, Claim::anotherInstanceRuns);
    EXPECT_EQ(activations, 0);
}

TEST(SingleInstance, ASocketLeftByADeadInstanceIsTakenOver)
{
    QTemporaryDir folder;
    const QString socketFolder = folder.filePath(QStringLiteral("instance"));
    ASSERT_EQ(::mkdir(QFile::encodeName(socketFolder).constData(), 0700), 0);
    // An ordinary file stands in for the dead socket: nobody accepts connections on it, yet it
    // occupies the name, so listening there fails until it is removed.
    QFile stale(socketFolder + QStringLiteral("/instance.sock"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    app::SingleInstance instance({socketFolder});
    EXPECT_EQ(instance.claim({}), Claim::becameInstance);
    EXPECT_EQ(instance.socketPath(), socketFolder + QStringLiteral("/instance.sock"));
}

using SingleInstanceTest = SocketFolderTest;

TEST_F(SingleInstanceTest, ASocketFolderThatIsNotPrivateNeverReceivesTheArguments)
{
    struct Case
    {
        const char* name;
        // A std::function, since one of the cases captures the fixture and could not be held in a
        // plain function pointer.
        std::function<void(const QString& folder)> make;
    };
    // The modes are set with chmod after mkdir because mkdir applies the umask: with a umask of
    // 022, a requested 0777 would become 0755 and the case would test something else.
    const Case cases[] = {
        {"open to everyone",
         [](const QString& folder) {
             ::mkdir(QFile::encodeName(folder).constData(), 0700);
             ::chmod(QFile::encodeName(folder).constData(), 0777);
         }},
        {"open to the group",
         [](const QString& folder) {
             ::mkdir(QFile::encodeName(folder).constData(), 0700);
             ::chmod(QFile::encodeName(folder).constData(), 0750);
         }},
        {"a symbolic link to someone's folder",
         [this](const QString& folder) {
             // The target is itself a private folder of the same user, so the link is the only
             // thing that can disqualify this candidate.
             const QString target = temporaryFolder(QStringLiteral("elsewhere"));
             ::mkdir(QFile::encodeName(target).constData(), 0700);
             QFile::link(target, folder);
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testCase.make(sharedFolder());
        // Created after the folder, and before the launch, so that a launch which wrongly accepts
        // the folder finds a listener ready to take its arguments. In the link case the socket
        // lands in the link's target.
        Intruder intruder(sharedFolder() + QStringLiteral("/instance.sock"));

        app::SingleInstance launch(app::SingleInstance::defaultSocketFolders());
        EXPECT_EQ(launch.claim(kCallbackLaunch), Claim::becameInstance);
        test::runEventsUntil([&] { return intruder.connections() > 0; }, 500);
        EXPECT_EQ(intruder.connections(), 0);
        EXPECT_TRUE(intruder.received().isEmpty());
        // The launch went on in a folder of its own.
        EXPECT_EQ(launch.socketPath(), privateFallback() + QStringLiteral("/instance.sock"));

        // Takes away the symbolic link of the third case; on a real folder it fails without
        // effect. It comes before removeRecursively, which would otherwise work through the link
        // on the target's contents.
        QFile::remove(sharedFolder());
        QDir(sharedFolder()).removeRecursively();
        QDir(sharedFolder() + QStringLiteral(".2")).removeRecursively();
        QDir(temporaryFolder(QStringLiteral("elsewhere"))).removeRecursively();
    }
}

TEST_F(SingleInstanceTest, ARuntimeFolderTooLongForASocketStillKeepsOneInstance)
{
    // 108 bytes is all a socket address holds.
    const QString runtime = temporaryFolder(QString(120, u'r'));
    // The folder really exists, so its length is the only reason to pass it over.
    ASSERT_TRUE(QDir().mkpath(runtime));
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());

    app::SingleInstance first(app::SingleInstance::defaultSocketFolders());
    ASSERT_EQ(first.claim({QStringLiteral("vesperan")}), Claim::becameInstance);
    EXPECT_EQ(first.socketPath(), privateFallback() + QStringLiteral("/instance.sock"));
    expectASecondLaunchHandsOverTo(first);
}

TEST_F(SingleInstanceTest, WithoutAUsableFolderTheLaunchRefusesAndSaysWhy)
{
    // The name alone decides it: 120 characters plus the 14 of "/instance.sock" make 134, above
    // 107 whatever the temporary folder's path adds. The folder is not created.
    const QString tooLong = temporaryFolder(QString(120, u'r'));
    const QString open = temporaryFolder(QStringLiteral("open"));
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);

    app::SingleInstance launch({tooLong, open});
    EXPECT_EQ(launch.claim(kCallbackLaunch), Claim::refused);
    // The refusal gives one reason for each candidate, in the order in which they were passed to
    // the constructor.
    EXPECT_EQ(launch.refusal(),
              QStringLiteral("Vesperan found no private folder for the socket that keeps it to one instance. The "
                             "socket path %1/instance.sock is longer than the 107 bytes a socket address holds. %2 "
                             "has permissions 0777 instead of 0700.")
                  .arg(tooLong, open));
    EXPECT_TRUE(launch.socketPath().isEmpty());
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderNothingAnotherUserMadeInTheTemporaryFolderStopsTheLaunch)
{
    // The temporary folder is shared, as /tmp is; another user made every name a launch might look for there.
    ASSERT_EQ(::chmod(QFile::encodeName(m_temporary.path()).constData(), 01777), 0);
    // Four suffixes for each of two prefixes make eight names, all taken by the other user. With
    // the effective user id 1000 they run from vesperan-1000 and vesperan-bridge-1000 to the same
    // names ending in .4.
    QList<QByteArray> names;
    for (const QString& suffix : {QString(), QStringLiteral(".2"), QStringLiteral(".3"), QStringLiteral(".4")}) {
        for (const QString& name :
             {QStringLiteral("vesperan-%1").arg(::geteuid()), QStringLiteral("vesperan-bridge-%1").arg(::geteuid())})
            names.append(QFile::encodeName(m_temporary.filePath(name + suffix)));
    }
    ASSERT_TRUE(madeByAnotherUser(names));
    // Makes sure that the name the fixture computes is among those taken; otherwise the test could
    // pass without any obstacle.
    ASSERT_TRUE(QFileInfo(sharedFolder()).isDir());

    app::SingleInstance launch(app::SingleInstance::defaultSocketFolders());
    ASSERT_EQ(launch.claim({QStringLiteral("vesperan")}), Claim::becameInstance) << launch.refusal().toStdString();
    EXPECT_EQ(launch.socketPath(), privateFallback() + QStringLiteral("/instance.sock"));
    const QFileInfo folder(privateFallback());
    EXPECT_EQ(folder.ownerId(), ::geteuid());
    // In Qt's permission flags 0x0070 are the group's bits and 0x0007 those of others. A folder
    // with mode 0750 would leave 0x0050 here; 0700 leaves 0.
    EXPECT_EQ(QFile::permissions(privateFallback()) & 0x0077, 0);
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderAndAHomeTooDeepForASocketAShortFolderOfTheUsersOwnKeepsOneInstance)
{
    // A home folder deep enough that its cache holds no socket's address.
    const QString cache = temporaryFolder(QString(92, u'h')) + QStringLiteral("/.cache");
    // Replaces the cache folder set by SetUp. The 92 letters, "/.cache" (7) and
    // "/vesperan-runtime/vesperan/instance.sock" (40) come to 139 bytes before the temporary
    // folder's own path is added, which is over the limit of 107.
    qputenv("XDG_CACHE_HOME", cache.toUtf8());

    app::SingleInstance first(app::SingleInstance::defaultSocketFolders());
    ASSERT_EQ(first.claim({QStringLiteral("vesperan")}), Claim::becameInstance) << first.refusal().toStdString();
    EXPECT_EQ(first.socketPath(), sharedFolder() + QStringLiteral("/instance.sock"));
    EXPECT_EQ(QFileInfo(sharedFolder()).ownerId(), ::geteuid());
    EXPECT_EQ(QFile::permissions(sharedFolder()) & 0x0077, 0);
    expectASecondLaunchHandsOverTo(first);
}

TEST_F(SingleInstanceTest, WhenAnotherUserMadeTheShortFolderFirstTheLaunchSaysPlainlyWhy)
{
    const QString cache = temporaryFolder(QString(92, u'h')) + QStringLiteral("/.cache");
    qputenv("XDG_CACHE_HOME", cache.toUtf8());
    // The temporary folder is shared, as /tmp is, and another user made the short folder first.
    ASSERT_EQ(::chmod(QFile::encodeName(m_temporary.path()).constData(), 01777), 0);
    // Needs the mode set just above: QTemporaryDir makes its folder for the owner only, and the
    // other user could not create anything in it.
    ASSERT_TRUE(madeByAnotherUser({QFile::encodeName(sharedFolder())}));

    app::SingleInstance launch(app::SingleInstance::defaultSocketFolders());
    EXPECT_EQ(launch.claim(kCallbackLaunch), Claim::refused);
    // Both candidates are named with their own reason, the cache path for its length and the short
    // folder for its owner, so the user can tell which one to mend.
    EXPECT_EQ(launch.refusal(),
              QStringLiteral("Vesperan found no private folder for the socket that keeps it to one instance. The "
                             "socket path %1/vesperan-runtime/vesperan/instance.sock is longer than the 107 bytes a "
                             "socket address holds. %2 belongs to another user.")
                  .arg(cache, sharedFolder()));
    EXPECT_TRUE(launch.socketPath().isEmpty());
}

TEST_F(SingleInstanceTest, WhenAnotherUserMadeTheShortFolderFirstTheUsersStartStillRunsAndItsBannerSaysWhy)
{
    const test::TemporaryHome home;
    const test::SavedVariable display{"DISPLAY"};
    const test::SavedVariable bus{"DBUS_SESSION_BUS_ADDRESS"};
    qunsetenv("DISPLAY");
    // Together with the unset DISPLAY this keeps the application in this process away from the
    // desktop and session bus of whoever runs the test.
    qputenv("DBUS_SESSION_BUS_ADDRESS", test::kNoSessionBus);
    const QString cache = temporaryFolder(QString(92, u'h')) + QStringLiteral("/.cache");
    qputenv("XDG_CACHE_HOME", cache.toUtf8());
    ASSERT_EQ(::chmod(QFile::encodeName(m_temporary.path()).constData(), 01777), 0);
    ASSERT_TRUE(madeByAnotherUser({QFile::encodeName(sharedFolder())}));

    app::VesperApp application;
    ASSERT_EQ(application.claimSingleInstance({QStringLiteral("vesperan")}), Claim::refused);
    // The start follows a refused claim on purpose: a refusal must not keep the user's own start
    // from running, only add a notice to it.
    application.start();
    ASSERT_TRUE(application.tracker());
    // The refusal's text followed by what it means for the user. The list of notices must hold it
    // as one entry, word for word.
    const QString notice =
        QStringLiteral("Vesperan found no private folder for the socket that keeps it to one instance. The socket "
                       "path %1/vesperan-runtime/vesperan/instance.sock is longer than the 107 bytes a socket address "
                       "holds. %2 belongs to another user. Starting Vesperan again opens a second one, and a sign-in "
                       "in the browser does not come back to this one.")
            .arg(cache, sharedFolder());
    EXPECT_TRUE(application.tracker()->errorNotices().contains(notice))
        << application.tracker()->errorBannerText().value_or(QStringLiteral("(no banner)")).toStdString();
}

namespace {

/// The real application in a home too deep for a socket's address, without a runtime folder, where another user
/// made the short folder in the shared temporary folder first.
class SingleInstanceStartTest : public test::RealApplicationTest
{
protected:
    void SetUp() override
    {
        RealApplicationTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be checked here before the rest runs.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_temporary.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(m_temporary.path()).constData(), 01777), 0);
        ASSERT_TRUE(madeByAnotherUser(
            {QFile::encodeName(m_temporary.filePath(QStringLiteral("vesperan-%1").arg(::geteuid())))}));
        // The changes go into a copy that is handed to the child processes; the environment of the
        // test process stays as it is.
        m_environment = applicationEnvironment();
        m_environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        m_environment.insert(QStringLiteral("TMPDIR"), m_temporary.path());
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                             m_temporary.filePath(QString(92, u'h')) + QStringLiteral("/.cache"));
    }

    QProcess* start(const QStringList& arguments)
    {
        return m_desktop.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), arguments, m_environment);
    }

    QTemporaryDir m_temporary;
    QProcessEnvironment m_environment;
};

} // namespace

TEST_F(SingleInstanceStartTest, TheUsersStartRunsWithItsWindowAndTheRelaunchAgentsStartEndsSayingWhy)
{
    // The relaunch agent, which starts the application every few seconds, ends at once and says why.
    QProcess* agent = start({QString::fromLatin1(platform::kRelaunchAgentArgument)});
    ASSERT_TRUE(agent);
    // The agent's start must be over before the user's start below, so that the two do not meet.
    ASSERT_TRUE(agent->waitForFinished(test::scaledMilliseconds(20000)));
    EXPECT_EQ(agent->exitCode(), 1);
    EXPECT_TRUE(agent->readAllStandardError().contains("belongs to another user."));

    // The user's own start, from the menu, runs and shows its window, where its banner says why.
    QProcess* user = start({});
    ASSERT_TRUE(user);
    // The error output is read only when the poll fails, to show why no window came up.
    ASSERT_TRUE(test::pollUntil([&] { return !visibleApplicationWindows().isEmpty(); }, 20000))
        << user->readAllStandardError().constData();
    // A window alone would not do: the process must still be running after showing it, unlike the
    // agent's start.
    EXPECT_EQ(user->state(), QProcess::Running);
}

using SingleInstanceX11Test = test::RealApplicationTest;

TEST_F(SingleInstanceX11Test, ASecondStartsStartupIdReachesTheRunningWindow)
{
    QProcess* first = startApplication();
    ASSERT_TRUE(first);
    QByteArray window;
    ASSERT_TRUE(test::pollUntil(
        [&] {
            // Only the first listed window is used. Without windows the output is empty, value(0)
            // gives an empty array, and the poll tries again.
            window = visibleApplicationWindows().split('\n').value(0);
            return !window.isEmpty();
        },
        20000))
        << first->readAllStandardError().constData();

    // Started by a launcher that follows startup notification: the running window takes the launch's id, by which
    // the window manager lets it take the focus with the time of the user's action.
    const QString startupId = QStringLiteral("vesper-test-launcher-1_TIME4242");
    QProcessEnvironment environment = applicationEnvironment();
    environment.insert(QStringLiteral("DESKTOP_STARTUP_ID"), startupId);
    QProcess* second = m_desktop.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), {}, environment);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->waitForFinished(test::scaledMilliseconds(20000)));
    // 0 tells a successful hand-over from a refused start, for which the relaunch agent's test
    // expects 1.
    EXPECT_EQ(second->exitCode(), 0);

    QByteArray property;
    // The second process may end before the first has updated its window, so the property is
    // polled and not read once. Each try runs a new xprop, as one run prints the value of that
    // moment.
    const bool taken = test::pollUntil(
        [&] {
            QProcess xprop;
            xprop.setProcessEnvironment(m_desktop.environment());
            xprop.start(QStringLiteral("xprop"),
                        {QStringLiteral("-id"), QString::fromLatin1(window), QStringLiteral("_NET_STARTUP_ID")});
            xprop.waitForFinished(test::scaledMilliseconds(10000));
            property = xprop.readAllStandardOutput().trimmed();
            return property.contains(startupId.toUtf8());
        },
        10000);
    // On failure this prints the last output of xprop, which shows whether the property was absent
    // or held another id.
    EXPECT_TRUE(taken) << property.constData();
}

#include "BrowserEnd.h"

#include "blocking/websites/AdultSiteBlocklist.h"
#include "blocking/websites/WebsiteBlockingController.h"
#include "blocking/websites/WebsiteRules.h"
#include "browser/BrowserHub.h"
#include "browser/BrowserHubServer.h"
#include "browser/EnforcementTick.h"
#include "browser/ExtensionBrowserTabs.h"
#include "browser/bridge/BrowserBridge.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "support/TimeScale.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesper {
namespace {

using platform::doubles::ManualClock;
using platform::doubles::ScriptedWorkspace;
using test::BrowserEnd;
using test::focusedURLReport;
using test::parsedJson;
using test::waitUntil;

const QString kDestination = QStringLiteral("https://start.example.org/");
constexpr qint64 kMarkerTab = -1;

QList<QJsonObject> ofType(const QList<QJsonObject>& messages, const QString& type)
{
    QList<QJsonObject> matching;
    for (const QJsonObject& message : messages) {
        if (message.value(QStringLiteral("type")).toString() == type)
            matching.append(message);
    }
    return matching;
}

/// The application's side in this process (hub, socket server, browser tabs, controller), the browser's side played
/// through the real bridge program. The bridge's parent is this test, so the frontmost "browser" is this process.
class BrowserBridgeTest : public ::testing::Test
{
protected:
    BrowserBridgeTest()
    {
        workspace->activate({.processIdentifier = static_cast<qint32>(QCoreApplication::applicationPid()),
                             .bundleIdentifier = QStringLiteral("chromium"),
                             .localizedName = QStringLiteral("Chromium Web Browser")});
    }

    void listen() { ASSERT_EQ(server.listen(runtimeFolder()), std::nullopt); }
    QString runtimeFolder() const { return runtime.filePath(QStringLiteral("vesperan")); }

    /// The rules, in the controller and for judging pages.
    void block(const QStringList& hosts, const QStringList& keywords = {})
    {
        rules = WebsiteRuleSet{hosts, keywords, false};
        controller.applyBlockingRules(hosts);
        controller.applyURLKeywords(keywords);
    }
    /// One website-enforcement tick on the front browser.
    std::optional<QString> enforce()
    {
        return test::enforcementTick(*tabs, controller, rules, *workspace->frontmostApplication());
    }

    /// Starts the bridge and waits until the hub knows it and the browser was asked for its tab.
    std::unique_ptr<BrowserEnd> startBrowser()
    {
        auto browser = std::make_unique<BrowserEnd>(runtime.path());
        EXPECT_TRUE(waitUntil([&] { return hub->connections().size() == 1 && hub->connections().first().browserPid; }));
        connectionId = hub->connections().value(0).id;
        browser->takeThrough(QStringLiteral("getFocusedURL"));
        return browser;
    }

    /// The browser reports a page, and the application has it once this returns.
    void show(BrowserEnd& browser, qint64 tabId, const QString& url)
    {
        browser.send(focusedURLReport(tabId, url));
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<BrowserConnection> connection = hub->connection(connectionId);
            return connection && connection->report && connection->report->url == url &&
                   connection->report->tabId == tabId;
        }));
    }

    /// The redirect commands the application sent the browser so far. A marker command goes last; what was sent
    /// before it arrives before it.
    QList<QJsonObject> commandsSoFar(BrowserEnd& browser)
    {
        EXPECT_TRUE(hub->sendSetURL(connectionId, kMarkerTab, QStringLiteral("https://marker.example/")));
        QList<QJsonObject> commands =
            ofType(browser.takeThrough(QStringLiteral("setURL"), kMarkerTab), QStringLiteral("setURL"));
        if (!commands.isEmpty())
            commands.removeLast();
        return commands;
    }

    void answer(BrowserEnd& browser, const QJsonObject& command, bool ok, std::optional<QString> error = std::nullopt)
    {
        const qint64 requestId = command.value(QStringLiteral("requestId")).toInteger();
        browser.send(test::setURLResult(requestId, ok, std::move(error)));
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<BrowserConnection> connection = hub->connection(connectionId);
            return connection && connection->lastSetURLResult && connection->lastSetURLResult->requestId == requestId;
        }));
    }

    QTemporaryDir runtime;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date(20000));
    std::shared_ptr<BrowserHub> hub = std::make_shared<BrowserHub>(clock);
    bridge::BrowserHubServer server{hub};
    std::shared_ptr<ScriptedWorkspace> workspace = std::make_shared<ScriptedWorkspace>();
    std::shared_ptr<ExtensionBrowserTabs> tabs = std::make_shared<ExtensionBrowserTabs>(hub);
    AdultSiteBlocklist adultSites{std::nullopt};
    WebsiteBlockingController controller{tabs, adultSites, kDestination};
    WebsiteRuleSet rules;
    quint64 connectionId = 0;
};

TEST_F(BrowserBridgeTest, BlockedPagesGetExactlyOneRedirectCommand)
{
    listen();
    const std::unique_ptr<BrowserEnd> browser = startBrowser();
    block({QStringLiteral("blocked.example")}, {QStringLiteral("casino")});

    struct Case
    {
        const char* name;
        const char* url;
        bool redirected;
    };
    const Case cases[] = {
        {"blocked host", "https://blocked.example/watch?v=1", true},
        {"subdomain", "https://www.news.blocked.example/", true},
        {"keyword", "https://games.example.net/casino/tables", true},
        {"unblocked page", "https://example.org/", false},
        {"same letters without a dot", "https://unblocked.example/", false},
    };
    qint64 tab = 10;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString url = QString::fromUtf8(row.url);
        show(*browser, ++tab, url);
        // Three enforcement ticks while the browser has not moved yet.
        for (int tick = 0; tick < 3; ++tick) {
            EXPECT_EQ(enforce(), std::nullopt);
            clock->advance(0.3);
            QCoreApplication::processEvents();
        }
        const QList<QJsonObject> commands = commandsSoFar(*browser);
        if (!row.redirected) {
            EXPECT_TRUE(commands.isEmpty());
            continue;
        }
        ASSERT_EQ(commands.size(), 1);
        EXPECT_EQ(commands.first().value(QStringLiteral("tabId")).toInteger(), tab);
        EXPECT_EQ(commands.first().value(QStringLiteral("url")).toString(), kDestination);

        answer(*browser, commands.first(), true);
        EXPECT_EQ(enforce(), std::nullopt);
        show(*browser, tab, kDestination);
        EXPECT_EQ(enforce(), std::nullopt);
        EXPECT_TRUE(commandsSoFar(*browser).isEmpty());
    }

    // The bridge says nothing about the pages it relayed.
    browser->process.closeWriteChannel();
    ASSERT_TRUE(browser->process.waitForFinished(test::scaledMilliseconds(5000)));
    const QByteArray errors = browser->process.readAllStandardError();
    EXPECT_FALSE(errors.contains("example")) << errors.constData();
}

TEST_F(BrowserBridgeTest, FailureOfOneKindIsReportedOnceUntilThePageOrTheFailureChanges)
{
    listen();
    const std::unique_ptr<BrowserEnd> browser = startBrowser();
    block({QStringLiteral("blocked.example")});
    const QString refusal = QStringLiteral("Website redirect failed in Chromium: No tab with id: 5.");

    show(*browser, 5, QStringLiteral("https://blocked.example/"));
    EXPECT_EQ(enforce(), std::nullopt);
    QList<QJsonObject> commands = commandsSoFar(*browser);
    ASSERT_EQ(commands.size(), 1);
    answer(*browser, commands.first(), false, QStringLiteral("No tab with id: 5."));
    EXPECT_EQ(enforce(), refusal);

    // Tried again at the next tick; the same refusal is not told twice.
    EXPECT_EQ(enforce(), std::nullopt);
    commands = commandsSoFar(*browser);
    ASSERT_EQ(commands.size(), 1);
    answer(*browser, commands.first(), false, QStringLiteral("No tab with id: 5."));
    EXPECT_EQ(enforce(), std::nullopt);

    // Another failure: the browser stops answering.
    EXPECT_EQ(enforce(), std::nullopt);
    EXPECT_EQ(commandsSoFar(*browser).size(), 1);
    clock->advance(1.0);
    EXPECT_EQ(enforce(), "Website redirect timed out while controlling Chromium.");

    // The page changes to one that is not blocked and back: a new request, and its refusal, unlike the last
    // failure told, is told.
    show(*browser, 5, QStringLiteral("https://example.org/"));
    EXPECT_EQ(enforce(), std::nullopt);
    show(*browser, 5, QStringLiteral("https://blocked.example/again"));
    EXPECT_EQ(enforce(), std::nullopt);
    commands = commandsSoFar(*browser);
    ASSERT_EQ(commands.size(), 1);
    answer(*browser, commands.first(), false, QStringLiteral("No tab with id: 5."));
    EXPECT_EQ(enforce(), refusal);
}

TEST_F(BrowserBridgeTest, TabsAnswerFromTheLastReportAndKnowWhenTheBridgeIsGone)
{
    listen();
    const platform::RunningApplication front = *workspace->frontmostApplication();
    const std::unique_ptr<BrowserEnd> browser = startBrowser();

    // Asked on connecting, not answered yet.
    EXPECT_EQ(tabs->focusedURL(front), std::nullopt);
    EXPECT_EQ(tabs->lastFailure(), std::nullopt);
    clock->advance(1.0);
    EXPECT_EQ(tabs->focusedURL(front), std::nullopt);
    EXPECT_EQ(tabs->lastFailure(), (platform::BrowserTabFailure{platform::BrowserTabFailure::Reason::timedOut}));

    show(*browser, 3, QStringLiteral("https://example.org/reading"));
    EXPECT_EQ(tabs->focusedURL(front), "https://example.org/reading");
    EXPECT_EQ(tabs->lastFailure(), std::nullopt);

    // The browser closes the bridge's input: the bridge ends, and the browser reads as not connected.
    browser->process.closeWriteChannel();
    ASSERT_TRUE(browser->process.waitForFinished(test::scaledMilliseconds(5000)));
    EXPECT_EQ(browser->process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(browser->process.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return hub->connections().isEmpty(); }));
    // Its extension may start another bridge at once; only when none came is it missing.
    EXPECT_EQ(tabs->focusedURL(front), std::nullopt);
    EXPECT_EQ(tabs->lastFailure(), std::nullopt);
    clock->advance(kExtensionConnectSeconds);
    EXPECT_EQ(tabs->focusedURL(front), std::nullopt);
    EXPECT_EQ(tabs->lastFailure(),
              (platform::BrowserTabFailure{platform::BrowserTabFailure::Reason::extensionMissing}));
    EXPECT_EQ(enforce(), "Install and turn on the Vesperan browser extension in Chromium Web Browser to enable website "
                         "tracking and blocking.");
}

TEST_F(BrowserBridgeTest, ABlockedPageReportedAfterManyMalformedFramesIsRedirectedPromptly)
{
    listen();
    const std::unique_ptr<BrowserEnd> browser = startBrowser();
    block({QStringLiteral("blocked.example")});

    // Frames of the right size that do not read as the protocol, in every way a message can fail to.
    const QByteArray malformed[] = {
        QByteArray("{\"type\":\"focusedURL\",\"url\":"),
        QByteArray("[\"focusedURL\"]"),
        QByteArray("{\"url\":\"https://blocked.example/\"}"),
        QByteArray("{\"type\":\"focusedURL\",\"browser\":7,\"windowFocused\":true}"),
        QByteArray("{\"type\":\"setURLResult\",\"requestId\":\"one\",\"ok\":true}"),
        QByteArray("{\"type\":\"something else\"}"),
        QByteArray(),
        QByteArray("\xff\xfe not text"),
    };
    QByteArray frames;
    for (int i = 0; i < 5000; ++i)
        frames += *bridge::framedMessage(malformed[i % std::size(malformed)]);
    browser->sendRaw(frames);
    browser->send(focusedURLReport(7, QStringLiteral("https://blocked.example/page")));

    // The report comes through as fast as if nothing had come before it, and the page is sent away.
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::optional<BrowserConnection> connection = hub->connection(connectionId);
            return connection && connection->report && connection->report->tabId == 7;
        },
        1000));
    EXPECT_EQ(enforce(), std::nullopt);
    const QList<QJsonObject> redirects =
        ofType(browser->takeThrough(QStringLiteral("setURL"), 7, 1000), QStringLiteral("setURL"));
    ASSERT_EQ(redirects.size(), 1);
    EXPECT_EQ(redirects.first().value(QStringLiteral("url")).toString(), kDestination);
    EXPECT_EQ(browser->process.state(), QProcess::Running);
}

/// Plays a browser that writes to the bridge as fast as the pipe takes it, as a browser does from a process of its
/// own while the application is busy: the bridge runs with plain pipes, since a QProcess writes only when this
/// process's event loop (the application's end) runs.
class PipedBrowser
{
public:
    explicit PipedBrowser(const QString& runtimeFolder)
    {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        QList<QByteArray> environment{"XDG_RUNTIME_DIR=" + QFile::encodeName(runtimeFolder)};
        for (char** variable = environ; *variable; ++variable) {
            if (!QByteArrayView(*variable).startsWith("XDG_RUNTIME_DIR="))
                environment.append(*variable);
        }
        QList<char*> environmentPointers;
        for (QByteArray& variable : environment)
            environmentPointers.append(variable.data());
        environmentPointers.append(nullptr);
        QByteArray program(VESPER_BRIDGE_EXECUTABLE);
        QByteArray origin("chrome-extension://fdjnifhenjmcmdkheedgfkjoofcbhank/");
        char* arguments[] = {program.data(), origin.data(), nullptr};
        if (::posix_spawn(&m_process, program.constData(), &actions, nullptr, arguments, environmentPointers.data()) !=
            0)
            m_process = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
        ::fcntl(m_input, F_SETFL, O_NONBLOCK);
        ::fcntl(m_output, F_SETFL, O_NONBLOCK);
    }
    ~PipedBrowser()
    {
        // Closing its input ends the bridge.
        if (m_input >= 0)
            ::close(m_input);
        if (m_process > 0)
            ::waitpid(m_process, nullptr, 0);
        if (m_output >= 0)
            ::close(m_output);
    }

    bool isRunning() const { return m_process > 0 && ::waitpid(m_process, nullptr, WNOHANG) == 0; }

    /// Writes all the bytes. This process's events (the application's end) run only while the bridge takes none.
    bool write(const QByteArray& bytes)
    {
        qsizetype written = 0;
        QDeadlineTimer deadline(test::scaledMilliseconds(30000));
        while (written < bytes.size() && !deadline.hasExpired()) {
            const ssize_t count = ::write(m_input, bytes.constData() + written, bytes.size() - written);
            if (count > 0) {
                written += count;
                continue;
            }
            if (count < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd entry{m_input, POLLOUT, 0};
            if (::poll(&entry, 1, 50) == 0)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return written == bytes.size();
    }

    /// Waits until a message of this type for this tab has come, and returns everything that came up to and with it.
    QList<QJsonObject> takeThrough(const QString& type, std::optional<qint64> tabId, int timeoutMilliseconds)
    {
        QList<QJsonObject> taken;
        waitUntil(
            [&] {
                char chunk[4096];
                ssize_t count = 0;
                while ((count = ::read(m_output, chunk, sizeof chunk)) > 0) {
                    for (const QByteArray& message : m_frames.append(QByteArrayView(chunk, count)))
                        taken.append(parsedJson(message));
                }
                return std::ranges::any_of(taken, [&](const QJsonObject& message) {
                    return message.value(QStringLiteral("type")).toString() == type &&
                           (!tabId || message.value(QStringLiteral("tabId")).toInteger() == *tabId);
                });
            },
            timeoutMilliseconds);
        return taken;
    }

private:
    pid_t m_process = -1;
    int m_input = -1;
    int m_output = -1;
    bridge::FrameReader m_frames;
};

TEST_F(BrowserBridgeTest, ABlockedPageReportedAfterABurstOfMalformedFramesLargerThanTheBridgeHoldsIsRedirectedPromptly)
{
    listen();
    PipedBrowser browser(runtime.path());
    ASSERT_TRUE(waitUntil([&] { return hub->connections().size() == 1 && hub->connections().first().browserPid; }));
    connectionId = hub->connections().first().id;
    ASSERT_FALSE(ofType(browser.takeThrough(QStringLiteral("getFocusedURL"), std::nullopt, 5000),
                        QStringLiteral("getFocusedURL"))
                     .isEmpty());
    block({QStringLiteral("blocked.example")});

    // Three times what the bridge holds for the application, sent faster than the application reads it.
    const QByteArray padding(3 * bridge::BrowserBridge::kMaximumQueuedBytes / 5000, 'x');
    const QByteArray malformed[] = {
        "{\"type\":\"focusedURL\",\"url\":\"" + padding,
        "[\"focusedURL\",\"" + padding + "\"]",
        "{\"url\":\"https://blocked.example/" + padding + "\"}",
        "{\"type\":\"focusedURL\",\"browser\":7,\"windowFocused\":true,\"url\":\"" + padding + "\"}",
        "{\"type\":\"something else\",\"text\":\"" + padding + "\"}",
        "\xff\xfe not text " + padding,
    };
    QByteArray frames;
    for (int i = 0; i < 5000; ++i)
        frames += *bridge::framedMessage(malformed[i % std::size(malformed)]);
    ASSERT_TRUE(browser.write(frames));
    ASSERT_TRUE(browser.write(*bridge::framedMessage(
        test::compactJson(focusedURLReport(7, QStringLiteral("https://blocked.example/page"))))));

    // Nothing was dropped: the report comes through on the same connection, and the page is sent away.
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::optional<BrowserConnection> connection = hub->connection(connectionId);
            return connection && connection->report && connection->report->tabId == 7;
        },
        1000));
    EXPECT_EQ(enforce(), std::nullopt);
    const QList<QJsonObject> redirects =
        ofType(browser.takeThrough(QStringLiteral("setURL"), 7, 1000), QStringLiteral("setURL"));
    ASSERT_EQ(redirects.size(), 1);
    EXPECT_EQ(redirects.first().value(QStringLiteral("url")).toString(), kDestination);
    EXPECT_EQ(hub->connections().size(), 1);
    EXPECT_TRUE(browser.isRunning());
}

TEST_F(BrowserBridgeTest, OversizeMessageFromTheBrowserEndsTheBridge)
{
    listen();
    const std::unique_ptr<BrowserEnd> browser = startBrowser();
    const std::uint32_t length = bridge::kMaximumMessageSize + 1;
    QByteArray header(sizeof length, Qt::Uninitialized);
    std::memcpy(header.data(), &length, sizeof length);
    browser->sendRaw(header + QByteArray(64, '{'));
    ASSERT_TRUE(browser->process.waitForFinished(test::scaledMilliseconds(5000)));
    EXPECT_EQ(browser->process.exitCode(), 1);
    EXPECT_TRUE(browser->process.readAllStandardError().contains("larger than 1 MB"));
    EXPECT_TRUE(waitUntil([&] { return hub->connections().isEmpty(); }));
}

TEST_F(BrowserBridgeTest, CommandLargerThanTheBrowserTakesIsNotSent)
{
    listen();
    const std::unique_ptr<BrowserEnd> browser = startBrowser();
    EXPECT_FALSE(hub->sendSetURL(connectionId, 1,
                                 QStringLiteral("https://a.example/?") + QString(bridge::kMaximumMessageSize, u'x')));
    ASSERT_TRUE(hub->sendSetURL(connectionId, 2, QStringLiteral("https://a.example/")));
    const QList<QJsonObject> commands = commandsSoFar(*browser);
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.first().value(QStringLiteral("tabId")).toInteger(), 2);
    EXPECT_EQ(browser->process.state(), QProcess::Running);
}

TEST_F(BrowserBridgeTest, BridgeStartedBeforeTheApplicationConnectsWhenItListens)
{
    BrowserEnd browser(runtime.path());
    ASSERT_TRUE(browser.process.waitForStarted(test::scaledMilliseconds(5000)));
    // What the browser says while no application listens goes nowhere.
    browser.send(focusedURLReport(1, QStringLiteral("https://early.example/")));
    EXPECT_FALSE(waitUntil([&] { return !hub->connections().isEmpty(); }, 300));

    listen();
    ASSERT_TRUE(waitUntil([&] { return hub->connections().size() == 1; },
                          bridge::BrowserBridge::kReconnectIntervalMilliseconds + 3000));
    connectionId = hub->connections().first().id;
    browser.takeThrough(QStringLiteral("getFocusedURL"));
    show(browser, 1, QStringLiteral("https://early.example/"));
    EXPECT_EQ(tabs->focusedURL(*workspace->frontmostApplication()), "https://early.example/");
}

/// An application end that accepts the bridge's connections and never reads from them: a plain listening socket,
/// since a Qt socket reads whatever arrives into its own buffer.
class SilentApplication
{
public:
    explicit SilentApplication(const QString& path)
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        std::memcpy(address.sun_path, encoded.constData(),
                    std::min<size_t>(encoded.size(), sizeof address.sun_path - 1));
        m_listening = m_listener >= 0 &&
                      ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(m_listener, 4) == 0;
    }
    ~SilentApplication()
    {
        for (const int connection : m_connections)
            ::close(connection);
        if (m_listener >= 0)
            ::close(m_listener);
    }

    bool isListening() const { return m_listening; }
    /// Takes the connections that came since the last call; returns how many there were in all.
    int acceptedCount()
    {
        while (true) {
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (connection < 0)
                break;
            m_connections.append(connection);
        }
        return static_cast<int>(m_connections.size());
    }
    /// The bridge closed its end of this connection (seen without reading what it sent).
    bool isClosedByBridge(int index) const
    {
        pollfd entry{m_connections.at(index), POLLRDHUP, 0};
        return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLRDHUP));
    }
    /// The first message on the connection.
    QByteArray firstMessage(int index) const
    {
        bridge::FrameReader frames;
        QByteArray chunk(4096, Qt::Uninitialized);
        QList<QByteArray> messages;
        const bool arrived = waitUntil([&] {
            const ssize_t count = ::read(m_connections.at(index), chunk.data(), chunk.size());
            if (count > 0)
                messages += frames.append(QByteArrayView(chunk.constData(), count));
            return !messages.isEmpty();
        });
        return arrived ? messages.first() : QByteArray();
    }

private:
    int m_listener = -1;
    bool m_listening = false;
    QList<int> m_connections;
};

TEST(BrowserBridge, ApplicationThatStopsReadingIsDroppedAtTheBoundAndReachedAgain)
{
    QTemporaryDir runtime;
    SilentApplication application(runtime.filePath(QStringLiteral("browser.sock")));
    ASSERT_TRUE(application.isListening());
    int browserToBridge[2];
    int bridgeToBrowser[2];
    ASSERT_EQ(::pipe2(browserToBridge, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(bridgeToBrowser, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(browserToBridge[1], F_SETFL, O_NONBLOCK), 0);

    {
        bridge::BrowserBridge bridge(browserToBridge[0], bridgeToBrowser[1], runtime.filePath("browser.sock"));
        bridge.start();
        ASSERT_TRUE(waitUntil([&] { return application.acceptedCount() == 1; }));

        // The browser keeps reporting large pages; the application reads none of it.
        const QByteArray frame = *bridge::framedMessage(
            test::compactJson(focusedURLReport(1, QStringLiteral("https://example.org/?") + QString(60000, u'x'))));
        const qint64 toSend = 3 * bridge::BrowserBridge::kMaximumQueuedBytes;
        qint64 sent = 0;
        qint64 pending = 0; // of the current frame, still to write
        qint64 largestQueue = 0;
        const bool allSent = waitUntil(
            [&] {
                while (sent < toSend) {
                    if (pending == 0)
                        pending = frame.size();
                    const ssize_t count =
                        ::write(browserToBridge[1], frame.constData() + frame.size() - pending, pending);
                    if (count <= 0)
                        break;
                    pending -= count;
                    sent += count;
                }
                QCoreApplication::processEvents();
                largestQueue = std::max(largestQueue, bridge.queuedBytes());
                return sent >= toSend && pending == 0;
            },
            20000);
        ASSERT_TRUE(allSent) << sent << " bytes sent";
        EXPECT_LE(largestQueue, bridge::BrowserBridge::kMaximumQueuedBytes);
        EXPECT_TRUE(waitUntil([&] { return application.isClosedByBridge(0); }));

        // Reached again as after any lost connection, and greeted as a new application.
        ASSERT_TRUE(waitUntil([&] { return application.acceptedCount() >= 2; },
                              bridge::BrowserBridge::kReconnectIntervalMilliseconds + 5000));
        EXPECT_EQ(parsedJson(application.firstMessage(1)).value(QStringLiteral("type")).toString(), "hello");
    }
    for (const int descriptor : {browserToBridge[0], browserToBridge[1], bridgeToBrowser[0], bridgeToBrowser[1]})
        ::close(descriptor);
}

} // namespace
} // namespace vesper

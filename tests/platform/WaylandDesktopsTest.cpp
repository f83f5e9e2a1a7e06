#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/GnomeShellExtension.h"
#include "platform/linux/GnomeShellWorkspace.h"
#include "platform/linux/KWinScriptWorkspace.h"
#include "platform/linux/SwayIpc.h"
#include "platform/linux/ToplevelProcesses.h"
#include "platform/linux/WlrootsWorkspace.h"
#include "platform/linux/X11Workspace.h"
#include "support/EventWait.h"
#include "support/SavedVariable.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDesktop.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

using namespace vesper::platform;

TEST(WaylandDesktopsTest, IsChosenFromTheSessionsVariables)
{
    const struct
    {
        const char* sessionType;
        const char* waylandDisplay;
        const char* desktop;
        DesktopKind expected;
    } cases[] = {
        {"x11", "", "GNOME", DesktopKind::x11},
        {"x11", "wayland-0", "KDE", DesktopKind::x11},
        {"", "", "", DesktopKind::x11},
        {"wayland", "", "sway", DesktopKind::x11},
        {"wayland", "wayland-0", "ubuntu:GNOME", DesktopKind::gnomeShell},
        {"wayland", "wayland-0", "GNOME-Classic:GNOME", DesktopKind::gnomeShell},
        {"wayland", "wayland-0", "KDE", DesktopKind::kdePlasma},
        {"wayland", "wayland-1", "sway", DesktopKind::wlroots},
        {"wayland", "wayland-1", "Hyprland", DesktopKind::wlroots},
        {"wayland", "wayland-1", "", DesktopKind::wlroots},
        // A compositor started from a console leaves the session type as it was.
        {"tty", "wayland-1", "river", DesktopKind::wlroots},
        {"", "wayland-1", "labwc:wlroots", DesktopKind::wlroots},
    };
    for (const auto& item : cases) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QString::fromLatin1(item.sessionType));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(item.waylandDisplay));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QString::fromLatin1(item.desktop));
        const DesktopSession session = detectDesktopSession(environment);
        EXPECT_EQ(session.kind, item.expected) << item.sessionType << " " << item.waylandDisplay << " " << item.desktop;
        EXPECT_EQ(session.desktopNames, QString::fromLatin1(item.desktop));
    }
}

TEST(WaylandDesktopsTest, ChoosesTheWorkspaceOfTheSessionAndInstallsTheShellExtensionOnlyUnderGnome)
{
    vesper::test::TemporaryHome home;
    const QString extension = gnomeShellExtensionFolder(home.path() + QStringLiteral("/.local/share"));
    const auto make = [](const char* sessionType, const char* desktop) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QString::fromLatin1(sessionType));
        // Nothing to connect to: each workspace says what is missing and reports nothing.
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("/nonexistent/wayland-9"));
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99999"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QString::fromLatin1(desktop));
        return makeDesktopWorkspace(environment);
    };

    EXPECT_TRUE(dynamic_cast<X11Workspace*>(make("x11", "GNOME").get()));
    EXPECT_FALSE(QFileInfo::exists(extension));
    EXPECT_TRUE(dynamic_cast<WlrootsWorkspace*>(make("wayland", "sway").get()));
    EXPECT_TRUE(dynamic_cast<KWinScriptWorkspace*>(make("wayland", "KDE").get()));
    EXPECT_FALSE(QFileInfo::exists(extension));
    // The extension is written once the Shell's version is known: here from a stand-in `gnome-shell --version`,
    // unless a real Shell answers on the session bus first.
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    const QString program = programs.path() + QStringLiteral("/gnome-shell");
    ASSERT_TRUE(vesper::test::writeTextFile(program, QStringLiteral("#!/bin/sh\necho 'GNOME Shell 46.0'\n")));
    ASSERT_TRUE(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    vesper::test::SavedVariable path("PATH");
    qputenv("PATH", QFile::encodeName(programs.path()));
    const std::shared_ptr<Workspace> gnome = make("wayland", "ubuntu:GNOME");
    EXPECT_TRUE(dynamic_cast<GnomeShellWorkspace*>(gnome.get()));
    EXPECT_TRUE(vesper::test::runEventsUntil(
        [&] { return QFileInfo::exists(extension + QStringLiteral("/metadata.json")); }, 30000));
    EXPECT_FALSE(gnome->frontmostApplication().has_value());
}

TEST(WaylandDesktopsTest, ReadsEveryWindowOfTheTreeWithItsProcess)
{
    const QByteArray tree = R"({"id":1,"type":"root","nodes":[
        {"type":"output","name":"HEADLESS-1","nodes":[
          {"type":"workspace","name":"1","nodes":[
            {"type":"con","app_id":"org.example.Alpha","name":"Notes","pid":4100,"focused":false,"nodes":[]},
            {"type":"con","layout":"splitv","nodes":[
              {"type":"con","app_id":"beta","name":"Board","pid":4200,"focused":true,"nodes":[]}]}],
           "floating_nodes":[
            {"type":"floating_con","app_id":null,"name":"xterm","pid":4300,
             "window_properties":{"class":"XTerm","instance":"xterm"},"nodes":[]}]}]},
        {"type":"con","app_id":"ghost","name":"no process","nodes":[]}]})";
    const std::optional<QList<SwayWindow>> windows = parseSwayTreeWindows(tree);
    ASSERT_TRUE(windows);
    EXPECT_EQ(*windows, (QList<SwayWindow>{{QStringLiteral("org.example.Alpha"), QStringLiteral("Notes"), 4100, false},
                                           {QStringLiteral("beta"), QStringLiteral("Board"), 4200, true},
                                           {QStringLiteral("XTerm"), QStringLiteral("xterm"), 4300, false}}));
    EXPECT_FALSE(parseSwayTreeWindows("[1,2]"));
    EXPECT_FALSE(parseSwayTreeWindows("{\"nodes\": [")); // cut off

    // Windows deep in nested splits are found; a tree nested past all reason is refused, not recursed into.
    const auto nested = [](int depth) {
        QByteArray text;
        for (int i = 0; i < depth; ++i)
            text += R"({"nodes":[)";
        text += R"({"app_id":"deep","pid":7})";
        return text + QByteArray("]}").repeated(depth);
    };
    const std::optional<QList<SwayWindow>> deep = parseSwayTreeWindows(nested(200));
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->size(), 1);
    EXPECT_FALSE(parseSwayTreeWindows(nested(100000)));
}

TEST(WaylandDesktopsTest, FramesMessagesAndRefusesForeignOrHugeHeaders)
{
    const QByteArray message = encodeSwayMessage(SwayMessageType::getTree, "{}");
    ASSERT_EQ(message.size(), 14 + 2);
    EXPECT_TRUE(message.startsWith("i3-ipc"));
    const auto header = decodeSwayHeader(message.left(14));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->first, 2u);
    EXPECT_EQ(header->second, 4u);
    EXPECT_FALSE(decodeSwayHeader("i3-ipx" + message.mid(6, 8)));
    EXPECT_FALSE(decodeSwayHeader(message.left(13)));
    QByteArray huge = message.left(14);
    const quint32 length = 0x7fffffff;
    std::memcpy(huge.data() + 6, &length, sizeof length);
    EXPECT_FALSE(decodeSwayHeader(huge));
}

namespace {

/// A socket that answers one request the way it is told, on a thread of its own.
class ScriptedSwaySocket : public QThread
{
public:
    explicit ScriptedSwaySocket(QByteArray reply) : m_reply(std::move(reply))
    {
        m_path = m_folder.path() + QStringLiteral("/sway-ipc.sock");
    }
    ~ScriptedSwaySocket() override { wait(); }

    const QString& path() const { return m_path; }
    QByteArray request() const { return m_request; }
    void listen()
    {
        start();
        m_listening.acquire();
    }

protected:
    void run() override
    {
        QLocalServer server;
        server.listen(m_path);
        m_listening.release();
        if (!server.waitForNewConnection(vesper::test::scaledMilliseconds(5000)))
            return;
        QLocalSocket* socket = server.nextPendingConnection();
        while (m_request.size() < 14 && socket->waitForReadyRead(vesper::test::scaledMilliseconds(2000)))
            m_request += socket->readAll();
        socket->write(m_reply);
        socket->waitForBytesWritten(vesper::test::scaledMilliseconds(2000));
        // Held open, as a sway that stops answering would.
        socket->waitForDisconnected(vesper::test::scaledMilliseconds(3000));
    }

private:
    QTemporaryDir m_folder;
    QString m_path;
    QByteArray m_reply;
    QByteArray m_request;
    QSemaphore m_listening;
};

} // namespace

TEST(WaylandDesktopsTest, AsksTheSocketForTheTreeAndGivesUpOnAShortReply)
{
    const QByteArray tree = R"({"nodes":[{"app_id":"alpha","name":"A","pid":31,"focused":true}]})";
    {
        ScriptedSwaySocket sway(encodeSwayMessage(SwayMessageType::getTree, tree));
        sway.listen();
        const auto windows = querySwayWindows(sway.path(), 2000);
        ASSERT_TRUE(windows);
        EXPECT_EQ(*windows, (QList<SwayWindow>{{QStringLiteral("alpha"), QStringLiteral("A"), 31, true}}));
        sway.wait();
        EXPECT_EQ(sway.request(), encodeSwayMessage(SwayMessageType::getTree));
    }
    {
        // The header promises more than ever comes.
        ScriptedSwaySocket sway(encodeSwayMessage(SwayMessageType::getTree, tree).chopped(5));
        sway.listen();
        EXPECT_FALSE(querySwayWindows(sway.path(), 300));
    }
    EXPECT_FALSE(querySwayWindows(QStringLiteral("/nonexistent/sway.sock"), 300));
}

TEST(WaylandDesktopsTest, FindsAWindowsProcessAmongSwaysWindows)
{
    const QList<SwayWindow> sway = {{QStringLiteral("foot"), QStringLiteral("shell"), 10, false},
                                    {QStringLiteral("foot"), QStringLiteral("editor"), 20, false},
                                    {QStringLiteral("foot"), QStringLiteral("editor"), 30, true},
                                    {QStringLiteral("beta"), QStringLiteral("Board"), 40, false}};
    const struct
    {
        const char* appId;
        const char* title;
        QSet<qint32> owners;
        std::optional<qint32> expected;
    } cases[] = {
        {"beta", "Board", {}, 40},
        {"beta", "renamed since", {}, 40},
        {"foot", "shell", {}, 10},
        // Two windows of one title: the process that owns a window of the app already.
        {"foot", "editor", {}, 20},
        {"foot", "editor", {30}, 30},
        // The title outranks the owner.
        {"foot", "shell", {30}, 10},
        {"gamma", "Gamma", {}, std::nullopt},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(
            swayProcessOfWindow({QString::fromLatin1(item.appId), QString::fromLatin1(item.title)}, sway, item.owners),
            item.expected)
            << item.appId << " " << item.title;
    }
}

TEST(WaylandDesktopsTest, GuessesTheProcessOfAProgramFromItsNames)
{
    EXPECT_EQ(programNamesForApp(QStringLiteral("org.gnome.Nautilus"), QStringLiteral("nautilus")),
              (QStringList{QStringLiteral("nautilus"), QStringLiteral("org.gnome.Nautilus")}));
    EXPECT_EQ(programNamesForApp(QStringLiteral("firefox-esr"), QString()), QStringList{QStringLiteral("firefox-esr")});

    const QList<UserProcess> processes = {
        {100, 1, QStringLiteral("bash"), QStringLiteral("bash"), 50},
        // A browser and its content processes: the windows are the first one's.
        {200, 100, QStringLiteral("firefox-esr"), QStringLiteral("firefox-esr"), 60},
        {201, 200, QStringLiteral("firefox-esr"), QStringLiteral("Isolated Web Co"), 61},
        {202, 200, QStringLiteral("firefox-esr"), QStringLiteral("Web Content"), 62},
        // Two instances of a terminal: the newer one shows the new window.
        {300, 1, QStringLiteral("foot"), QStringLiteral("foot"), 70},
        {310, 1, QStringLiteral("foot"), QStringLiteral("foot"), 80},
        // An executable that cannot be read is known by its short name.
        {400, 1, QString(), QStringLiteral("libreoffice-wri"), 90},
    };
    const struct
    {
        QStringList names;
        QSet<qint32> owners;
        std::optional<qint32> expected;
    } cases[] = {
        {{QStringLiteral("firefox-esr")}, {}, 200},
        {{QStringLiteral("foot")}, {}, 310},
        {{QStringLiteral("foot")}, {300}, 300},
        {{QStringLiteral("libreoffice-writer")}, {}, 400},
        {{QStringLiteral("gimp"), QStringLiteral("org.gimp.GIMP")}, {}, std::nullopt},
    };
    for (const auto& item : cases)
        EXPECT_EQ(likelyProcessOfWindow(processes, item.names, item.owners), item.expected)
            << item.names.join(u',').toStdString();
}

TEST(WaylandDesktopsTest, ReadsTheUsersOwnProcesses)
{
    const QList<UserProcess> processes = readUserProcesses(::getuid());
    EXPECT_TRUE(readUserProcesses(::getuid() + 4242).isEmpty());
    const auto self = std::find_if(processes.cbegin(), processes.cend(),
                                   [](const UserProcess& process) { return process.processIdentifier == ::getpid(); });
    ASSERT_NE(self, processes.cend());
    EXPECT_EQ(self->parentIdentifier, ::getppid());
    EXPECT_EQ(self->executableName, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_GT(self->startTime, 0u);
}

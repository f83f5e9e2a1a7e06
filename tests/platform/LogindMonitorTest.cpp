/*
 * Tests a monitor that finds its login session over D-Bus and turns that session's signals into
 * resign, become and wake events. The fixture starts a private bus and puts a fake login manager
 * on one connection, while the monitor under test uses a second one. Requests travel from the
 * monitor to the fake, which records them, and signals travel back through emitSignal. Both ends
 * live in this process, so nothing arrives until the tests run the event loop.
 */
#include "platform/linux/LogindMonitor.h"
#include "support/SavedVariable.h"

#include "support/ChildProcesses.h"
#include "support/EventWait.h"
#include "support/PrivateMessageBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vesper::platform;

namespace {

const QString kSessionPrefix = QStringLiteral("/org/freedesktop/login1/session/");

/// The part of logind's manager that names sessions, answering as logind does.
class FakeLoginManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // Each request is kept with its argument, in order of arrival, so a test can tell which lookup
    // was used and how often.
    QStringList calls;

public Q_SLOTS:
    QDBusObjectPath GetSession(const QString& id)
    {
        calls.append(QStringLiteral("GetSession ") + id);
        return QDBusObjectPath(kSessionPrefix + id);
    }
    QDBusObjectPath GetSessionByPID(uint pid)
    {
        calls.append(QStringLiteral("GetSessionByPID ") + QString::number(pid));
        return QDBusObjectPath(kSessionPrefix + QStringLiteral("self"));
    }
};

/// A private message bus with a stand-in for logind on it, and a second connection for the monitor.
class LogindMonitorTest : public ::testing::Test
{
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests can use
    // both connections without checking them.
    void SetUp() override
    {
        if (!vesper::test::canStartPrivateMessageBus())
            GTEST_SKIP() << "dbus-daemon is not installed";
        const std::optional<QString> address = vesper::test::startPrivateMessageBus(m_processes);
        ASSERT_TRUE(address);
        m_service = vesper::test::connectNamed(*address, kServiceName);
        m_client = vesper::test::connectNamed(*address, kClientName);
        ASSERT_TRUE(m_service->isConnected() && m_client->isConnected());
        // The object is exported before the service name is claimed, so whoever sees the name can
        // already call it. Its interface name comes from the Q_CLASSINFO entry.
        ASSERT_TRUE(m_service->registerObject(QStringLiteral("/org/freedesktop/login1"), &m_manager,
                                              QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_service->registerService(QStringLiteral("org.freedesktop.login1")));
    }

    // This body runs before any member is destroyed, so both connections are released while the
    // exported manager and m_processes still exist.
    ~LogindMonitorTest() override
    {
        m_service.reset();
        m_client.reset();
    }

    void emitSignal(const QString& path, const QString& interfaceName, const QString& name,
                    const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createSignal(path, interfaceName, name);
        message.setArguments(arguments);
        m_service->send(message);
    }

    /// Records the monitor's signals by name, in order.
    static QStringList* record(LogindMonitor& monitor)
    {
        // The list belongs to the monitor: it is deleted on the monitor's destroyed signal, so the
        // returned pointer must not be used after that.
        auto* names = new QStringList;
        QObject::connect(&monitor, &QObject::destroyed, [names] { delete names; });
        QObject::connect(&monitor, &LogindMonitor::sessionDidResignActive, [names] { names->append("resign"); });
        QObject::connect(&monitor, &LogindMonitor::sessionDidBecomeActive, [names] { names->append("become"); });
        QObject::connect(&monitor, &LogindMonitor::didWake, [names] { names->append("wake"); });
        return names;
    }

    static inline const QString kServiceName = QStringLiteral("vesper-test-logind");
    static inline const QString kClientName = QStringLiteral("vesper-test-logind-client");
    vesper::test::ChildProcesses m_processes;
    FakeLoginManager m_manager;
    vesper::test::NamedBusConnection m_service;
    vesper::test::NamedBusConnection m_client;
};

using vesper::test::SavedVariable;

} // namespace

TEST_F(LogindMonitorTest, FindsTheSessionOfXdgSessionIdElseOfThisProcess)
{
    SavedVariable sessionId("XDG_SESSION_ID");
    struct Case
    {
        const char* name;
        QByteArray sessionId;
        QString call;
        QString path;
    };
    const Case cases[] = {
        {"named session", "c7", QStringLiteral("GetSession c7"), kSessionPrefix + QStringLiteral("c7")},
        {"no name", QByteArray(), QStringLiteral("GetSessionByPID ") + QString::number(::getpid()),
         kSessionPrefix + QStringLiteral("self")},
    };
    for (const Case& testCase : cases) {
        // An empty value stands for a variable that is not set at all, which is the case that must
        // fall back to the process id.
        if (testCase.sessionId.isEmpty())
            qunsetenv("XDG_SESSION_ID");
        else
            qputenv("XDG_SESSION_ID", testCase.sessionId);
        // Cleared before the monitor exists, so the list holds only what this case's monitor asks.
        m_manager.calls.clear();
        LogindMonitor monitor(*m_client);
        ASSERT_TRUE(vesper::test::runEventsUntil([&] { return !monitor.sessionPath().isEmpty(); }, 30000))
            << testCase.name;
        EXPECT_EQ(monitor.sessionPath(), testCase.path) << testCase.name;
        // Comparing the whole list also proves that the other lookup was not tried and that the
        // request was not repeated.
        EXPECT_EQ(m_manager.calls, QStringList{testCase.call}) << testCase.name;
    }
}

TEST_F(LogindMonitorTest, TurnsSleepLockAndSessionSwitchesIntoSessionEvents)
{
    SavedVariable sessionId("XDG_SESSION_ID");
    qputenv("XDG_SESSION_ID", "c7");
    LogindMonitor monitor(*m_client);
    QStringList* events = record(monitor);
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return !monitor.sessionPath().isEmpty(); }, 30000));
    // The monitor's match rules reach the bus without waiting for an answer; a call answered after them on the same
    // connection makes sure the bus applies them before the signals below are sent.
    ASSERT_TRUE(m_client->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value());

    const QString manager = QStringLiteral("/org/freedesktop/login1");
    const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
    const QString session = kSessionPrefix + QStringLiteral("c7");
    const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    // The arguments follow the standard PropertiesChanged layout: the interface, the changed
    // values, then the names of invalidated properties, here none.
    const auto changed = [&](const QString& property, bool value) {
        emitSignal(session, properties, QStringLiteral("PropertiesChanged"),
                   {sessionInterface, QVariantMap{{property, value}}, QStringList()});
    };

    // Going to sleep gives "resign"; the false that follows gives two events, "wake" and then
    // "become".
    emitSignal(manager, managerInterface, QStringLiteral("PrepareForSleep"), {true});
    emitSignal(manager, managerInterface, QStringLiteral("PrepareForSleep"), {false});
    emitSignal(session, sessionInterface, QStringLiteral("Lock"));
    // Another session's lock and an unrelated property are not ours to report.
    emitSignal(kSessionPrefix + QStringLiteral("c8"), sessionInterface, QStringLiteral("Lock"));
    changed(QStringLiteral("IdleHint"), true);
    emitSignal(session, sessionInterface, QStringLiteral("Unlock"));
    changed(QStringLiteral("Active"), false);
    changed(QStringLiteral("Active"), true);

    // Seven events come from six signals that count: sleep 1, waking 2, lock 1, unlock 1, and one
    // for each change of Active.
    const QStringList expected{"resign", "wake", "become", "resign", "become", "resign", "become"};
    // Signals keep their order, so a wrong reaction to c8 or IdleHint would sit among these
    // entries and break the comparison.
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return events->size() >= expected.size(); }, 30000));
    EXPECT_EQ(*events, expected);
}

TEST(LogindMonitor, WithoutABusReportsNothingAndDoesNotFail)
{
    // No connection was opened under this name, so Qt returns a disconnected one. The test needs
    // no fixture and therefore also runs where dbus-daemon is not installed.
    const QDBusConnection unconnected(QStringLiteral("vesper-test-no-bus"));
    LogindMonitor monitor(unconnected);
    EXPECT_TRUE(monitor.sessionPath().isEmpty());
}

#include "LogindMonitorTest.moc"

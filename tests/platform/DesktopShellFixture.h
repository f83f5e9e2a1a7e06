#pragma once

#include "TestApplicationEntries.h"
#include "platform/Workspace.h"
#include "support/ChildProcesses.h"
#include "support/EventWait.h"
#include "support/PrivateMessageBus.h"
#include "support/SavedVariable.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDesktop.h"
#include "support/WorkspaceEvents.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

namespace vesper::test {

/// A private session bus with three connections on it: the desktop's shell, Vesperan and a stranger; desktop
/// entries in a temporary home; and real processes for the shell to name.
class DesktopShellFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!canStartPrivateMessageBus())
            GTEST_SKIP() << "dbus-daemon is not installed";
        const std::optional<QString> address = startPrivateMessageBus(m_processes);
        ASSERT_TRUE(address);
        m_busAddress = *address;
        for (const QString& name : {kShellName, kVesperName, kStrangerName})
            m_connections.push_back(std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(*address, name)));
        ASSERT_TRUE(shell().isConnected() && vesper().isConnected() && stranger().isConnected());

        ASSERT_TRUE(writeAlphaAndBetaEntries(m_home.path(), QString()));
    }

    ~DesktopShellFixture() override
    {
        m_connections.clear();
        for (const QString& name : {kShellName, kVesperName, kStrangerName})
            QDBusConnection::disconnectFromBus(name);
    }

    QDBusConnection& shell() { return *m_connections[0]; }
    QDBusConnection& vesper() { return *m_connections[1]; }
    QDBusConnection& stranger() { return *m_connections[2]; }

    /// A running process for the shell to report.
    qint32 startProcess()
    {
        QProcess* process = m_processes.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        return process ? static_cast<qint32>(process->processId()) : platform::Workspace::kUnknownProcess;
    }

    /// What the workspace should say about a process of `sleep` named after an entry in the temporary home.
    platform::RunningApplication expected(qint32 pid, const QString& id, const QString& name,
                                          const QString& entryFile) const
    {
        return expectedApplication(m_home.path(), pid, id, name, entryFile, QStringLiteral("sleep"));
    }

    /// What the workspace should say about a process of `sleep` that no entry names.
    static platform::RunningApplication unlisted(qint32 pid)
    {
        platform::RunningApplication application;
        application.processIdentifier = pid;
        application.bundleIdentifier = QStringLiteral("sleep");
        application.localizedName = QStringLiteral("sleep");
        application.executablePath =
            QFileInfo(QStandardPaths::findExecutable(QStringLiteral("sleep"))).canonicalFilePath();
        return application;
    }

    /// Calls without blocking the event loop, which serves both ends of the bus here; the reply.
    static QDBusMessage callAndWait(QDBusConnection& connection, const QDBusMessage& call)
    {
        QDBusPendingCallWatcher watcher(connection.asyncCall(call));
        runEventsUntil([&] { return watcher.isFinished(); }, 30000);
        return watcher.reply();
    }

    /// Makes sure the bus has taken in everything this connection sent so far.
    static void flush(QDBusConnection& connection)
    {
        connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    }

    static inline const QString kShellName = QStringLiteral("vesper-test-shell");
    static inline const QString kVesperName = QStringLiteral("vesper-test-shell-vesper");
    static inline const QString kStrangerName = QStringLiteral("vesper-test-shell-stranger");

    QString m_busAddress;
    TemporaryHome m_home;
    SavedVariable m_dataDirs{"XDG_DATA_DIRS"};
    ChildProcesses m_processes;
    std::vector<std::unique_ptr<QDBusConnection>> m_connections;
};

} // namespace vesper::test

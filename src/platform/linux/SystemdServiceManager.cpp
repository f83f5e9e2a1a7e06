#include "platform/linux/SystemdServiceManager.h"

#include "platform/FileWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

namespace vesper::platform {

namespace {

// systemctl answers at once unless the user's manager hangs; a hung one must not hold the worker forever.
constexpr int kSystemctlTimeoutMs = 30'000;

QString serviceName()
{
    return QLatin1String(kRelaunchAgentLabel) + QStringLiteral(".service");
}

QString timerName()
{
    return QLatin1String(kRelaunchAgentLabel) + QStringLiteral(".timer");
}

} // namespace

SystemdServiceManager::SystemdServiceManager(QString executablePath, QString systemctlPath,
                                             std::optional<QString> unitFolder)
    : m_executablePath(std::move(executablePath)), m_systemctlPath(std::move(systemctlPath)),
      m_unitFolder(std::move(unitFolder))
{
    if (!m_systemctlPath.contains(u'/')) {
        const QString found = QStandardPaths::findExecutable(m_systemctlPath);
        if (!found.isEmpty())
            m_systemctlPath = found;
    }
}

QString SystemdServiceManager::unitFolder() const
{
    if (m_unitFolder)
        return *m_unitFolder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/systemd/user");
}

QString SystemdServiceManager::servicePath() const
{
    return unitFolder() + u'/' + serviceName();
}

QString SystemdServiceManager::timerPath() const
{
    return unitFolder() + u'/' + timerName();
}

bool SystemdServiceManager::relaunchAgentExists() const
{
    return QFileInfo::exists(timerPath());
}

std::optional<QString> SystemdServiceManager::installRelaunchAgent()
{
    const std::optional<QByteArray> service = relaunchServiceUnit(m_executablePath);
    if (!service)
        return QStringLiteral("Unable to write hard-lock relaunch agent: systemd cannot start a program whose path "
                              "holds quotes, backslashes or control characters.");
    // The service first: the timer is what makes the agent exist, so it never points at a missing service.
    const std::pair<QString, QByteArray> units[] = {{servicePath(), *service}, {timerPath(), relaunchTimerUnit()}};
    for (const auto& [path, contents] : units) {
        if (const std::optional<QString> failure = writeFileIfChanged(path, contents))
            return QStringLiteral("Unable to write hard-lock relaunch agent: ") + *failure;
    }

    // The first call tells whether a user manager answers at all. Without one (no systemd user session) every
    // further call would fail the same way, and there is nothing loaded to undo: one run, its text, and done.
    if (const std::optional<QString> failure = runSystemctl({QStringLiteral("daemon-reload")})) {
        deleteUnitFiles();
        return userManagerRuns() ? failure : noUserServiceManagerText();
    }

    // A timer left running from before would keep its old schedule; a failed state would hold the units back.
    runSystemctl({QStringLiteral("stop"), timerName()});
    runSystemctl({QStringLiteral("reset-failed"), serviceName(), timerName()});

    const std::optional<QString> failure =
        runSystemctl({QStringLiteral("enable"), QStringLiteral("--now"), timerName()});
    if (!failure)
        return std::nullopt;

    // Leave nothing half-installed behind; the next request tries again from scratch.
    runSystemctl({QStringLiteral("disable"), QStringLiteral("--now"), timerName()});
    deleteUnitFiles();
    runSystemctl({QStringLiteral("daemon-reload")});
    return failure;
}

std::optional<QString> SystemdServiceManager::removeRelaunchAgent()
{
    // Only the timer is stopped. The service's process is Vesperan itself when the agent started it, and
    // stopping the service would end the very application that asks for the removal.
    runSystemctl({QStringLiteral("disable"), QStringLiteral("--now"), timerName()});
    const std::optional<QString> failure = deleteUnitFiles();
    runSystemctl({QStringLiteral("daemon-reload")});
    if (failure)
        return QStringLiteral("Unable to remove hard-lock relaunch agent: ") + *failure;
    return std::nullopt;
}

bool SystemdServiceManager::userManagerRuns()
{
    // A running user manager listens on this socket of the user's runtime folder, which systemctl --user reaches it
    // through when there is no session bus.
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeFolder.isEmpty() && QFileInfo::exists(runtimeFolder + QStringLiteral("/systemd/private"));
}

std::optional<QString> SystemdServiceManager::deleteUnitFiles() const
{
    std::optional<QString> failure;
    for (const QString& path : {timerPath(), servicePath()}) {
        QFile file(path);
        if (QFileInfo::exists(path) && !file.remove() && !failure)
            failure = file.errorString();
    }
    return failure;
}

std::optional<QString> SystemdServiceManager::runSystemctl(const QStringList& arguments) const
{
    const QStringList fullArguments = QStringList{QStringLiteral("--user")} + arguments;
    QProcess process;
    process.setProgram(m_systemctlPath);
    process.setArguments(fullArguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(kSystemctlTimeoutMs))
        return QStringLiteral("systemctl failed to start: ") + process.errorString();
    if (!process.waitForFinished(kSystemctlTimeoutMs)) {
        process.kill();
        process.waitForFinished(kSystemctlTimeoutMs);
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return std::nullopt;

    QStringDecoder decoder(QStringDecoder::Utf8);
    QString errorText = decoder(process.readAllStandardError());
    errorText = decoder.hasError() ? QString() : errorText.trimmed();
    const QString command = QStringLiteral("systemctl ") + fullArguments.join(u' ');
    if (errorText.isEmpty())
        return command + QStringLiteral(" failed.");
    return command + QStringLiteral(" failed: ") + errorText;
}

std::optional<QString> systemdExecStartProgram(const QString& executablePath)
{
    QString word;
    bool needsQuotes = false;
    for (const QChar c : executablePath) {
        if (c == u'"' || c == u'\'' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
        if (c == u'%')
            word += c;
        needsQuotes = needsQuotes || c.isSpace();
        word += c;
    }
    return needsQuotes ? u'"' + word + u'"' : word;
}

std::optional<QByteArray> relaunchServiceUnit(const QString& executablePath)
{
    const std::optional<QString> program = systemdExecStartProgram(executablePath);
    if (!program)
        return std::nullopt;
    // No start limit: the timer starts the service every few seconds on purpose. The argument makes such a start
    // leave a running instance alone and bring up a new one without its window.
    return QStringLiteral("[Unit]\n"
                          "Description=Vesperan hard-lock relaunch\n"
                          "StartLimitIntervalSec=0\n"
                          "\n"
                          "[Service]\n"
                          "Type=oneshot\n"
                          "ExecStart=")
        .append(*program)
        .append(u' ')
        .append(QLatin1String(kRelaunchAgentArgument))
        .append(u'\n')
        .toUtf8();
}

QByteArray relaunchTimerUnit()
{
    // The default accuracy of one minute would stretch "within seconds" to a minute.
    return QStringLiteral("[Unit]\n"
                          "Description=Vesperan hard-lock relaunch\n"
                          "\n"
                          "[Timer]\n"
                          "OnActiveSec=0\n"
                          "OnUnitActiveSec=%1s\n"
                          "AccuracySec=1s\n"
                          "Unit=%2\n"
                          "\n"
                          "[Install]\n"
                          "WantedBy=timers.target\n")
        .arg(QString::number(kRelaunchIntervalSeconds), serviceName())
        .toUtf8();
}

} // namespace vesper::platform

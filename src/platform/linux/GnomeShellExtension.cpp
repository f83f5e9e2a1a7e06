#include "platform/linux/GnomeShellExtension.h"

#include "platform/FileWrite.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace vesper::platform {

namespace {

const QString kShellService = QStringLiteral("org.gnome.Shell");
const QString kShellPath = QStringLiteral("/org/gnome/Shell");
constexpr int kFirstServedVersion = 43;
constexpr int kFirstModulesVersion = 45;

/// The version alone, from ShellVersion's "46.2" as from `gnome-shell --version`'s "GNOME Shell 46.2".
QString bareVersion(const QString& text)
{
    static const QString prefix = QStringLiteral("GNOME Shell ");
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(prefix) ? trimmed.mid(prefix.size()) : trimmed;
}

QString formFolder(GnomeShellExtensionForm form)
{
    return form == GnomeShellExtensionForm::scripts ? QStringLiteral(":/desktop-shell/gnome-43/")
                                                    : QStringLiteral(":/desktop-shell/gnome-45/");
}

/// Writes the form that a Shell of this version loads and says what it did.
void installForVersion(const QString& version, const QString& userDataPath,
                       const std::function<void(std::optional<GnomeShellExtensionForm>)>& done)
{
    const std::optional<GnomeShellExtensionForm> form = gnomeShellExtensionFormFor(version);
    if (!form) {
        qWarning("GNOME Shell %s: Vesperan's extension serves GNOME Shell %d and later only, so front and running "
                 "applications are not reported",
                 version.isEmpty() ? "of unknown version" : qUtf8Printable(version), kFirstServedVersion);
    } else if (const std::optional<QString> failure = installGnomeShellExtension(userDataPath, *form)) {
        qWarning("GNOME Shell: cannot write Vesperan's extension: %s", qUtf8Printable(*failure));
    } else {
        qInfo("GNOME Shell %s: wrote Vesperan's extension for %s into %s; if it is not on yet, turn it on with "
              "`gnome-extensions enable %s`, then log out and in again",
              qUtf8Printable(version), qUtf8Printable(gnomeShellExtensionFormVersions(*form)),
              qUtf8Printable(gnomeShellExtensionFolder(userDataPath)), kGnomeShellExtensionUuid);
        if (done)
            done(form);
        return;
    }
    if (done)
        done(std::nullopt);
}

/// The version `gnome-shell --version` prints, when the Shell does not answer on the bus.
void askTheShellProgram(const QString& userDataPath, QObject* context,
                        const std::function<void(std::optional<GnomeShellExtensionForm>)>& done)
{
    auto* process = new QProcess(context);
    QObject::connect(process, &QProcess::finished, context, [process, userDataPath, done] {
        process->deleteLater();
        installForVersion(bareVersion(QString::fromUtf8(process->readAllStandardOutput())), userDataPath, done);
    });
    QObject::connect(process, &QProcess::errorOccurred, context,
                     [process, userDataPath, done](QProcess::ProcessError error) {
                         // A program that ran reports through finished; one that never started only here.
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         installForVersion(QString(), userDataPath, done);
                     });
    process->start(QStringLiteral("gnome-shell"), {QStringLiteral("--version")}, QIODevice::ReadOnly);
}

} // namespace

std::optional<GnomeShellExtensionForm> gnomeShellExtensionFormFor(const QString& shellVersion)
{
    static const QRegularExpression version(QStringLiteral("^([0-9]{1,4})(?:\\.[0-9A-Za-z.]*)?$"));
    const QRegularExpressionMatch match = version.match(bareVersion(shellVersion));
    if (!match.hasMatch())
        return std::nullopt;
    const int major = match.captured(1).toInt();
    if (major < kFirstServedVersion)
        return std::nullopt;
    return major < kFirstModulesVersion ? GnomeShellExtensionForm::scripts : GnomeShellExtensionForm::modules;
}

QString gnomeShellExtensionFormVersions(GnomeShellExtensionForm form)
{
    return form == GnomeShellExtensionForm::scripts ? QStringLiteral("GNOME Shell 43 and 44")
                                                    : QStringLiteral("GNOME Shell 45 to 49");
}

QString gnomeShellExtensionFolder(const QString& userDataPath)
{
    return userDataPath + QStringLiteral("/gnome-shell/extensions/") + QLatin1String(kGnomeShellExtensionUuid);
}

std::optional<QString> installGnomeShellExtension(const QString& userDataPath, GnomeShellExtensionForm form)
{
    const QString folder = gnomeShellExtensionFolder(userDataPath);
    // Both forms have the same files, so the one written replaces the other whole.
    for (const QString& name :
         {QStringLiteral("metadata.json"), QStringLiteral("extension.js"), QStringLiteral("windows.js")}) {
        QFile shipped(formFolder(form) + name);
        if (!shipped.open(QIODevice::ReadOnly))
            return QStringLiteral("The GNOME Shell extension's %1 is missing from this build.").arg(name);
        if (const std::optional<QString> failure = writeFileIfChanged(folder + u'/' + name, shipped.readAll()))
            return QStringLiteral("Cannot write the GNOME Shell extension into %1: %2").arg(folder, *failure);
    }
    return std::nullopt;
}

void installGnomeShellExtensionForRunningShell(const QDBusConnection& sessionBus, const QString& userDataPath,
                                               QObject* context,
                                               std::function<void(std::optional<GnomeShellExtensionForm>)> done)
{
    if (!sessionBus.isConnected()) {
        askTheShellProgram(userDataPath, context, done);
        return;
    }
    QDBusConnection bus = sessionBus;
    const QDBusMessage request =
        QDBusMessage::createMethodCall(kShellService, kShellPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"))
        << kShellService << QStringLiteral("ShellVersion");
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(request), context);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, context,
                     [userDataPath, context, done](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *finished;
                         const QString version =
                             reply.isError() ? QString() : bareVersion(reply.value().variant().toString());
                         if (version.isEmpty())
                             askTheShellProgram(userDataPath, context, done);
                         else
                             installForVersion(version, userDataPath, done);
                     });
}

} // namespace vesper::platform

/*
 * Finds which form of Vesperan's extension the user's GNOME Shell loads, writes it into the user's
 * extensions folder and logs how to turn it on. The version comes from the Shell over the session
 * bus, or from the `gnome-shell` program when the bus or a usable answer is missing. Both routes
 * end in one writing step, which then asks the Shell what it knows of the extension. The waits for
 * the bus and the program are spent in callbacks bound to the caller's context object, so the
 * calling thread goes on and the chain ends when that object is destroyed.
 */
#include "platform/linux/GnomeShellExtension.h"

#include "platform/FileWrite.h"
#include "platform/Logging.h"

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
// These two bounds split the versions: below 43 there is no form, 43 and 44 take the scripts, 45
// and later take the modules.
constexpr int kFirstServedVersion = 43;
constexpr int kFirstModulesVersion = 45;

/// The version alone, from ShellVersion's "46.2" as from `gnome-shell --version`'s "GNOME Shell 46.2".
QString bareVersion(const QString& text)
{
    // Text without the prefix is only trimmed, so a version that was already stripped passes
    // through unchanged. gnomeShellExtensionFormFor relies on this, as it strips again what its
    // callers may have stripped.
    static const QString prefix = QStringLiteral("GNOME Shell ");
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(prefix) ? trimmed.mid(prefix.size()) : trimmed;
}

QString formFolder(GnomeShellExtensionForm form)
{
    // Paths into Qt's resources, compiled into the program. The closing slash matters because the
    // file name is appended directly.
    return form == GnomeShellExtensionForm::scripts ? QStringLiteral(":/desktop-shell/gnome-43/")
                                                    : QStringLiteral(":/desktop-shell/gnome-45/");
}

/// Writes the form that a Shell of this version loads and says what it did and what is left to do.
void installForVersion(const QString& version, const QString& userDataPath, const QDBusConnection& bus,
                       QObject* context, const std::function<void(std::optional<GnomeShellExtensionForm>)>& done)
{
    // An empty version, left by a program that did not start or printed nothing, gives no form and
    // is logged as unknown.
    const std::optional<GnomeShellExtensionForm> form = gnomeShellExtensionFormFor(version);
    if (!form) {
        qCWarning(logging::platform,
                  "GNOME Shell %s: Vesperan's extension serves GNOME Shell %d and later only, so front and running "
                  "applications are not reported",
                  version.isEmpty() ? "of unknown version" : qUtf8Printable(version), kFirstServedVersion);
    } else if (const std::optional<QString> failure = installGnomeShellExtension(userDataPath, *form)) {
        qCWarning(logging::platform, "GNOME Shell: cannot write Vesperan's extension: %s", qUtf8Printable(*failure));
    } else {
        // Put together now and logged only once the Shell has answered, so that one line tells
        // both what was written and what is left to do.
        const QString written =
            QStringLiteral("GNOME Shell %1: wrote Vesperan's extension for %2 into %3")
                .arg(version, gnomeShellExtensionFormVersions(*form), gnomeShellExtensionFolder(userDataPath));
        askGnomeShellExtensionState(bus, context, [written, form, done](GnomeShellExtensionState state) {
            const std::optional<QString> steps = gnomeShellExtensionSteps(state);
            qCInfo(logging::platform, "%s; %s", qUtf8Printable(written), steps ? qUtf8Printable(*steps) : "it is on");
            if (done)
                done(form);
        });
        // `done` is called from the callback above, with the form. Going on to the end of the
        // function would call it a second time, with nothing.
        return;
    }
    // Reached when the version has no form or a file could not be written.
    if (done)
        done(std::nullopt);
}

/// The version `gnome-shell --version` prints, when the Shell does not answer on the bus.
void askTheShellProgram(const QString& userDataPath, const QDBusConnection& bus, QObject* context,
                        const std::function<void(std::optional<GnomeShellExtensionForm>)>& done)
{
    // A child of the context, so it is destroyed with it if the program is still running then;
    // otherwise each of the two handlers below disposes of it.
    auto* process = new QProcess(context);
    QObject::connect(process, &QProcess::finished, context, [process, userDataPath, bus, context, done] {
        process->deleteLater();
        installForVersion(bareVersion(QString::fromUtf8(process->readAllStandardOutput())), userDataPath, bus, context,
                          done);
    });
    QObject::connect(process, &QProcess::errorOccurred, context,
                     [process, userDataPath, bus, context, done](QProcess::ProcessError error) {
                         // A program that ran reports through finished; one that never started only here.
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         // The empty version takes the usual path through installForVersion, which
                         // logs the warning and calls `done` with nothing.
                         installForVersion(QString(), userDataPath, bus, context, done);
                     });
    process->start(QStringLiteral("gnome-shell"), {QStringLiteral("--version")}, QIODevice::ReadOnly);
}

} // namespace

std::optional<GnomeShellExtensionForm> gnomeShellExtensionFormFor(const QString& shellVersion)
{
    // Only the number before the first dot counts: "46.2" gives 46 and "47.beta" gives 47, while
    // "3.38.5" gives 3 and is turned down below as too old. Four digits at most keep toInt from
    // overflowing; a longer number or empty text does not match.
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
    // The upper figure is only told to the user. gnomeShellExtensionFormFor sets no upper limit,
    // so it picks the modules for 50 as well.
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
        // The files are handled one after another and the first failure ends the work, so those
        // before it have already been brought to the new form.
        QFile shipped(formFolder(form) + name);
        if (!shipped.open(QIODevice::ReadOnly))
            return QStringLiteral("The GNOME Shell extension's %1 is missing from this build.").arg(name);
        if (const std::optional<QString> failure = writeFileIfChanged(folder + u'/' + name, shipped.readAll()))
            return QStringLiteral("Cannot write the GNOME Shell extension into %1: %2").arg(folder, *failure);
    }
    return std::nullopt;
}

GnomeShellExtensionState gnomeShellExtensionState(const QVariantMap& extensionInfo)
{
    if (extensionInfo.isEmpty())
        return GnomeShellExtensionState::unknownToShell;
    // The flag wins wherever it is present, whatever the state number says. With neither key in
    // the answer the number reads as 0, which gives off.
    const bool enabled = extensionInfo.contains(QStringLiteral("enabled"))
                             ? extensionInfo.value(QStringLiteral("enabled")).toBool()
                             : extensionInfo.value(QStringLiteral("state")).toDouble() == 1;
    return enabled ? GnomeShellExtensionState::on : GnomeShellExtensionState::off;
}

std::optional<QString> gnomeShellExtensionSteps(GnomeShellExtensionState state)
{
    // Shared by the two states that need it; they differ only in whether a new login has to come
    // first.
    const QString command = QStringLiteral("`gnome-extensions enable %1`").arg(QLatin1String(kGnomeShellExtensionUuid));
    switch (state) {
    case GnomeShellExtensionState::unknownToShell:
        // The command fails until the Shell has started again and found the folder; after that it works at once.
        return QStringLiteral("log out and in again once, so that GNOME Shell finds it, then turn it on with ") +
               command;
    case GnomeShellExtensionState::off:
        return QStringLiteral("turn it on with ") + command;
    case GnomeShellExtensionState::on:
        break;
    }
    return std::nullopt;
}

void askGnomeShellExtensionState(const QDBusConnection& sessionBus, QObject* context,
                                 std::function<void(GnomeShellExtensionState)> done)
{
    // Here `done` runs before this function returns, while with a connected bus it runs later from
    // the event loop. Callers must be ready for both.
    if (!sessionBus.isConnected()) {
        done(GnomeShellExtensionState::unknownToShell);
        return;
    }
    QDBusConnection bus = sessionBus;
    const QDBusMessage request =
        QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell.Extensions"),
                                       QStringLiteral("/org/gnome/Shell/Extensions"),
                                       QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("GetExtensionInfo"))
        << QString::fromLatin1(kGnomeShellExtensionUuid);
    // The context is both the watcher's parent and the receiver of its signal, so destroying it
    // drops the pending answer and the callback together.
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(request), context);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, context, [done](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *finished;
        // An answer of another type than a map counts as an error too, so it also ends as unknown
        // to the Shell.
        done(reply.isError() ? GnomeShellExtensionState::unknownToShell : gnomeShellExtensionState(reply.value()));
    });
}

void installGnomeShellExtensionForRunningShell(const QDBusConnection& sessionBus, const QString& userDataPath,
                                               QObject* context,
                                               std::function<void(std::optional<GnomeShellExtensionForm>)> done)
{
    // The files can still be written without a bus, as the program may tell the version. The state
    // question then answers unknownToShell at once, and the log advises logging out and in.
    if (!sessionBus.isConnected()) {
        askTheShellProgram(userDataPath, sessionBus, context, done);
        return;
    }
    QDBusConnection bus = sessionBus;
    const QDBusMessage request =
        QDBusMessage::createMethodCall(kShellService, kShellPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"))
        << kShellService << QStringLiteral("ShellVersion");
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(request), context);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, context,
                     [userDataPath, bus, context, done](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *finished;
                         // The property arrives wrapped in a variant, hence the extra unwrapping.
                         // An error becomes an empty version, which leads to the same fallback as
                         // an empty answer.
                         const QString version =
                             reply.isError() ? QString() : bareVersion(reply.value().variant().toString());
                         if (version.isEmpty())
                             askTheShellProgram(userDataPath, bus, context, done);
                         else
                             installForVersion(version, userDataPath, bus, context, done);
                     });
}

} // namespace vesper::platform

#pragma once

#include "support/EventWait.h"
#include "support/TimeScale.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <optional>

namespace vesper::test {

/// Debian's Firefox ESR; empty when it is not installed.
inline QString firefoxProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("firefox-esr"));
}

/// Runs Firefox once with its default profile, as a user's first start does, and waits until it has ended by itself:
/// it takes a screenshot of an empty page. The test's events are handled meanwhile, so that a loopback proxy of the
/// test's own answers what Firefox asks of it on its way. Nothing, or what went wrong.
inline std::optional<QString> runFirefoxOnce(const QString& firefox, const QProcessEnvironment& environment,
                                             const QString& screenshotPath)
{
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setStandardOutputFile(QProcess::nullDevice());
    run.setStandardErrorFile(QProcess::nullDevice());
    run.start(firefox, {QStringLiteral("--headless"), QStringLiteral("--no-remote"), QStringLiteral("--screenshot"),
                        screenshotPath, QStringLiteral("about:blank")});
    if (!run.waitForStarted(scaledMilliseconds(10000)))
        return QStringLiteral("Firefox did not start");
    if (!runEventsUntil([&] { return run.state() == QProcess::NotRunning; }, 120000)) {
        run.kill();
        run.waitForFinished(scaledMilliseconds(5000));
        return QStringLiteral("Firefox did not end by itself");
    }
    return std::nullopt;
}

/// The profile folder that Firefox made for itself and starts with, as the installs.ini of its folder names it.
inline QString firefoxDefaultProfile(const QString& firefoxFolder)
{
    const QSettings installs(firefoxFolder + QStringLiteral("/installs.ini"), QSettings::IniFormat);
    for (const QString& key : installs.allKeys()) {
        if (key.endsWith(QStringLiteral("/Default")))
            return firefoxFolder + u'/' + installs.value(key).toString();
    }
    return {};
}

/// Gives the profile the add-on as a user who installed it has it: unsigned, which Firefox ESR accepts when told to,
/// and turned on. Firefox looks for new add-ons in a profile it already knows only when its version changes; without
/// its add-on records it looks at its next start as it does then. The preferences given (user_pref lines) are added.
inline bool installFirefoxAddOn(const QString& profile, const QString& xpi, const QByteArray& preferences)
{
    if (!QDir().mkpath(profile + QStringLiteral("/extensions")) ||
        !QFile::copy(xpi, profile + QStringLiteral("/extensions/browser-bridge@vesperan.app.xpi")))
        return false;
    QFile file(profile + QStringLiteral("/user.js"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("user_pref(\"xpinstall.signatures.required\", false);\n"
               "user_pref(\"extensions.autoDisableScopes\", 0);\n"
               "user_pref(\"extensions.enabledScopes\", 15);\n"
               "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n" +
               preferences);
    file.close();
    for (const char* record : {"extensions.json", "addonStartup.json.lz4", "compatibility.ini"})
        QFile::remove(profile + u'/' + QLatin1String(record));
    return true;
}

} // namespace vesper::test

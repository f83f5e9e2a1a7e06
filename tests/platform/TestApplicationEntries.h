#pragma once

#include "platform/Workspace.h"
#include "support/VirtualDesktop.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

namespace vesper::test {

/// Makes the desktop entries of this home the only ones (the caller keeps XDG_DATA_DIRS to restore) and writes two:
/// Alpha Notes as org.example.Alpha, naming `alphaWindowClass` when one is given, and Beta Board in a subfolder
/// (id "example-beta") naming the window class "VesperBeta".
inline bool writeAlphaAndBetaEntries(const QString& home, const QString& alphaWindowClass)
{
    qputenv("XDG_DATA_DIRS", (home + QStringLiteral("/no-system-data")).toUtf8());
    const QString applications = home + QStringLiteral("/.local/share/applications");
    const QString alphaClass =
        alphaWindowClass.isEmpty() ? QString() : QStringLiteral("StartupWMClass=") + alphaWindowClass + u'\n';
    return writeTextFile(applications + QStringLiteral("/org.example.Alpha.desktop"),
                         QStringLiteral("[Desktop Entry]\nType=Application\nName=Alpha Notes\n"
                                        "Exec=alpha-notes %U\n") +
                             alphaClass) &&
           writeTextFile(applications + QStringLiteral("/example/beta.desktop"),
                         QStringLiteral("[Desktop Entry]\nType=Application\nName=Beta Board\n"
                                        "Exec=beta-board\nStartupWMClass=VesperBeta\n"));
}

/// What a workspace should report of a process of this program named after an entry of the home.
inline platform::RunningApplication expectedApplication(const QString& home, qint32 pid, const QString& id,
                                                        const QString& name, const QString& entryFile,
                                                        const QString& program)
{
    platform::RunningApplication application;
    application.processIdentifier = pid;
    application.bundleIdentifier = id;
    application.localizedName = name;
    application.bundlePath = home + QStringLiteral("/.local/share/applications/") + entryFile;
    application.executablePath = QFileInfo(QStandardPaths::findExecutable(program)).canonicalFilePath();
    return application;
}

} // namespace vesper::test

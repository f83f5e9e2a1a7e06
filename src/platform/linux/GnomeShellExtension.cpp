#include "platform/linux/GnomeShellExtension.h"

#include "platform/FileWrite.h"

#include <QFile>

namespace vesper::platform {

QString gnomeShellExtensionFolder(const QString& userDataPath)
{
    return userDataPath + QStringLiteral("/gnome-shell/extensions/") + QLatin1String(kGnomeShellExtensionUuid);
}

std::optional<QString> installGnomeShellExtension(const QString& userDataPath)
{
    const QString folder = gnomeShellExtensionFolder(userDataPath);
    for (const QString& name :
         {QStringLiteral("metadata.json"), QStringLiteral("extension.js"), QStringLiteral("windows.js")}) {
        QFile shipped(QStringLiteral(":/desktop-shell/gnome/") + name);
        if (!shipped.open(QIODevice::ReadOnly))
            return QStringLiteral("The GNOME Shell extension's %1 is missing from this build.").arg(name);
        if (const std::optional<QString> failure = writeFileIfChanged(folder + u'/' + name, shipped.readAll()))
            return QStringLiteral("Cannot write the GNOME Shell extension into %1: %2").arg(folder, *failure);
    }
    return std::nullopt;
}

} // namespace vesper::platform

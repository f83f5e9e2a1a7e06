#include "platform/linux/ApplicationDesktopEntry.h"

#include "platform/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace vesper::platform {

QByteArray applicationDesktopEntry(const QString& executablePath, bool handlesURLs)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Vesperan\n"
                                  "Comment=Focus on what matters: usage timeline and distraction blocking\n"
                                  "Icon=com.vesper.app\n"
                                  "Terminal=false\n"
                                  "Categories=Utility;\n");
    if (handlesURLs) {
        text += QStringLiteral("Exec=%1 %u\n").arg(desktopExecArgument(executablePath));
        text += QStringLiteral("MimeType=x-scheme-handler/vesper;\n");
    } else {
        text += QStringLiteral("Exec=%1\n").arg(desktopExecArgument(executablePath));
        text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    }
    return text.toUtf8();
}

QString desktopExecArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        // Inside double quotes the Exec key reserves these; the key's own string escaping then doubles every
        // backslash once more.
        if (c == u'"' || c == u'`' || c == u'$')
            quoted += QStringLiteral("\\\\");
        else if (c == u'\\')
            quoted += QStringLiteral("\\\\\\");
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

std::optional<QString> installApplicationDesktopEntry(const QString& executablePath, const QString& applicationId)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/applications/") + applicationId + QStringLiteral(".desktop");
    return writeFileIfChanged(path, applicationDesktopEntry(executablePath, true));
}

} // namespace vesper::platform

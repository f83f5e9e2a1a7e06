#include "platform/linux/ApplicationDesktopEntry.h"

#include "platform/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace vesper::platform {

std::optional<QByteArray> applicationDesktopEntry(const QString& executablePath, bool handlesURLs)
{
    const std::optional<QString> program = desktopExecArgument(executablePath);
    if (!program)
        return std::nullopt;
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Vesperan\n"
                                  "Comment=Focus on what matters: usage timeline and distraction blocking\n"
                                  "Icon=com.vesper.app\n"
                                  "Terminal=false\n"
                                  "Categories=Utility;\n");
    if (handlesURLs) {
        text += QStringLiteral("Exec=%1 %u\n").arg(*program);
        text += QStringLiteral("MimeType=x-scheme-handler/vesper;\n");
    } else {
        text += QStringLiteral("Exec=%1\n").arg(*program);
        text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    }
    return text.toUtf8();
}

std::optional<QString> desktopExecArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        // A line break would end the key and start another. The string escapes could carry one, but such a path
        // is refused instead, as the systemd unit refuses it.
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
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

QString unwritableDesktopEntryFailure()
{
    return QStringLiteral("Unable to write a desktop entry: the application's path holds a control character.");
}

std::optional<QString> installApplicationDesktopEntry(const QString& executablePath, const QString& applicationId)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/applications/") + applicationId + QStringLiteral(".desktop");
    const std::optional<QByteArray> entry = applicationDesktopEntry(executablePath, true);
    if (!entry)
        return unwritableDesktopEntryFailure();
    return writeFileIfChanged(path, *entry);
}

} // namespace vesper::platform

#include "platform/linux/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace vesper::platform {

XdgAutostartLoginItem::XdgAutostartLoginItem(QString executablePath, QString applicationId)
    : m_executablePath(std::move(executablePath)), m_applicationId(std::move(applicationId))
{
}

QString XdgAutostartLoginItem::entryPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") +
           m_applicationId + QStringLiteral(".desktop");
}

QByteArray XdgAutostartLoginItem::entryContents() const
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Vesperan\n"
                                        "Comment=Start Vesperan at login\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(desktopExecArgument(m_executablePath));
    return text.toUtf8();
}

LoginItem::Status XdgAutostartLoginItem::status() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return Status::notRegistered;
    return file.readAll() == entryContents() ? Status::enabled : Status::notRegistered;
}

std::optional<QString> XdgAutostartLoginItem::registerItem()
{
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("Cannot create the folder of %1.").arg(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(entryContents());
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

QString desktopExecArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        // Inside double quotes the Exec key reserves these four; the key's own string escaping then doubles
        // every backslash once more.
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

} // namespace vesper::platform

/*
 * Builds the text of the application's desktop entry and writes the entry, its icon and its URL
 * association into the user's data and configuration folders. Installation goes in order: the path
 * is escaped for the Exec key, the entry is written, and then mimeapps.list is read, edited in
 * memory and written back. The first failure ends the run and its description is returned, so an
 * empty result means success. The functions that build text touch no files.
 */
#include "platform/linux/ApplicationDesktopEntry.h"

#include "platform/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace vesper::platform {

std::optional<QByteArray> applicationDesktopEntry(const QString& executablePath, bool handlesURLs)
{
    const std::optional<QString> program = desktopExecProgram(executablePath);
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
        // The call to arg() fills %1 alone: %u stays in the line for the launcher to replace with
        // a URL, and a %% inside the program is not read again as a marker.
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
    // Quoted only where the Exec key requires it: a launcher that splits the line itself (the generic mode of
    // xdg-open) takes quotes literally, and a plain path is read alike by every launcher.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // The percent sign is not in this set. It is doubled below but needs no quotes, so /opt/a%b
    // becomes /opt/a%%b, still bare.
    const bool needsQuotes =
        std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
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
        // The character follows whatever was put before it: a $ ends up behind two backslashes,
        // and a backslash becomes four. Reading the key as a string halves them, and undoing the
        // quotes then leaves the single character.
        quoted += c;
    }
    if (!needsQuotes)
        return quoted;
    return u'"' + quoted + u'"';
}

std::optional<QString> desktopExecProgram(const QString& executablePath)
{
    const std::optional<QString> argument = desktopExecArgument(executablePath);
    if (!argument || !executablePath.contains(u'%'))
        return argument;
    // This is reached only for a path with a percent sign, so /opt/a=b still starts directly,
    // while /opt/50%/app goes on to become env /opt/50%%/app.
    if (executablePath.contains(u'='))
        return std::nullopt;
    return QStringLiteral("env ") + *argument;
}

QString unwritableDesktopEntryFailure(const QString& executablePath)
{
    // The path can be escaped, so the refusal must have come from the test for % together with =
    // in desktopExecProgram(). Call this only after that function returned nothing, for it does
    // not check that itself.
    if (desktopExecArgument(executablePath))
        return QStringLiteral("Unable to write a desktop entry: the desktop cannot start a program whose path holds "
                              "both % and =. Move Vesperan to a folder without them.");
    return QStringLiteral("Unable to write a desktop entry: the application's path holds a control character.");
}

QByteArray withAddedAssociation(const QByteArray& mimeappsList, const QString& mimeType, const QString& desktopFileName)
{
    const QString section = QStringLiteral("[Added Associations]");
    const QString key = mimeType + u'=';
    QStringList lines = QString::fromUtf8(mimeappsList).split(u'\n');
    // A final newline leaves an empty last element. It is dropped here because each return adds
    // the newline again, and an empty file becomes an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    qsizetype sectionLine = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines.at(i).trimmed();
        if (trimmed == section) {
            sectionLine = i;
        } else if (sectionLine >= 0 && trimmed.startsWith(u'[')) {
            // The next group begins, so the search ends: the same key under another group, such as
            // the user's defaults, is neither matched nor changed.
            break;
        } else if (sectionLine >= 0 && trimmed.startsWith(key)) {
            QStringList handlers = trimmed.mid(key.size()).split(u';', Qt::SkipEmptyParts);
            // Removing the name before putting it in front avoids a duplicate and keeps the order
            // of the others: b;a; with a added becomes a;b;.
            handlers.removeAll(desktopFileName);
            handlers.prepend(desktopFileName);
            lines[i] = key + handlers.join(u';') + u';';
            return (lines.join(u'\n') + u'\n').toUtf8();
        }
    }
    const QString association = key + desktopFileName + u';';
    if (sectionLine < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(section);
        lines.append(association);
    } else {
        // Inserting directly below the header keeps the line inside its group even when other
        // groups follow.
        lines.insert(sectionLine + 1, association);
    }
    return (lines.join(u'\n') + u'\n').toUtf8();
}

std::optional<QString> installApplicationDesktopEntry(const QString& executablePath, const QString& applicationId)
{
    const QString fileName = applicationId + QStringLiteral(".desktop");
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/applications/") + fileName;
    const std::optional<QByteArray> entry = applicationDesktopEntry(executablePath, true);
    if (!entry)
        return unwritableDesktopEntryFailure(executablePath);
    // The entry is written before the association, so a failure here leaves mimeapps.list
    // untouched.
    if (std::optional<QString> failure = writeFileIfChanged(path, *entry))
        return failure;

    const QString listPath =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list");
    QFile list(listPath);
    QByteArray current;
    // A missing list counts as empty, but one that exists and cannot be opened ends the
    // installation: going on with empty text would replace the user's other associations.
    if (list.exists()) {
        if (!list.open(QIODevice::ReadOnly))
            return QStringLiteral("Unable to read %1: %2").arg(listPath, list.errorString());
        current = list.readAll();
        list.close();
    }
    return writeFileIfChanged(listPath,
                              withAddedAssociation(current, QStringLiteral("x-scheme-handler/vesper"), fileName));
}

QString applicationIconPath(const QString& applicationId)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/icons/hicolor/scalable/apps/") + applicationId + QStringLiteral(".svg");
}

std::optional<QString> installApplicationIcon(const QByteArray& svg, const QString& applicationId)
{
    return writeFileIfChanged(applicationIconPath(applicationId), svg);
}

} // namespace vesper::platform

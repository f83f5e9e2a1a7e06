/*
 * Keeps the desktop entry that starts the executable at login. status() and registerItem() build
 * the wanted text with the same applicationDesktopEntry() call and use the same path, so what one
 * writes the other recognises.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include "platform/FileWrite.h"
#include "platform/linux/ApplicationDesktopEntry.h"

#include <QFile>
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

LoginItem::Status XdgAutostartLoginItem::status() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return Status::notRegistered;
    // An entry for another executable (the application moved) is registered anew.
    const std::optional<QByteArray> expected = applicationDesktopEntry(m_executablePath, false);
    // The whole file must match byte for byte. An entry that differs in a single character counts
    // as not registered, and so does any file when no entry can be built for the executable.
    return expected && file.readAll() == *expected ? Status::enabled : Status::notRegistered;
}

std::optional<QString> XdgAutostartLoginItem::registerItem()
{
    const std::optional<QByteArray> entry = applicationDesktopEntry(m_executablePath, false);
    if (!entry)
        return unwritableDesktopEntryFailure(m_executablePath);
    return writeFileIfChanged(entryPath(), *entry);
}

} // namespace vesper::platform

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesper::platform {

/// The text of Vesperan's desktop entry for this executable. With a URL field code the entry also receives the
/// "vesper:" URLs the desktop hands to it. Nothing when the path holds a control character.
std::optional<QByteArray> applicationDesktopEntry(const QString& executablePath, bool handlesURLs);

/// One argument of a desktop entry's Exec key, so that it reaches the program unchanged: bare unless it holds a
/// character the key reserves, then quoted and escaped.
/// Nothing for an argument with a control character: a line break would end the key and start another.
std::optional<QString> desktopExecArgument(const QString& argument);

/// What installing or registering an entry for such a path returns.
QString unwritableDesktopEntryFailure();

/// The user's mimeapps.list text with desktopFileName first among the added associations of mimeType. Everything
/// else stays as it was, a default the user chose included. Browsers that ask the desktop for a scheme's handler
/// read this file, not the applications folder alone.
QByteArray withAddedAssociation(const QByteArray& mimeappsList, const QString& mimeType,
                                const QString& desktopFileName);

/// Installs the application's own entry (id com.vesper.app) in the user's applications folder, so the desktop
/// knows its name and icon and routes "vesper:" URLs to it, and names it as a handler of those URLs in the user's
/// mimeapps.list. Returns the failure's description, or nothing.
std::optional<QString> installApplicationDesktopEntry(const QString& executablePath, const QString& applicationId);

} // namespace vesper::platform

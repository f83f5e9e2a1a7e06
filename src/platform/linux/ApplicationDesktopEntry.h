#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesper::platform {

/// The text of Vesperan's desktop entry for this executable. With a URL field code the entry also receives the
/// "vesper:" URLs the desktop hands to it. Nothing when no entry can start the path (desktopExecProgram()).
std::optional<QByteArray> applicationDesktopEntry(const QString& executablePath, bool handlesURLs);

/// One argument of a desktop entry's Exec key, so that it reaches the program unchanged: bare unless it holds a
/// character the key reserves, then quoted and escaped.
/// Nothing for an argument with a control character: a line break would end the key and start another.
std::optional<QString> desktopExecArgument(const QString& argument);

/// The program part of an Exec key that starts this executable, as the desktops' launchers read it, GLib's among
/// them. GLib looks for the program's file before it undoes the %% that a literal % is written as, and so refuses a
/// path with a %: such a path is handed to env, which GLib finds, and reaches the program undone. Nothing for a
/// path with a control character (desktopExecArgument()), or with both % and =, which env would take for a
/// variable.
std::optional<QString> desktopExecProgram(const QString& executablePath);

/// What installing or registering an entry for a path that no entry can start returns: why, for the user.
QString unwritableDesktopEntryFailure(const QString& executablePath);

/// The user's mimeapps.list text with desktopFileName first among the added associations of mimeType. Everything
/// else stays as it was, a default the user chose included. Browsers that ask the desktop for a scheme's handler
/// read this file, not the applications folder alone.
QByteArray withAddedAssociation(const QByteArray& mimeappsList, const QString& mimeType,
                                const QString& desktopFileName);

/// Installs the application's own entry (id com.vesper.app) in the user's applications folder, so the desktop
/// knows its name and icon and routes "vesper:" URLs to it, and names it as a handler of those URLs in the user's
/// mimeapps.list. Returns the failure's description, or nothing.
std::optional<QString> installApplicationDesktopEntry(const QString& executablePath, const QString& applicationId);

/// Where the icon of this application id lives in the user's hicolor theme, beside the entries in the same data
/// folder: the desktop finds the entries' Icon= there.
QString applicationIconPath(const QString& applicationId);

/// Writes the application's scalable icon (SVG) there; a file that already says the same is left alone. Returns the
/// failure's description, or nothing.
std::optional<QString> installApplicationIcon(const QByteArray& svg, const QString& applicationId);

} // namespace vesper::platform

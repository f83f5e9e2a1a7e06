#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesper::platform {

/// The [Desktop Entry] group of one installed `.desktop` file, with the keys that identify an application.
struct DesktopEntry
{
    /// The desktop-file id without ".desktop" ("org.mozilla.firefox"): an application's bundle identifier.
    QString id;
    /// The file the entry was read from.
    QString path;
    QString type;
    /// The untranslated name.
    QString name;
    /// The translated names by locale as written in the key ("de", "pt_BR").
    QHash<QString, QString> localizedNames;
    QString icon;
    /// The Exec value, string escapes resolved; never run.
    QString exec;
    /// The file name of the program that Exec starts ("firefox-esr" for "/usr/bin/firefox-esr %u").
    QString program;
    QString tryExec;
    QString startupWMClass;
    bool noDisplay = false;
    bool hidden = false;

    bool operator==(const DesktopEntry&) const = default;

    /// A launchable application that has not been deleted by a Hidden entry.
    bool isApplication() const { return type == QStringLiteral("Application") && !hidden; }
    /// The name for a locale such as "de_DE": Name[de_DE], then Name[de], then Name.
    QString nameForLocale(const QString& localeName) const;
};

/// The absolute folders of a list of folders such as PATH or XDG_DATA_DIRS, in order, each once; relative ones are
/// invalid there and are left out.
QStringList absoluteFolderList(const QString& value);

/// Resolves the string escapes of a desktop-entry value: \s \n \t \r \\. Other backslashes stay as written.
QString unescapeDesktopValue(QStringView value);

/// The file name of the program an Exec value starts: its first word, or its first argument when that is
/// quoted ("\"/opt/My App/run\" %f" gives "run"). Empty when there is none. Nothing is run or expanded.
QString execProgramName(const QString& exec);

/// The desktop-file id of a file at this path relative to an applications folder: "kde/konsole.desktop"
/// gives "kde-konsole". Empty when the name does not end in ".desktop".
QString desktopFileId(const QString& relativePath);

/// Reads the [Desktop Entry] group of a desktop file's text; other groups and localized keys but Name are ignored.
/// Nothing when the text has no such group.
std::optional<DesktopEntry> parseDesktopEntry(const QByteArray& text, const QString& id, const QString& path);

/// The application with this id among the entries of these applications folders (most important first), if installed
/// and not hidden: what DesktopEntryIndex(directories).application(id) says, read from the files that can hold the id
/// alone rather than from every entry.
std::optional<DesktopEntry> installedApplication(const QStringList& directories, const QString& id);

/// The installed desktop entries: every `.desktop` file under the applications folders, an id found in an
/// earlier folder hiding the same id in later ones.
class DesktopEntryIndex
{
public:
    /// $XDG_DATA_HOME/applications (default ~/.local/share/applications), then each
    /// $XDG_DATA_DIRS/applications (default /usr/local/share:/usr/share), most important first.
    static QStringList standardDirectories();

    /// The index of the standard folders.
    DesktopEntryIndex();
    /// The index of these applications folders, most important first.
    explicit DesktopEntryIndex(const QStringList& directories);

    /// The folders read, most important first.
    const QStringList& directories() const { return m_directories; }
    /// Every entry that won its id, hidden ones included, in folder order and by id within a folder.
    const QList<DesktopEntry>& entries() const { return m_entries; }

    /// The application with this id, if installed and not hidden.
    std::optional<DesktopEntry> application(const QString& id) const;

    /// The entry of a running program: by StartupWMClass equal to the window's class or instance (ignoring
    /// case), else by an id equal to one of them (ignoring case), else by the executable's file name equal to
    /// the program of Exec or TryExec. Shown entries are preferred over NoDisplay ones at each step.
    std::optional<DesktopEntry> applicationForWindow(const QString& windowInstance, const QString& windowClass,
                                                     const QString& executableName) const;

    /// The applications a user can pick: launchable, not hidden and not marked NoDisplay, ordered by id.
    QList<DesktopEntry> installedApplications() const;

private:
    QStringList m_directories;
    QList<DesktopEntry> m_entries;
};

} // namespace vesper::platform

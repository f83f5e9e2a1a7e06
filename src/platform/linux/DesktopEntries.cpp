/*
 * Turns the `.desktop` files of the applications folders into entries and answers lookups by id,
 * by window or as a list. The index walks each folder once when it is built, passes a relative
 * path through desktopFileId and the file's text through parseDesktopEntry, and keeps the first
 * readable entry of each id. Its queries then work on that list in memory and do not see later
 * changes on disk. installedApplication goes the other way, from an id back to the paths that
 * could yield it, so its order of folders and paths has to agree with the index.
 */
#include "platform/linux/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <functional>

namespace vesper::platform {

namespace {

const QString kDesktopSuffix = QStringLiteral(".desktop");

/// The folders of a path-list variable; relative ones are invalid there and are ignored.
QStringList absoluteFolders(const QStringList& folders)
{
    QStringList absolute;
    for (const QString& folder : folders) {
        // Cleaning drops a trailing slash, so that "/usr/share/" and "/usr/share" compare equal
        // when duplicates are removed later.
        if (QDir::isAbsolutePath(folder))
            absolute.append(QDir::cleanPath(folder));
    }
    return absolute;
}

QString environmentOr(const char* variable, const QString& fallback)
{
    // A variable that is set but empty counts as unset and gives the fallback.
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? fallback : value;
}

/// The relative paths of the .desktop files under a folder, sorted so that the index is the same on every run.
QStringList desktopFilesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    const QDir base(folder);
    while (it.hasNext())
        files.append(base.relativeFilePath(it.next()));
    // The order decides which file wins when two in one folder give the same id, such as
    // "a-b.desktop" and "a/b.desktop".
    files.sort();
    return files;
}

/// The relative paths a file of this id may have in an applications folder: each dash may stand for a subfolder. Sorted
/// as desktopFilesUnder sorts them, so that the first one there is the one the index takes.
QStringList desktopFileCandidates(const QString& id)
{
    QStringList candidates{id};
    // Every dash doubles the list: "a-b-c" first adds "a/b-c", then "a-b/c" and "a/b/c". One
    // character replaces one, so dash positions found in the id hold in each candidate.
    for (qsizetype dash = id.indexOf(u'-'); dash >= 0; dash = id.indexOf(u'-', dash + 1)) {
        // Loops over a copy, because the loop body appends to the list itself.
        const QStringList withDash = candidates;
        for (QString candidate : withDash)
            candidates.append(candidate.replace(dash, 1, u'/'));
    }
    for (QString& candidate : candidates)
        candidate += kDesktopSuffix;
    // A dash sorts before a slash, so "a-b.desktop" is tried before "a/b.desktop".
    candidates.sort();
    return candidates;
}

/// The entry of the file at this path, when it can be read and has the group.
std::optional<DesktopEntry> readDesktopEntry(const QString& path, const QString& id)
{
    // A file that cannot be opened is treated like one without the group, and the callers go on to
    // the next file.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseDesktopEntry(file.readAll(), id, path);
}

} // namespace

QStringList absoluteFolderList(const QString& value)
{
    QStringList folders = absoluteFolders(value.split(u':', Qt::SkipEmptyParts));
    folders.removeDuplicates();
    return folders;
}

QString unescapeDesktopValue(QStringView value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == value.size()) {
            result += c;
            continue;
        }
        const QChar next = value[i + 1];
        switch (next.unicode()) {
        case 's':
            result += u' ';
            break;
        case 'n':
            result += u'\n';
            break;
        case 't':
            result += u'\t';
            break;
        case 'r':
            result += u'\r';
            break;
        case '\\':
            result += u'\\';
            break;
        default:
            // Not a string escape (a list's "\;", say): left for whoever reads the value as more than text.
            result += c;
            result += next;
            break;
        }
        // Steps over the character after the backslash too. Otherwise the second backslash of
        // `\\s` would start an escape of its own and give a space in place of the text `\s`.
        ++i;
    }
    return result;
}

QString execProgramName(const QString& exec)
{
    const QString text = exec.trimmed();
    QString program;
    // Expects a value whose string escapes are already resolved; the backslashes handled here
    // belong to the quoting of Exec, a second layer.
    if (text.startsWith(u'"')) {
        // Inside quotes a backslash escapes the next character; the closing quote ends the argument.
        for (qsizetype i = 1; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == u'"')
                break;
            if (c == u'\\' && i + 1 < text.size())
                program += text[++i];
            else
                program += c;
        }
    } else {
        const auto end = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
        program = QString(text.cbegin(), end - text.cbegin());
    }
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole word.
    return program.mid(program.lastIndexOf(u'/') + 1);
}

QString desktopFileId(const QString& relativePath)
{
    // The size check turns away a file named just ".desktop", whose id would be empty.
    if (!relativePath.endsWith(kDesktopSuffix) || relativePath.size() == kDesktopSuffix.size())
        return {};
    QString id = relativePath.chopped(kDesktopSuffix.size());
    id.replace(u'/', u'-');
    return id;
}

QString DesktopEntry::nameForLocale(const QString& localeName) const
{
    if (const auto exact = localizedNames.constFind(localeName); exact != localizedNames.cend())
        return *exact;
    // "de_DE" gives "de"; a name without an underscore stays whole, and this lookup then repeats
    // the one above.
    const QString language = localeName.section(u'_', 0, 0);
    if (const auto general = localizedNames.constFind(language); general != localizedNames.cend())
        return *general;
    return name;
}

std::optional<DesktopEntry> parseDesktopEntry(const QByteArray& text, const QString& id, const QString& path)
{
    DesktopEntry entry;
    entry.id = id;
    entry.path = path;
    bool inGroup = false;
    bool sawGroup = false;
    QSet<QString> seen;
    for (const QByteArray& rawLine : text.split('\n')) {
        // Trimming also removes the carriage return of files with Windows line ends.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // A repeated [Desktop Entry] group is not read again.
            inGroup = !sawGroup && line == QStringLiteral("[Desktop Entry]");
            sawGroup = sawGroup || inGroup;
            continue;
        }
        // The position is -1 without an equals sign and 0 when the key is missing; neither is a
        // usable line.
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || equals < 1)
            continue;
        const QString key = line.left(equals).trimmed();
        // A key given twice keeps its first value, as readers that stop at the first match see it.
        if (seen.contains(key))
            continue;
        // Recorded whatever the value is, so an empty first value also blocks later ones.
        seen.insert(key);
        // Trimmed before the escapes are resolved, so that a blank written as `\s` at either end
        // survives.
        const QString value = unescapeDesktopValue(QStringView(line).mid(equals + 1).trimmed());
        // The locale is what stands between the brackets: "Name[pt_BR]" has 11 characters, so
        // mid(5, 5) gives "pt_BR".
        if (key == QStringLiteral("Type"))
            entry.type = value;
        else if (key == QStringLiteral("Name"))
            entry.name = value;
        else if (key.startsWith(QStringLiteral("Name[")) && key.endsWith(u']'))
            entry.localizedNames.insert(key.mid(5, key.size() - 6), value);
        else if (key == QStringLiteral("Icon"))
            entry.icon = value;
        else if (key == QStringLiteral("Exec"))
            entry.exec = value;
        else if (key == QStringLiteral("TryExec"))
            entry.tryExec = value;
        else if (key == QStringLiteral("StartupWMClass"))
            entry.startupWMClass = value;
        else if (key == QStringLiteral("NoDisplay"))
            entry.noDisplay = value == QStringLiteral("true");
        else if (key == QStringLiteral("Hidden"))
            entry.hidden = value == QStringLiteral("true");
    }
    if (!sawGroup)
        return std::nullopt;
    // Done after the loop, once Exec has been read wherever it stands in the group; without an
    // Exec the program stays empty.
    entry.program = execProgramName(entry.exec);
    return entry;
}

QStringList DesktopEntryIndex::standardDirectories()
{
    QStringList directories =
        absoluteFolders({environmentOr("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"))});
    // The user's own folder stays in front of these, so an entry there hides a system one of the
    // same id.
    directories += absoluteFolderList(environmentOr("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")));
    for (QString& directory : directories)
        directory += QStringLiteral("/applications");
    directories.removeDuplicates();
    return directories;
}

DesktopEntryIndex::DesktopEntryIndex() : DesktopEntryIndex(standardDirectories()) {}

DesktopEntryIndex::DesktopEntryIndex(const QStringList& directories) : m_directories(directories)
{
    QSet<QString> ids;
    for (const QString& directory : m_directories) {
        for (const QString& relative : desktopFilesUnder(directory)) {
            const QString id = desktopFileId(relative);
            // The name filter ignores case while desktopFileId does not, so a file such as
            // "X.DESKTOP" arrives here with an empty id.
            if (id.isEmpty() || ids.contains(id))
                continue;
            if (std::optional<DesktopEntry> entry = readDesktopEntry(directory + u'/' + relative, id)) {
                // The id is taken only once the file has been read and has the group; a broken
                // file leaves it free for a later folder. Hidden entries do take it, which is how
                // one deletes an application of a later folder.
                ids.insert(id);
                m_entries.append(*entry);
            }
        }
    }
}

std::optional<DesktopEntry> DesktopEntryIndex::application(const QString& id) const
{
    // Ids are unique in the list, so the first match settles the answer, a hidden entry giving
    // nothing.
    for (const DesktopEntry& entry : m_entries) {
        if (entry.id == id)
            return entry.isApplication() ? std::optional(entry) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntryIndex::applicationForWindow(const QString& windowInstance,
                                                                    const QString& windowClass,
                                                                    const QString& executableName) const
{
    const auto isWindowName = [&](const QString& text) {
        // Without the check for empty text, an entry lacking StartupWMClass would match a window
        // that reports no class.
        return !text.isEmpty() && (text.compare(windowInstance, Qt::CaseInsensitive) == 0 ||
                                   text.compare(windowClass, Qt::CaseInsensitive) == 0);
    };
    // Strongest evidence first. The rules form the outer loop below, so a StartupWMClass match in
    // the last folder beats an id match in the first.
    const std::function<bool(const DesktopEntry&)> rules[] = {
        [&](const DesktopEntry& entry) { return isWindowName(entry.startupWMClass); },
        [&](const DesktopEntry& entry) { return isWindowName(entry.id); },
        [&](const DesktopEntry& entry) {
            // The program is compared with case, unlike the window names. TryExec may be a full
            // path, so it is cut down to its file name first.
            return !executableName.isEmpty() &&
                   (entry.program == executableName || execProgramName(entry.tryExec) == executableName);
        },
    };
    for (const auto& matches : rules) {
        // Starts afresh for each rule: a NoDisplay entry that matches by class is returned before
        // a shown one that matches only by id.
        const DesktopEntry* hiddenFromMenus = nullptr;
        for (const DesktopEntry& entry : m_entries) {
            if (!entry.isApplication() || !matches(entry))
                continue;
            if (!entry.noDisplay)
                return entry;
            // Keeps the first such entry, the one from the most important folder.
            if (!hiddenFromMenus)
                hiddenFromMenus = &entry;
        }
        if (hiddenFromMenus)
            return *hiddenFromMenus;
    }
    return std::nullopt;
}

QList<DesktopEntry> DesktopEntryIndex::installedApplications() const
{
    QList<DesktopEntry> applications;
    for (const DesktopEntry& entry : m_entries) {
        if (entry.isApplication() && !entry.noDisplay)
            applications.append(entry);
    }
    // Ids are unique here, so the order is fully determined and no longer depends on the folders.
    std::sort(applications.begin(), applications.end(),
              [](const DesktopEntry& a, const DesktopEntry& b) { return a.id < b.id; });
    return applications;
}

std::optional<DesktopEntry> installedApplication(const QStringList& directories, const QString& id)
{
    // An id of the index has its slashes turned into dashes. Accepting "kde/konsole" would find a
    // file that the index knows only as "kde-konsole".
    if (id.isEmpty() || id.contains(u'/'))
        return std::nullopt;
    const QStringList candidates = desktopFileCandidates(id);
    // Folders form the outer loop, so any spelling of the id in an earlier folder wins over every
    // spelling in a later one, as in the index.
    for (const QString& directory : directories) {
        for (const QString& relative : candidates) {
            const QString path = directory + u'/' + relative;
            if (!QFileInfo(path).isFile())
                continue;
            // The first entry of the id hides the later ones, a hidden one too.
            if (std::optional<DesktopEntry> entry = readDesktopEntry(path, id))
                return entry->isApplication() ? entry : std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace vesper::platform

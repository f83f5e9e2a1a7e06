#include "platform/SettingsStore.h"

#include "platform/FileWrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <utility>

namespace vesper::platform {

namespace {

constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

/// The folder of the user's settings files, as QSettings takes it.
QString userSettingsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : folder;
}

/// The text as UTF-8 in a block of its own length: the conversion leaves room for three bytes a character.
QByteArray compactUtf8(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    utf8.squeeze();
    return utf8;
}

/// Values of this length and longer are held compressed: JSON text shrinks to a tenth, in a millisecond or two for the
/// rules' half megabyte at each of their writes.
constexpr qsizetype kHeldCompressedFrom = 4096;
constexpr int kHeldCompressionLevel = 1;

/// QSettings keeps every file it has opened in a cache of its own for the life of the process, values and all (the
/// rules alone can be a megabyte, written again at each change), unless the file was empty when it last looked. The
/// scratch file is removed and QSettings made to look again: clearing and syncing instead would write the empty file
/// and flush it to the disk, on the start's path, only for the folder to be removed.
void forgetValues(QSettings& settings)
{
    QFile::remove(settings.fileName());
    settings.sync();
}

/// Values shorter than this are left to QSettings whatever they hold.
constexpr qsizetype kEscapedAheadFrom = 1024;
/// The start of a stand-in for a value escaped ahead: letters and digits only, which QSettings writes as they stand.
constexpr char kStandInPrefix[] = "VesperStandIn";

/// How QSettings writes a long value of the kinds the store holds (JSON documents as UTF-8 text), made here in one
/// pass: QSettings encodes it a character at a time, tens of milliseconds for the rules' half megabyte. Only for texts
/// whose form is certain: valid UTF-8 without control characters, not starting with '@' (QSettings marks those); a
/// backslash before each '"' and '\\', and the whole in quotes when it holds ';', ',' or '=' or starts or ends with a
/// space. Nothing for any other text, which QSettings then writes itself.
std::optional<QByteArray> escapedAhead(const QByteArray& utf8)
{
    if (utf8.size() < kEscapedAheadFrom || utf8.startsWith('@') || utf8.contains(kStandInPrefix))
        return std::nullopt;
    qsizetype escapes = 0;
    bool needsQuotes = utf8.startsWith(' ') || utf8.endsWith(' ');
    bool ascii = true;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return std::nullopt;
        ascii = ascii && byte < 0x80;
        escapes += (c == '"' || c == '\\') ? 1 : 0;
        needsQuotes = needsQuotes || c == ';' || c == ',' || c == '=';
    }
    // Bytes that are not UTF-8 reach QSettings as replacement characters: left to it.
    if (!ascii && QString::fromUtf8(utf8).toUtf8() != utf8)
        return std::nullopt;
    QByteArray escaped;
    escaped.reserve(utf8.size() + escapes + 2);
    if (needsQuotes)
        escaped += '"';
    // The stretches between the characters to escape are copied whole.
    const char* const end = utf8.cend();
    const char* from = utf8.cbegin();
    for (const char* at = from; at != end; ++at) {
        if (*at == '"' || *at == '\\') {
            escaped.append(from, at - from).append('\\');
            from = at;
        }
    }
    escaped.append(from, end - from);
    if (needsQuotes)
        escaped += '"';
    return escaped;
}

/// The text QSettings writes for the values into a scratch file at the path, the keys given a stand-in written with
/// their stand-in instead; nothing when QSettings could not write it.
std::optional<QByteArray> textWrittenByQSettings(const QString& path, const QMap<QString, QByteArray>& values,
                                                 const QMap<QString, QByteArray>& standIns)
{
    QSettings settings(path, QSettings::NativeFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const auto standIn = standIns.constFind(it.key());
        settings.setValue(it.key(),
                          standIn != standIns.cend() ? QString::fromLatin1(*standIn) : QString::fromUtf8(it.value()));
    }
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    // With no values QSettings writes no file at all: the text is then empty.
    QFile file(path);
    std::optional<QByteArray> text;
    if (!file.exists())
        text = QByteArray();
    else if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    forgetValues(settings);
    return text;
}

/// The values as the text of a settings file in the native format, written by QSettings itself into a scratch
/// folder beside the file (owner-only like it); nothing when QSettings could not write it. The long values escaped
/// ahead go in as stand-ins, replaced in QSettings' text afterwards.
std::optional<QByteArray> settingsFileText(const QString& folder, const QMap<QString, QByteArray>& values)
{
    const QTemporaryDir scratch(folder + QStringLiteral("/.settings-XXXXXX"));
    if (!scratch.isValid())
        return std::nullopt;
    const QString path = scratch.filePath(QStringLiteral("settings.conf"));
    QMap<QString, QByteArray> standIns;
    QMap<QString, QByteArray> escapedValues;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (std::optional<QByteArray> escaped = escapedAhead(it.value())) {
            standIns.insert(it.key(), kStandInPrefix + QByteArray::number(standIns.size()) + "x7Kq3Zw");
            escapedValues.insert(it.key(), std::move(*escaped));
        }
    }
    std::optional<QByteArray> text = textWrittenByQSettings(path, values, standIns);
    if (!text || standIns.isEmpty())
        return text;
    // Each stand-in is in the text once, as its key's value. A short value holding one too leaves it ambiguous:
    // QSettings then writes every value itself.
    for (const QByteArray& standIn : std::as_const(standIns)) {
        if (text->count(standIn) != 1)
            return textWrittenByQSettings(path, values, {});
    }
    for (auto it = standIns.cbegin(); it != standIns.cend(); ++it)
        text->replace(it.value(), escapedValues.value(it.key()));
    return text;
}

/// The values of the settings file at the path, and whether it read cleanly. QSettings reads a copy of it in a scratch
/// folder beside it, so that the copy is what QSettings keeps and then forgets; where no copy can be made there, the
/// file itself.
std::pair<QMap<QString, QByteArray>, bool> settingsFileValues(const QString& path)
{
    const auto read = [](QSettings& settings) {
        QMap<QString, QByteArray> values;
        for (const QString& key : settings.allKeys())
            values.insert(key, compactUtf8(settings.value(key).toString()));
        return std::pair(values, settings.status() != QSettings::FormatError);
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, true};
    const QTemporaryDir scratch(QFileInfo(path).absolutePath() + QStringLiteral("/.settings-XXXXXX"));
    QFile copy(scratch.filePath(QStringLiteral("settings.conf")));
    if (!scratch.isValid() || !copy.open(QIODevice::WriteOnly) || copy.write(file.readAll()) != file.size() ||
        !copy.flush()) {
        QSettings settings(path, QSettings::NativeFormat);
        return read(settings);
    }
    copy.close();
    QSettings settings(copy.fileName(), QSettings::NativeFormat);
    const auto values = read(settings);
    forgetValues(settings);
    return values;
}

} // namespace

bool isReadableSettingsText(const QByteArray& text)
{
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']'))
            continue;
        if (line.indexOf('=') > 0)
            continue;
        return false;
    }
    return true;
}

SettingsStore::SettingsStore() : SettingsStore(userFilePath()) {}

QString SettingsStore::userFilePath()
{
    // Where QSettings keeps the user's native file, named here rather than asked of a QSettings: one would read the
    // whole file, and QSettings would keep its text for the life of the process.
    return userSettingsFolder() + QStringLiteral("/Vesper/Vesperan.conf");
}

SettingsStore::SettingsStore(const QString& filePath) : m_path(filePath)
{
    // Earlier versions kept the same text in an INI file beside it: carry it over once.
    const QFileInfo file(filePath);
    QFile earlier(file.absolutePath() + u'/' + file.completeBaseName() + QStringLiteral(".ini"));
    if (!file.exists() && file.suffix() == QLatin1String("conf") && earlier.open(QIODevice::ReadOnly))
        writeFileAtomically(filePath, earlier.readAll(), FileAccess::ownerOnly);

    // Read once; from here on the store's values are what the file was last written with.
    auto [values, readCleanly] = settingsFileValues(filePath);
    for (auto it = values.begin(); it != values.end(); ++it)
        m_values.insert(it.key(), held(std::move(it.value())));
    keepUnreadableFile(readCleanly);
}

SettingsStore::HeldValue SettingsStore::held(QByteArray utf8)
{
    if (utf8.size() >= kHeldCompressedFrom) {
        QByteArray compressed = qCompress(utf8, kHeldCompressionLevel);
        if (compressed.size() < utf8.size()) {
            // Made in a block of the longest length it could have had.
            compressed.squeeze();
            return {std::move(compressed), true};
        }
    }
    return {std::move(utf8), false};
}

QByteArray SettingsStore::utf8Of(const HeldValue& value)
{
    return value.compressed ? qUncompress(value.bytes) : value.bytes;
}

void SettingsStore::keepUnreadableFile(bool readCleanly)
{
    QFile file(m_path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray original = file.readAll();
    if (readCleanly && isReadableSettingsText(original))
        return;
    // The next write replaces the file with what could be read of it: keep the user's original first.
    const QString copy = m_path + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!writeFileAtomically(copy, original, FileAccess::ownerOnly)) {
        m_unreadableFileNotice =
            QStringLiteral("The settings file could not be read completely; a copy was kept at ") + copy + u'.';
    } else {
        m_unreadableFileNotice = QStringLiteral("The settings file could not be read completely, and no copy of it "
                                                "could be kept at ") +
                                 copy + u'.';
    }
}

std::optional<QString> SettingsStore::takeUnreadableFileNotice()
{
    return std::exchange(m_unreadableFileNotice, std::nullopt);
}

std::optional<QString> SettingsStore::string(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return QString::fromUtf8(utf8Of(*it));
}

std::optional<QString> SettingsStore::write(QMap<QString, HeldValue> values)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    // The folder first, so that it keeps others out of whatever is inside.
    QDir().mkpath(folder);
    QFile::setPermissions(folder, kOwnerOnlyFolder);
    std::optional<QByteArray> text;
    {
        // The long values as text only while the file's text is made.
        QMap<QString, QByteArray> utf8;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            utf8.insert(it.key(), utf8Of(it.value()));
        text = settingsFileText(folder, utf8);
    }
    if (!text || writeFileAtomically(m_path, *text, FileAccess::ownerOnly))
        return QStringLiteral("the settings file cannot be written.");
    m_values = std::move(values);
    m_revision = freshRevision();
    return std::nullopt;
}

std::optional<QString> SettingsStore::setString(const QString& key, const QString& value)
{
    QMap<QString, HeldValue> values = m_values;
    values.insert(key, held(compactUtf8(value)));
    return write(std::move(values));
}

bool SettingsStore::contains(const QString& key) const
{
    return m_values.contains(key);
}

void SettingsStore::remove(const QString& key)
{
    QMap<QString, HeldValue> values = m_values;
    if (values.remove(key) > 0)
        write(std::move(values));
}

QString SettingsStore::fileName() const
{
    return m_path;
}

} // namespace vesper::platform

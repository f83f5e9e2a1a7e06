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

#include <algorithm>
#include <array>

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

/// How escapedAhead writes a text: whether in quotes, and how many characters it escapes.
struct EscapedForm
{
    bool quoted = false;
    qsizetype escapes = 0;
};

/// What escapedForm looks for in a byte, looked up rather than tested: the rules' half megabyte goes through it at
/// each write and at the start's read.
enum ByteKind : unsigned char { kControl = 1, kEscaped = 2, kQuotedFor = 4, kNotAscii = 8 };
constexpr std::array<unsigned char, 256> kByteKinds = [] {
    std::array<unsigned char, 256> kinds{};
    for (int byte = 0; byte < 0x20; ++byte)
        kinds[byte] = kControl;
    kinds[0x7F] = kControl;
    kinds['"'] = kinds['\\'] = kEscaped;
    kinds[';'] = kinds[','] = kinds['='] = kQuotedFor;
    for (int byte = 0x80; byte < 0x100; ++byte)
        kinds[byte] = kNotAscii;
    return kinds;
}();

unsigned char kindOf(char c)
{
    return kByteKinds[static_cast<unsigned char>(c)];
}

/// How QSettings writes a long value of the kinds the store holds (JSON documents as UTF-8 text), when it is certain:
/// valid UTF-8 without control characters, not starting with '@' (QSettings marks those); a backslash before each
/// '"' and '\\', and the whole in quotes when it holds ';', ',' or '=' or starts or ends with a space. Nothing for any
/// other text, which QSettings then writes and reads itself.
std::optional<EscapedForm> escapedForm(QByteArrayView utf8)
{
    if (utf8.size() < kEscapedAheadFrom || utf8.startsWith('@') || utf8.contains(kStandInPrefix))
        return std::nullopt;
    unsigned char seen = 0;
    qsizetype escapes = 0;
    for (const char c : utf8) {
        const unsigned char kind = kindOf(c);
        seen |= kind;
        escapes += kind >> 1 & 1;
    }
    if (seen & kControl)
        return std::nullopt;
    // Bytes that are not UTF-8 reach QSettings as replacement characters: left to it.
    if ((seen & kNotAscii) && QString::fromUtf8(utf8).toUtf8() != utf8)
        return std::nullopt;
    return EscapedForm{.quoted = utf8.startsWith(' ') || utf8.endsWith(' ') || (seen & kQuotedFor), .escapes = escapes};
}

/// The long value as QSettings writes it (see escapedForm), made here in one pass: QSettings encodes it a character
/// at a time, tens of milliseconds for the rules' half megabyte.
std::optional<QByteArray> escapedAhead(const QByteArray& utf8)
{
    const std::optional<EscapedForm> form = escapedForm(utf8);
    if (!form)
        return std::nullopt;
    QByteArray escaped;
    escaped.reserve(utf8.size() + form->escapes + 2);
    if (form->quoted)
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
    if (form->quoted)
        escaped += '"';
    return escaped;
}

/// The value a long value's text in the file stands for when it is exactly what escapedAhead writes for it, read in
/// one pass: QSettings reads it a character at a time, into UTF-16. Nothing for any other text.
std::optional<QByteArray> unescapedAhead(QByteArrayView raw)
{
    const bool quoted = raw.size() >= 2 && raw.startsWith('"') && raw.endsWith('"');
    const QByteArrayView body = quoted ? raw.sliced(1, raw.size() - 2) : raw;
    // Written in place: appending stretch by stretch costs more than the copying itself for JSON's many quotes.
    QByteArray utf8(body.size(), Qt::Uninitialized);
    char* out = utf8.data();
    const char* const end = body.end();
    const char* from = body.begin();
    for (const char* at = from; at != end; ++at) {
        if (!(kindOf(*at) & kEscaped))
            continue;
        // A '"' of its own is a quote of QSettings' reading; a backslash escapes only '"' and '\\' here.
        if (*at == '"' || at + 1 == end || !(kindOf(at[1]) & kEscaped))
            return std::nullopt;
        out = std::copy(from, at, out);
        from = ++at;
    }
    out = std::copy(from, end, out);
    utf8.truncate(out - utf8.constData());
    // Every '"' and '\\' of the value came escaped: it is escapedAhead's text if the quotes are its own.
    const std::optional<EscapedForm> form = escapedForm(utf8);
    if (!form || form->quoted != quoted)
        return std::nullopt;
    return utf8;
}

/// The stand-in for the long value numbered so, in a text that holds no stand-in of its own.
QByteArray standIn(qsizetype number)
{
    return kStandInPrefix + QByteArray::number(number) + "x7Kq3Zw";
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
            standIns.insert(it.key(), standIn(standIns.size()));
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

/// Whether a key is written in the file as it stands and holds nothing that QSettings' reading of a line looks at.
bool isPlainKey(QByteArrayView key)
{
    return !key.isEmpty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_' || c == '/' || c == '%';
    });
}

/// A settings file's text with each long value on a "key=value" line of its own that escapedAhead wrote (see
/// unescapedAhead) replaced by a stand-in, and those values by their stand-ins.
std::pair<QByteArray, QMap<QByteArray, QByteArray>> setAsideLongValues(const QByteArray& text)
{
    QMap<QByteArray, QByteArray> values;
    if (text.contains(kStandInPrefix))
        return {text, values};
    QByteArray rest;
    qsizetype copiedTo = 0;
    for (qsizetype lineStart = 0; lineStart < text.size();) {
        qsizetype lineEnd = text.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QByteArrayView line = QByteArrayView(text).sliced(lineStart, lineEnd - lineStart);
        const qsizetype equals = line.indexOf('=');
        if (equals > 0 && line.size() - equals - 1 >= kEscapedAheadFrom && isPlainKey(line.first(equals))) {
            if (std::optional<QByteArray> value = unescapedAhead(line.sliced(equals + 1))) {
                const QByteArray name = standIn(values.size());
                rest.append(text.constData() + copiedTo, lineStart + equals + 1 - copiedTo).append(name);
                copiedTo = lineEnd;
                values.insert(name, std::move(*value));
            }
        }
        lineStart = lineEnd + 1;
    }
    if (values.isEmpty())
        return {text, values};
    rest.append(text.constData() + copiedTo, text.size() - copiedTo);
    return {rest, values};
}

/// Gives the keys whose value QSettings read as a stand-in the value set aside for it; false, with the values left
/// as they are, unless each stand-in was exactly one key's whole value and no value held one otherwise.
bool putBack(QMap<QString, QByteArray>& values, QMap<QByteArray, QByteArray> setAside)
{
    QList<std::pair<QString, QByteArray>> found;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!it.value().contains(kStandInPrefix))
            continue;
        if (!setAside.contains(it.value()))
            return false;
        found.append({it.key(), it.value()});
    }
    if (found.size() != setAside.size())
        return false;
    for (const auto& [key, name] : std::as_const(found))
        values.insert(key, setAside.take(name));
    return setAside.isEmpty();
}

/// The values QSettings reads in a settings file, and whether it read cleanly.
std::pair<QMap<QString, QByteArray>, bool> valuesRead(QSettings& settings)
{
    QMap<QString, QByteArray> values;
    for (const QString& key : settings.allKeys())
        values.insert(key, compactUtf8(settings.value(key).toString()));
    return {values, settings.status() != QSettings::FormatError};
}

/// The values QSettings reads in this text, through a copy of it in a scratch folder in the folder, so that the copy
/// is what QSettings keeps and then forgets; nothing when no copy can be made there.
std::optional<std::pair<QMap<QString, QByteArray>, bool>> valuesOfCopy(const QString& folder, const QByteArray& text)
{
    const QTemporaryDir scratch(folder + QStringLiteral("/.settings-XXXXXX"));
    QFile copy(scratch.filePath(QStringLiteral("settings.conf")));
    if (!scratch.isValid() || !copy.open(QIODevice::WriteOnly) || copy.write(text) != text.size() || !copy.flush())
        return std::nullopt;
    copy.close();
    QSettings settings(copy.fileName(), QSettings::NativeFormat);
    auto values = valuesRead(settings);
    forgetValues(settings);
    return values;
}

/// What a settings file holds, as read.
struct FileValues
{
    QMap<QString, QByteArray> values;
    bool readCleanly = true;
    /// The file's own text; nothing when it could not be opened.
    std::optional<QByteArray> text;
};

/// The values of the settings file at the path. QSettings reads a copy of it beside it (see valuesOfCopy), the long
/// values it holds as they were written set aside; where no copy can be made there, the file itself.
FileValues settingsFileValues(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    FileValues fileValues;
    fileValues.text = file.readAll();
    const QString folder = QFileInfo(path).absolutePath();
    auto [rest, setAside] = setAsideLongValues(*fileValues.text);
    std::optional<std::pair<QMap<QString, QByteArray>, bool>> read;
    if (!setAside.isEmpty()) {
        read = valuesOfCopy(folder, rest);
        if (read && !putBack(read->first, std::move(setAside)))
            read.reset();
    }
    if (!read)
        read = valuesOfCopy(folder, *fileValues.text);
    if (!read) {
        QSettings settings(path, QSettings::NativeFormat);
        read = valuesRead(settings);
    }
    std::tie(fileValues.values, fileValues.readCleanly) = std::move(*read);
    return fileValues;
}

} // namespace

bool isReadableSettingsText(const QByteArray& text)
{
    // Line by line in place: the rules' line alone is half a megabyte.
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = QByteArrayView(text).sliced(start, end - start).trimmed();
        start = end + 1;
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
    read(nullptr, nullptr);
}

SettingsStore::SettingsStore(const QString& filePath, const QString& key, std::optional<QByteArray>& utf8Read)
    : m_path(filePath)
{
    read(&key, &utf8Read);
}

void SettingsStore::read(const QString* key, std::optional<QByteArray>* utf8Read)
{
    // Earlier versions kept the same text in an INI file beside it: carry it over once.
    const QFileInfo file(m_path);
    QFile earlier(file.absolutePath() + u'/' + file.completeBaseName() + QStringLiteral(".ini"));
    if (!file.exists() && file.suffix() == QLatin1String("conf") && earlier.open(QIODevice::ReadOnly))
        writeFileAtomically(m_path, earlier.readAll(), FileAccess::ownerOnly);

    // Read once; from here on the store's values are what the file was last written with.
    FileValues read = settingsFileValues(m_path);
    for (auto it = read.values.begin(); it != read.values.end(); ++it) {
        if (key && it.key() == *key)
            *utf8Read = it.value();
        m_values.insert(it.key(), held(std::move(it.value())));
    }
    if (read.text && !(read.readCleanly && isReadableSettingsText(*read.text)))
        m_unreadableText = std::move(read.text);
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
    // A value read from the file may have come in a block longer than itself.
    utf8.squeeze();
    return {std::move(utf8), false};
}

QByteArray SettingsStore::utf8Of(const HeldValue& value)
{
    return value.compressed ? qUncompress(value.bytes) : value.bytes;
}

bool SettingsStore::keepUnreadableFile()
{
    if (!m_unreadableText)
        return true;
    // One copy of one text: a start that could not repair the file (or a write that failed) finds its copy there. A
    // start killed while it kept its copy left only the copy's temporary file, which is no copy: the file itself was
    // not written after it, so a real copy is kept now and the temporary one goes.
    const QFileInfo file(m_path);
    const QDir folder = file.absoluteDir();
    QStringList leftovers;
    bool kept = false;
    for (const QFileInfo& earlier :
         folder.entryInfoList({file.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files)) {
        if (isAtomicWriteTemporary(earlier.fileName())) {
            leftovers.append(earlier.absoluteFilePath());
            continue;
        }
        QFile copy(earlier.absoluteFilePath());
        kept = kept || (earlier.size() == m_unreadableText->size() && copy.open(QIODevice::ReadOnly) &&
                        copy.readAll() == *m_unreadableText);
    }
    if (!kept) {
        const QString stamped = m_path + QStringLiteral(".unreadable-") +
                                QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // Another text kept within the same second keeps its copy.
        QString copy = stamped;
        for (int number = 2; QFileInfo::exists(copy); ++number)
            copy = stamped + u'-' + QString::number(number);
        if (writeFileAtomically(copy, *m_unreadableText, FileAccess::ownerOnly)) {
            m_unreadableFileNotice = QStringLiteral("The settings file could not be read completely, and no copy of "
                                                    "it could be kept at ") +
                                     copy + u'.';
            return false;
        }
        m_unreadableFileNotice =
            QStringLiteral("The settings file could not be read completely; a copy was kept at ") + copy + u'.';
    }
    for (const QString& leftover : leftovers)
        QFile::remove(leftover);
    m_unreadableText.reset();
    return true;
}

void SettingsStore::repairUnreadableFile()
{
    if (!m_unreadableText || !keepUnreadableFile())
        return;
    // The same values as before: what was decoded ahead of this write still stands for them.
    const quint64 revision = m_revision;
    if (write(m_values) == std::nullopt)
        m_revision = revision;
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
    // The next write replaces the file with what could be read of it: the user's original is kept first.
    keepUnreadableFile();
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

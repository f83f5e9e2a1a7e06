#include "platform/SettingsStore.h"

#include "platform/FileWrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSettings>

#include <cctype>
#include <utility>

namespace vesper::platform {

namespace {

constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

void appendHex(QByteArray& text, uint value, int digits)
{
    text += QByteArray::number(value, 16).toUpper().rightJustified(digits, '0');
}

/// A key as QSettings writes one: letters, digits, '_', '-' and '.' as they are, '/' as '\', others escaped.
QByteArray escapedKey(const QString& key)
{
    QByteArray text;
    for (const QChar c : key) {
        const char16_t unit = c.unicode();
        if (unit == u'/') {
            text += '\\';
        } else if ((unit < 0x80 && std::isalnum(int(unit))) || unit == u'_' || unit == u'-' || unit == u'.') {
            text += char(unit);
        } else if (unit <= 0xFF) {
            text += '%';
            appendHex(text, unit, 2);
        } else {
            text += "%U";
            appendHex(text, unit, 4);
        }
    }
    return text;
}

/// A text value, always quoted so that no ',' makes it a list: printable ASCII as it is, '"' and '\' escaped, every
/// other character as a \x escape, and a hex digit right after one escaped too so that it does not extend it.
QByteArray quotedValue(const QString& value)
{
    // QSettings reads a leading '@' as the mark of a typed value; a doubled one stands for the character.
    const QString text = value.startsWith(u'@') ? u'@' + value : value;
    QByteArray quoted = "\"";
    bool afterHexEscape = false;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'"' || unit == u'\\') {
            quoted += '\\';
            quoted += char(unit);
            afterHexEscape = false;
        } else if (unit >= 0x20 && unit < 0x7F && !(afterHexEscape && isHexDigit(unit))) {
            quoted += char(unit);
            afterHexEscape = false;
        } else {
            quoted += "\\x";
            quoted += QByteArray::number(uint(unit), 16);
            afterHexEscape = true;
        }
    }
    quoted += '"';
    return quoted;
}

/// The values as the text of a settings file in the native format, which QSettings reads back as the same keys and
/// texts.
QByteArray settingsFileText(const QMap<QString, QString>& values)
{
    QByteArray text = "[General]\n";
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        text += escapedKey(it.key()) + '=' + quotedValue(it.value()) + '\n';
    return text;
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

SettingsStore::SettingsStore()
    : SettingsStore(
          QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vesper"), QStringLiteral("Vesperan"))
              .fileName())
{
}

SettingsStore::SettingsStore(const QString& filePath) : m_path(filePath)
{
    // Earlier versions kept the same text in an INI file beside it: carry it over once.
    const QFileInfo file(filePath);
    QFile earlier(file.absolutePath() + u'/' + file.completeBaseName() + QStringLiteral(".ini"));
    if (!file.exists() && file.suffix() == QLatin1String("conf") && earlier.open(QIODevice::ReadOnly))
        writeFileAtomically(filePath, earlier.readAll(), FileAccess::ownerOnly);

    // Read once; from here on the store's values are what the file was last written with.
    const QSettings settings(filePath, QSettings::NativeFormat);
    for (const QString& key : settings.allKeys())
        m_values.insert(key, settings.value(key).toString());
    keepUnreadableFile(settings.status() != QSettings::FormatError);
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
    return *it;
}

std::optional<QString> SettingsStore::write(QMap<QString, QString> values)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    // The folder first, so that it keeps others out of whatever is inside.
    QDir().mkpath(folder);
    QFile::setPermissions(folder, kOwnerOnlyFolder);
    if (writeFileAtomically(m_path, settingsFileText(values), FileAccess::ownerOnly))
        return QStringLiteral("the settings file cannot be written.");
    m_values = std::move(values);
    return std::nullopt;
}

std::optional<QString> SettingsStore::setString(const QString& key, const QString& value)
{
    QMap<QString, QString> values = m_values;
    values.insert(key, value);
    return write(std::move(values));
}

bool SettingsStore::contains(const QString& key) const
{
    return m_values.contains(key);
}

void SettingsStore::remove(const QString& key)
{
    QMap<QString, QString> values = m_values;
    if (values.remove(key) > 0)
        write(std::move(values));
}

QString SettingsStore::fileName() const
{
    return m_path;
}

} // namespace vesper::platform

#include "platform/SettingsStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace vesper::platform {

namespace {

constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString statusText(QSettings::Status status)
{
    switch (status) {
    case QSettings::NoError:
        break;
    case QSettings::AccessError:
        return QStringLiteral("the settings file cannot be written.");
    case QSettings::FormatError:
        return QStringLiteral("the settings file is not in a readable format.");
    }
    return QString();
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

SettingsStore::SettingsStore(const QString& filePath)
{
    // Earlier versions kept the same text in an INI file beside it: carry it over once.
    const QFileInfo file(filePath);
    const QString earlier = file.absolutePath() + u'/' + file.completeBaseName() + QStringLiteral(".ini");
    if (!file.exists() && file.suffix() == QLatin1String("conf") && QFile::exists(earlier) &&
        QFile::copy(earlier, filePath))
        QFile::setPermissions(filePath, kOwnerOnlyFile);
    m_settings = std::make_unique<QSettings>(filePath, QSettings::NativeFormat);
    keepUnreadableFile();
}

void SettingsStore::keepUnreadableFile()
{
    const QString path = m_settings->fileName();
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    if (m_settings->status() != QSettings::FormatError && isReadableSettingsText(file.readAll()))
        return;
    // The next write replaces the file with what could be read of it: keep the user's original first.
    const QString copy = path + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (QFile::copy(path, copy)) {
        QFile::setPermissions(copy, kOwnerOnlyFile);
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
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> SettingsStore::sync()
{
    const QFileInfo file(m_settings->fileName());
    // The folder first, so the file is never readable by others, not even between its writing and its chmod.
    QDir().mkpath(file.absolutePath());
    QFile::setPermissions(file.absolutePath(), kOwnerOnlyFolder);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        return statusText(m_settings->status());
    if (!QFile::setPermissions(file.absoluteFilePath(), kOwnerOnlyFile))
        return QStringLiteral("the settings file's permissions cannot be set.");
    return std::nullopt;
}

std::optional<QString> SettingsStore::setString(const QString& key, const QString& value)
{
    const QVariant previous = m_settings->value(key);
    m_settings->setValue(key, value);
    if (std::optional<QString> failure = sync()) {
        // Not stored: the value read back must not claim otherwise.
        if (previous.isValid())
            m_settings->setValue(key, previous);
        else
            m_settings->remove(key);
        return failure;
    }
    return std::nullopt;
}

bool SettingsStore::contains(const QString& key) const
{
    return m_settings->contains(key);
}

void SettingsStore::remove(const QString& key)
{
    m_settings->remove(key);
    sync();
}

QString SettingsStore::fileName() const
{
    return m_settings->fileName();
}

} // namespace vesper::platform

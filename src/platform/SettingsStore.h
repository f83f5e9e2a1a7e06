#pragma once

#include "platform/KeyValueStore.h"

#include <QMap>

namespace vesper::platform {

/// KeyValueStore over a file in QSettings' native format, read with QSettings: organisation "Vesper", application
/// "Vesperan" (on Linux ~/.config/Vesper/Vesperan.conf). Every write replaces the file whole at once, since the process
/// may be killed, and is judged by its own result alone: a write that failed leaves the values as the file has them,
/// and does not hold back any later write. The file and its folder are readable by their owner only: they hold the
/// user's rules and history records.
class SettingsStore final : public KeyValueStore
{
public:
    /// The user's own settings file.
    SettingsStore();
    /// Where the user's own settings file is.
    static QString userFilePath();
    /// A settings file at an explicit path.
    explicit SettingsStore(const QString& filePath);

    std::optional<QString> string(const QString& key) const override;
    std::optional<QString> setString(const QString& key, const QString& value) override;
    bool contains(const QString& key) const override;
    void remove(const QString& key) override;
    std::optional<quint64> revision() const override { return m_revision; }

    /// The file that backs this store.
    QString fileName() const;
    /// When the file existed but did not read cleanly: where a copy of it was kept before anything replaces it,
    /// as a text for the user. Said once: the next call gives nothing.
    std::optional<QString> takeUnreadableFileNotice();

private:
    /// A value as the store holds it: UTF-8, compressed when long. The rules are one value of up to a megabyte, held
    /// for the life of the process and read back whole only at start.
    struct HeldValue
    {
        QByteArray bytes;
        bool compressed = false;
    };
    static HeldValue held(QByteArray utf8);
    static QByteArray utf8Of(const HeldValue& value);

    void keepUnreadableFile(bool readCleanly);
    /// Writes these values as the whole file; the store takes them only when the file did.
    std::optional<QString> write(QMap<QString, HeldValue> values);

    QString m_path;
    QMap<QString, HeldValue> m_values;
    std::optional<QString> m_unreadableFileNotice;
    quint64 m_revision = freshRevision();
};

/// Whether a settings file's text reads cleanly as QSettings' native format on Linux: every line blank, a comment, a
/// "[section]" or a "key=value".
bool isReadableSettingsText(const QByteArray& text);

} // namespace vesper::platform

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
    /// A settings file at an explicit path, and the value under the key as the file has it, as UTF-8 (nothing when
    /// it holds none): for the start's one reading of the rules, which the store holds compressed from then on.
    SettingsStore(const QString& filePath, const QString& key, std::optional<QByteArray>& utf8Read);

    std::optional<QString> string(const QString& key) const override;
    std::optional<QString> setString(const QString& key, const QString& value) override;
    bool contains(const QString& key) const override;
    void remove(const QString& key) override;
    std::optional<quint64> revision() const override { return m_revision; }

    /// The file that backs this store.
    QString fileName() const;
    /// When the file existed but did not read cleanly: keeps a copy of it beside it (a copy of the very same text
    /// kept earlier serves), then writes what could be read, so that the next reading is clean. Reading alone never
    /// changes the file, since a start that only hands its arguments to the running one must leave it alone: the
    /// instance that runs calls this once. A write keeps the copy first too.
    void repairUnreadableFile();
    /// Where a copy of the file that did not read cleanly was kept, as a text for the user, once it was kept; nothing
    /// when a copy of the same text was there already (its start said so). Said once: the next call gives nothing.
    std::optional<QString> takeUnreadableFileNotice();

private:
    /// A value as the store holds it: UTF-8, compressed when long. The rules are one value of up to a megabyte, held
    /// for the life of the process: the start takes them as read, and they are uncompressed again only at writes and
    /// later reloads.
    struct HeldValue
    {
        QByteArray bytes;
        bool compressed = false;
    };
    static HeldValue held(QByteArray utf8);
    static QByteArray utf8Of(const HeldValue& value);

    /// Reads the file, giving the value under the key as UTF-8 when asked.
    void read(const QString* key, std::optional<QByteArray>* utf8Read);
    /// Keeps a copy of the file's original text when it did not read cleanly and none is kept yet; false when it
    /// could not be kept.
    bool keepUnreadableFile();
    /// Writes these values as the whole file; the store takes them only when the file did.
    std::optional<QString> write(QMap<QString, HeldValue> values);

    QString m_path;
    QMap<QString, HeldValue> m_values;
    /// The file's text while it did not read cleanly and no copy of it is kept.
    std::optional<QByteArray> m_unreadableText;
    std::optional<QString> m_unreadableFileNotice;
    quint64 m_revision = freshRevision();
};

/// Whether a settings file's text reads cleanly as QSettings' native format on Linux: every line blank, a comment, a
/// "[section]" or a "key=value".
bool isReadableSettingsText(const QByteArray& text);

} // namespace vesper::platform

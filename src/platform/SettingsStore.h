#pragma once

#include "platform/KeyValueStore.h"

#include <QSettings>

#include <memory>

namespace vesper::platform {

/// KeyValueStore over QSettings: organisation "Vesper", application "Vesperan"
/// (on Linux ~/.config/Vesper/Vesperan.conf). Every write is synced at once, since the process may be killed.
class SettingsStore final : public KeyValueStore
{
public:
    /// The user's own settings file.
    SettingsStore();
    /// A settings file at an explicit path (INI format).
    explicit SettingsStore(const QString& filePath);

    std::optional<QString> string(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    bool contains(const QString& key) const override;
    void remove(const QString& key) override;

    /// The file that backs this store.
    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace vesper::platform

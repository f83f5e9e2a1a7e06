#pragma once

#include "platform/KeyValueStore.h"

#include <QHash>

namespace vesper::platform::doubles {

/// A KeyValueStore that lives in memory and counts its writes, so tests can tell whether something was saved.
class InMemoryKeyValueStore final : public KeyValueStore
{
public:
    std::optional<QString> string(const QString& key) const override;
    std::optional<QString> setString(const QString& key, const QString& value) override;
    bool contains(const QString& key) const override { return m_values.contains(key); }
    void remove(const QString& key) override;
    std::optional<quint64> revision() const override { return m_revision; }

    /// Number of writes (set or remove) made to the key so far, failed ones included.
    int writeCount(const QString& key) const { return m_writeCounts.value(key); }

    /// What every write fails with while set; the value is then not stored.
    std::optional<QString> writeFailure;

private:
    QHash<QString, QString> m_values;
    QHash<QString, int> m_writeCounts;
    quint64 m_revision = freshRevision();
};

} // namespace vesper::platform::doubles

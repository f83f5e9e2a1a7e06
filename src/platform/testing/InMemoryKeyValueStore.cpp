/*
 * Keeps values, write counts and a revision in memory; the revision is renewed only when a write
 * or removal takes effect.
 */
#include "platform/testing/InMemoryKeyValueStore.h"

namespace vesper::platform::doubles {

std::optional<QString> InMemoryKeyValueStore::string(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> InMemoryKeyValueStore::setString(const QString& key, const QString& value)
{
    ++m_writeCounts[key];
    if (writeFailure)
        return writeFailure;
    m_values.insert(key, value);
    m_revision = freshRevision();
    return std::nullopt;
}

void InMemoryKeyValueStore::remove(const QString& key)
{
    // Removing an absent key leaves the revision alone but still counts as a write.
    if (m_values.remove(key))
        m_revision = freshRevision();
    ++m_writeCounts[key];
}

} // namespace vesper::platform::doubles

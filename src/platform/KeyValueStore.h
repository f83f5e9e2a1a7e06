#pragma once

#include <QString>

#include <atomic>
#include <optional>

namespace vesper::platform {

/// The user's small persistent settings: one value per key, written through at once.
class KeyValueStore
{
public:
    virtual ~KeyValueStore() = default;

    /// The text stored under the key, or nothing when the key holds no value.
    virtual std::optional<QString> string(const QString& key) const = 0;
    /// Stores the text under the key and makes it durable before returning. Returns why it could not, if it
    /// could not: the value is then not stored.
    virtual std::optional<QString> setString(const QString& key, const QString& value) = 0;
    virtual bool contains(const QString& key) const = 0;
    virtual void remove(const QString& key) = 0;
    /// A number naming what the store holds now: another after every write, and never one that another store of the
    /// process had; nothing from a store that keeps none. What was read at a revision still holds while it stays.
    virtual std::optional<quint64> revision() const { return std::nullopt; }

protected:
    /// A revision not given out before in this process.
    static quint64 freshRevision()
    {
        static std::atomic<quint64> last{0};
        return ++last;
    }
};

} // namespace vesper::platform

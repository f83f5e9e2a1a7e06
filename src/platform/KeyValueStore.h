#pragma once

#include <QString>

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
};

} // namespace vesper::platform

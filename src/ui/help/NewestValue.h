#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace vesper::ui {

/// One value handed from one thread to another where only the newest counts: a value put replaces the one not yet
/// taken, so a taker that falls behind finds one value waiting, never a queue of them. put() says when the slot was
/// empty, so that the taker is told once for any number of values put before it takes.
template <typename Value> class NewestValue
{
public:
    /// Keeps the value in place of any not yet taken; true when none was waiting.
    bool put(Value value)
    {
        std::optional<Value> replaced;
        {
            std::lock_guard lock(m_mutex);
            replaced = std::exchange(m_value, std::move(value));
        }
        // The value it replaces goes outside the lock: a frame's memory can take a while to give back.
        return !replaced.has_value();
    }

    /// The value waiting, which leaves the slot empty; nothing when none waits.
    std::optional<Value> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_value, std::nullopt);
    }

    bool hasValue() const
    {
        std::lock_guard lock(m_mutex);
        return m_value.has_value();
    }

private:
    mutable std::mutex m_mutex;
    std::optional<Value> m_value;
};

} // namespace vesper::ui

#pragma once

#include "platform/Date.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace vesper {

/// Why a rule operation changed nothing: the text for the error banner, or none when the operation declines
/// without a word (an invalid start duration, an id that no rule has).
struct Refusal
{
    std::optional<QString> message{};

    static Refusal saying(QString text) { return Refusal{std::move(text)}; }
    static Refusal silent() { return Refusal{}; }

    bool operator==(const Refusal&) const = default;
};

/// The outcome of a rule operation's checks, run in their fixed order: the value to store, or the first
/// failing check's refusal.
template <typename T> class Decision
{
public:
    Decision(T value) : m_outcome(std::move(value)) {}
    Decision(Refusal refusal) : m_outcome(std::move(refusal)) {}

    bool isRefused() const { return std::holds_alternative<Refusal>(m_outcome); }
    /// Only when not refused.
    const T& value() const { return std::get<T>(m_outcome); }
    /// Only when refused.
    const Refusal& refusal() const { return std::get<Refusal>(m_outcome); }
    /// The refusal's text; none when accepted or refused silently.
    std::optional<QString> refusalMessage() const { return isRefused() ? refusal().message : std::nullopt; }

private:
    std::variant<T, Refusal> m_outcome;
};

/// An instant as the time of day that refusal messages show ("5:30 PM" in a United States English locale).
using TimeOfDayText = std::function<QString(Date)>;

} // namespace vesper

#pragma once

#include "blocking/rules/RuleDecision.h"

#include <QString>

#include <optional>
#include <utility>

namespace vesper {

/// What a change asked of the rules came to: made, or refused with the refusal's text (which the error banner
/// shows too). Reads as true when made, for callers that only ask whether it took.
class RuleChange
{
public:
    static RuleChange made() { return RuleChange(std::nullopt); }
    static RuleChange refused(Refusal refusal) { return RuleChange(std::move(refusal)); }

    operator bool() const { return !m_refusal; }
    /// The refusal's text; none when made or refused without a word.
    std::optional<QString> refusalMessage() const { return m_refusal ? m_refusal->message : std::nullopt; }

private:
    explicit RuleChange(std::optional<Refusal> refusal) : m_refusal(std::move(refusal)) {}

    std::optional<Refusal> m_refusal;
};

} // namespace vesper

#include "model/Suggestions.h"

namespace vesper {

using namespace Qt::StringLiterals;

QString BlockSuggestion::id() const
{
    return rawValue(kind) + u':' + identifier;
}

size_t qHash(const BlockSuggestion& suggestion, size_t seed)
{
    return qHashMulti(seed, suggestion.kind, suggestion.title, suggestion.identifier, suggestion.duration);
}

AgentBlockSuggestion::Kind AgentBlockSuggestion::Kind::oneTime(qint64 durationMinutes)
{
    Kind kind;
    kind.m_case = Case::oneTime;
    kind.m_durationMinutes = durationMinutes;
    return kind;
}

AgentBlockSuggestion::Kind AgentBlockSuggestion::Kind::recurringScheduled(qint64 startMinuteOfDay,
                                                                          qint64 endMinuteOfDay)
{
    Kind kind;
    kind.m_case = Case::recurringScheduled;
    kind.m_startMinuteOfDay = startMinuteOfDay;
    kind.m_endMinuteOfDay = endMinuteOfDay;
    return kind;
}

AgentBlockSuggestion::Kind AgentBlockSuggestion::Kind::recurringUsageLimit(qint64 minutesPerDay)
{
    Kind kind;
    kind.m_case = Case::recurringUsageLimit;
    kind.m_minutesPerDay = minutesPerDay;
    return kind;
}

size_t qHash(const AgentBlockSuggestion::Kind& kind, size_t seed)
{
    using Case = AgentBlockSuggestion::Kind::Case;
    switch (kind.which()) {
    case Case::oneTime:
        return qHashMulti(seed, kind.which(), kind.durationMinutes());
    case Case::recurringScheduled:
        return qHashMulti(seed, kind.which(), kind.startMinuteOfDay(), kind.endMinuteOfDay());
    case Case::recurringUsageLimit:
        return qHashMulti(seed, kind.which(), kind.minutesPerDay());
    case Case::recurringAlways:
        break;
    }
    return qHashMulti(seed, kind.which());
}

size_t qHash(const AgentBlockSuggestion& suggestion, size_t seed)
{
    return qHashMulti(seed, suggestion.id, suggestion.groupID, suggestion.groupName, suggestion.strictMode,
                      suggestion.kind, optionalHash(suggestion.recommendationMessage),
                      optionalHash(suggestion.recommendationCategory), suggestion.createdAt, suggestion.source);
}

size_t qHash(const AgentContextEvent& event, size_t seed)
{
    return qHashMulti(seed, event.id, event.message, event.createdAt);
}

} // namespace vesper

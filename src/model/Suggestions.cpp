/*
 * Builds the identifying text of a suggestion and the proposed block kinds that carry parameters.
 */
#include "model/Suggestions.h"

namespace vesper {

using namespace Qt::StringLiterals;

QString BlockSuggestion::id() const
{
    // The kind prefix keeps an application and a website with the same identifier apart; title and
    // duration play no part.
    return rawValue(kind) + u':' + identifier;
}

AgentBlockSuggestion::Kind AgentBlockSuggestion::Kind::oneTime(qint64 durationMinutes)
{
    // Starts as recurringAlways with every parameter 0, so only the case and its own parameter
    // need setting.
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

} // namespace vesper

#pragma once

#include "model/HistoryRecords.h"
#include "model/RawValue.h"
#include "model/ValueHash.h"
#include "platform/Date.h"

#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <tuple>

namespace vesper {

// What is offered to the user to block: applications and websites for a group, blocks proposed by the Block Agent,
// and the latest user action the agent is told of. Never stored. Every field has an initialiser, so that designated
// initialisers may leave any of them out.

/// An application or website that the group sheet offers to add to a group.
struct BlockSuggestion
{
    enum class Kind { app, website };

    Kind kind = Kind::app;
    QString title{};
    /// The bundle identifier of an application, the host of a website.
    QString identifier{};
    /// Seconds of use in the period that produced the suggestion.
    double duration = 0;

    /// "app:<bundle identifier>" or "website:<host>".
    QString id() const;
    auto fields() const { return std::tie(kind, title, identifier, duration); }
    friend size_t qHash(const BlockSuggestion& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const BlockSuggestion&) const = default;
};

template <> struct RawValueTable<BlockSuggestion::Kind>
{
    static constexpr const char* typeName = "Kind";
    static constexpr std::array cases{
        std::pair{BlockSuggestion::Kind::app, u"app"},
        std::pair{BlockSuggestion::Kind::website, u"website"},
    };
};

/// A block proposed by the Block Agent, waiting for the user's review.
struct AgentBlockSuggestion
{
    /// What kind of block is proposed, with its parameters. Only the parameters of its own case are ever set,
    /// so comparing or hashing all members covers case and parameters.
    class Kind
    {
    public:
        enum class Case { oneTime, recurringScheduled, recurringUsageLimit, recurringAlways };

        Kind() = default;
        static Kind oneTime(qint64 durationMinutes);
        static Kind recurringScheduled(qint64 startMinuteOfDay, qint64 endMinuteOfDay);
        static Kind recurringUsageLimit(qint64 minutesPerDay);
        static Kind recurringAlways() { return Kind(); }

        Case which() const { return m_case; }
        /// The parameters of the cases that carry them; 0 for the other cases.
        qint64 durationMinutes() const { return m_durationMinutes; }
        qint64 startMinuteOfDay() const { return m_startMinuteOfDay; }
        qint64 endMinuteOfDay() const { return m_endMinuteOfDay; }
        qint64 minutesPerDay() const { return m_minutesPerDay; }

        auto fields() const
        {
            return std::tie(m_case, m_durationMinutes, m_startMinuteOfDay, m_endMinuteOfDay, m_minutesPerDay);
        }
        friend size_t qHash(const Kind& value, size_t seed = 0) { return hashFields(value, seed); }
        bool operator==(const Kind&) const = default;

    private:
        Case m_case = Case::recurringAlways;
        qint64 m_durationMinutes = 0;
        qint64 m_startMinuteOfDay = 0;
        qint64 m_endMinuteOfDay = 0;
        qint64 m_minutesPerDay = 0;
    };

    enum class Source { chat, dailyRecommendation };

    QUuid id{};
    QUuid groupID{};
    QString groupName{};
    bool strictMode = false;
    Kind kind{};
    std::optional<QString> recommendationMessage{};
    std::optional<DailyRecommendationRecord::Category> recommendationCategory{};
    Date createdAt{};
    Source source = Source::chat;

    auto fields() const
    {
        return std::tie(id, groupID, groupName, strictMode, kind, recommendationMessage, recommendationCategory,
                        createdAt, source);
    }
    friend size_t qHash(const AgentBlockSuggestion& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const AgentBlockSuggestion&) const = default;
};

template <> struct RawValueTable<AgentBlockSuggestion::Source>
{
    static constexpr const char* typeName = "Source";
    static constexpr std::array cases{
        std::pair{AgentBlockSuggestion::Source::chat, u"chat"},
        std::pair{AgentBlockSuggestion::Source::dailyRecommendation, u"dailyRecommendation"},
    };
};

/// The latest user action that the Block Agent should be told of.
struct AgentContextEvent
{
    QUuid id{};
    /// Trimmed and never empty.
    QString message{};
    Date createdAt{};

    auto fields() const { return std::tie(id, message, createdAt); }
    friend size_t qHash(const AgentContextEvent& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const AgentContextEvent&) const = default;
};

} // namespace vesper

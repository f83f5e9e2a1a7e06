/*
 * Defines the plain values that make up a productivity trends result. ProductivityTrendsSnapshot,
 * the last type, gathers the targets, buckets, heatmap cells and insights declared before it. The
 * enumerations each have a RawValueTable, from which the templates of RawValue.h turn a case into
 * its text and back. The structs compare member by member, and nothing here checks that durations
 * or counts agree with one another, so the code that fills a value has to see to that.
 */
#pragma once

#include "model/JsonCodec.h"
#include "model/RawValue.h"
#include "platform/Date.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace vesper {

// The productivity labels of targets, the trends ranges, and the values of a trends snapshot. Every field has an
// initialiser, so that designated initialisers may leave any of them out.

enum class ProductivityLabel { distracting, neutral, productive };

// A case left out of this table still compiles, but rawValue() then gives a null string for it and
// allCases() skips it. Matching is exact: "neutral" finds a case, "Neutral" finds none.
template <> struct RawValueTable<ProductivityLabel>
{
    static constexpr const char* typeName = "ProductivityLabel";
    // Class template argument deduction turns each literal into a const char16_t pointer, so the
    // pairs share one type although their texts differ in length, and the array takes its size
    // from the list.
    static constexpr std::array cases{
        std::pair{ProductivityLabel::distracting, u"distracting"},
        std::pair{ProductivityLabel::neutral, u"neutral"},
        std::pair{ProductivityLabel::productive, u"productive"},
    };
};

/// Its identity is its raw value.
enum class ProductivityTrendsRange { sevenDays, thirtyDays, ninetyDays, allTime };

template <> struct RawValueTable<ProductivityTrendsRange>
{
    static constexpr const char* typeName = "ProductivityTrendsRange";
    static constexpr std::array cases{
        std::pair{ProductivityTrendsRange::sevenDays, u"sevenDays"},
        std::pair{ProductivityTrendsRange::thirtyDays, u"thirtyDays"},
        std::pair{ProductivityTrendsRange::ninetyDays, u"ninetyDays"},
        std::pair{ProductivityTrendsRange::allTime, u"allTime"},
    };
};

// id() is the identifier alone, while operator== compares all members, so two targets with equal
// ids can still be unequal.
struct ProductivityTarget
{
    enum class Kind { app, website };

    QString identifier{};
    Kind kind = Kind::app;
    QString title{};
    double duration = 0;
    ProductivityLabel label = ProductivityLabel::neutral;

    // Returns a reference into this object, so it must not outlive the target.
    const QString& id() const { return identifier; }
    bool operator==(const ProductivityTarget&) const = default;
};

// Stands after the struct because the nested Kind must be declared first, and an explicit
// specialisation of a namespace template cannot sit inside another class.
template <> struct RawValueTable<ProductivityTarget::Kind>
{
    static constexpr const char* typeName = "Kind";
    static constexpr std::array cases{
        std::pair{ProductivityTarget::Kind::app, u"app"},
        std::pair{ProductivityTarget::Kind::website, u"website"},
    };
};

// One type serves both the weekday and the hour list of the snapshot.
struct ProductivityTimeBucket
{
    QString id{};
    QString label{};
    double productiveDuration = 0;
    double neutralDuration = 0;
    double distractingDuration = 0;
    int sampleDayCount = 0;

    bool operator==(const ProductivityTimeBucket&) const = default;
};

struct ProductivityPeriodTotals
{
    // Stored on its own, not computed from the three durations below, unlike totalDuration() of
    // ProductivityDayBucket.
    double trackedDuration = 0;
    double productiveDuration = 0;
    double neutralDuration = 0;
    double distractingDuration = 0;

    bool operator==(const ProductivityPeriodTotals&) const = default;
};

struct ProductivityDayBucket
{
    QString id{};
    Date date{};
    double productiveDuration = 0;
    double neutralDuration = 0;
    double distractingDuration = 0;

    // Computed at each call, so it follows later changes of the parts: 3600, 1800 and 600 give
    // 6000.
    double totalDuration() const { return productiveDuration + neutralDuration + distractingDuration; }
    bool operator==(const ProductivityDayBucket&) const = default;
};

struct ProductivityHeatmapCell
{
    int weekdayIndex = 0;
    int hour = 0;
    double productiveDuration = 0;
    double neutralDuration = 0;
    double distractingDuration = 0;
    int sampleDayCount = 0;

    /// "<weekdayIndex>-<hour>", e.g. "3-14".
    QString id() const;
    bool operator==(const ProductivityHeatmapCell&) const = default;
};

struct ProductivityRoutineInsights
{
    int trackedDayCount = 0;
    // Optional because 0 is itself a minute of the day, midnight; 510 would be 8:30.
    std::optional<int> typicalFirstActivityMinuteOfDay{};
    std::optional<int> typicalLastActivityMinuteOfDay{};
    std::optional<int> scheduleVariationMinutes{};
    int lateNightDayCount = 0;
    double lateNightDuration = 0;
    int productiveMorningCount = 0;
    int distractingMorningCount = 0;
    int evaluatedMorningCount = 0;

    bool operator==(const ProductivityRoutineInsights&) const = default;
};

struct ProductivityFocusInsights
{
    double longestProductiveStreak = 0;
    int longProductiveStreakCount = 0;
    double longestDistractingStreak = 0;
    int longDistractingStreakCount = 0;

    bool operator==(const ProductivityFocusInsights&) const = default;
};

struct ProductivityTargetMovement
{
    QString identifier{};
    ProductivityTarget::Kind kind = ProductivityTarget::Kind::app;
    QString title{};
    // Both durations are kept and no difference is stored; 5400 now against 3600 before is a
    // change of 1800.
    double currentDuration = 0;
    double previousDuration = 0;

    const QString& id() const { return identifier; }
    bool operator==(const ProductivityTargetMovement&) const = default;
};

struct BlockFrictionInsight
{
    QString id{};
    QString groupName{};
    QString ruleDescription{};
    int disableCount = 0;
    int peakDailyDisableCount = 0;
    int activeDeletionCount = 0;

    bool operator==(const BlockFrictionInsight&) const = default;
};

struct ProductivityTrendsSnapshot
{
    Date generatedAt{};
    ProductivityTrendsRange range = ProductivityTrendsRange::thirtyDays;
    Date periodStart{};
    Date periodEnd{};
    // Empty means that there are no previous totals, which differs from totals that are all 0.
    std::optional<ProductivityPeriodTotals> previousPeriodTotals{};
    double lifetimeTrackedDuration = 0;
    double totalTrackedDuration = 0;
    double minimumTrackedDuration = 0;
    double productiveDuration = 0;
    double neutralDuration = 0;
    double distractingDuration = 0;
    QList<ProductivityTarget> topTargets{};
    QList<ProductivityDayBucket> dailyBuckets{};
    QList<ProductivityTimeBucket> weekdayBuckets{};
    QList<ProductivityTimeBucket> hourBuckets{};
    QList<ProductivityHeatmapCell> heatmapCells{};
    ProductivityRoutineInsights routineInsights{};
    ProductivityFocusInsights focusInsights{};
    QList<ProductivityTargetMovement> targetMovements{};
    QList<BlockFrictionInsight> blockFrictionInsights{};

    // Includes generatedAt and the order of every list, so snapshots with the same figures but
    // different creation times are unequal.
    bool operator==(const ProductivityTrendsSnapshot&) const = default;
};

} // namespace vesper

#pragma once

#include "model/RawValue.h"
#include "model/ValueHash.h"
#include "platform/Json.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <tuple>

namespace vesper::agent {

// The argument records of the agent's tools. Every field is optional and named like its JSON key; a key that is
// missing or null leaves it absent, unknown keys are ignored, and a value of another JSON type than the field's
// makes the whole text unreadable. The records apply no defaults and no ranges: those are the handlers'.

/// One application of an `apps_json` list in its object form.
struct AppInput
{
    std::optional<QString> app_name{};
    std::optional<QString> bundle_identifier{};

    static AppInput read(const json::ObjectReader& reader);
    bool operator==(const AppInput&) const = default;
};

struct SuggestGroupArgs
{
    using AppInput = agent::AppInput;

    std::optional<QString> group_name{};
    std::optional<QString> apps_json{};
    std::optional<QString> websites_csv{};
    std::optional<QString> keywords_csv{};
    std::optional<bool> blocks_adult_sites{};

    static SuggestGroupArgs read(const json::ObjectReader& reader);
    bool operator==(const SuggestGroupArgs&) const = default;
};

struct SuggestGroupWithBlockArgs
{
    std::optional<QString> group_name{};
    std::optional<QString> apps_json{};
    std::optional<QString> websites_csv{};
    std::optional<QString> keywords_csv{};
    std::optional<bool> blocks_adult_sites{};
    std::optional<QString> block_mode{};
    std::optional<qint64> duration_minutes{};
    std::optional<QString> start_time{};
    std::optional<QString> end_time{};
    std::optional<qint64> minutes_per_day{};
    std::optional<bool> strict_mode{};
    std::optional<QString> recommendation_message{};
    std::optional<QString> recommendation_category{};

    static SuggestGroupWithBlockArgs read(const json::ObjectReader& reader);
    bool operator==(const SuggestGroupWithBlockArgs&) const = default;
};

struct SuggestBlockArgs
{
    std::optional<QString> group_id{};
    std::optional<QString> group_ref{};
    std::optional<QString> group_name{};
    std::optional<qint64> duration_minutes{};
    std::optional<bool> strict_mode{};
    std::optional<QString> recommendation_message{};
    std::optional<QString> recommendation_category{};

    static SuggestBlockArgs read(const json::ObjectReader& reader);
    bool operator==(const SuggestBlockArgs&) const = default;
};

struct SuggestTimeArgs
{
    std::optional<QString> mode{};
    std::optional<QString> group_id{};
    std::optional<QString> group_ref{};
    std::optional<QString> group_name{};
    std::optional<QString> start_time{};
    std::optional<QString> end_time{};
    std::optional<qint64> minutes_per_day{};
    std::optional<bool> strict_mode{};
    std::optional<QString> recommendation_message{};
    std::optional<QString> recommendation_category{};

    static SuggestTimeArgs read(const json::ObjectReader& reader);
    bool operator==(const SuggestTimeArgs&) const = default;
};

struct ExtendActiveBlockArgs
{
    std::optional<QString> block_id{};
    std::optional<QString> block_ref{};
    std::optional<QString> group_id{};
    std::optional<QString> group_ref{};
    std::optional<QString> group_name{};
    std::optional<qint64> add_minutes{};

    static ExtendActiveBlockArgs read(const json::ObjectReader& reader);
    bool operator==(const ExtendActiveBlockArgs&) const = default;
};

struct UpdateGroupArgs
{
    using AppInput = agent::AppInput;

    std::optional<QString> group_id{};
    std::optional<QString> group_ref{};
    std::optional<QString> group_name{};
    std::optional<QString> new_name{};
    /// The full replacement lists (the older form).
    std::optional<QString> apps_json{};
    std::optional<QString> websites_csv{};
    std::optional<QString> keywords_csv{};
    std::optional<QString> add_apps_json{};
    std::optional<QString> remove_apps_json{};
    std::optional<QString> add_websites_csv{};
    std::optional<QString> remove_websites_csv{};
    std::optional<QString> add_keywords_csv{};
    std::optional<QString> remove_keywords_csv{};
    std::optional<bool> blocks_adult_sites{};

    static UpdateGroupArgs read(const json::ObjectReader& reader);
    bool operator==(const UpdateGroupArgs&) const = default;
};

struct DeleteGroupArgs
{
    std::optional<QString> group_id{};
    std::optional<QString> group_ref{};
    std::optional<QString> group_name{};

    static DeleteGroupArgs read(const json::ObjectReader& reader);
    bool operator==(const DeleteGroupArgs&) const = default;
};

struct EditBlockArgs
{
    std::optional<QString> block_id{};
    std::optional<QString> block_ref{};
    std::optional<QString> new_group_ref{};
    std::optional<qint64> duration_minutes{};
    std::optional<QString> mode{};
    std::optional<QString> start_time{};
    std::optional<QString> end_time{};
    std::optional<qint64> minutes_per_day{};
    std::optional<bool> strict_mode{};
    std::optional<qint64> break_duration_minutes{};
    std::optional<qint64> break_limit_count{};
    std::optional<QString> recommendation_message{};
    std::optional<QString> recommendation_category{};

    static EditBlockArgs read(const json::ObjectReader& reader);
    bool operator==(const EditBlockArgs&) const = default;
};

struct SearchInstalledAppsArgs
{
    std::optional<QString> query{};
    std::optional<qint64> limit{};

    static SearchInstalledAppsArgs read(const json::ObjectReader& reader);
    bool operator==(const SearchInstalledAppsArgs&) const = default;
};

struct GetUsageStatsArgs
{
    std::optional<qint64> limit{};
    std::optional<QString> window{};
    std::optional<QString> start{};
    std::optional<QString> end{};

    static GetUsageStatsArgs read(const json::ObjectReader& reader);
    bool operator==(const GetUsageStatsArgs&) const = default;
};

struct GetUsageTimelineArgs
{
    std::optional<QString> date{};

    static GetUsageTimelineArgs read(const json::ObjectReader& reader);
    bool operator==(const GetUsageTimelineArgs&) const = default;
};

/// A tool call's arguments as a record: the text trimmed, an empty text read as {}, then the UTF-8 bytes read
/// strictly. Nothing when the text is not a JSON object or breaks a record rule; the handler then answers with an
/// error of its own.
/// Defined for the records above.
template <typename Record> std::optional<Record> readToolArguments(const QString& text);

/// An `apps_json` text in its object form: a JSON array of application objects; nothing otherwise.
std::optional<QList<AppInput>> readAppObjects(const QString& text);
/// An `apps_json` text in its name form: a JSON array of application-name strings; nothing otherwise.
std::optional<QList<QString>> readAppNames(const QString& text);

/// One installed application found by the scan that the application search tool searches.
struct InstalledDesktopApp
{
    QString appName;
    QString bundleIdentifier;
    QString path;
    qint64 sizeBytes = 0;

    auto fields() const { return std::tie(appName, bundleIdentifier, path, sizeBytes); }
    friend size_t qHash(const InstalledDesktopApp& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const InstalledDesktopApp&) const = default;
};

/// The kind chosen for a manual preview of the daily recommendation.
enum class ManualDailyRecommendationKind { bedtime, morningFocus, usageLimit, strictUpgrade, other };

} // namespace vesper::agent

namespace vesper {

template <> struct RawValueTable<agent::ManualDailyRecommendationKind>
{
    using Kind = agent::ManualDailyRecommendationKind;
    static constexpr const char* typeName = "ManualDailyRecommendationKind";
    static constexpr std::array cases{
        std::pair{Kind::bedtime, u"bedtime"},       std::pair{Kind::morningFocus, u"morningFocus"},
        std::pair{Kind::usageLimit, u"usageLimit"}, std::pair{Kind::strictUpgrade, u"strictUpgrade"},
        std::pair{Kind::other, u"other"},
    };
};

} // namespace vesper

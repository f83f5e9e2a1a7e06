/*
 * Reads the arguments of tool calls into plain records and defines two further value types of the
 * agent. readToolArguments gets an object from argumentsObject and passes it to
 * readArgumentRecord, which walks the field list of the record and fills one member per entry.
 * List arguments such as apps_json arrive as texts and take a second step, readAppObjects or
 * readAppNames. A successful read vouches only for JSON types: which fields must be present, how
 * they combine and what range they have is still open afterwards.
 */
#pragma once

#include "model/RawValue.h"
#include "model/ValueHash.h"
#include "platform/Json.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <tuple>
#include <type_traits>

namespace vesper::agent {

// The argument records of the agent's tools. Every field is optional and named like its JSON key; a key that is
// missing or null leaves it absent, unknown keys are ignored, and a value of another JSON type than the field's
// makes the whole text unreadable. The records apply no defaults and no ranges: those are the handlers'. Each
// record lists its fields once, in `fields()`, and is read by readArgumentRecord.

/// One field of an argument record: its JSON key and its member, a text, a whole number or a boolean.
template <typename Record, typename Value> struct ArgumentField
{
    // Points at the text without owning it, so it has to be a string that lives on, such as a
    // literal. It is read as Latin-1.
    const char* key;
    // A pointer to a member, not to a value: it is bound to a record only when one is being
    // filled.
    std::optional<Value> Record::*member;
};

// Deduces both types from the member, so the JSON type to expect follows from the declaration:
// field("limit", &GetUsageStatsArgs::limit) yields an ArgumentField<GetUsageStatsArgs, qint64>,
// which is read as a whole number.
template <typename Record, typename Value>
constexpr ArgumentField<Record, Value> field(const char* key, std::optional<Value> Record::*member)
{
    return {key, member};
}

/// The record's fields read from the object; throws json::DecodingError for a value of another type.
template <typename Record> Record readArgumentRecord(const json::ObjectReader& reader)
{
    // Starts with each field absent, as the members' initializers say.
    Record record;
    // Record is fixed here and only Value is deduced, so a field list that names a member of
    // another record does not compile.
    const auto readField = [&]<typename Value>(const ArgumentField<Record, Value>& field) {
        const QString key = QLatin1String(field.key);
        // The branch is chosen at compile time for each field. The last one takes whatever is
        // neither text nor qint64, so a field of a new type needs a branch of its own rather than
        // the boolean reader.
        if constexpr (std::is_same_v<Value, QString>)
            record.*field.member = reader.optionalString(key);
        else if constexpr (std::is_same_v<Value, qint64>)
            record.*field.member = reader.optionalInt(key);
        else
            record.*field.member = reader.optionalBool(key);
    };
    // The comma fold reads the fields in the order of the list. The first one with a wrong type
    // throws, and the partly filled record is dropped with it.
    std::apply([&](const auto&... fields) { (readField(fields), ...); }, Record::fields());
    return record;
}

/// The trimmed text as an object, an empty text as {}; nothing when it is not a JSON object.
std::optional<json::ObjectReader> argumentsObject(const QString& text);

/// One application of an `apps_json` list in its object form.
struct AppInput
{
    // Both members are optional, so the list [{}] reads as one application with neither name nor
    // identifier; whoever uses the list has to expect that.
    std::optional<QString> app_name{};
    std::optional<QString> bundle_identifier{};

    // Static, because the list is needed before a record has values. A member left out of it still
    // compiles but stays absent whatever the model sends, so a new member needs an entry here as
    // well; the same holds for the other argument records.
    static constexpr auto fields()
    {
        return std::tuple{field("app_name", &AppInput::app_name),
                          field("bundle_identifier", &AppInput::bundle_identifier)};
    }
    bool operator==(const AppInput&) const = default;
};

// The contents of a proposed group, with its lists still packed as texts. Splitting them and
// judging their entries comes after the read.
struct SuggestGroupArgs
{
    using AppInput = agent::AppInput;

    std::optional<QString> group_name{};
    // A JSON text inside a JSON string. The value "[\"Notes\"]" arrives as the text ["Notes"],
    // which readAppNames turns into one name and readAppObjects rejects. A real JSON array under
    // this key is another type than text and makes the whole call unreadable, whereas a malformed
    // text only fails in the second step.
    std::optional<QString> apps_json{};
    // One text, not split here: "a.com,b.com" stays a single value.
    std::optional<QString> websites_csv{};
    std::optional<QString> keywords_csv{};
    // Has three states: absent means the model said nothing, which differs from an explicit false.
    std::optional<bool> blocks_adult_sites{};

    static constexpr auto fields()
    {
        // Key and member are paired by hand. Two texts swapped by mistake would compile and fill
        // each other's members, so keep each key equal to its member's name.
        return std::tuple{field("group_name", &SuggestGroupArgs::group_name),
                          field("apps_json", &SuggestGroupArgs::apps_json),
                          field("websites_csv", &SuggestGroupArgs::websites_csv),
                          field("keywords_csv", &SuggestGroupArgs::keywords_csv),
                          field("blocks_adult_sites", &SuggestGroupArgs::blocks_adult_sites)};
    }
    bool operator==(const SuggestGroupArgs&) const = default;
};

// Combines the group fields of SuggestGroupArgs with those of its block, since one approval covers
// both. The fields of all block modes lie side by side.
struct SuggestGroupWithBlockArgs
{
    std::optional<QString> group_name{};
    std::optional<QString> apps_json{};
    std::optional<QString> websites_csv{};
    std::optional<QString> keywords_csv{};
    std::optional<bool> blocks_adult_sites{};
    // The prompt names "one_time", "scheduled", "usage_limit" and "always". The text is not
    // checked on reading, nor whether the other fields suit it: "usage_limit" with only
    // duration_minutes reads well and leaves minutes_per_day absent.
    std::optional<QString> block_mode{};
    std::optional<qint64> duration_minutes{};
    // The times stay texts, so a malformed one passes the read and has to be caught where it is
    // parsed.
    std::optional<QString> start_time{};
    std::optional<QString> end_time{};
    std::optional<qint64> minutes_per_day{};
    std::optional<bool> strict_mode{};
    std::optional<QString> recommendation_message{};
    std::optional<QString> recommendation_category{};

    static constexpr auto fields()
    {
        return std::tuple{field("group_name", &SuggestGroupWithBlockArgs::group_name),
                          field("apps_json", &SuggestGroupWithBlockArgs::apps_json),
                          field("websites_csv", &SuggestGroupWithBlockArgs::websites_csv),
                          field("keywords_csv", &SuggestGroupWithBlockArgs::keywords_csv),
                          field("blocks_adult_sites", &SuggestGroupWithBlockArgs::blocks_adult_sites),
                          field("block_mode", &SuggestGroupWithBlockArgs::block_mode),
                          field("duration_minutes", &SuggestGroupWithBlockArgs::duration_minutes),
                          field("start_time", &SuggestGroupWithBlockArgs::start_time),
                          field("end_time", &SuggestGroupWithBlockArgs::end_time),
                          field("minutes_per_day", &SuggestGroupWithBlockArgs::minutes_per_day),
                          field("strict_mode", &SuggestGroupWithBlockArgs::strict_mode),
                          field("recommendation_message", &SuggestGroupWithBlockArgs::recommendation_message),
                          field("recommendation_category", &SuggestGroupWithBlockArgs::recommendation_category)};
    }
    bool operator==(const SuggestGroupWithBlockArgs&) const = default;
};

// A group can be named in three ways, by id, by ref or by name. The record keeps whatever was
// sent, be it several or none, and sets no precedence among them.
struct SuggestBlockArgs
{
    std::optional<QString> group_id{};
    // The short handle that the prompt tells the model to use in place of a raw UUID.
    std::optional<QString> group_ref{};
    std::optional<QString> group_name{};
    std::optional<qint64> duration_minutes{};
    std::optional<bool> strict_mode{};
    std::optional<QString> recommendation_message{};
    std::optional<QString> recommendation_category{};

    static constexpr auto fields()
    {
        return std::tuple{field("group_id", &SuggestBlockArgs::group_id),
                          field("group_ref", &SuggestBlockArgs::group_ref),
                          field("group_name", &SuggestBlockArgs::group_name),
                          field("duration_minutes", &SuggestBlockArgs::duration_minutes),
                          field("strict_mode", &SuggestBlockArgs::strict_mode),
                          field("recommendation_message", &SuggestBlockArgs::recommendation_message),
                          field("recommendation_category", &SuggestBlockArgs::recommendation_category)};
    }
    bool operator==(const SuggestBlockArgs&) const = default;
};

// Holds the settings of a recurring rule for an existing group; there is no duration_minutes, and
// one that is sent is ignored as an unknown key.
struct SuggestTimeArgs
{
    // The counterpart in SuggestGroupWithBlockArgs is called block_mode. The keys are not
    // interchangeable: block_mode sent here is ignored and mode stays absent.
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

    static constexpr auto fields()
    {
        return std::tuple{field("mode", &SuggestTimeArgs::mode),
                          field("group_id", &SuggestTimeArgs::group_id),
                          field("group_ref", &SuggestTimeArgs::group_ref),
                          field("group_name", &SuggestTimeArgs::group_name),
                          field("start_time", &SuggestTimeArgs::start_time),
                          field("end_time", &SuggestTimeArgs::end_time),
                          field("minutes_per_day", &SuggestTimeArgs::minutes_per_day),
                          field("strict_mode", &SuggestTimeArgs::strict_mode),
                          field("recommendation_message", &SuggestTimeArgs::recommendation_message),
                          field("recommendation_category", &SuggestTimeArgs::recommendation_category)};
    }
    bool operator==(const SuggestTimeArgs&) const = default;
};

// The target can be given as a block or as a group, and the record does not check that the two
// agree when both are sent.
struct ExtendActiveBlockArgs
{
    std::optional<QString> block_id{};
    std::optional<QString> block_ref{};
    std::optional<QString> group_id{};
    std::optional<QString> group_ref{};
    std::optional<QString> group_name{};
    // The number arrives as sent: -5 or 0 reads as well as 30, so the range has to be checked
    // before it is added to anything. The text "30" makes the call unreadable.
    std::optional<qint64> add_minutes{};

    static constexpr auto fields()
    {
        return std::tuple{field("block_id", &ExtendActiveBlockArgs::block_id),
                          field("block_ref", &ExtendActiveBlockArgs::block_ref),
                          field("group_id", &ExtendActiveBlockArgs::group_id),
                          field("group_ref", &ExtendActiveBlockArgs::group_ref),
                          field("group_name", &ExtendActiveBlockArgs::group_name),
                          field("add_minutes", &ExtendActiveBlockArgs::add_minutes)};
    }
    bool operator==(const ExtendActiveBlockArgs&) const = default;
};

// Carries two forms of change, whole lists and additions or removals. Nothing here stops a call
// from mixing them, so the order in which they apply is settled outside the record.
struct UpdateGroupArgs
{
    using AppInput = agent::AppInput;

    std::optional<QString> group_id{};
    std::optional<QString> group_ref{};
    std::optional<QString> group_name{};
    // Kept apart from group_name, so that one call can carry both a present and a new name.
    std::optional<QString> new_name{};
    /// The full replacement lists (the older form).
    std::optional<QString> apps_json{};
    // Absent and empty differ: without the key there is no replacement list, while "" is a list
    // that was sent and has no entries.
    std::optional<QString> websites_csv{};
    std::optional<QString> keywords_csv{};
    std::optional<QString> add_apps_json{};
    std::optional<QString> remove_apps_json{};
    std::optional<QString> add_websites_csv{};
    std::optional<QString> remove_websites_csv{};
    std::optional<QString> add_keywords_csv{};
    std::optional<QString> remove_keywords_csv{};
    std::optional<bool> blocks_adult_sites{};

    static constexpr auto fields()
    {
        return std::tuple{field("group_id", &UpdateGroupArgs::group_id),
                          field("group_ref", &UpdateGroupArgs::group_ref),
                          field("group_name", &UpdateGroupArgs::group_name),
                          field("new_name", &UpdateGroupArgs::new_name),
                          field("apps_json", &UpdateGroupArgs::apps_json),
                          field("websites_csv", &UpdateGroupArgs::websites_csv),
                          field("keywords_csv", &UpdateGroupArgs::keywords_csv),
                          field("add_apps_json", &UpdateGroupArgs::add_apps_json),
                          field("remove_apps_json", &UpdateGroupArgs::remove_apps_json),
                          field("add_websites_csv", &UpdateGroupArgs::add_websites_csv),
                          field("remove_websites_csv", &UpdateGroupArgs::remove_websites_csv),
                          field("add_keywords_csv", &UpdateGroupArgs::add_keywords_csv),
                          field("remove_keywords_csv", &UpdateGroupArgs::remove_keywords_csv),
                          field("blocks_adult_sites", &UpdateGroupArgs::blocks_adult_sites)};
    }
    bool operator==(const UpdateGroupArgs&) const = default;
};

// An empty arguments text reads as a record with all three fields absent, so a successful read
// does not yet mean that a group was named.
struct DeleteGroupArgs
{
    std::optional<QString> group_id{};
    std::optional<QString> group_ref{};
    std::optional<QString> group_name{};

    static constexpr auto fields()
    {
        return std::tuple{field("group_id", &DeleteGroupArgs::group_id),
                          field("group_ref", &DeleteGroupArgs::group_ref),
                          field("group_name", &DeleteGroupArgs::group_name)};
    }
    bool operator==(const DeleteGroupArgs&) const = default;
};

// Serves one-time and recurring blocks alike, while the proposals keep them apart as
// MutationEditOneTimeBlock and MutationEditRecurringBlock. Those hold complete values, so a
// setting that is absent here has to be filled in before a proposal is made; absent must not be
// taken for false or 0.
struct EditBlockArgs
{
    std::optional<QString> block_id{};
    std::optional<QString> block_ref{};
    // The only way to name a group in this record; there is no id or name beside it.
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

    static constexpr auto fields()
    {
        return std::tuple{field("block_id", &EditBlockArgs::block_id),
                          field("block_ref", &EditBlockArgs::block_ref),
                          field("new_group_ref", &EditBlockArgs::new_group_ref),
                          field("duration_minutes", &EditBlockArgs::duration_minutes),
                          field("mode", &EditBlockArgs::mode),
                          field("start_time", &EditBlockArgs::start_time),
                          field("end_time", &EditBlockArgs::end_time),
                          field("minutes_per_day", &EditBlockArgs::minutes_per_day),
                          field("strict_mode", &EditBlockArgs::strict_mode),
                          field("break_duration_minutes", &EditBlockArgs::break_duration_minutes),
                          field("break_limit_count", &EditBlockArgs::break_limit_count),
                          field("recommendation_message", &EditBlockArgs::recommendation_message),
                          field("recommendation_category", &EditBlockArgs::recommendation_category)};
    }
    bool operator==(const EditBlockArgs&) const = default;
};

struct SearchInstalledAppsArgs
{
    std::optional<QString> query{};
    // No default and no bounds are applied, so an absent, zero, negative or huge limit reaches the
    // user of the record as it is.
    std::optional<qint64> limit{};

    static constexpr auto fields()
    {
        return std::tuple{field("query", &SearchInstalledAppsArgs::query),
                          field("limit", &SearchInstalledAppsArgs::limit)};
    }
    bool operator==(const SearchInstalledAppsArgs&) const = default;
};

// For example, {"limit":5,"window":null} gives limit 5 and leaves the other three absent.
struct GetUsageStatsArgs
{
    std::optional<qint64> limit{};
    std::optional<QString> window{};
    // Both ends are unparsed texts, and neither their format nor their order is checked.
    std::optional<QString> start{};
    std::optional<QString> end{};

    static constexpr auto fields()
    {
        return std::tuple{field("limit", &GetUsageStatsArgs::limit), field("window", &GetUsageStatsArgs::window),
                          field("start", &GetUsageStatsArgs::start), field("end", &GetUsageStatsArgs::end)};
    }
    bool operator==(const GetUsageStatsArgs&) const = default;
};

// The date is a text as well; any string is accepted on reading.
struct GetUsageTimelineArgs
{
    std::optional<QString> date{};

    // Even a single field is wrapped in a tuple, because std::apply in readArgumentRecord unpacks
    // one.
    static constexpr auto fields() { return std::tuple{field("date", &GetUsageTimelineArgs::date)}; }
    bool operator==(const GetUsageTimelineArgs&) const = default;
};

/// A tool call's arguments as a record: the text trimmed, an empty text read as {}, then the UTF-8 bytes read
/// strictly. Nothing when the text is not a JSON object or breaks a record rule; the handler then answers with an
/// error of its own.
template <typename Record> std::optional<Record> readToolArguments(const QString& text)
{
    // Text that is no JSON object ends here; the try below is for an object whose fields have
    // wrong types. The caller gets the same empty answer for both and cannot tell them apart.
    const std::optional<json::ObjectReader> reader = argumentsObject(text);
    if (!reader)
        return std::nullopt;
    try {
        // For GetUsageStatsArgs, {"limit":5} succeeds, {"limit":"5"} throws and gives nothing, and
        // blank text succeeds with each field absent.
        return readArgumentRecord<Record>(*reader);
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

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

    // Unlike the static lists above, this gives references to the members of one object, valid
    // only while that object lives.
    auto fields() const { return std::tie(appName, bundleIdentifier, path, sizeBytes); }
    // A hash may depend only on what operator== compares, or equal values could land apart in a
    // QHash or QSet. Here path and size count too, so one application found at two paths makes two
    // distinct values.
    friend size_t qHash(const InstalledDesktopApp& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const InstalledDesktopApp&) const = default;
};

/// The kind chosen for a manual preview of the daily recommendation.
enum class ManualDailyRecommendationKind { bedtime, morningFocus, usageLimit, strictUpgrade, other };

} // namespace vesper::agent

namespace vesper {

// A specialization has to stand in a namespace that encloses its template, which is why agent is
// closed and vesper reopened for it.
template <> struct RawValueTable<agent::ManualDailyRecommendationKind>
{
    using Kind = agent::ManualDailyRecommendationKind;
    static constexpr const char* typeName = "ManualDailyRecommendationKind";
    // The array takes its size from the rows, so an enumerator added without a row here is not
    // reported by the compiler. The texts decay to pointers inside the pairs, which gives rows of
    // different text length the same type.
    static constexpr std::array cases{
        std::pair{Kind::bedtime, u"bedtime"},       std::pair{Kind::morningFocus, u"morningFocus"},
        std::pair{Kind::usageLimit, u"usageLimit"}, std::pair{Kind::strictUpgrade, u"strictUpgrade"},
        std::pair{Kind::other, u"other"},
    };
};

} // namespace vesper

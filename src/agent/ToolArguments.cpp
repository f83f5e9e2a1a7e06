#include "agent/ToolArguments.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vesper::agent {

namespace {

/// The object of the text as a reader, or nothing when the text is not a JSON object.
std::optional<json::ObjectReader> argumentObject(const QString& text)
{
    const QString trimmed = text.trimmed();
    try {
        return json::ObjectReader(json::parseObjectDocument(trimmed.isEmpty() ? QByteArray("{}") : trimmed.toUtf8()),
                                  QString());
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

std::optional<QString> text(const json::ObjectReader& reader, const char* key)
{
    return reader.optionalString(QLatin1String(key));
}
std::optional<qint64> integer(const json::ObjectReader& reader, const char* key)
{
    return reader.optionalInt(QLatin1String(key));
}
std::optional<bool> boolean(const json::ObjectReader& reader, const char* key)
{
    return reader.optionalBool(QLatin1String(key));
}

/// The text parsed as a JSON array whose elements each decode; nothing otherwise.
template <typename Decode> auto readJsonArrayText(const QString& text, Decode decode)
{
    using Element = std::invoke_result_t<Decode, const QJsonValue&, const QString&>;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        return std::optional<QList<Element>>();
    try {
        return std::optional(json::readArray(QJsonValue(document.array()), QString(), decode));
    } catch (const json::DecodingError&) {
        return std::optional<QList<Element>>();
    }
}

} // namespace

template <typename Record> std::optional<Record> readToolArguments(const QString& text)
{
    const std::optional<json::ObjectReader> reader = argumentObject(text);
    if (!reader)
        return std::nullopt;
    try {
        return Record::read(*reader);
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

AppInput AppInput::read(const json::ObjectReader& r)
{
    return {.app_name = text(r, "app_name"), .bundle_identifier = text(r, "bundle_identifier")};
}

SuggestGroupArgs SuggestGroupArgs::read(const json::ObjectReader& r)
{
    return {.group_name = text(r, "group_name"),
            .apps_json = text(r, "apps_json"),
            .websites_csv = text(r, "websites_csv"),
            .keywords_csv = text(r, "keywords_csv"),
            .blocks_adult_sites = boolean(r, "blocks_adult_sites")};
}

SuggestGroupWithBlockArgs SuggestGroupWithBlockArgs::read(const json::ObjectReader& r)
{
    return {.group_name = text(r, "group_name"),
            .apps_json = text(r, "apps_json"),
            .websites_csv = text(r, "websites_csv"),
            .keywords_csv = text(r, "keywords_csv"),
            .blocks_adult_sites = boolean(r, "blocks_adult_sites"),
            .block_mode = text(r, "block_mode"),
            .duration_minutes = integer(r, "duration_minutes"),
            .start_time = text(r, "start_time"),
            .end_time = text(r, "end_time"),
            .minutes_per_day = integer(r, "minutes_per_day"),
            .strict_mode = boolean(r, "strict_mode"),
            .recommendation_message = text(r, "recommendation_message"),
            .recommendation_category = text(r, "recommendation_category")};
}

SuggestBlockArgs SuggestBlockArgs::read(const json::ObjectReader& r)
{
    return {.group_id = text(r, "group_id"),
            .group_ref = text(r, "group_ref"),
            .group_name = text(r, "group_name"),
            .duration_minutes = integer(r, "duration_minutes"),
            .strict_mode = boolean(r, "strict_mode"),
            .recommendation_message = text(r, "recommendation_message"),
            .recommendation_category = text(r, "recommendation_category")};
}

SuggestTimeArgs SuggestTimeArgs::read(const json::ObjectReader& r)
{
    return {.mode = text(r, "mode"),
            .group_id = text(r, "group_id"),
            .group_ref = text(r, "group_ref"),
            .group_name = text(r, "group_name"),
            .start_time = text(r, "start_time"),
            .end_time = text(r, "end_time"),
            .minutes_per_day = integer(r, "minutes_per_day"),
            .strict_mode = boolean(r, "strict_mode"),
            .recommendation_message = text(r, "recommendation_message"),
            .recommendation_category = text(r, "recommendation_category")};
}

ExtendActiveBlockArgs ExtendActiveBlockArgs::read(const json::ObjectReader& r)
{
    return {.block_id = text(r, "block_id"),
            .block_ref = text(r, "block_ref"),
            .group_id = text(r, "group_id"),
            .group_ref = text(r, "group_ref"),
            .group_name = text(r, "group_name"),
            .add_minutes = integer(r, "add_minutes")};
}

UpdateGroupArgs UpdateGroupArgs::read(const json::ObjectReader& r)
{
    return {.group_id = text(r, "group_id"),
            .group_ref = text(r, "group_ref"),
            .group_name = text(r, "group_name"),
            .new_name = text(r, "new_name"),
            .apps_json = text(r, "apps_json"),
            .websites_csv = text(r, "websites_csv"),
            .keywords_csv = text(r, "keywords_csv"),
            .add_apps_json = text(r, "add_apps_json"),
            .remove_apps_json = text(r, "remove_apps_json"),
            .add_websites_csv = text(r, "add_websites_csv"),
            .remove_websites_csv = text(r, "remove_websites_csv"),
            .add_keywords_csv = text(r, "add_keywords_csv"),
            .remove_keywords_csv = text(r, "remove_keywords_csv"),
            .blocks_adult_sites = boolean(r, "blocks_adult_sites")};
}

DeleteGroupArgs DeleteGroupArgs::read(const json::ObjectReader& r)
{
    return {.group_id = text(r, "group_id"), .group_ref = text(r, "group_ref"), .group_name = text(r, "group_name")};
}

EditBlockArgs EditBlockArgs::read(const json::ObjectReader& r)
{
    return {.block_id = text(r, "block_id"),
            .block_ref = text(r, "block_ref"),
            .new_group_ref = text(r, "new_group_ref"),
            .duration_minutes = integer(r, "duration_minutes"),
            .mode = text(r, "mode"),
            .start_time = text(r, "start_time"),
            .end_time = text(r, "end_time"),
            .minutes_per_day = integer(r, "minutes_per_day"),
            .strict_mode = boolean(r, "strict_mode"),
            .break_duration_minutes = integer(r, "break_duration_minutes"),
            .break_limit_count = integer(r, "break_limit_count"),
            .recommendation_message = text(r, "recommendation_message"),
            .recommendation_category = text(r, "recommendation_category")};
}

SearchInstalledAppsArgs SearchInstalledAppsArgs::read(const json::ObjectReader& r)
{
    return {.query = text(r, "query"), .limit = integer(r, "limit")};
}

GetUsageStatsArgs GetUsageStatsArgs::read(const json::ObjectReader& r)
{
    return {
        .limit = integer(r, "limit"), .window = text(r, "window"), .start = text(r, "start"), .end = text(r, "end")};
}

GetUsageTimelineArgs GetUsageTimelineArgs::read(const json::ObjectReader& r)
{
    return {.date = text(r, "date")};
}

std::optional<QList<AppInput>> readAppObjects(const QString& text)
{
    return readJsonArrayText(text, [](const QJsonValue& value, const QString& path) {
        return AppInput::read(json::ObjectReader(value, path));
    });
}

std::optional<QList<QString>> readAppNames(const QString& text)
{
    return readJsonArrayText(text, json::readString);
}

template std::optional<SuggestGroupArgs> readToolArguments(const QString&);
template std::optional<SuggestGroupWithBlockArgs> readToolArguments(const QString&);
template std::optional<SuggestBlockArgs> readToolArguments(const QString&);
template std::optional<SuggestTimeArgs> readToolArguments(const QString&);
template std::optional<ExtendActiveBlockArgs> readToolArguments(const QString&);
template std::optional<UpdateGroupArgs> readToolArguments(const QString&);
template std::optional<DeleteGroupArgs> readToolArguments(const QString&);
template std::optional<EditBlockArgs> readToolArguments(const QString&);
template std::optional<SearchInstalledAppsArgs> readToolArguments(const QString&);
template std::optional<GetUsageStatsArgs> readToolArguments(const QString&);
template std::optional<GetUsageTimelineArgs> readToolArguments(const QString&);

} // namespace vesper::agent

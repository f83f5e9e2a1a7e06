#pragma once

#include "agent/ToolDispatch.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace vesper::agent::test {

/// Tool handlers that record each call and answer with a scripted result per tool, by default
/// {"success":true,"tool":"<name>"}. The three tools whose real handlers wait do wait an event-loop turn here too.
class RecordingToolHandlers
{
public:
    struct Call
    {
        QString tool;
        /// Absent for the tools that get no arguments.
        std::optional<QString> arguments;
        AppUsageTracker* tracker = nullptr;
    };

    QList<Call> calls;
    /// Results by tool name; each call of the tool takes the next one, the last one repeating.
    QHash<QString, QStringList> results;

    QStringList calledTools() const
    {
        QStringList names;
        for (const Call& call : calls)
            names.append(call.tool);
        return names;
    }

    AgentToolHandlers table()
    {
        const auto withArguments = [this](const QString& tool, bool waits = false) {
            return [this, tool, waits](QString arguments, AppUsageTracker& tracker) -> QCoro::Task<QString> {
                if (waits)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                co_return record({tool, arguments, &tracker});
            };
        };
        const auto trackerOnly = [this](const QString& tool) {
            return [this, tool](AppUsageTracker& tracker) -> QCoro::Task<QString> {
                co_return record({tool, std::nullopt, &tracker});
            };
        };
        return {
            .suggestGroup = withArguments("suggest_group", true),
            .suggestGroupWithBlock = withArguments("suggest_group_with_block", true),
            .suggestOneTimeBlock = withArguments("suggest_one_time_block"),
            .suggestRecurringBlock = withArguments("suggest_recurring_block"),
            .extendActiveBlock = withArguments("extend_active_block"),
            .updateGroup = withArguments("update_group"),
            .deleteGroup = withArguments("delete_group"),
            .editBlock = withArguments("edit_block"),
            .searchInstalledApps = [this](QString arguments) -> QCoro::Task<QString> {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                co_return record({"search_installed_apps", arguments, nullptr});
            },
            .getUsageStats = withArguments("get_usage_stats"),
            .getUsageTimeline = withArguments("get_usage_timeline"),
            .listCurrentGroups = trackerOnly("list_current_groups"),
            .listCurrentBlocks = trackerOnly("list_current_blocks"),
        };
    }

private:
    QString record(const Call& call)
    {
        const int count = std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.tool == call.tool; });
        calls.append(call);
        const QStringList scripted = results.value(call.tool);
        if (scripted.isEmpty())
            return QStringLiteral(R"({"success":true,"tool":"%1"})").arg(call.tool);
        return scripted.at(std::min<qsizetype>(count, scripted.size() - 1));
    }
};

} // namespace vesper::agent::test

#pragma once

#include "agent/ToolCatalogue.h"
#include "agent/ToolDispatch.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace vesper::agent::test {

/// True when the result is a JSON object whose "requires_ui_review" is true or whose "requires_user_approval" is
/// the boolean true: a scripted result that stands for a proposal left waiting.
inline bool toolResultRequiresApproval(const QString& result)
{
    const QJsonDocument document = QJsonDocument::fromJson(result.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("requires_ui_review")) == QJsonValue(true))
        return true;
    const QJsonValue approval = object.value(QStringLiteral("requires_user_approval"));
    return approval.isBool() && approval.toBool();
}

/// Tool handlers that record each call and answer with a scripted result per tool, by default
/// {"success":true,"tool":"<name>"}. The three tools whose real handlers wait do wait an event-loop turn here too.
class RecordingToolHandlers
{
public:
    struct Call
    {
        QString tool;
        QString arguments;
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

    /// A row for each of the chat's tools; the three tools whose real handlers wait do wait here too.
    ToolTable table()
    {
        const QStringList waiting{"suggest_group", "suggest_group_with_block", "search_installed_apps"};
        ToolTable rows;
        for (const OpenAIToolDefinition& definition : chatTools()) {
            const QString tool = definition.function.name;
            const bool waits = waiting.contains(tool);
            rows.append(
                {definition, [this, tool, waits](QString arguments, ToolContext context) -> QCoro::Task<ToolOutcome> {
                     if (waits)
                         co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                     const QString result = record({tool, arguments, &context.tracker});
                     // A scripted result that asks for approval stands for a proposal left waiting.
                     co_return ToolOutcome{result, std::nullopt, toolResultRequiresApproval(result)};
                 }});
        }
        return rows;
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

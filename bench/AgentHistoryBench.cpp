// The Block Agent's model history only grows, and every request of a turn writes all of it. Measured for histories
// of 50, 500 and 2,000 messages: writing the request (with all the chat tools), reading it back as JSON, and the heap
// the history holds. A last run finds how many messages bring a request to 1 MB.
//
// The history is made of typical chat turns of six messages: the user's line, a reply calling two tools (with the
// opaque output text the service hands back), the two results (a usage table of 20 rows and a group list), the
// final answer and the user's next line.

#include "HeapCounter.h"

#include "agent/ModelWireFormat.h"
#include "agent/SystemPrompt.h"
#include "agent/ToolCatalogue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace vesper;
using namespace vesper::agent;

namespace {

QString usageTable(int turn)
{
    QJsonArray rows;
    QJsonArray websites;
    for (int i = 0; i < 20; ++i) {
        rows.append(QJsonObject{{"app_name", QString("Application %1").arg(i)},
                                {"bundle_identifier", QString("org.example.application%1").arg(i)},
                                {"minutes", 200 - i * 7 + turn % 5}});
        if (i < 8)
            websites.append(QJsonObject{{"host", QString("site%1.example.com").arg(i)}, {"minutes", 90 - i * 9}});
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"success", true},
                                                       {"window", "past_week"},
                                                       {"start", "2025-03-01T00:00:00Z"},
                                                       {"end", "2025-03-08T00:00:00Z"},
                                                       {"apps", rows},
                                                       {"websites", websites}})
                                 .toJson(QJsonDocument::Compact));
}

QString groupList()
{
    QJsonArray groups;
    for (int i = 0; i < 3; ++i) {
        groups.append(QJsonObject{{"group_ref", QString("g%1").arg(i + 1)},
                                  {"name", QString("Group %1").arg(i + 1)},
                                  {"apps", QJsonArray{"Discord", "Slack"}},
                                  {"websites", QJsonArray{"youtube.com", "reddit.com"}},
                                  {"created_at", "2025-02-01T09:00:00Z"}});
    }
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"success", true}, {"groups", groups}}).toJson(QJsonDocument::Compact));
}

/// One chat turn of six messages: the user's line, the call, two results, the answer and the user's reply.
QList<OpenAIChatMessage> turn(int index)
{
    const QString id = QString::number(index);
    const QList<OpenAIChatToolCall> calls{
        {"call_stats_" + id, "function", {"get_usage_stats", R"({"window":"past_week","limit":20})"}},
        {"call_groups_" + id, "function", {"list_current_groups", "{}"}},
    };
    return QList<OpenAIChatMessage>{
        userMessage("What did I spend most time on this week, and should I block any of it? (" + id + ")"),
        {.role = "assistant",
         .content = "",
         .toolCalls = calls,
         .responseOutputJSON =
             QString(R"([{"type":"function_call","id":"fc_%1","status":"completed"}])").arg(id) + QString(200, u'x')},
        toolResultMessage(calls[0], usageTable(index)),
        toolResultMessage(calls[1], groupList()),
        {.role = "assistant",
         .content = "This week you spent most time in Application 0 and Application 1. The group \"Group 1\" "
                    "already covers Discord and Slack; a usage limit of 45 minutes a day on it may help. Shall I "
                    "stage it for you?"},
        userMessage("Let me think about it."),
    };
}

QList<OpenAIChatMessage> history(qsizetype messages)
{
    QList<OpenAIChatMessage> built{systemMessage(agentSystemPromptText(Date(1741356309)))};
    for (int index = 0; built.size() < messages; ++index)
        built += turn(index);
    built.resize(messages);
    return built;
}

QByteArray request(const QList<OpenAIChatMessage>& messages)
{
    return encodeAgentRequest({.messages = messages, .tools = chatTools()});
}

void BM_BuildRequest(benchmark::State& state)
{
    const QList<OpenAIChatMessage> messages = history(state.range(0));
    std::size_t peak = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        resetHeapPeak();
        const QByteArray body = request(messages);
        bytes = body.size();
        peak = std::max(peak, heapPeak() - before);
        benchmark::DoNotOptimize(body.constData());
    }
    state.counters["request_KB"] = double(bytes) / 1024;
    state.counters["peak_MB"] = double(peak) / (1024 * 1024);
}

void BM_ParseRequest(benchmark::State& state)
{
    const QByteArray body = request(history(state.range(0)));
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        benchmark::DoNotOptimize(document.object().value("messages").toArray().size());
    }
    state.counters["request_KB"] = double(body.size()) / 1024;
}

/// The heap the history itself holds, as the view model keeps it.
void BM_HistoryMemory(benchmark::State& state)
{
    std::size_t held = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        const QList<OpenAIChatMessage> messages = history(state.range(0));
        held = heapInUse() - before;
        benchmark::DoNotOptimize(messages.size());
    }
    state.counters["history_KB"] = double(held) / 1024;
    state.counters["bytes_per_message"] = double(held) / double(state.range(0));
}

/// How many messages make a request of 1 MB (10^6 bytes), and how many chat turns of six messages that is.
void BM_MessagesUntilOneMegabyte(benchmark::State& state)
{
    qsizetype messages = 0;
    for (auto _ : state) {
        QList<OpenAIChatMessage> grown = history(1);
        int index = 0;
        while (request(grown).size() < 1'000'000) {
            for (const OpenAIChatMessage& message : turn(index++)) {
                grown.append(message);
                if (request(grown).size() >= 1'000'000)
                    break;
            }
        }
        messages = grown.size();
    }
    state.counters["messages"] = double(messages);
    state.counters["turns"] = double(messages - 1) / 6;
}

} // namespace

BENCHMARK(BM_BuildRequest)->Arg(50)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseRequest)->Arg(50)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryMemory)->Arg(50)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessagesUntilOneMegabyte)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

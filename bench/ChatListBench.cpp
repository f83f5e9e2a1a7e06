// The Block Agent's transcript with a long conversation: one message appended to 2,000 and the list scrolled to
// it and painted, as the chat does after each line.

#include "QtBenchmarkMain.h"
#include "agent/BlockAgentChatViewModel.h"
#include "platform/testing/ManualClock.h"
#include "ui/agent/ChatMessageList.h"

#include <QAbstractAnimation>
#include <QPixmap>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <random>

using namespace vesper;
using Role = agent::BlockAgentChatViewModel::ChatMessage::Role;

namespace {

/// A line of one to a few hundred characters, as users, the agent and the cards write them.
QString line(std::mt19937& random, int index)
{
    static const QString words[] = {"block", "social", "tonight", "focus", "group", "minutes", "approve", "usage"};
    std::uniform_int_distribution<int> wordCount(1, 60);
    std::uniform_int_distribution<int> word(0, 7);
    QString text = QString::number(index);
    for (int count = wordCount(random); count > 0; --count)
        text += u' ' + words[word(random)];
    return text;
}

Role role(int index)
{
    return index % 5 == 4 ? Role::event : (index % 2 ? Role::user : Role::assistant);
}

void BM_ChatAppendAndScroll(benchmark::State& state)
{
    platform::doubles::ManualClock clock{Date(1'750'000'000)};
    agent::BlockAgentChatViewModel model(clock);
    std::mt19937 random(11);
    const int existing = int(state.range(0));
    for (int index = 1; index < existing; ++index)
        model.appendMessage(line(random, index), role(index));

    ui::chat::ChatMessageList list(model);
    list.resize(460, 600);
    list.show();
    QCoreApplication::processEvents();
    QPixmap canvas(list.viewport()->size());
    int index = existing;
    for (auto _ : state) {
        model.appendMessage(line(random, index), role(index));
        ++index;
        // The glide takes 0.2 s of wall time; its end is what is drawn.
        QScrollBar* bar = list.verticalScrollBar();
        bar->setValue(bar->maximum());
        list.viewport()->render(&canvas);
        benchmark::DoNotOptimize(bar->value());
    }
    state.counters["messages"] = double(model.messages().size());
}
BENCHMARK(BM_ChatAppendAndScroll)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

VESPER_QT_BENCHMARK_MAIN();

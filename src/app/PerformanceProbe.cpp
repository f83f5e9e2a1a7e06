#include "app/PerformanceProbe.h"

#include "app/FirstPaintWatch.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <QHash>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace vesper::app {

namespace {

bool probeAsked(QLatin1String what)
{
    static const QList<QByteArray> asked = qgetenv("VESPER_PERFORMANCE_PROBE").split(',');
    return asked.contains(QByteArray(what.data(), what.size()));
}

/// Counts the main thread's wake-ups and the events that arrive, by kind and receiver, and reports them each minute.
class WakeCensus final : public QObject
{
public:
    explicit WakeCensus(QObject* parent) : QObject(parent)
    {
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [this] { ++m_wakes; });
        QCoreApplication::instance()->installEventFilter(this);
        startTimer(60'000);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched->thread() == thread() && !isOwnTimer(watched, event))
            ++m_events[describe(watched, event)];
        return false;
    }

protected:
    void timerEvent(QTimerEvent*) override
    {
        std::fprintf(stderr, "vesper-probe wakes %lld in 60 s\n", static_cast<long long>(m_wakes));
        QList<std::pair<QByteArray, qint64>> counts;
        for (auto it = m_events.cbegin(); it != m_events.cend(); ++it)
            counts.append({it.key(), it.value()});
        std::ranges::sort(counts, [](const auto& a, const auto& b) { return a.second > b.second; });
        for (const auto& [what, count] : counts)
            std::fprintf(stderr, "vesper-probe woke %lld %s\n", static_cast<long long>(count), what.constData());
        std::fflush(stderr);
        m_wakes = 0;
        m_events.clear();
    }

private:
    bool isOwnTimer(QObject* watched, QEvent* event) const { return watched == this && event->type() == QEvent::Timer; }

    static QByteArray describe(QObject* watched, QEvent* event)
    {
        QByteArray text =
            QByteArray::number(static_cast<int>(event->type())) + ' ' + watched->metaObject()->className();
        if (!watched->objectName().isEmpty())
            text += '/' + watched->objectName().toUtf8();
        if (auto* timer = qobject_cast<QTimer*>(watched))
            text += " every " + QByteArray::number(timer->interval()) + " ms";
        for (QObject* up = watched->parent(); up; up = up->parent()) {
            text += QByteArray(" in ") + up->metaObject()->className();
            if (!up->objectName().isEmpty())
                text += '/' + up->objectName().toUtf8();
            if (up->isWidgetType())
                break;
        }
        return text;
    }

    qint64 m_wakes = 0;
    QHash<QByteArray, qint64> m_events;
};

/// CPU time the calling thread has used.
qint64 threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

} // namespace

void startStallProbe()
{
    if (probeAsked(QLatin1String("wakes")))
        new WakeCensus(QCoreApplication::instance());
    if (!probeAsked(QLatin1String("stalls")))
        return;
    // A stall is one stretch of work between the loop waking and its next wait: timed at those two edges, so that
    // the watch itself never wakes the process (a watch timer would cost more than the rest it measures).
    constexpr qint64 kStall = 50;
    struct Stretch
    {
        QElapsedTimer sinceWake;
        qint64 cpuAtWake = 0;
        bool working = false;
    };
    auto* stretch = new Stretch;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [stretch] {
        if (stretch->working)
            return;
        stretch->working = true;
        stretch->sinceWake.start();
        stretch->cpuAtWake = threadCpuMilliseconds();
    });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [stretch] {
        if (!stretch->working)
            return;
        stretch->working = false;
        const qint64 gap = stretch->sinceWake.elapsed();
        // How much of the stretch the window's thread spent working: one it was mostly kept from was not its doing.
        if (gap > kStall) {
            std::fprintf(stderr, "vesper-probe stall %lld at %lld cpu %lld\n", static_cast<long long>(gap),
                         static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
                         static_cast<long long>(threadCpuMilliseconds() - stretch->cpuAtWake));
            std::fflush(stderr);
        }
    });
}

void reportFirstPaint(QWidget& dashboard)
{
    if (!probeAsked(QLatin1String("painted")))
        return;
    // Reported ahead of the work that waited for the same paint: that work comes after the frame.
    new FirstPaintWatch(
        dashboard,
        [] {
            // The window thread's own CPU time since the exec (library loading included) beside the wall clock:
            // the part of the start that does not depend on how busy the machine is.
            timespec threadTime{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &threadTime);
            std::fprintf(
                stderr, "vesper-probe painted %lld %.1f\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
                static_cast<double>(threadTime.tv_sec) * 1000.0 + static_cast<double>(threadTime.tv_nsec) / 1e6);
            std::fflush(stderr);
        },
        FirstPaintWatch::Seen::aheadOfTheWidgetsFilters);
}

} // namespace vesper::app

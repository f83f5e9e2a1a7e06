#include "app/PerformanceProbe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace vesper::app {

namespace {

bool probeAsked(QLatin1String what)
{
    static const QList<QByteArray> asked = qgetenv("VESPER_PERFORMANCE_PROBE").split(',');
    return asked.contains(QByteArray(what.data(), what.size()));
}

/// Once the widget has painted, reports when the paint was done: after the events it queued, so the frame is out.
class FirstPaintFilter final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                std::fprintf(stderr, "vesper-probe painted %lld\n",
                             static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
                std::fflush(stderr);
                deleteLater();
            });
        }
        return false;
    }
};

} // namespace

void startStallProbe()
{
    if (!probeAsked(QLatin1String("stalls")))
        return;
    constexpr int kInterval = 10;
    constexpr qint64 kStall = 50;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(kInterval);
    auto* last = new QElapsedTimer;
    last->start();
    QObject::connect(timer, &QTimer::timeout, timer, [last] {
        const qint64 gap = last->restart();
        if (gap > kStall) {
            std::fprintf(stderr, "vesper-probe stall %lld at %lld\n", static_cast<long long>(gap),
                         static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stderr);
        }
    });
    timer->start();
}

void reportFirstPaint(QWidget& dashboard)
{
    if (probeAsked(QLatin1String("painted")))
        dashboard.installEventFilter(new FirstPaintFilter(&dashboard));
}

} // namespace vesper::app

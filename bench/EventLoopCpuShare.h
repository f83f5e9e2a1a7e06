#pragma once

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <ctime>

/// The share of one core this process uses while its event loop runs for this long with nothing else to do.
inline double eventLoopCpuShare(int milliseconds)
{
    const std::clock_t cpuBefore = std::clock();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    return double(std::clock() - cpuBefore) / CLOCKS_PER_SEC / (double(wall.elapsed()) / 1000);
}

/// The event loop left alone for this long: the share of one core the process uses, and how often a minute the main
/// thread's event loop woke.
struct EventLoopRest
{
    double cpuShare = 0;
    double wakeupsPerMinute = 0;
};

inline EventLoopRest eventLoopAtRest(int milliseconds)
{
    qint64 wakeups = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const QMetaObject::Connection counting =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&wakeups] { ++wakeups; });
    EventLoopRest rest;
    rest.cpuShare = eventLoopCpuShare(milliseconds);
    QObject::disconnect(counting);
    rest.wakeupsPerMinute = double(wakeups) * 60000 / milliseconds;
    return rest;
}

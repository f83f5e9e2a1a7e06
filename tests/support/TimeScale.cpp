#include "support/TimeScale.h"

#include <QByteArray>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace vesper::test {

namespace {

constexpr char kVariable[] = "VESPER_TEST_TIME_SCALE";
constexpr char kProgramVariable[] = "VESPER_TEST_TIME_SCALE_PROGRAM";
/// Past this a machine is too busy for any deadline to mean much; a hung test should still end.
constexpr double kLargest = 10.0;

std::optional<double> machineLoadPerCore()
{
    double load = 0;
    if (::getloadavg(&load, 1) != 1 || !std::isfinite(load))
        return std::nullopt;
    return load / std::max(1, QThread::idealThreadCount());
}

/// The reading in use; waits may begin on other threads than the test's.
struct LoadReadingInUse
{
    std::mutex mutex;
    LoadReading reading = machineLoadPerCore;
};

LoadReadingInUse& loadReadingInUse()
{
    static LoadReadingInUse inUse;
    return inUse;
}

std::optional<double> loadPerCore()
{
    LoadReading reading;
    {
        LoadReadingInUse& inUse = loadReadingInUse();
        const std::lock_guard lock(inUse.mutex);
        reading = inUse.reading;
    }
    return reading ? reading() : std::nullopt;
}

double computedRunScale()
{
    bool ok = false;
    const double given = qEnvironmentVariable(kVariable).toDouble(&ok);
    const double scale =
        ok && std::isfinite(given) ? timeScaleFor(given, std::nullopt) : timeScaleFor(1.0, machineLoadPerCore());
    // The scripts and programs the tests start read the same factor, and the same rule.
    qputenv(kVariable, QByteArray::number(scale, 'f', 2));
    qputenv(kProgramVariable, QByteArrayLiteral(VESPER_TIME_SCALE_PROGRAM));
    return scale;
}

} // namespace

double timeScaleFor(double runFactor, std::optional<double> loadPerCore)
{
    const double now = loadPerCore && std::isfinite(*loadPerCore) ? *loadPerCore : 0.0;
    return std::clamp(std::max(runFactor, now), 1.0, kLargest);
}

double runTimeScale()
{
    static const double scale = computedRunScale();
    return scale;
}

double timeScale()
{
    return timeScaleFor(runTimeScale(), loadPerCore());
}

LoadReading replaceLoadReading(LoadReading reading)
{
    LoadReadingInUse& inUse = loadReadingInUse();
    const std::lock_guard lock(inUse.mutex);
    return std::exchange(inUse.reading, std::move(reading));
}

int scaledMilliseconds(int milliseconds)
{
    return static_cast<int>(std::lround(milliseconds * timeScale()));
}

double scaledSeconds(double seconds)
{
    return seconds * timeScale();
}

int scaledWholeSeconds(int seconds)
{
    return static_cast<int>(std::ceil(seconds * timeScale()));
}

} // namespace vesper::test

#include "support/TimeScale.h"

#include <QByteArray>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vesper::test {

namespace {

constexpr char kVariable[] = "VESPER_TEST_TIME_SCALE";
/// Past this a machine is too busy for any deadline to mean much; a hung test should still end.
constexpr double kLargest = 10.0;

double loadPerCore()
{
    double load = 0;
    if (::getloadavg(&load, 1) != 1)
        return 1.0;
    return load / std::max(1, QThread::idealThreadCount());
}

double computedScale()
{
    bool ok = false;
    const double given = qEnvironmentVariable(kVariable).toDouble(&ok);
    const double scale = std::clamp(ok && std::isfinite(given) ? given : loadPerCore(), 1.0, kLargest);
    // The scripts and programs the tests start read the same factor.
    qputenv(kVariable, QByteArray::number(scale, 'f', 2));
    return scale;
}

} // namespace

double timeScale()
{
    static const double scale = computedScale();
    return scale;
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

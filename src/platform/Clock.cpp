/*
 * Reads two independent system clocks, each as seconds in a double: one for instants, one for
 * measuring spans.
 */
#include "platform/Clock.h"

#include <chrono>

#include <time.h>

namespace vesper::platform {

Date SystemClock::now() const
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return Date(std::chrono::duration<double>(sinceEpoch).count());
}

double SystemClock::monotonicSeconds() const
{
    timespec reading{};
    ::clock_gettime(CLOCK_MONOTONIC, &reading);
    // 2 s and 500000000 ns give 2.5.
    return static_cast<double>(reading.tv_sec) + static_cast<double>(reading.tv_nsec) / 1e9;
}

} // namespace vesper::platform

#include "platform/Clock.h"

#include <chrono>

namespace vesper::platform {

Date SystemClock::now() const
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return Date(std::chrono::duration<double>(sinceEpoch).count());
}

} // namespace vesper::platform

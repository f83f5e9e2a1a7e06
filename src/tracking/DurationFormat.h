#pragma once

#include <QString>

#include <cstdint>

namespace vesper {

// Conversions to whole numbers saturate at the 64-bit limits; halves round away from zero.

/// The value rounded to the nearest whole number; NaN gives 0.
std::int64_t roundedInt(double value);
/// The value rounded up; NaN gives 0.
std::int64_t ceiledInt(double value);
/// Whole minutes rounded up, at least 1 for any positive finite duration; otherwise 0.
std::int64_t ceiledMinutes(double seconds);
/// Whole minutes rounded to the nearest; 0 for anything not positive and finite.
std::int64_t roundedMinutes(double seconds);
/// The short duration text: "45m", "2h", "1h 30m"; "0m" for anything not positive and finite.
QString formatDurationText(double seconds);

} // namespace vesper

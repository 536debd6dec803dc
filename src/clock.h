// The calendar clock in whole seconds since 1970-01-01 00:00:00 UTC, 64 bits wide
// on every system, so that it neither stops in 2038 nor wraps in 2106. The build
// picks src/unix/clock.cpp or src/win/clock.cpp.
#pragma once

#include <cstdint>

std::int64_t clock_seconds();

// Windows counts time in 100 ns ticks since 1601-01-01 00:00:00 UTC.
constexpr std::uint64_t ticks_per_second = 10000000;
constexpr std::uint64_t ticks_from_1601_to_1970 = 116444736000000000;

// Whole seconds since 1970 of a Windows tick count, taken toward the past as
// POSIX time() takes them: half a second before 1970 is -1.
constexpr std::int64_t seconds_of_ticks(std::uint64_t ticks)
{
    if (ticks >= ticks_from_1601_to_1970)
        return static_cast<std::int64_t>((ticks - ticks_from_1601_to_1970) / ticks_per_second);
    const std::uint64_t before = ticks_from_1601_to_1970 - ticks;
    return -static_cast<std::int64_t>((before + ticks_per_second - 1) / ticks_per_second);
}

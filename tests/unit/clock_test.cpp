/*
 * Checks seconds_of_ticks against fixed pairs of ticks and seconds, and clock_seconds against a
 * moment that has already passed. The pairs lie on both sides of 1970 and reach past 32 bits of
 * seconds.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "clock.h"

namespace {

struct tick_reading {
    const char* when;
    std::uint64_t ticks;  // 100 ns since 1601-01-01 00:00:00 UTC
    std::int64_t seconds;  // since 1970, toward the past
};

// The two epochs lie 11644473600 seconds apart, at 10000000 ticks a second. One tick before 1970
// must give -1, where a division that cuts toward zero would give 0.
constexpr tick_reading tick_readings[] = {
    {"1970-01-01 00:00:00", 116444736000000000, 0},
    {"1970-01-01 00:00:00.9999999", 116444736009999999, 0},
    {"2038-01-19 03:14:07, the last second of 31 bits", 137919572470000000, 2147483647},
    {"2038-01-19 03:14:08", 137919572480000000, 2147483648},
    {"2106-02-07 06:28:16, where the seed wraps to 0", 159394408960000000, 4294967296},
    {"2106-02-07 06:28:28.5", 159394409085000000, 4294967308},
    {"3000-01-01 00:00:00", 441481536000000000, 32503680000},
    {"the last tick Windows can show", 0x7FFFFFFFFFFFFFFF, 910692730085},
    {"100 ns before 1970", 116444735999999999, -1},
    {"half a second before 1970", 116444735995000000, -1},
    {"1969-12-31 23:59:59", 116444735990000000, -1},
    {"1969-12-31 23:59:58.9999999", 116444735989999999, -2},
    {"1601-01-01 00:00:00", 0, -11644473600},
};

TEST(clock, windows_ticks_in_whole_seconds_since_1970)
{
    for (const tick_reading& r : tick_readings)
        EXPECT_EQ(seconds_of_ticks(r.ticks), r.seconds) << r.when;
}

TEST(clock, reads_the_present)
{
    constexpr std::int64_t day_this_was_written = 1797724800;  // 2026-12-20
    // The result has only a lower bound, and a machine whose clock is set earlier fails here.
    EXPECT_GT(clock_seconds(), day_this_was_written);
}

}  // namespace

#include "clock.h"

#include <windows.h>

// The system clock itself: the C runtime's time() of 32-bit Windows is 32 bits
// wide and fails from 2038 on.
std::int64_t clock_seconds()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return seconds_of_ticks((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

#include "clock.h"

#include <ctime>

// time_t is 64 bits wide here: on 32-bit systems the build asks for it.
static_assert(sizeof(std::time_t) == 8, "a 32-bit time_t stops in 2038");

std::int64_t clock_seconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

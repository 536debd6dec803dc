/*
 * Steps one process-wide 32-bit state and hands out 15 of its upper bits, so equal seeds give
 * equal sequences.
 */
#include "random.h"

namespace {

constexpr std::uint32_t multiplier = 0x343FD;  // 214013
constexpr std::uint32_t increment = 0x269EC3;  // 2531011
constexpr int result_shift = 16;
constexpr std::uint32_t result_mask = 0x7FFF;  // 15 bits: bit 31 is dropped

std::uint32_t state = 1;

}  // namespace

void seed_random(std::uint32_t seed)
{
    state = seed;
}

std::int32_t next_random()
{
    state = state * multiplier + increment;  // wraps modulo 2^32 on purpose
    // From state 1: 2745024 >> 16 gives 41.
    return static_cast<std::int32_t>((state >> result_shift) & result_mask);
}

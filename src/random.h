// The target digit generator: a linear congruential generator with a 32-bit
// state and a 15-bit output, one state for the whole process.
#pragma once

#include <cstdint>

// Makes `seed` the generator's state.
void seed_random(std::uint32_t seed);

// Advances the state and returns its bits 16 to 30: a value from 0 to 32767.
// Without an earlier seed_random the generator starts from the state 1.
std::int32_t next_random();

// Reading the guess from a descriptor, one block at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Reads the guess from fd through buffer, block by block, and returns as soon as
// it is settled: a line typed at a terminal is answered at once. Where fd can
// seek, its offset is left just after the last byte that belonged to the guess.
std::optional<std::int32_t> read_guess(int fd, std::span<unsigned char> buffer);

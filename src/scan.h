// The guess as "%d" reads it: white space, an optional sign, decimal digits,
// accumulated modulo 2^32. The input may arrive in blocks of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

enum class scan_phase : std::uint8_t {
    space,        // skipping white space
    first_digit,  // after the white space and any sign: a digit must come now
    digits,       // inside the number
    number,       // a byte after the digits ended the number
    none,         // a byte that cannot start a number came instead
};

struct scan_state {
    scan_phase phase = scan_phase::space;
    bool negative = false;
    std::uint32_t value = 0;  // the digits so far, modulo 2^32
};

// True once the scan is settled: no further byte can change the guess.
constexpr bool scan_done(const scan_state& s)
{
    return s.phase == scan_phase::number || s.phase == scan_phase::none;
}

// Takes from the front of `bytes` what belongs to the guess and returns how many
// bytes that was. The byte that settles the scan is not taken.
std::size_t scan_block(scan_state& s, std::span<const unsigned char> bytes);

// The guess when the scan is settled or the input has ended; nothing when no digit came.
std::optional<std::int32_t> scan_result(const scan_state& s);

// The guess at the front of a whole byte sequence.
std::optional<std::int32_t> scan_guess(std::span<const unsigned char> bytes);

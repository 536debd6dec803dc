// Eight bytes at a time: tests and folds on a 64-bit word that holds eight
// input bytes, the first byte in the lowest bits.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace swar {

constexpr std::uint64_t ones = 0x0101010101010101;  // 0x01 in every byte
constexpr std::uint64_t high_bits = 0x8080808080808080;  // bit 7 of every byte

// The eight bytes at p as one word, the byte at p lowest.
inline std::uint64_t load_eight(const unsigned char* p)
{
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big)
        x = __builtin_bswap64(x);
    return x;
}

// Bit 7 of each byte set where that byte is above n; the bytes must be below 0x80 and
// n below 0x80, so that no byte carries into the next.
constexpr std::uint64_t bytes_above(std::uint64_t x, unsigned char n)
{
    return (x + ones * (0x7F - n)) & high_bits;
}

// True when every byte is one of "%d"'s white space: 0x09 to 0x0D or 0x20.
constexpr bool is_made_of_eight_spaces(std::uint64_t x)
{
    if (x & high_bits)
        return false;
    const std::uint64_t in_tab_to_cr = bytes_above(x, 0x08) & ~bytes_above(x, 0x0D);
    const std::uint64_t is_blank = ~bytes_above(x ^ (ones * 0x20), 0x00) & high_bits;
    return (in_tab_to_cr | is_blank) == high_bits;
}

// True when every byte is an ASCII digit '0' to '9' (fast_float's test).
constexpr bool is_made_of_eight_digits(std::uint64_t x)
{
    return ((x & 0xF0F0F0F0F0F0F0F0) | (((x + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4))
        == 0x3333333333333333;
}

// The value of eight ASCII digits, the first the most significant: 0 to 99999999.
constexpr std::uint32_t parse_eight_digits(std::uint64_t x)
{
    constexpr std::uint64_t mask = 0x000000FF000000FF;
    constexpr std::uint64_t mul1 = 0x000F424000000064;  // 100 + (1000000 << 32)
    constexpr std::uint64_t mul2 = 0x0000271000000001;  // 1 + (10000 << 32)
    x -= ones * '0';
    x = x * 10 + (x >> 8);  // pairs of digits, wrapping the unused high byte
    x = (((x & mask) * mul1) + (((x >> 16) & mask) * mul2)) >> 32;  // wraps on purpose
    return static_cast<std::uint32_t>(x);
}

}  // namespace swar

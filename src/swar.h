// Eight bytes at a time: tests and folds on a 64-bit word that holds eight
// input bytes, the first byte in the lowest bits.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace swar {

constexpr std::uint64_t ones = 0x0101010101010101;       // 0x01 in every byte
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

constexpr std::uintptr_t word_bytes = 8;

inline bool is_word_aligned(const unsigned char* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % word_bytes == 0;
}

// p, told to the compiler to lie on an eight-byte boundary. libc++ has
// std::assume_aligned only from LLVM 15 on (<memory> then defines the macro);
// before that, the builtin that libstdc++'s is made of, which GCC and clang
// both have, so that the loads are the same either way.
inline const unsigned char* assume_word_aligned(const unsigned char* p)
{
#ifdef __cpp_lib_assume_aligned
    return std::assume_aligned<word_bytes>(p);
#else
    return static_cast<const unsigned char*>(__builtin_assume_aligned(p, word_bytes));
#endif
}

// As load_eight, for p on an eight-byte boundary: plain loads on every
// processor, where a copy from anywhere is a call to memcpy on those that
// cannot load a word unaligned (ARMv5).
inline std::uint64_t load_aligned_eight(const unsigned char* p)
{
    return load_eight(assume_word_aligned(p));
}

// Bit 7 of each byte set where that byte is above n. Bytes and n must be below
// 0x80, so that no byte carries into the next.
constexpr std::uint64_t bytes_above(std::uint64_t x, unsigned char n)
{
    return (x + ones * static_cast<std::uint64_t>(0x7F - n)) & high_bits;
}

// Bit 7 of each byte set where that byte lies from lo to hi; bytes of 0x80 and
// above never do.
constexpr std::uint64_t bytes_within(std::uint64_t x, unsigned char lo, unsigned char hi)
{
    const std::uint64_t low7 = x & ~high_bits;
    return bytes_above(low7, static_cast<unsigned char>(lo - 1)) & ~bytes_above(low7, hi) & ~x & high_bits;
}

// Bit 7 of each byte set where that byte is not "%d"'s white space (0x09 to 0x0D, 0x20).
constexpr std::uint64_t non_space_bytes(std::uint64_t x)
{
    return ~(bytes_within(x, 0x09, 0x0D) | bytes_within(x, 0x20, 0x20)) & high_bits;
}

// Bit 7 of each byte set where that byte is not an ASCII digit.
constexpr std::uint64_t non_digit_bytes(std::uint64_t x)
{
    return ~bytes_within(x, '0', '9') & high_bits;
}

// The index of the first byte whose bit 7 is set in a mask from the tests above;
// the mask must not be 0.
constexpr unsigned first_marked_byte(std::uint64_t mask)
{
    return static_cast<unsigned>(std::countr_zero(mask)) / 8;
}

// The value of eight ASCII digits, the first the most significant: 0 to 99999999
// (fast_float's fold: pairs, then fours, then all eight).
constexpr std::uint32_t parse_eight_digits(std::uint64_t x)
{
    constexpr std::uint64_t mask = 0x000000FF000000FF;
    constexpr std::uint64_t mul1 = 0x000F424000000064;  // 100 + (1000000 << 32)
    constexpr std::uint64_t mul2 = 0x0000271000000001;  // 1 + (10000 << 32)
    x -= ones * '0';
    x = x * 10 + (x >> 8);  // each byte pair's value in its low byte; the top byte wraps unused
    x = (((x & mask) * mul1) + (((x >> 16) & mask) * mul2)) >> 32;  // wraps on purpose
    return static_cast<std::uint32_t>(x);
}

}  // namespace swar

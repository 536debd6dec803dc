#include "scan.h"

#include <bit>

#include "sse2.h"
#include "swar.h"

namespace {

using byte_ptr = const unsigned char*;

// Past 32 digits only the last 32 count: 10^32 = 2^32 * 5^32 is 0 modulo 2^32,
// so every earlier digit adds a multiple of 2^32.
constexpr std::ptrdiff_t significant_digits = 32;
constexpr std::uint32_t ten_to_the_eight = 100000000;

constexpr bool is_space(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

enum class run_of { spaces, digits };

// The first byte from p on that ends a run of white space or of digits, or end:
// 64 bytes at a time while they last, then 16; then one up to an eight-byte
// boundary, 8 at a time from there, and one at the end.
template <run_of kind>
byte_ptr skip_run(byte_ptr p, byte_ptr end)
{
    constexpr bool spaces = kind == run_of::spaces;
#ifdef GUESS_HAVE_SSE2
    constexpr auto members = spaces ? sse2::space_bytes : sse2::digit_bytes;
    while (end - p >= 64 && sse2::all_of_sixty_four<members>(p))
        p += 64;
    for (; end - p >= 16; p += 16) {
        const unsigned in_run = sse2::mask_of<members>(p);
        if (in_run != sse2::all_sixteen)
            return p + std::countr_one(in_run);
    }
#endif
    constexpr auto is_member = spaces ? is_space : is_digit;
    for (; p != end && !swar::is_word_aligned(p); ++p)
        if (!is_member(*p))
            return p;
    constexpr auto others = spaces ? swar::non_space_bytes : swar::non_digit_bytes;
    for (; end - p >= 8; p += 8) {
        const std::uint64_t ends = others(swar::load_aligned_eight(p));
        if (ends != 0)
            return p + swar::first_marked_byte(ends);
    }
    while (p != end && is_member(*p))
        ++p;
    return p;
}

// Folds the digits from p up to stop into value, modulo 2^32.
std::uint32_t fold_digits(std::uint32_t value, byte_ptr p, byte_ptr stop)
{
    if (stop - p >= significant_digits) {
        value = 0;  // times 10^32 or more: 0 modulo 2^32
        p = stop - significant_digits;
    }
    for (; stop - p >= 8; p += 8)
        value = value * ten_to_the_eight + swar::parse_eight_digits(swar::load_eight(p));  // wraps on purpose
    for (; p != stop; ++p)
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');  // wraps on purpose
    return value;
}

}  // namespace

std::size_t scan_block(scan_state& s, std::span<const unsigned char> bytes)
{
    const byte_ptr begin = bytes.data();
    const byte_ptr end = begin + bytes.size();
    byte_ptr p = begin;

    if (s.phase == scan_phase::space) {
        p = skip_run<run_of::spaces>(p, end);
        if (p == end)
            return bytes.size();
        if (*p == '+' || *p == '-')
            s.negative = *p++ == '-';
        s.phase = scan_phase::first_digit;
    }
    if (s.phase == scan_phase::first_digit) {
        if (p == end)
            return bytes.size();
        s.phase = is_digit(*p) ? scan_phase::digits : scan_phase::none;
    }
    if (s.phase == scan_phase::digits) {
        const byte_ptr stop = skip_run<run_of::digits>(p, end);
        s.value = fold_digits(s.value, p, stop);
        p = stop;
        if (p != end)
            s.phase = scan_phase::number;
    }
    return static_cast<std::size_t>(p - begin);
}

std::optional<std::int32_t> scan_result(const scan_state& s)
{
    if (s.phase != scan_phase::digits && s.phase != scan_phase::number)
        return std::nullopt;
    const std::uint32_t v = s.negative ? 0u - s.value : s.value;  // two's complement, wrapping
    return static_cast<std::int32_t>(v);  // modular since C++20
}

std::optional<std::int32_t> scan_guess(std::span<const unsigned char> bytes)
{
    scan_state s;
    scan_block(s, bytes);
    return scan_result(s);
}

#include "scan.h"

#include "swar.h"

namespace {

using byte_ptr = const unsigned char*;

constexpr std::size_t word = 8;
constexpr std::uint32_t ten_to_the_eight = 100000000;

constexpr bool is_space(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

byte_ptr skip_space(byte_ptr p, byte_ptr end)
{
    while (end - p >= static_cast<std::ptrdiff_t>(word) && swar::is_made_of_eight_spaces(swar::load_eight(p)))
        p += word;
    while (p != end && is_space(*p))
        ++p;
    return p;
}

// Folds the digits at p into value, modulo 2^32, and returns the first byte that is not one.
byte_ptr take_digits(std::uint32_t& value, byte_ptr p, byte_ptr end)
{
    while (end - p >= static_cast<std::ptrdiff_t>(word)) {
        const std::uint64_t x = swar::load_eight(p);
        if (!swar::is_made_of_eight_digits(x))
            break;
        value = value * ten_to_the_eight + swar::parse_eight_digits(x);  // wraps on purpose
        p += word;
    }
    for (; p != end && is_digit(*p); ++p)
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');  // wraps on purpose
    return p;
}

}  // namespace

std::size_t scan_block(scan_state& s, std::span<const unsigned char> bytes)
{
    const byte_ptr begin = bytes.data();
    const byte_ptr end = begin + bytes.size();
    byte_ptr p = begin;

    if (s.phase == scan_phase::space) {
        p = skip_space(p, end);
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
        p = take_digits(s.value, p, end);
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

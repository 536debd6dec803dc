// The "%d" rules one byte at a time, written as plainly as they can be: the
// reference that the block scanner is held against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct reference_read {
    std::optional<std::int32_t> guess;
    std::size_t used;  // bytes that belong to the guess; the next one stays unread

    bool operator==(const reference_read&) const = default;
};

inline reference_read reference_scan(std::span<const unsigned char> in)
{
    auto space = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };

    std::size_t i = 0;
    while (i < in.size() && space(in[i]))
        ++i;
    bool negative = false;
    if (i < in.size() && (in[i] == '+' || in[i] == '-'))
        negative = in[i++] == '-';
    if (i == in.size() || !digit(in[i]))
        return {std::nullopt, i};
    std::uint32_t value = 0;
    while (i < in.size() && digit(in[i]))
        value = value * 10u + static_cast<std::uint32_t>(in[i++] - '0');
    if (negative)
        value = 0u - value;
    return {static_cast<std::int32_t>(value), i};
}

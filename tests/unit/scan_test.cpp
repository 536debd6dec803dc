#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bytes.h"
#include "reference_scan.h"
#include "scan.h"
#include "scan_in_pieces.h"

namespace {

using namespace std::string_literals;

constexpr std::optional<std::int32_t> none = std::nullopt;

struct reading {
    std::string input;
    std::optional<std::int32_t> guess;
};

const reading readings[] = {
    // white space of every kind, and what is not white space
    {"7\n", 7},
    {"\n\n\t  7", 7},
    {"\v\f\r 7", 7},
    {"\r\n\r\n7\r\n", 7},
    {"\x85" "7", none},  // 0x85 and 0xA0 are white space in some encodings, not here
    {"\xA0" "7", none},
    {"\0" "7"s, none},
    {"7\0"s, 7},
    {"", none},
    {"   \n\n", none},
    // signs
    {"+7", 7},
    {"-7", -7},
    {"-0", 0},
    {"+", none},
    {"-", none},
    {"+ 7", none},
    {"- 7", none},
    {"++7", none},
    {"+-7", none},
    {" -\n7", none},
    // leading zeros and what ends the number
    {"07", 7},
    {"0007", 7},
    {"0x7", 0},
    {"7abc", 7},
    {"7.9", 7},
    {"7 3", 7},
    {"7-3", 7},
    {"7\xFF", 7},
    {"abc", none},
    {"\xB7", none},
    // the edges of 32 bits, and wrap-around past them
    {"2147483647", INT_MAX},
    {"2147483648", INT_MIN},
    {"-2147483648", INT_MIN},
    {"-2147483649", INT_MAX},
    {"4294967295", -1},
    {"4294967296", 0},
    {"4294967303", 7},
    {"-4294967289", 7},
    {"18446744073709551623", 7},  // 2^64 + 7
    {"-18446744073709551616", 0},
    {"99999999999999999999", 1661992959},
    {"12345678901234567", 1567312775},
    {"1"s + std::string(40, '0') + "7", 7},  // 10^32 is 0 modulo 2^32
    {std::string(100, '0') + "42x", 42},
};

std::string printable(std::string_view s)
{
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return '"' + out + '"';
}

constexpr std::size_t whole = SIZE_MAX;

reference_read fast_scan(std::string_view in)
{
    return scan_in_pieces(bytes_of(in), [] { return whole; });
}

TEST(scan, reads_the_guess_by_percent_d_rules)
{
    for (const reading& r : readings) {
        EXPECT_EQ(scan_guess(bytes_of(r.input)), r.guess) << printable(r.input);
        EXPECT_EQ(reference_scan(bytes_of(r.input)).guess, r.guess) << printable(r.input);
    }
}

TEST(scan, matches_the_reference_at_every_truncation)
{
    for (const reading& r : readings) {
        for (std::size_t n = 0; n <= r.input.size(); ++n) {
            const std::string_view cut = std::string_view(r.input).substr(0, n);
            EXPECT_EQ(fast_scan(cut), reference_scan(bytes_of(cut))) << printable(cut);
        }
    }
}

// Splits the input in two at the given place, as two reads would bring it.
reference_read fast_scan_split_at(std::string_view in, std::size_t at)
{
    bool first = true;
    return scan_in_pieces(bytes_of(in), [&] { return std::exchange(first, false) ? at : whole; });
}

TEST(scan, matches_the_reference_split_anywhere)
{
    for (const reading& r : readings) {
        const reference_read want = reference_scan(bytes_of(r.input));
        for (std::size_t at = 0; at <= r.input.size(); ++at)
            EXPECT_EQ(fast_scan_split_at(r.input, at), want) << printable(r.input) << " split at " << at;
    }
}

TEST(scan, matches_the_reference_in_pieces_of_any_size)
{
    for (const reading& r : readings) {
        const reference_read want = reference_scan(bytes_of(r.input));
        for (std::size_t piece = 1; piece <= r.input.size() + 1; ++piece)
            EXPECT_EQ(scan_in_pieces(bytes_of(r.input), [=] { return piece; }), want) << printable(r.input) << " in pieces of " << piece;
    }
}

// Every byte value after runs of digits and of white space of every length up
// to past the 32 digits that count, so that the 8- and 16-byte paths stop at
// every offset, with a sign or not.
TEST(scan, matches_the_reference_for_every_following_byte)
{
    const std::string_view signs[] = {"", "+", "-"};
    const std::string digit_run = "98765432109876543210987654321098765432109876543210";
    const std::string space_run = " \t\n\v\f\r \n\t\t  \r\n\n\n      \v\v\f\f\r\r    \n\n\n\n\t\t\t\t";
    for (std::size_t len = 0; len <= 40; ++len) {
        const std::string digits = digit_run.substr(0, len);
        const std::string space = space_run.substr(0, len);
        for (int c = 0; c <= 0xFF; ++c) {
            const char b = static_cast<char>(c);
            for (std::string_view sign : signs) {
                const std::string inputs[] = {
                    std::string(sign) + digits + b + "5",
                    space + b + "55555555555",
                    space + std::string(sign) + digits + b + "1",
                };
                for (const std::string& in : inputs)
                    ASSERT_EQ(fast_scan(in), reference_scan(bytes_of(in))) << printable(in);
            }
        }
    }
}

// Runs longer than the widest load, each ended by a byte at every place in the
// first three 64-byte blocks and going on after it, and starting at every
// alignment. The bytes in memory just before the scanned span would mislead a
// load that reached back there: a digit before white space, a 9 before digits.
TEST(scan, settles_at_every_place_in_a_long_run_and_never_looks_before_it)
{
    struct long_run {
        char member;
        char before;
        std::string_view settling;  // the edges of each class, and bytes from the top half
    };
    const long_run runs[] = {
        {' ', '7', "7x\x08\x0E\x1F!\x80\xA0\xFF"},
        {'\n', '7', "7x\x08\x0E\x1F!\x80\x8A\xFF"},
        {'5', '9', "/: x\x80\xB0\xB5\xFF"},
    };
    constexpr std::size_t blocks = 3 * 64;
    for (const long_run& run : runs) {
        for (std::size_t align = 0; align < 16; ++align) {
            for (std::size_t at = 0; at < blocks; ++at) {
                for (const char settle : run.settling) {
                    const std::string memory = std::string(64 + align, run.before) + std::string(at, run.member) + settle +
                                               std::string(blocks, run.member);
                    const std::string_view in = std::string_view(memory).substr(64 + align);
                    ASSERT_EQ(fast_scan(in), reference_scan(bytes_of(in))) << printable(in);
                }
            }
        }
    }
}

TEST(scan, settles_on_the_byte_after_the_number_and_keeps_it)
{
    scan_state s;
    EXPECT_EQ(scan_block(s, bytes_of("  -12")), 5u);
    EXPECT_FALSE(scan_done(s));
    EXPECT_EQ(scan_block(s, bytes_of("34\nrest")), 2u);
    EXPECT_TRUE(scan_done(s));
    EXPECT_EQ(scan_result(s), -1234);
    EXPECT_EQ(scan_block(s, bytes_of("5")), 0u);
    EXPECT_EQ(scan_result(s), -1234);
}

}  // namespace

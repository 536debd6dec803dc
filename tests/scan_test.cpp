/*
 * Holds the block scanner against a table of worked readings and against reference_scan, which
 * takes the same bytes one at a time. The table is first checked on both, and later comparisons
 * reuse its inputs cut short, split in two and fed in pieces of each size. Those compare whole
 * reference_read values, so a right guess with a wrong count of used bytes still fails. The last
 * test drives scan_block directly to watch the state between blocks.
 */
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

// Digits add up modulo 2^32 and the sum is then read as signed: 99999999999999999999 leaves
// 1661992959. The literals with a NUL need the s suffix, as the string would otherwise end there,
// and a 7 after an escape stands in its own literal so that the escape does not swallow it.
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
        // Where char is signed, 0x85 would be negative and print as \xFFFFFF85, more than hex can
        // hold.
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
        // The reference has to meet the worked values too, since the comparisons below take its
        // answer as the right one.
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
    // The first call asks for a piece of at bytes, and the calls after it for all that is left.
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
        // The bound is one past the size so that an empty input still gets a round, with piece 1.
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
                // What follows b shows whether the scan stopped at it: a digit lets the number run
                // on, an x ends it. In the second string a b of white space lengthens the run, and
                // the eleven fives overflow 32 bits.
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

TEST(scan, settles_on_the_byte_after_the_number_and_keeps_it)
{
    scan_state s;
    // All five bytes are taken, yet the scan stays open because more digits may follow.
    EXPECT_EQ(scan_block(s, bytes_of("  -12")), 5u);
    EXPECT_FALSE(scan_done(s));
    // The 12 is carried over and grows to 1234; the newline ends the number and is not counted.
    EXPECT_EQ(scan_block(s, bytes_of("34\nrest")), 2u);
    EXPECT_TRUE(scan_done(s));
    EXPECT_EQ(scan_result(s), -1234);
    // A settled scan takes no more bytes, so the 5 must not turn -1234 into -12345.
    EXPECT_EQ(scan_block(s, bytes_of("5")), 0u);
    EXPECT_EQ(scan_result(s), -1234);
}

}  // namespace

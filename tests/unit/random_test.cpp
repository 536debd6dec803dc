#include <gtest/gtest.h>

#include <cstdint>

#include "random.h"

namespace {

struct first_draw {
    std::uint32_t seed;
    std::int32_t result;
};

// The first draw after seeding: worked values, and the one whose state sets bit 31.
constexpr first_draw first_draws[] = {
    {0, 38},
    {1, 41},
    {2, 45},
    {12, 77},
    {20, 103},
    {1000000000, 18686},  // state 0xC8FE40C3: bit 31 set, and dropped
    {0xFFFFFFFF, 35},  // the clock one second before 1970
};

TEST(random, first_draw_after_seeding)
{
    for (const first_draw& d : first_draws) {
        seed_random(d.seed);
        EXPECT_EQ(next_random(), d.result) << "seed " << d.seed;
    }
}

TEST(random, target_digits_of_the_worked_seeds)
{
    const std::pair<std::uint32_t, std::int32_t> digits[] = {{0, 8}, {1, 1}, {2, 5}, {12, 7}, {20, 3}, {1000000000, 6}};
    for (const auto& [seed, digit] : digits) {
        seed_random(seed);
        EXPECT_EQ(next_random() % 10, digit) << "seed " << seed;
    }
}

// The first draw keeps only the top bits of a small state; the later draws let
// the low bits of the state, where the increment lands, reach the result.
TEST(random, the_first_ten_draws_from_seed_one)
{
    constexpr std::int32_t draws[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    seed_random(1);
    for (const std::int32_t want : draws)
        EXPECT_EQ(next_random(), want);
}

TEST(random, same_seed_same_sequence)
{
    std::int32_t first[4];
    seed_random(123456789);
    for (std::int32_t& v : first)
        v = next_random();
    seed_random(123456789);
    for (std::int32_t v : first)
        EXPECT_EQ(next_random(), v);
}

TEST(random, results_stay_within_fifteen_bits)
{
    seed_random(0x80000000);
    for (int i = 0; i < 100000; ++i) {
        const std::int32_t r = next_random();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
}

}  // namespace

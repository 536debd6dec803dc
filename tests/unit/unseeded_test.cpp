// A process of its own: nothing may have seeded the generator before the first draw.
#include <gtest/gtest.h>

#include "random.h"

TEST(random, draw_without_seeding_is_the_draw_after_seeding_one)
{
    EXPECT_EQ(next_random(), 41);
    seed_random(1);
    EXPECT_EQ(next_random(), 41);
}

// guess: one round of a number-guessing game. A digit is drawn from a generator
// seeded with the clock, one whole number is read from standard input, and the
// verdict is the only thing ever written.

#include <cstdint>
#include <optional>

#include "clock.h"
#include "console.h"
#include "random.h"
#include "read_guess.h"

namespace {

constexpr std::size_t block_size = std::size_t{64} * 1024;

// The clock's whole seconds since 1970, cut to their low 32 bits: modular, so
// clocks before 1970 and past 2106 seed the generator too.
std::uint32_t clock_seed()
{
    return static_cast<std::uint32_t>(clock_seconds());
}

unsigned char buffer[block_size];

}  // namespace

int main()
{
    console_open();
    seed_random(clock_seed());
    const std::int32_t target = next_random() % 10;  // fixed before the wait for input

    const std::optional<std::int32_t> guess = read_guess(input_fd, buffer);

    write_all(output_fd, guess == target ? "Richtig\n" : "Falsch\n");
    return 0;
}

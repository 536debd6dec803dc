/*
 * Feeds blocks from the descriptor to the scanner until the guess settles or input ends.
 */
#include "read_guess.h"

#include "console.h"
#include "scan.h"

std::optional<std::int32_t> read_guess(int fd, std::span<unsigned char> buffer)
{
    scan_state s;
    while (!scan_done(s)) {
        const std::size_t got = read_some(fd, buffer);
        if (got == 0)
            break;
        const std::size_t used = scan_block(s, buffer.first(got));
        // After "7\n", one byte goes back.
        unread(fd, got - used);
    }
    return scan_result(s);
}

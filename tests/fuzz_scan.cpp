// libFuzzer target: the block scanner against the byte-at-a-time reference, on
// random input split into random pieces, as reads from a pipe would bring it.
// The first byte sets the piece sizes; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "reference_scan.h"
#include "scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::uint32_t pieces = data[0] * 0x9E3779B9u + 1;  // a small generator of piece sizes, wrapping
    const std::span<const unsigned char> input(data + 1, size - 1);
    const reference_read want = reference_scan(input);

    if (scan_guess(input) != want.guess)
        std::abort();

    scan_state s;
    std::size_t used = 0;
    while (used < input.size() && !scan_done(s)) {
        pieces = pieces * 1664525u + 1013904223u;  // wraps on purpose
        const std::size_t piece = std::min<std::size_t>(1 + (pieces >> 24) % 80, input.size() - used);
        const std::size_t took = scan_block(s, input.subspan(used, piece));
        used += took;
        if (took < piece)
            break;
    }
    if (scan_result(s) != want.guess || used != want.used)
        std::abort();
    return 0;
}

// libFuzzer target: the block scanner against the byte-at-a-time reference, on
// random input split into random pieces, as reads from a pipe would bring it.
// The first byte sets the piece sizes; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "reference_scan.h"
#include "scan.h"
#include "scan_in_pieces.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::uint32_t pieces = data[0] * 0x9E3779B9u + 1;  // a small generator of piece sizes, wrapping
    const std::span<const unsigned char> input(data + 1, size - 1);
    const reference_read want = reference_scan(input);

    if (scan_guess(input) != want.guess)
        std::abort();

    const reference_read got = scan_in_pieces(input, [&] {
        pieces = pieces * 1664525u + 1013904223u;  // wraps on purpose
        return 1 + (pieces >> 24) % 80;
    });
    if (got != want)
        std::abort();
    return 0;
}

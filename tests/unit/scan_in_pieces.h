// Feeds the block scanner as reads would bring the input: piece after piece,
// each as long as next_piece() says, until the scan settles or the input ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "reference_scan.h"
#include "scan.h"

template <class piece_lengths>
reference_read scan_in_pieces(std::span<const unsigned char> in, piece_lengths next_piece)
{
    scan_state s;
    std::size_t used = 0;
    while (used < in.size() && !scan_done(s)) {
        const std::size_t piece = std::min<std::size_t>(next_piece(), in.size() - used);
        const std::size_t took = scan_block(s, in.subspan(used, piece));
        used += took;
        if (took < piece)
            break;
    }
    return {scan_result(s), used};
}

// Sixteen bytes at a time, where the compiler offers SSE2 (every x86-64): which
// of the bytes at p are white space, which are digits. GUESS_NO_SSE2 leaves the
// portable path alone, so that it can be tested where SSE2 is there.
#pragma once

#if defined(__SSE2__) && !defined(GUESS_NO_SSE2)
#define GUESS_HAVE_SSE2 1

#include <emmintrin.h>

namespace sse2 {

constexpr unsigned all_sixteen = 0xFFFF;

inline __m128i load_sixteen(const unsigned char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// 0xFF in each byte that lies from lo to hi, 0 elsewhere: subtracting lo moves
// the range to 0..hi-lo and wraps the bytes below it to the top, where the
// unsigned minimum tells them apart.
inline __m128i bytes_within(__m128i x, char lo, char hi)
{
    const __m128i shifted = _mm_sub_epi8(x, _mm_set1_epi8(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(static_cast<char>(hi - lo))), shifted);
}

// 0xFF in each byte that is "%d"'s white space: 0x09 to 0x0D or 0x20.
inline __m128i space_bytes(__m128i x)
{
    return _mm_or_si128(bytes_within(x, 0x09, 0x0D), _mm_cmpeq_epi8(x, _mm_set1_epi8(' ')));
}

// 0xFF in each byte that is an ASCII digit.
inline __m128i digit_bytes(__m128i x)
{
    return bytes_within(x, '0', '9');
}

// Bit i set where byte i of the sixteen at p is in the class that bytes_of marks.
template <__m128i (*bytes_of)(__m128i)>
inline unsigned mask_of(const unsigned char* p)
{
    return static_cast<unsigned>(_mm_movemask_epi8(bytes_of(load_sixteen(p))));
}

// True when all 64 bytes from p on are in the class that bytes_of marks.
template <__m128i (*bytes_of)(__m128i)>
inline bool all_of_sixty_four(const unsigned char* p)
{
    const __m128i front = _mm_and_si128(bytes_of(load_sixteen(p)), bytes_of(load_sixteen(p + 16)));
    const __m128i back = _mm_and_si128(bytes_of(load_sixteen(p + 32)), bytes_of(load_sixteen(p + 48)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(front, back))) == all_sixteen;
}

}  // namespace sse2

#endif

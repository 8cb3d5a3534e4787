#pragma once
// The line rules of the word list file, shared by the two ways of loading it.

#include <cstddef>
#include <string_view>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace wordsearch::detail {

// Calls line(start, length) for every line of text: a line ends at CR LF, CR or LF (LF then CR
// is two line ends), a zero byte ends the text, a last line without a line end counts and a line
// end at the very end adds no empty line. Returns the length of the text up to the zero byte.
template <class Line> std::size_t forEachLine(std::string_view text, Line line) {
    text = text.substr(0, text.find('\0'));
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        line(start, i - start);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = ++i;
    }
    if (start < text.size())
        line(start, text.size() - start);
    return text.size();
}

struct LineCounts {
    std::size_t lines = 0;
    std::size_t spaces = 0;
};

// How many lines forEachLine finds in text, and the spaces up to the zero byte, without a call
// per line: so that a load can set aside just the room it needs. A line ends at each LF and at
// each CR that no LF follows.
inline LineCounts countLines(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    const char* p = text.data();
    const std::size_t n = text.size();
    LineCounts counts;
    std::size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    // Per byte lane, the counts go down by one for each hit (a compare gives -1), and go into the
    // totals before a lane could wrap.
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), space = _mm_set1_epi8(' ');
    const __m128i zero = _mm_setzero_si128();
    const auto total = [&](__m128i lanes) {
        const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(zero, lanes), zero);
        return static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
               static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    };
    while (i + 17 <= n) {
        __m128i ends = zero, spaces = zero;
        for (int round = 0; round < 255 && i + 17 <= n; ++round, i += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
            const __m128i end =
                _mm_or_si128(_mm_cmpeq_epi8(b, lf),
                             _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(b, cr)));
            ends = _mm_add_epi8(ends, end);
            spaces = _mm_add_epi8(spaces, _mm_cmpeq_epi8(b, space));
        }
        counts.lines += total(ends);
        counts.spaces += total(spaces);
    }
#endif
    for (; i < n; ++i) {
        counts.lines += p[i] == '\n' || (p[i] == '\r' && (i + 1 == n || p[i + 1] != '\n'));
        counts.spaces += p[i] == ' ';
    }
    if (n > 0 && p[n - 1] != '\r' && p[n - 1] != '\n')
        ++counts.lines;
    return counts;
}

} // namespace wordsearch::detail

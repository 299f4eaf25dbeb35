#include "views/common/colormap.h"

#include "platform/mirovex/vectorpath.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#if VANTREL_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

namespace livecolor {

Scale::Scale(const std::array<QRgb, 256>& table, int d) : colors(table), divisor(std::max(1, d)) {
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k)
            planes[std::size_t(k)][std::size_t(i)] = static_cast<std::uint8_t>(table[std::size_t(i)] >> (8 * k));
    opaque = std::all_of(table.begin(), table.end(), [](QRgb c) { return qAlpha(c) == 255; });
    if ((divisor & (divisor - 1)) == 0) {
        shift = 0;
        while ((1 << shift) < divisor) ++shift;
    }
    FindLines();
}

void Scale::FindLines() {
    linear = false;
    apartCount = 0;
    if (!opaque) return;
    auto limit = [](int v) { return std::clamp(v, 0, 255); };
    std::array<bool, 256> off{};
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& c = planes[k];
        for (int b = 0; b < 8; ++b) {
            const int first = 32 * b;
            // The line through two neighbours somewhere in the block, its start moved to a
            // multiple of 4 nearby (a start limited to 255 lies above it): the one that misses
            // fewest entries.
            int bestMisses = 33, bestStep = 0, bestStart4 = 0;
            for (const int at : {0, 1, 2, 15, 29, 30}) {
                const int step = c[std::size_t(first + at + 1)] - c[std::size_t(first + at)];
                if (step < -128 || step > 127) continue;
                const int start = c[std::size_t(first + at)] - step * at;
                for (int start4 = (start - 8) / 4; start4 <= (start + 8) / 4; ++start4) {
                    if (start4 < -128 || start4 > 127) continue;
                    int misses = 0;
                    for (int o = 0; o < 32; ++o) misses += limit(step * o + 4 * start4) != c[std::size_t(first + o)];
                    if (misses < bestMisses) {
                        bestMisses = misses;
                        bestStep = step;
                        bestStart4 = start4;
                    }
                }
            }
            lines[k][std::size_t(b)] = static_cast<std::int8_t>(bestStep);
            lines[k][std::size_t(8 + b)] = static_cast<std::int8_t>(bestStart4);
            for (int o = 0; o < 32; ++o)
                if (limit(bestStep * o + 4 * bestStart4) != c[std::size_t(first + o)])
                    off[std::size_t(first + o)] = true;
        }
    }
    for (int i = 0; i < 256; ++i) {
        if (!off[std::size_t(i)]) continue;
        if (apartCount == kMaxApart) return;
        apart[std::size_t(apartCount++)] = static_cast<std::uint8_t>(i);
    }
    linear = true;
}

namespace {

void MapPortable(const Scale& s, const std::uint16_t* src, int n, QRgb* dst) {
    const QRgb* colors = s.colors.data();
    if (s.shift >= 0) {
        const int shift = s.shift;
        for (int c = 0; c < n; ++c) dst[c] = colors[std::min(src[c] >> shift, 255)];
    } else {
        const int d = s.divisor;
        for (int c = 0; c < n; ++c) dst[c] = colors[std::min(src[c] / d, 255)];
    }
}

#if VANTREL_HAVE_AVX2_PATH
// 16 counts a step: shifted, limited to 255, widened and their colours gathered.
VANTREL_TARGET_AVX2 void MapAvx2(const Scale& s, const std::uint16_t* src, int n, QRgb* dst) {
    if (s.shift < 0) return MapPortable(s, src, n, dst);
    const int* colors = reinterpret_cast<const int*>(s.colors.data());
    const __m128i shift = _mm_cvtsi32_si128(s.shift);
    const __m256i top = _mm256_set1_epi16(255);
    int c = 0;
    for (; c + 16 <= n; c += 16) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c));
        v = _mm256_min_epu16(_mm256_srl_epi16(v, shift), top);
        const __m256i lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v));
        const __m256i hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + c), _mm256_i32gather_epi32(colors, lo, 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + c + 8), _mm256_i32gather_epi32(colors, hi, 4));
    }
    MapPortable(s, src + c, n - c, dst + c);
}

// 16 counts a step for a scale of straight lines: each entry's block picks its step and quarter
// start (a byte shuffle), one multiply-add gives offset * step + 4 * quarter start for each
// colour byte, the packing to bytes limits it to 0..255, and the entries apart are put in.
// (The number of entries apart is the template's, so that the loop keeps their colours in
// registers and knows how many there are.) Without entries apart the largest entry the vectors
// met is kept and returned.
template <int Apart>
VANTREL_TARGET_AVX2 int MapLines(const Scale& s, const std::uint16_t* src, int n, QRgb* dst) {
    const __m128i shift = _mm_cvtsi32_si128(s.shift);
    const __m256i top = _mm256_set1_epi16(255);
    __m256i line[3];
    for (std::size_t k = 0; k < 3; ++k)
        line[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(s.lines[k].data())));
    const __m256i offsetMask = _mm256_set1_epi16(31);
    const __m256i byFour = _mm256_set1_epi16(0x0400);    // the second byte of each pair: 4
    const __m256i startByte = _mm256_set1_epi16(0x0800); // the quarter starts are bytes 8..15
    const __m256i both = _mm256_set1_epi16(0x0101);
    const __m256i alpha = _mm256_set1_epi16(255);
    __m256i apartEntry[Scale::kMaxApart], apartByte[Scale::kMaxApart][3];
    for (int a = 0; a < Apart; ++a) {
        const std::size_t i = s.apart[std::size_t(a)];
        apartEntry[a] = _mm256_set1_epi16(short(i));
        for (std::size_t k = 0; k < 3; ++k) apartByte[a][k] = _mm256_set1_epi16(short(s.planes[k][i]));
    }
    __m256i largest = _mm256_setzero_si256();
    int c = 0;
    for (; c + 16 <= n; c += 16) {
        // Counts 0-3 and 8-11 in the first lane, 4-7 and 12-15 in the second: the colours then
        // come out of the in-lane interleaving in their order.
        const __m256i v = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c)),
                                                   _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i entry = _mm256_min_epu16(_mm256_srl_epi16(v, shift), top);
        if (Apart == 0) largest = _mm256_max_epu16(largest, entry);
        // Bytes (block, 8 + block) pick the step and the quarter start; bytes (offset, 4)
        // multiply them.
        const __m256i pick = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(entry, 5), both), startByte);
        const __m256i pairs = _mm256_or_si256(_mm256_and_si256(entry, offsetMask), byFour);
        __m256i byte[3];
        for (std::size_t k = 0; k < 3; ++k) byte[k] = _mm256_maddubs_epi16(pairs, _mm256_shuffle_epi8(line[k], pick));
        // The entries apart are few of a picture's (the white top of the rainbow scale, say):
        // they are put in only where a step has one.
        __m256i at[Scale::kMaxApart], any = _mm256_setzero_si256();
        for (int a = 0; a < Apart; ++a) any = _mm256_or_si256(any, at[a] = _mm256_cmpeq_epi16(entry, apartEntry[a]));
        if (Apart > 0 && !_mm256_testz_si256(any, any)) {
            for (int a = 0; a < Apart; ++a)
                for (std::size_t k = 0; k < 3; ++k) byte[k] = _mm256_blendv_epi8(byte[k], apartByte[a][k], at[a]);
        }
        // Per lane: blue and red, green and alpha as bytes, interleaved into colours.
        const __m256i br = _mm256_packus_epi16(byte[0], byte[2]);
        const __m256i ga = _mm256_packus_epi16(byte[1], alpha);
        const __m256i bg = _mm256_unpacklo_epi8(br, ga);
        const __m256i ra = _mm256_unpackhi_epi8(br, ga);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + c), _mm256_unpacklo_epi16(bg, ra));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + c + 8), _mm256_unpackhi_epi16(bg, ra));
    }
    int most = 0;
    if (Apart == 0) {
        // The largest of the sixteen lanes. (The tail takes its colours from the scale itself.)
        __m128i m = _mm_max_epu16(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1));
        m = _mm_max_epu16(m, _mm_srli_si128(m, 8));
        m = _mm_max_epu16(m, _mm_srli_si128(m, 4));
        m = _mm_max_epu16(m, _mm_srli_si128(m, 2));
        most = _mm_extract_epi16(m, 0);
    }
    MapPortable(s, src + c, n - c, dst + c);
    return most;
}

VANTREL_TARGET_AVX2 void MapAvx2Lines(const Scale& s, const std::uint16_t* src, int n, QRgb* dst) {
    if (s.shift < 0 || !s.linear) return MapAvx2(s, src, n, dst);
    // A row seldom holds an entry apart (the rainbow scale's only one is its white top, which a
    // frame reaches only where it is saturated): each row is mapped on the lines alone, its
    // largest entry kept, and mapped again with the entries apart put in only when that entry
    // reaches the smallest of them (they are kept in ascending order).
    const int most = MapLines<0>(s, src, n, dst);
    if (s.apartCount == 0 || most < s.apart[0]) return;
    static_assert(Scale::kMaxApart == 4);
    switch (s.apartCount) {
    case 1: MapLines<1>(s, src, n, dst); return;
    case 2: MapLines<2>(s, src, n, dst); return;
    case 3: MapLines<3>(s, src, n, dst); return;
    default: MapLines<4>(s, src, n, dst); return;
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define VANTREL_VBMI_SET "avx2,avx512f,avx512bw,avx512vbmi,bmi2"
// The scale's byte planes in registers, and what every step shares.
struct VbmiPlanes {
    __m512i t[4][4];
    __m128i shift;
    // Byte j of the entries' vector is the low byte of count 16 (j / 4 % 4) + 4 (j / 16) + j % 4:
    // the in-lane interleaving of the planes then leaves the colours in their order.
    __m512i order;
};

alignas(64) constexpr std::array<std::uint8_t, 64> kVbmiOrder = [] {
    std::array<std::uint8_t, 64> order{};
    for (int j = 0; j < 64; ++j)
        order[std::size_t(j)] = static_cast<std::uint8_t>(2 * (16 * (j / 4 % 4) + 4 * (j / 16) + j % 4));
    return order;
}();

// 64 counts: shifted, limited to 255 and their low bytes picked in the order above; each byte
// of the colour is looked up in its plane of the scale (two 128-byte permutes, the entry's top
// bit choosing), and the planes are interleaved into the colours. Colours without transparency
// (`Planes` 3, every scale's) need no lookup of their alpha byte. The last step of a row
// (`Tail`) reads and writes only its `left` pixels.
template <bool Tail, int Planes>
[[gnu::always_inline]] __attribute__((target(VANTREL_VBMI_SET))) inline void
VbmiStep(const VbmiPlanes& v, const std::uint16_t* src, int left, QRgb* dst) {
    const __m512i top = _mm512_set1_epi16(255);
    __m512i a, b;
    if constexpr (Tail) {
        a = _mm512_maskz_loadu_epi16(_bzhi_u32(~0u, unsigned(std::min(left, 32))), src);
        b = _mm512_maskz_loadu_epi16(_bzhi_u32(~0u, unsigned(std::max(left - 32, 0))), src + 32);
    } else {
        a = _mm512_loadu_si512(src);
        b = _mm512_loadu_si512(src + 32);
    }
    a = _mm512_min_epu16(_mm512_srl_epi16(a, v.shift), top);
    b = _mm512_min_epu16(_mm512_srl_epi16(b, v.shift), top);
    const __m512i idx = _mm512_permutex2var_epi8(a, v.order, b);
    const __mmask64 upper = _mm512_movepi8_mask(idx);
    __m512i plane[4];
    if constexpr (Planes == 3) plane[3] = _mm512_set1_epi8(char(0xff));
    for (int k = 0; k < Planes; ++k) {
        const __m512i lo = _mm512_permutex2var_epi8(v.t[k][0], idx, v.t[k][1]);
        const __m512i hi = _mm512_permutex2var_epi8(v.t[k][2], idx, v.t[k][3]);
        plane[k] = _mm512_mask_blend_epi8(upper, lo, hi);
    }
    const __m512i bgLo = _mm512_unpacklo_epi8(plane[0], plane[1]);
    const __m512i bgHi = _mm512_unpackhi_epi8(plane[0], plane[1]);
    const __m512i raLo = _mm512_unpacklo_epi8(plane[2], plane[3]);
    const __m512i raHi = _mm512_unpackhi_epi8(plane[2], plane[3]);
    const __m512i out[4] = {_mm512_unpacklo_epi16(bgLo, raLo), _mm512_unpackhi_epi16(bgLo, raLo),
                            _mm512_unpacklo_epi16(bgHi, raHi), _mm512_unpackhi_epi16(bgHi, raHi)};
    for (int q = 0; q < 4; ++q) {
        if constexpr (Tail)
            _mm512_mask_storeu_epi32(dst + 16 * q,
                                     __mmask16(_bzhi_u32(0xffffu, unsigned(std::clamp(left - 16 * q, 0, 16)))), out[q]);
        else _mm512_storeu_si512(dst + 16 * q, out[q]);
    }
}

template <int Planes>
[[gnu::always_inline]] __attribute__((target(VANTREL_VBMI_SET))) inline void
VbmiRow(const VbmiPlanes& v, const std::uint16_t* src, int n, QRgb* dst) {
    int c = 0;
    for (; c + 64 <= n; c += 64) VbmiStep<false, Planes>(v, src + c, 64, dst + c);
    if (c < n) VbmiStep<true, Planes>(v, src + c, n - c, dst + c);
}

__attribute__((target(VANTREL_VBMI_SET))) void MapAvx512Vbmi(const Scale& s, const std::uint16_t* src, int n,
                                                             QRgb* dst) {
    if (s.shift < 0) return MapPortable(s, src, n, dst);
    VbmiPlanes v;
    for (int k = 0; k < 4; ++k)
        for (int q = 0; q < 4; ++q) v.t[k][q] = _mm512_load_si512(s.planes[std::size_t(k)].data() + 64 * q);
    v.shift = _mm_cvtsi32_si128(s.shift);
    v.order = _mm512_load_si512(kVbmiOrder.data());
    if (s.opaque) VbmiRow<3>(v, src, n, dst);
    else VbmiRow<4>(v, src, n, dst);
}
#pragma GCC diagnostic pop

bool HasVbmi() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2");
    return has;
}

bool Has(Version v) {
    switch (v) {
    case Version::Portable: return true;
    case Version::Avx2:
    case Version::Avx2Lines: return vectorpath::Best() >= vectorpath::Path::Avx2;
    case Version::Avx512Vbmi: return vectorpath::Best() == vectorpath::Path::Avx512 && HasVbmi();
    }
    return false;
}

void MapWith(Version v, const Scale& s, const std::uint16_t* src, int n, QRgb* dst) {
    switch (v) {
    case Version::Portable: return MapPortable(s, src, n, dst);
    case Version::Avx2: return MapAvx2(s, src, n, dst);
    case Version::Avx2Lines: return MapAvx2Lines(s, src, n, dst);
    case Version::Avx512Vbmi: return MapAvx512Vbmi(s, src, n, dst);
    }
}

// The versions this processor runs, fastest first: each timed once on the same counts of a
// scale of straight lines with an entry apart (which every version can map), in turns, the
// best of several rounds counting. A version slower than the portable one is never taken.
const std::vector<Version>& Fastest() {
    static const std::vector<Version> order = [] {
        constexpr int kPixels = 1 << 15;
        std::vector<std::uint16_t> counts(kPixels);
        std::uint32_t x = 12345;
        for (auto& c : counts) c = static_cast<std::uint16_t>((x = x * 1664525u + 1013904223u) >> 20);
        std::array<QRgb, 256> table{};
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = qRgb(int(i), int(i), int(i));
        table[255] = qRgb(0, 0, 0);
        const Scale scale(table, 16);
        // Every version the processor has, whatever the present limit: the order holds for
        // the process.
        std::vector<Version> versions;
        for (const Version v : kVersions)
            if (Has(v)) versions.push_back(v);
        std::vector<QRgb> out(kPixels);
        std::vector<double> best(versions.size(), 1e30);
        for (int round = 0; round < 8; ++round)
            for (std::size_t i = 0; i < versions.size(); ++i) {
                const auto start = std::chrono::steady_clock::now();
                MapWith(versions[i], scale, counts.data(), kPixels, out.data());
                best[i] =
                    std::min(best[i], std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        std::vector<std::size_t> rank(versions.size());
        for (std::size_t i = 0; i < rank.size(); ++i) rank[i] = i;
        std::stable_sort(rank.begin(), rank.end(), [&](std::size_t a, std::size_t b) { return best[a] < best[b]; });
        std::vector<Version> fastest;
        for (const std::size_t i : rank) {
            fastest.push_back(versions[i]);
            if (versions[i] == Version::Portable) break;
        }
        return fastest;
    }();
    return order;
}
#endif

} // namespace

bool Runs(Version v) {
#if VANTREL_HAVE_AVX2_PATH
    switch (v) {
    case Version::Portable: return true;
    case Version::Avx2:
    case Version::Avx2Lines: return vectorpath::UseAvx2();
    case Version::Avx512Vbmi: return vectorpath::UseAvx512() && Has(v);
    }
    return false;
#else
    return v == Version::Portable;
#endif
}

const char* Name(Version v) {
    switch (v) {
    case Version::Portable: return "portable";
    case Version::Avx2: return "avx2";
    case Version::Avx2Lines: return "avx2lines";
    case Version::Avx512Vbmi: return "avx512vbmi";
    }
    return "?";
}

void MapRowWith(Version v, const Scale& scale, const std::uint16_t* src, int n, QRgb* dst) {
#if VANTREL_HAVE_AVX2_PATH
    if (Runs(v)) return MapWith(v, scale, src, n, dst);
#endif
    (void)v;
    MapPortable(scale, src, n, dst);
}

Version Chosen(const Scale& scale) {
#if VANTREL_HAVE_AVX2_PATH
    // Every vector version needs a shift; the straight lines need a scale of them.
    if (scale.shift < 0) return Version::Portable;
    for (const Version v : Fastest()) {
        if (!Runs(v)) continue;
        if (v == Version::Avx2Lines && !scale.linear) continue;
        return v;
    }
#endif
    (void)scale;
    return Version::Portable;
}

RowMapper MapperFor(const Scale& scale) {
#if VANTREL_HAVE_AVX2_PATH
    switch (Chosen(scale)) {
    case Version::Portable: return MapPortable;
    case Version::Avx2: return MapAvx2;
    case Version::Avx2Lines: return MapAvx2Lines;
    case Version::Avx512Vbmi: return MapAvx512Vbmi;
    }
#endif
    (void)scale;
    return MapPortable;
}

void MapRow(const Scale& scale, const std::uint16_t* src, int n, QRgb* dst) { MapperFor(scale)(scale, src, n, dst); }

void PrefetchRow(const std::uint16_t* src, int n) {
    if (!src || n <= 0) return;
    // Every cache line the row touches, its last one included.
    constexpr std::uintptr_t kLine = 64;
    const auto first = reinterpret_cast<std::uintptr_t>(src) & ~(kLine - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(src + n - 1);
    for (std::uintptr_t at = first; at <= last; at += kLine) __builtin_prefetch(reinterpret_cast<const void*>(at));
}

} // namespace livecolor

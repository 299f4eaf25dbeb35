/*
 * Maps rows of 16-bit counts to colours through a 256-entry scale. The entry for a count is the
 * count divided by the scale's divisor, capped at 255. A Scale is built once per table and divisor
 * and only read by the row functions; it keeps the colours, their byte planes, the shift for a
 * power-of-two divisor and whether every colour is opaque. MapRow picks the widest version the
 * processor runs, taking AVX2 only if it beat the portable loop in a one-time timing; MapRowWith
 * runs a named version so versions can be compared. Each vector version hands its leftover tail to
 * a narrower version and sends a divisor without a shift straight to the portable loop.
 */
#include "views/live/liveview_colormap.h"

#include "platform/mirovex/vectorpath.h"

#include <algorithm>
#include <chrono>
#include <vector>

#if VANTREL_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

namespace livecolor {

// A divisor below 1 is raised to 1, so the portable division never divides by zero.
Scale::Scale(const std::array<QRgb, 256>& table, int d) : colors(table), divisor(std::max(1, d)) {
    // Plane k holds byte k of every colour, with k = 0 the lowest byte, so the VBMI version can
    // look each byte up on its own.
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k)
            planes[std::size_t(k)][std::size_t(i)] = static_cast<std::uint8_t>(table[std::size_t(i)] >> (8 * k));
    // Lets the VBMI version skip looking up the alpha byte.
    opaque = std::all_of(table.begin(), table.end(), [](QRgb c) { return qAlpha(c) == 255; });
    // Because d is at least 1, d & (d - 1) is zero only for powers of two. Other divisors keep
    // shift -1 and are mapped by division. For example, 16 gives shift 4, and 1 gives shift 0
    // without the loop running.
    if ((divisor & (divisor - 1)) == 0) {
        shift = 0;
        while ((1 << shift) < divisor) ++shift;
    }
}

namespace {

// This is the mapping every other version must match: shift or divide, then take the min with 255.
// For example, count 5000 with shift 4 gives 312, which is capped to entry 255.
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
    // A divisor without a shift has no vector form here, so the whole row goes to the portable
    // loop.
    if (s.shift < 0) return MapPortable(s, src, n, dst);
    const int* colors = reinterpret_cast<const int*>(s.colors.data());
    const __m128i shift = _mm_cvtsi32_si128(s.shift);
    const __m256i top = _mm256_set1_epi16(255);
    int c = 0;
    for (; c + 16 <= n; c += 16) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c));
        // The unsigned min stops counts up to 65535 from wrapping and leaves each index in 0..255.
        v = _mm256_min_epu16(_mm256_srl_epi16(v, shift), top);
        // The gather takes 32-bit indices, so the 16 indices are widened in two halves of eight;
        // scale 4 is the byte size of one QRgb.
        const __m256i lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v));
        const __m256i hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + c), _mm256_i32gather_epi32(colors, lo, 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + c + 8), _mm256_i32gather_epi32(colors, hi, 4));
    }
    // The last n mod 16 counts go through the portable loop; when n is below 16, that is the whole
    // row.
    MapPortable(s, src + c, n - c, dst + c);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// 64 counts a step: shifted, limited to 255 and packed to bytes; each byte of the colour is
// looked up in its plane of the scale (two 128-byte permutes, the entry's top bit choosing),
// and the four planes are interleaved into the colours.
__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi"))) void MapAvx512Vbmi(const Scale& s, const std::uint16_t* src,
                                                                               int n, QRgb* dst) {
    if (s.shift < 0) return MapPortable(s, src, n, dst);
    // t[k][q] holds bytes 64q..64q+63 of plane k. The planes are 64-byte aligned, which the
    // aligned loads require.
    __m512i t[4][4];
    for (int k = 0; k < 4; ++k)
        for (int q = 0; q < 4; ++q) t[k][q] = _mm512_load_si512(s.planes[std::size_t(k)].data() + 64 * q);
    const __m128i shift = _mm_cvtsi32_si128(s.shift);
    const __m512i top = _mm512_set1_epi16(255);
    // After the packing, lane L holds the counts 8L..8L+7 and 32+8L..32+8L+7; the in-lane
    // interleaving leaves four colours a lane, put back in order by these 64-bit picks.
    const __m512i first = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
    const __m512i second = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
    // Colours without transparency (every scale's) need no lookup of their alpha byte.
    const int planes = s.opaque ? 3 : 4;
    const __m512i allOpaque = _mm512_set1_epi8(char(0xff));
    int c = 0;
    for (; c + 64 <= n; c += 64) {
        const __m512i a = _mm512_min_epu16(_mm512_srl_epi16(_mm512_loadu_si512(src + c), shift), top);
        const __m512i b = _mm512_min_epu16(_mm512_srl_epi16(_mm512_loadu_si512(src + c + 32), shift), top);
        // The values are already at most 255, so the saturating pack to bytes clips nothing
        // further.
        const __m512i idx = _mm512_packus_epi16(a, b);
        // Each two-table permute reads only the low seven bits of an index. The top bit records
        // whether the entry lies in the plane's upper 128 bytes.
        const __mmask64 upper = _mm512_movepi8_mask(idx);
        __m512i plane[4];
        // With an opaque scale the loop stops at three planes, and the alpha bytes stay 0xff.
        plane[3] = allOpaque;
        for (int k = 0; k < planes; ++k) {
            const __m512i lo = _mm512_permutex2var_epi8(t[k][0], idx, t[k][1]);
            const __m512i hi = _mm512_permutex2var_epi8(t[k][2], idx, t[k][3]);
            plane[k] = _mm512_mask_blend_epi8(upper, lo, hi);
        }
        // Bytes 0 and 1 are paired, then bytes 2 and 3, and the pairs are joined into 32-bit
        // colours in memory byte order, all within each 128-bit lane.
        const __m512i bgLo = _mm512_unpacklo_epi8(plane[0], plane[1]);
        const __m512i bgHi = _mm512_unpackhi_epi8(plane[0], plane[1]);
        const __m512i raLo = _mm512_unpacklo_epi8(plane[2], plane[3]);
        const __m512i raHi = _mm512_unpackhi_epi8(plane[2], plane[3]);
        const __m512i q0 = _mm512_unpacklo_epi16(bgLo, raLo);
        const __m512i q1 = _mm512_unpackhi_epi16(bgLo, raLo);
        const __m512i q2 = _mm512_unpacklo_epi16(bgHi, raHi);
        const __m512i q3 = _mm512_unpackhi_epi16(bgHi, raHi);
        _mm512_storeu_si512(dst + c, _mm512_permutex2var_epi64(q0, first, q1));
        _mm512_storeu_si512(dst + c + 16, _mm512_permutex2var_epi64(q0, second, q1));
        _mm512_storeu_si512(dst + c + 32, _mm512_permutex2var_epi64(q2, first, q3));
        _mm512_storeu_si512(dst + c + 48, _mm512_permutex2var_epi64(q2, second, q3));
    }
    // The tail of fewer than 64 counts goes to the AVX2 version, which passes its own remainder on
    // to the portable loop.
    MapAvx2(s, src + c, n - c, dst + c);
}
#pragma GCC diagnostic pop

// The feature check runs once and is cached for the life of the process.
bool HasVbmi() {
    static const bool has =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return has;
}

// The gathers lose to plain lookups on some processors: the faster of the two here, timed once
// on the same counts in turn, the best of several rounds counting.
bool GathersWin() {
    // Runs once on first call and is cached. It uses 32768 counts from a fixed linear congruential
    // sequence, each cut to 12 bits (0..4095), so divisor 16 (shift 4) reaches every entry of a
    // scale filled with spread-out colours.
    static const bool wins = [] {
        constexpr int kPixels = 1 << 15;
        std::vector<std::uint16_t> counts(kPixels);
        std::uint32_t x = 12345;
        for (auto& c : counts) c = static_cast<std::uint16_t>((x = x * 1664525u + 1013904223u) >> 20);
        std::array<QRgb, 256> table{};
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = QRgb(i * 2654435761u);
        const Scale scale(table, 16);
        std::vector<QRgb> out(kPixels);
        double best[2] = {1e30, 1e30};
        for (int round = 0; round < 8; ++round)
            for (int v = 0; v < 2; ++v) {
                const auto start = std::chrono::steady_clock::now();
                (v ? MapAvx2 : MapPortable)(scale, counts.data(), kPixels, out.data());
                // Each version keeps its fastest of the eight rounds, so one slow or interrupted
                // run does not decide the result.
                best[v] =
                    std::min(best[v], std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        // A tie keeps the portable loop.
        return best[1] < best[0];
    }();
    return wins;
}
#endif

} // namespace

bool Runs(Version v) {
#if VANTREL_HAVE_AVX2_PATH
    // Portable always runs. The others depend on the vectorpath checks, and AVX-512 also needs the
    // VBMI feature bits.
    switch (v) {
    case Version::Portable: return true;
    case Version::Avx2: return vectorpath::UseAvx2();
    case Version::Avx512Vbmi: return vectorpath::UseAvx512() && HasVbmi();
    }
    return false;
#else
    // Without the vector path built, only the portable version exists.
    return v == Version::Portable;
#endif
}

const char* Name(Version v) {
    switch (v) {
    case Version::Portable: return "portable";
    case Version::Avx2: return "avx2";
    case Version::Avx512Vbmi: return "avx512vbmi";
    }
    // A value outside the enum gives "?".
    return "?";
}

// Skips the timing MapRow uses. A requested AVX-512 version that cannot run falls to AVX2 if that
// runs, and everything else falls to the portable loop.
void MapRowWith(Version v, const Scale& scale, const std::uint16_t* src, int n, QRgb* dst) {
#if VANTREL_HAVE_AVX2_PATH
    if (v == Version::Avx512Vbmi && Runs(v)) return MapAvx512Vbmi(scale, src, n, dst);
    if (v != Version::Portable && Runs(Version::Avx2)) return MapAvx2(scale, src, n, dst);
#endif
    (void)v;
    MapPortable(scale, src, n, dst);
}

void MapRow(const Scale& scale, const std::uint16_t* src, int n, QRgb* dst) {
#if VANTREL_HAVE_AVX2_PATH
    // AVX-512 VBMI is taken whenever it runs; AVX2 only when its gathers won the one-time timing.
    if (Runs(Version::Avx512Vbmi)) return MapAvx512Vbmi(scale, src, n, dst);
    if (Runs(Version::Avx2) && GathersWin()) return MapAvx2(scale, src, n, dst);
#endif
    MapPortable(scale, src, n, dst);
}

} // namespace livecolor

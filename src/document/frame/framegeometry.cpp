#include "document/frame/framegeometry.h"

#include "platform/mirovex/vectorpath.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if VANTREL_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

namespace {
// A quarter turn goes through the frame in square tiles, so that the rows it reads and the rows
// it writes of one tile stay in the first-level cache; inside a tile, blocks of 8 x 8 pixels
// (16 x 16 with AVX2) are turned in vector registers: the rows loaded, transposed, stored.
// Every version moves the same pixels to the same places.
constexpr std::size_t kTile = 64;
constexpr std::size_t kBlock = 8;
constexpr std::size_t kWideBlock = 16;

// dst row (memory) r, column c takes src row rowOf(c), column colOf(r) for a quarter turn:
//   90:  src[c][sw - 1 - r]      270: src[sh - 1 - c][r]
// One block: destination rows r0..r0+7, columns c0..c0+7.
#if defined(__SSE2__)
// The 8 x 8 transpose of rows of 8 pixels (in each 128-bit lane of wider vectors), with the
// unpacks of the vector width whose names start with `P`: col[j] is column j of the 8 rows, in
// row order. (A macro: the AVX2 version must expand it inside its own target.)
#define VANTREL_TRANSPOSE8(V, P, row, col)                                                                             \
    do {                                                                                                               \
        const V a0 = P##unpacklo_epi16(row[0], row[1]), a1 = P##unpackhi_epi16(row[0], row[1]);                        \
        const V a2 = P##unpacklo_epi16(row[2], row[3]), a3 = P##unpackhi_epi16(row[2], row[3]);                        \
        const V a4 = P##unpacklo_epi16(row[4], row[5]), a5 = P##unpackhi_epi16(row[4], row[5]);                        \
        const V a6 = P##unpacklo_epi16(row[6], row[7]), a7 = P##unpackhi_epi16(row[6], row[7]);                        \
        const V b0 = P##unpacklo_epi32(a0, a2), b1 = P##unpackhi_epi32(a0, a2);                                        \
        const V b2 = P##unpacklo_epi32(a1, a3), b3 = P##unpackhi_epi32(a1, a3);                                        \
        const V b4 = P##unpacklo_epi32(a4, a6), b5 = P##unpackhi_epi32(a4, a6);                                        \
        const V b6 = P##unpacklo_epi32(a5, a7), b7 = P##unpackhi_epi32(a5, a7);                                        \
        col[0] = P##unpacklo_epi64(b0, b4);                                                                            \
        col[1] = P##unpackhi_epi64(b0, b4);                                                                            \
        col[2] = P##unpacklo_epi64(b1, b5);                                                                            \
        col[3] = P##unpackhi_epi64(b1, b5);                                                                            \
        col[4] = P##unpacklo_epi64(b2, b6);                                                                            \
        col[5] = P##unpackhi_epi64(b2, b6);                                                                            \
        col[6] = P##unpacklo_epi64(b3, b7);                                                                            \
        col[7] = P##unpackhi_epi64(b3, b7);                                                                            \
    } while (false)

void TurnBlock(const std::uint16_t* src, std::uint16_t* dst, std::size_t sw, std::size_t sh, std::size_t r0,
               std::size_t c0, bool quarter) {
    // The 8 source rows that give the destination's 8 columns, read at the 8 source columns
    // that give its 8 rows (for 90 those columns run backwards: they are stored backwards).
    __m128i row[kBlock];
    for (std::size_t i = 0; i < kBlock; ++i) {
        const std::size_t sr = quarter ? c0 + i : sh - 1 - (c0 + i);
        const std::size_t sc = quarter ? sw - kBlock - r0 : r0;
        row[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + sr * sw + sc));
    }
    __m128i col[kBlock];
    VANTREL_TRANSPOSE8(__m128i, _mm_, row, col);
    const std::size_t dw = sh;
    for (std::size_t j = 0; j < kBlock; ++j) {
        const std::size_t r = quarter ? r0 + kBlock - 1 - j : r0 + j;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + r * dw + c0), col[j]);
    }
}
#endif

#if VANTREL_HAVE_AVX2_PATH
// One block of 16 x 16: the two 8 x 8 transposes of each lane (rows 0-7 and 8-15), whose
// halves are then put together: column j of the 16 rows from the low lanes, j + 8 from the
// high ones.
VANTREL_TARGET_AVX2 void TurnWideBlock(const std::uint16_t* src, std::uint16_t* dst, std::size_t sw, std::size_t sh,
                                       std::size_t r0, std::size_t c0, bool quarter) {
    __m256i row[kWideBlock];
    const std::size_t sc = quarter ? sw - kWideBlock - r0 : r0;
    for (std::size_t i = 0; i < kWideBlock; ++i) {
        const std::size_t sr = quarter ? c0 + i : sh - 1 - (c0 + i);
        row[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + sr * sw + sc));
    }
    __m256i top[kBlock], bottom[kBlock];
    const __m256i* rest = row + kBlock;
    VANTREL_TRANSPOSE8(__m256i, _mm256_, row, top);
    VANTREL_TRANSPOSE8(__m256i, _mm256_, rest, bottom);
    const std::size_t dw = sh;
    for (std::size_t j = 0; j < kBlock; ++j) {
        const __m256i low = _mm256_permute2x128_si256(top[j], bottom[j], 0x20);
        const __m256i high = _mm256_permute2x128_si256(top[j], bottom[j], 0x31);
        const std::size_t rLow = quarter ? r0 + kWideBlock - 1 - j : r0 + j;
        const std::size_t rHigh = quarter ? r0 + kWideBlock - 1 - (j + kBlock) : r0 + j + kBlock;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + rLow * dw + c0), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + rHigh * dw + c0), high);
    }
}
#endif

// The pixels of destination rows r0..r1-1, columns c0..c1-1, one at a time.
void TurnPixels(const std::uint16_t* src, std::uint16_t* dst, std::size_t sw, std::size_t sh, std::size_t r0,
                std::size_t r1, std::size_t c0, std::size_t c1, bool quarter) {
    const std::size_t dw = sh;
    for (std::size_t r = r0; r < r1; ++r) {
        std::uint16_t* out = dst + r * dw;
        if (quarter) {
            const std::uint16_t* in = src + (sw - 1 - r);
            for (std::size_t c = c0; c < c1; ++c) out[c] = in[c * sw];
        } else {
            const std::uint16_t* in = src + r;
            for (std::size_t c = c0; c < c1; ++c) out[c] = in[(sh - 1 - c) * sw];
        }
    }
}
// The turn by tiles of blocks of `B` x `B` pixels, the pixels that no whole block covers one
// at a time.
template <std::size_t B, class Block>
void TurnTiled(const std::uint16_t* src, std::uint16_t* dst, std::size_t sw, std::size_t sh, bool quarter,
               Block block) {
    const std::size_t dw = sh, dh = sw;
    const std::size_t fullRows = dh - dh % B, fullCols = dw - dw % B;
    for (std::size_t r0 = 0; r0 < fullRows; r0 += kTile)
        for (std::size_t c0 = 0; c0 < fullCols; c0 += kTile) {
            const std::size_t r1 = std::min(r0 + kTile, fullRows), c1 = std::min(c0 + kTile, fullCols);
            for (std::size_t r = r0; r < r1; r += B)
                for (std::size_t c = c0; c < c1; c += B) block(src, dst, sw, sh, r, c, quarter);
        }
    // What the blocks left: the last columns of the rows they filled, then the last rows.
    TurnPixels(src, dst, sw, sh, 0, fullRows, fullCols, dw, quarter);
    TurnPixels(src, dst, sw, sh, fullRows, dh, 0, dw, quarter);
}
} // namespace

std::size_t PixelIndex(FrameSize size, int row, int col) {
    row = std::clamp(row, 0, std::max(size.height - 1, 0));
    col = std::clamp(col, 0, std::max(size.width - 1, 0));
    return static_cast<std::size_t>(size.height - 1 - row) * static_cast<std::size_t>(size.width) +
           static_cast<std::size_t>(col);
}

void RotatePixels(const std::uint16_t* src, std::uint16_t* dst, FrameSize srcSize, int angle) {
    const std::size_t sw = static_cast<std::size_t>(srcSize.width);
    const std::size_t sh = static_cast<std::size_t>(srcSize.height);
    const std::size_t n = sw * sh;
    if (angle == 180) {
        std::reverse_copy(src, src + n, dst);
        return;
    }
    if (!SwapsSides(angle)) {
        std::memcpy(dst, src, n * sizeof(std::uint16_t));
        return;
    }
    // In memory rows (bottom-up) the destination, W = sh wide and H = sw high, takes for
    // element (column C, memory row R):
    //   90:  source column sw - 1 - R of memory row C
    //   270: source column R of memory row sh - 1 - C
    const bool quarter = angle == 90;
#if VANTREL_HAVE_AVX2_PATH
    if (vectorpath::UseAvx2()) return TurnTiled<kWideBlock>(src, dst, sw, sh, quarter, TurnWideBlock);
#endif
#if defined(__SSE2__)
    TurnTiled<kBlock>(src, dst, sw, sh, quarter, TurnBlock);
#else
    TurnPixels(src, dst, sw, sh, 0, sw, 0, sh, quarter);
#endif
}

void Rotate180InPlace(std::uint16_t* frame, FrameSize size) {
    std::reverse(frame, frame + static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
}

namespace {
// A row mirrored in place: blocks from both ends reversed in registers and exchanged, the middle
// left to the plain reversal. Every version puts every pixel where the plain one does.
void MirrorRowPlain(std::uint16_t* row, std::size_t w) { std::reverse(row, row + w); }

#if VANTREL_HAVE_AVX2_PATH
// 16 pixels reversed: the 16-bit words within each 128-bit lane, then the lanes.
VANTREL_TARGET_AVX2 inline __m256i Reversed16(__m256i v) {
    const __m256i words = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11,
                                           8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, words), 0x4e);
}

VANTREL_TARGET_AVX2 void MirrorRowAvx2(std::uint16_t* row, std::size_t w) {
    std::size_t lo = 0, hi = w;
    for (; hi - lo >= 32; lo += 16, hi -= 16) {
        auto* a = reinterpret_cast<__m256i*>(row + lo);
        auto* b = reinterpret_cast<__m256i*>(row + hi - 16);
        const __m256i va = _mm256_loadu_si256(a), vb = _mm256_loadu_si256(b);
        _mm256_storeu_si256(a, Reversed16(vb));
        _mm256_storeu_si256(b, Reversed16(va));
    }
    std::reverse(row + lo, row + hi);
}

__attribute__((target(VANTREL_AVX512_SET))) void MirrorRowAvx512(std::uint16_t* row, std::size_t w) {
    const __m512i order = _mm512_set_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                           22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    std::size_t lo = 0, hi = w;
    for (; hi - lo >= 64; lo += 32, hi -= 32) {
        const __m512i va = _mm512_loadu_si512(row + lo), vb = _mm512_loadu_si512(row + hi - 32);
        _mm512_storeu_si512(row + lo, _mm512_permutexvar_epi16(order, vb));
        _mm512_storeu_si512(row + hi - 32, _mm512_permutexvar_epi16(order, va));
    }
    MirrorRowAvx2(row + lo, hi - lo);
}
#endif

using MirrorRow = void (*)(std::uint16_t*, std::size_t);
MirrorRow PickMirrorRow() {
#if VANTREL_HAVE_AVX2_PATH
    if (vectorpath::UseAvx512()) return MirrorRowAvx512;
    if (vectorpath::UseAvx2()) return MirrorRowAvx2;
#endif
    return MirrorRowPlain;
}
} // namespace

void FlipPixels(std::uint16_t* frame, FrameSize size, int type) {
    const std::size_t w = static_cast<std::size_t>(size.width);
    const std::size_t h = static_cast<std::size_t>(size.height);
    if (type == 1) {
        const MirrorRow mirror = PickMirrorRow();
        for (std::size_t r = 0; r < h; ++r) mirror(frame + r * w, w);
    } else if (type == 2) {
        for (std::size_t r = 0; r < h / 2; ++r)
            std::swap_ranges(frame + r * w, frame + (r + 1) * w, frame + (h - 1 - r) * w);
    }
}

RECT RotateRect(const RECT& rc, int angle, FrameSize after) {
    const std::int32_t W = after.width, H = after.height;
    switch (angle) {
    case 90: return {MirrorIn(rc.bottom, W), rc.left, MirrorIn(rc.top, W), rc.right};
    case 180: return {MirrorIn(rc.right, W), MirrorIn(rc.bottom, H), MirrorIn(rc.left, W), MirrorIn(rc.top, H)};
    case 270: return {rc.top, MirrorIn(rc.right, H), rc.bottom, MirrorIn(rc.left, H)};
    default: return rc;
    }
}

RECT FlipRect(const RECT& rc, int type, FrameSize size) {
    RECT out = rc;
    if (type == 1) {
        out.left = MirrorIn(rc.right, size.width);
        out.right = MirrorIn(rc.left, size.width);
    } else if (type == 2) {
        out.top = MirrorIn(rc.bottom, size.height);
        out.bottom = MirrorIn(rc.top, size.height);
    }
    return out;
}

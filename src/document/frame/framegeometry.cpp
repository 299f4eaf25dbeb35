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
// A transposing copy turns blocks of 8 x 8 pixels (16 x 16 with AVX2; with AVX-512, 32 destination
// rows by 16 columns, so that a strip still reads 16 source rows) in vector registers: the rows
// loaded, transposed, stored. Every version moves the same pixels to the same places.
constexpr std::size_t kBlock = 8;
constexpr std::size_t kWideBlock = 16;
constexpr std::size_t kWiderBlock = 32;
// A copy that keeps the axes reports bands of about this many pixels.
constexpr std::size_t kBandPixels = 8192;
// A band of a transposing copy: this many destination rows (source columns), which the copy
// fills in strips of kStrip source rows taken along their length, so that the source, which
// the camera wrote and the cache no longer holds, is read as kStrip runs of consecutive pixels
// that the processor fetches ahead; a strip writes a short piece of each destination row of
// the band, which stays in the cache for the next strip.
// (From cold frames, strips of 32 rows, bands of 128 or 512 rows and asking two strips ahead
// all turned slower; so does asking for the destination's lines ahead.)
constexpr std::size_t kTurnBand = 256;
constexpr std::size_t kStrip = 16;
// A strip asks for the source rows of the next strip while it turns its own, a cache line of
// each at a time: the turn waits on the memory far less than the processor's own fetching
// ahead of kStrip runs lets it.
constexpr std::size_t kLineBytes = 64;

// How a transposing copy reads: destination row r, column c takes source row SourceRow(c),
// column SourceCol(r). (The directions are template arguments: no choice is made per pixel.)
template <bool reverseRows, bool reverseCols>
struct Transposed {
    std::size_t sw, sh; // the source's width and height
    std::size_t SourceRow(std::size_t c) const { return reverseRows ? sh - 1 - c : c; }
    std::size_t SourceCol(std::size_t r) const { return reverseCols ? sw - 1 - r : r; }
    // The first source column of the block of destination rows r0 .. r0 + n - 1, and the
    // destination row of its j-th column (the columns run backwards when they are reversed).
    std::size_t BlockCol(std::size_t r0, std::size_t n) const { return reverseCols ? sw - n - r0 : r0; }
    std::size_t RowOfCol(std::size_t r0, std::size_t n, std::size_t j) const {
        return reverseCols ? r0 + n - 1 - j : r0 + j;
    }
};

// Where a block stores destination row r, column c: in the frame (`stride` its width, the
// origin 0), or in a small tile of the rows from row0 and the columns from col0. With `peak`,
// the block also keeps the largest of the pixels it moves there, lane by lane (as many of its
// kPeakLanes as its vectors have lanes).
constexpr std::size_t kPeakLanes = 32;
struct Out {
    std::uint16_t* p;
    std::size_t stride, row0 = 0, col0 = 0;
    std::uint16_t* peak = nullptr;
    std::uint16_t* At(std::size_t r, std::size_t c) const { return p + (r - row0) * stride + (c - col0); }
};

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

// One block: destination rows r0..r0+7, columns c0..c0+7. The 8 source rows that give the
// destination's 8 columns, read at the 8 source columns that give its 8 rows.
template <class T>
void TurnBlock(const std::uint16_t* src, Out out, const T& t, std::size_t r0, std::size_t c0) {
    __m128i row[kBlock];
    const std::size_t sc = t.BlockCol(r0, kBlock);
    for (std::size_t i = 0; i < kBlock; ++i)
        row[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t.SourceRow(c0 + i) * t.sw + sc));
    if (out.peak) {
        // SSE2 has no unsigned 16-bit maximum: max(a, b) = (a -sat b) + b.
        __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out.peak));
        for (std::size_t i = 0; i < kBlock; ++i) m = _mm_adds_epu16(_mm_subs_epu16(m, row[i]), row[i]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.peak), m);
    }
    __m128i col[kBlock];
    VANTREL_TRANSPOSE8(__m128i, _mm_, row, col);
    for (std::size_t j = 0; j < kBlock; ++j)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.At(t.RowOfCol(r0, kBlock, j), c0)), col[j]);
}
#endif

#if VANTREL_HAVE_AVX2_PATH
// One block of 16 x 16: the two 8 x 8 transposes of each lane (rows 0-7 and 8-15), whose
// halves are then put together: column j of the 16 rows from the low lanes, j + 8 from the
// high ones.
template <class T>
VANTREL_TARGET_AVX2 void TurnWideBlock(const std::uint16_t* src, Out out, const T& t, std::size_t r0, std::size_t c0) {
    __m256i row[kWideBlock];
    const std::size_t sc = t.BlockCol(r0, kWideBlock);
    for (std::size_t i = 0; i < kWideBlock; ++i)
        row[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + t.SourceRow(c0 + i) * t.sw + sc));
    if (out.peak) {
        __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out.peak));
        for (std::size_t i = 0; i < kWideBlock; ++i) m = _mm256_max_epu16(m, row[i]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.peak), m);
    }
    __m256i top[kBlock], bottom[kBlock];
    const __m256i* rest = row + kBlock;
    VANTREL_TRANSPOSE8(__m256i, _mm256_, row, top);
    VANTREL_TRANSPOSE8(__m256i, _mm256_, rest, bottom);
    for (std::size_t j = 0; j < kBlock; ++j) {
        const __m256i low = _mm256_permute2x128_si256(top[j], bottom[j], 0x20);
        const __m256i high = _mm256_permute2x128_si256(top[j], bottom[j], 0x31);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.At(t.RowOfCol(r0, kWideBlock, j), c0)), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.At(t.RowOfCol(r0, kWideBlock, j + kBlock), c0)), high);
    }
}
#endif

#if VANTREL_HAVE_AVX512_PATH
// GCC 12's 512-bit unpacks start their results from an undefined register, which it then
// reports as used uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// One block of 32 destination rows by 16 columns (the strip's 16 source rows, 32 of their
// columns): the 8 x 8 transposes of each 128-bit lane of source rows 0-7 and 8-15, whose lanes
// are then paired: destination row 8k + j is lane k of column j of the first eight rows, then
// of the last eight.
template <class T>
VANTREL_TARGET_AVX512 void TurnWiderBlock(const std::uint16_t* src, Out out, const T& t, std::size_t r0,
                                          std::size_t c0) {
    __m512i row[kWideBlock];
    const std::size_t sc = t.BlockCol(r0, kWiderBlock);
    for (std::size_t i = 0; i < kWideBlock; ++i) row[i] = _mm512_loadu_si512(src + t.SourceRow(c0 + i) * t.sw + sc);
    if (out.peak) {
        __m512i m = _mm512_loadu_si512(out.peak);
        for (std::size_t i = 0; i < kWideBlock; ++i) m = _mm512_max_epu16(m, row[i]);
        _mm512_storeu_si512(out.peak, m);
    }
    __m512i top[kBlock], bottom[kBlock];
    const __m512i* rest = row + kBlock;
    VANTREL_TRANSPOSE8(__m512i, _mm512_, row, top);
    VANTREL_TRANSPOSE8(__m512i, _mm512_, rest, bottom);
    // Lanes 0 and 1, then 2 and 3, each of the top rows followed by the same of the bottom ones.
    const __m512i first = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const __m512i second = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    for (std::size_t j = 0; j < kBlock; ++j) {
        const __m512i low = _mm512_permutex2var_epi64(top[j], first, bottom[j]);
        const __m512i high = _mm512_permutex2var_epi64(top[j], second, bottom[j]);
        const __m256i quarter[4] = {_mm512_castsi512_si256(low), _mm512_extracti64x4_epi64(low, 1),
                                    _mm512_castsi512_si256(high), _mm512_extracti64x4_epi64(high, 1)};
        for (std::size_t k = 0; k < 4; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.At(t.RowOfCol(r0, kWiderBlock, j + k * kBlock), c0)),
                                quarter[k]);
    }
}
#pragma GCC diagnostic pop
#endif

// The source rows of a strip for destination rows `rowBytes` apart. A strip writes a piece of
// each of the band's destination rows, and the next strip the rest of their cache lines; when
// those rows fall on so few sets of the first-level cache that the band's lines cannot all stay
// there (rows 4 KB apart all share one set), a strip writes whole lines instead, so that no line
// is fetched twice.
std::size_t StripFor(std::size_t rowBytes) {
    constexpr std::size_t kSets = 64, kWays = 12; // 48 KB in lines of 64 bytes
    std::size_t lines[kSets] = {};
    for (std::size_t r = 0; r < kTurnBand; ++r)
        if (++lines[(r * rowBytes / kLineBytes) % kSets] > kWays) return kLineBytes / sizeof(std::uint16_t);
    return kStrip;
}

// The pixels of destination rows r0..r1-1, columns c0..c1-1, one at a time.
template <class T>
void TurnPixels(const std::uint16_t* src, Out out, const T& t, std::size_t r0, std::size_t r1, std::size_t c0,
                std::size_t c1) {
    for (std::size_t r = r0; r < r1; ++r) {
        std::uint16_t* row = out.At(r, 0);
        const std::uint16_t* in = src + t.SourceCol(r);
        for (std::size_t c = c0; c < c1; ++c) row[c] = in[t.SourceRow(c) * t.sw];
        if (out.peak && c1 > c0) out.peak[0] = std::max(out.peak[0], *std::max_element(row + c0, row + c1));
    }
}

// Where a transposing copy writes its bands and whom it tells: into the destination, each band
// then told to `done`; or, with `scratch`, each band into it (kTurnBand rows) and handed to
// `made`, which puts it in place.
struct Bands {
    BandDone done = nullptr;
    BandMade made = nullptr;
    std::uint16_t* scratch = nullptr;
    void* context = nullptr;
    std::uint16_t* peak = nullptr; // kPeakLanes lanes: see Out

    Out For(std::uint16_t* dst, std::size_t dw, std::size_t r0) const {
        return scratch ? Out{scratch, dw, r0, 0, peak} : Out{dst, dw, 0, 0, peak};
    }
    void Finished(std::size_t first, std::size_t count) const {
        if (scratch) made(context, scratch, first, count);
        else if (done) done(context, first, count);
    }
};

// Destination rows r0..r1-1 of a transposing copy (a whole number of blocks of `BR` rows by `BC`
// columns) into `out`, strip by strip; the columns that no whole block covers one at a time.
template <std::size_t BR, std::size_t BC, class T, class Block>
void TurnRows(const std::uint16_t* src, const Out& out, const T& t, Block block, std::size_t r0, std::size_t r1) {
    const std::size_t dw = t.sh;
    const std::size_t fullCols = dw - dw % BC;
    const std::size_t strip = StripFor(dw * sizeof(std::uint16_t));
    // Strips of whole lines are turned into a tile of BR rows of one line each, which is then
    // stored a line at a time: the rows' lines, which share a set of the cache, are each written
    // at once.
    constexpr std::size_t kTileCols = kLineBytes / sizeof(std::uint16_t);
    alignas(kLineBytes) std::uint16_t tile[BR * kTileCols];
    for (std::size_t c0 = 0; c0 < fullCols; c0 += strip) {
        const std::size_t c1 = std::min(c0 + strip, fullCols);
        constexpr std::size_t blocksPerLine = std::max<std::size_t>(1, kLineBytes / (BR * sizeof(std::uint16_t)));
        const bool ahead = c1 + strip <= fullCols;
        for (std::size_t r = r0; r < r1; r += BR) {
            if (ahead && (r / BR) % blocksPerLine == 0)
                for (std::size_t i = 0; i < strip; ++i)
                    __builtin_prefetch(src + t.SourceRow(c1 + i) * t.sw + t.BlockCol(r, BR));
            if (c1 - c0 == kTileCols && strip == kTileCols) {
                const Out staged{tile, kTileCols, r, c0, out.peak};
                for (std::size_t c = c0; c < c1; c += BC) block(src, staged, t, r, c);
                for (std::size_t i = 0; i < BR; ++i) std::memcpy(out.At(r + i, c0), tile + i * kTileCols, kLineBytes);
            } else {
                for (std::size_t c = c0; c < c1; c += BC) block(src, out, t, r, c);
            }
        }
    }
    TurnPixels(src, out, t, r0, r1, fullCols, dw);
}

// The transposing copy in bands of kTurnBand destination rows, each in strips of blocks of
// `BR` destination rows by `BC` columns. The last rows, fewer than a block has, take the blocks
// of `SR` rows by `SC` columns of `small` (none: SR 0) where they fill them, and one pixel at a
// time the rest. The caller hears of each band as it is finished, while it is still in the cache.
template <std::size_t BR, std::size_t BC, std::size_t SR, std::size_t SC, class T, class Block, class Small>
void TurnTiled(const std::uint16_t* src, std::uint16_t* dst, const T& t, Block block, Small small, const Bands& bands) {
    const std::size_t dw = t.sh, dh = t.sw;
    const std::size_t fullRows = dh - dh % BR;
    for (std::size_t r0 = 0; r0 < fullRows; r0 += kTurnBand) {
        const std::size_t r1 = std::min(r0 + kTurnBand, fullRows);
        TurnRows<BR, BC>(src, bands.For(dst, dw, r0), t, block, r0, r1);
        bands.Finished(r0 * dw, (r1 - r0) * dw);
    }
    // The last rows.
    if (fullRows < dh) {
        const Out out = bands.For(dst, dw, fullRows);
        std::size_t r = fullRows;
        if constexpr (SR > 0) {
            r = fullRows + (dh - fullRows) / SR * SR;
            TurnRows<SR, SC>(src, out, t, small, fullRows, r);
        }
        TurnPixels(src, out, t, r, dh, 0, dw);
        bands.Finished(fullRows * dw, (dh - fullRows) * dw);
    }
}

template <class T>
void TurnAll(const std::uint16_t* src, std::uint16_t* dst, const T& t, const Bands& bands) {
#if VANTREL_HAVE_AVX512_PATH
    if (vectorpath::UseAvx512())
        return TurnTiled<kWiderBlock, kWideBlock, kWideBlock, kWideBlock>(src, dst, t, TurnWiderBlock<T>,
                                                                          TurnWideBlock<T>, bands);
#endif
#if VANTREL_HAVE_AVX2_PATH
    if (vectorpath::UseAvx2())
        return TurnTiled<kWideBlock, kWideBlock, kBlock, kBlock>(src, dst, t, TurnWideBlock<T>, TurnBlock<T>, bands);
#endif
#if defined(__SSE2__)
    TurnTiled<kBlock, kBlock, 0, 0>(src, dst, t, TurnBlock<T>, TurnBlock<T>, bands);
#else
    for (std::size_t r = 0; r < t.sw; ++r) {
        TurnPixels(src, bands.For(dst, t.sh, r), t, r, r + 1, 0, t.sh);
        bands.Finished(r * t.sh, t.sh);
    }
#endif
}

// The transposing copy by `map`, its directions as template arguments.
void Turn(const std::uint16_t* src, std::size_t sw, std::size_t sh, PixelMap map, std::uint16_t* dst,
          const Bands& bands) {
    if (map.reverseRows) {
        if (map.reverseCols) TurnAll(src, dst, Transposed<true, true>{sw, sh}, bands);
        else TurnAll(src, dst, Transposed<true, false>{sw, sh}, bands);
    } else {
        if (map.reverseCols) TurnAll(src, dst, Transposed<false, true>{sw, sh}, bands);
        else TurnAll(src, dst, Transposed<false, false>{sw, sh}, bands);
    }
}

// A row copied backwards (`out` does not overlap `in`): blocks from the end of the source
// reversed in registers and stored from the start of the destination.
void MirrorCopyPlain(const std::uint16_t* in, std::uint16_t* out, std::size_t w) { std::reverse_copy(in, in + w, out); }

#if VANTREL_HAVE_AVX2_PATH
// 16 pixels reversed: the 16-bit words within each 128-bit lane, then the lanes.
VANTREL_TARGET_AVX2 inline __m256i Reversed16(__m256i v) {
    const __m256i words = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11,
                                           8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, words), 0x4e);
}

VANTREL_TARGET_AVX2 void MirrorCopyAvx2(const std::uint16_t* in, std::uint16_t* out, std::size_t w) {
    std::size_t i = 0;
    for (; i + 16 <= w; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            Reversed16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + w - 16 - i))));
    for (; i < w; ++i) out[i] = in[w - 1 - i];
}

__attribute__((target(VANTREL_AVX512_SET))) void MirrorCopyAvx512(const std::uint16_t* in, std::uint16_t* out,
                                                                  std::size_t w) {
    const __m512i order = _mm512_set_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                           22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    std::size_t i = 0;
    for (; i + 32 <= w; i += 32)
        _mm512_storeu_si512(out + i, _mm512_permutexvar_epi16(order, _mm512_loadu_si512(in + w - 32 - i)));
    MirrorCopyAvx2(in, out + i, w - i);
}
#endif

using MirrorCopy = void (*)(const std::uint16_t*, std::uint16_t*, std::size_t);
MirrorCopy PickMirrorCopy() {
#if VANTREL_HAVE_AVX2_PATH
    if (vectorpath::UseAvx512()) return MirrorCopyAvx512;
    if (vectorpath::UseAvx2()) return MirrorCopyAvx2;
#endif
    return MirrorCopyPlain;
}

// The copy that keeps the axes: each row taken whole, or backwards, from its source row.
void CopyRows(const std::uint16_t* src, std::uint16_t* dst, std::size_t w, std::size_t h, PixelMap map, BandDone done,
              void* context) {
    const MirrorCopy mirror = PickMirrorCopy();
    if (!done && map.reverseRows && !map.reverseCols) {
        // The rows' order reversed and nobody to tell of bands: the rows from the last, so that
        // the source, which the camera wrote and the cache no longer holds, is read in one run
        // from its start, as the processor fetches ahead best.
        for (std::size_t r = h; r-- > 0;) std::memcpy(dst + r * w, src + (h - 1 - r) * w, w * sizeof(std::uint16_t));
        return;
    }
    const std::size_t bandRows = RowsPerBand(w);
    for (std::size_t r0 = 0; r0 < h; r0 += bandRows) {
        const std::size_t r1 = std::min(r0 + bandRows, h);
        if (!map.reverseRows && !map.reverseCols) {
            std::memcpy(dst + r0 * w, src + r0 * w, (r1 - r0) * w * sizeof(std::uint16_t));
        } else {
            for (std::size_t r = r0; r < r1; ++r) {
                const std::uint16_t* in = src + (map.reverseRows ? h - 1 - r : r) * w;
                if (map.reverseCols) mirror(in, dst + r * w, w);
                else std::memcpy(dst + r * w, in, w * sizeof(std::uint16_t));
            }
        }
        if (done) done(context, r0 * w, (r1 - r0) * w);
    }
}

// The maps of the flips and turns.
constexpr PixelMap kRowsUpsideDown{false, true, false};
PixelMap FlipMap(int type) { return {false, type == 2, type == 1}; }
PixelMap RotationMap(int angle) {
    switch (angle) {
    case 90: return {true, false, true};
    case 180: return {false, true, true};
    case 270: return {true, true, false};
    default: return {};
    }
}
} // namespace

std::size_t PixelIndex(FrameSize size, int row, int col) {
    row = std::clamp(row, 0, std::max(size.height - 1, 0));
    col = std::clamp(col, 0, std::max(size.width - 1, 0));
    return static_cast<std::size_t>(size.height - 1 - row) * static_cast<std::size_t>(size.width) +
           static_cast<std::size_t>(col);
}

PixelMap OrientationMap(bool topRowFirst, int flip, int rotation) {
    const PixelMap read = topRowFirst ? kRowsUpsideDown : PixelMap{};
    return Then(Then(read, FlipMap(flip)), RotationMap(rotation));
}

void CopyMapped(const std::uint16_t* src, FrameSize srcSize, PixelMap map, std::uint16_t* dst, BandDone done,
                void* context) {
    const std::size_t sw = static_cast<std::size_t>(std::max(srcSize.width, 0));
    const std::size_t sh = static_cast<std::size_t>(std::max(srcSize.height, 0));
    if (sw == 0 || sh == 0) return;
    if (!map.transpose) return CopyRows(src, dst, sw, sh, map, done, context);
    Turn(src, sw, sh, map, dst, {done, nullptr, nullptr, context});
}

std::uint16_t TurnTakingPeak(const std::uint16_t* src, FrameSize srcSize, PixelMap map, std::uint16_t* dst) {
    const std::size_t sw = static_cast<std::size_t>(std::max(srcSize.width, 0));
    const std::size_t sh = static_cast<std::size_t>(std::max(srcSize.height, 0));
    if (sw == 0 || sh == 0 || !map.transpose) return 0;
    std::uint16_t peak[kPeakLanes] = {};
    Turn(src, sw, sh, map, dst, {nullptr, nullptr, nullptr, nullptr, peak});
    return *std::max_element(peak, peak + kPeakLanes);
}

std::size_t TurnScratchPixels(FrameSize srcSize) {
    return kTurnBand * static_cast<std::size_t>(std::max(srcSize.height, 0));
}

void TurnInBands(const std::uint16_t* src, FrameSize srcSize, PixelMap map, std::uint16_t* scratch, BandMade made,
                 void* context) {
    const std::size_t sw = static_cast<std::size_t>(std::max(srcSize.width, 0));
    const std::size_t sh = static_cast<std::size_t>(std::max(srcSize.height, 0));
    if (sw == 0 || sh == 0 || !map.transpose) return;
    Turn(src, sw, sh, map, nullptr, {nullptr, made, scratch, context});
}

std::size_t RowsPerBand(std::size_t width) {
    return std::max<std::size_t>(1, kBandPixels / std::max<std::size_t>(width, 1));
}

void CopyMappedRows(const std::uint16_t* src, FrameSize srcSize, PixelMap map, std::uint16_t* dst, std::size_t firstRow,
                    std::size_t rows) {
    const std::size_t sw = static_cast<std::size_t>(std::max(srcSize.width, 0));
    const std::size_t sh = static_cast<std::size_t>(std::max(srcSize.height, 0));
    const std::size_t dw = map.transpose ? sh : sw, dh = map.transpose ? sw : sh;
    for (std::size_t r = firstRow; r < std::min(firstRow + rows, dh); ++r)
        for (std::size_t c = 0; c < dw; ++c) {
            // The source pixel by the map's definition: its row and column before any reversal.
            std::size_t row = map.transpose ? c : r, col = map.transpose ? r : c;
            if (map.reverseRows) row = sh - 1 - row;
            if (map.reverseCols) col = sw - 1 - col;
            dst[r * dw + c] = src[row * sw + col];
        }
}

void RotatePixels(const std::uint16_t* src, std::uint16_t* dst, FrameSize srcSize, int angle) {
    CopyMapped(src, srcSize, RotationMap(angle), dst);
}

void Rotate180InPlace(std::uint16_t* frame, FrameSize size) {
    std::reverse(frame, frame + static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
}

namespace {
// A row mirrored in place: blocks from both ends reversed in registers and exchanged, the middle
// left to the plain reversal. Every version puts every pixel where the plain one does.
void MirrorRowPlain(std::uint16_t* row, std::size_t w) { std::reverse(row, row + w); }

#if VANTREL_HAVE_AVX2_PATH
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

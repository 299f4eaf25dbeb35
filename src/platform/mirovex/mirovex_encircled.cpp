// Encircled-energy widths: the diameters of the circles about the centroid that hold each
// level's share of the counting pixels' sum.
#include "mirovex.h"
#include "mirovex_internal.h"
#include "vectorpath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace mirovex_detail;

namespace {

// Both methods below take a pixel as inside the circle of radius b / kBinsPerPixel about the
// centroid when (x - xc)^2 + (y - yc)^2 < b^2 / kBinsPerPixel^2, in double precision and in
// that order, so they give the same sum inside every bin edge b (Radius2, BinOf):
// - with a threshold of 0 or more no counting pixel is negative and the sum inside an edge
//   grows with it: one pass keeps every row's running sums (RowSums...), and for each level
//   the first edge whose sum reaches the level's share is searched (EncircledBySearch), the
//   sums inside a few edges taken row by row over the run of columns inside them
//   (SumsInside), so only the pixels of a thin ring get a radius;
// - below 0 every counting pixel is binned by its radius into a histogram.
// The width is then interpolated inside the bin where the cumulative sum crosses the share.
constexpr int kBinsPerPixel = 8;
constexpr double kBinArea = 1.0 / (kBinsPerPixel * kBinsPerPixel);

inline double Radius2(int x, double xc, double dy2) {
    const double d = x - xc;
    return d * d + dy2;
}

// The largest b with b^2 / kBinsPerPixel^2 <= r2 (the sqrt is correctly rounded, so the
// truncation is at most one too large), limited to maxBin.
inline int BinOf(double r2, int maxBin) {
    int b = static_cast<int>(std::sqrt(r2) * kBinsPerPixel);
    b -= static_cast<double>(b) * b * kBinArea > r2;
    return std::min(b, maxBin);
}

// ---- the running sums of the rows (thresholds of 0 and more)

constexpr int kSpan = 32;
// The edges one window pass (SumsInside) takes in at the most.
constexpr int kWindow = 32;

inline std::int32_t SumCounting(const std::int16_t* p, int n, std::int16_t level) {
    std::int32_t s = 0;
    for (int i = 0; i < n; ++i) s += p[i] >= level ? p[i] : 0;
    return s;
}

// What both versions keep: the image, the rows' totals and a table of `perRow` entries a row.
class RowSumsData {
public:
    const std::vector<std::int64_t>& RowTotals() const { return rowTotals_; }

protected:
    RowSumsData(const std::int16_t* image, int width, int height, std::int16_t level, int span, std::size_t perRow)
        : image_(image), width_(width), level_(level), spans_(width / span), perRow_(perRow),
          at_(new std::int32_t[static_cast<std::size_t>(height) * perRow]), rowTotals_(height) {}
    const std::int16_t* Row(int y) const { return image_ + static_cast<std::size_t>(y) * width_; }
    std::int32_t* Table(int y) const { return at_.get() + static_cast<std::size_t>(y) * perRow_; }

    const std::int16_t* image_;
    int width_;
    std::int16_t level_;
    int spans_;
    std::size_t perRow_;
    std::unique_ptr<std::int32_t[]> at_;
    std::vector<std::int64_t> rowTotals_;
};

// Baseline: per row the sums over columns [0, 32 k), k = 0 .. spans. A row's sum is below
// 16384 * 32767 < 2^29.
class RowSumsBaseline : public RowSumsData {
public:
    RowSumsBaseline(const std::int16_t* image, int width, int height, std::int16_t level)
        : RowSumsData(image, width, height, level, kSpan, static_cast<std::size_t>(width / kSpan) + 1) {
        for (int y = 0; y < height; ++y) {
            const std::int16_t* row = Row(y);
            std::int32_t* a = Table(y);
            std::int32_t run = 0;
            a[0] = 0;
            for (int k = 0; k < spans_; ++k) a[k + 1] = run += SumCounting(row + kSpan * k, kSpan, level);
            rowTotals_[static_cast<std::size_t>(y)] =
                run + SumCounting(row + kSpan * spans_, width - kSpan * spans_, level);
        }
    }
    // The sum of row y over columns [xl, xr], 0 <= xl <= xr < width.
    std::int64_t Range(int y, int xl, int xr) const { return Before(y, xr + 1) - Before(y, xl); }

private:
    std::int64_t Before(int y, int x) const {
        const int k = std::min(x / kSpan, spans_);
        return Table(y)[k] + SumCounting(Row(y) + kSpan * k, x - kSpan * k, level_);
    }
};

#if VANTREL_HAVE_AVX2_PATH
VANTREL_TARGET_AVX2 inline std::int64_t SumLanes(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_unpackhi_epi64(s, s));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 1));
    return _mm_cvtsi128_si32(s);
}

// AVX2: per row and span of kLaneSpan columns the running sums over columns [0, kLaneSpan (k + 1))
// in eight 32-bit lanes (lane i: the columns 2i and 2i + 1 modulo 16), left unsummed so the pass
// is one addition per span; a range adds its two ends' lanes once. The spans are twice the
// baseline's: the table is written for every row but read only near the beam, and its writes
// cost more than the longer spans the ends of a range add. The pixels are multiplied by their
// comparison with the level (-1 or 0), so the lanes hold the sums negated. A lane holds at most
// 2048 pixels of a row (< 2^27) and the eight lanes of a row's range sum below 2^29.
constexpr int kLaneSpan = 64;
constexpr int kSpanVectors = kLaneSpan / 16;

// 16 pixels from p masked by the level, negated, in pairs.
VANTREL_TARGET_AVX2 inline __m256i MaskedPairs(const std::int16_t* p, __m256i below) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_madd_epi16(v, _mm256_cmpgt_epi16(v, below));
}

class RowSumsAvx2 : public RowSumsData {
public:
    VANTREL_TARGET_AVX2 RowSumsAvx2(const std::int16_t* image, int width, int height, std::int16_t level)
        : RowSumsData(image, width, height, level, kLaneSpan, static_cast<std::size_t>(width / kLaneSpan) * 8) {
        const __m256i below = _mm256_set1_epi16(static_cast<std::int16_t>(level - 1));
        const int tailVectors = (width - kLaneSpan * spans_) / 16;
        for (int y = 0; y < height; ++y) {
            const std::int16_t* row = Row(y);
            std::int32_t* a = Table(y);
            __m256i run = _mm256_setzero_si256();
            for (int k = 0; k < spans_; ++k) {
                const std::int16_t* p = row + kLaneSpan * k;
                static_assert(kSpanVectors == 4);
                run = _mm256_add_epi32(
                    run, _mm256_add_epi32(_mm256_add_epi32(MaskedPairs(p, below), MaskedPairs(p + 16, below)),
                                          _mm256_add_epi32(MaskedPairs(p + 32, below), MaskedPairs(p + 48, below))));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + 8 * k), run);
            }
            // The whole vectors after the last span count only in the row's total.
            __m256i tail = run;
            const std::int16_t* rest = row + kLaneSpan * spans_;
            for (int t = 0; t < tailVectors; ++t) tail = _mm256_add_epi32(tail, MaskedPairs(rest + 16 * t, below));
            rowTotals_[static_cast<std::size_t>(y)] =
                SumCounting(rest + 16 * tailVectors, width - kLaneSpan * spans_ - 16 * tailVectors, level) -
                SumLanes(tail);
        }
    }
    VANTREL_TARGET_AVX2 std::int64_t Range(int y, int xl, int xr) const {
        std::int64_t rest = 0;
        const __m256i right = Before(y, xr + 1, rest, 1);
        const __m256i left = Before(y, xl, rest, -1);
        return rest - SumLanes(_mm256_sub_epi32(right, left));
    }

private:
    // The sum of row y over columns [0, x) as lanes, and (times sign, into rest) the part right
    // of the last whole span.
    VANTREL_TARGET_AVX2 __m256i Before(int y, int x, std::int64_t& rest, int sign) const {
        const std::int32_t* a = Table(y);
        const int k = x / kLaneSpan;
        if (k >= spans_) {
            rest += sign * SumCounting(Row(y) + kLaneSpan * spans_, x - kLaneSpan * spans_, level_);
            return spans_ > 0 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 8 * (spans_ - 1)))
                              : _mm256_setzero_si256();
        }
        __m256i sum =
            k > 0 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 8 * (k - 1))) : _mm256_setzero_si256();
        const int j = x - kLaneSpan * k; // pixels of span k before x
        if (j == 0) return sum;
        const std::int16_t* p = Row(y) + kLaneSpan * k;
        const __m256i below = _mm256_set1_epi16(static_cast<std::int16_t>(level_ - 1));
        const __m256i upTo = _mm256_set1_epi16(static_cast<std::int16_t>(j));
        const __m256i lane0 = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        // Only the vectors that hold columns before x.
        for (int t = 0; 16 * t < j; ++t) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16 * t));
            const __m256i lanes = _mm256_add_epi16(lane0, _mm256_set1_epi16(static_cast<std::int16_t>(16 * t)));
            const __m256i keep = _mm256_and_si256(_mm256_cmpgt_epi16(v, below), _mm256_cmpgt_epi16(upTo, lanes));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(v, keep));
        }
        return sum;
    }
};
#endif

// floor(v) for |v| < 2^20.
inline int FloorSmall(double v) { return static_cast<int>(v + 1048576.0) - 1048576; }

// One end of a run of columns that the rule takes in, near the estimate e: `dir` is -1 for the
// first column (the columns inside grow with x there), +1 for the last one (mirrored). The
// tests at e - 2 .. e + 1 settle it when it lies within one column of e, as it does but for
// rounding at the very edge; else it is walked to.
template <class In>
inline int RunEnd(int e, int dir, In&& in) {
    const bool a = in(e + dir), b = in(e), c = in(e - dir), far = in(e + 2 * dir);
    int end = a ? e + dir : (b ? e : e - dir);
    if ((a && far) || !c) [[unlikely]] {
        end = e;
        while (!in(end)) end -= dir;
        while (in(end + dir)) end += dir;
    }
    return end;
}

// The run of columns of row y (dy2 = (y - yc)^2) that edge r2 takes in, as [xl, xr] (not
// clipped to the image); false when it takes in none. The square root gives the ends to within
// a column.
inline bool RunInside(double r2, double dy2, double xc, int xn, double dn, int& xl, int& xr) {
    if (!(dn * dn + dy2 < r2)) return false;
    const double half = std::sqrt(r2 - dy2);
    xl = FloorSmall(xc - half) + 1;
    xr = FloorSmall(xc + half);
    if (xr - xl >= 4) {
        // d + k is x + k - xc exactly, so these are Radius2's tests.
        const double dl = xl - xc, dr = xr - xc;
        xl += RunEnd(0, -1, [&](int k) {
            const double d = dl + k;
            return d * d + dy2 < r2;
        });
        xr += RunEnd(0, 1, [&](int k) {
            const double d = dr + k;
            return d * d + dy2 < r2;
        });
        return true;
    }
    auto in = [&](int x) { return Radius2(x, xc, dy2) < r2; };
    xl = std::min(xl, xn);
    xr = std::max(xr, xn);
    while (!in(xl)) ++xl;
    while (in(xl - 1)) --xl;
    while (!in(xr)) --xr;
    while (in(xr + 1)) ++xr;
    return true;
}

// The sums inside the edges b0 .. b1 (0 <= b0 <= b1, at most kWindow apart) in one pass: per
// row the run inside edge b0 from the rows' sums, and the pixels between the runs of b0 and b1
// binned one by one, walking outwards from the inner run so the squared radius only grows and
// the bin is found among the edges' squares (the largest edge b with b^2 / 64 <= r2, as in
// BinOf). sums[j] is the sum inside edge b0 + j.
template <class RowSums>
void SumsInside(const RowSums& rows, const std::int16_t* image, int width, int height, std::int16_t level, double xc,
                double yc, int b0, int b1, std::int64_t* sums) {
    double edge[kWindow + 2];
    for (int j = 0; j <= b1 - b0; ++j) edge[j] = static_cast<double>(b0 + j) * (b0 + j) * kBinArea;
    const double r2in = edge[0], r2out = edge[b1 - b0];
    const double reach = std::sqrt(r2out);
    const int y0 = std::max(0, FloorSmall(yc - reach) - 1);
    const int y1 = std::min(height - 1, FloorSmall(yc + reach) + 1);
    const int xn = FloorSmall(xc + 0.5); // the column nearest the centroid
    const double dn = xn - xc;
    std::fill(sums, sums + (b1 - b0 + 1), std::int64_t(0));
    std::int64_t inner = 0;
    for (int y = y0; y <= y1; ++y) {
        const double dy = y - yc;
        const double dy2 = dy * dy;
        int ol = 0, orr = -1, il = 0, ir = -1;
        if (!RunInside(r2out, dy2, xc, xn, dn, ol, orr)) continue;
        if (b0 == b1) {
            il = ol;
            ir = orr;
        } else if (b0 == 0 || !RunInside(r2in, dy2, xc, xn, dn, il, ir)) {
            il = xn + 1; // no inner run: the outer one is binned from xn outwards
            ir = xn;
        }
        if (il <= ir) {
            const int cl = std::max(il, 0), cr = std::min(ir, width - 1);
            if (cl <= cr) inner += rows.Range(y, cl, cr);
        }
        const std::int16_t* row = image + static_cast<std::size_t>(y) * width;
        // Outwards from the inner run, over the columns of the image (the walk among the edges
        // may start further out).
        auto binRun = [&](int from, int to, int dir) {
            int j = 0;
            for (int x = from; x != to + dir; x += dir) {
                const double r2 = Radius2(x, xc, dy2);
                while (j + 1 < b1 - b0 && edge[j + 1] <= r2) ++j;
                if (row[x] >= level) sums[j + 1] += row[x];
            }
        };
        if (std::max(ol, 0) <= std::min(il - 1, width - 1)) binRun(std::min(il - 1, width - 1), std::max(ol, 0), -1);
        if (std::max(ir + 1, 0) <= std::min(orr, width - 1)) binRun(std::max(ir + 1, 0), std::min(orr, width - 1), 1);
    }
    sums[0] = inner;
    for (int j = 1; j <= b1 - b0; ++j) sums[j] += sums[j - 1];
}

// ---- the histogram (thresholds below 0)

// Four interleaved histograms (by column modulo 4), so neighbouring pixels of a row that fall
// in one bin do not wait for each other's store.
constexpr int kCopies = 4;

// One row of the encircled-energy histogram. Only the counting pixels that are not 0 add
// anything: the row is first packed into their columns and values, and only those get a bin
// (BinOf, the same in both versions); the sums are integers, so the order of the additions
// does not matter.
struct EncircledRow {
    const std::int16_t* row;
    int width;
    std::int16_t level;
    double xc, dy2;
    int maxBin;
    std::int32_t* xs;   // width + 8 entries of scratch
    std::int32_t* vs;   // width + 8
    std::int32_t* bins; // width + 8
    std::int64_t* hist;
};

inline int HistogramIndex(const EncircledRow& r, int x) {
    return BinOf(Radius2(x, r.xc, r.dy2), r.maxBin) * kCopies + (x & (kCopies - 1));
}

void EncircledRowBaseline(const EncircledRow& r) {
    const std::int16_t* row = r.row;
    const std::int16_t level = r.level;
    std::int32_t* xs = r.xs;
    std::int32_t* vs = r.vs;
    int count = 0;
    for (int x = 0; x < r.width; ++x) {
        const std::int16_t v = row[x];
        xs[count] = x;
        vs[count] = v;
        count += (v >= level) & (v != 0);
    }
    for (int i = 0; i < count; ++i) r.hist[HistogramIndex(r, xs[i])] += vs[i];
}

#if VANTREL_HAVE_AVX2_PATH
// For every 8-bit mask, the lanes of its set bits in order: the permutation that packs them.
struct PackTable {
    alignas(32) std::int32_t lanes[256][8];
    PackTable() {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            for (int b = 0; b < 8; ++b)
                if (m & (1 << b)) lanes[m][k++] = b;
            for (; k < 8; ++k) lanes[m][k] = 0;
        }
    }
};
const PackTable g_pack;

VANTREL_TARGET_AVX2 void EncircledRowAvx2(const EncircledRow& r) {
    // Locals, so the stores into the scratch are not taken to change the row's description.
    const std::int16_t* row = r.row;
    const int width = r.width;
    std::int32_t* xs = r.xs;
    std::int32_t* vs = r.vs;
    std::int32_t* bins = r.bins;
    std::int64_t* hist = r.hist;
    int count = 0;
    int x = 0;
    const __m256i below = _mm256_set1_epi32(static_cast<std::int32_t>(r.level) - 1);
    const __m256i zero = _mm256_setzero_si256();
    __m256i xv = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i eight = _mm256_set1_epi32(8);
    // No branch on an empty mask: with noise the masks are too irregular to predict.
    for (; x + 8 <= width; x += 8, xv = _mm256_add_epi32(xv, eight)) {
        const __m256i v = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
        const __m256i keep = _mm256_andnot_si256(_mm256_cmpeq_epi32(v, zero), _mm256_cmpgt_epi32(v, below));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(keep)));
        const __m256i perm = _mm256_load_si256(reinterpret_cast<const __m256i*>(g_pack.lanes[mask]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(xs + count), _mm256_permutevar8x32_epi32(xv, perm));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(vs + count), _mm256_permutevar8x32_epi32(v, perm));
        count += __builtin_popcount(mask);
    }
    for (; x < width; ++x) {
        const std::int16_t v = row[x];
        xs[count] = x;
        vs[count] = v;
        count += (v >= r.level) & (v != 0);
    }
    // BinOf in four double lanes: the same operations, so the same bins.
    int i = 0;
    const __m256d vxc = _mm256_set1_pd(r.xc), vdy2 = _mm256_set1_pd(r.dy2);
    const __m256d scale = _mm256_set1_pd(kBinsPerPixel), area = _mm256_set1_pd(kBinArea);
    const __m256d one = _mm256_set1_pd(1.0), top = _mm256_set1_pd(r.maxBin);
    const __m128i low = _mm_set1_epi32(kCopies - 1);
    for (; i + 4 <= count; i += 4) {
        const __m128i xi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + i));
        const __m256d d = _mm256_sub_pd(_mm256_cvtepi32_pd(xi), vxc);
        const __m256d r2 = _mm256_add_pd(_mm256_mul_pd(d, d), vdy2);
        __m256d b = _mm256_round_pd(_mm256_mul_pd(_mm256_sqrt_pd(r2), scale), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256d over = _mm256_cmp_pd(_mm256_mul_pd(_mm256_mul_pd(b, b), area), r2, _CMP_GT_OQ);
        b = _mm256_min_pd(_mm256_sub_pd(b, _mm256_and_pd(over, one)), top);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bins + i),
                         _mm_add_epi32(_mm_slli_epi32(_mm256_cvttpd_epi32(b), 2), _mm_and_si128(xi, low)));
    }
    for (; i < count; ++i) bins[i] = HistogramIndex(r, xs[i]);
    for (int k = 0; k < count; ++k) hist[bins[k]] += vs[k];
}
#endif

// The sums inside every bin edge, cum[b] for b = 0 .. nb, from the histogram.
std::vector<double> HistogramSums(const std::int16_t* image, int width, int height, std::int16_t level, double xc,
                                  double yc, int nb) {
    std::vector<std::int64_t> hist(static_cast<std::size_t>(nb) * kCopies, 0);
    const std::size_t scratch = static_cast<std::size_t>(width) + 8;
    std::vector<std::int32_t> xs(scratch), vs(scratch), bins(scratch);
    EncircledRow er{nullptr, width, level, xc, 0.0, nb - 1, xs.data(), vs.data(), bins.data(), hist.data()};
#if VANTREL_HAVE_AVX2_PATH
    const bool avx2 = vectorpath::UseAvx2();
#endif
    for (int y = 0; y < height; ++y) {
        er.row = image + static_cast<std::size_t>(y) * width;
        const double dy = y - yc;
        er.dy2 = dy * dy;
#if VANTREL_HAVE_AVX2_PATH
        if (avx2) {
            EncircledRowAvx2(er);
            continue;
        }
#endif
        EncircledRowBaseline(er);
    }
    const std::int64_t* h = hist.data();
    std::vector<double> cum(static_cast<std::size_t>(nb) + 1, 0.0);
    std::int64_t run = 0;
    for (int b = 0; b < nb; ++b) {
        run += h[kCopies * b] + h[kCopies * b + 1] + h[kCopies * b + 2] + h[kCopies * b + 3];
        cum[static_cast<std::size_t>(b) + 1] = static_cast<double>(run);
    }
    return cum;
}

// ---- pixels as areas

// The image whose encircled energy is measured, about its centroid.
struct AreaImage {
    const std::int16_t* image;
    int width, height;
    std::int16_t level;
    double xc, yc;
};

// Half the diagonal of a pixel, and a little more: a pixel whose centre lies farther than this
// inside (outside) a circle lies wholly inside (outside) it.
constexpr double kHalfDiagonal = 0.7072;
// Pixels whose centres lie nearer the centroid than this are cut by the circle on a grid of
// kSub x kSub points; farther out the circle is straight across a pixel to within a few
// thousandths of its area.
constexpr double kNear = 3.0;
constexpr int kSub = 16;

// A pixel of the ring that the circles cut, centred at (dx, dy) from the centroid, distance r,
// and what its share inside a circle needs: farther out than kNear, the pixel's projection on
// the direction to it (the unit square seen along (a, b) = |(dx, dy)| / r, a >= b) is a
// trapezoid, flat within `inner` of its centre and ending at `outer`, whose distribution is
// taken at R - r.
struct RingPixel {
    double dx, dy, r, v;
    double outer, inner, invA, invTwoAB; // the trapezoid (invTwoAB 0 for a box)
};

RingPixel MakeRingPixel(double dx, double dy, double r, double v) {
    double a = std::fabs(dx) / r, b = std::fabs(dy) / r;
    if (a < b) std::swap(a, b);
    return {dx, dy, r, v, 0.5 * (a + b), 0.5 * (a - b), 1.0 / a, b > 0.0 ? 1.0 / (2.0 * a * b) : 0.0};
}

// The share of the pixel inside the circle of radius R.
double PixelInside(const RingPixel& p, double R) {
    if (p.r < kNear) {
        int in = 0;
        const double R2 = R * R;
        for (int i = 0; i < kSub; ++i) {
            const double x = p.dx + (i + 0.5) / kSub - 0.5;
            for (int j = 0; j < kSub; ++j) {
                const double y = p.dy + (j + 0.5) / kSub - 0.5;
                in += x * x + y * y < R2;
            }
        }
        return static_cast<double>(in) / (kSub * kSub);
    }
    const double t = R - p.r;
    const double u = std::fabs(t);
    double beyond; // the share beyond |t| on one side
    if (u >= p.outer) beyond = 0.0;
    else if (u > p.inner) beyond = (p.outer - u) * (p.outer - u) * p.invTwoAB;
    else beyond = 0.5 - u * p.invA;
    return t >= 0 ? 1.0 - beyond : beyond;
}

// The radius at which the pixels, each as the unit square it covers, hold `target`, searched
// within kHalfDiagonal and a bin of r0, the radius of the same share with every pixel at its
// centre (sum(b) as for WidthsFromSums): the pixels whose centres lie inside the inner end of
// that bracket less kHalfDiagonal lie inside every circle of it and count whole (their sum is
// that of a bin edge); only those of the ring around it are cut. r0 when the share is not
// crossed inside the bracket (the sum falling with the radius, as noise alone can make it).
template <class Sum>
double AreaRadius(const AreaImage& im, Sum&& sum, int nb, double target, double r0) {
    const double reach = kHalfDiagonal + 1.0 / kBinsPerPixel;
    const double lo0 = std::max(0.0, r0 - reach), hi0 = r0 + reach;
    const int inner = std::clamp(static_cast<int>(std::floor((lo0 - kHalfDiagonal) * kBinsPerPixel)), 0, nb);
    const double whole = static_cast<double>(sum(inner));
    const double innerR2 = static_cast<double>(inner) * inner * kBinArea;
    const double outer = hi0 + kHalfDiagonal, outerR2 = outer * outer;
    thread_local std::vector<RingPixel> ring;
    ring.clear();
    const int y0 = std::max(0, static_cast<int>(std::floor(im.yc - outer)));
    const int y1 = std::min(im.height - 1, static_cast<int>(std::ceil(im.yc + outer)));
    const int x0 = std::max(0, static_cast<int>(std::floor(im.xc - outer)));
    const int x1 = std::min(im.width - 1, static_cast<int>(std::ceil(im.xc + outer)));
    for (int y = y0; y <= y1; ++y) {
        const double dy = y - im.yc, dy2 = dy * dy;
        if (!(dy2 < outerR2)) continue;
        const std::int16_t* row = im.image + static_cast<std::size_t>(y) * static_cast<std::size_t>(im.width);
        auto take = [&](int from, int to) {
            for (int x = std::max(from, x0); x <= std::min(to, x1); ++x) {
                const std::int16_t v = row[x];
                if (v < im.level || v == 0) continue;
                const double r2 = Radius2(x, im.xc, dy2);
                if (r2 < innerR2 || r2 >= outerR2) continue; // counted whole in the edge's sum, or wholly outside
                ring.push_back(MakeRingPixel(x - im.xc, dy, std::sqrt(r2), static_cast<double>(v)));
            }
        };
        // The row's run inside the outer circle, less the run well inside the inner one (a
        // column short of its ends on either side, which the tests settle).
        const double half = std::sqrt(outerR2 - dy2);
        const int left = static_cast<int>(std::floor(im.xc - half)) - 1,
                  right = static_cast<int>(std::ceil(im.xc + half)) + 1;
        if (innerR2 > dy2 + 4.0) {
            const double hole = std::sqrt(innerR2 - dy2);
            const int holeLeft = static_cast<int>(std::ceil(im.xc - hole)) + 1;
            const int holeRight = static_cast<int>(std::floor(im.xc + hole)) - 1;
            if (holeLeft <= holeRight) {
                take(left, holeLeft - 1);
                take(holeRight + 1, right);
                continue;
            }
        }
        take(left, right);
    }
    auto held = [&](double R) {
        double e = whole;
        for (const RingPixel& p : ring)
            if (p.r - kHalfDiagonal < R) e += p.v * PixelInside(p, R);
        return e;
    };
    double lo = lo0, hi = hi0;
    double elo = held(lo), ehi = held(hi);
    if (!(elo < target) || !(ehi >= target)) return r0;
    // Regula falsi, the kept end's value halved when the same end moves twice (Illinois), down
    // to a thousandth of a pixel.
    int side = 0;
    for (int i = 0; i < 60 && hi - lo > 1e-3; ++i) {
        double R = lo + (target - elo) / (ehi - elo) * (hi - lo);
        if (!(R > lo && R < hi)) R = 0.5 * (lo + hi);
        const double e = held(R);
        if (e >= target) {
            hi = R;
            ehi = e;
            if (side == -1) elo = target - 0.5 * (target - elo);
            side = -1;
        } else {
            lo = R;
            elo = e;
            if (side == 1) ehi = target + 0.5 * (ehi - target);
            side = 1;
        }
    }
    return lo + (ehi > elo ? (target - elo) / (ehi - elo) : 0.5) * (hi - lo);
}

// The diameter for each usable level from the sums inside the bin edges, sum(b) for b = 0 .. nb
// (sum(nb) the total): the first edge b whose sum reaches the level's share, interpolated in
// the bin before it, then the radius at which the pixels as areas hold the share near it
// (AreaRadius). `edge` finds that edge for a share; without it every edge is read in turn from
// the first.
template <class Sum, class Edge>
int WidthsFromSums(const AreaImage& im, Sum&& sum, Edge* edge, int nb, int levelCount, const std::uint16_t* levels,
                   float* widths0, float* widths1) {
    const double total = static_cast<double>(sum(nb));
    if (!(total > 0.0)) return 0;
    int measured = 0;
    for (int k = 0; k < levelCount; ++k) {
        if (!LevelUsable(levels[k])) continue;
        const double target = (1000 - levels[k]) / 1000.0 * total;
        int b = 1;
        if (edge != nullptr) {
            b = (*edge)(target);
        } else {
            while (b <= nb && static_cast<double>(sum(b)) < target) ++b;
            if (b > nb) continue;
        }
        const double lo = static_cast<double>(sum(b - 1)), hi = static_cast<double>(sum(b));
        const double r =
            AreaRadius(im, sum, nb, target, (b - 1 + (hi > lo ? (target - lo) / (hi - lo) : 0.0)) / kBinsPerPixel);
        widths0[k] = widths1[k] = static_cast<float>(2.0 * r);
        ++measured;
    }
    return measured > 0 ? 1 : 0;
}

// Thresholds of 0 and more: the sums do not fall with the edge, which is searched. Every sum
// found is kept (known, -1 while unknown) and bounds the search of the next level. An edge
// that takes in only rows whose totals stay below a share has a sum below it (every pixel
// inside lies in a row with (y - yc)^2 < r^2), which bounds the search from below; windows
// of kWindow edges placed where the sums' trend puts the share (guess) then find the edge,
// the bracket halved after two windows that missed, so any profile is found.
template <class RowSums>
int EncircledBySearch(const RowSums& rows, const std::int16_t* image, int width, int height, std::int16_t level,
                      double xc, double yc, int nb, int levelCount, const std::uint16_t* levels, float* widths0,
                      float* widths1) {
    // The rows in order of their distance from the centroid, with the running sum of their
    // totals.
    const std::vector<std::int64_t>& totals = rows.RowTotals();
    std::vector<double> rowDy2;
    std::vector<std::int64_t> rowRun;
    rowDy2.reserve(static_cast<std::size_t>(height));
    rowRun.reserve(static_cast<std::size_t>(height));
    std::int64_t total = 0;
    for (int up = static_cast<int>(std::floor(yc)), down = up + 1; up >= 0 || down < height;) {
        const double du = up - yc, dd = down - yc;
        const bool takeUp = up >= 0 && (down >= height || (up < height && du * du <= dd * dd));
        const int y = takeUp ? up-- : down++;
        if (y < 0 || y >= height) continue;
        const double dy = y - yc;
        total += totals[static_cast<std::size_t>(y)];
        rowDy2.push_back(dy * dy);
        rowRun.push_back(total);
    }
    std::vector<std::int64_t> known(static_cast<std::size_t>(nb) + 1, -1); // sums are >= 0
    known[0] = 0;
    known[static_cast<std::size_t>(nb)] = total;
    std::int64_t window[kWindow + 1];
    auto fill = [&](int b0, int b1) {
        SumsInside(rows, image, width, height, level, xc, yc, b0, b1, window);
        for (int b = b0; b <= b1; ++b) known[static_cast<std::size_t>(b)] = window[b - b0];
    };
    auto sum = [&](int b) {
        if (known[static_cast<std::size_t>(b)] < 0) fill(b, b);
        return known[static_cast<std::size_t>(b)];
    };
    auto edge = [&](double target) {
        // Below: the rows' bound, then the nearest known edges on either side.
        int lo = 0, hi = nb; // sum(lo) < target <= sum(hi)
        const auto first = std::find_if(rowRun.begin(), rowRun.end(),
                                        [&](std::int64_t run) { return static_cast<double>(run) >= target; });
        if (first != rowRun.end()) lo = BinOf(rowDy2[static_cast<std::size_t>(first - rowRun.begin())], nb - 1);
        for (int j = lo + 1; j < hi; ++j) {
            const std::int64_t s = known[static_cast<std::size_t>(j)];
            if (s < 0) continue;
            if (static_cast<double>(s) < target) lo = j;
            else hi = j;
        }
        // The guess: b^2 linear in -ln(1 - sum / total), exact for a round Gaussian beam, through
        // two known edges: the bracket's lower end and its upper one (or, while that is the
        // last edge, the origin), then the last window's ends. After two windows that missed,
        // the bracket is halved once.
        auto guess = [&](int a, int c) {
            auto u = [&](double s) { return -std::log(std::max(1.0 - s / static_cast<double>(total), 1e-12)); };
            const double ua = u(static_cast<double>(sum(a))), uc = u(static_cast<double>(sum(c)));
            const double a2 = static_cast<double>(a) * a, c2 = static_cast<double>(c) * c;
            const double g2 = a2 + (u(target) - ua) / (uc - ua) * (c2 - a2);
            const double top = static_cast<double>(nb) * nb;
            return uc != ua && std::isfinite(g2) ? static_cast<int>(std::lround(std::sqrt(std::clamp(g2, 0.0, top))))
                                                 : lo + (hi - lo) / 2;
        };
        int pa = 0, pc = hi, missed = 0;
        if (hi == nb) pc = lo > 0 ? lo : hi;
        else if (known[static_cast<std::size_t>(lo)] >= 0) pa = lo;
        while (hi - lo > 1) {
            int b0 = lo, b1 = hi;
            if (hi - lo > kWindow) {
                if (missed == 2) {
                    b0 = b1 = lo + (hi - lo) / 2;
                    missed = 0;
                } else {
                    b0 = std::clamp(guess(pa, pc) - kWindow / 2, lo, hi - kWindow);
                    b1 = b0 + kWindow;
                    ++missed;
                }
            }
            fill(b0, b1);
            auto reaches = [&](int b) { return static_cast<double>(known[static_cast<std::size_t>(b)]) >= target; };
            if (!reaches(b1)) {
                lo = b1;
            } else if (reaches(b0)) {
                hi = b0;
            } else {
                int b = b0 + 1;
                while (!reaches(b)) ++b;
                lo = b - 1;
                hi = b;
            }
            pa = b0 < b1 ? b0 : lo;
            pc = b0 < b1 ? b1 : hi;
        }
        return hi;
    };
    return WidthsFromSums(AreaImage{image, width, height, level, xc, yc}, sum, &edge, nb, levelCount, levels, widths0,
                          widths1);
}

} // namespace

int Mirovex_GetEncircledEnergyWidthIndex(const std::int16_t* image, int width, int height, int cx, int cy,
                                         const MirovexMoments* moments, int levelCount, const std::uint16_t* levels,
                                         float* widths0, float* widths1) {
    if (widths0 == nullptr || widths1 == nullptr || !LevelsUsable(levelCount, levels)) return 0;
    std::fill(widths0, widths0 + levelCount, 0.0f);
    std::fill(widths1, widths1 + levelCount, 0.0f);
    float centre[2];
    std::int16_t level = 0;
    if (!ImageUsable(image, width, height) || !PointInside(cx, cy, width, height) ||
        !Mirovex_GetCentroid(moments, centre) || !CountLevel(moments->nThreshold, level))
        return 0;
    const float xc = centre[0], yc = centre[1];
    if (!(std::fabs(xc) < 2.0f * kMaxSide) || !(std::fabs(yc) < 2.0f * kMaxSide)) return 0;

    // The farthest pixel centre from the centroid bounds the bins.
    const float fx = std::max(std::fabs(xc), std::fabs(width - 1 - xc));
    const float fy = std::max(std::fabs(yc), std::fabs(height - 1 - yc));
    const int nb = static_cast<int>(std::sqrt(fx * fx + fy * fy) * kBinsPerPixel) + 2;
    if (level >= 0) {
#if VANTREL_HAVE_AVX2_PATH
        if (vectorpath::UseAvx2())
            return EncircledBySearch(RowSumsAvx2(image, width, height, level), image, width, height, level, xc, yc, nb,
                                     levelCount, levels, widths0, widths1);
#endif
        return EncircledBySearch(RowSumsBaseline(image, width, height, level), image, width, height, level, xc, yc, nb,
                                 levelCount, levels, widths0, widths1);
    }
    const std::vector<double> cum = HistogramSums(image, width, height, level, xc, yc, nb);
    return WidthsFromSums(
        AreaImage{image, width, height, level, xc, yc}, [&](int b) { return cum[static_cast<std::size_t>(b)]; },
        static_cast<int (*)(double)>(nullptr), nb, levelCount, levels, widths0, widths1);
}

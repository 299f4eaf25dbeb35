// Line geometry, pinhole and slit profiles, the Gaussian fit and the peak width.
#include "mirovex.h"
#include "mirovex_internal.h"
#include "vectorpath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace mirovex_detail;

namespace mirovex_detail {

bool Line::Inside(int t) const {
    const int majorSize = xMajor ? width : height;
    const int minorSize = xMajor ? height : width;
    const int m = Major(t);
    if (m < 0 || m >= majorSize) return false;
    const double r = std::floor(Minor(t) + 0.5);
    return r >= 0.0 && r <= minorSize - 1;
}

POINT Line::PixelOf(int t) const {
    const int m = Major(t);
    const int r = static_cast<int>(std::floor(Minor(t) + 0.5));
    return xMajor ? POINT{m, r} : POINT{r, m};
}

namespace {

// How far the run of inside samples reaches from t = 0 in direction dir (+1 or -1), at most
// `limit` samples, where the major coordinate leaves the image. The minor coordinate moves
// monotonically with t and rounds inside at t = 0, so the inside samples form one run: its end
// is guessed from where the line crosses the minor border, then moved onto the last sample that
// Inside() accepts.
int RunEnd(const Line& line, int dir, int limit) {
    const int minorSize = line.xMajor ? line.height : line.width;
    const double v0 = line.xMajor ? line.y : line.x;
    const double outward = dir * line.minorPerStep;
    double guess = limit;
    if (outward > 0.0) guess = std::min(guess, (minorSize - 0.5 - v0) / outward);
    if (outward < 0.0) guess = std::min(guess, (v0 + 0.5) / -outward);
    int k = static_cast<int>(std::max(guess, 0.0));
    while (k > 0 && !line.Inside(dir * k)) --k;
    while (k < limit && line.Inside(dir * (k + 1))) ++k;
    return k;
}

} // namespace

bool MakeLine(float angle, int x, int y, int width, int height, Line& line) {
    if (!AngleUsable(angle) || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
        !PointInside(x, y, width, height))
        return false;
    line = Line{};
    line.x = x;
    line.y = y;
    line.width = width;
    line.height = height;
    const double c = std::cos(static_cast<double>(angle));
    const double s = std::sin(static_cast<double>(angle));
    line.cosA = c;
    line.sinA = s;
    line.xMajor = std::fabs(c) >= std::fabs(s);
    const double major = line.xMajor ? c : s;
    const double minor = line.xMajor ? s : c;
    line.majorDir = major >= 0 ? 1 : -1;
    line.minorPerStep = minor / std::fabs(major);
    line.step = static_cast<float>(1.0 / std::fabs(major));

    // The inside samples form one run of t around 0 (see RunEnd).
    const int majorSize = line.xMajor ? width : height;
    const int m0 = line.xMajor ? x : y;
    const int forward = line.majorDir > 0 ? majorSize - 1 - m0 : m0;
    const int backward = line.majorDir > 0 ? m0 : majorSize - 1 - m0;
    const int hi = RunEnd(line, 1, forward);
    const int lo = -RunEnd(line, -1, backward);
    line.tMin = lo;
    line.tMax = hi;
    return true;
}

} // namespace mirovex_detail

int Mirovex_GetStepSize(float angle, float* step) {
    if (step == nullptr || !AngleUsable(angle)) return 0;
    const double c = std::fabs(std::cos(static_cast<double>(angle)));
    const double s = std::fabs(std::sin(static_cast<double>(angle)));
    *step = static_cast<float>(1.0 / std::max(c, s));
    return 1;
}

int Mirovex_GetLinearCentroid(float angle, int x, int y, int width, int height, std::uint16_t* index,
                              std::uint16_t* second) {
    Line line;
    if (index == nullptr || second == nullptr || !MakeLine(angle, x, y, width, height, line)) return 0;
    *index = static_cast<std::uint16_t>(-line.tMin);
    *second = static_cast<std::uint16_t>(line.Length());
    return 1;
}

int Mirovex_GetEndPoints(POINT* end1, POINT* end2, int x, int y, int width, int height, float angle) {
    Line line;
    if (end1 == nullptr || end2 == nullptr || !MakeLine(angle, x, y, width, height, line)) return 0;
    *end1 = line.PixelOf(line.tMin);
    *end2 = line.PixelOf(line.tMax);
    return 1;
}

namespace {

// floor(v) for |v| below 2^31.
inline int FloorOf(double v) {
    const int i = static_cast<int>(v);
    return i - (static_cast<double>(i) > v ? 1 : 0);
}

// v rounded to the nearest whole number, halves away from zero (as std::lround), for |v| below
// 2^31: v minus its truncation is exact, so the half is decided on the exact fraction.
inline int RoundHalfAway(double v) {
    const int i = static_cast<int>(v);
    const double frac = v - i;
    return i + (frac >= 0.5 ? 1 : 0) - (frac <= -0.5 ? 1 : 0);
}

// The pinhole samples of a line: sample i reads the pixels across the line from across + i *
// majorStep (its major coordinate, minor coordinate 0), minorStride apart, at the minor
// coordinate base + t perStep of t = tMin + i.
struct PinholeRun {
    const std::int16_t* across = nullptr;
    std::ptrdiff_t majorStep = 0, minorStride = 0;
    int minorSize = 1;
    int tMin = 0;
    double base = 0, perStep = 0;
    double threshold = 0;

    // The two pixels of minor coordinate f and f + 1, each limited to the image: a sample up to
    // half a pixel outside it reads the border pixel on either side.
    void Pixels(const std::int16_t* p, int f, int& a, int& b) const {
        const int r0 = std::clamp(f, 0, minorSize - 1);
        const int r1 = std::clamp(f + 1, 0, minorSize - 1);
        a = p[r0 * minorStride];
        b = p[r1 * minorStride];
    }

    std::int16_t Sample(int i) const {
        const double v = base + (tMin + i) * perStep;
        const int f = FloorOf(v);
        const double w = v - f;
        int a = 0, b = 0;
        Pixels(across + i * majorStep, f, a, b);
        // w is 0 on a pixel's centre, where w * (b - a) is a zero that leaves a unchanged.
        const double value = a + w * (static_cast<double>(b) - a);
        // Noise about the threshold would make a branch here a guess.
        const int keep = -static_cast<int>(value >= threshold);
        return static_cast<std::int16_t>(RoundHalfAway(value) & keep);
    }

#if defined(__SSE2__)
    // Samples i and i + 1 into out[i], out[i + 1], by the operations of Sample() in two lanes.
    void Pair(int i, std::int16_t* out) const {
        // The lanes' masks (0 or all ones in 64 bits) as 32-bit lanes 0 and 1.
        auto low = [](__m128d mask) { return _mm_shuffle_epi32(_mm_castpd_si128(mask), _MM_SHUFFLE(2, 0, 2, 0)); };
        const double t = tMin + i;
        const __m128d v = _mm_add_pd(_mm_set1_pd(base), _mm_mul_pd(_mm_set_pd(t + 1.0, t), _mm_set1_pd(perStep)));
        const __m128i truncated = _mm_cvttpd_epi32(v);
        const __m128i f = _mm_add_epi32(truncated, low(_mm_cmpgt_pd(_mm_cvtepi32_pd(truncated), v)));
        const __m128d w = _mm_sub_pd(v, _mm_cvtepi32_pd(f));
        int a0 = 0, b0 = 0, a1 = 0, b1 = 0;
        const std::int16_t* p = across + i * majorStep;
        Pixels(p, _mm_cvtsi128_si32(f), a0, b0);
        Pixels(p + majorStep, _mm_cvtsi128_si32(_mm_shuffle_epi32(f, _MM_SHUFFLE(1, 1, 1, 1))), a1, b1);
        const __m128d a = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, a1, a0));
        const __m128d b = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, b1, b0));
        const __m128d value = _mm_add_pd(a, _mm_mul_pd(w, _mm_sub_pd(b, a)));
        const __m128i keep = low(_mm_cmpge_pd(value, _mm_set1_pd(threshold)));
        const __m128i whole = _mm_cvttpd_epi32(value);
        const __m128d frac = _mm_sub_pd(value, _mm_cvtepi32_pd(whole));
        const __m128i up = low(_mm_cmpge_pd(frac, _mm_set1_pd(0.5)));
        const __m128i down = low(_mm_cmple_pd(frac, _mm_set1_pd(-0.5)));
        const __m128i rounded = _mm_and_si128(_mm_add_epi32(_mm_sub_epi32(whole, up), down), keep);
        const int two = _mm_cvtsi128_si32(_mm_packs_epi32(rounded, rounded));
        std::memcpy(out + i, &two, sizeof two);
    }
#endif
};

} // namespace

int Mirovex_GetPinholeScan(std::int16_t* profile, std::uint16_t* length, int* aux, const std::int16_t* image, int width,
                           int height, int x, int y, int threshold, float angle) {
    Line line;
    if (profile == nullptr || length == nullptr || aux == nullptr || !ImageUsable(image, width, height) ||
        !MakeLine(angle, x, y, width, height, line))
        return 0;
    const std::ptrdiff_t w = width;
    PinholeRun run;
    run.majorStep = (line.xMajor ? 1 : w) * line.majorDir;
    run.minorStride = line.xMajor ? w : 1;
    run.across = image + line.Major(line.tMin) * (line.xMajor ? 1 : w);
    run.minorSize = line.xMajor ? height : width;
    run.tMin = line.tMin;
    run.base = line.xMajor ? y : x;
    run.perStep = line.minorPerStep;
    run.threshold = threshold;
    const int n = line.Length();
    int i = 0;
#if defined(__SSE2__)
    for (; i + 1 < n; i += 2) run.Pair(i, profile);
#endif
    for (; i < n; ++i) profile[i] = run.Sample(i);
    *length = static_cast<std::uint16_t>(n);
    *aux = -line.tMin;
    return 1;
}

int Mirovex_GetSlitScan(std::int16_t* profile, std::uint16_t* length, int* aux, const std::int16_t* image, int width,
                        int height, int x, int y, int threshold, float angle) {
    Line line;
    std::int16_t level = 0;
    if (profile == nullptr || length == nullptr || aux == nullptr || !ImageUsable(image, width, height) ||
        !MakeLine(angle, x, y, width, height, line) || !CountLevel(threshold, level))
        return 0;
    SlitAxis axis;
    axis.cosA = line.cosA;
    axis.sinA = line.sinA;
    axis.step = 1.0 / std::max(std::fabs(line.cosA), std::fabs(line.sinA));
    ProjectSlits(image, width, height, level, x, y, &axis, 1);

    // Sample t holds the mass in [t - 1/2, t + 1/2) * step; the mass is spread evenly inside
    // each bin of the projection.
    const int n = line.Length();
    const int nb = static_cast<int>(axis.bins.size());
    std::vector<double> cum(static_cast<std::size_t>(nb) + 1, 0.0);
    for (int k = 0; k < nb; ++k)
        cum[static_cast<std::size_t>(k) + 1] =
            cum[static_cast<std::size_t>(k)] + axis.bins[static_cast<std::size_t>(k)];
    auto cumAt = [&](double u) {
        const double f = std::clamp((u - axis.u0) / axis.h, 0.0, static_cast<double>(nb));
        const int k = std::min(static_cast<int>(f), nb - 1);
        return cum[static_cast<std::size_t>(k)] + (f - k) * axis.bins[static_cast<std::size_t>(k)];
    };
    std::vector<double> samples(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int t = line.tMin + i;
        samples[static_cast<std::size_t>(i)] = cumAt((t + 0.5) * axis.step) - cumAt((t - 0.5) * axis.step);
    }
    auto binOf = [&](int i) { return samples[static_cast<std::size_t>(i)]; };
    double peak = 0.0;
    for (int i = 0; i < n; ++i) peak = std::max(peak, binOf(i));
    if (!(peak > 0.0)) return 0;
    const double scale = FullScale() / peak;
    for (int i = 0; i < n; ++i) {
        const double v = std::clamp(binOf(i) * scale, -32768.0, 32767.0);
        profile[i] = static_cast<std::int16_t>(std::lround(v));
    }
    *length = static_cast<std::uint16_t>(n);
    *aux = -line.tMin;
    return 1;
}

namespace {

struct Gauss {
    double a = 0, mu = 0, s = 1;
};

// Solves the 3 x 3 system m * x = r; false when it is singular.
bool Solve3(double m[3][3], double r[3], double x[3]) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-300) return false;
    for (int k = 0; k < 3; ++k) {
        double t[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) t[i][j] = j == k ? r[i] : m[i][j];
        x[k] = (t[0][0] * (t[1][1] * t[2][2] - t[1][2] * t[2][1]) - t[0][1] * (t[1][0] * t[2][2] - t[1][2] * t[2][0]) +
                t[0][2] * (t[1][0] * t[2][1] - t[1][1] * t[2][0])) /
               det;
    }
    return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
}

// One side of the curve from its centre sample c outwards, in direction dir: two interleaved
// chains of products, the even and the odd samples from c, each multiplied by a ratio that is
// itself multiplied by q at every step.
struct Chain {
    double va = 0, vb = 0, ra = 0, rb = 0;
    double* next = nullptr; // the next sample to write
    std::ptrdiff_t dir = 1;
    int pairs = 0;     // pairs of samples to write
    bool last = false; // and one more sample after them

    void Step(double q) {
        va *= ra;
        vb *= rb;
        ra *= q;
        rb *= q;
        next[0] = va;
        next[dir] = vb;
        next += 2 * dir;
    }
    void Finish(double q) {
        for (; pairs > 0; --pairs) Step(q);
        if (last) next[0] = va * ra;
    }
};

// exp(-(i - mu)^2 / (2 s^2)) for i in [i0, i1] into e[i], outward from the sample nearest mu by
// products: the ratio of samples two apart is itself a geometric sequence, so each side runs
// as two interleaved chains of two products a sample, and the two sides run side by side. Far
// from mu, where the first ratios would not be finite, every sample is taken directly.
void GaussianRun(double mu, double s, int i0, int i1, double* e) {
    if (i1 < i0) return;
    const double k = 0.5 / (s * s);
    const int c = std::clamp(static_cast<int>(std::floor(mu + 0.5)), i0, i1);
    const double d = c - mu;
    if (!(k * (4.0 * std::fabs(d) + 8.0) < 600.0)) {
        for (int i = i0; i <= i1; ++i) e[i] = std::exp(-k * (i - mu) * (i - mu));
        return;
    }
    const double q = std::exp(-8.0 * k);
    const double centre = std::exp(-k * d * d);
    e[c] = centre;
    // Each way (dir +1 rightwards, -1 leftwards) from the centre, with t = dir (i - mu):
    // e[i + 2 dir] = e[i] exp(-k (4 t + 4)). Mirrored, the left side is the right one of -d.
    auto side = [&](int dir, int end) {
        Chain chain;
        const int span = dir * (end - c); // the samples beyond c
        if (span < 1) return chain;
        const double t = dir * d;
        e[c + dir] = centre * std::exp(-k * (2.0 * t + 1.0));
        chain.ra = std::exp(-k * (4.0 * t + 4.0));
        chain.rb = std::exp(-k * (4.0 * t + 8.0));
        chain.va = e[c];
        chain.vb = e[c + dir];
        chain.next = e + c + 2 * dir;
        chain.dir = dir;
        chain.pairs = (span - 1) / 2;
        chain.last = span % 2 == 0;
        return chain;
    };
    Chain right = side(1, i1), left = side(-1, i0);
    const int both = std::min(right.pairs, left.pairs);
    for (int j = 0; j < both; ++j) {
        right.Step(q);
        left.Step(q);
    }
    right.pairs -= both;
    left.pairs -= both;
    right.Finish(q);
    left.Finish(q);
}

// The samples within `reach` s of the curve's centre.
void Window(const Gauss& g, int n, double reach, int& i0, int& i1) {
    const double lo = std::max(0.0, std::floor(g.mu - reach * g.s));
    const double hi = std::min(n - 1.0, std::ceil(g.mu + reach * g.s));
    i0 = static_cast<int>(lo);
    i1 = hi < lo ? i0 - 1 : static_cast<int>(hi);
}

// Two doubles side by side: the fit's sums hold the even samples' terms in lane 0 and the odd
// samples' in lane 1, so a pair of neighbours is summed in one operation, each lane in the order
// of the samples.
using Pair = double __attribute__((vector_size(16)));

inline Pair LoadPair(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The profile with what the fit reads of it: the samples, the sum of their squares and the
// largest sample. The samples are whole numbers, so every sum of them or their squares is exact
// in any order.
struct Samples {
    const double* p = nullptr;
    int n = 0;
    double squares = 0;
    double peak = 0;
    int peakIndex = 0;
};

// The sum of the squared samples in a window: kept for the last window asked for and moved to
// the next by its ends, as the windows of successive curves differ by a few samples. Every sum
// is of whole numbers below 2^53, so it is exact whichever way it was reached.
class WindowSquares {
public:
    explicit WindowSquares(const double* p) : p_(p) {}

    double Of(int i0, int i1) {
        if (i1 < i0) return 0.0;
        if (hi_ < lo_ || i0 > hi_ || i1 < lo_) {
            sum_ = Sum(i0, i1);
        } else {
            sum_ += i0 < lo_ ? Sum(i0, lo_ - 1) : -Sum(lo_, i0 - 1);
            sum_ += i1 > hi_ ? Sum(hi_ + 1, i1) : -Sum(i1 + 1, hi_);
        }
        lo_ = i0;
        hi_ = i1;
        return sum_;
    }

private:
    // Four partial sums, so neighbouring samples do not wait for each other.
    double Sum(int from, int to) const {
        Pair even = {0, 0}, odd = {0, 0};
        int i = from;
        for (; i + 3 <= to; i += 4) {
            const Pair a = LoadPair(p_ + i), b = LoadPair(p_ + i + 2);
            even += a * a;
            odd += b * b;
        }
        double sum = (even[0] + even[1]) + (odd[0] + odd[1]);
        for (; i <= to; ++i) sum += p_[i] * p_[i];
        return sum;
    }

    const double* p_;
    int lo_ = 0, hi_ = -1;
    double sum_ = 0;
};

// A curve's sum of squared residuals and the normal equations of a step from it.
struct Evaluation {
    double ss = 0;
    int i0 = 0, i1 = -1; // the samples the curve was written for
    Pair terms[9] = {};  // J^T r (3), then J^T J's upper triangle by rows (6)
};

// One pass over samples of the curve a * e: the squared residuals, and with kJacobian the
// normal-equation terms of the Jacobian by (a, mu, s). V is a Pair of neighbours or one double.
template <bool kJacobian, class V>
inline void AddTerms(V p, V e, V x, double a, double mu, double inv, V& ss, V* t) {
    const V f = a * e;
    const V r = p - f;
    ss += r * r;
    if constexpr (kJacobian) {
        const V z = (x - mu) * inv;
        const V j1 = f * z * inv;
        const V j2 = f * z * z * inv;
        t[0] += e * r;
        t[1] += j1 * r;
        t[2] += j2 * r;
        t[3] += e * e;
        t[4] += e * j1;
        t[5] += e * j2;
        t[6] += j1 * j1;
        t[7] += j1 * j2;
        t[8] += j2 * j2;
    }
}

#if VANTREL_HAVE_AVX2_PATH
// The Jacobian pass four samples a step from the even sample i while they last: the terms of
// AddTerms() in four lanes, each added into the pair sums t and ss as the low half (i, i + 1)
// and then the high half (i + 2, i + 3), so every sum takes its samples in the same order and
// by the same operations as in the two-lane pass. Gives the first sample not taken.
// acc plus the low half of v, then plus its high half.
VANTREL_TARGET_AVX2 inline __m128d AddHalves(__m128d acc, __m256d v) {
    return _mm_add_pd(_mm_add_pd(acc, _mm256_castpd256_pd128(v)), _mm256_extractf128_pd(v, 1));
}

VANTREL_TARGET_AVX2 int JacobianQuadsAvx2(const double* p, const double* e, int i, int to, double a, double mu,
                                          double inv, __m128d& ss, __m128d* t) {
    const __m256d va = _mm256_set1_pd(a), vmu = _mm256_set1_pd(mu), vinv = _mm256_set1_pd(inv);
    const __m256d four = _mm256_set1_pd(4.0);
    __m256d x = _mm256_setr_pd(i, i + 1.0, i + 2.0, i + 3.0);
    __m128d acc[10];
    acc[9] = ss;
    for (int k = 0; k < 9; ++k) acc[k] = t[k];
    for (; i + 3 <= to; i += 4, x = _mm256_add_pd(x, four)) {
        const __m256d ev = _mm256_loadu_pd(e + i);
        const __m256d f = _mm256_mul_pd(va, ev);
        const __m256d r = _mm256_sub_pd(_mm256_loadu_pd(p + i), f);
        const __m256d z = _mm256_mul_pd(_mm256_sub_pd(x, vmu), vinv);
        const __m256d fz = _mm256_mul_pd(f, z);
        const __m256d j1 = _mm256_mul_pd(fz, vinv);
        const __m256d j2 = _mm256_mul_pd(_mm256_mul_pd(fz, z), vinv);
        acc[9] = AddHalves(acc[9], _mm256_mul_pd(r, r));
        acc[0] = AddHalves(acc[0], _mm256_mul_pd(ev, r));
        acc[1] = AddHalves(acc[1], _mm256_mul_pd(j1, r));
        acc[2] = AddHalves(acc[2], _mm256_mul_pd(j2, r));
        acc[3] = AddHalves(acc[3], _mm256_mul_pd(ev, ev));
        acc[4] = AddHalves(acc[4], _mm256_mul_pd(ev, j1));
        acc[5] = AddHalves(acc[5], _mm256_mul_pd(ev, j2));
        acc[6] = AddHalves(acc[6], _mm256_mul_pd(j1, j1));
        acc[7] = AddHalves(acc[7], _mm256_mul_pd(j1, j2));
        acc[8] = AddHalves(acc[8], _mm256_mul_pd(j2, j2));
    }
    ss = acc[9];
    for (int k = 0; k < 9; ++k) t[k] = acc[k];
    return i;
}
#endif

// The terms of the samples from .. to into ev and ss, neighbours (even sample first) in pairs.
template <bool kJacobian>
void AddRun(const Samples& s, const double* e, const Gauss& g, double inv, int from, int to, Evaluation& ev, Pair& ss) {
    auto single = [&](int i) {
        const int lane = i & 1;
        double one = ss[lane];
        double t[9];
        for (int k = 0; k < 9; ++k) t[k] = ev.terms[k][lane];
        AddTerms<kJacobian>(s.p[i], e[i], static_cast<double>(i), g.a, g.mu, inv, one, t);
        ss[lane] = one;
        for (int k = 0; k < 9; ++k) ev.terms[k][lane] = t[k];
    };
    int i = from;
    if (i <= to && (i & 1) != 0) single(i++);
    // The sums stay in registers: the samples might otherwise be stored over.
    Pair sums = ss, t[9];
    for (int k = 0; k < 9; ++k) t[k] = ev.terms[k];
#if VANTREL_HAVE_AVX2_PATH
    if (kJacobian && vectorpath::UseAvx2())
        i = JacobianQuadsAvx2(s.p, e, i, to, g.a, g.mu, inv, reinterpret_cast<__m128d&>(sums),
                              reinterpret_cast<__m128d*>(t));
#endif
    Pair x = {static_cast<double>(i), static_cast<double>(i + 1)};
    for (; i + 1 <= to; i += 2, x += 2.0)
        AddTerms<kJacobian>(LoadPair(s.p + i), LoadPair(e + i), x, g.a, g.mu, inv, sums, t);
    ss = sums;
    for (int k = 0; k < 9; ++k) ev.terms[k] = t[k];
    if (i <= to) single(i);
}

// The sum of squared residuals of the curve g, taken within 8 s of its centre (beyond, the
// curve is below 1e-13 of its height and the residuals are the samples), and in the same pass
// the normal equations of a step from g, the Jacobian taken on the samples within 6 s of the
// centre (beyond, its terms are below 1e-8 of the curve's height). `curve` receives
// exp(-z^2 / 2) within the 8 s (the curve is 0 beyond); nothing else of it is written.
Evaluation Evaluate(const Samples& s, const Gauss& g, double* curve, WindowSquares& inside) {
    Evaluation ev;
    Window(g, s.n, 8.0, ev.i0, ev.i1);
    GaussianRun(g.mu, g.s, ev.i0, ev.i1, curve);
    int j0 = 0, j1 = -1;
    Window(g, s.n, 6.0, j0, j1);
    const double inv = 1.0 / g.s;
    Pair ss = {0, 0};
    if (j1 < j0) {
        AddRun<false>(s, curve, g, inv, ev.i0, ev.i1, ev, ss);
    } else {
        // The 6 s lie inside the 8 s.
        AddRun<false>(s, curve, g, inv, ev.i0, j0 - 1, ev, ss);
        AddRun<true>(s, curve, g, inv, j0, j1, ev, ss);
        AddRun<false>(s, curve, g, inv, j1 + 1, ev.i1, ev, ss);
    }
    ev.ss = (ss[0] + ss[1]) + (s.squares - inside.Of(ev.i0, ev.i1));
    return ev;
}

// Starting values: the mean and spread of the samples above a fifth of the peak (a parabola
// fitted to their logarithms starts no closer on noisy profiles and costs a logarithm each).
Gauss StartingValues(const Samples& s) {
    const double level = 0.2 * s.peak;
    double sw = 0, sx = 0, sxx = 0;
    int i = 0;
    // While the sum of v i^2 stays below 2^52, every partial sum is a whole number held exactly
    // and the order of the additions does not matter: neighbours are summed in two lanes.
    const double n = s.n;
    if (s.peak * (n - 1) * n * (2 * n - 1) / 6 < 0x1p52) {
        using Mask = long long __attribute__((vector_size(16)));
        Pair w = {0, 0}, wx = {0, 0}, wxx = {0, 0};
        Pair x = {0, 1};
        for (; i + 1 < s.n; i += 2, x += 2.0) {
            const Pair p = LoadPair(s.p + i);
            const Pair v = reinterpret_cast<Pair>(reinterpret_cast<Mask>(p) & (p > level));
            w += v;
            wx += v * x;
            wxx += v * x * x;
        }
        sw = w[0] + w[1];
        sx = wx[0] + wx[1];
        sxx = wxx[0] + wxx[1];
    }
    for (; i < s.n; ++i) {
        // The samples left out add zeros, which leave the sums as they are.
        const double v = s.p[i] > level ? s.p[i] : 0.0;
        sw += v;
        sx += v * i;
        sxx += v * static_cast<double>(i) * i;
    }
    Gauss g;
    g.a = s.peak;
    g.mu = sw > 0 ? sx / sw : s.peakIndex;
    const double var = sw > 0 ? sxx / sw - g.mu * g.mu : 0.0;
    // The part above a fifth of a Gaussian has 0.61 of its variance.
    g.s = std::max(0.5, std::sqrt(std::max(var, 0.0) / 0.61));
    return g;
}

// The gain in the sum of squares that the normal equations foretell for the step d: with
// r - J d for the residuals r, 2 d.J^T r - d.J^T J d.
double ModelGain(const double jtj[3][3], const double jtr[3], const double d[3]) {
    double gain = 0;
    for (int u = 0; u < 3; ++u) {
        double jd = 0;
        for (int v = 0; v < 3; ++v) jd += jtj[u][v] * d[v];
        gain += d[u] * (2.0 * jtr[u] - jd);
    }
    return gain;
}

// The fitted curve: g, and exp(-z^2 / 2) of it on the samples i0 .. i1 (0 elsewhere).
struct Fitted {
    Gauss g;
    const double* curve = nullptr;
    int i0 = 0, i1 = -1;
};

// Damped Gauss-Newton steps from the starting values until a step gains less than 1e-9 of the
// sum of squares (or is foretold to gain less than 1e-11): the curve then moves by far less than
// the rounding of the written samples.
// curve and spare: n doubles each, the curves of the present values and of a trial step.
bool FitGauss(const Samples& s, double* curve, double* spare, Fitted& out) {
    if (!(s.peak > 0.0)) return false;
    Gauss g = StartingValues(s);
    double lambda = 1e-3;
    double lastGain = HUGE_VAL;
    WindowSquares inside(s.p);
    Evaluation at = Evaluate(s, g, curve, inside);
    auto done = [&] {
        out.g = g;
        out.curve = curve;
        out.i0 = at.i0;
        out.i1 = at.i1;
    };
    for (int iter = 0; iter < 30; ++iter) {
        double sum[9];
        for (int k = 0; k < 9; ++k) sum[k] = at.terms[k][0] + at.terms[k][1];
        const double jtr[3] = {sum[0], sum[1], sum[2]};
        const double jtj[3][3] = {{sum[3], sum[4], sum[5]}, {sum[4], sum[6], sum[7]}, {sum[5], sum[7], sum[8]}};
        bool improved = false;
        for (int tries = 0; tries < 8 && !improved; ++tries) {
            double m[3][3];
            for (int u = 0; u < 3; ++u)
                for (int v = 0; v < 3; ++v) m[u][v] = jtj[u][v] * (u == v ? 1.0 + lambda : 1.0);
            double r[3] = {jtr[0], jtr[1], jtr[2]};
            double d[3];
            if (!Solve3(m, r, d)) return false;
            const Gauss next{g.a + d[0], g.mu + d[1], g.s + d[2]};
            if (next.s > 0.1 && next.a > 0 && std::isfinite(next.mu) && std::fabs(next.mu) < 4.0 * kMaxCount) {
                // Once a step has gained less than 1e-6, the normal equations' model of the sum
                // of squares foretells the next step's gain closely: a step it puts far below
                // the end test is taken unmeasured, and only its curve is drawn.
                if (lastGain <= 1e-6 * (at.ss + 1.0) && ModelGain(jtj, jtr, d) <= 1e-11 * (at.ss + 1.0)) {
                    g = next;
                    Window(g, s.n, 8.0, at.i0, at.i1);
                    GaussianRun(g.mu, g.s, at.i0, at.i1, spare);
                    std::swap(curve, spare);
                    done();
                    return true;
                }
                const Evaluation trial = Evaluate(s, next, spare, inside);
                if (trial.ss <= at.ss) {
                    const double gain = at.ss - trial.ss;
                    lastGain = gain;
                    g = next;
                    std::swap(curve, spare);
                    at = trial;
                    lambda = std::max(lambda * 0.3, 1e-9);
                    improved = true;
                    if (gain <= 1e-9 * (at.ss + 1.0)) {
                        done();
                        return true;
                    }
                    break;
                }
            }
            lambda *= 10;
        }
        if (!improved) break;
    }
    done();
    return std::isfinite(g.a) && std::isfinite(g.mu) && std::isfinite(g.s) && g.s > 0;
}

// What the fit reads of a profile, with the samples below the threshold taken as 0.
struct ProfileSums {
    std::int64_t squares = 0, sizes = 0; // of the samples and of their absolute values
    int peak = 0;
};

// The profile's samples into p as doubles (those below the threshold as 0; at or below -32768
// every one counts), with their sums and largest sample.
ProfileSums ReadProfile(const std::int16_t* profile, int n, int threshold, double* p) {
    ProfileSums sums;
    sums.peak = INT_MIN;
    int i = 0;
#if defined(__SSE2__)
    // Eight samples a step.
    // The largest sample that does not count; clamped before the step down, which the lowest
    // threshold a caller can pass would overflow.
    const __m128i below = _mm_set1_epi16(static_cast<std::int16_t>(std::clamp(threshold, -32767, 32768) - 1));
    const __m128i all = _mm_set1_epi16(static_cast<std::int16_t>(threshold <= -32768 ? -1 : 0));
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    __m128i tops = _mm_set1_epi16(INT16_MIN), sizes = zero, squares = zero;
    for (; i + 8 <= n; i += 8) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(profile + i));
        const __m128i v = _mm_and_si128(raw, _mm_or_si128(_mm_cmpgt_epi16(raw, below), all));
        tops = _mm_max_epi16(tops, v);
        // v times its sign, in pairs of at most 2^16 into 32-bit lanes (2^11 steps at most).
        sizes = _mm_add_epi32(sizes, _mm_madd_epi16(v, _mm_or_si128(_mm_cmpgt_epi16(zero, v), one)));
        // Pairs of squares, at most 2^31: unsigned in 32 bits, widened into 64-bit lanes.
        const __m128i pairs = _mm_madd_epi16(v, v);
        squares =
            _mm_add_epi64(squares, _mm_add_epi64(_mm_unpacklo_epi32(pairs, zero), _mm_unpackhi_epi32(pairs, zero)));
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
        _mm_storeu_pd(p + i, _mm_cvtepi32_pd(lo));
        _mm_storeu_pd(p + i + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(lo, _MM_SHUFFLE(3, 2, 3, 2))));
        _mm_storeu_pd(p + i + 4, _mm_cvtepi32_pd(hi));
        _mm_storeu_pd(p + i + 6, _mm_cvtepi32_pd(_mm_shuffle_epi32(hi, _MM_SHUFFLE(3, 2, 3, 2))));
    }
    alignas(16) std::int16_t topLanes[8];
    alignas(16) std::int32_t sizeLanes[4];
    alignas(16) std::int64_t squareLanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(topLanes), tops);
    _mm_store_si128(reinterpret_cast<__m128i*>(sizeLanes), sizes);
    _mm_store_si128(reinterpret_cast<__m128i*>(squareLanes), squares);
    for (const std::int16_t t : topLanes) sums.peak = std::max<int>(sums.peak, t);
    for (const std::int32_t z : sizeLanes) sums.sizes += z;
    sums.squares = squareLanes[0] + squareLanes[1];
#endif
    for (; i < n; ++i) {
        const int v = profile[i] & -static_cast<int>(profile[i] >= threshold);
        p[i] = v;
        sums.squares += static_cast<std::int64_t>(v) * v;
        sums.sizes += std::abs(v);
        sums.peak = std::max(sums.peak, v);
    }
    return sums;
}

} // namespace

int Mirovex_Fit1dTheoreticalDistrib(const std::int16_t* profile, std::int16_t* fit, std::uint16_t length, int threshold,
                                    int aux, float* coefficient, int kind) {
    if (profile == nullptr || fit == nullptr || coefficient == nullptr || kind != 1 || length < 1 || length > kMaxCount)
        return 0;
    const int n = length;
    // The samples, the present curve and a trial curve; the curves are written before they are
    // read, on the samples their evaluation names.
    std::unique_ptr<double[]> buffer(new double[3 * static_cast<std::size_t>(n)]);
    double* p = buffer.get();
    Samples s;
    s.p = p;
    s.n = n;
    const ProfileSums sums = ReadProfile(profile, n, threshold, p);
    s.squares = static_cast<double>(sums.squares);
    s.peak = sums.peak;
    s.peakIndex = static_cast<int>(std::find(p, p + n, s.peak) - p);
    if (aux >= 0 && aux < n && p[aux] == s.peak) s.peakIndex = aux;
    Fitted f;
    if (!(sums.sizes > 0) || !FitGauss(s, p + n, p + 2 * static_cast<std::size_t>(n), f)) {
        std::fill(fit, fit + length, std::int16_t(0));
        *coefficient = 0.0f;
        return 0;
    }
    // Beyond the curve's samples it is 0: the fit is 0 and the residual the sample, a whole
    // number, so those residuals sum exactly in any order.
    const int i0 = std::min(f.i0, n), i1 = f.i1;
    double outside = 0;
    for (int i = 0; i < i0; ++i) {
        fit[i] = 0;
        outside += std::fabs(p[i]);
    }
    for (int i = std::max(i1 + 1, i0); i < n; ++i) {
        fit[i] = 0;
        outside += std::fabs(p[i]);
    }
    auto residual = [&](int i) {
        // The curve is positive: rounding is adding a half and truncating.
        const double c = std::min(f.g.a * f.curve[i], 32767.0);
        fit[i] = static_cast<std::int16_t>(c + 0.5);
        return std::fabs(p[i] - c);
    };
    // Two partial sums, so neighbouring samples do not wait for each other.
    double even = 0, odd = 0;
    int i = i0;
    for (; i + 1 <= i1; i += 2) {
        even += residual(i);
        odd += residual(i + 1);
    }
    if (i <= i1) even += residual(i);
    const double sumRes = outside + (even + odd);
    const double c = 1.0 - sumRes / static_cast<double>(sums.sizes);
    *coefficient = static_cast<float>(std::clamp(std::isfinite(c) ? c : 0.0, 0.0, 1.0));
    return 1;
}

int Mirovex_FindPeakWidthInterpolated(const std::int16_t* profile, int length, float step, int base, int peak,
                                      int peakIndex, int permille, float* width) {
    if (profile == nullptr || width == nullptr || length < 1 || length > kMaxCount || !std::isfinite(step) ||
        !(step > 0.0f) || peakIndex < 0 || peakIndex >= length || permille < 1 || permille > 999 || peak <= base)
        return 0;
    const double level = base + (static_cast<double>(peak) - base) * permille / 1000.0;
    if (profile[peakIndex] < level) return 0;
    int l = peakIndex;
    while (l > 0 && profile[l - 1] >= level) --l;
    int r = peakIndex;
    while (r < length - 1 && profile[r + 1] >= level) ++r;
    // A beam cut off by the profile's end is measured as it lies: a side that stays above the
    // level up to the end ends at the outer edge of the last sample, so a beam whose peak is on
    // the sensor is always found.
    const double left = l == 0 ? -0.5 : l - (profile[l] - level) / static_cast<double>(profile[l] - profile[l - 1]);
    const double right =
        r == length - 1 ? length - 0.5 : r + (profile[r] - level) / static_cast<double>(profile[r] - profile[r + 1]);
    const float w = static_cast<float>((right - left) * step);
    if (!std::isfinite(w)) return 0;
    *width = w;
    return 1;
}

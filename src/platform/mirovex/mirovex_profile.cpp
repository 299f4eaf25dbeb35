// Line geometry, pinhole and slit profiles, the Gaussian fit and the peak width.
#include "mirovex.h"
#include "mirovex_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

    // The inside samples form one run of t around 0: estimate its ends from the major
    // coordinate, then let Inside() decide the last sample exactly.
    const int majorSize = line.xMajor ? width : height;
    const int m0 = line.xMajor ? x : y;
    const int forward = line.majorDir > 0 ? majorSize - 1 - m0 : m0;
    const int backward = line.majorDir > 0 ? m0 : majorSize - 1 - m0;
    int hi = 0;
    while (hi < forward && line.Inside(hi + 1)) ++hi;
    int lo = 0;
    while (lo > -backward && line.Inside(lo - 1)) --lo;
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

int Mirovex_GetPinholeScan(std::int16_t* profile, std::uint16_t* length, int* aux, const std::int16_t* image, int width,
                           int height, int x, int y, int threshold, float angle) {
    Line line;
    if (profile == nullptr || length == nullptr || aux == nullptr || !ImageUsable(image, width, height) ||
        !MakeLine(angle, x, y, width, height, line))
        return 0;
    const int minorSize = line.xMajor ? height : width;
    const int n = line.Length();
    for (int i = 0; i < n; ++i) {
        const int t = line.tMin + i;
        const int m = line.Major(t);
        const double v = line.Minor(t);
        const double f = std::floor(v);
        const double w = v - f;
        const int r0 = std::clamp(static_cast<int>(f), 0, minorSize - 1);
        const int r1 = std::min(r0 + 1, minorSize - 1);
        auto pixel = [&](int r) -> double {
            const std::size_t px =
                line.xMajor ? static_cast<std::size_t>(r) * width + m : static_cast<std::size_t>(m) * width + r;
            return image[px];
        };
        const double a = pixel(r0);
        const double value = w > 0.0 ? a + w * (pixel(r1) - a) : a;
        profile[i] = value >= threshold ? static_cast<std::int16_t>(std::lround(value)) : 0;
    }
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

// The sum of squared residuals of the curve g; `curve` receives exp(-z^2 / 2) of every sample,
// which the next Gauss-Newton step reads when g is kept instead of taking them again.
double SumSquares(const std::vector<double>& p, const Gauss& g, std::vector<double>& curve) {
    double ss = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const double z = (static_cast<double>(i) - g.mu) / g.s;
        const double e = std::exp(-0.5 * z * z);
        curve[i] = e;
        const double r = p[i] - g.a * e;
        ss += r * r;
    }
    return ss;
}

// Starting values from the samples above a fifth of the peak (mean and spread weighted by
// the samples), refined by damped Gauss-Newton steps on the samples within 6 s of the centre
// (beyond them the curve is 0 to double precision).
bool FitGauss(const std::vector<double>& p, int hint, Gauss& g) {
    const int n = static_cast<int>(p.size());
    const auto peakIt = std::max_element(p.begin(), p.end());
    const double peak = *peakIt;
    if (!(peak > 0.0)) return false;
    int peakIndex = static_cast<int>(peakIt - p.begin());
    if (hint >= 0 && hint < n && p[static_cast<std::size_t>(hint)] == peak) peakIndex = hint;
    double sw = 0, sx = 0, sxx = 0;
    for (int i = 0; i < n; ++i) {
        const double v = p[static_cast<std::size_t>(i)];
        if (v > 0.2 * peak) {
            sw += v;
            sx += v * i;
            sxx += v * static_cast<double>(i) * i;
        }
    }
    g.a = peak;
    g.mu = sw > 0 ? sx / sw : peakIndex;
    const double var = sw > 0 ? sxx / sw - g.mu * g.mu : 0.0;
    // The part above a fifth of a Gaussian has 0.61 of its variance.
    g.s = std::max(0.5, std::sqrt(std::max(var, 0.0) / 0.61));

    double lambda = 1e-3;
    std::vector<double> curve(p.size()), trial(p.size());
    double ss = SumSquares(p, g, curve);
    for (int iter = 0; iter < 30; ++iter) {
        const int i0 = std::max(0, static_cast<int>(std::floor(g.mu - 6 * g.s)));
        const int i1 = std::min(n - 1, static_cast<int>(std::ceil(g.mu + 6 * g.s)));
        double jtj[3][3] = {}, jtr[3] = {};
        for (int i = i0; i <= i1; ++i) {
            const double z = (i - g.mu) / g.s;
            const double e = curve[static_cast<std::size_t>(i)];
            const double f = g.a * e;
            const double r = p[static_cast<std::size_t>(i)] - f;
            const double j[3] = {e, f * z / g.s, f * z * z / g.s};
            for (int u = 0; u < 3; ++u) {
                jtr[u] += j[u] * r;
                for (int v = 0; v < 3; ++v) jtj[u][v] += j[u] * j[v];
            }
        }
        bool improved = false;
        for (int tries = 0; tries < 8 && !improved; ++tries) {
            double m[3][3];
            for (int u = 0; u < 3; ++u)
                for (int v = 0; v < 3; ++v) m[u][v] = jtj[u][v] * (u == v ? 1.0 + lambda : 1.0);
            double r[3] = {jtr[0], jtr[1], jtr[2]};
            double d[3];
            if (!Solve3(m, r, d)) return false;
            Gauss next{g.a + d[0], g.mu + d[1], g.s + d[2]};
            if (next.s > 0.1 && next.a > 0 && std::isfinite(next.mu)) {
                const double nss = SumSquares(p, next, trial);
                if (nss <= ss) {
                    const double gain = ss - nss;
                    g = next;
                    curve.swap(trial);
                    ss = nss;
                    lambda = std::max(lambda * 0.3, 1e-9);
                    improved = true;
                    if (gain <= 1e-10 * (ss + 1.0)) return true;
                    break;
                }
            }
            lambda *= 10;
        }
        if (!improved) break;
    }
    return std::isfinite(g.a) && std::isfinite(g.mu) && std::isfinite(g.s) && g.s > 0;
}

} // namespace

int Mirovex_Fit1dTheoreticalDistrib(const std::int16_t* profile, std::int16_t* fit, std::uint16_t length, int threshold,
                                    int aux, float* coefficient, int kind) {
    if (profile == nullptr || fit == nullptr || coefficient == nullptr || kind != 1 || length < 1 || length > kMaxCount)
        return 0;
    std::vector<double> p(length);
    double sumAbs = 0;
    for (int i = 0; i < length; ++i) {
        const double v = profile[i] >= threshold ? profile[i] : 0;
        p[static_cast<std::size_t>(i)] = v;
        sumAbs += std::fabs(v);
    }
    Gauss g;
    if (!(sumAbs > 0) || !FitGauss(p, aux, g)) {
        std::fill(fit, fit + length, std::int16_t(0));
        *coefficient = 0.0f;
        return 0;
    }
    double sumRes = 0;
    for (int i = 0; i < length; ++i) {
        const double z = (i - g.mu) / g.s;
        const double f = std::clamp(g.a * std::exp(-0.5 * z * z), -32768.0, 32767.0);
        const auto q = static_cast<std::int16_t>(std::lround(f));
        fit[i] = q;
        sumRes += std::fabs(p[static_cast<std::size_t>(i)] - f);
    }
    const double c = 1.0 - sumRes / sumAbs;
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
    if (l == 0 || r == length - 1) return 0;
    const double left = l - (profile[l] - level) / static_cast<double>(profile[l] - profile[l - 1]);
    const double right = r + (profile[r] - level) / static_cast<double>(profile[r] - profile[r + 1]);
    const float w = static_cast<float>((right - left) * step);
    if (!std::isfinite(w)) return 0;
    *width = w;
    return 1;
}

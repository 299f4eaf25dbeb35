// Flat-top analysis of the energy ROI.
#include "mirovex.h"
#include "mirovex_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace mirovex_detail;

// Returns 1 and fills results from the ROI pixels reaching the threshold, taken over the whole ROI
// or, with shape 2, its inscribed ellipse. nRoiCounts sums every pixel in the shape, counting or
// not.
int Mirovex_GetFlatTopAnalysis(const std::int16_t* roi, int width, int height, int threshold, FlatTopResults* results,
                               int shape) {
    if (results == nullptr) return 0;
    *results = FlatTopResults{};
    std::int16_t level = 0;
    if (!ImageUsable(roi, width, height) || !CountLevel(threshold, level)) return 0;
    const bool ellipse = shape == 2;
    // Ellipse inscribed in the ROI: pixel centre (x, y) inside when
    // ((x - xc) / (w/2))^2 + ((y - yc) / (h/2))^2 <= 1.
    const double xc = (width - 1) / 2.0, yc = (height - 1) / 2.0;
    const double ax = width / 2.0, ay = height / 2.0;

    std::int64_t roiSum = 0, n = 0, sum = 0, sumSq = 0;
    int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
    for (int y = 0; y < height; ++y) {
        int x0 = 0, x1 = width - 1;
        if (ellipse) {
            const double q = (y - yc) / ay;
            const double rem = 1.0 - q * q;
            // A row whose centre lies outside the ellipse is skipped.
            if (rem < 0) continue;
            const double half = ax * std::sqrt(rem);
            // ceil and floor keep only pixel centres inside the ellipse. Example: width 4 on the
            // middle row, xc = 1.5 and half = 2, so x0 = ceil(-0.5) = 0 and x1 = floor(3.5) = 3.
            x0 = std::max(0, static_cast<int>(std::ceil(xc - half)));
            x1 = std::min(width - 1, static_cast<int>(std::floor(xc + half)));
        }
        const std::int16_t* row = roi + static_cast<std::size_t>(y) * width;
        // The row sums fit 32 bits, since 16384 pixels of at most 32767 stay below 2^31. Squares
        // need 64 bits.
        std::int32_t rs = 0, rn = 0, rsum = 0;
        std::int64_t rsq = 0;
        int rlo = std::numeric_limits<int>::max(), rhi = std::numeric_limits<int>::min();
        for (int x = x0; x <= x1; ++x) {
            const int v = row[x];
            rs += v;
            const bool counts = v >= level;
            rn += counts;
            rsum += counts ? v : 0;
            rsq += counts ? v * v : 0;
            // A pixel that does not count leaves rlo and rhi unchanged.
            rlo = std::min(rlo, counts ? v : rlo);
            rhi = std::max(rhi, counts ? v : rhi);
        }
        roiSum += rs;
        n += rn;
        sum += rsum;
        sumSq += rsq;
        lo = std::min(lo, rlo);
        hi = std::max(hi, rhi);
    }
    // Flatness and uniformity divide by hi and the mean, so no counting pixel, or a non-positive
    // peak or sum, gives no result.
    if (n == 0 || hi <= 0 || sum <= 0) return 0;
    const double mean = static_cast<double>(sum) / static_cast<double>(n);
    // n^2 var = n sum(v^2) - sum(v)^2, exact in 128 bits.
    const __int128 spread = static_cast<__int128>(n) * sumSq - static_cast<__int128>(sum) * sum;
    const double var = std::max(0.0, static_cast<double>(spread) / (static_cast<double>(n) * static_cast<double>(n)));
    results->fMin = static_cast<float>(lo);
    results->fMax = static_cast<float>(hi);
    results->fMean = static_cast<float>(mean);
    // Flatness is mean over peak, 1 for a flat top. Uniformity is the standard deviation over the
    // mean.
    results->fFlatness = static_cast<float>(mean / hi);
    results->fUniformity = static_cast<float>(std::sqrt(var) / mean);
    results->nRoiCounts = roiSum;
    return 1;
}

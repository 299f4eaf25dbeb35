// Every version of the beam kernels this processor runs (AVX-512, AVX2, baseline) on the same
// images: identical results, bit for bit, for the moments, the slit-scan and encircled-energy widths and the slit
// profile, and the Gaussian fit of that profile.
#include "platform/mirovex/mirovex.h"
#include "platform/mirovex/vectorpath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<std::int16_t> pixels;
};

// A rotated elliptical Gaussian on noise (negative values included), or, with peak 0, every
// pixel drawn from the whole 16-bit range, which drives every sum to its limits.
Image Make(int w, int h, double peak, double noise, unsigned seed) {
    Image img{w, h, std::vector<std::int16_t>(static_cast<std::size_t>(w) * h)};
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, noise);
    std::uniform_int_distribution<int> any(-32768, 32767);
    const double c = std::cos(0.6), s = std::sin(0.6);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 0;
            if (peak == 0) {
                v = any(rng);
            } else {
                const double dx = x - 0.45 * w, dy = y - 0.55 * h;
                const double u = dx * c + dy * s, t = -dx * s + dy * c;
                const double a = 0.15 * w + 1, b = 0.1 * h + 1;
                v = std::clamp(std::round(peak * std::exp(-0.5 * (u * u / (a * a) + t * t / (b * b))) + n(rng)),
                               -32768.0, 32767.0);
            }
            img.pixels[static_cast<std::size_t>(y) * w + x] = static_cast<std::int16_t>(v);
        }
    return img;
}

struct Results {
    int ok[6] = {};
    MirovexMoments moments{}, first{};
    float slit0[4] = {}, slit1[4] = {}, enc0[4] = {}, enc1[4] = {};
    std::vector<std::int16_t> slitProfile = std::vector<std::int16_t>(16384), fit = std::vector<std::int16_t>(16384);
    std::uint16_t length = 0;
    float coefficient = 0;
};

Results RunKernels(const Image& img, int threshold, float angle) {
    static const std::uint16_t levels[4] = {135, 368, 500, 865};
    Results r;
    const int w = img.width, h = img.height;
    const std::int16_t* p = img.pixels.data();
    r.ok[0] = Mirovex_GetMoments(p, w, h, threshold, &r.moments, 3);
    Mirovex_GetMoments(p, w, h, threshold, &r.first, 1);
    const int cx = w / 2, cy = h / 2;
    const float angles[2] = {angle, angle + 1.5707964f};
    r.ok[1] = Mirovex_GetSlitScanWidthIndex(p, w, h, cx, cy, threshold, angles, 4, levels, 1, r.slit0, r.slit1);
    r.ok[2] = Mirovex_GetEncircledEnergyWidthIndex(p, w, h, cx, cy, &r.moments, 4, levels, r.enc0, r.enc1);
    int aux = 0;
    r.ok[3] = Mirovex_GetSlitScan(r.slitProfile.data(), &r.length, &aux, p, w, h, cx, cy, threshold, angle);
    r.ok[4] = Mirovex_Fit1dTheoreticalDistrib(r.slitProfile.data(), r.fit.data(), r.length ? r.length : 1, threshold,
                                              aux, &r.coefficient, 1);
    return r;
}

void ExpectSameBits(const Results& a, const Results& b) {
    EXPECT_EQ(std::memcmp(a.ok, b.ok, sizeof a.ok), 0);
    EXPECT_EQ(std::memcmp(&a.moments, &b.moments, sizeof a.moments), 0)
        << a.moments.nTotalCounts << " " << b.moments.nTotalCounts << " " << a.moments.fMu20 << " " << b.moments.fMu20;
    EXPECT_EQ(std::memcmp(&a.first, &b.first, sizeof a.first), 0);
    EXPECT_EQ(std::memcmp(a.slit0, b.slit0, sizeof a.slit0), 0) << a.slit0[0] << " " << b.slit0[0];
    EXPECT_EQ(std::memcmp(a.slit1, b.slit1, sizeof a.slit1), 0) << a.slit1[0] << " " << b.slit1[0];
    EXPECT_EQ(std::memcmp(a.enc0, b.enc0, sizeof a.enc0), 0) << a.enc0[0] << " " << b.enc0[0];
    EXPECT_EQ(std::memcmp(a.enc1, b.enc1, sizeof a.enc1), 0);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.slitProfile, b.slitProfile);
    EXPECT_EQ(a.fit, b.fit);
    EXPECT_EQ(std::memcmp(&a.coefficient, &b.coefficient, sizeof a.coefficient), 0);
}

struct BaselineGuard {
    ~BaselineGuard() { vectorpath::ForceBaseline(false); }
};

// One test per vector version, so that a run on a processor without one says that version was
// not compared instead of passing over it.
class MirovexVectorPath : public testing::TestWithParam<vectorpath::Path> {};

TEST_P(MirovexVectorPath, GivesTheBaselineBits) {
    const vectorpath::Path path = GetParam();
    vectorpath::ForceBaseline(false);
    const std::vector<vectorpath::Path> available = vectorpath::Available();
    if (std::find(available.begin(), available.end(), path) == available.end())
        GTEST_SKIP() << "this processor has no " << vectorpath::Name(path) << ": that version is not compared";
    const BaselineGuard guard;
    struct Case {
        int w, h;
        double peak, noise;
        int threshold;
        float angle;
    };
    // Widths around the vector lengths (8, 16, 32, pairs of 32) and the 256-column blocks,
    // heights around the rows taken together and the 64-row blocks of the slit sums; thresholds
    // that let every pixel count, none below 0, and a level.
    const Case cases[] = {
        {1, 1, 3000, 0, 1, 0.0f},
        {7, 3, 3000, 2, 1, 0.3f},
        {17, 5, 3000, 3, -32768, 0.5f},
        {33, 9, 0, 0, -4095, 1.1f},
        {255, 7, 2500, 5, 7, -0.4f},
        {257, 6, 0, 0, 0, 0.2f},
        {300, 203, 3000, 5, 7, 0.5236f},
        {523, 131, 4095, 8, 20, 2.0f},
        {1000, 37, 0, 0, -32768, 0.05f},
        {640, 480, 32767, 40, 100, -1.2f},
        {96, 300, 3000, 5, 7, 0.01f},
        {2100, 19, 3000, 5, 7, 0.4f},
        {1500, 31, 3000, 5, 7, 2.5f},
        {31, 65, 3000, 4, -32768, 0.9f},
        {64, 129, 0, 0, 0, 1.3f},
        {95, 66, 3000, 5, 7, -2.8f},
        // Axes along the rows and columns (no elliptic analysis), where the slit sums are taken
        // along them; the full 16-bit range makes the rows' column sums go in parts.
        {300, 203, 3000, 5, 7, 0.0f},
        {257, 66, 0, 0, -32768, 1.5707964f},
        {640, 97, 32767, 40, 100, 0.0f},
        {129, 71, 3000, 5, -20, 3.1415927f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " peak " << c.peak << " threshold " << c.threshold
                                        << " angle " << c.angle);
        const Image img = Make(c.w, c.h, c.peak, c.noise, static_cast<unsigned>(c.w * 131 + c.h));
        vectorpath::ForceBaseline(true);
        ASSERT_FALSE(vectorpath::UseAvx2());
        const Results base = RunKernels(img, c.threshold, c.angle);
        vectorpath::Limit(path);
        ASSERT_EQ(vectorpath::Current(), path);
        ExpectSameBits(RunKernels(img, c.threshold, c.angle), base);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, MirovexVectorPath, testing::Values(vectorpath::Path::Avx2, vectorpath::Path::Avx512),
                         [](const testing::TestParamInfo<vectorpath::Path>& info) {
                             return std::string(vectorpath::Name(info.param));
                         });

} // namespace

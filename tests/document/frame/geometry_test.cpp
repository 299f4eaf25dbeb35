// Frame geometry and averaging as pure functions: turns and flips of frames and rectangles,
// pixel addressing with rows bottom-up, and the running average.
#include "document/frame/frameaverage.h"
#include "document/frame/framegeometry.h"
#include "document/frame/framepass.h"
#include "platform/mirovex/vectorpath.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {
using Frame = std::vector<std::uint16_t>;

Frame Random(FrameSize s, unsigned seed) {
    std::mt19937 rng(seed);
    Frame f(std::size_t(s.width) * s.height);
    for (auto& p : f) p = static_cast<std::uint16_t>(rng() % 4096);
    return f;
}

Frame Rotated(const Frame& f, FrameSize s, int angle) {
    Frame out(f.size());
    RotatePixels(f.data(), out.data(), s, angle);
    return out;
}

// The bounding box (inclusive) of the non-zero pixels in display coordinates.
RECT Box(const Frame& f, FrameSize s) {
    RECT r{s.width, s.height, -1, -1};
    for (int row = 0; row < s.height; ++row)
        for (int col = 0; col < s.width; ++col)
            if (f[PixelIndex(s, row, col)]) {
                r.left = std::min(r.left, col);
                r.right = std::max(r.right, col);
                r.top = std::min(r.top, row);
                r.bottom = std::max(r.bottom, row);
            }
    return r;
}

Frame Filled(FrameSize s, const RECT& rc) {
    Frame f(std::size_t(s.width) * s.height, 0);
    for (int row = rc.top; row <= rc.bottom; ++row)
        for (int col = rc.left; col <= rc.right; ++col) f[PixelIndex(s, row, col)] = 1;
    return f;
}
} // namespace

TEST(FrameGeometry, DisplayRowsCountFromTheTopOfABottomUpFrame) {
    const FrameSize s{4, 3};
    struct Case {
        int row, col;
        std::size_t index;
    };
    for (const Case& c : {Case{0, 0, 8}, Case{0, 3, 11}, Case{2, 0, 0}, Case{1, 2, 6}, Case{3, 0, 0}, Case{99, 99, 3},
                          Case{0, 4, 11}, Case{-1, -1, 8}})
        EXPECT_EQ(PixelIndex(s, c.row, c.col), c.index) << c.row << "," << c.col;
    EXPECT_EQ(RotatedSize({1392, 1040}, 90), (FrameSize{1040, 1392}));
    EXPECT_EQ(RotatedSize({1392, 1040}, 270), (FrameSize{1040, 1392}));
    EXPECT_EQ(RotatedSize({1392, 1040}, 180), (FrameSize{1392, 1040}));
}

TEST(FrameGeometry, TurnsComposeOnFramesOfUnevenSize) {
    // Sides that are not a multiple of the tile, and a one-pixel-wide frame.
    for (FrameSize s : {FrameSize{70, 45}, FrameSize{33, 97}, FrameSize{1, 5}}) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const Frame f = Random(s, 7);
        const FrameSize t = RotatedSize(s, 90);
        const Frame r90 = Rotated(f, s, 90);
        const Frame r180 = Rotated(r90, t, 90);
        EXPECT_EQ(r180, Rotated(f, s, 180));
        EXPECT_EQ(Rotated(r180, s, 90), Rotated(f, s, 270));
        EXPECT_EQ(Rotated(Rotated(r180, s, 90), t, 90), f); // four quarter turns
        EXPECT_EQ(Rotated(r90, t, 270), f);
        Frame in180 = f;
        Rotate180InPlace(in180.data(), s);
        EXPECT_EQ(in180, r180);
        EXPECT_EQ(Rotated(f, s, 45), f);
        for (int type : {1, 2}) {
            Frame g = f;
            FlipPixels(g.data(), s, type);
            if ((type == 1 ? s.width : s.height) > 1) {
                EXPECT_NE(g, f);
            }
            FlipPixels(g.data(), s, type);
            EXPECT_EQ(g, f);
        }
        Frame both = f;
        FlipPixels(both.data(), s, 1);
        FlipPixels(both.data(), s, 2);
        EXPECT_EQ(both, r180); // mirroring both ways is the half turn
        Frame none = f;
        FlipPixels(none.data(), s, 3);
        EXPECT_EQ(none, f);
    }
}

// The mirror puts every pixel of a row where its reversal does, with each version the processor
// has, on rows of whole vector blocks from both ends, with a middle left over, and shorter
// than a block.
TEST(FrameGeometry, MirrorReversesEveryRowWithEveryVersion) {
    for (FrameSize s : {FrameSize{1392, 3}, FrameSize{64, 2}, FrameSize{128, 2}, FrameSize{65, 3}, FrameSize{97, 2},
                        FrameSize{31, 4}, FrameSize{1, 5}, FrameSize{200, 1}}) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const Frame f = Random(s, 5);
        Frame expected = f;
        for (int r = 0; r < s.height; ++r)
            std::reverse(expected.begin() + std::ptrdiff_t(r) * s.width,
                         expected.begin() + std::ptrdiff_t(r + 1) * s.width);
        for (vectorpath::Path path : vectorpath::Available()) {
            vectorpath::Limit(path);
            Frame g = f;
            FlipPixels(g.data(), s, 1);
            EXPECT_EQ(g, expected) << vectorpath::Name(path);
        }
        vectorpath::Limit(vectorpath::Path::Avx512);
    }
}

// Every pixel of a quarter turn where the definition puts it, with each version the processor
// has, on sizes with whole vector blocks and tiles, with a remainder on either side, and
// narrower than a block.
TEST(FrameGeometry, QuarterTurnsPutEveryPixelWhereTheDefinitionSays) {
    for (FrameSize s : {FrameSize{64, 128}, FrameSize{139, 75}, FrameSize{8, 8}, FrameSize{16, 24}, FrameSize{7, 200},
                        FrameSize{200, 3}, FrameSize{1392, 1040}}) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const Frame f = Random(s, 11);
        for (vectorpath::Path path : vectorpath::Available()) {
            vectorpath::Limit(path);
            for (int angle : {90, 270}) {
                const FrameSize t = RotatedSize(s, angle);
                const Frame r = Rotated(f, s, angle);
                std::size_t wrong = 0;
                for (int y = 0; y < s.height; ++y)
                    for (int x = 0; x < s.width; ++x) {
                        const int tx = angle == 90 ? t.width - 1 - y : y;
                        const int ty = angle == 90 ? x : t.height - 1 - x;
                        wrong += r[PixelIndex(t, ty, tx)] != f[PixelIndex(s, y, x)];
                    }
                EXPECT_EQ(wrong, 0u) << angle << " " << vectorpath::Name(path);
            }
        }
        vectorpath::Limit(vectorpath::Path::Avx512);
    }
}

// A turn that takes the peak as it goes finds the brightest pixel wherever it lies: in the
// vector blocks, in the last rows that smaller blocks turn, in the columns and rows turned a
// pixel at a time; and moves every pixel as the plain turn does. Each version, each direction.
TEST(FrameGeometry, TurnsTakeThePeakWhereverItLies) {
    for (FrameSize s : {FrameSize{53, 19}, FrameSize{17, 40}, FrameSize{70, 33}, FrameSize{9, 9}})
        for (vectorpath::Path path : vectorpath::Available()) {
            vectorpath::Limit(path);
            for (const PixelMap map : {PixelMap{true, false, false}, PixelMap{true, true, false},
                                       PixelMap{true, false, true}, PixelMap{true, true, true}}) {
                SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " rows " +
                             std::to_string(map.reverseRows) + " columns " + std::to_string(map.reverseCols) + " " +
                             vectorpath::Name(path));
                Frame f = Random(s, 8);
                for (auto& p : f) p = static_cast<std::uint16_t>(p % 100);
                Frame expected(f.size()), out(f.size());
                std::size_t wrong = 0, moved = 0;
                for (std::size_t at = 0; at < f.size(); ++at) {
                    const std::uint16_t kept = f[at];
                    f[at] = static_cast<std::uint16_t>(3000 + at % 1000);
                    CopyMapped(f.data(), s, map, expected.data());
                    wrong += TurnTakingPeak(f.data(), s, map, out.data()) != f[at];
                    moved += out != expected;
                    f[at] = kept;
                }
                EXPECT_EQ(wrong, 0u);
                EXPECT_EQ(moved, 0u);
            }
        }
    vectorpath::Limit(vectorpath::Path::Avx512);
}

// The peak is the scan's from the first pixel on, stopping at the first pixel at full scale,
// with each version the processor has.
TEST(FrameAverage, FramePeakIsThePixelScansUpToTheFirstAtFullScale) {
    struct Case {
        std::size_t count;
        std::vector<std::pair<std::size_t, std::uint16_t>> set; // pixels set after the noise
        std::uint16_t fullScale;
    };
    const std::vector<Case> cases = {
        {100003, {{77777, 3000}}, 4095},                            // the peak late, in a block's tail
        {100003, {{5, 4095}, {70000, 65535}}, 4095},                // stops at the first at full scale
        {100003, {{8191, 4000}, {8192, 4096}, {8193, 5000}}, 4095}, // reached at a block's start
        {100003, {{100002, 60000}}, 4095},                          // the very last pixel
        {37, {{36, 70}}, 4095},                                     // shorter than a vector
        {1000, {}, 0},                                              // full scale 0: nothing scanned
        {0, {}, 4095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " pixels, full scale " + std::to_string(c.fullScale));
        std::mt19937 rng(3);
        Frame f(c.count);
        for (auto& p : f) p = static_cast<std::uint16_t>(rng() % 2000);
        for (const auto& [at, value] : c.set) f[at] = value;
        std::uint16_t expected = 0;
        for (std::size_t i = 0; i < f.size() && expected < c.fullScale; ++i) expected = std::max(expected, f[i]);
        for (vectorpath::Path path : vectorpath::Available()) {
            vectorpath::Limit(path);
            EXPECT_EQ(FramePeak(f.data(), f.size(), c.fullScale), expected) << vectorpath::Name(path);
        }
        vectorpath::Limit(vectorpath::Path::Avx512);
    }
}

TEST(FrameGeometry, RectanglesMoveWithTheirPixels) {
    const FrameSize s{10, 6};
    for (const RECT& rc : {RECT{1, 2, 4, 3}, RECT{0, 0, 9, 5}, RECT{7, 0, 9, 1}, RECT{3, 5, 3, 5}}) {
        const Frame f = Filled(s, rc);
        for (int angle : {90, 180, 270}) {
            const FrameSize after = RotatedSize(s, angle);
            EXPECT_EQ(RotateRect(rc, angle, after), Box(Rotated(f, s, angle), after)) << angle;
        }
        for (int type : {1, 2}) {
            Frame g = f;
            FlipPixels(g.data(), s, type);
            EXPECT_EQ(FlipRect(rc, type, s), Box(g, s)) << "flip " << type;
        }
        EXPECT_EQ(RotateRect(rc, 0, s), rc);
        EXPECT_EQ(FlipRect(rc, 0, s), rc);
    }
    // Coordinates a file brings from far outside the frame (a user crosshair, a region) turn
    // and flip to the nearest coordinates there are, never past them.
    const RECT far{INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX};
    EXPECT_EQ(FlipRect(far, 1, s), (RECT{INT32_MIN + 10, INT32_MIN + 1, INT32_MAX, INT32_MAX}));
    EXPECT_EQ(FlipRect(far, 2, s), (RECT{INT32_MIN, INT32_MIN + 6, INT32_MAX, INT32_MAX}));
    EXPECT_EQ(RotateRect(far, 180, s), (RECT{INT32_MIN + 10, INT32_MIN + 6, INT32_MAX, INT32_MAX}));
    EXPECT_EQ(MirrorIn(INT32_MIN, 10), INT32_MAX);
    EXPECT_EQ(MirrorIn(INT32_MAX, 10), INT32_MIN + 10);
}

TEST(FrameAverage, AveragesOverNFramesAndPassesOnlyTheLast) {
    struct Case {
        int n;
        std::vector<std::uint16_t> values;
        std::uint16_t mean;
    };
    for (const Case& c : {Case{3, {7, 7, 7}, 7}, Case{2, {1, 2}, 2}, Case{4, {0, 0, 1, 1}, 1}, Case{3, {0, 0, 1}, 0},
                          Case{1000, std::vector<std::uint16_t>(1000, 4095), 4095}}) {
        SCOPED_TRACE(c.n);
        std::vector<std::uint32_t> sums(3);
        int averaged = 1;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            Frame frame(3, c.values[i]);
            AccumulateFrame(frame.data(), sums.data(), frame.size(), c.n, averaged);
            const bool passes = AverageStep(averaged, c.n);
            EXPECT_EQ(passes, i + 1 == c.values.size());
            if (passes) {
                EXPECT_EQ(frame, Frame(3, c.mean));
            }
        }
        EXPECT_EQ(averaged, 1);
    }
}

// The mean has an AVX2 version (a multiply and shift in place of the division) beside the
// portable one: both give the rounded mean of every sum, up to the largest a run can reach.
TEST(FrameAverage, BothVersionsGiveTheRoundedMean) {
    std::mt19937 rng(5);
    for (int n : {2, 3, 4, 7, 10, 16, 32, 100, 255, 999, 1000, 1024, 16384}) {
        SCOPED_TRACE(n);
        constexpr std::size_t kCount = 1003;
        std::vector<std::uint32_t> sums(kCount);
        Frame frame(kCount);
        for (std::size_t i = 0; i < kCount; ++i) {
            // Every remainder around the rounding point, and the sums at the top of the range.
            frame[i] = i < 16 ? 65535 : static_cast<std::uint16_t>(rng());
            sums[i] = i < 16 ? std::uint32_t(n - 1) * 65535u - std::uint32_t(i)
                             : static_cast<std::uint32_t>(rng() % (std::uint32_t(n - 1) * 65536u));
            if (i >= 16 && i < 16 + 2 * std::size_t(n)) sums[i] = std::uint32_t(i) * 37u;
        }
        Frame expected(kCount);
        for (std::size_t i = 0; i < kCount; ++i)
            expected[i] = static_cast<std::uint16_t>((std::uint64_t(sums[i]) + frame[i] + std::uint64_t(n / 2)) /
                                                     std::uint64_t(n));
        for (bool baseline : {false, true}) {
            vectorpath::ForceBaseline(baseline);
            Frame f = frame;
            AccumulateFrame(f.data(), sums.data(), kCount, n, n);
            EXPECT_EQ(f, expected) << (baseline ? "baseline" : vectorpath::Name());
        }
        vectorpath::ForceBaseline(false);
    }
}

TEST(FrameAverage, OneFrameOrALoweredCountPassesFramesUnchanged) {
    std::vector<std::uint32_t> sums(2, 99);
    Frame frame{5, 9};
    int averaged = 1;
    AccumulateFrame(frame.data(), sums.data(), 2, 1, averaged);
    EXPECT_TRUE(AverageStep(averaged, 1));
    EXPECT_EQ(frame, (Frame{5, 9}));
    EXPECT_EQ(sums, (std::vector<std::uint32_t>{99, 99}));
    // The count was lowered from 5 to 2 while frame 3 of a run was due.
    averaged = 3;
    AccumulateFrame(frame.data(), sums.data(), 2, 2, averaged);
    EXPECT_EQ(frame, (Frame{5, 9}));
    EXPECT_TRUE(AverageStep(averaged, 2));
    EXPECT_EQ(averaged, 1);
}

namespace {
// A new frame as the definition orients it: the camera's frame (top row first) seen on screen,
// flipped there (1 mirrors each row, 2 the order of the rows), then each pixel (x, y) moved by
// the turn, into a frame of the store (rows bottom-up).
Frame OrientedByDefinition(const Frame& camera, FrameSize s, int flip, int angle) {
    const FrameSize t = RotatedSize(s, angle);
    Frame out(camera.size());
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const int fx = flip == 1 ? s.width - 1 - x : x, fy = flip == 2 ? s.height - 1 - y : y;
            const std::uint16_t v = camera[std::size_t(fy) * std::size_t(s.width) + std::size_t(fx)];
            int tx = x, ty = y;
            if (angle == 90) tx = t.width - 1 - y, ty = x;
            if (angle == 180) tx = t.width - 1 - x, ty = t.height - 1 - y;
            if (angle == 270) tx = y, ty = t.height - 1 - x;
            out[PixelIndex(t, ty, tx)] = v;
        }
    return out;
}

// The camera's frame in the store's row order, as the copy out of the camera once left it.
Frame BottomUp(const Frame& camera, FrameSize s) {
    Frame out(camera.size());
    for (int r = 0; r < s.height; ++r)
        std::copy_n(camera.begin() + std::ptrdiff_t(r) * s.width, s.width,
                    out.begin() + std::ptrdiff_t(s.height - 1 - r) * s.width);
    return out;
}

// Odd and even sizes, and frames whose turned rows lie 4 KB and 256 bytes apart (which the turn
// writes a line at a time).
const FrameSize kOrientSizes[] = {{70, 45},  {33, 97}, {64, 48}, {17, 16},   {139, 75},
                                  {533, 70}, {1, 5},   {6, 1},   {70, 2048}, {40, 128}};
} // namespace

// Every flip and turn of a new frame in its one copy out of the camera's buffer, and of a frame
// already in the store's order, puts every pixel where the definition does, and where the
// flips and turns of stored frames put it: with each version, on odd and even sizes.
TEST(FrameGeometry, OrientedCopiesPutEveryPixelWhereFlipThenTurnDoes) {
    for (FrameSize s : kOrientSizes) {
        const Frame camera = Random(s, 21);
        const Frame stored = BottomUp(camera, s);
        for (vectorpath::Path path : vectorpath::Available()) {
            vectorpath::Limit(path);
            for (int flip : {0, 1, 2})
                for (int angle : {0, 90, 180, 270}) {
                    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " flip " +
                                 std::to_string(flip) + " turn " + std::to_string(angle) + " " +
                                 vectorpath::Name(path));
                    const Frame expected = OrientedByDefinition(camera, s, flip, angle);
                    Frame out(camera.size(), 0xDEAD);
                    CopyMapped(camera.data(), s, OrientationMap(true, flip, angle), out.data());
                    EXPECT_EQ(out, expected);
                    std::fill(out.begin(), out.end(), 0xDEAD);
                    CopyMapped(stored.data(), s, OrientationMap(false, flip, angle), out.data());
                    EXPECT_EQ(out, expected);
                    // The stored frames' own flip, then turn.
                    Frame flipped = stored;
                    FlipPixels(flipped.data(), s, flip);
                    EXPECT_EQ(Rotated(flipped, s, angle), expected);
                }
        }
        vectorpath::Limit(vectorpath::Path::Avx512);
    }
}

// The copy tells of the bands it finished in the destination's order, each once, covering it.
TEST(FrameGeometry, OrientedCopiesReportEveryBandOnceInOrder) {
    for (FrameSize s : {FrameSize{1392, 1040}, FrameSize{139, 75}, FrameSize{3, 2}})
        for (int angle : {0, 90, 180, 270}) {
            SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " turn " + std::to_string(angle));
            const Frame camera = Random(s, 3);
            Frame out(camera.size());
            std::vector<std::pair<std::size_t, std::size_t>> bands;
            CopyMapped(
                camera.data(), s, OrientationMap(true, 1, angle), out.data(),
                [](void* c, std::size_t first, std::size_t count) {
                    static_cast<decltype(bands)*>(c)->emplace_back(first, count);
                },
                &bands);
            std::size_t next = 0;
            for (const auto& [first, count] : bands) {
                EXPECT_EQ(first, next);
                EXPECT_GT(count, 0u);
                next = first + count;
            }
            EXPECT_EQ(next, camera.size());
        }
}

// A new frame taken into the running average in its copy gives the frames and the mean that
// the copy and then the 32-bit average give, bit for bit, and the largest pixel of each frame
// that passes on (the mean, or the frame itself without averaging): every version, runs of a
// power of two and not, runs that stay in 16-bit sums and runs that leave them (a pixel above
// what 16 bits can sum, in the run's first frame or later, a run longer than 16 bits hold).
TEST(FrameAverage, AveragingInTheCopyGivesWhatCopyThenAverageGives) {
    std::mt19937 rng(17);
    // Each way the copy reads the camera's rows: in order, backwards, each row backwards too (a
    // mirror), and transposed.
    const std::pair<int, int> kFlipsAndTurns[] = {{2, 0}, {2, 90}, {2, 180}, {0, 0}, {1, 0}, {0, 270}};
    struct Case {
        int n;
        int wideFrame; // the frame of the run with pixels over the whole 16 bits, -1 none
    };
    for (FrameSize s : {FrameSize{70, 45}, FrameSize{139, 75}, FrameSize{1392, 12}, FrameSize{40, 128}})
        for (const Case& c :
             {Case{1, -1}, Case{3, -1}, Case{4, -1}, Case{4, 2}, Case{3, 0}, Case{16, -1}, Case{17, -1}, Case{5, 4}})
            for (const auto& [flip, angle] : kFlipsAndTurns) {
                SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " n " + std::to_string(c.n) +
                             " wide frame " + std::to_string(c.wideFrame) + " flip " + std::to_string(flip) + " turn " +
                             std::to_string(angle));
                const std::size_t count = std::size_t(s.width) * s.height;
                // Two runs, the frames of the first of 12 bits but where said.
                std::vector<Frame> frames;
                for (int i = 0; i < 2 * c.n; ++i) {
                    Frame f(count);
                    for (auto& p : f) p = static_cast<std::uint16_t>(i == c.wideFrame ? rng() : rng() % 4096);
                    if (i == c.wideFrame) f[count - 1] = 65535; // in the frame's last band
                    frames.push_back(f);
                }
                frames.back()[count / 2] = 4095; // a saturated pixel
                const PixelMap map = OrientationMap(true, flip, angle);
                for (vectorpath::Path path : vectorpath::Available()) {
                    vectorpath::Limit(path);
                    std::vector<std::uint32_t> wide(count, 7), expectedSums(count, 7);
                    std::vector<std::uint16_t> narrow(count, 5);
                    RunningSums sums{wide.data(), narrow.data(), count};
                    int averaged = 1;
                    for (const Frame& camera : frames) {
                        Frame expected(count);
                        CopyMapped(camera.data(), s, map, expected.data());
                        AccumulateFrame(expected.data(), expectedSums.data(), count, c.n, averaged);
                        Frame out(count);
                        const std::uint16_t max = TakeNewFrame(camera.data(), s, map, out.data(), sums, c.n, averaged);
                        const bool passes = averaged >= c.n;
                        if (passes) {
                            EXPECT_EQ(out, expected) << vectorpath::Name(path);
                            EXPECT_EQ(max, *std::max_element(expected.begin(), expected.end()));
                            EXPECT_EQ(FrameMax(out.data(), count), max);
                        } else {
                            EXPECT_EQ(max, 0);
                        }
                        if (!sums.narrowRun) {
                            EXPECT_EQ(wide, expectedSums);
                        }
                        EXPECT_EQ(AverageStep(averaged, c.n), passes);
                    }
                }
                vectorpath::Limit(vectorpath::Path::Avx512);
            }
}

// A run that starts in 16-bit sums and then has its count raised beyond what they hold goes on
// in 32 bits with the sums it has: the mean is that of the 32-bit average.
TEST(FrameAverage, ARunWhoseCountChangesLeavesTheNarrowSums) {
    constexpr std::size_t kCount = 777;
    std::mt19937 rng(4);
    std::vector<std::uint32_t> wide(kCount), expectedSums(kCount);
    std::vector<std::uint16_t> narrow(kCount);
    RunningSums sums{wide.data(), narrow.data(), kCount};
    int averaged = 1;
    // Two frames of a run of 4, then the count raised to 30: the frames after are dim enough
    // for a run of 30 in 16 bits, the two before are not.
    std::vector<int> counts = {4, 4};
    counts.resize(30, 30);
    for (int n : counts) {
        Frame f(kCount), expected;
        for (auto& p : f) p = static_cast<std::uint16_t>(n == 4 ? 4000 + rng() % 96 : 2100 + rng() % 84);
        expected = f;
        AccumulateFrame(expected.data(), expectedSums.data(), kCount, n, averaged);
        AccumulateBand(f.data(), sums, 0, kCount, n, averaged);
        EXPECT_EQ(f, expected);
        EXPECT_EQ(sums.narrowRun, n == 4);
        AverageStep(averaged, n);
    }
    EXPECT_EQ(averaged, 1); // the last frame passed, as the mean
}

// The pass's kernels on runs of pixels as the copy leaves them: the rounded mean of every 16-bit
// sum a narrow run can hold, for every count it divides by, the sums that a run's first and
// middle frames leave, and the largest pixels; forwards, backwards and in place, on runs that
// end inside a vector, with every version.
TEST(FrameAverage, ThePassKernelsGiveTheMeanOfEverySumAndThePeaks) {
    constexpr std::size_t kCount = 65536 + 37;
    std::mt19937 rng(8);
    Frame frame(kCount);
    for (auto& p : frame) p = static_cast<std::uint16_t>(rng() % 4096);
    for (vectorpath::Path path : vectorpath::Available()) {
        vectorpath::Limit(path);
        for (int n : {2, 3, 4, 5, 7, 10, 16, 17, 100, 1000, 65535}) {
            SCOPED_TRACE(std::to_string(n) + " " + vectorpath::Name(path));
            const PassDivisor d = PassDivisor::For(n);
            // Every sum from 0 up, with the frame's pixel and n/2 added: x = i % 65536.
            std::vector<std::uint16_t> sums(kCount);
            Frame expected(kCount);
            for (std::size_t i = 0; i < kCount; ++i) {
                const std::uint32_t x = std::uint32_t(i % 65536);
                sums[i] = static_cast<std::uint16_t>(x - frame[i] - std::uint32_t(n / 2));
                expected[i] = static_cast<std::uint16_t>(x / std::uint32_t(n));
            }
            for (std::size_t count : {kCount, std::size_t(1000), std::size_t(31), std::size_t(1)}) {
                SCOPED_TRACE(count);
                const Frame want(expected.begin(), expected.begin() + std::ptrdiff_t(count));
                const Frame in(frame.begin(), frame.begin() + std::ptrdiff_t(count));
                Frame backwards(in.rbegin(), in.rend()), out(count, 0xDEAD);
                PassPeaks peaks;
                PassPixels(PassStep::Mean, backwards.data(), out.data(), sums.data(), count, true, d, peaks);
                EXPECT_EQ(out, want);
                EXPECT_EQ(peaks.frame, *std::max_element(in.begin(), in.end()));
                EXPECT_EQ(peaks.out, *std::max_element(want.begin(), want.end()));
                Frame inPlace = in;
                PassPeaks inPlacePeaks;
                PassPixels(PassStep::Mean, inPlace.data(), inPlace.data(), sums.data(), count, false, d, inPlacePeaks);
                EXPECT_EQ(inPlace, want);
                EXPECT_EQ(inPlacePeaks.frame, peaks.frame);
                EXPECT_EQ(inPlacePeaks.out, peaks.out);
            }
        }
        // A run's first frame sets the sums, a middle one adds to them (wrapping as 16 bits do);
        // both leave the frame as the copy made it, and the copy alone touches no sums.
        const std::size_t count = 1000 + 19;
        const Frame in(frame.begin(), frame.begin() + std::ptrdiff_t(count));
        const Frame backwards(in.rbegin(), in.rend());
        std::vector<std::uint16_t> sums(count);
        for (auto& s : sums) s = static_cast<std::uint16_t>(rng());
        std::vector<std::uint16_t> added(count);
        for (std::size_t i = 0; i < count; ++i) added[i] = static_cast<std::uint16_t>(sums[i] + in[i]);
        const PassDivisor d = PassDivisor::For(4);
        const std::uint16_t peak = *std::max_element(in.begin(), in.end());
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(reverse ? "backwards" : "forwards");
            const Frame& source = reverse ? backwards : in;
            Frame out(count, 0xDEAD);
            std::vector<std::uint16_t> s = sums;
            PassPeaks peaks;
            PassPixels(PassStep::Add, source.data(), out.data(), s.data(), count, reverse, d, peaks);
            EXPECT_EQ(out, in);
            EXPECT_EQ(s, added);
            EXPECT_EQ(peaks.frame, peak);
            std::fill(out.begin(), out.end(), 0xDEAD);
            PassPixels(PassStep::Start, source.data(), out.data(), s.data(), count, reverse, d, peaks);
            EXPECT_EQ(out, in);
            EXPECT_EQ(s, in);
            std::fill(out.begin(), out.end(), 0xDEAD);
            PassPeaks copyPeaks;
            PassPixels(PassStep::Copy, source.data(), out.data(), nullptr, count, reverse, d, copyPeaks);
            EXPECT_EQ(out, in);
            EXPECT_EQ(copyPeaks.out, peak);
        }
        Frame inPlace = in;
        std::vector<std::uint16_t> s = sums;
        PassPeaks peaks;
        PassPixels(PassStep::Add, inPlace.data(), inPlace.data(), s.data(), count, false, d, peaks);
        EXPECT_EQ(inPlace, in);
        EXPECT_EQ(s, added);
    }
    vectorpath::Limit(vectorpath::Path::Avx512);
}

// The pass's kernels wherever the frame's pixels start on a cache line (the vector version
// takes the first pixels up to a line's start on their own): every step, forwards, backwards and
// in place, on runs shorter and longer than those first pixels, give what one pixel at a time
// gives, and write nothing outside the run.
TEST(FrameAverage, ThePassKernelsGiveTheSamePixelsAtEveryStartOnALine) {
    constexpr std::size_t kRoom = 32, kLongest = 200;
    std::mt19937 rng(12);
    const PassDivisor d = PassDivisor::For(3);
    for (vectorpath::Path path : vectorpath::Available()) {
        vectorpath::Limit(path);
        for (std::size_t offset = 0; offset < kRoom; ++offset)
            for (std::size_t count : {std::size_t(1), std::size_t(7), std::size_t(31), std::size_t(33), kLongest})
                for (PassStep step : {PassStep::Copy, PassStep::Start, PassStep::Add, PassStep::Mean})
                    for (bool reverse : {false, true}) {
                        SCOPED_TRACE("offset " + std::to_string(offset) + " count " + std::to_string(count) + " step " +
                                     std::to_string(int(step)) + (reverse ? " backwards " : " ") +
                                     vectorpath::Name(path));
                        Frame in(count), sums(kRoom + kLongest + kRoom), out(sums.size(), 0xDEAD);
                        for (auto& p : in) p = static_cast<std::uint16_t>(rng() % 4096);
                        for (auto& s : sums) s = static_cast<std::uint16_t>(rng() % 8192);
                        // One pixel at a time, as the definition of each step says.
                        const Frame before = sums;
                        Frame wantOut = out, wantSums = sums;
                        PassPeaks want;
                        for (std::size_t i = 0; i < count; ++i) {
                            std::uint16_t v = reverse ? in[count - 1 - i] : in[i];
                            std::uint16_t& s = wantSums[offset + i];
                            want.frame = std::max(want.frame, v);
                            if (step == PassStep::Start) s = v;
                            if (step == PassStep::Add) s = static_cast<std::uint16_t>(s + v);
                            if (step == PassStep::Mean) v = static_cast<std::uint16_t>((s + v + 1) / 3);
                            wantOut[offset + i] = v;
                            want.out = std::max(want.out, v);
                        }
                        PassPeaks peaks;
                        PassPixels(step, in.data(), out.data() + offset,
                                   step == PassStep::Copy ? nullptr : sums.data() + offset, count, reverse, d, peaks);
                        EXPECT_EQ(out, wantOut);
                        if (step != PassStep::Copy) {
                            EXPECT_EQ(sums, wantSums);
                        }
                        EXPECT_EQ(peaks.frame, want.frame);
                        EXPECT_EQ(peaks.out, want.out);
                        if (reverse) continue;
                        // In place: the frame already copied where it lies.
                        Frame frame(sums.size(), 0xBEEF), s = before;
                        std::copy(in.begin(), in.end(), frame.begin() + std::ptrdiff_t(offset));
                        Frame wantFrame = frame;
                        std::copy(wantOut.begin() + std::ptrdiff_t(offset),
                                  wantOut.begin() + std::ptrdiff_t(offset + count),
                                  wantFrame.begin() + std::ptrdiff_t(offset));
                        PassPeaks inPlace;
                        std::uint16_t* at = frame.data() + offset;
                        PassPixels(step, at, at, step == PassStep::Copy ? nullptr : s.data() + offset, count, false, d,
                                   inPlace);
                        EXPECT_EQ(frame, wantFrame);
                        if (step != PassStep::Copy) {
                            EXPECT_EQ(s, wantSums);
                        }
                        EXPECT_EQ(inPlace.out, want.out);
                    }
    }
    vectorpath::Limit(vectorpath::Path::Avx512);
}

// A turned frame taken into the running average wherever the frame and the sums start on a cache
// line (the band the turn makes lies as the frame does) gives what the copy and then the 32-bit
// average give, over more than one band.
TEST(FrameAverage, ATurnedFrameAveragesAlikeWhereverTheFrameStarts) {
    constexpr FrameSize s{300, 37};
    constexpr std::size_t kCount = std::size_t(s.width) * s.height;
    constexpr int kRun = 4;
    const PixelMap map = OrientationMap(true, 0, 90);
    std::vector<Frame> frames;
    for (int i = 0; i < kRun; ++i) frames.push_back(Random(s, 40 + unsigned(i)));
    for (vectorpath::Path path : vectorpath::Available()) {
        vectorpath::Limit(path);
        for (std::size_t offset : {0, 1, 8, 17, 31}) {
            SCOPED_TRACE("offset " + std::to_string(offset) + " " + vectorpath::Name(path));
            std::vector<std::uint32_t> wide(kCount), expectedSums(kCount);
            Frame narrow(kCount + offset), out(kCount + offset);
            RunningSums sums{wide.data(), narrow.data() + offset, kCount};
            for (int averaged = 1; averaged <= kRun; ++averaged) {
                Frame expected(kCount);
                CopyMapped(frames[std::size_t(averaged - 1)].data(), s, map, expected.data());
                AccumulateFrame(expected.data(), expectedSums.data(), kCount, kRun, averaged);
                const std::uint16_t max = TakeNewFrame(frames[std::size_t(averaged - 1)].data(), s, map,
                                                       out.data() + offset, sums, kRun, averaged);
                if (averaged < kRun) continue;
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + std::ptrdiff_t(offset)));
                EXPECT_EQ(max, *std::max_element(expected.begin(), expected.end()));
            }
            EXPECT_TRUE(sums.narrowRun);
        }
    }
    vectorpath::Limit(vectorpath::Path::Avx512);
}

// The one pass gives the same frame, mean and peak wherever the frame and the camera's buffer
// start on a cache line, for each way it reads the camera's rows (in order from the last, each
// row backwards too, each row backwards in order, turned), with and without averaging.
TEST(FrameAverage, TheOnePassGivesTheSameFrameWhereverTheFrameAndTheCameraBufferStart) {
    constexpr FrameSize s{300, 37};
    constexpr std::size_t kCount = std::size_t(s.width) * s.height;
    const std::pair<int, int> kFlipsAndTurns[] = {{0, 0}, {1, 0}, {0, 180}, {0, 90}};
    for (vectorpath::Path path : vectorpath::Available()) {
        vectorpath::Limit(path);
        for (const auto& [flip, angle] : kFlipsAndTurns)
            for (int n : {1, 4})
                for (std::size_t frameAt : {0, 1, 17})
                    for (std::size_t cameraAt : {0, 3, 24}) {
                        SCOPED_TRACE("flip " + std::to_string(flip) + " turn " + std::to_string(angle) + " n " +
                                     std::to_string(n) + " frame at " + std::to_string(frameAt) + " camera at " +
                                     std::to_string(cameraAt) + " " + vectorpath::Name(path));
                        const PixelMap map = OrientationMap(true, flip, angle);
                        std::vector<std::uint32_t> wide(kCount), expectedSums(kCount);
                        Frame narrow(kCount), out(kCount + frameAt), camera(kCount + cameraAt);
                        RunningSums sums{wide.data(), narrow.data(), kCount};
                        for (int averaged = 1; averaged <= n; ++averaged) {
                            const Frame f = Random(s, 60 + unsigned(averaged));
                            std::copy(f.begin(), f.end(), camera.begin() + std::ptrdiff_t(cameraAt));
                            Frame expected(kCount);
                            CopyMapped(f.data(), s, map, expected.data());
                            AccumulateFrame(expected.data(), expectedSums.data(), kCount, n, averaged);
                            const std::uint16_t max =
                                TakeNewFrame(camera.data() + cameraAt, s, map, out.data() + frameAt, sums, n, averaged);
                            if (averaged < n) continue;
                            EXPECT_TRUE(
                                std::equal(expected.begin(), expected.end(), out.begin() + std::ptrdiff_t(frameAt)));
                            EXPECT_EQ(max, *std::max_element(expected.begin(), expected.end()));
                        }
                    }
    }
    vectorpath::Limit(vectorpath::Path::Avx512);
}

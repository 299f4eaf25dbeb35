/*
 * Checks a moving average over a fixed-size ring of recent samples, ring statistics (mean, sample
 * standard deviation, minimum and maximum) and a quadrant-folding angle helper against hand-worked
 * values. Each test builds fresh objects, so no state passes between cases.
 */
#include "framework/numerics.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

TEST(MovingAverage, MeansOverTheRing) {
    CMovingAverage avg(4);
    EXPECT_EQ(avg.GetMean(), 0.0f);
    avg.Add(1);
    avg.Add(2);
    // The mean divides by the samples held, not by the capacity: (1 + 2) / 2 = 1.5, where dividing
    // by 4 would give 0.75.
    EXPECT_FLOAT_EQ(avg.GetMean(), 1.5f);
    avg.Add(3);
    avg.Add(4);
    avg.Add(5);
    // The fifth sample pushes out the oldest, 1, from the ring of four: (2 + 3 + 4 + 5) / 4 = 3.5.
    EXPECT_FLOAT_EQ(avg.GetMean(), 3.5f);

    CMovingAverage one(1);
    one.Add(7);
    one.Add(9);
    EXPECT_FLOAT_EQ(one.GetMean(), 9.0f);

    CMovingAverage none(0);
    // A ring of capacity 0 refuses every sample and reports that through Add's false result.
    EXPECT_FALSE(none.Add(1.0f));
}

TEST(MovingAverage, ResizeKeepsOldestFirst) {
    struct Case {
        std::uint16_t to;
        std::vector<float> kept;
        float mean;
    };
    // Each case starts from a ring of 3 that has wrapped. Growing to 5 keeps all three, with mean
    // 15 / 3 = 5. Shrinking to 2 drops the oldest, 4, with mean 11 / 2 = 5.5.
    for (const Case& c : {Case{5, {4, 5, 6}, 5.0f}, Case{2, {5, 6}, 5.5f}}) {
        CMovingAverage avg(3);
        for (float x : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) avg.Add(x); // wrapped: holds 4, 5, 6
        ASSERT_TRUE(avg.SetCapacity(c.to));
        EXPECT_EQ(avg.Samples(), c.kept) << c.to;
        EXPECT_FLOAT_EQ(avg.GetMean(), c.mean) << c.to;
    }
    CMovingAverage partial(4);
    partial.Add(1);
    partial.Add(2);
    partial.Add(3);
    // A ring that has not yet filled keeps its first samples when shrunk: 1 and 2 stay and 3 is
    // dropped.
    ASSERT_TRUE(partial.SetCapacity(2));
    EXPECT_EQ(partial.Samples(), (std::vector<float>{1, 2}));
    partial.Add(10); // the shrunk ring is full: 1 leaves
    EXPECT_FLOAT_EQ(partial.GetMean(), 6.0f);
}

TEST(RingStatistics, MeanStdDevMinMax) {
    CRingStatistics s(8);
    // The expected values trace as follows: the sum is 40 over 8 samples, so the mean is 5; the
    // squared deviations sum to 32; 32 / 7 ≈ 4.571 and its square root ≈ 2.138. That is the n − 1
    // form, since 32 / 8 would give exactly 2.
    for (double x : {2, 4, 4, 4, 5, 5, 7, 9}) s.Add(x);
    EXPECT_DOUBLE_EQ(s.GetMean(), 5.0);
    EXPECT_NEAR(s.GetStdDev(), 2.138f, 0.001f);
    EXPECT_EQ(s.m_dMin, 2.0);
    EXPECT_EQ(s.m_dMax, 9.0);
    // The ring of 8 is full, so the new 3 pushes out the oldest 2, and the minimum is taken over
    // the held samples only.
    s.Add(3); // 2 leaves
    EXPECT_EQ(s.m_dMin, 3.0);

    CRingStatistics single(5);
    single.Add(3.0);
    // With one sample n − 1 is zero, and the expected result is 0 rather than a division by zero.
    EXPECT_EQ(single.GetStdDev(), 0.0f);
    CRingStatistics equal(5);
    for (int i = 0; i < 5; ++i) equal.Add(0.1);
    const float sd = equal.GetStdDev(); // a rounding residue, never a NaN from a negative one
    EXPECT_FALSE(std::isnan(sd));
    EXPECT_LT(sd, 1e-6f);
    CRingStatistics exact(3);
    for (int i = 0; i < 3; ++i) exact.Add(4.0);
    EXPECT_EQ(exact.GetStdDev(), 0.0f);
}

TEST(CalcAngle, FoldsByQuadrant) {
    constexpr float pi = std::numbers::pi_v<float>;
    // The expected values show the folding. Both (1, −1) and (−1, 1) give +π/4, and only the (±1,
    // 0) axis cases keep a sign.
    EXPECT_FLOAT_EQ(CalcAngle(1, 0), pi / 2);
    EXPECT_FLOAT_EQ(CalcAngle(-1, 0), -pi / 2);
    EXPECT_FLOAT_EQ(CalcAngle(1, 1), pi / 4);
    EXPECT_FLOAT_EQ(CalcAngle(1, -1), pi / 4);
    EXPECT_FLOAT_EQ(CalcAngle(-1, 1), pi / 4);
}

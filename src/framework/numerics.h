#pragma once
// Small numeric building blocks: a moving average of floats, ring statistics of doubles (mean,
// sample standard deviation, minimum, maximum) and an arc tangent folded by quadrant.
#include <cstdint>
#include <vector>

class CMovingAverage {
public:
    explicit CMovingAverage(std::uint16_t capacity = 0);
    bool Add(float x);
    float GetMean() const;
    void Reset();
    // Keeps the newest samples that fit, oldest first; false when no memory could be had.
    bool SetCapacity(std::uint16_t n);
    std::uint16_t GetCapacity() const { return m_nCapacity; }
    // The samples held, oldest first.
    std::vector<float> Samples() const;

private:
    std::uint16_t m_nCapacity = 0;
    std::uint16_t m_nCount = 0;
    bool m_bFull = false;
    float m_fSum = 0.0f;
    std::vector<float> m_samples;
};

class CRingStatistics {
public:
    explicit CRingStatistics(std::uint16_t capacity = 0);
    bool Add(double x);
    double GetMean() const;
    float GetStdDev() const;
    void Reset();
    std::uint16_t GetCapacity() const { return m_nCapacity; }

    double m_dMin = 0.0;
    double m_dMax = 0.0;

private:
    std::uint16_t m_nCapacity = 0;
    std::uint16_t m_nCount = 0;
    bool m_bFull = false;
    double m_dSum = 0.0;
    double m_dSumSq = 0.0;
    std::vector<double> m_values;
    std::vector<double> m_squares;
};

// atan2(y, x) folded into [0, pi/2] for y >= 0 or x >= 0; +-pi/2 when |x| < 0.00001.
float CalcAngle(float y, float x);

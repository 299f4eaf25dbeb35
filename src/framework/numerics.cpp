/*
 * Keeps fixed-size rings of recent samples with running sums. CMovingAverage gives the mean of the
 * last N floats; CRingStatistics gives the mean, sample standard deviation, minimum and maximum of
 * the last N doubles. Each keeps a next-slot index and a full flag. Each new value is added to the
 * sums, and once the ring has wrapped, the value it overwrites is subtracted. A failed allocation
 * leaves capacity 0, on which Add answers false.
 */
#include "framework/numerics.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

CMovingAverage::CMovingAverage(std::uint16_t capacity) : m_nCapacity(capacity) {
    try {
        m_samples.assign(capacity, 0.0f);
    } catch (const std::bad_alloc&) {
        m_nCapacity = 0;
    }
    Reset();
}

void CMovingAverage::Reset() {
    m_fSum = 0.0f;
    m_nCount = 0;
    m_bFull = false;
}

bool CMovingAverage::Add(float x) {
    if (m_samples.empty()) return false;
    if (m_nCapacity == 1) {
        m_bFull = true;
        m_fSum = x;
        m_samples[0] = x;
        return true;
    }
    // m_nCount is the next slot to write. Reaching the end wraps it to 0 and marks the ring full;
    // after that, each write first removes the overwritten value from the sum. For example,
    // capacity 3 with 1, 2, 3 holds sum 6; adding 4 wraps, subtracts 1 and leaves sum 9, mean 3.
    if (m_nCount >= m_nCapacity) {
        m_bFull = true;
        m_nCount = 0;
    }
    if (m_bFull) m_fSum -= m_samples[m_nCount];
    m_samples[m_nCount++] = x;
    m_fSum += x;
    return true;
}

float CMovingAverage::GetMean() const {
    if ((m_bFull || m_nCount != 0) && m_nCapacity > 1)
        return m_bFull ? m_fSum / static_cast<float>(m_nCapacity) : m_fSum / static_cast<float>(m_nCount);
    return m_fSum;
}

std::vector<float> CMovingAverage::Samples() const {
    std::vector<float> out;
    if (m_nCapacity == 1) {
        if (m_bFull) out.push_back(m_samples[0]);
        return out;
    }
    if (m_bFull) {
        // In a full ring the oldest value sits at the next slot: {4, 2, 3} with m_nCount 1 gives
        // 2, 3, 4, oldest first.
        for (unsigned i = 0; i < m_nCapacity; ++i) out.push_back(m_samples[(m_nCount + i) % m_nCapacity]);
    } else {
        out.assign(m_samples.begin(), m_samples.begin() + m_nCount);
    }
    return out;
}

bool CMovingAverage::SetCapacity(std::uint16_t n) {
    if (n == m_nCapacity) return true;
    if (n == 0) {
        m_samples.clear();
        m_nCapacity = 0;
        m_nCount = 0;
        m_bFull = false;
        return true;
    }
    std::vector<float> fresh;
    try {
        fresh.assign(n, 0.0f);
    } catch (const std::bad_alloc&) {
        m_samples.clear();
        m_nCapacity = 0;
        Reset();
        return false;
    }
    if (m_nCapacity == 0) {
        Reset();
    } else {
        const std::vector<float> held = Samples();
        const std::size_t keep = std::min<std::size_t>(held.size(), n);
        // Growing keeps everything; shrinking a full ring keeps the newest, an unwrapped one its first.
        const std::size_t first = (m_bFull && held.size() > n) ? held.size() - n : 0;
        // The sum is rebuilt from the kept values alone.
        m_fSum = 0.0f;
        for (std::size_t i = 0; i < keep; ++i) {
            fresh[i] = held[first + i];
            m_fSum += fresh[i];
        }
        m_nCount = static_cast<std::uint16_t>(keep);
    }
    m_samples = std::move(fresh);
    m_nCapacity = n;
    // A ring filled exactly to its new size counts as full, so the next Add wraps and overwrites
    // the oldest value.
    m_bFull = m_nCount >= n;
    return true;
}

CRingStatistics::CRingStatistics(std::uint16_t capacity) : m_nCapacity(capacity) {
    try {
        m_values.assign(capacity, 0.0);
        m_squares.assign(capacity, 0.0);
    } catch (const std::bad_alloc&) {
        m_values.clear();
        m_squares.clear();
        m_nCapacity = 0;
    }
    Reset();
}

void CRingStatistics::Reset() {
    m_nCount = 0;
    m_bFull = false;
    m_dMin = m_dMax = 0.0;
    m_dSum = m_dSumSq = 0.0;
}

bool CRingStatistics::Add(double x) {
    if (m_values.empty()) return false;
    if (m_nCapacity == 1) {
        m_bFull = true;
        m_dSum = x;
        m_values[0] = x;
        m_dSumSq = m_squares[0] = x * x;
        m_dMin = m_dMax = x;
        return true;
    }
    if (m_nCount >= m_nCapacity) {
        m_bFull = true;
        m_nCount = 0;
    }
    if (m_bFull) {
        m_dSum -= m_values[m_nCount];
        m_dSumSq -= m_squares[m_nCount];
    }
    m_values[m_nCount] = x;
    m_squares[m_nCount] = x * x;
    m_dSum += x;
    m_dSumSq += x * x;
    // Minimum and maximum are rescanned over every held value, since the overwritten value may
    // have been the extreme. held is counted before m_nCount moves on.
    const unsigned held = m_bFull ? m_nCapacity : m_nCount + 1u;
    m_dMin = m_dMax = x;
    for (unsigned i = 0; i < held; ++i) {
        m_dMin = std::min(m_dMin, m_values[i]);
        m_dMax = std::max(m_dMax, m_values[i]);
    }
    ++m_nCount;
    return true;
}

double CRingStatistics::GetMean() const {
    if ((m_bFull || m_nCount != 0) && m_nCapacity > 1) return m_bFull ? m_dSum / m_nCapacity : m_dSum / m_nCount;
    return m_dSum;
}

float CRingStatistics::GetStdDev() const {
    const unsigned n = m_bFull ? m_nCapacity : m_nCount;
    if (n < 2) return 0.0f;
    // Computes the sample variance from the running sums, with n − 1 as the divisor: 1, 2, 3 give
    // (14 − 36/3)/2 = 1. Rounding can push it to zero or below, which gives 0.
    const double v = (m_dSumSq - m_dSum * m_dSum / n) / (n - 1);
    return v <= 0.0 ? 0.0f : static_cast<float>(std::sqrt(v));
}

float CalcAngle(float y, float x) {
    constexpr float kPi = std::numbers::pi_v<float>;
    // An x within 0.00001 of zero gives ±π/2 by the sign of y, without calling atan2.
    if (std::fabs(x) < 0.00001f) return y >= 0.0f ? kPi / 2 : -kPi / 2;
    const float t = std::atan2(y, x);
    if (y >= 0.0f) return x < 0.0f ? kPi - t : t;
    return x < 0.0f ? t - kPi : -t;
}

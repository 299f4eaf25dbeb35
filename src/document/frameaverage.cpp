#include "document/frameaverage.h"

void AccumulateFrame(std::uint16_t* frame, std::uint32_t* sums, std::size_t count, int n, int averaged) {
    if (n <= 1 || averaged < 1 || averaged > n) return;
    if (averaged == 1) {
        for (std::size_t i = 0; i < count; ++i) sums[i] = frame[i];
        return;
    }
    if (averaged < n) {
        for (std::size_t i = 0; i < count; ++i) sums[i] += frame[i];
        return;
    }
    // The last frame of the run: add it and round half up. The quotient is taken in double,
    // exact for every 32-bit sum.
    const double div = static_cast<double>(n);
    const double half = static_cast<double>(n / 2);
    for (std::size_t i = 0; i < count; ++i) {
        const double sum = static_cast<double>(sums[i]) + static_cast<double>(frame[i]);
        frame[i] = static_cast<std::uint16_t>(static_cast<std::uint32_t>((sum + half) / div));
    }
}

bool AverageStep(int& averaged, int n) {
    if (averaged < n) {
        ++averaged;
        return false;
    }
    averaged = 1;
    return true;
}

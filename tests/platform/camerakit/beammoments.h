#pragma once
// Centroid and second-moment widths of a frame region, background subtracted: what the tests
// measure the simulated beam with.
#include <cmath>
#include <cstdint>
#include <vector>

struct Moments {
    double cx = 0, cy = 0;   // centroid, pixels
    double d4x = 0, d4y = 0; // 4-sigma diameters along x and y
    double sum = 0;
    int peak = 0;
};

inline Moments MeasureBeam(const std::uint16_t* p, int width, int x0, int y0, int x1, int y1, double background) {
    Moments m;
    double sx = 0, sy = 0, sxx = 0, syy = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int raw = p[std::size_t(y) * width + x];
            m.peak = std::max(m.peak, raw);
            const double v = raw - background;
            if (v <= 3.0 * 1.2 + 2) continue; // ignore the noise floor
            m.sum += v;
            sx += v * x;
            sy += v * y;
            sxx += v * x * x;
            syy += v * y * y;
        }
    if (m.sum <= 0) return m;
    m.cx = sx / m.sum;
    m.cy = sy / m.sum;
    m.d4x = 4.0 * std::sqrt(sxx / m.sum - m.cx * m.cx);
    m.d4y = 4.0 * std::sqrt(syy / m.sum - m.cy * m.cy);
    return m;
}

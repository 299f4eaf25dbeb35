/*
 * Turns the document's beam area into a BeamSurface height field, and derives the colour bands,
 * contour values and legend entries that the views draw it with. SampleBeamSurface picks a window
 * near the centroid and samples it at a step set by the resolution. It scales each sample to
 * percent of the larger axis peak above baseline, or to dB of it, and lays out grid coordinates
 * that keep the area's aspect. The mapping, iso-value and legend functions read either the fixed
 * dB levels, placed by PercentOfDb at the surface's dB full scale, or the clip levels of C3dData,
 * held in tenths of a percent.
 */
#include "views/view3d/beamsurface.h"

#include "framework/zelkdoc.h"
#include "views/view3d/view3ddata.h"

#include <algorithm>
#include <cmath>

namespace {

// The fixed dB levels of the logarithmic scale, highest first, coloured like the defaults.
constexpr int kDbLevels[C3dData::kDefaultLevelCount] = {0, -3, -5, -10, -13, -20, -23, -30, -33};

// Maps a dB level onto the percent scale, where 0 dB is 100 %: at a dB full scale of 30, -3 gives
// 27 × 100 / 30 = 90 and -33 gives -10. A zero full scale puts 0 dB at 0 and every lower level
// below it.
float PercentOfDb(int level, float dbFullScale) {
    return dbFullScale > 0.0f ? (float(level) + dbFullScale) * 100.0f / dbFullScale : float(level) * 100.0f;
}

} // namespace

// Starts at 0, so an empty grid, or one with only negative values, yields 0.
float BeamSurface::MaxValue() const {
    float m = 0.0f;
    for (float v : values) m = std::max(m, v);
    return m;
}

// One more than the span divided by 144, 72 or 48: a span of 500 at High gives 500 / 144 + 1 = 4.
// A negative span gives 1, so the step is never 0.
int SampleStep(int span, int resolution) {
    static constexpr int kDivisors[3] = {144, 72, 48};
    return std::max(0, span) / kDivisors[std::clamp(resolution, 0, 2)] + 1;
}

bool SampleBeamSurface(CZelkDoc* doc, int resolution, bool logScale, BeamSurface* out) {
    if (!doc || !out) return false;
    RECT area{};
    doc->GetBeamAreaRect(&area);
    // The width and height are read as unsigned 16-bit values, so the checks below see them in
    // 0..65535.
    const int w = static_cast<std::uint16_t>(area.right - area.left);
    const int h = static_cast<std::uint16_t>(area.bottom - area.top);
    if (w < 2 || h < 2) return false;
    const int cx = doc->GetCentroidPx(0), cy = doc->GetCentroidPx(1);
    if (cx < 5 || cx > w - 5 || cy < 5 || cy > h - 5) return false;
    const float px = doc->GetPixelSizeUm(0), py = doc->GetPixelSizeUm(1);
    if (!(px >= 1e-6f) || !(py >= 1e-6f)) return false;
    const int widthUm = static_cast<int>(float(w) * px), heightUm = static_cast<int>(float(h) * py);
    if (widthUm < 1 || heightUm < 1) return false;
    // A component left at 0 means the frame does not clip the window on that axis.
    int frame[2] = {0, 0};
    doc->GetFrameSize(frame);

    BeamSurface s;
    s.areaWidthUm = widthUm;
    s.areaHeightUm = heightUm;
    // The window starts at the area's corner, moved toward the origin when the centroid lies
    // past the middle, so that the beam sits nearer the window's middle.
    s.startX = std::max(0, cx > w / 2 ? area.left + w / 2 - cx : area.left);
    s.startY = std::max(0, cy > h / 2 ? area.top + h / 2 - cy : area.top);
    s.spanX = std::min(static_cast<int>(float(widthUm) / px), w - 1);
    s.spanY = std::min(static_cast<int>(float(heightUm) / py), h - 1);
    // The window stays inside the frame.
    if (frame[0] > 0) s.spanX = std::max(0, std::min(s.spanX, frame[0] - 1 - s.startX));
    if (frame[1] > 0) s.spanY = std::max(0, std::min(s.spanY, frame[1] - 1 - s.startY));
    s.stepX = SampleStep(s.spanX, resolution);
    s.stepY = SampleStep(s.spanY, resolution);
    s.nX = std::min(s.spanX / s.stepX + 1, BeamSurface::kMaxSamples);
    s.nY = std::min(s.spanY / s.stepY + 1, BeamSurface::kMaxSamples);
    if (s.nX < 2 || s.nY < 2) return false;
    // The span is cut to a whole number of steps, so the last sample lies exactly on the grid: a
    // span of 499 at High gives step 4, 125 points and a span of 496.
    s.spanX = (s.nX - 1) * s.stepX;
    s.spanY = (s.nY - 1) * s.stepY;
    s.samples.assign(std::size_t(s.nX) * std::size_t(s.nY), 0);
    doc->ExtractImage(s.startX, s.startX + s.spanX, s.stepX, s.startY, s.startY + s.spanY, s.stepY, true,
                      s.samples.data());

    // The full scale is the larger axis peak above baseline, at least 1, so the percent scaling
    // below never divides by 0.
    int fs = 1;
    for (int axis = 0; axis < 2; ++axis)
        fs = std::max(fs, int(static_cast<std::uint16_t>(doc->GetPeakValueAxis(axis) - doc->GetBaseline(axis))));
    s.fullScale = float(fs);
    // A full scale of 1 has 0 dB: the dB values are then all 0, never 0/0.
    s.dbFullScale = fs > 1 ? 10.0f * std::log10(float(fs)) : 0.0f;

    // The longer side spans kGridSpan units and the other follows the ratio of the micrometre
    // sizes, so nY × dy = 150 × heightUm / widthUm: 2000 by 1000 µm gives a grid 150 wide and 75
    // high, whatever the point counts.
    if (widthUm > heightUm) {
        s.dx = BeamSurface::kGridSpan / float(s.nX);
        s.dy = s.dx * (float(heightUm) * float(s.nX)) / (float(widthUm) * float(s.nY));
    } else {
        s.dy = BeamSurface::kGridSpan / float(s.nY);
        s.dx = s.dy * (float(widthUm) * float(s.nY)) / (float(heightUm) * float(s.nX));
    }
    s.x.resize(std::size_t(s.nX));
    s.y.resize(std::size_t(s.nY));
    // Coordinates centre on point nX / 2: 125 points run from -62 dx to 62 dx.
    for (int i = 0; i < s.nX; ++i) s.x[std::size_t(i)] = float(i - s.nX / 2) * s.dx;
    for (int j = 0; j < s.nY; ++j) s.y[std::size_t(j)] = float(j - s.nY / 2) * s.dy;

    const int maxCount = std::max<int>(1, doc->GetMaxCount());
    s.values.resize(s.samples.size());
    for (int j = 0; j < s.nY; ++j) {
        const std::uint16_t* row = s.samples.data() + std::size_t(j) * std::size_t(s.nX);
        // Sample row j, counted from the area's top, lands in values row nY - 1 - j.
        float* dst = s.values.data() + std::size_t(s.nY - 1 - j) * std::size_t(s.nX);
        for (int i = 0; i < s.nX; ++i) {
            // Each sample is read as a signed 16-bit count.
            const int c = static_cast<std::int16_t>(row[i]);
            if (logScale) {
                // Counts of 0 or 1 take 0 dB; with a full scale of 1000 (30 dB), a count of 100
                // gives 20 dB, which is 66.7 %.
                float db = c > 1 ? 10.0f * std::log10(float(c)) : 0.0f;
                db = std::clamp(db, 0.0f, s.dbFullScale);
                dst[i] = s.dbFullScale > 0.0f ? db * 100.0f / s.dbFullScale : 0.0f;
            } else {
                // Counts are clamped to 0..GetMaxCount before scaling, so a count of 500 at a full
                // scale of 1000 gives 50 %.
                dst[i] = float(std::clamp(c, 0, maxCount)) * 100.0f / s.fullScale;
            }
        }
    }
    *out = std::move(s);
    return true;
}

// COLORREF keeps red in the low byte, so 0x0000FF becomes pure red.
QRgb RgbFromRef(std::uint32_t ref) { return qRgb(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF)); }

std::vector<LevelBand> PercentMapping(const C3dData& data, bool logScale, float dbFullScale) {
    std::vector<LevelBand> bands;
    // The first band starts at 0 in the lowest level's colour; then each fixed level, from -33 dB
    // up to 0 dB, adds its band at PercentOfDb.
    if (logScale) {
        const int n = C3dData::kDefaultLevelCount;
        bands.push_back({0.0f, RgbFromRef(C3dData::kDefaultColors[n - 1])});
        for (int i = n - 1; i >= 0; --i)
            bands.push_back({PercentOfDb(kDbLevels[i], dbFullScale), RgbFromRef(C3dData::kDefaultColors[i])});
        return bands;
    }
    const int n = std::min<int>(data.m_nLevelCount, C3dData::kMaxLevels);
    // With no clip levels, every value maps to white.
    if (n == 0) return {{0.0f, qRgb(255, 255, 255)}};
    // Levels are taken from the last index to the first and read in tenths of a percent: 500
    // starts a band at 50 %.
    bands.push_back({0.0f, RgbFromRef(data.m_acrLevelColors[n - 1])});
    for (int i = n - 1; i >= 0; --i)
        bands.push_back({float(data.m_anLevels[i]) / 10.0f, RgbFromRef(data.m_acrLevelColors[i])});
    return bands;
}

std::vector<float> IsoValues(const C3dData& data, bool logScale, float dbFullScale) {
    std::vector<float> v;
    if (logScale) {
        for (int i = C3dData::kDefaultLevelCount - 1; i >= 0; --i) v.push_back(PercentOfDb(kDbLevels[i], dbFullScale));
    } else {
        for (int i = std::min<int>(data.m_nLevelCount, C3dData::kMaxLevels) - 1; i >= 0; --i)
            v.push_back(float(data.m_anLevels[i]) / 10.0f);
    }
    // Sorting and dropping duplicates leaves one contour per distinct value, so two clip levels
    // both at 50 % draw one line.
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// The binary search assumes the bands ordered by their start; a value below the first start takes
// the first band's colour.
QRgb BandColour(const std::vector<LevelBand>& bands, float value) {
    if (bands.empty()) return qRgb(0, 0, 0);
    // The last band that starts at or below the value; equal starts: the later band wins.
    auto it =
        std::upper_bound(bands.begin(), bands.end(), value, [](float v, const LevelBand& b) { return v < b.from; });
    return it == bands.begin() ? bands.front().colour : std::prev(it)->colour;
}

QString LegendTitle(bool logScale) { return logScale ? QStringLiteral("Level (dB)") : QStringLiteral("ClipLevels(%)"); }

// The third argument is unused. Log-scale entries list the fixed dB levels from -33 up to 0;
// linear ones list the clip levels in percent with one decimal, 500 giving 50.0.
std::vector<LegendEntry> LegendEntries(const C3dData& data, bool logScale, float) {
    std::vector<LegendEntry> out;
    if (logScale) {
        for (int i = C3dData::kDefaultLevelCount - 1; i >= 0; --i)
            out.push_back({QString::number(kDbLevels[i]), RgbFromRef(C3dData::kDefaultColors[i])});
        return out;
    }
    for (int i = std::min<int>(data.m_nLevelCount, C3dData::kMaxLevels) - 1; i >= 0; --i)
        out.push_back({QString::number(data.m_anLevels[i] / 10.0, 'f', 1), RgbFromRef(data.m_acrLevelColors[i])});
    return out;
}

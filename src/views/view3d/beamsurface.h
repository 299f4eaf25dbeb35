#pragma once
// The beam area of the current frame as a height field for the 3D profile and the contour map:
// sampled on a grid of at most 164 × 164 points whose step follows the window's resolution,
// scaled to percent of the beam's full scale (or to dB of it), with the colour bands of the
// clip levels (or of the fixed dB levels).
#include <QRgb>
#include <QString>
#include <cstdint>
#include <vector>

class CZelkDoc;
struct C3dData;

// One band of a colour mapping: values from `from` (up to the next band's) take `colour`.
struct LevelBand {
    float from;
    QRgb colour;
};

struct BeamSurface {
    static constexpr int kMaxSamples = 164;
    // The longer side of the area spans this many grid units.
    static constexpr float kGridSpan = 150.0f;

    int nX = 0, nY = 0;         // grid points across and down
    int startX = 0, startY = 0; // frame pixel of the first sample
    int stepX = 1, stepY = 1;   // pixels between samples
    int spanX = 0, spanY = 0;   // pixels from the first sample to the last
    int areaWidthUm = 0, areaHeightUm = 0;
    float fullScale = 1.0f;     // counts of 100 %
    float dbFullScale = 0.0f;   // 10 log10 of the full scale, 0 for a full scale of 1
    float dx = 0.0f, dy = 0.0f; // grid spacing
    std::vector<float> x, y;    // grid coordinates, nX and nY of them
    // Percent of the full scale (the dB scale mapped onto 0..100), grid row r (row 0 is the
    // area's bottom) at r × nX.
    std::vector<float> values;
    std::vector<std::uint16_t> samples; // the sampled pixels, row 0 the area's top

    float ValueAt(int column, int row) const {
        return values[std::size_t(row) * std::size_t(nX) + std::size_t(column)];
    }
    float MaxValue() const;
};

// The steps of the sampling for a span of `span` pixels at `resolution` (0 High, 1 Medium,
// 2 Low; anything else is taken as the nearest of those).
int SampleStep(int span, int resolution);

// Samples the document's beam area into `out`. False, leaving `out` as it was, when the data
// cannot be shown: an area under 2 × 2 pixels, a centroid within 5 pixels of its edge, a pixel
// size under 1e-6 µm or an area under 1 µm.
bool SampleBeamSurface(CZelkDoc* doc, int resolution, bool logScale, BeamSurface* out);

// The colour mapping over percent values: for the clip levels of `data`, or for the fixed dB
// levels at `dbFullScale`. Bands ascend; the first starts at 0.
std::vector<LevelBand> PercentMapping(const C3dData& data, bool logScale, float dbFullScale);
// The values contour lines are drawn at (percent), ascending, each once.
std::vector<float> IsoValues(const C3dData& data, bool logScale, float dbFullScale);

// The legend: its title and its entries from the lowest up (value text, colour).
struct LegendEntry {
    QString text;
    QRgb colour;
};
QString LegendTitle(bool logScale);
std::vector<LegendEntry> LegendEntries(const C3dData& data, bool logScale, float dbFullScale);

// The colour of a COLORREF (0x00BBGGRR).
QRgb RgbFromRef(std::uint32_t ref);
// The band colour of `value` under `bands`.
QRgb BandColour(const std::vector<LevelBand>& bands, float value);

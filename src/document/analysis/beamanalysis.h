#pragma once
// The analysis of one frame inside the beam area: the work image, peak pixel, moments,
// centroid, ellipse angles, the widths at every registered clip level, the flat-top values
// inside the energy ROI, and the two profiles with their Gaussian fit. The arithmetic is the
// beam library's; this unit decides what is handed over, in which order, and keeps the results.
// Nothing here allocates per frame once the first frame has been analysed.
#include "document/frame/beamimage.h"
#include "platform/mirovex/mirovex.h"
#include "platform/types/geometry.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

// One registered clip level: the widths of both axes (µm once stored) and who asked for it.
struct ClipWidthEntry {
    std::array<float, 2> width{};
    std::vector<std::uintptr_t> owners;
};

// The clip levels the views and the document have registered, keyed by the level in tenths
// of a percent. A level lives while at least one owner holds it.
class CClipLevels {
public:
    using Map = std::map<std::uint16_t, ClipWidthEntry>;

    // A known key gains the owner once; a new key starts with widths 0.
    void Add(std::uint16_t key, std::uintptr_t owner);
    // The owner lets go of the key; a key without owners is dropped.
    void Remove(std::uint16_t key, std::uintptr_t owner);
    const ClipWidthEntry* Find(std::uint16_t key) const;
    // The stored width of the key and axis (0 or 1), 0 when the key is not registered.
    float Width(int axis, std::uint16_t key) const;
    void ClearWidths();
    bool IsEmpty() const { return m_map.empty(); }
    Map& Entries() { return m_map; }
    const Map& Entries() const { return m_map; }

private:
    Map m_map;
};

// What the analysis of one frame depends on, gathered by the document.
struct AnalysisInput {
    int nFlags = 1;     // moments flags: 1, or 3 for elliptic analysis or 4-sigma widths
    int nThreshold = 0; // the pixel threshold of the moments, widths and profiles
    int nIsoMethod = 1; // 1 slit scan, 2 encircled energy, else 4-sigma
    bool bElliptic = false;
    bool bBeamFound = true; // the analysis measures only while a beam was found
    std::array<float, 2> fPixelSizeUm{1.0f, 1.0f};
    // Flat top.
    bool bFlatTop = false;
    float fFlatTopThreshold = 0.0f; // fraction of the work image's peak
    int nFlatTopFloor = 0;          // the flat-top level is never below this count
    RECT rcRoi{};                   // the energy ROI relative to the beam area
    int nRoiShape = 0;              // 2 ellipse and 3 circle measure inside the inscribed ellipse
    float fEnergyPerCm2 = 0.0f;     // scale of minimum, maximum and mean; 0 leaves counts
};

// The results of the last analysis.
struct BeamResults {
    static constexpr float kHalfPi = 1.5707964f;
    std::int64_t nTotalCounts = 0;
    std::array<float, 2> fCentroid{}; // pixels relative to the beam area
    std::array<float, 2> fEllipseAngles{0.0f, kHalfPi};
    std::int16_t nAreaMax = 0; // highest pixel of the work image
    POINT ptPeak{};            // its position, rows from the top
    FlatTopResults flatTop{};
    int nWidth = 0; // work image size (0 x 0: none was cut)
    int nHeight = 0;
    MirovexMoments moments{};

    // The centroid rounded to whole pixels.
    POINT RoundedCentroid() const {
        return {static_cast<std::int32_t>(fCentroid[0] + 0.5f), static_cast<std::int32_t>(fCentroid[1] + 0.5f)};
    }
};

// The profile buffers one analysis or one crosshair change writes.
struct ProfileSet {
    std::array<std::int16_t*, 2> profile{}; // PROFILE_CAPACITY samples each
    std::array<std::uint16_t, 2>* length = nullptr;
    std::array<std::int16_t*, 2> fit{}; // PROFILE_CAPACITY samples each
    std::array<float, 2>* coef = nullptr;
};

// The flat-top level: the fraction of the peak (rounded up in single precision), kept between
// `floor` and the peak.
int FlatTopLevel(float fraction, int peak, int floor);

// The first of the highest pixels (rows from the top, then columns from the left) when it is
// above `value`: it becomes `value` and its position `at`; otherwise both stay and the answer
// is false.
bool FindPeakPixel(const std::int16_t* image, int width, int height, std::int16_t& value, POINT& at);

// The work image and its peak in one pass: `rc` of the frame cut and corrected into dst as
// CutImage cuts it, and the first of its highest pixels, when it is above `value`, as
// FindPeakPixel finds it (both stay otherwise). False, and 0 x 0, when nothing of `rc` lies in
// the frame.
bool CutWorkImage(const FrameView& frame, const PixelCorrection& corr, const RECT& rc, std::int16_t* dst, int* width,
                  int* height, std::int16_t& value, POINT& at);

class CBeamAnalysis {
public:
    // Analyses `area` of `frame` (columns left .. right - 1, rows top .. bottom - 1) into
    // `results` and the widths of `levels`. `computed` (null when the document has no profile
    // buffers, which ends the analysis after clearing the results) is emptied. `work` and `roi`
    // hold a whole frame's pixels. True when the beam was measured to the end, so that the
    // profiles are due.
    bool Analyze(const FrameView& frame, const PixelCorrection& corr, const RECT& area, const AnalysisInput& in,
                 std::int16_t* work, std::int16_t* roi, CClipLevels& levels, const ProfileSet* computed,
                 BeamResults& results);

private:
    void MeasureWidths(const std::int16_t* work, const AnalysisInput& in, BeamResults& r, CClipLevels& levels);

    std::vector<std::uint16_t> m_keys; // scratch of the registered keys, kept between frames
    std::vector<float> m_widths[2];
    std::vector<std::int16_t> m_region; // the beam's integration area cut out of the work image
};

// Both profiles through `point` of the work image (W x H) along angles[0] and angles[1], into
// `out`: slit sums when `slit`, else pinhole cuts; then, when `fit`, the Gaussian fit of each.
// False when a scan fails or there is no work image.
bool MakeProfiles(bool slit, const std::int16_t* work, int width, int height, POINT point, const float angles[2],
                  int threshold, bool fit, const ProfileSet& out);

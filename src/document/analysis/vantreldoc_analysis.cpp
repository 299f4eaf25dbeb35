// The measurement document's beam analysis, beam area, AutoTrack and crosshair: the document
// gathers settings and buffers and hands them to the analysis and beam-area components.
#include "document/vantreldoc.h"

#include "framework/commands.h"
#include "framework/windowkinds.h"
#include "framework/zelkframe.h"
#include "framework/zelkview.h"

#include <QLabel>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Any axis other than 1 is taken as axis 0, so an out-of-range axis reads the x values rather than
// failing.
int AxisIndex(int nAxis) { return nAxis == 1 ? 1 : 0; }

RECT BeamAreaUm(const RECT& r, float px, float py) {
    return {static_cast<std::int32_t>(float(r.left) * px), static_cast<std::int32_t>(float(r.top) * py),
            static_cast<std::int32_t>(float(r.right) * px), static_cast<std::int32_t>(float(r.bottom) * py)};
}
} // namespace

// ---- inputs ----

FrameView CVantrelDoc::CurrentFrameView() const { return {m_pCurrentFrame.get(), GetFrameShape()}; }

FrameView CVantrelDoc::GrabFrameView() const { return {m_pGrabBuffer.get(), GetFrameShape()}; }

// The correction is built with a flag for whether the calibration date is valid, plus the
// background type, frame and mean as the document keeps them.
PixelCorrection CVantrelDoc::GetPixelCorrection() const {
    return PixelCorrection::For(m_dtCalibrationStatus == DATE_VALID, m_nBackgroundType, m_pBackground.get(),
                                m_nBackgroundMean);
}

// ---- analysis ----

void CVantrelDoc::AnalyzeFrame(int nFlags) {
    // Gathers the settings into one AnalysisInput, which m_analysis.Analyze receives together with
    // the current frame, the correction and the beam area.
    AnalysisInput in;
    in.nFlags = nFlags;
    in.nThreshold = GetThreshold();
    in.nIsoMethod = m_nIsoMethod;
    in.bElliptic = m_bElliptic != 0;
    // bBeamFound carries m_bAreaChanged, which AutoTrack sets to 1 when it found an area and
    // always sets to 1 while it is off.
    in.bBeamFound = m_bAreaChanged != 0;
    in.fPixelSizeUm = {GetPixelSizeUm(0), GetPixelSizeUm(1)};
    in.bFlatTop = m_bFlatTop != 0;
    if (in.bFlatTop) {
        in.fFlatTopThreshold = m_fFlatTopThreshold;
        in.nFlatTopFloor = m_nThreshold;
        GetEnergyRoi(&in.rcRoi, &in.nRoiShape);
        // Energy per cm² of the sensor pixel (the magnification does not change what a pixel
        // receives).
        if (m_bEnergy && m_fPixelSize > 0.0f) {
            // Example: 6.45 µm pixels give 10000 / 6.45 ≈ 1550 pixels per cm, so the energy per
            // count is multiplied by about 2.4 million pixels per cm².
            const float perCm = 10000.0f / m_fPixelSize;
            in.fEnergyPerCm2 = GetEnergyPerCount() * perCm * perCm;
        }
    }
    // The profiles go into the work buffers. When either buffer is missing, Analyze gets no
    // ProfileSet.
    const bool haveProfiles = m_pWorkProfile[0] && m_pWorkProfile[1];
    const ProfileSet computed{{m_pWorkProfile[0].get(), m_pWorkProfile[1].get()},
                              &m_nProfileLength,
                              {m_pGaussFit[0].get(), m_pGaussFit[1].get()},
                              &m_fGaussCoef};
    const bool measured =
        m_analysis.Analyze(CurrentFrameView(), GetPixelCorrection(), m_rcBeamArea, in, m_pWorkImage.get(),
                           m_pRoiImage.get(), m_mapClipWidths, haveProfiles ? &computed : nullptr, m_beam);
    // m_bAnalysed is set even when nothing was measured, but in that case the profiles are not
    // rebuilt.
    m_bAnalysed = true;
    if (!measured) return;
    // Rebuilds the profiles into the work buffers (bShown false). PublishProfiles swaps them in
    // afterwards.
    if (m_nProfileType == 1) MakeSlitProfiles(false);
    else MakePinholeProfiles(false);
}

void CVantrelDoc::PublishProfiles() {
    // Swapping rather than copying shows the new profile and hands the old shown buffer back for
    // the next frame. An axis with no length keeps its shown profile.
    for (int axis = 0; axis < 2; ++axis)
        if (m_nProfileLength[axis] != 0) std::swap(m_pWorkProfile[axis], m_pProfile[axis]);
    m_nPeakValue = m_beam.nAreaMax;
}

namespace {
// Picks the shown or the work profile buffers. The lengths, Gauss fit curves and coefficients go
// to the same buffers either way.
ProfileSet Buffers(CFrameStore& store, std::array<float, 2>& coef, bool shown) {
    auto& p = shown ? store.m_pProfile : store.m_pWorkProfile;
    return {{p[0].get(), p[1].get()},
            &store.m_nProfileLength,
            {store.m_pGaussFit[0].get(), store.m_pGaussFit[1].get()},
            &coef};
}
} // namespace

bool CVantrelDoc::MakePinholeProfiles(bool bShown) {
    if (!m_bAnalysed) return false;
    POINT pos{};
    // The default angles 0 and π/2 give horizontal and vertical lines; GetCrossHairs overwrites
    // them with the crosshair angles.
    float angles[2] = {0.0f, BeamResults::kHalfPi};
    if (!GetCrossHairs(nullptr, &pos, angles)) return false;
    return MakeProfiles(false, m_pWorkImage.get(), m_beam.nWidth, m_beam.nHeight, pos, angles, GetThreshold(),
                        (m_nGaussFit & 1) != 0, Buffers(*this, m_fGaussCoef, bShown));
}

bool CVantrelDoc::MakeSlitProfiles(bool bShown) {
    if (!m_bAnalysed) return false;
    // Slit profiles run through the rounded centroid along the ellipse angles, whatever the
    // crosshair mode.
    const float angles[2] = {m_beam.fEllipseAngles[0], m_beam.fEllipseAngles[1]};
    return MakeProfiles(true, m_pWorkImage.get(), m_beam.nWidth, m_beam.nHeight, m_beam.RoundedCentroid(), angles,
                        GetThreshold(), (m_nGaussFit & 1) != 0, Buffers(*this, m_fGaussCoef, bShown));
}

void CVantrelDoc::SetProfileType(int nType) {
    // Any type other than 0 or 1 is stored, but no profiles are rebuilt for it.
    m_nProfileType = nType;
    if (nType == 0) {
        MakePinholeProfiles(true);
    } else if (nType == 1) {
        MakeSlitProfiles(true);
        // Switching to slit profiles puts the crosshair into mode 0. SetCrossHairs then rebuilds
        // the slit profiles a second time and notifies the views.
        SetCrossHairs(0, nullptr, nullptr);
    }
}

void CVantrelDoc::AnalyzeCurrentFrame() {
    // Cleared first, so AnalyzeShownFrame does not analyse this frame again.
    m_bShownUnanalysed = false;
    const int flags = AnalysisFlags();
    const bool propagation = m_bRuduRovpagation != 0;
    if (propagation) {
        // The spots are analysed and their peaks updated before the frame analysis.
        AnalyzeSpots(flags);
        UpdateSpotPeaks();
    }
    // The frame analysis runs in both modes (on spot 5 in beam-propagation mode).
    AnalyzeFrame(flags);
    // Must follow AnalyzeFrame, so that the profiles swapped in and the peak value belong to this
    // frame.
    PublishProfiles();
    if (!propagation) UpdateFramePeak();
    NotifyGauges(propagation);
}

void CVantrelDoc::AnalyzeShownFrame() {
    // Only a frame that was shown without analysis is tracked and analysed here;
    // AnalyzeCurrentFrame then clears the flag.
    if (!m_bShownUnanalysed) return;
    AutoTrack(CurrentFrameView());
    AnalyzeCurrentFrame();
}

void CVantrelDoc::OnRecompute() {
    // With neither propagation nor AutoTrack, the area counts as found, as AutoTrack itself sets
    // it when off.
    if (!m_bRuduRovpagation && !m_bAutoTrack) m_bAreaChanged = 1;
    AnalyzeCurrentFrame();
    for (CZelkView* view : GetViews()) view->OnMessage(WM_NEWDATA, 2, 0);
}

// ---- result accessors ----

std::uint16_t CVantrelDoc::GetClipWidthPx(int nAxis, std::uint16_t nKey) {
    const float px = GetPixelSizeUm(nAxis);
    // A zero, negative or NaN pixel size gives 0 instead of dividing by it.
    if (!(px > 0.0f)) return 0;
    // Truncates. Example: 100 µm at 6.45 µm per pixel is 15.5 and gives 15.
    return static_cast<std::uint16_t>(GetClipWidthUm(nAxis, nKey) / px);
}

float CVantrelDoc::GetCentroidUm(int nAxis) {
    const int a = AxisIndex(nAxis);
    const int origin = a == 0 ? m_rcBeamArea.left : m_rcBeamArea.top;
    // The centroid is kept relative to the beam area, so the area's origin is added before
    // scaling. Example: centroid 20.5 with left 100 at 6.45 µm gives 120.5 × 6.45 = 777.2 µm.
    return (m_beam.fCentroid[a] + float(origin)) * GetPixelSizeUm(a);
}

std::uint16_t CVantrelDoc::GetCentroidPx(int nAxis) {
    // Rounds half up, relative to the beam area.
    return static_cast<std::uint16_t>(m_beam.fCentroid[AxisIndex(nAxis)] + 0.5f);
}

float CVantrelDoc::GetPeakPosUm(int nAxis) {
    const int a = AxisIndex(nAxis);
    // The peak is area-relative; adding the area's left or top gives frame pixels before scaling.
    const int pos = a == 0 ? m_beam.ptPeak.x + m_rcBeamArea.left : m_beam.ptPeak.y + m_rcBeamArea.top;
    return float(pos) * GetPixelSizeUm(a);
}

std::int16_t CVantrelDoc::GetPeakPosPx(int nAxis) {
    return static_cast<std::int16_t>(AxisIndex(nAxis) == 0 ? m_beam.ptPeak.x : m_beam.ptPeak.y);
}

float CVantrelDoc::GetEllipticityAt(std::uint16_t nKey) {
    if (!m_bElliptic) return 0.0f;
    const float a = GetClipWidthUm(0, nKey), b = GetClipWidthUm(1, nKey);
    // Widths under 0.001 µm count as unmeasured, which also keeps b / a from dividing by zero.
    if (a < 0.001f || b < 0.001f) return 0.0f;
    return b / a;
}

float CVantrelDoc::GetEccentricityAt(std::uint16_t nKey) {
    if (!m_bElliptic) return 0.0f;
    const float a = GetClipWidthUm(0, nKey), b = GetClipWidthUm(1, nKey);
    if (a < 0.001f || b < 0.001f) return 0.0f;
    // Example: a = 5 and b = 3 give sqrt(25 − 9) / 5 = 0.8. fabs keeps the root real when b is the
    // larger width.
    return std::sqrt(std::fabs(a * a - b * b)) / a;
}

std::int32_t CVantrelDoc::GetPositionUm(int nAxis, int nIndex) {
    const int a = AxisIndex(nAxis);
    const int origin = a == 0 ? m_rcBeamArea.left : m_rcBeamArea.top;
    // Frame µm of area-relative sample nIndex, truncated. Index 0 gives the area's left or top
    // edge.
    return static_cast<std::int32_t>(GetPixelSizeUm(a) * float(nIndex + origin));
}

int CVantrelDoc::GetAreaSizePx(int nAxis) {
    return AxisIndex(nAxis) == 0 ? m_rcBeamArea.right - m_rcBeamArea.left : m_rcBeamArea.bottom - m_rcBeamArea.top;
}

int CVantrelDoc::GetAreaSizeUm(int nAxis) {
    return static_cast<std::uint16_t>(GetPixelSizeUm(AxisIndex(nAxis)) * float(GetAreaSizePx(nAxis)));
}

float* CVantrelDoc::GetEllipseAngles(float* pAngles) {
    if (pAngles) {
        pAngles[0] = m_beam.fEllipseAngles[0];
        pAngles[1] = m_beam.fEllipseAngles[1];
    }
    return pAngles;
}

float* CVantrelDoc::GetCrossHairAngles(float* pAngles) {
    if (!pAngles) return pAngles;
    // User angles apply only in user mode with the elliptic analysis on. Otherwise the crosshair
    // follows the ellipse angles.
    if (m_nCrossHairMode == 2 && m_bElliptic) {
        pAngles[0] = m_fUserAngle[0];
        pAngles[1] = m_fUserAngle[1];
        return pAngles;
    }
    return GetEllipseAngles(pAngles);
}

FlatTopResults* CVantrelDoc::GetFlatTopResults(FlatTopResults* p) {
    if (p) *p = m_beam.flatTop;
    return p;
}

std::int16_t* CVantrelDoc::GetProfile(int nAxis) {
    // Null for an axis outside 0..1 or an empty profile.
    if (nAxis < 0 || nAxis > 1 || m_nProfileLength[nAxis] == 0) return nullptr;
    return m_pProfile[nAxis].get();
}

std::uint16_t CVantrelDoc::GetProfileLength(int nAxis) {
    return (nAxis < 0 || nAxis > 1) ? 0 : m_nProfileLength[nAxis];
}

bool CVantrelDoc::GetGaussFitProfile(int nAxis, std::int16_t* pDest, int nCount) {
    // Needs the fit on (bit 0 of m_nGaussFit), a valid axis, a non-empty profile and a fit buffer.
    // A null pDest still answers true.
    if (!(m_nGaussFit & 1) || nAxis < 0 || nAxis > 1 || m_nProfileLength[nAxis] == 0 || !m_pGaussFit[nAxis])
        return false;
    // The caller's count never reads past the curve.
    const int n = std::clamp(nCount, 0, int(PROFILE_CAPACITY));
    if (pDest && n > 0) std::memcpy(pDest, m_pGaussFit[nAxis].get(), std::size_t(n) * sizeof(std::int16_t));
    return true;
}

float CVantrelDoc::GetGaussFitCoef(int nAxis, int nKind) {
    // Only coefficient kind 1 is kept; any other kind reads 0.
    if (!(m_nGaussFit & 1) || nKind != 1 || nAxis < 0 || nAxis > 1) return 0.0f;
    return m_fGaussCoef[nAxis];
}

std::uint16_t CVantrelDoc::GetProfileCenter(int nAxis) {
    POINT pt{};
    float angles[2] = {0.0f, BeamResults::kHalfPi};
    // Slit profiles centre on the centroid along the ellipse angles. Pinhole profiles use the
    // crosshair and give 0 when it cannot be read.
    if (m_nProfileType == 1) {
        pt = m_beam.RoundedCentroid();
        GetEllipseAngles(angles);
    } else if (!GetCrossHairs(nullptr, &pt, angles)) {
        return 0;
    }
    std::uint16_t index = 0, second = 0;
    // Only the first result of Mirovex_GetLinearCentroid is returned; the second is dropped.
    Mirovex_GetLinearCentroid(angles[AxisIndex(nAxis)], pt.x, pt.y, GetAreaSizePx(0), GetAreaSizePx(1), &index,
                              &second);
    return index;
}

float CVantrelDoc::GetProfileStepUm(int nAxis) {
    if (nAxis < 0 || nAxis > 1) return 0.0f;
    float angles[2] = {0.0f, BeamResults::kHalfPi};
    // The step follows the crosshair angle of this axis. It stays 1 if Mirovex_GetStepSize leaves
    // it unchanged.
    GetCrossHairAngles(angles);
    float step = 1.0f;
    Mirovex_GetStepSize(angles[nAxis], &step);
    return step * GetPixelSizeUm(nAxis);
}

std::uint16_t CVantrelDoc::GetProfileSpanUm(int nAxis) {
    // The span is a 16-bit count of µm: a wide frame of large pixels (16384 x 6.45 µm) spans
    // more, and says the most it can rather than a wrapped-around value.
    const float span = GetProfileStepUm(nAxis) * float(GetProfileLength(nAxis));
    // A zero, negative or NaN span gives 0.
    if (!(span > 0.0f)) return 0;
    return span >= 65535.0f ? std::uint16_t{65535} : static_cast<std::uint16_t>(span);
}

int CVantrelDoc::GetCrossHairEndPoints(POINT* pEnd1, POINT* pEnd2, int x, int y, int width, int height, float fAngle) {
    return Mirovex_GetEndPoints(pEnd1, pEnd2, x, y, width, height, fAngle);
}

// ---- beam area and energy ROI ----

bool CVantrelDoc::GetBeamAreaRect(RECT* pRect) {
    if (!pRect) return false;
    // An empty area is replaced in the document by a frame-sized one and returned, with false to
    // say none had been set.
    if (IsRectEmpty(m_rcBeamArea)) {
        const FrameSize s = GetRotatedSize();
        m_rcBeamArea = {0, 0, s.width - 1, s.height - 1};
        *pRect = m_rcBeamArea;
        return false;
    }
    *pRect = m_rcBeamArea;
    return true;
}

bool CVantrelDoc::SetBeamAreaRect(RECT* pRect) {
    if (!pRect) return false;
    // CheckBeamArea normalises the rectangle and turns an empty one into the whole rotated frame.
    // An area reaching outside the frame is refused and nothing changes.
    if (!CheckBeamArea(pRect, GetRotatedSize())) return false;
    // The energy ROI is refitted into the new area before the area is stored, so the kept ROI
    // belongs to the new area.
    const RECT roi = ::FitRoiInArea(*pRect, m_rcEnergyRoi, m_nRoiShape);
    if (::RectsDiffer(&roi, &m_rcEnergyRoi)) m_rcEnergyRoi = roi;
    m_rcBeamArea = *pRect;
    // The results describe the old area, so the profile builders refuse to run until the next
    // analysis.
    m_bAnalysed = false;

    *pRect = BeamAreaUm(m_rcBeamArea, GetPixelSizeUm(0), GetPixelSizeUm(1));
    // The status pane is left alone while the sample dialog is open.
    if (!m_bSampleDialogOpen) ShowBeamAreaPane();
    return true;
}

void CVantrelDoc::ShowBeamAreaPane() {
    const RECT r = BeamAreaUm(m_rcBeamArea, GetPixelSizeUm(0), GetPixelSizeUm(1));
    // Nothing is shown when there is no main frame or no pane 3.
    if (CZelkFrame* frame = CZelkFrame::Main())
        if (QLabel* pane = frame->GetPane(3))
            pane->setText(QString::asprintf("BA: %d(L), %d(T)  %d(W) \u00d7 %d(H) [\u00b5m]", r.left, r.top,
                                            r.right - r.left, r.bottom - r.top));
}

void CVantrelDoc::SetTurnedBeamArea(RECT rc) {
    // An area that no longer fits after a rotation is cut at the frame edges and set again. If
    // that is refused too, the old area stays.
    if (SetBeamAreaRect(&rc)) return;
    rc = ClampAreaToFrame(rc, GetRotatedSize());
    SetBeamAreaRect(&rc);
}

bool CVantrelDoc::GetEnergyRoi(RECT* pRect, int* pShape) {
    RECT r = m_rcEnergyRoi;
    // With no ROI set, the whole beam area in area-relative pixels is reported, which is empty
    // only when the area is.
    if (IsRectEmpty(r)) r = {0, 0, GetAreaSizePx(0), GetAreaSizePx(1)};
    if (pRect) *pRect = r;
    if (pShape) *pShape = m_nRoiShape;
    return !IsRectEmpty(r);
}

bool CVantrelDoc::SetEnergyRoi(RECT* pRect, int nShape) {
    if (!pRect) return false;
    // A shape from outside the four known ones keeps the present shape.
    if (nShape >= 0 && nShape <= 3) m_nRoiShape = nShape;
    *pRect = ::FitRoiInArea(m_rcBeamArea, *pRect, m_nRoiShape);
    m_rcEnergyRoi = *pRect;
    return true;
}

// ---- AutoTrack ----

bool CVantrelDoc::FindBeamPeak(const FrameView& frame) {
    POINT start{};
    // After a found area, the search starts from the last centroid converted to frame pixels.
    // Otherwise the tracker starts from the largest column and row sums.
    const bool fromCentroid = m_bAreaChanged != 0;
    if (fromCentroid) {
        const POINT c = m_beam.RoundedCentroid();
        start = {c.x + m_rcBeamArea.left, c.y + m_rcBeamArea.top};
    }
    return m_tracker.FindBeamPeak(frame, GetPixelCorrection(), fromCentroid ? &start : nullptr, GetThreshold(),
                                  m_pWorkProfile[0].get(), m_pWorkProfile[1].get());
}

int CVantrelDoc::CountEdgePixels(int left, int top, int right, int bottom, std::uint16_t level, int nDirection) {
    return CBeamTracker::CountEdgePixels(CurrentFrameView(), GetPixelCorrection(), left, top, right, bottom, level,
                                         nDirection);
}

bool CVantrelDoc::AutoTrackArea(const FrameView& frame, RECT* p, int nLevel) {
    if (!p) return false;
    return m_tracker.AutoTrackArea(frame, GetPixelCorrection(), p, nLevel);
}

bool CVantrelDoc::FindBeamInRect(int left, int top, int right, int bottom, RECT* p) {
    if (!p) return false;
    return m_tracker.FindBeamInRect(CurrentFrameView(), GetPixelCorrection(), left, top, right, bottom, GetThreshold(),
                                    TrackLevel(GetThreshold(), GetMaxCount()), p, m_pWorkProfile[0].get(),
                                    m_pWorkProfile[1].get());
}

bool CVantrelDoc::AutoTrack(const FrameView& frame) {
    const int level = TrackLevel(GetThreshold(), GetMaxCount());
    // With AutoTrack off or in propagation mode, the area counts as found and is left as it is.
    if (!m_bAutoTrack || m_bRuduRovpagation) {
        m_bAreaChanged = 1;
        return false;
    }
    RECT next{};
    // In pulsed trigger mode no new peak search runs; AutoTrackArea works from the peak the
    // tracker kept last.
    const bool pulsed = m_nTriggerMode == TRIGGER_PULSED;
    bool found = pulsed;
    if (!pulsed) {
        found = FindBeamPeak(frame);
        if (!found) m_bAreaChanged = 0;
    }
    // m_bAreaChanged records whether an area was found. It decides where the next peak search
    // starts and reaches the analysis as bBeamFound.
    if (found) m_bAreaChanged = AutoTrackArea(frame, &next, level) ? 1 : 0;
    if (!m_bAreaChanged) {
        // No beam: an empty rectangle makes SetBeamAreaRect choose the whole frame.
        RECT whole{};
        SetBeamAreaRect(&whole);
        return false;
    }
    RECT present{};
    if (!GetBeamAreaRect(&present)) return false;
    // The area changes only when an edge moves more than a fifteenth of its size. Example: a
    // 300-pixel-wide area needs a move of over 20 pixels.
    if (!AreaMovedEnough(present, next)) return false;
    SetBeamAreaRect(&next);
    return true;
}

// Propagation mode keeps AutoTrack on, whatever is asked.
void CVantrelDoc::SetAutoTracking(bool bOn) { m_bAutoTrack = (bOn || m_bRuduRovpagation) ? 1 : 0; }

// ---- crosshair ----

bool CVantrelDoc::GetCrossHairs(int* pMode, POINT* pPos, float* pAngles) {
    if (pMode) *pMode = m_nCrossHairMode;
    if (pAngles) GetCrossHairAngles(pAngles);
    if (pPos)
        *pPos = CrossHairPoint(m_nCrossHairMode, m_beam.fCentroid, m_beam.ptPeak, &m_ptUserCross, GetAreaSizePx(0),
                               GetAreaSizePx(1));
    return true;
}

bool CVantrelDoc::SetCrossHairs(int nMode, POINT* pPos, float* pAngles) {
    if (nMode < 0 || nMode > 2) return false;
    m_nCrossHairMode = nMode;
    if (pPos) {
        // The position is area-relative and is checked in frame pixels against the area. A
        // position outside fails after the mode was already stored.
        const int x = pPos->x + m_rcBeamArea.left, y = pPos->y + m_rcBeamArea.top;
        if (x < m_rcBeamArea.left || x >= m_rcBeamArea.right || y < m_rcBeamArea.top || y >= m_rcBeamArea.bottom)
            return false;
        m_ptUserCross = *pPos;
    }
    if (pAngles) {
        m_fUserAngle[0] = pAngles[0];
        m_fUserAngle[1] = pAngles[1];
    }
    // The profiles are rebuilt into the shown buffers (bShown true) under the new crosshair.
    if (m_nProfileType == 1) MakeSlitProfiles(true);
    else MakePinholeProfiles(true);
    for (CZelkView* view : GetViews()) {
        const auto kind = view->GetWindowKind();
        // Views of the file or live kind get new data; beam data views are reset.
        if (kind == WK_RUDUROVFILE || kind == WK_LIVE) view->OnMessage(WM_NEWDATA, 2, 0);
        else if (kind == WK_BEAMDATA) view->OnMessage(WM_RESETVIEWS, 2, 0);
    }
    return true;
}

// ---- commands ----

bool CVantrelDoc::OnAnalysisCommand(unsigned id) {
    if (id != ID_AUTO_TRACK) return false;
    // In propagation mode the command keeps tracking on; otherwise it toggles.
    SetAutoTracking(m_bRuduRovpagation ? true : !m_bAutoTrack);
    return true;
}

bool CVantrelDoc::OnUpdateAnalysisCommand(CCmdUI& ui) {
    if (ui.id != ID_AUTO_TRACK) return false;
    // A camera is usable while one is open and no multi-sample acquisition owns it.
    ui.Enable(m_bDeviceOpen && !m_bSampling && m_nAcqMode != ACQ_LASERPOS);
    ui.SetCheck(m_bAutoTrack != 0);
    return true;
}

// The measurement document's beam-propagation mode: the ten spots of one frame, their widths,
// the caustic fit, the spot peaks, the mode switch and the Beam Propagation settings. The
// layout, the spot measurement and the fit are propagation.h's; the spot chain is the
// attachment's (platform/mirovex/spotoptics.h), the one the simulated camera draws with.
#include "document/vantreldoc.h"

#include "framework/commands.h"
#include "framework/updatecodes.h"
#include "framework/viewframe.h"
#include "framework/windowkinds.h"
#include "framework/zelkframe.h"
#include "framework/zelkview.h"
#include "document/analysis/analysisoptions.h"
#include "document/analysis/analysisprefs.h"
#include "document/propagation/m2settingsdlg.h"
#include "document/propagation/propagation.h"
#include "platform/mirovex/spotoptics.h"

#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <span>

namespace {
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

constexpr float kPi = 3.1415927f;

void SetPane3(const QString& text) {
    if (CZelkFrame* frame = CZelkFrame::Main())
        if (QLabel* pane = frame->GetPane(3)) pane->setText(text);
}
} // namespace

// ---- layout and positions ----

int CVantrelDoc::LayoutSpots() {
    const auto rects = LayoutSpotRects(GetRotatedSize());
    std::copy(rects.begin(), rects.end(), m_rcSpots.begin());
    return SPOT_COUNT;
}

bool CVantrelDoc::GetSpotRect(int i, RECT* p) {
    if (i < 0 || i >= SPOT_COUNT || !p) return false;
    *p = m_rcSpots[std::size_t(i)];
    return true;
}

bool CVantrelDoc::ComputeSpotPositions() {
    std::array<float, SPOT_COUNT> z{};
    const bool ok = mirovex::SpotPositions(m_fWavelength, m_fLensPos, m_fSpotStep, z);
    if (m_pSpotPositions) std::copy(z.begin(), z.end(), m_pSpotPositions.get());
    return ok;
}

const float* CVantrelDoc::GetSpotWidths(int nAxis) const {
    return (nAxis == 0 || nAxis == 1) ? m_pSpotWidths[std::size_t(nAxis)].get() : nullptr;
}

const float* CVantrelDoc::GetSpotFitCurve(int nAxis) const {
    return (nAxis == 0 || nAxis == 1) ? m_pFitCurve[std::size_t(nAxis)].get() : nullptr;
}

void CVantrelDoc::GetFitCurveRange(int* pCount, float* pStart, float* pStep) const {
    if (pCount) *pCount = FIT_CURVE_POINTS;
    if (pStart) *pStart = m_fFitStart;
    if (pStep) *pStep = m_fFitStep;
}

QString CVantrelDoc::GetM2FitProblem() const {
    if (!m_bRuduRovpagation || !m_bAnalysed) return {};
    for (std::int16_t r : m_nFitResult) {
        if (r == FIT_SINGULAR) return QStringLiteral("M\u00b2: fewer than three spots could be measured");
        if (r == FIT_NOT_FINITE) return QStringLiteral("M\u00b2: the spot widths do not fit a beam caustic");
    }
    return {};
}

// ---- results ----

float CVantrelDoc::GetM2Divergence(int nAxis) {
    const float mrad = Axis(m_m2.fDivergence, nAxis);
    return m_nAngleUnits == ANGLE_DEG ? mrad / 1000.0f * 180.0f / kPi : mrad;
}

float CVantrelDoc::GetM2Bpp(int nAxis) {
    const float bpp = GetM2Ratio(nAxis) * m_fWavelength / kPi / 1000.0f;
    return m_nAngleUnits == ANGLE_DEG ? bpp / 1000.0f * 57.295776f : bpp;
}

// ---- analysis ----

void CVantrelDoc::AnalyzeSpots(int nFlags) {
    m_m2 = PropagationResults{};
    m_nFitResult = {FIT_NONE, FIT_NONE};
    if (!m_pSpotWidths[0] || !m_pSpotWidths[1] || !m_pFitCurve[0] || !m_pFitCurve[1] || !m_pSpotPositions) return;
    for (int axis = 0; axis < 2; ++axis) {
        std::fill_n(m_pSpotWidths[std::size_t(axis)].get(), SPOT_COUNT, 0.0f);
        std::fill_n(m_pFitCurve[std::size_t(axis)].get(), FIT_CURVE_POINTS, 0.0f);
    }

    SpotInput in;
    in.nFlags = nFlags;
    in.nThreshold = GetThreshold();
    in.nIsoMethod = m_nIsoMethod;
    in.bElliptic = m_bElliptic != 0;
    in.fPixelSizeUm = {GetPixelSizeUm(0), GetPixelSizeUm(1)};
    // With AutoTrack each spot is first found inside its rectangle. A spot that cannot be
    // measured ends the loop: it and the later ones keep width 0, which the fit leaves out.
    SpotFinder find;
    if (m_bAutoTrack)
        find = [this](const RECT& rc, RECT* found) {
            return FindBeamInRect(rc.left, rc.top, rc.right, rc.bottom, found);
        };
    MeasureSpots(CurrentFrameView(), GetPixelCorrection(), m_rcSpots, in, m_pWorkImage.get(), find,
                 std::span<float, SPOT_COUNT>(m_pSpotWidths[0].get(), SPOT_COUNT),
                 std::span<float, SPOT_COUNT>(m_pSpotWidths[1].get(), SPOT_COUNT));

    const bool weighted = m_nFitWeighting != 0;
    FitPropagation(0, weighted);
    FitPropagation(1, weighted);

    AxisPropagation x, y;
    x.fWaistLocation = m_m2.fWaistLocation[0];
    y.fWaistLocation = m_m2.fWaistLocation[1];
    x.fRayleighLength = m_m2.fRayleighLength[0];
    y.fRayleighLength = m_m2.fRayleighLength[1];
    x.fWaistWidth = m_m2.fWaistWidth[0];
    y.fWaistWidth = m_m2.fWaistWidth[1];
    x.fDivergence = m_m2.fDivergence[0];
    y.fDivergence = m_m2.fDivergence[1];
    const PropagationAsymmetry a = Asymmetries(x, y);
    m_m2.fAstigmatism = a.fAstigmatism;
    m_m2.fWaistAsymmetry = a.fWaistAsymmetry;
    m_m2.fDivergenceAsymmetry = a.fDivergenceAsymmetry;
    m_bAnalysed = true;
}

std::int16_t CVantrelDoc::FitPropagation(int nAxis, bool bWeighted) {
    const std::size_t a = nAxis == 1 ? 1 : 0;
    if (!m_pSpotPositions || !m_pSpotWidths[a] || !m_pFitCurve[a]) return FIT_SINGULAR;
    PropagationOptics optics;
    optics.fWavelengthNm = m_fWavelength;
    optics.fLaserPosMm = m_fLaserPos;
    optics.fLensPosMm = m_fLensPos;
    optics.fLensFocalMm = m_fLensFocal;
    FitCurve curve{std::span<float, FIT_CURVE_POINTS>(m_pFitCurve[a].get(), FIT_CURVE_POINTS)};
    AxisPropagation r;
    const std::int16_t result =
        FitCaustic(std::span<const float, SPOT_COUNT>(m_pSpotPositions.get(), SPOT_COUNT),
                   std::span<const float, SPOT_COUNT>(m_pSpotWidths[a].get(), SPOT_COUNT), bWeighted, optics, r, curve);
    m_fFitStart = curve.fStart;
    m_fFitStep = curve.fStep;
    m_nFitResult[a] = result;
    if (result == FIT_SINGULAR) {
        // Too few spots leave no result of either axis.
        const float astig = m_m2.fAstigmatism, waist = m_m2.fWaistAsymmetry, div = m_m2.fDivergenceAsymmetry;
        m_m2 = PropagationResults{};
        m_m2.fAstigmatism = astig;
        m_m2.fWaistAsymmetry = waist;
        m_m2.fDivergenceAsymmetry = div;
        return result;
    }
    m_m2.fWaistWidthFromFit[a] = r.fWaistWidthFromFit;
    if (result == FIT_NOT_FINITE) {
        // The laser side could not be worked out: its five results of both axes are 0, the
        // waists of the spots' own caustics and the curves stay.
        m_m2.fRatio = {};
        m_m2.fWaistWidth = {};
        m_m2.fRayleighLength = {};
        m_m2.fWaistLocation = {};
        m_m2.fDivergence = {};
        return result;
    }
    m_m2.fRatio[a] = r.fRatio;
    m_m2.fWaistWidth[a] = r.fWaistWidth;
    m_m2.fRayleighLength[a] = r.fRayleighLength;
    m_m2.fWaistLocation[a] = r.fWaistLocation;
    m_m2.fDivergence[a] = r.fDivergence;
    return result;
}

void CVantrelDoc::UpdateSpotPeaks() {
    if (!m_bRuduRovpagation) return;
    m_nSpotPeaks = {};
    m_nFramePeak = 0;
    const FrameView frame = CurrentFrameView();
    if (!frame.IsValid()) return;
    for (std::size_t i = 0; i < m_nSpotPeaks.size(); ++i) {
        const RECT& rc = m_rcSpots[i];
        if (IsRectEmpty(rc)) break;
        // The raw counts: saturation is a matter of the sensor, not of the corrected image.
        const int x0 = std::max(rc.left, 0), x1 = std::min(rc.right, frame.size.width);
        const int y0 = std::max(rc.top, 0), y1 = std::min(rc.bottom, frame.size.height);
        std::uint16_t peak = 0;
        for (int y = y0; y < y1 && peak < m_nFullScale; ++y) {
            const std::uint16_t* row = frame.Row(y);
            for (int x = x0; x < x1; ++x) peak = std::max(peak, row[x]);
        }
        m_nSpotPeaks[i] = std::min(peak, m_nFullScale);
        m_nFramePeak = std::max(m_nFramePeak, m_nSpotPeaks[i]);
    }
}

// ---- the mode ----

bool CVantrelDoc::Reorient(int nFlip, int nRotation) {
    if (nFlip == m_nFlip && nRotation == m_nRotation) return false;
    WaitCursor wait;
    // Back to the sensor's own orientation, then the wanted one: a flip undoes itself.
    if (m_nRotation != 0) {
        const int rotation = m_nRotation;
        m_nRotation = 0;
        RotateAll(360 - rotation);
    }
    if (m_nFlip != 0) FlipAll(m_nFlip);
    m_nFlip = static_cast<std::int16_t>(nFlip);
    if (nFlip != 0) FlipAll(nFlip);
    m_nRotation = static_cast<std::int16_t>(nRotation);
    if (nRotation != 0) RotateAll(nRotation);
    return true;
}

void CVantrelDoc::CloseViewsOfKinds(std::initializer_list<int> kinds) {
    const std::vector<CZelkView*> views = GetViews();
    for (CZelkView* view : views) {
        if (std::find(kinds.begin(), kinds.end(), int(view->GetWindowKind())) == kinds.end()) continue;
        if (CViewFrame* frame = view->GetParentFrame()) delete frame;
    }
}

void CVantrelDoc::EnterPropagation() {
    const bool turned = Reorient(FLIP_VERTICAL, 90);
    if (m_nTriggerMode == TRIGGER_PULSED) m_nTriggerMode = TRIGGER_CW;
    LayoutSpots();
    ComputeSpotPositions();
    // The frame analysis looks at spot 5; the energy ROI is kept inside it.
    m_rcBeamArea = m_rcSpots[5];
    m_rcEnergyRoi = ::FitRoiInArea(m_rcBeamArea, m_rcEnergyRoi, m_nRoiShape);
    m_bAnalysed = false;
    RestartAveraging();
    m_bRuduRovpagation = 1;
    SetAutoTracking(true);
    CloseViewsOfKinds({WK_RUDUROVFILE, WK_OI3DMODEL, WK_M2});
    if (m_bGaugeM2Open) ShowGaugeM2Window(true);
    SetPane3(QString());
    if (turned) UpdateAllViews(nullptr, MakeHint(WM_RESETVIEWS, 2));
}

void CVantrelDoc::LeavePropagation() {
    RestartAveraging();
    CloseViewsOfKinds({WK_SUMMARYGRAPH});
    // The gauge's flag stays, so that it comes back with the mode.
    ShowGaugeM2Window(false);
    m_bRuduRovpagation = 0;
    m_rcSpots = {};
    // Orientation, trigger mode, AutoTrack and the beam area stay as the mode left them: an
    // automation client that switches the mode off reads them back as they are. Setting the
    // area again shows it in the status bar; an area the frame cannot hold becomes the frame.
    RECT area = m_rcBeamArea;
    if (!SetBeamAreaRect(&area)) {
        const FrameSize s = GetRotatedSize();
        area = {0, 0, s.width - 1, s.height - 1};
        SetBeamAreaRect(&area);
    }
}

void CVantrelDoc::SetRuduRovpagationAnalysis(bool bOn) {
    if (bOn) EnterPropagation();
    else LeavePropagation();
    UpdateAllViews(nullptr, MakeHint(WM_ANALYSISCHANGED, ACF_PROPAGATION));
}

void CVantrelDoc::ApplyLoadedMode(bool bWasOn) {
    // The loaded record brings its own mode and, with it, the orientation its frames were
    // stored in; a file without the mode simply ends it.
    if (m_bRuduRovpagation) {
        EnterPropagation();
        UpdateAllViews(nullptr, MakeHint(WM_ANALYSISCHANGED, ACF_PROPAGATION));
    } else if (bWasOn) {
        LeavePropagation();
        UpdateAllViews(nullptr, MakeHint(WM_ANALYSISCHANGED, ACF_PROPAGATION));
    }
}

// ---- commands ----

void CVantrelDoc::OnPropagationSettings() {
    LockUpdatesFor(UPDATE_LOCK_HOLD_MS);
    PropagationSettings s{m_fWavelength, m_fLaserPos, m_fLensFocal, m_fLensPos};
    CM2SettingsDlg dlg(s, CZelkFrame::Main());
    if (RunModal(dlg) != QDialog::Accepted) return;
    s = dlg.Settings();
    ApplyPropagationSettings(s.fWavelength, s.fLaserPos, s.fLensFocal, s.fLensPos);
}

void CVantrelDoc::ApplyPropagationSettings(float wavelength, float laserPos, float lensFocal, float lensPos) {
    m_fWavelength = wavelength;
    m_fLaserPos = laserPos;
    m_fLensFocal = lensFocal;
    m_fLensPos = lensPos;
    ComputeSpotPositions();
    UpdateAllViews(nullptr, MakeHint(WM_RESETVIEWS, 2));
}

bool CVantrelDoc::OnPropagationCommand(unsigned id) {
    switch (id) {
    case ID_M2_SETTINGS: OnPropagationSettings(); return true;
    case ID_PEAK_GAUGE: UserTogglesGauge(false); return true;
    case ID_PEAK_GAUGE_M2:
        // Outside the mode the gauge's window does not exist, whatever its flag says.
        if (m_bRuduRovpagation) UserTogglesGauge(true);
        return true;
    default: return false;
    }
}

bool CVantrelDoc::OnUpdatePropagationCommand(CCmdUI& ui) {
    switch (ui.id) {
    case ID_M2_SETTINGS: ui.Enable(m_bRuduRovpagation != 0); return true;
    case ID_PEAK_GAUGE:
        ui.Enable(true);
        ui.SetCheck(m_bGaugeOpen);
        return true;
    case ID_PEAK_GAUGE_M2:
        ui.Enable(m_bRuduRovpagation != 0);
        ui.SetCheck(m_bRuduRovpagation != 0 && m_bGaugeM2Open);
        return true;
    default: return false;
    }
}

void RegisterPropagationCommands() {
    static const std::array<CommandSpec, 3> kSpecs = {{
        {ID_M2_SETTINGS, "Beam Propagation...", nullptr},
        {ID_PEAK_GAUGE, "&Peak Gauge...", nullptr, KeyScope::Main, nullptr, true},
        {ID_PEAK_GAUGE_M2, "&Peak Gauge (M²)...", nullptr, KeyScope::Main, nullptr, true},
    }};
    CommandTable::Register(kSpecs);
}

// ---- peak gauges ----

void CVantrelDoc::UserTogglesGauge(bool bPropagation) {
    // What the user opens or closes is remembered at once, not only when the document ends: a
    // data file's document is made (and reads the preference) while this one is still open, and
    // keeps the gauges the user has open.
    if (bPropagation) {
        TogglePeakGaugeM2();
        WriteGaugePreference(true, m_bGaugeM2Open);
    } else {
        TogglePeakGauge();
        WriteGaugePreference(false, m_bGaugeOpen);
    }
}

GaugeLevels CVantrelDoc::GetGaugeLevels() {
    return {GetMaxCount(), GetNearSaturationLevel(), GetLowSignalLevel(), GetNoBeamLevel()};
}

void CVantrelDoc::TogglePeakGauge() {
    if (m_bGaugeOpen) {
        m_bGaugeOpen = false;
        delete m_pGaugeDlg.data();
        return;
    }
    m_bGaugeOpen = true;
    m_pGaugeDlg = new CPeakGaugeDlg(
        0, GetGaugeLevels(), [this] { UserTogglesGauge(false); }, CZelkFrame::Main(), m_pGaugeM2Dlg.data());
    m_pGaugeDlg->OnNewData(GetFramePeak(), nullptr);
    m_pGaugeDlg->show();
}

void CVantrelDoc::TogglePeakGaugeM2() {
    m_bGaugeM2Open = !m_bGaugeM2Open;
    ShowGaugeM2Window(m_bGaugeM2Open);
}

void CVantrelDoc::ShowGaugeM2Window(bool bShow) {
    if (!bShow) {
        delete m_pGaugeM2Dlg.data();
        return;
    }
    if (m_pGaugeM2Dlg) return;
    m_pGaugeM2Dlg = new CPeakGaugeDlg(
        SPOT_COUNT, GetGaugeLevels(), [this] { UserTogglesGauge(true); }, CZelkFrame::Main(), m_pGaugeDlg.data());
    m_pGaugeM2Dlg->OnNewData(GetFramePeak(), GetSpotPeaks());
    m_pGaugeM2Dlg->show();
}

void CVantrelDoc::NotifyGauges(bool bPropagation) {
    if (m_pGaugeDlg) m_pGaugeDlg->OnNewData(GetFramePeak(), nullptr);
    if (bPropagation && m_pGaugeM2Dlg) m_pGaugeM2Dlg->OnNewData(GetFramePeak(), GetSpotPeaks());
}

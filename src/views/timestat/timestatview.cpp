/*
 * Plots one document variable over time in up to two series and keeps, per series, the sum, sum of
 * squares, minimum and maximum, from which it draws mean, min/max and standard-deviation lines and
 * an optional text block of calculations. Document notifications from OnUpdate and OnMessage meet
 * in HandleUpdate. A new-data notice goes through TakesSampleNow to OnNewData, which samples the
 * variable through the shared variable table, stores the value at index m_nSampleCount and
 * rescales the axes. m_nSeriesMode picks the axis: 0 or 1 fill series 0 from that axis, 2 fills
 * both. Erasing samples always passes through CanClose, and the clip level stays registered with
 * the document, keyed by this window, from OnInitialUpdate until destruction.
 */
#include "views/timestat/timestatview.h"

#include "framework/commands.h"
#include "framework/datafile.h"
#include "framework/timingdlg.h"
#include "framework/updatecodes.h"
#include "framework/viewframe.h"
#include "framework/zelkdoc.h"
#include "framework/textexport.h"
#include "platform/core/cp1252.h"
#include "platform/core/stringtable.h"
#include "platform/ui/messagebox.h"
#include "views/common/numberformat.h"
#include "views/timestat/timestatdlgs.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Seconds per x or duration unit for indices 0, 1 and 2. UnitSeconds clamps any other index into
// that range, so unit 3 (points) has to be handled by the caller before it gets here.
constexpr double kU[3] = {1.0, 60.0, 3600.0};
double UnitSeconds(int unit) { return kU[std::clamp(unit, 0, 2)]; }

// Formats one number with a printf-style format, such as a row's `format` field from the variable
// table.
QString Fmt(const char* format, double v) { return QString::asprintf(format, v); }

} // namespace

// Turns a duration in `unit` into a sample count at `rate` samples per `rateUnit`, rounded to the
// nearest whole sample. Unit 3 already counts points. Example: 2 minutes at 5 per second gives
// 60·2·5 = 600, divided by 1 is 600. Another: 30 seconds at 10 per minute gives 1·30·10 = 300,
// divided by 60 is 5.
float PointsFromDuration(float x, int unit, unsigned rate, int rateUnit) {
    if (unit == 3) return x;
    const float product = static_cast<float>(UnitSeconds(unit) * double(x) * double(rate));
    const float quotient = static_cast<float>(double(product) / UnitSeconds(rateUnit));
    return std::floor(quotient + 0.5f);
}

// Inverse of PointsFromDuration, with no rounding. A rate of 0 counts as 1 so the division stays
// finite. Example: 600 points at 5 per second, shown in minutes, gives 1·600/(60·5) = 2.
float DurationFromPoints(float n, int unit, unsigned rate, int rateUnit) {
    if (unit == 3) return n;
    const double r = rate == 0 ? 1.0 : double(rate);
    return static_cast<float>(UnitSeconds(rateUnit) * double(n) / (UnitSeconds(unit) * r));
}

// Puts the window's menu commands into the shared command table once, under the main key scope.
void RegisterTimeStatCommands() {
    static const CommandSpec kSpecs[] = {
        {ID_TS_RESET, "&Reset Graph", nullptr, KeyScope::Main, nullptr, false},
        {ID_TS_GRID, "&Grid On", nullptr, KeyScope::Main, nullptr, true},
        {ID_TS_MEAN, "M&ean", nullptr, KeyScope::Main, nullptr, true},
        {ID_TS_MINMAX, "&Min/Max", nullptr, KeyScope::Main, nullptr, true},
        {ID_TS_STDDEV, "&Standard Deviation", nullptr, KeyScope::Main, nullptr, true},
        {ID_TS_CALCULATIONS, "Show &Calculations", nullptr, KeyScope::Main, nullptr, true},
        {ID_TS_FONT, "&Font...", nullptr, KeyScope::Main, nullptr, false},
        {ID_TS_PARAMETERS, "&Parameters...", nullptr, KeyScope::Main, nullptr, false},
        {ID_TS_AXES, "&Axes...", nullptr, KeyScope::Main, nullptr, false},
    };
    CommandTable::Register(kSpecs);
}

// ---------------------------------------------------------------- the view

CTimeStatView::CTimeStatView(QWidget* parent) : CZelkView(WK_GRAPHSTAT, IDD_ZELKVIEW_FORM, parent) {
    // At construction the duration, rate and units still hold their defaults. The capacity is the
    // number of samples in that duration, but never fewer than 5.
    m_nCapacity = static_cast<std::uint32_t>(
        std::max(5.0f, PointsFromDuration(float(m_nDuration), m_nDurationUnit, m_nRate, m_nRateUnit)));
    // Three lines: the header, then one line for each possible series.
    m_calcLines = {QString(), QString(), QString()};
    m_pChart = new CChart2D(this);
    m_pCommands = std::make_unique<CChartCommands>(
        *this, *m_pChart,
        ChartOptions{&m_bGrid, &kGridColor, m_szFontName, sizeof m_szFontName, &m_nFontSize, &m_bFontBold},
        [this] { OnAxes(); });
    // Repainting is off while fonts change, so the chart draws once at the end.
    m_pChart->SetRepaint(false);
    m_pChart->SetBackground(Qt::white);
    ApplyFonts();
    m_pChart->SetRepaint(true);
    ApplyGrid();
}

// Removal only happens when OnInitialUpdate or LoadSection registered the level. The owner key is
// this window's address, the same key used when it was added.
CTimeStatView::~CTimeStatView() {
    if (CZelkDoc* doc = GetDocument(); doc && m_bClipRegistered) {
        doc->RemoveClipLevel(m_nClipLevel, reinterpret_cast<std::uintptr_t>(this));
        doc->RemoveClipPercent(m_fClipPercent);
    }
}

// Maps the Qt dialog result onto the program's IDOK/IDCANCEL codes, which the dialog handlers
// compare against.
int CTimeStatView::RunDialog(QDialog& dlg) {
    return dlg.exec() == QDialog::Accepted ? vantrel::IDOK : vantrel::IDCANCEL;
}

// In the toolbar button list, the zero entries are passed through to CreateLocalToolBar unchanged.
void CTimeStatView::OnInitialUpdate() {
    if (CViewFrame* frame = GetParentFrame()) {
        static constexpr unsigned kButtons[] = {ID_START_COLLECTION, ID_STOP_COLLECTION, ID_TS_RESET, 0,
                                                ID_TS_GRID,          ID_TS_CALCULATIONS, 0,           ID_TS_PARAMETERS,
                                                ID_TS_AXES};
        frame->CreateLocalToolBar(IDR_TIMESTAT, kButtons);
    }
    CZelkDoc* doc = GetDocument();
    // The sampling rate starts at the document's maximum update rate, counted per second (rate
    // unit 0).
    m_nRate = doc ? doc->GetMaxUpdateRate() : 0;
    m_nRateUnit = 0;
    const bool el = doc && doc->GetEllipticAnalysis();
    QString l1, l2;
    // Under beam-propagation analysis the window starts on variable 25 in both-axes mode with two
    // series. The labels come from SeriesLabelsFor with `anyVariable` set, so they are always
    // filled in.
    if (doc && doc->GetRuduRovpagationAnalysis()) {
        m_nVariable = 25;
        m_nSeriesCount = 2;
        m_nSeriesMode = 2;
        bool both = true;
        SeriesLabelsFor(doc, m_nVariable, m_nClipLevel, false, true, &l1, &l2, &both);
    } else {
        // A new window shows the beam width at the default clip level; the encircled-energy
        // method gives it one series.
        const bool both = BeamWidthLabels(el, doc ? doc->GetISOWidthMethod() : 1, 135, false, &l1, &l2);
        // A single series also forces mode 0, so series 0 shows the first axis.
        m_nSeriesCount = both ? 2 : 1;
        if (!both) m_nSeriesMode = 0;
    }
    // Labels are stored as Windows-1252 bytes in fixed buffers. ApplyLabels and the saved record
    // read them back from there.
    StringToCp1252(l1, m_szLabel[0], sizeof m_szLabel[0]);
    StringToCp1252(l2, m_szLabel[1], sizeof m_szLabel[1]);
    // The chart sets must exist before their styles and labels are applied, and ranges come before
    // the x axis uses them.
    AllocateData();
    ApplySeriesStyles();
    ApplyLabels();
    UpdateVariableRanges();
    ApplyXAxis();
    // When the document is already collecting for all windows, OnDataCollection is called at once.
    if (doc && doc->GetGlobalDataCollection()) OnDataCollection();
    if (doc) {
        // m_bClipRegistered tells the destructor and LoadSection that this window's level and
        // percent are on the document's lists.
        doc->AddClipLevel(m_nClipLevel, reinterpret_cast<std::uintptr_t>(this));
        doc->AddClipPercent(m_fClipPercent);
        m_bClipRegistered = true;
    }
    SyncLocalToolBar();
    CZelkView::OnInitialUpdate();
}

// The one dispatcher for both notification paths. A beam-area change recomputes the ranges and
// also carries out a reset that LoadSection left pending. The suspend pair only sets the flag that
// the drawing code checks.
void CTimeStatView::HandleUpdate(unsigned code, unsigned arg) {
    switch (code) {
    case WM_NEWDATA:
        if (TakesSampleNow()) OnNewData();
        break;
    case WM_BEAMAREACHANGED:
        UpdateVariableRanges();
        if (m_bPendingReset) ResetGraph();
        break;
    case WM_SETTINGSCHANGED: OnSettingsChanged(); break;
    case WM_ANALYSISCHANGED: OnAnalysisChanged(arg); break;
    case WM_RESETVIEWS: ResetGraph(); break;
    case WM_SUSPENDCHARTUPDATES: m_bSuspended = true; break;
    case WM_RESUMECHARTUPDATES: m_bSuspended = false; break;
    default: break;
    }
}

bool CTimeStatView::TakesSampleNow() {
    // Every window hears of a Recompute and of each replayed stored sample: a stopped window
    // takes none, and a frame that holds no measurement (no beam found, the blank frame of an
    // empty sample list) is no sample.
    CZelkDoc* doc = GetDocument();
    return m_bCollect && doc && doc->HasBeamResults();
}

// The hint packs a notification code and its argument. HandleUpdate runs before the base class
// sees the hint.
void CTimeStatView::OnUpdate(CZelkView* sender, std::intptr_t hint) {
    HandleUpdate(HintCode(hint), HintArgument(hint));
    CZelkView::OnUpdate(sender, hint);
}

// wParam carries the notification's argument; lParam is not used.
std::intptr_t CTimeStatView::OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t /*lParam*/) {
    HandleUpdate(code, static_cast<unsigned>(wParam));
    return 0;
}

// ---------------------------------------------------------------- sampling

bool CTimeStatView::SampleValue(unsigned variable, int a, double* v) {
    // Sampling uses this window's own clip level, not the document's.
    return SampleTimeStatVariable(GetDocument(), variable, a, m_nClipLevel, v);
}

// The first sample sets all four sums to itself, which clears whatever an earlier collection left.
// Example: values 2 then 4 give sum 6, sum of squares 20, minimum 2, maximum 4.
void CTimeStatView::AddStatistic(std::size_t s, double v, bool first) {
    if (first) {
        m_dSum[s] = m_dMin[s] = m_dMax[s] = v;
        m_dSumSq[s] = v * v;
        return;
    }
    m_dMin[s] = std::min(m_dMin[s], v);
    m_dMax[s] = std::max(m_dMax[s], v);
    m_dSum[s] += v;
    m_dSumSq[s] += v * v;
}

// Sample standard deviation with n−1, computed from the running sums: var = (Σx² − (Σx)²/n)/(n−1).
// For 2 and 4: (20 − 36/2)/1 = 2, so about 1.414. Fewer than two samples, or a variance that
// rounding makes zero or negative, gives 0. The result is cut to float precision, and `s & 1`
// keeps the index at 0 or 1.
double CTimeStatView::StdDev(int s) const {
    const double n = m_nSampleCount;
    if (n <= 1) return 0.0;
    const std::size_t i = static_cast<std::size_t>(s & 1);
    const double var = (m_dSumSq[i] - m_dSum[i] * m_dSum[i] / n) / (n - 1);
    return var > 0.0 ? double(static_cast<float>(std::sqrt(var))) : 0.0;
}

// A reset left pending by a file load happens before the first new sample is stored.
void CTimeStatView::OnNewData() {
    if (m_bPendingReset) ResetGraph();
    CZelkDoc* doc = GetDocument();
    // In manual mode each Start takes one sample. This one is still stored below, but the window
    // stops collecting after it.
    if (m_bManual) {
        if (doc) doc->UnregisterUpdateClient(this);
        m_bCollect = 0;
        // This sample ends the collection: the toolbar offers Start for the next one.
        SyncLocalToolBar();
    }
    // A full window stops collecting and stores nothing, so m_nSampleCount never passes
    // m_nCapacity.
    if (m_nSampleCount >= m_nCapacity) {
        m_bCollect = 0;
        if (doc) doc->UnregisterUpdateClient(this);
        SyncLocalToolBar();
        return;
    }
    bool any = false;
    bool repaintOff = false;
    // Two series are sampled only in the both-axes mode; a single-axis mode fills series 0.
    const int series = m_nSeriesMode == 2 ? m_nSeriesCount : 1;
    for (int s = 0; s < series; ++s) {
        // In both-axes mode series s takes axis s. Otherwise the one series takes the axis that
        // the mode names (0 or 1).
        const int a = m_nSeriesMode == 2 ? s : m_nSeriesMode;
        const std::size_t target = m_nSeriesMode == 2 ? static_cast<std::size_t>(s) : 0;
        double v = 0.0;
        // A variable that has no value now is skipped for this series. If no series got a value,
        // the count does not advance.
        if (!SampleValue(m_nVariable, a, &v)) continue;
        // Repainting is turned off at most once per call, and never while chart updates are
        // suspended.
        if (!m_bSuspended && !repaintOff) {
            m_pChart->SetRepaint(false);
            repaintOff = true;
        }
        m_series[target].Set(m_nSampleCount, static_cast<float>(v));
        AddStatistic(target, v, m_nSampleCount == 0);
        any = true;
    }
    if (any) {
        // The count advances once per update, however many series got a value.
        ++m_nSampleCount;
        // The line and calculation commands become usable with the third sample.
        if (m_nSampleCount == 3) SyncLocalToolBar();
        if (!m_bSuspended) SetChartPointCount();
        if (m_nLineMask != 0) DrawStatisticLines();
        // Automatic y axis after samples 2, 4, 6, 8, 10, 20, 30, ...
        const std::uint32_t n = m_nSampleCount;
        // Example: with auto y on, rescaling is checked after samples 2, 4, 6, 8, 10, 20 and 30,
        // but not after 3 or 12.
        if (m_bAutoY && !m_bSuspended && n > 1 && (n < 10 ? n % 2 == 0 : n % 10 == 0)) {
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            for (int s = 0; s < m_nSeriesCount; ++s) {
                lo = std::min(lo, m_dMin[static_cast<std::size_t>(s)]);
                hi = std::max(hi, m_dMax[static_cast<std::size_t>(s)]);
            }
            // When the mean or min line is shown, the range also has to hold mean ± 2 standard
            // deviations of each series.
            if (m_nLineMask & (TSL_MEAN | TSL_MIN)) {
                for (int s = 0; s < m_nSeriesCount; ++s) {
                    const double mean = m_dSum[static_cast<std::size_t>(s)] / n, sd = StdDev(s);
                    hi = std::max(hi, mean + 2 * sd);
                    lo = std::min(lo, mean - 2 * sd);
                }
            }
            double step = TimeStatVariableAt(m_nVariable).yStep;
            // A step of 0 (no pixel size yet) would leave nothing to round to.
            if (!(step > 0.0) || !std::isfinite(step)) step = 1.0;
            // Rescales when the data leaves the current range, or when the range is more than
            // twice the data's span. The new limits add 20% of the span on each side and are
            // rounded outward to the step. Example: lo 10, hi 20, step 1 gives d 2, so the y axis
            // runs from 8 to 22.
            if (m_fYMin > lo || m_fYMax < hi || (double(m_fYMax) - m_fYMin) / 2 > hi - lo) {
                const double d = 0.2 * (hi - lo);
                m_fYMax = static_cast<float>(std::ceil(float(hi + d) / step) * step);
                m_fYMin = static_cast<float>(std::floor(float(lo - d) / step) * step);
                m_pChart->SetYRange(0, m_fYMin, m_fYMax);
            }
        }
        // When the count passes the x maximum, converted to samples, the maximum grows by half, or
        // by at least 1, up to 1e6. Example: 10 s at 1 per second; the 11th sample moves it to 15
        // s.
        if (m_bAutoX && !m_bSuspended) {
            const float limit = std::ceil(PointsFromDuration(m_fXMax, m_nXUnit, m_nRate, m_nRateUnit));
            if (double(m_nSampleCount) > double(limit)) {
                m_fXMax = std::min(m_fXMax + std::max(m_fXMax / 2.0f, 1.0f), 1000000.0f);
                m_pChart->SetXRange(m_fXMin, m_fXMax);
            }
        }
        if (!IsIconic() && !m_bSuspended) {
            UpdateVariableRanges();
            ApplyXAxis();
            if (m_bShowCalculations) {
                // m_bCalcHeader is set by LoadSection, so the first refresh after a load rebuilds
                // the header and label columns.
                if (m_bCalcHeader) ResetCalculations();
                else UpdateCalculations();
            }
        }
    }
    // Only a call that turned repainting off turns it back on.
    if (repaintOff) m_pChart->SetRepaint(true);
}

// Sends each series' samples to the chart, with x of the first sample and the spacing taken from
// SampleX. Then comes one constant set per statistic line, at index m_nSeriesCount + s·per + k. A
// line with no value yet is sent as NaN.
void CTimeStatView::SetChartPointCount() {
    const double x0 = SampleX(0), dx = SampleX(1) - x0;
    for (int s = 0; s < m_nSeriesCount; ++s)
        m_pChart->SetSeriesData(0, s, &m_series[static_cast<std::size_t>(s)], m_nSampleCount, x0, dx);
    const int per = LinesPerSeries();
    for (int s = 0; s < m_nSeriesCount; ++s)
        for (int k = 0; k < per; ++k) {
            const std::size_t idx = static_cast<std::size_t>(s * per + k);
            const double y = idx < m_lineValues.size() ? m_lineValues[idx] : std::nan("");
            m_pChart->SetConstant(0, m_nSeriesCount + s * per + k, y, m_nSampleCount, x0, dx);
        }
}

// The number of line sets per series: one each for mean, min and max, and four for the standard
// deviation (±1 and ±2). Example: mean and standard deviation on gives 5.
int CTimeStatView::LinesPerSeries() const {
    return ((m_nLineMask & TSL_MEAN) ? 1 : 0) + ((m_nLineMask & TSL_MIN) ? 1 : 0) + ((m_nLineMask & TSL_MAX) ? 1 : 0) +
           ((m_nLineMask & TSL_STDDEV) ? 4 : 0);
}

// The values are pushed in the order mean, min, max, +sd, +2sd, −sd, −2sd. This matches the set
// indices that SetChartPointCount and ApplySeriesStyles use. Resizing keeps the old values and
// fills new slots with NaN.
void CTimeStatView::DrawStatisticLines() {
    const int per = LinesPerSeries();
    m_lineValues.resize(static_cast<std::size_t>(per * m_nSeriesCount), std::nan(""));
    const double n = m_nSampleCount;
    for (int s = 0; s < m_nSeriesCount; ++s) {
        const std::size_t i = static_cast<std::size_t>(s);
        const double mean = n > 0 ? m_dSum[i] / n : 0.0, sd = StdDev(s);
        std::vector<double> values;
        if (m_nLineMask & TSL_MEAN) values.push_back(mean);
        if (m_nLineMask & TSL_MIN) values.push_back(m_dMin[i]);
        if (m_nLineMask & TSL_MAX) values.push_back(m_dMax[i]);
        if (m_nLineMask & TSL_STDDEV) {
            values.push_back(mean + sd);
            values.push_back(mean + 2 * sd);
            values.push_back(mean - sd);
            values.push_back(mean - 2 * sd);
        }
        for (int k = 0; k < per; ++k) {
            const double v = values[static_cast<std::size_t>(k)];
            // Only a line inside the y range is drawn anew; one outside keeps its place.
            if (v > m_fYMin && v < m_fYMax) m_lineValues[static_cast<std::size_t>(s * per + k)] = v;
        }
    }
    if (!m_bSuspended) SetChartPointCount();
}

// Points are numbered from 1. In time units, sample i sits at i divided by the samples per unit.
// Example: minutes at 5 per second gives 300 per unit, so sample 150 is at 0.5.
double CTimeStatView::SampleX(std::size_t i) const {
    if (m_nXUnit == 3) return 1.0 + double(i);
    const float perUnit = std::ceil(PointsFromDuration(1.0f, m_nXUnit, m_nRate, m_nRateUnit));
    // When one x unit holds less than half a sample, the spacing is the time of one sample.
    if (perUnit > 0.0f) return double(i) / double(perUnit);
    // Example: seconds at 1 per hour gives 0 points per second, so the spacing is 3600 s per
    // sample.
    return double(i) * double(DurationFromPoints(1.0f, m_nXUnit, m_nRate, m_nRateUnit));
}

// Snaps the x limits to whole samples. The minimum rounds to the nearest sample, the maximum
// rounds to the nearest with halves going down, and in points the minimum is at least 1. The axis
// title id is IDS_SECONDS plus the unit, with the unit capped at 3.
void CTimeStatView::ApplyXAxis() {
    if (m_nXUnit == 3) {
        m_fXMin = std::max(1.0f, std::floor(m_fXMin + 0.5f));
        m_fXMax = std::ceil(m_fXMax - 0.5f);
    } else {
        auto pfd = [&](float v) { return PointsFromDuration(v, m_nXUnit, m_nRate, m_nRateUnit); };
        auto dfp = [&](float n) { return DurationFromPoints(n, m_nXUnit, m_nRate, m_nRateUnit); };
        m_fXMin = dfp(std::floor(pfd(m_fXMin) + 0.5f));
        m_fXMax = dfp(std::ceil(pfd(m_fXMax) - 0.5f));
    }
    m_pChart->SetRepaint(false);
    SetChartPointCount();
    // Points are counted: their axis has whole-number ticks.
    m_pChart->SetXWholeTicks(m_nXUnit == 3);
    m_pChart->SetXRange(m_fXMin, m_fXMax);
    m_pChart->SetYRange(0, m_fYMin, m_fYMax);
    m_pChart->SetAxisTitle(0, vantrel::LoadString(IDS_SECONDS + std::min<unsigned>(m_nXUnit, 3)));
    m_pChart->SetRepaint(true);
}

// The variable table is shared by every window, so this window's row is recomputed before its step
// or limit is read.
void CTimeStatView::UpdateVariableRanges() { UpdateTimeStatRanges(GetDocument(), m_nVariable); }

// ---------------------------------------------------------------- chart data

void CTimeStatView::MakeChartData() {
    // The chart needs one data set per series plus each series' statistic lines. Line values start
    // as NaN and are redrawn from the statistics when samples exist.
    const int sets = m_nSeriesCount + LinesPerSeries() * m_nSeriesCount;
    m_pChart->SetRepaint(false);
    m_pChart->SetSetCount(0, sets);
    m_lineValues.assign(static_cast<std::size_t>(LinesPerSeries() * m_nSeriesCount), std::nan(""));
    if (m_nLineMask != 0 && m_nSampleCount > 0) DrawStatisticLines();
    SetChartPointCount();
    m_pChart->SetRepaint(true);
}

// AllocateData clears the samples and statistics, then rebuilds the chart sets.
void CTimeStatView::AllocateData() {
    FreeData();
    MakeChartData();
}

// Clears the stored values and sums but leaves m_nSampleCount as it is.
void CTimeStatView::FreeData() {
    for (CChartSeries& s : m_series) s.Clear();
    ClearStatistics();
}

void CTimeStatView::ClearStatistics() { m_dSum = m_dMin = m_dMax = m_dSumSq = {0.0, 0.0}; }

// Statistic lines take their series' colour. The first line is solid only when the mean line is
// shown, because the mean is then first in the order.
void CTimeStatView::ApplySeriesStyles() {
    const int per = LinesPerSeries();
    for (int s = 0; s < m_nSeriesCount; ++s) {
        ChartSetStyle st;
        st.lineColor = ColorFromRef(m_crSeries[s]);
        st.lineWidth = 1;
        st.pointStyle = CHART_POINT_NONE;
        m_pChart->SetStyle(0, s, st);
        for (int k = 0; k < per; ++k) {
            ChartSetStyle ls = st;
            // The lines of the spread are dashed so they read apart from the samples.
            ls.pattern = k == 0 && (m_nLineMask & TSL_MEAN) ? CHART_PATTERN_SOLID : CHART_PATTERN_DASH;
            m_pChart->SetStyle(0, m_nSeriesCount + s * per + k, ls);
        }
    }
}

// In a single-axis mode the one series shows that axis's label (mode 1 uses the second label), and
// the label of set 1 is blanked.
void CTimeStatView::ApplyLabels() {
    const QString l0 = Cp1252ToString(m_szLabel[0], sizeof m_szLabel[0]);
    const QString l1 = Cp1252ToString(m_szLabel[1], sizeof m_szLabel[1]);
    if (m_nSeriesMode == 2) {
        m_pChart->SetLabel(0, 0, l0);
        if (m_nSeriesCount > 1) m_pChart->SetLabel(0, 1, l1);
    } else {
        m_pChart->SetLabel(0, 0, m_nSeriesMode == 1 ? l1 : l0);
        if (m_nSeriesCount > 1) m_pChart->SetLabel(0, 1, QString());
    }
    setWindowTitle(QStringLiteral("Time Statistics for ") + GetVariableCaption(m_nVariable) +
                   QStringLiteral(" - Quorial Inc."));
}

void CTimeStatView::ApplyGrid() { m_pCommands->ApplyGrid(); }

void CTimeStatView::ApplyFonts() { m_pCommands->ApplyFonts(); }

// There are always two label lines, empty for a missing series. Each label is padded with 20
// spaces so that UpdateCalculations can cut every line to 21 characters before adding numbers.
void CTimeStatView::ResetCalculations() {
    m_calcLines = {
        QStringLiteral("    Variable                        Mean       Min         Max         StdDev     ")};
    for (int s = 0; s < 2; ++s) {
        QString line;
        if (s < m_nSeriesCount) {
            const int label = m_nSeriesMode == 2 ? s : m_nSeriesMode;
            line = Cp1252ToString(m_szLabel[label], sizeof m_szLabel[label]) + QString(20, u' ');
        }
        m_calcLines << line;
    }
    m_bCalcHeader = false;
    UpdateCalculations();
}

// With fewer than two samples the mean shown is the sum itself: the one value, or 0 after a clear.
// The standard deviation shown is then 0. Mean, min and max use the variable's format; the
// standard deviation always uses %10.4f.
void CTimeStatView::UpdateCalculations() {
    if (!m_bShowCalculations) {
        m_pChart->SetTextBlock({});
        return;
    }
    // A list shorter than three lines is replaced, so indices 0 to 2 are always valid below.
    if (m_calcLines.size() < 3) m_calcLines = {QString(), QString(), QString()};
    const char* format = TimeStatVariableAt(m_nVariable).format;
    QStringList shown = {m_calcLines[0]};
    for (int s = 0; s < m_nSeriesCount; ++s) {
        QString& line = m_calcLines[s + 1];
        line = line.left(21);
        const std::size_t i = static_cast<std::size_t>(s);
        const double mean = m_nSampleCount < 2 ? m_dSum[i] : m_dSum[i] / m_nSampleCount;
        const double sd = m_nSampleCount < 2 ? 0.0 : StdDev(s);
        line += QStringLiteral("  ") + Fmt(format, mean) + QStringLiteral("  ") + Fmt(format, m_dMin[i]) +
                QStringLiteral("  ") + Fmt(format, m_dMax[i]) + QStringLiteral("  ") + Fmt("%10.4f", sd);
        shown << line;
    }
    m_pChart->SetTextBlock(shown);
}

// ---------------------------------------------------------------- reset and collection

void CTimeStatView::ResetGraph() {
    // The pending flag is cleared before CanClose, so the question is asked only when samples
    // exist. A refused erase stops collection and keeps the samples.
    m_bPendingReset = false;
    if (!CanClose()) {
        OnStopCollection();
        return;
    }
    m_nSampleCount = 0;
    ClearStatistics();
    std::fill(m_lineValues.begin(), m_lineValues.end(), std::nan(""));
    if (m_bAutoX) {
        m_fXMin = 0.0f;
        // With auto x on, the axis goes back to the span of 10 samples.
        m_fXMax = DurationFromPoints(10.0f, m_nXUnit, m_nRate, m_nRateUnit);
    }
    if (!IsIconic() && !m_bSuspended) {
        m_pChart->SetRepaint(false);
        SetChartPointCount();
        ApplyLabels();
        UpdateVariableRanges();
        ApplyXAxis();
        if (m_bShowCalculations) ResetCalculations();
        m_pChart->SetRepaint(true);
        update();
    }
    SyncLocalToolBar();
}

// Asks about erasing only when samples exist or a reset is pending. m_bPrompting makes any nested
// call made while the box is open answer false. Document updates are held while the box is up. Any
// answer other than No counts as consent.
bool CTimeStatView::CanClose() {
    if (m_nSampleCount == 0 && !m_bPendingReset) return true;
    if (m_bPrompting) return false;
    m_bPrompting = true;
    CZelkDoc* doc = GetDocument();
    if (doc) doc->LockUpdates();
    const int answer = ShowMessageBox(IDS_TS_ERASE, windowTitle(), vantrel::MB_YESNO | vantrel::MB_ICONSTOP);
    if (doc) doc->UnlockUpdates();
    m_bPrompting = false;
    return answer != vantrel::IDNO;
}

// Starts or stops this window's registration with the document, depending on m_bCollect. A full
// window refuses with a message instead of starting.
void CTimeStatView::ApplyCollection() {
    CZelkDoc* doc = GetDocument();
    if (m_nSampleCount >= m_nCapacity && m_bCollect) {
        ShowMessageBox(IDS_TS_FULL, IDS_PARAMETER_ERROR, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
        m_bCollect = 0;
    }
    if (!doc) return;
    if (!m_bCollect) {
        doc->UnregisterUpdateClient(this);
        SyncLocalToolBar();
        return;
    }
    if (m_bPendingReset) ResetGraph();
    // m_bCollect is read again after ResetGraph, which calls OnStopCollection when the erase is
    // refused.
    if (!m_bCollect) return;
    if (m_bManual) {
        // A manual window registers with an interval of 10. A rate of 0 leaves the window
        // unregistered.
        if (!doc->RegisterUpdateClient(true, 10, this)) m_bCollect = 0;
    } else if (m_nRate == 0) {
        doc->UnregisterUpdateClient(this);
    } else {
        // The interval in milliseconds is one rate unit divided by the rate. Example: 5 per second
        // gives 200 ms, and 2 per minute gives 30000 ms.
        const unsigned u = m_nRateUnit == 0 ? 1000u : m_nRateUnit == 1 ? 60000u : 3600000u;
        if (!doc->RegisterUpdateClient(true, u / m_nRate, this)) m_bCollect = 0;
    }
    SyncLocalToolBar();
}

// The window can't be dragged smaller than 150 by 150 pixels of client area plus the title bar
// height.
void CTimeStatView::ClampTrackSize(SIZE* pSize) {
    const int caption = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    pSize->cx = std::max(pSize->cx, 150);
    pSize->cy = std::max(pSize->cy, 150 + caption);
}

void CTimeStatView::Redraw() {
    update();
    SyncLocalToolBar();
    CZelkView::Redraw();
}

void CTimeStatView::resizeEvent(QResizeEvent* event) {
    // The chart fills the whole view.
    m_pChart->setGeometry(0, 0, width(), height());
    CZelkView::resizeEvent(event);
}

// ---------------------------------------------------------------- analysis and settings

void CTimeStatView::OnAnalysisChanged(unsigned flags) {
    // Only analysis changes named in the variable's relabelOn mask concern it.
    bool concerns = (flags & TimeStatVariableAt(m_nVariable).relabelOn) != 0;
    // A propagation change always means two series in both-axes mode. The window switches to
    // variable 25 when propagation is on and to 1 when it is off, and the samples are dropped.
    if (flags & ACF_PROPAGATION) {
        CZelkDoc* doc = GetDocument();
        const bool on = doc && doc->GetRuduRovpagationAnalysis();
        const std::uint16_t count = 2;
        if (m_nSeriesCount != count) {
            m_nSeriesCount = count;
            MakeChartData();
            ApplySeriesStyles();
        }
        // Both propagation results and the beam width have a value per axis.
        m_nSeriesMode = 2;
        m_nSampleCount = 0;
        m_nVariable = on ? 25 : 1;
        concerns = true;
    }
    if (!concerns) return;
    QString l1, l2;
    bool both = true;
    // `fourSigma` is set here. A false result keeps the current labels.
    if (SeriesLabelsFor(GetDocument(), m_nVariable, m_nClipLevel, true, false, &l1, &l2, &both)) {
        StringToCp1252(l1, m_szLabel[0], sizeof m_szLabel[0]);
        StringToCp1252(l2, m_szLabel[1], sizeof m_szLabel[1]);
    }
    // Zeroing the count first means ResetGraph, which clears the pending flag before CanClose,
    // drops the samples without asking.
    m_nSampleCount = 0;
    ApplyLabels();
    UpdateVariableRanges();
    ResetGraph();
}

void CTimeStatView::OnSettingsChanged() {
    // Only rows marked for settings changes get new labels. The count is not zeroed here, so
    // ResetGraph asks before erasing samples.
    if (TimeStatVariableAt(m_nVariable).relabelOnSettings) {
        QString l1, l2;
        bool both = true;
        if (SeriesLabelsFor(GetDocument(), m_nVariable, m_nClipLevel, false, false, &l1, &l2, &both)) {
            StringToCp1252(l1, m_szLabel[0], sizeof m_szLabel[0]);
            StringToCp1252(l2, m_szLabel[1], sizeof m_szLabel[1]);
        }
    }
    ApplyLabels();
    UpdateVariableRanges();
    ResetGraph();
}

// ---------------------------------------------------------------- captions

QString CTimeStatView::GetVariableCaption(unsigned variable) { return TimeStatCaption(variable); }

unsigned CTimeStatView::GetVariableFromCaption(const QString& caption) { return TimeStatVariableFromCaption(caption); }

// ---------------------------------------------------------------- file section and export

bool CTimeStatView::SaveSection(DataFileContext* ctx) {
    // The base section is written first. Configuration files store the record with no samples
    // counted. The 16-bit fields are capped at 65535; for example, a capacity of 70000 is stored
    // there as 65535.
    if (!CZelkView::SaveSection(ctx)) return false;
    CTimeStatData record = *this;
    if (ctx->nFileKind == FILEKIND_CONFIG) record.m_nSampleCount = 0;
    record.m_dVersion = 0.0;
    record.m_nOldCapacity = static_cast<std::uint16_t>(std::min<std::uint32_t>(record.m_nCapacity, 0xFFFF));
    record.m_nOldSampleCount = static_cast<std::uint16_t>(std::min<std::uint32_t>(record.m_nSampleCount, 0xFFFF));
    return record.Save(ctx) && WriteTimeStatSamples(ctx, record, m_series);
}

bool CTimeStatView::LoadSection(DataFileContext* ctx) {
    // The section is read whole before the window changes.
    auto read = ReadTimeStatSection(ctx, *this, *this);
    if (!read) return false;
    ApplyViewBase(read->base);
    const CTimeStatData& record = read->record;
    std::array<CChartSeries, 2>& samples = read->samples;
    CZelkDoc* doc = GetDocument();
    // The old registration is removed before the record overwrites m_nClipLevel, so the removal
    // matches the level that was added.
    if (doc && m_bClipRegistered) {
        doc->RemoveClipLevel(m_nClipLevel, reinterpret_cast<std::uintptr_t>(this));
        doc->RemoveClipPercent(m_fClipPercent);
    }
    static_cast<CTimeStatData&>(*this) = record;
    if (doc) {
        doc->AddClipLevel(m_nClipLevel, reinterpret_cast<std::uintptr_t>(this));
        doc->AddClipPercent(m_fClipPercent);
        m_bClipRegistered = true;
    }
    // The next new sample or beam-area change carries out the reset. m_bCalcHeader makes the next
    // refresh rebuild the calculation labels.
    m_bPendingReset = true;
    m_bCalcHeader = m_bShowCalculations != 0;
    m_pChart->SetRepaint(false);
    ApplyFonts();
    ApplyGrid();
    ApplyLabels();
    UpdateVariableRanges();
    // Old samples go before the loaded ones move in. MakeChartData then sizes the sets by the
    // loaded series count, and the sums are rebuilt from the loaded values.
    FreeData();
    m_series = std::move(samples);
    MakeChartData();
    ApplySeriesStyles();
    RecomputeStatistics();
    // A configuration load stops here, without placing the window or drawing the x axis.
    if (ctx->nFileKind == FILEKIND_CONFIG) {
        m_pChart->SetRepaint(true);
        return true;
    }
    SetChartPointCount();
    ApplyXAxis();
    if (m_nLineMask != 0 && m_nSampleCount > 0) DrawStatisticLines();
    if (m_bShowCalculations) ResetCalculations();
    m_pChart->SetRepaint(true);
    RestorePlacement();
    Redraw();
    return true;
}

// Rebuilds the sums from the stored values of the first m_nSampleCount samples of each series.
void CTimeStatView::RecomputeStatistics() {
    ClearStatistics();
    for (int s = 0; s < m_nSeriesCount; ++s)
        for (std::uint32_t i = 0; i < m_nSampleCount; ++i)
            AddStatistic(static_cast<std::size_t>(s), m_series[static_cast<std::size_t>(s)].At(i), i == 0);
}

bool CTimeStatView::ExportText(const QString& path) {
    // The extension is looked for in the file name, not in the folders above it.
    if (!QFileInfo(path).fileName().contains(u'.')) return false;
    QString head = vantrel::LoadString(IDS_TS_EXPORT);
    // CRLF is first turned into LF so the second replace doesn't double it; every line break ends
    // up as CRLF.
    head.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QByteArray out = head.toLatin1();
    for (int s = 0; s < m_nSeriesCount; ++s) {
        if (s) out += ',';
        // Each label is read as stored bytes, up to 255 or the first zero byte.
        out += QByteArray(m_szLabel[s], static_cast<int>(strnlen(m_szLabel[s], 255)));
    }
    out += "\r\n";
    for (std::uint32_t i = 0; i < m_nSampleCount; ++i) {
        for (int s = 0; s < m_nSeriesCount; ++s) {
            if (s) out += ',';
            // One row per sample, with the series separated by commas and each value given to 6
            // significant digits.
            out += FormatSignificant(m_series[static_cast<std::size_t>(s)].At(i), 6).toLatin1();
        }
        out += "\r\n";
    }
    return AppendExportText(*this, path, out);
}

// ---------------------------------------------------------------- commands

bool CTimeStatView::OnCommand(unsigned id) {
    // Commands the chart helper claims are handled there first.
    if (m_pCommands->OnCommand(id)) return true;
    switch (id) {
    case ID_TIMING: OnTiming(); return true;
    case ID_TS_RESET: ResetGraph(); return true;
    case ID_TS_MEAN:
    case ID_TS_MINMAX:
    case ID_TS_STDDEV:
        // Min/Max toggles both bits. The number of sets changes, so the data sets and their styles
        // are rebuilt.
        m_nLineMask ^= id == ID_TS_MEAN ? TSL_MEAN : id == ID_TS_MINMAX ? (TSL_MIN | TSL_MAX) : TSL_STDDEV;
        MakeChartData();
        ApplySeriesStyles();
        Redraw();
        return true;
    case ID_TS_CALCULATIONS:
        m_bShowCalculations = m_bShowCalculations ? 0 : 1;
        ResetCalculations();
        Redraw();
        return true;
    case ID_TS_PARAMETERS: OnParameters(); return true;
    case ID_RESOLUTION_HIGH:
    case ID_RESOLUTION_MEDIUM:
    // The resolution commands are not handled here and are not passed to the base class either.
    case ID_RESOLUTION_LOW: return false;
    default: return CZelkView::OnCommand(id);
    }
}

bool CTimeStatView::OnUpdateCommand(CCmdUI& ui) {
    if (m_pCommands->OnUpdateCommand(ui)) return true;
    // The line and calculation commands need three samples before they can be enabled or shown
    // checked. The Min/Max check follows the TSL_MIN bit.
    const bool three = m_nSampleCount >= 3;
    switch (ui.id) {
    case ID_TS_RESET: ui.Enable(); return true;
    case ID_TS_MEAN:
    case ID_TS_MINMAX:
    case ID_TS_STDDEV:
    case ID_TS_CALCULATIONS: {
        ui.Enable(three);
        const bool on = ui.id == ID_TS_MEAN     ? (m_nLineMask & TSL_MEAN) != 0
                        : ui.id == ID_TS_MINMAX ? (m_nLineMask & TSL_MIN) != 0
                        : ui.id == ID_TS_STDDEV ? (m_nLineMask & TSL_STDDEV) != 0
                                                : m_bShowCalculations != 0;
        ui.SetCheck(three && on);
        return true;
    }
    case ID_TS_PARAMETERS: ui.Enable(); return true;
    case ID_RESOLUTION_HIGH:
    case ID_RESOLUTION_MEDIUM:
    case ID_RESOLUTION_LOW: return false;
    default: return CZelkView::OnUpdateCommand(ui);
    }
}

std::vector<MenuEntry> CTimeStatView::GetOptionsMenu() const {
    using M = MenuEntry;
    return {M::Cmd(ID_DATA_COLLECTION), M::Cmd(ID_TIMING),  M::Cmd(ID_TS_RESET),  M::Sep(),
            M::Cmd(ID_TS_GRID),         M::Cmd(ID_TS_MEAN), M::Cmd(ID_TS_MINMAX), M::Cmd(ID_TS_STDDEV),
            M::Cmd(ID_TS_CALCULATIONS), M::Sep(),           M::Cmd(ID_TS_FONT),   M::Cmd(ID_TS_PARAMETERS),
            M::Cmd(ID_TS_AXES)};
}

void CTimeStatView::mouseReleaseEvent(QMouseEvent* event) {
    // A right-button release opens the context menu, which deletes itself when closed. Other
    // buttons go to the base class.
    if (event->button() != Qt::RightButton) return CZelkView::mouseReleaseEvent(event);
    QMenu* menu = CreateContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPosition().toPoint());
}

// ---------------------------------------------------------------- dialogs

void CTimeStatView::OnTiming() {
    CZelkDoc* doc = GetDocument();
    // Document updates are held for the whole dialog and released on every way out.
    if (doc) doc->LockUpdates();
    CTimeTimDlg dlg(window());
    dlg.m_bManual = m_bManual;
    dlg.m_nRateUnit = m_nRateUnit;
    dlg.m_nDurationUnit = m_nDurationUnit;
    dlg.m_nPoints = m_nCapacity;
    dlg.m_nRate = m_nRate;
    dlg.m_nDuration = m_nDuration;
    dlg.m_nSeriesCount = m_nSeriesCount;
    dlg.m_nMaxRate[0] = doc ? doc->GetMaxUpdateRate() : 10;
    if (RunDialog(dlg) == vantrel::IDOK) {
        // The dialog's point count is raised to at least 5.
        const std::uint32_t points = std::max<std::uint32_t>(5, dlg.m_nPoints);
        const bool changed = dlg.m_nRate != m_nRate || std::uint32_t(dlg.m_nRateUnit) != m_nRateUnit ||
                             dlg.m_nDuration != m_nDuration || std::uint32_t(dlg.m_nDurationUnit) != m_nDurationUnit ||
                             dlg.m_bManual != m_bManual || points != m_nCapacity;
        const bool capacityChanged = points != m_nCapacity;
        // The question comes before any sample goes: a refusal keeps the samples and the
        // settings they were taken with.
        if (changed && !CanClose()) {
            if (doc) doc->UnlockUpdates();
            return;
        }
        if (changed) {
            m_nRate = static_cast<std::uint16_t>(std::min<std::uint32_t>(dlg.m_nRate, 0xFFFF));
            m_nRateUnit = static_cast<std::uint16_t>(dlg.m_nRateUnit);
            m_nDuration = dlg.m_nDuration;
            m_nDurationUnit = static_cast<std::uint16_t>(dlg.m_nDurationUnit);
            m_bManual = dlg.m_bManual;
            m_nCapacity = points;
            m_nSampleCount = 0;
        }
        if (capacityChanged) MakeChartData();
        // Manual collection forces the x axis into points, capped at the capacity, and opens the
        // axes dialog. OnAxes takes its own hold on updates, so this one is released around the
        // call and taken back after.
        if (m_bManual && m_nXUnit != 3) {
            m_nXUnit = 3;
            m_fXMax = std::min(m_fXMax, float(m_nCapacity));
            if (doc) doc->UnlockUpdates();
            OnAxes();
            if (doc) doc->LockUpdates();
        }
        if (changed) {
            ResetGraph();
            // A changed timing with collection running registers again with the new interval.
            if (m_bCollect) ApplyCollection();
            Redraw();
        }
    }
    if (doc) doc->UnlockUpdates();
}

void CTimeStatView::OnAxes() {
    CZelkDoc* doc = GetDocument();
    if (doc) doc->LockUpdates();
    // The shared row is recomputed first, so the dialog gets this variable's current step and
    // limit.
    UpdateVariableRanges();
    CTimeAxesDlg dlg(window());
    dlg.m_fXMax = m_fXMax;
    dlg.m_fXMin = m_fXMin;
    dlg.m_fYMax = m_fYMax;
    dlg.m_fYMin = m_fYMin;
    dlg.m_nXUnit = m_nXUnit;
    dlg.m_bAutoX = m_bAutoX;
    dlg.m_bAutoY = m_bAutoY;
    dlg.m_bManual = m_bManual;
    dlg.m_nRate = m_nRate;
    dlg.m_nRateUnit = m_nRateUnit;
    const TimeStatVariable& var = TimeStatVariableAt(m_nVariable);
    dlg.m_fYStep = var.yStep;
    dlg.m_fYLimitMax = var.yLimit;
    // A signed variable may go as far below zero as its limit allows above it.
    dlg.m_fYLimitMin = var.bSigned ? -var.yLimit : 0.0f;
    // The x limit is the duration of the whole capacity, or of 4096 samples when the capacity is
    // 0.
    dlg.m_fXLimitMax = DurationFromPoints(float(m_nCapacity ? m_nCapacity : 4096), m_nXUnit, m_nRate, m_nRateUnit);
    dlg.m_fXLimitMin = 0.0f;
    if (RunDialog(dlg) == vantrel::IDOK) {
        m_fXMax = dlg.m_fXMax;
        m_fXMin = dlg.m_fXMin;
        m_fYMax = dlg.m_fYMax;
        m_fYMin = dlg.m_fYMin;
        m_nXUnit = static_cast<std::uint16_t>(std::clamp(dlg.m_nXUnit, 0, 3));
        m_bAutoX = dlg.m_bAutoX;
        m_bAutoY = dlg.m_bAutoY;
    }
    // Even a cancelled dialog snaps and reapplies the x axis.
    ApplyXAxis();
    Redraw();
    if (doc) doc->UnlockUpdates();
}

void CTimeStatView::OnParameters() {
    CZelkDoc* doc = GetDocument();
    if (!doc) return;
    doc->LockUpdates();
    const auto owner = reinterpret_cast<std::uintptr_t>(this);
    const std::uint16_t oldLevel = m_nClipLevel;
    // This window's clip level is off the document's list while the dialog is open. It goes back
    // as the old level on cancel or a refused erase, and as the new level after acceptance.
    doc->RemoveClipLevel(m_nClipLevel, owner);
    CTSParam dlg(doc, window());
    dlg.m_strVariable = GetVariableCaption(m_nVariable);
    dlg.m_nClipLevel = m_nClipLevel;
    dlg.m_nSeriesMode = m_nSeriesMode;
    dlg.m_bFlatTop = doc->IsFlatTopAnalysis();
    // Only bit 0 of the Gaussian-fit setting is passed to the dialog.
    dlg.m_bGaussFit = (doc->GetGaussianFit() & 1) != 0;
    dlg.m_bElliptic = doc->GetEllipticAnalysis();
    dlg.m_bDivergence = doc->IsDivergenceAnalysis();
    dlg.m_bEnergy = doc->IsEnergyAnalysis();
    dlg.m_bPropagation = doc->GetRuduRovpagationAnalysis();
    dlg.m_nIsoMethod = doc->GetISOWidthMethod();
    dlg.m_nAxisSelection = doc->GetAxisSelection();
    dlg.m_bPointingView = FindTargetView(doc) != nullptr;
    dlg.m_crSeries = {m_crSeries[0], m_crSeries[1]};
    if (RunDialog(dlg) != vantrel::IDOK) {
        doc->AddClipLevel(oldLevel, owner);
        doc->AddClipPercent(m_fClipPercent);
        doc->UnlockUpdates();
        return;
    }
    if (!CanClose()) {
        doc->UnlockUpdates();
        doc->AddClipLevel(oldLevel, owner);
        return;
    }
    m_nClipLevel = dlg.m_nClipLevel;
    doc->AddClipLevel(m_nClipLevel, owner);
    // The variable comes back from the chosen caption. A caption that nothing has maps to variable
    // 1.
    m_nVariable = static_cast<std::uint16_t>(GetVariableFromCaption(dlg.m_strVariable));
    m_nSeriesMode = static_cast<std::uint16_t>(std::clamp(dlg.m_nSeriesMode, 0, 2));
    const std::uint16_t oldCount = m_nSeriesCount;
    // Only both-axes mode keeps two series. A change in the count rebuilds the stored data and the
    // chart sets.
    m_nSeriesCount = m_nSeriesMode == 2 ? 2 : 1;
    StringToCp1252(dlg.m_strLabel1, m_szLabel[0], sizeof m_szLabel[0]);
    StringToCp1252(dlg.m_strLabel2, m_szLabel[1], sizeof m_szLabel[1]);
    m_crSeries[0] = dlg.m_crSeries[0];
    m_crSeries[1] = dlg.m_crSeries[1];
    if (oldCount != m_nSeriesCount) {
        FreeData();
        AllocateData();
    }
    ApplySeriesStyles();
    ApplyLabels();
    // The erase was already agreed above. Zeroing the count keeps ResetGraph from asking again.
    m_nSampleCount = 0;
    ResetGraph();
    ResetCalculations();
    Redraw();
    doc->UnlockUpdates();
}

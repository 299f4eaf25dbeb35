/*
 * Plots measured beam widths against position, with optional computed-fit curves, and keeps the
 * plot's look in the CSummaryGraphData settings that it saves, loads and edits. Data comes from a
 * replaceable source function that fills a SpotGraphData. UpdateGraphData evens out its list
 * lengths and sends the points to the CChart2D. The Apply* methods push the stored settings to the
 * chart, and the grid, font and axes commands go through CChartCommands. The Format and Axes
 * dialogs receive their values in public fields before they run. They copy those fields into their
 * widgets on first show, and the view reads the fields back only after OK.
 */
#include "views/summary/summarygraph.h"

#include "framework/commands.h"
#include "framework/datafile.h"
#include "framework/updatecodes.h"
#include "framework/viewframe.h"
#include "framework/zelkdoc.h"
#include "framework/textexport.h"
#include "platform/core/cp1252.h"
#include "platform/core/stringtable.h"
#include "platform/ui/buttonbox.h"
#include "platform/ui/messagebox.h"
#include "views/common/spinarrows.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Each combo index maps to a chart pattern in the same order as kLineNames, so entry i in the list
// shows kLineNames[i] and draws kLineCodes[i].
constexpr int kLineCodes[5] = {CHART_PATTERN_NONE, CHART_PATTERN_SOLID, CHART_PATTERN_DASH, CHART_PATTERN_DOT,
                               CHART_PATTERN_DASHDOT};
// Uses the same index order as kMarkerNames, so a marker combo index selects both the shown name
// and the chart point code.
constexpr int kMarkerCodes[9] = {CHART_POINT_NONE,     CHART_POINT_DOT,     CHART_POINT_BOX,
                                 CHART_POINT_TRIANGLE, CHART_POINT_DIAMOND, CHART_POINT_STAR,
                                 CHART_POINT_CROSS,    CHART_POINT_CIRCLE,  CHART_POINT_SQUARE};
const char* const kLineNames[5] = {"None", "Solid", "Dash", "Dot", "Dash-Dot"};
const char* const kMarkerNames[9] = {"None", "Dot", "Box", "Triangle", "Diamond", "Star", "Cross", "Circle", "Square"};

// Sizes every list to the document's spot count and fills it with zeros, and leaves no fit curve.
// With no document, n is 0 and every list is empty.
void DefaultSource(CZelkDoc* doc, SpotGraphData* data) {
    const int n = doc ? doc->GetSpotCount() : 0;
    data->z.assign(static_cast<std::size_t>(n), 0.0f);
    for (auto& w : data->widths) w.assign(static_cast<std::size_t>(n), 0.0f);
    for (auto& f : data->fit) f.clear();
    data->fitFirstZ = data->fitStepZ = 0.0f;
}

// A function-local static, so it is set to DefaultSource on first use. UpdateGraphData and
// ExportText both read it.
SpotGraphSource& Source() {
    static SpotGraphSource source = DefaultSource;
    return source;
}

QString Label(const char* text) { return QString::fromUtf8(text); }

} // namespace

// Clamping makes any stored index usable. For example, 7 becomes 4 (dash-dot) and -1 becomes 0
// (none).
int SummaryLineCode(int index) { return kLineCodes[std::clamp(index, 0, 4)]; }
int SummaryMarkerCode(int index) { return kMarkerCodes[std::clamp(index, 0, 8)]; }

// An empty function puts DefaultSource back, so Source() always holds something callable.
void SetSpotGraphSource(SpotGraphSource source) { Source() = source ? std::move(source) : DefaultSource; }

void RegisterSummaryGraphCommands() {
    static const CommandSpec kSpecs[] = {
        {ID_SG_GRID, "&Grid On", nullptr, KeyScope::Main, nullptr, true},
        {ID_SG_FORMAT, "F&ormat...", nullptr, KeyScope::Main, nullptr, false},
        {ID_SG_AXES, "&Axes...", nullptr, KeyScope::Main, nullptr, false},
        {ID_SG_FONT, "&Font...", nullptr, KeyScope::Main, nullptr, false},
    };
    CommandTable::Register(kSpecs);
}

// The defaults give each of the two series line style 3 (Dot through kLineCodes) and marker 1
// (Dot). The fit curves get style 1 (Solid) and marker 0 (None).
CSummaryGraphData::CSummaryGraphData()
    : m_bGrid(1), m_bAutoY(1), m_bAutoY2(1), m_szSetLabel{}, m_crLine{0x0000FF, 0xFF0000},
      m_crMarker{0x0000FF, 0xFF0000}, m_nLineWidth{2, 2}, m_nMarkerSize{5, 5}, m_nLineStyle{3, 3}, m_nMarkerStyle{1, 1},
      m_crGrid(0xC0C0C0), m_crBackground(0xFAFAFA), m_fYMin(0.0f), m_fY2Min(0.0f), m_fYMax(1.0f),
      m_fY2Max(1.0f), m_szFontName{}, m_nFontSize(10), m_bFontBold(0),
      m_bShowFit(1), m_crFitLine{0x8080FF, 0xFF8080}, m_crFitMarker{0, 0}, m_nFitLineWidth{2, 2},
      m_nFitMarkerSize{1, 1}, m_nFitLineStyle{1, 1}, m_nFitMarkerStyle{0, 0} {
    // These labels last only until ApplyLabels overwrites them with the analysis-dependent names.
    std::strcpy(m_szSetLabel[0], "H");
    std::strcpy(m_szSetLabel[1], "V");
    std::strcpy(m_szFontName, "Arial");
}

// ---------------------------------------------------------------- the view

CSummaryGraphView::CSummaryGraphView(QWidget* parent) : CZelkView(WK_SUMMARYGRAPH, IDD_ZELKVIEW_FORM, parent) {
    // The chart is a child widget that covers the whole view; resizeEvent keeps its geometry in
    // step.
    m_pChart = new CChart2D(this);
    // The command helper holds pointers into this view's own grid and font fields, so its changes
    // land in the settings that are saved. The axes command comes back to OnAxes.
    m_pCommands = std::make_unique<CChartCommands>(
        *this, *m_pChart,
        ChartOptions{&m_bGrid, &m_crGrid, m_szFontName, sizeof m_szFontName, &m_nFontSize, &m_bFontBold},
        [this] { OnAxes(); });
    // Repainting is held off while several settings change, so the chart draws once at the end.
    m_pChart->SetRepaint(false);
    // Group 0 holds the measured widths and group 1 the fit curves, each with one set per series.
    m_pChart->SetSetCount(0, 2);
    m_pChart->SetSetCount(1, 2);
    // The fit curves are widths too: automatic, both axes show the widths' and the curves' one
    // range, so a curve whose waist lies below the measured spots, or one being refilled or
    // missing after a failed fit, never puts the curve on a scale of its own beside the points.
    m_pChart->SetAutoYTogether(true);
    ApplyFonts();
    m_pChart->SetRepaint(true);
    // The grid is applied after repainting resumes, so its change shows at once.
    ApplyGrid();
}

CSummaryGraphView::~CSummaryGraphView() = default;

// Any result other than Accepted, such as a closed or rejected dialog, counts as IDCANCEL.
int CSummaryGraphView::RunDialog(QDialog& dlg) {
    return dlg.exec() == QDialog::Accepted ? vantrel::IDOK : vantrel::IDCANCEL;
}

void CSummaryGraphView::OnInitialUpdate() {
    if (CViewFrame* frame = GetParentFrame()) {
        static constexpr unsigned kButtons[] = {ID_START_COLLECTION, ID_STOP_COLLECTION, 0,
                                                ID_SG_GRID,          ID_SG_FORMAT,       ID_SG_AXES};
        frame->CreateLocalToolBar(IDR_SUMMARYGRAPH, kButtons);
    }
    // The update rate starts at the document's maximum, in unit 0. With no document the count is
    // 0.
    CZelkDoc* doc = GetDocument();
    m_nUpdateCount = doc ? doc->GetMaxUpdateRate() : 0;
    m_nUpdateUnit = 0;
    // Data goes in before styles, labels and axes, so those act on sets that already have points.
    UpdateGraphData();
    ApplyStyles();
    ApplyLabels();
    ApplyAxes();
    setWindowTitle(QStringLiteral("Measurement View - Quorial Inc."));
    // Collection starts here only when both document flags are on; the same test enables the Start
    // button.
    if (doc && doc->GetGlobalDataCollection() && doc->GetRuduRovpagationAnalysis()) OnDataCollection();
    SyncLocalToolBar();
    CZelkView::OnInitialUpdate();
}

// Both document hints and direct messages end up here. New data is redrawn only while the analysis
// flag is set. A change with the elliptic bit also relabels, because the label names depend on
// that flag.
void CSummaryGraphView::HandleUpdate(unsigned code, unsigned arg) {
    CZelkDoc* doc = GetDocument();
    if (code == WM_NEWDATA && doc && doc->GetRuduRovpagationAnalysis()) {
        m_pChart->SetRepaint(false);
        UpdateGraphData();
        m_pChart->SetRepaint(true);
    } else if (code == WM_ANALYSISCHANGED && (arg & ACF_ELLIPTIC)) {
        m_pChart->SetRepaint(false);
        UpdateGraphData();
        ApplyLabels();
        m_pChart->SetRepaint(true);
    }
}

void CSummaryGraphView::OnUpdate(CZelkView* sender, std::intptr_t hint) {
    HandleUpdate(HintCode(hint), HintArgument(hint));
    CZelkView::OnUpdate(sender, hint);
}

std::intptr_t CSummaryGraphView::OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t /*lParam*/) {
    HandleUpdate(code, static_cast<unsigned>(wParam));
    return 0;
}

// Fetches fresh data from the source and evens out the list lengths before plotting.
void CSummaryGraphView::UpdateGraphData() {
    SpotGraphData d;
    Source()(GetDocument(), &d);
    // Every list is read only as far as it is long: the widths and positions give the spot
    // count (at least one point), the fit curves their own.
    const std::size_t n = std::max<std::size_t>(1, d.z.size());
    d.z.resize(n, 0.0f);
    for (auto& w : d.widths) w.resize(n, 0.0f);
    // Both fit curves are cut to the shorter one. Lengths of 10 and 8 give 8 points each, so the
    // two sets stay paired point for point.
    const std::size_t fitCount = std::min(d.fit[0].size(), d.fit[1].size());
    for (auto& f : d.fit) f.resize(fitCount);
    // m_data keeps the evened-out copy, not the raw source output.
    m_data = d;
    m_pChart->SetRepaint(false);
    for (int s = 0; s < 2; ++s) {
        QList<QPointF> pts;
        for (std::size_t i = 0; i < n; ++i) pts.append(QPointF(d.z[i], d.widths[static_cast<std::size_t>(s)][i]));
        m_pChart->SetPoints(0, s, pts);
        // Only the exact value 1 shows the fit; any other value clears group 1.
        if (m_bShowFit == 1) {
            QList<QPointF> fit;
            for (std::size_t i = 0; i < fitCount; ++i)
                fit.append(
                    QPointF(double(d.fitFirstZ) + double(i) * d.fitStepZ, d.fit[static_cast<std::size_t>(s)][i]));
            m_pChart->SetPoints(1, s, fit);
        } else {
            m_pChart->ClearSet(1, s);
        }
    }
    // The x range covers the positions and any fit span, widened by 5% on each side. Positions
    // from 2 to 12 give 1.5..12.5, and a single position of 5 gets a pad of 1.0, giving 4..6. A
    // fit that starts at 0 with step 0.5 and 41 points stretches hi to 20.
    double lo = 0, hi = 1;
    if (!d.z.empty()) {
        const auto [mn, mx] = std::minmax_element(d.z.begin(), d.z.end());
        lo = *mn;
        hi = *mx;
        if (fitCount > 0) {
            lo = std::min<double>(lo, d.fitFirstZ);
            hi = std::max<double>(hi, double(d.fitFirstZ) + double(fitCount - 1) * d.fitStepZ);
        }
        const double pad = hi > lo ? (hi - lo) * 0.05 : 1.0;
        lo -= pad;
        hi += pad;
    }
    m_pChart->SetXRange(lo, hi);
    m_pChart->SetRepaint(true);
}

// Out-of-range stored values are drawn clamped but kept as stored: line widths 1..8, marker sizes
// 1..12, and style indices through the code lookups.
void CSummaryGraphView::ApplyStyles() {
    m_pChart->SetRepaint(false);
    for (int s = 0; s < 2; ++s) {
        ChartSetStyle st;
        st.pattern = SummaryLineCode(m_nLineStyle[s]);
        st.lineColor = ColorFromRef(m_crLine[s]);
        st.lineWidth = std::clamp(m_nLineWidth[s], 1, 8);
        st.pointStyle = SummaryMarkerCode(m_nMarkerStyle[s]);
        st.pointColor = ColorFromRef(m_crMarker[s]);
        st.pointSize = std::clamp(m_nMarkerSize[s], 1, 12);
        m_pChart->SetStyle(0, s, st);
        ChartSetStyle fit;
        fit.pattern = SummaryLineCode(m_nFitLineStyle[s]);
        fit.lineColor = ColorFromRef(m_crFitLine[s]);
        fit.lineWidth = std::clamp(m_nFitLineWidth[s], 1, 8);
        fit.pointStyle = SummaryMarkerCode(m_nFitMarkerStyle[s]);
        fit.pointColor = ColorFromRef(m_crFitMarker[s]);
        fit.pointSize = std::clamp(m_nFitMarkerSize[s], 1, 12);
        m_pChart->SetStyle(1, s, fit);
    }
    m_pChart->SetBackground(ColorFromRef(m_crBackground));
    m_pChart->SetGrid(m_bGrid != 0, ColorFromRef(m_crGrid));
    m_pChart->SetRepaint(true);
}

// The second y-axis is shown only when the fit overlay is on, matching ApplyLabels.
void CSummaryGraphView::ApplyAxes() {
    m_pChart->SetRepaint(false);
    m_pChart->SetYRange(0, m_fYMin, m_fYMax);
    m_pChart->SetAutoY(0, m_bAutoY != 0);
    m_pChart->SetYRange(1, m_fY2Min, m_fY2Max);
    m_pChart->SetAutoY(1, m_bAutoY2 != 0);
    m_pChart->SetYAxisShown(1, m_bShowFit == 1);
    m_pChart->SetRepaint(true);
}

void CSummaryGraphView::ApplyGrid() { m_pCommands->ApplyGrid(); }

// Chooses major/minor names when the elliptic flag is set and horizontal/vertical names otherwise.
// The chosen names are also stored in m_szSetLabel as CP1252, which ExportText and the Format
// dialog read. When the fit is hidden, the fit labels and the third axis title are blank.
void CSummaryGraphView::ApplyLabels() {
    CZelkDoc* doc = GetDocument();
    const bool el = doc && doc->GetEllipticAnalysis();
    const char* labels[4] = {el ? "Major Beam Width" : "Horizontal Beam Width",
                             el ? "Minor Beam Width" : "Vertical Beam Width",
                             el ? "Major Axis Computed Fit" : "Horizontal Computed Fit",
                             el ? "Minor Axis Computed Fit" : "Vertical Computed Fit"};
    for (int i = 0; i < 4; ++i) StringToCp1252(Label(labels[i]), m_szSetLabel[i], sizeof m_szSetLabel[i]);
    const bool fit = m_bShowFit == 1;
    m_pChart->SetLabel(0, 0, Label(labels[0]));
    m_pChart->SetLabel(0, 1, Label(labels[1]));
    m_pChart->SetLabel(1, 0, fit ? Label(labels[2]) : QString());
    m_pChart->SetLabel(1, 1, fit ? Label(labels[3]) : QString());
    m_pChart->SetAxisTitle(0, QStringLiteral("Position (mm)"));
    m_pChart->SetAxisTitle(1, QStringLiteral("Beam Width(s) (µm)"));
    m_pChart->SetAxisTitle(2, fit ? QStringLiteral("Computed Fit") : QString());
    m_pChart->SetYAxisShown(1, fit);
}

void CSummaryGraphView::ApplyFonts() { m_pCommands->ApplyFonts(); }

// Keeps the tracked size at least 150 wide and 150 plus a title-bar height tall.
void CSummaryGraphView::ClampTrackSize(SIZE* pSize) {
    const int caption = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    pSize->cx = std::max(pSize->cx, 150);
    pSize->cy = std::max(pSize->cy, 150 + caption);
}

void CSummaryGraphView::resizeEvent(QResizeEvent* event) {
    m_pChart->setGeometry(0, 0, width(), height());
    CZelkView::resizeEvent(event);
}

void CSummaryGraphView::Redraw() {
    update();
    SyncLocalToolBar();
    CZelkView::Redraw();
}

// ---------------------------------------------------------------- file section and export

bool CSummaryGraphView::SaveSection(DataFileContext* ctx) {
    // The base view section is written first and then the settings record. LoadSection reads them
    // back in that order.
    if (!CZelkView::SaveSection(ctx)) return false;
    return CDataCrc16::WriteRecord(ctx, static_cast<const CSummaryGraphData&>(*this)) != 0;
}

// Reads into a copy that starts from the current values, so a failed read returns nullopt and
// changes nothing in the view.
std::optional<ViewSectionRecord<CSummaryGraphData>>
ReadSummaryGraphSection(DataFileContext* ctx, const ViewSectionRecord<CSummaryGraphData>& current) {
    ViewSectionRecord<CSummaryGraphData> read = current;
    if (!ReadViewBase(ctx, current.base, &read.base)) return std::nullopt;
    CSummaryGraphData& record = read.record;
    // A zero result from ReadRecord means the record could not be read, and the whole section is
    // rejected.
    if (CDataCrc16::ReadRecord(ctx, record) == 0) return std::nullopt;
    // Style indices index the style lists: they are brought into them.
    for (int s = 0; s < 2; ++s) {
        record.m_nLineStyle[s] = std::clamp(record.m_nLineStyle[s], 0, 4);
        record.m_nFitLineStyle[s] = std::clamp(record.m_nFitLineStyle[s], 0, 4);
        record.m_nMarkerStyle[s] = std::clamp(record.m_nMarkerStyle[s], 0, 8);
        record.m_nFitMarkerStyle[s] = std::clamp(record.m_nFitMarkerStyle[s], 0, 8);
    }
    // Writes a terminator at the last index these fixed buffers are read to, so later string reads
    // stop inside the buffer.
    for (auto& l : record.m_szSetLabel) l[255] = 0;
    record.m_szFontName[79] = 0;
    // A limit that is NaN or infinite becomes 0.
    for (float* f : {&record.m_fYMin, &record.m_fYMax, &record.m_fY2Min, &record.m_fY2Max})
        if (!std::isfinite(*f)) *f = 0.0f;
    return read;
}

// Nothing is applied until the section has been read and checked in full. The settings are then
// copied in one step and pushed to the chart.
bool CSummaryGraphView::LoadSection(DataFileContext* ctx) {
    const auto read = ReadSummaryGraphSection(ctx, {*this, *this});
    if (!read) return false;
    ApplyViewBase(read->base);
    const CSummaryGraphData& record = read->record;
    static_cast<CSummaryGraphData&>(*this) = record;
    ApplyStyles();
    ApplyFonts();
    ApplyLabels();
    ApplyAxes();
    RestorePlacement();
    // For files of kind FILEKIND_CONFIG the plotted data is left as it is; any other kind
    // refreshes it from the source.
    if (ctx->nFileKind != FILEKIND_CONFIG) {
        m_pChart->SetRepaint(false);
        UpdateGraphData();
        m_pChart->SetRepaint(true);
        Redraw();
    }
    return true;
}

// Writes a CSV block in Latin-1 bytes with CRLF line ends and appends it to the file. A file name
// with no dot, such as "out", is refused.
bool CSummaryGraphView::ExportText(const QString& path) {
    if (!QFileInfo(path).fileName().contains(u'.')) return false;
    QString head = vantrel::LoadString(IDS_SG_EXPORT);
    head.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QByteArray out = head.toLatin1();
    out += "Position (mm),";
    out += QByteArray(m_szSetLabel[0], static_cast<int>(strnlen(m_szSetLabel[0], 255)));
    // Single byte \xB5 for the unit prefix, since the output is raw Latin-1/CP1252 bytes rather
    // than UTF-8.
    out += " (\xB5m),";
    out += QByteArray(m_szSetLabel[1], static_cast<int>(strnlen(m_szSetLabel[1], 255)));
    out += " (\xB5m)\r\n";
    SpotGraphData d;
    // The data is fetched again from the source rather than taken from m_data, so it is not padded
    // by UpdateGraphData.
    Source()(GetDocument(), &d);
    // Rows follow the document's spot count, and a list shorter than that gives 0. A row of 1.5,
    // 120.25 and 98 is written as "1.500,120.250,98.000".
    const int n = GetDocument() ? GetDocument()->GetSpotCount() : 0;
    auto at = [](const std::vector<float>& v, int i) {
        return i < static_cast<int>(v.size()) ? double(v[static_cast<std::size_t>(i)]) : 0.0;
    };
    for (int i = 0; i < n; ++i)
        out += QByteArray::fromStdString(
            QString::asprintf("%.3f,%.3f,%.3f\r\n", at(d.z, i), at(d.widths[0], i), at(d.widths[1], i)).toStdString());
    return AppendExportText(*this, path, out);
}

// ---------------------------------------------------------------- commands

bool CSummaryGraphView::OnCommand(unsigned id) {
    // The shared chart commands get first refusal. The resolution commands return false and are
    // not passed to the base view.
    if (m_pCommands->OnCommand(id)) return true;
    switch (id) {
    case ID_TIMING: OnGraphTiming(); return true;
    case ID_SG_FORMAT: OnFormat(); return true;
    case ID_RESOLUTION_HIGH:
    case ID_RESOLUTION_MEDIUM:
    case ID_RESOLUTION_LOW: return false;
    default: return CZelkView::OnCommand(id);
    }
}

bool CSummaryGraphView::OnUpdateCommand(CCmdUI& ui) {
    if (m_pCommands->OnUpdateCommand(ui)) return true;
    CZelkDoc* doc = GetDocument();
    switch (ui.id) {
    case ID_SG_FORMAT: ui.Enable(); return true;
    case ID_START_COLLECTION:
        // Enabled only while not collecting and while both document flags are set.
        ui.Enable(!m_bCollect && doc && doc->GetGlobalDataCollection() && doc->GetRuduRovpagationAnalysis());
        return true;
    case ID_RESOLUTION_HIGH:
    case ID_RESOLUTION_MEDIUM:
    case ID_RESOLUTION_LOW: return false;
    default: return CZelkView::OnUpdateCommand(ui);
    }
}

std::vector<MenuEntry> CSummaryGraphView::GetOptionsMenu() const {
    using M = MenuEntry;
    return {M::Cmd(ID_DATA_COLLECTION), M::Cmd(ID_TIMING),  M::Sep(),          M::Cmd(ID_SG_GRID),
            M::Cmd(ID_SG_FORMAT),       M::Cmd(ID_SG_AXES), M::Cmd(ID_SG_FONT)};
}

void CSummaryGraphView::mouseReleaseEvent(QMouseEvent* event) {
    // Only a right-button release opens the menu; the menu deletes itself when closed.
    if (event->button() != Qt::RightButton) return CZelkView::mouseReleaseEvent(event);
    QMenu* menu = CreateContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPosition().toPoint());
}

void CSummaryGraphView::OnGraphTiming() {
    // A cancelled request leaves the rate as it was. A new rate is applied at once only while
    // collecting.
    const auto rate = AskUpdateRate({m_nUpdateCount, m_nUpdateUnit});
    if (!rate) return;
    m_nUpdateCount = rate->nCount;
    m_nUpdateUnit = rate->nUnit;
    if (m_bCollect) ApplyCollection();
}

// Document updates are locked for the whole dialog, so the automatic limits read below do not
// shift meanwhile. Every path reaches UnlockUpdates at the end.
void CSummaryGraphView::OnAxes() {
    CZelkDoc* doc = GetDocument();
    if (doc) doc->LockUpdates();
    CSummaryAxesDlg dlg(window());
    for (int axis = 0; axis < 2; ++axis) {
        const bool autoOn = (axis == 0 ? m_bAutoY : m_bAutoY2) != 0;
        float& mn = axis == 0 ? m_fYMin : m_fY2Min;
        float& mx = axis == 0 ? m_fYMax : m_fY2Max;
        double lo = 0, hi = 0;
        // The automatic limits are what the chart would show on its own.
        m_pChart->SetAutoY(axis, true);
        m_pChart->GetYRange(axis, &lo, &hi);
        if (autoOn) {
            mn = float(lo);
            mx = float(hi);
        } else {
            m_pChart->SetAutoY(axis, false);
        }
        (axis == 0 ? dlg.m_fAutoMin1 : dlg.m_fAutoMin2) = float(lo);
        (axis == 0 ? dlg.m_fAutoMax1 : dlg.m_fAutoMax2) = float(hi);
    }
    dlg.m_bAuto1 = m_bAutoY;
    dlg.m_bAuto2 = m_bAutoY2;
    dlg.m_fMin1 = m_fYMin;
    dlg.m_fMax1 = m_fYMax;
    dlg.m_fMin2 = m_fY2Min;
    dlg.m_fMax2 = m_fY2Max;
    dlg.m_strTitle1 = QStringLiteral("Beam Width(s) (µm)");
    dlg.m_strTitle2 = QStringLiteral("Computed Fit");
    if (RunDialog(dlg) == vantrel::IDOK) {
        m_bAutoY = dlg.m_bAuto1;
        m_bAutoY2 = dlg.m_bAuto2;
        m_fYMin = dlg.m_fMin1;
        m_fYMax = dlg.m_fMax1;
        m_fY2Min = dlg.m_fMin2;
        m_fY2Max = dlg.m_fMax2;
    }
    // Runs on cancel too, to undo the temporary SetAutoY calls made above.
    ApplyAxes();
    Redraw();
    if (doc) doc->UnlockUpdates();
}

// Fit marker colour, size and style are not offered, and the labels are shown but not read back.
void CSummaryGraphView::OnFormat() {
    CSummaryPropDlg dlg(window());
    for (std::size_t s = 0; s < 2; ++s) {
        dlg.m_crLine[s] = m_crLine[s];
        dlg.m_crMarker[s] = m_crMarker[s];
        dlg.m_nLineWidth[s] = m_nLineWidth[s];
        dlg.m_nMarkerSize[s] = m_nMarkerSize[s];
        dlg.m_nLineStyle[s] = std::clamp(m_nLineStyle[s], 0, 4);
        dlg.m_nMarkerStyle[s] = std::clamp(m_nMarkerStyle[s], 0, 8);
        dlg.m_crFitLine[s] = m_crFitLine[s];
        dlg.m_nFitLineWidth[s] = m_nFitLineWidth[s];
        dlg.m_nFitLineStyle[s] = std::clamp(m_nFitLineStyle[s], 0, 4);
    }
    dlg.m_bShowFit = m_bShowFit;
    dlg.m_crBackground = m_crBackground;
    dlg.m_crGrid = m_crGrid;
    dlg.m_strLabel1 = Cp1252ToString(m_szSetLabel[0], sizeof m_szSetLabel[0]);
    dlg.m_strLabel2 = Cp1252ToString(m_szSetLabel[1], sizeof m_szSetLabel[1]);
    if (RunDialog(dlg) == vantrel::IDOK) {
        for (std::size_t s = 0; s < 2; ++s) {
            m_crLine[s] = dlg.m_crLine[s];
            m_crMarker[s] = dlg.m_crMarker[s];
            m_nLineWidth[s] = dlg.m_nLineWidth[s];
            m_nMarkerSize[s] = dlg.m_nMarkerSize[s];
            m_nLineStyle[s] = dlg.m_nLineStyle[s];
            m_nMarkerStyle[s] = dlg.m_nMarkerStyle[s];
            m_crFitLine[s] = dlg.m_crFitLine[s];
            m_nFitLineWidth[s] = dlg.m_nFitLineWidth[s];
            m_nFitLineStyle[s] = dlg.m_nFitLineStyle[s];
        }
        m_bShowFit = dlg.m_bShowFit;
        m_crBackground = dlg.m_crBackground;
        m_crGrid = dlg.m_crGrid;
        // Show-fit may have changed, and that decides whether group 1 gets points, so the data is
        // replotted.
        UpdateGraphData();
    }
    // Styles, labels and axes are pushed again even after cancel, which leaves the chart matching
    // the stored settings.
    ApplyStyles();
    ApplyLabels();
    ApplyAxes();
}

// ---------------------------------------------------------------- Axes dialog

CSummaryAxesDlg::CSummaryAxesDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Axes"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    for (int a = 0; a < 2; ++a) {
        m_group[static_cast<std::size_t>(a)] = new QGroupBox(this);
        auto* g = new QGridLayout(m_group[static_cast<std::size_t>(a)]);
        m_auto[static_cast<std::size_t>(a)] =
            new QCheckBox(QStringLiteral("Automatic"), m_group[static_cast<std::size_t>(a)]);
        g->addWidget(m_auto[static_cast<std::size_t>(a)], 0, 0, 1, 2);
        for (int k = 0; k < 2; ++k) {
            // Edits are laid out as axis*2+k: 0 is min 1, 1 is max 1, 2 is min 2 and 3 is max 2.
            auto*& e = m_edit[static_cast<std::size_t>(a * 2 + k)];
            e = new QLineEdit(m_group[static_cast<std::size_t>(a)]);
            g->addWidget(
                new QLabel(k ? QStringLiteral("Max") : QStringLiteral("Min"), m_group[static_cast<std::size_t>(a)]),
                1 + k, 0);
            g->addWidget(e, 1 + k, 1);
        }
        connect(m_auto[static_cast<std::size_t>(a)], &QCheckBox::clicked, this, [this, a] { OnAuto(a); });
        row->addWidget(m_group[static_cast<std::size_t>(a)]);
    }
    layout->addLayout(row);
    auto* box = vantrel::OkCancelButtons(this);
    layout->addWidget(box);
}

void CSummaryAxesDlg::showEvent(QShowEvent* event) {
    // Setting up only on first show lets the caller fill the fields after construction. Showing
    // the dialog again does not wipe what the user typed.
    if (!m_bInitialised) InitControls();
    QDialog::showEvent(event);
}

void CSummaryAxesDlg::InitControls() {
    m_bInitialised = true;
    m_group[0]->setTitle(m_strTitle1);
    m_group[1]->setTitle(m_strTitle2);
    m_auto[0]->setChecked(m_bAuto1 != 0);
    m_auto[1]->setChecked(m_bAuto2 != 0);
    const float v[4] = {m_fMin1, m_fMax1, m_fMin2, m_fMax2};
    for (int i = 0; i < 4; ++i) {
        m_edit[static_cast<std::size_t>(i)]->setText(QString::number(double(v[i]), 'g', 6));
        m_edit[static_cast<std::size_t>(i)]->setEnabled(!m_auto[static_cast<std::size_t>(i / 2)]->isChecked());
    }
}

// Either tick direction loads the automatic limits into the fields and edits. The edits are
// enabled only while Automatic is off.
void CSummaryAxesDlg::OnAuto(int axis) {
    const bool on = m_auto[static_cast<std::size_t>(axis)]->isChecked();
    (axis == 0 ? m_bAuto1 : m_bAuto2) = on ? 1 : 0;
    const float mn = axis == 0 ? m_fAutoMin1 : m_fAutoMin2, mx = axis == 0 ? m_fAutoMax1 : m_fAutoMax2;
    (axis == 0 ? m_fMin1 : m_fMin2) = mn;
    (axis == 0 ? m_fMax1 : m_fMax2) = mx;
    m_edit[static_cast<std::size_t>(axis * 2)]->setText(QString::number(double(mn), 'g', 6));
    m_edit[static_cast<std::size_t>(axis * 2 + 1)]->setText(QString::number(double(mx), 'g', 6));
    m_edit[static_cast<std::size_t>(axis * 2)]->setEnabled(!on);
    m_edit[static_cast<std::size_t>(axis * 2 + 1)]->setEnabled(!on);
}

// All four edits must hold finite numbers, otherwise a message is shown and the dialog stays open.
// Limits are stored even for automatic axes.
void CSummaryAxesDlg::accept() {
    float v[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = m_edit[static_cast<std::size_t>(i)]->text().trimmed().toFloat(&ok);
        if (!ok || !std::isfinite(v[i])) {
            vantrel::MessageBox(this, QStringLiteral("Please enter a number."), {},
                                vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
            return;
        }
    }
    m_fMin1 = v[0];
    m_fMax1 = v[1];
    m_fMin2 = v[2];
    m_fMax2 = v[3];
    m_bAuto1 = m_auto[0]->isChecked() ? 1 : 0;
    m_bAuto2 = m_auto[1]->isChecked() ? 1 : 0;
    QDialog::accept();
}

// ---------------------------------------------------------------- Format dialog

namespace {
// One step of a width's spin: the number in the edit one up or down, within 1 .. max (a text
// that is no number starts from 1).
void StepWidth(QLineEdit* edit, int max, bool up) {
    // For example, "abc" stepped up gives 2, and "8" stepped up with max 8 stays 8.
    bool ok = false;
    int v = edit->text().trimmed().toInt(&ok);
    if (!ok) v = 1;
    edit->setText(QString::number(std::clamp(v + (up ? 1 : -1), 1, max)));
}
} // namespace

// One set of style controls serves both series, and m_nSet picks which array entry they edit.
// Combo and colour changes are stored at once, while the width edits are stored only through
// StoreWidths.
CSummaryPropDlg::CSummaryPropDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Format"));
    auto swatch = [this] {
        auto* b = new QPushButton(this);
        b->setFixedSize(32, 18);
        return b;
    };
    auto list = [this](const char* const* names, int n) {
        auto* c = new QComboBox(this);
        for (int i = 0; i < n; ++i) c->addItem(QString::fromLatin1(names[i]));
        return c;
    };
    auto* series = new QGroupBox(QStringLiteral("Series"), this);
    auto* sg = new QVBoxLayout(series);
    auto* sets = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        m_setRadio[static_cast<std::size_t>(i)] = new QRadioButton(series);
        sets->addButton(m_setRadio[static_cast<std::size_t>(i)], i);
        sg->addWidget(m_setRadio[static_cast<std::size_t>(i)]);
        connect(m_setRadio[static_cast<std::size_t>(i)], &QRadioButton::clicked, this, [this, i] { SelectSet(i); });
    }
    m_showFit = new QCheckBox(QStringLiteral("Show Fit Overlay"), series);
    sg->addWidget(m_showFit);
    m_lineStyle = list(kLineNames, 5);
    m_markerStyle = list(kMarkerNames, 9);
    m_fitStyle = list(kLineNames, 5);
    m_lineWidth = new QLineEdit(this);
    m_markerWidth = new QLineEdit(this);
    m_fitWidth = new QLineEdit(this);
    m_lineColour = swatch();
    m_markerColour = swatch();
    m_fitColour = swatch();
    m_background = swatch();
    m_grid = swatch();
    // The spin arrows change only the edit's text; the value is checked when the set changes or on
    // OK.
    auto group = [this](const QString& title, QComboBox* style, QLineEdit* width, QPushButton* colour, int maxWidth) {
        auto* g = new QGroupBox(title, this);
        auto* l = new QGridLayout(g);
        l->addWidget(new QLabel(QStringLiteral("Style"), g), 0, 0);
        l->addWidget(style, 0, 1);
        l->addWidget(new QLabel(QStringLiteral("Width"), g), 1, 0);
        auto* spin = new CSpinArrows(g, [width, maxWidth](bool up) { StepWidth(width, maxWidth, up); });
        l->addWidget(EditWithSpin(g, width, spin), 1, 1);
        l->addWidget(new QLabel(QStringLiteral("Color"), g), 2, 0);
        l->addWidget(colour, 2, 1);
        return g;
    };
    auto* layout = new QGridLayout(this);
    layout->addWidget(series, 0, 0);
    layout->addWidget(group(QStringLiteral("Line Properties"), m_lineStyle, m_lineWidth, m_lineColour, 8), 0, 1);
    layout->addWidget(group(QStringLiteral("Marker Properties"), m_markerStyle, m_markerWidth, m_markerColour, 12), 1,
                      0);
    layout->addWidget(group(QStringLiteral("Overlay Line Properties"), m_fitStyle, m_fitWidth, m_fitColour, 8), 1, 1);
    auto* colours = new QHBoxLayout;
    colours->addWidget(new QLabel(QStringLiteral("Background Color"), this));
    colours->addWidget(m_background);
    colours->addWidget(new QLabel(QStringLiteral("Grid Color"), this));
    colours->addWidget(m_grid);
    layout->addLayout(colours, 2, 0, 1, 2);
    auto* box = vantrel::OkCancelButtons(this);
    layout->addWidget(box, 3, 0, 1, 2);
    // activated fires only on user choice, so ShowSet's setCurrentIndex calls do not write back.
    connect(m_lineStyle, &QComboBox::activated, this,
            [this](int i) { m_nLineStyle[static_cast<std::size_t>(m_nSet)] = i; });
    connect(m_markerStyle, &QComboBox::activated, this,
            [this](int i) { m_nMarkerStyle[static_cast<std::size_t>(m_nSet)] = i; });
    connect(m_fitStyle, &QComboBox::activated, this,
            [this](int i) { m_nFitLineStyle[static_cast<std::size_t>(m_nSet)] = i; });
    // Toggling the overlay only enables or disables the fit controls; their values are kept.
    connect(m_showFit, &QCheckBox::clicked, this, [this] {
        m_bShowFit = m_showFit->isChecked() ? 1 : 0;
        ShowSet();
    });
    connect(m_lineColour, &QPushButton::clicked, this, [this] { Pick(&m_crLine[static_cast<std::size_t>(m_nSet)]); });
    connect(m_markerColour, &QPushButton::clicked, this,
            [this] { Pick(&m_crMarker[static_cast<std::size_t>(m_nSet)]); });
    connect(m_fitColour, &QPushButton::clicked, this, [this] { Pick(&m_crFitLine[static_cast<std::size_t>(m_nSet)]); });
    connect(m_background, &QPushButton::clicked, this, [this] { Pick(&m_crBackground); });
    connect(m_grid, &QPushButton::clicked, this, [this] { Pick(&m_crGrid); });
}

void CSummaryPropDlg::showEvent(QShowEvent* event) {
    if (!m_bInitialised) InitControls();
    QDialog::showEvent(event);
}

// The dialog always opens on the first series.
void CSummaryPropDlg::InitControls() {
    m_bInitialised = true;
    m_setRadio[0]->setText(m_strLabel1);
    m_setRadio[1]->setText(m_strLabel2);
    m_setRadio[0]->setChecked(true);
    m_showFit->setChecked(m_bShowFit != 0);
    m_nSet = 0;
    ShowSet();
}

// Loads the selected series' values into the shared controls; combo indices are clamped into the
// lists.
void CSummaryPropDlg::ShowSet() {
    const std::size_t s = static_cast<std::size_t>(m_nSet);
    m_lineStyle->setCurrentIndex(std::clamp(m_nLineStyle[s], 0, 4));
    m_markerStyle->setCurrentIndex(std::clamp(m_nMarkerStyle[s], 0, 8));
    m_fitStyle->setCurrentIndex(std::clamp(m_nFitLineStyle[s], 0, 4));
    m_lineWidth->setText(QString::number(m_nLineWidth[s]));
    m_markerWidth->setText(QString::number(m_nMarkerSize[s]));
    m_fitWidth->setText(QString::number(m_nFitLineWidth[s]));
    const bool fit = m_showFit->isChecked();
    m_fitStyle->setEnabled(fit);
    m_fitWidth->setEnabled(fit);
    m_fitColour->setEnabled(fit);
    PaintSwatches();
}

void CSummaryPropDlg::PaintSwatches() {
    const std::size_t s = static_cast<std::size_t>(m_nSet);
    auto paint = [](QPushButton* b, std::uint32_t cr) {
        b->setStyleSheet(QStringLiteral("background-color: %1").arg(ColorFromRef(cr).name()));
    };
    paint(m_lineColour, m_crLine[s]);
    paint(m_markerColour, m_crMarker[s]);
    paint(m_fitColour, m_crFitLine[s]);
    paint(m_background, m_crBackground);
    paint(m_grid, m_crGrid);
}

// A cancelled colour dialog returns an invalid colour and leaves the value unchanged.
void CSummaryPropDlg::Pick(std::uint32_t* colour) {
    const QColor c = QColorDialog::getColor(ColorFromRef(*colour), this);
    if (!c.isValid()) return;
    *colour = RefFromColor(c);
    PaintSwatches();
}

// All three widths are checked together, and one bad value stores none of them. A line width of 9
// fails even when the marker and fit widths are valid.
bool CSummaryPropDlg::StoreWidths() {
    const std::size_t s = static_cast<std::size_t>(m_nSet);
    bool a = false, b = false, c = false;
    const int lw = m_lineWidth->text().toInt(&a), mw = m_markerWidth->text().toInt(&b),
              fw = m_fitWidth->text().toInt(&c);
    if (!a || !b || !c || lw < 1 || lw > 8 || mw < 1 || mw > 12 || fw < 1 || fw > 8) {
        vantrel::MessageBox(this, QStringLiteral("Please enter a width between 1 and 8 (markers 1 to 12)."), {},
                            vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
        return false;
    }
    m_nLineWidth[s] = lw;
    m_nMarkerSize[s] = mw;
    m_nFitLineWidth[s] = fw;
    return true;
}

// The widths typed for the current series are stored before switching, since the edits are then
// refilled. If they are invalid, the radio goes back to the current series.
void CSummaryPropDlg::SelectSet(int set) {
    if (set == m_nSet) return;
    if (!StoreWidths()) {
        m_setRadio[static_cast<std::size_t>(m_nSet)]->setChecked(true);
        return;
    }
    // Masking keeps the index at 0 or 1.
    m_nSet = set & 1;
    ShowSet();
}

void CSummaryPropDlg::accept() {
    // Stores the visible series' widths, since they have not been stored yet.
    if (!StoreWidths()) return;
    m_bShowFit = m_showFit->isChecked() ? 1 : 0;
    QDialog::accept();
}

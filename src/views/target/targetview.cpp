/*
 * Follows the document's beam centroid and shows it relative to a zero reference on a square
 * target plot, with a table of the current and largest relative positions, the radius and the
 * angle. Document updates reach HandleUpdate through OnUpdate or OnMessage. New data then runs
 * OnNewData, UpdatePosition (moving averages), UpdateReadouts (cell texts) and PlotPoint, and only
 * the marker's old and new areas are repainted. Layout derives every control's place and the plot
 * square from the window size and rebuilds the accumulated-point picture. The CTargetData part of
 * the view (zoom, centre, zero, distance, toggles, timing) is kept in the profile, in the data
 * file section and, for centre and zero, in a four-float defaults file.
 */
#include "views/target/targetview.h"

#include "views/common/paintcache.h"
#include "views/target/valuetable.h"

#include "framework/commands.h"
#include "platform/core/readablefile.h"
#include "framework/datafile.h"
#include "framework/timingdlg.h"
#include "framework/updatecodes.h"
#include "framework/viewframe.h"
#include "framework/zelkdoc.h"
#include "framework/textexport.h"
#include "document/analysis/analysisprefs.h"
#include "platform/core/cp1252.h"
#include "platform/core/msclock.h"
#include "platform/core/settings.h"
#include "platform/core/stringtable.h"
#include "platform/ui/filedialog.h"
#include "platform/ui/buttonbox.h"
#include "platform/ui/messagebox.h"
#include "views/common/chart2d.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The seven plot half-widths the zoom bar picks from (index 0..6): the plot spans -w..+w on each
// axis, so index 6 shows ±5000 around the centre.
constexpr float kZoom[7] = {50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f};
// Milliseconds per second, minute and hour, indexed by the rate and duration unit fields (0..2).
constexpr unsigned kUnitMs[3] = {1000u, 60000u, 3600000u};
// The profile section that ReadTargetSettings and WriteSettings use.
const QString kSection = QStringLiteral("TARGET");

// A stored float that a file or the settings gave: finite, else not usable.
bool Usable(float v) { return std::isfinite(v); }

// "%5.2f" for values below 20, "%5.1f" from 20 on.
QString PositionText(float v) { return QString::asprintf(v < 20.0f ? "%5.2f" : "%5.1f", double(v)); }

// How a value cell writes its value: a position, a radius, an angle in mrad, degrees or degrees,
// minutes and seconds; or the cell is empty.
enum ValueFormat { kPosition, kRadius, kMrad, kDegrees, kDms, kEmpty };

// The angle formats take the value as mrad: kDegrees scales by 57.29578/1000, so 10 mrad gives "
// 0.57". For kDms, 100 mrad is 5.7296°: d = 5, minutes 43.78 give m = 43, the rest gives s = 46,
// so the text is 5°43'46".
QString ValueText(int format, float v) {
    switch (format) {
    case kPosition: return PositionText(v);
    case kRadius: return QString::asprintf("%5.2f", double(v));
    case kMrad: return QString::asprintf("%5.3f", double(v));
    case kDegrees: return QString::asprintf("%5.2f", double(v) * 0.05729578);
    case kDms: {
        const double deg = double(v) * 57.29577951308232 / 1000.0;
        const int d = static_cast<int>(deg);
        const double mf = (deg - d) * 60.0;
        const int m = static_cast<int>(mf);
        const int s = static_cast<int>((mf - m) * 60.0);
        return QString::asprintf("%d°%02d'%02d", d, m, s) + u'"';
    }
    // kEmpty and any unknown format give an empty cell.
    default: return {};
    }
}

} // namespace

// An index outside 0..6 takes the nearest end: -1 gives 50 and 9 gives 5000.
float TargetZoomWidth(int index) { return kZoom[std::clamp(index, 0, 6)]; }

// Registers the six commands of the view's menu, where "&" marks each mnemonic. The three flagged
// true are the toggles that OnUpdateCommand shows with a check mark.
void RegisterTargetCommands() {
    static const CommandSpec kSpecs[] = {
        {ID_TARGET_CROSS, "C&entroid Cross", nullptr, KeyScope::Main, nullptr, true},
        {ID_TARGET_CONTOUR, "&Beam Contour Overlay", nullptr, KeyScope::Main, nullptr, true},
        {ID_TARGET_ACCUMULATE, "Acc&umulate", nullptr, KeyScope::Main, nullptr, true},
        {ID_TARGET_AVERAGES, "Parameter &Averages...", nullptr, KeyScope::Main, nullptr, false},
        {ID_TARGET_LOAD, "&Load", nullptr, KeyScope::Main, nullptr, false},
        {ID_TARGET_SAVE, "&Save", nullptr, KeyScope::Main, nullptr, false},
    };
    CommandTable::Register(kSpecs);
}

// The centre and zero start at 5000, and zoom index 6 matches the plot width 5000 = kZoom[6]. The
// rate starts at 5 per second (unit 0) and the duration at 1 hour (unit 2), as kUnitMs indexes
// them. Averaging starts at 1 point, which means no smoothing.
CTargetData::CTargetData()
    : m_dwReserved(0), m_bCentroidCross(1), m_bContourOverlay(0), m_bAccumulate(0), m_nRateCount(5), m_nRateUnit(0),
      m_nDuration(1), m_nDurationUnit(2), m_nAvgPoints(1), m_nPadding1(0), m_crPoints(0x00FF0000), m_nZoom(6),
      m_fCenterX(5000.0f), m_fZeroX(5000.0f), m_fCenterY(5000.0f), m_fZeroY(5000.0f), m_fDistance(0.0f),
      m_fPlotWidth(5000.0f), m_fCurX(0.0f), m_fCurY(0.0f), m_fMaxX(0.0f), m_fMaxY(0.0f), m_fMaxRadius(0.0f),
      m_fWidthX(0.0f), m_fWidthY(0.0f), m_nPointCount(0), m_szDefaults{}, m_padding2{} {
    // The defaults file name starts with no folder, and the file dialogs get it as their initial
    // path.
    std::strcpy(m_szDefaults, "sample.trg");
}

// ---------------------------------------------------------------- point set

bool CPointSet::Add(std::int32_t x, std::int32_t y) {
    // A coordinate pair already in the set is dropped, and the call still returns true, so callers
    // cannot tell a duplicate from a new point.
    if (!m_index.insert(Key(x, y)).second) return true;
    m_points.push_back({x, y});
    // m_nCapacity is only a count that grows in steps of 1024 once the points reach it; the vector
    // grows on its own.
    if (m_points.size() >= m_nCapacity) m_nCapacity += 1024;
    return true;
}

// Past the end it returns false and leaves *p alone, which is how RebuildPointBitmap and
// SaveSection stop their loops.
bool CPointSet::GetAt(std::size_t i, Point* p) const {
    if (i >= m_points.size()) return false;
    *p = m_points[i];
    return true;
}

// Both the list and the index are emptied, so a cleared point can be added again later.
void CPointSet::Clear() {
    m_points.clear();
    m_index.clear();
}

// ---------------------------------------------------------------- defaults file

bool ReadTargetDefaults(const QByteArray& bytes, float values[4]) {
    // Fewer than 16 bytes (four floats) fails and leaves `values` as given.
    if (bytes.size() < 16) return false;
    float v[4];
    // The four floats are taken in the machine's byte order, the order WriteTargetDefaults writes
    // them in.
    std::memcpy(v, bytes.constData(), sizeof v);
    for (float f : v)
        if (!Usable(f)) return false;
    std::copy(v, v + 4, values);
    return true;
}

// Reads at most 16 bytes, so a shorter file fails the size check above, and bytes after the first
// 16 are ignored.
bool ReadTargetDefaults(const QString& path, float values[4]) {
    QFile f(path);
    if (!vantrel::OpenReadableFile(f)) return false;
    return ReadTargetDefaults(f.read(16), values);
}

// QSaveFile writes to a temporary file and replaces the target only on commit. A short write
// cancels, so the old file stays as it was.
bool WriteTargetDefaults(const QString& path, const float values[4]) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (f.write(reinterpret_cast<const char*>(values), 16) != 16) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// ---------------------------------------------------------------- Data Smoothing

CAverageDlg::CAverageDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Data Smoothing"));
    m_edit = new QLineEdit(this);
    auto* row = new QHBoxLayout;
    // The label's mnemonic leads to the field it names (Alt+P), as a label's "&" does.
    auto* label = new QLabel(QStringLiteral("# of &Points in Moving Average"), this);
    label->setBuddy(m_edit);
    row->addWidget(label);
    row->addWidget(m_edit);
    // Two small arrow buttons stacked on the right of the field act as a spin control, and each
    // one calls Step.
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    for (bool up : {true, false}) {
        auto* b = new QToolButton(this);
        b->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
        b->setFixedSize(16, 11);
        connect(b, &QToolButton::clicked, this, [this, up] { Step(up); });
        arrows->addWidget(b);
    }
    row->addLayout(arrows);
    auto* box = vantrel::OkCancelButtons(this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(box);
}

// The field is filled once, at the first show, so m_nPoints must be set before the dialog runs; a
// later show keeps what was typed.
void CAverageDlg::showEvent(QShowEvent* event) {
    if (!m_bInitialised) InitControls();
    QDialog::showEvent(event);
}

void CAverageDlg::InitControls() {
    m_bInitialised = true;
    m_edit->setText(QString::number(m_nPoints));
}

// Text that does not parse counts as 0, so up gives 1 and down is clamped to 1. "25" with up stays
// 25.
void CAverageDlg::Step(bool up) {
    const int v = std::clamp(m_edit->text().toInt() + (up ? 1 : -1), 1, 25);
    m_edit->setText(QString::number(v));
}

// "0", "26", "-3" or "abc" is refused with a message and the dialog stays open. Only 1..25 closes
// it with m_nPoints set.
void CAverageDlg::accept() {
    bool ok = false;
    const unsigned v = m_edit->text().trimmed().toUInt(&ok);
    if (!ok || v < 1 || v > 25) {
        vantrel::MessageBox(this, QStringLiteral("Please enter an integer between 1 and 25."), {},
                            vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
        return;
    }
    m_nPoints = v;
    QDialog::accept();
}

// ---------------------------------------------------------------- the view

void ReadTargetSettings(CTargetData* record) {
    // A stored index outside 0..6 becomes 6, and the plot width is always derived from the index,
    // so the two agree.
    int zoom = vantrel::GetProfileInt(kSection, QStringLiteral("PLOT_WIDTH"), 6);
    if (zoom < 0 || zoom > 6) zoom = 6;
    record->m_nZoom = zoom;
    record->m_fPlotWidth = kZoom[zoom];
    auto readFloat = [](const char* key, float* out) {
        const QString text = vantrel::GetProfileString(kSection, QString::fromLatin1(key));
        // An unset key gives empty text and leaves the field as it is. A stored value of one or
        // two characters, such as "12", is ignored as well; WriteSettings always writes at least
        // "0.000000".
        if (text.size() <= 2) return;
        // The leading number, as the C library reads it: "12.5mm" is 12.5, no number is 0.
        const float v = float(LeadingNumber(text));
        if (Usable(v)) *out = v;
    };
    readFloat("CENTER_SLIT1", &record->m_fCenterX);
    readFloat("CENTER_SLIT2", &record->m_fCenterY);
    readFloat("ZERO_SLIT1", &record->m_fZeroX);
    readFloat("ZERO_SLIT2", &record->m_fZeroY);
    readFloat("RADIUS_MAX", &record->m_fMaxRadius);
    readFloat("DISTANCE", &record->m_fDistance);
    // An empty DEFAULTS entry keeps the constructor's name. A longer one is converted into the
    // fixed-size buffer.
    const QString defaults = vantrel::GetProfileString(kSection, QStringLiteral("DEFAULTS"));
    if (!defaults.isEmpty()) StringToCp1252(defaults, record->m_szDefaults, sizeof record->m_szDefaults);
}

// The settings are read before the controls are created, because CreateControls reads m_nZoom,
// m_fDistance and m_crPoints. The four averages start at capacity 1.
CTargetView::CTargetView(QWidget* parent) : CZelkView(WK_TARGET, IDD_ZELKVIEW_FORM, parent) {
    for (CMovingAverage& a : m_avg) a.SetCapacity(1);
    ReadTargetSettings(this);
    setAutoFillBackground(true);
    CreateControls();
}

CTargetView::~CTargetView() { OnDestroy(); }

// Only the zoom index is stored: ReadTargetSettings derives the plot width from it. "%f" writes
// six decimals, which is always long enough to pass the reader's length check.
void CTargetView::WriteSettings() {
    vantrel::WriteProfileInt(kSection, QStringLiteral("PLOT_WIDTH"), m_nZoom);
    auto write = [](const char* key, float v) {
        vantrel::WriteProfileString(kSection, QString::fromLatin1(key), QString::asprintf("%f", double(v)));
    };
    write("CENTER_SLIT1", m_fCenterX);
    write("CENTER_SLIT2", m_fCenterY);
    write("ZERO_SLIT1", m_fZeroX);
    write("ZERO_SLIT2", m_fZeroY);
    write("RADIUS_MAX", m_fMaxRadius);
    write("DISTANCE", m_fDistance);
    vantrel::WriteProfileString(kSection, QStringLiteral("DEFAULTS"),
                                Cp1252ToString(m_szDefaults, sizeof m_szDefaults));
}

// The clip level is removed only while it is registered, pairing the AddClipLevel in OnCommand or
// LoadSection that used this view's address as its tag.
void CTargetView::OnDestroying() {
    if (CZelkDoc* doc = GetDocument(); doc && m_bClipRegistered)
        doc->RemoveClipLevel(TARGET_CLIP_KEY, reinterpret_cast<std::uintptr_t>(this));
}

// Maps the dialog's result onto IDOK or IDCANCEL for the callers' checks.
int CTargetView::RunDialog(QDialog& dlg) { return dlg.exec() == QDialog::Accepted ? vantrel::IDOK : vantrel::IDCANCEL; }

// Axis 0 is horizontal and 1 is vertical; any other axis gives 0. The values are those of the last
// UpdateReadouts.
float CTargetView::GetRelativePosition(int axis) { return axis == 0 ? m_fRelX : axis == 1 ? m_fRelY : 0.0f; }

void CTargetView::CreateControls() {
    auto cell = [this](const QString& text, bool border) {
        auto* l = new QLabel(text, this);
        l->setAlignment(Qt::AlignCenter);
        if (border) l->setFrameStyle(QFrame::Box | QFrame::Plain);
        return l;
    };
    // The four frameless axis labels, whose texts RefreshAxisLabels writes.
    for (auto& l : m_axisLabel) l = cell({}, false);
    m_zoomTitle = cell(QStringLiteral("Zoom"), true);
    m_zoomBar = new QScrollBar(Qt::Vertical, this);
    // The range 0..6 matches kZoom, and a page step of 1 makes a click in the trough move one zoom
    // step, like an arrow.
    m_zoomBar->setRange(0, 6);
    m_zoomBar->setPageStep(1);
    m_zoomBar->setValue(m_nZoom);
    // Arrow and trough clicks go through OnZoom one step at a time. Dragging (SliderMove) is
    // ignored here, so a drag changes the zoom only on release.
    connect(m_zoomBar, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
        case QAbstractSlider::SliderPageStepSub: OnZoom(m_nZoom - 1); break;
        case QAbstractSlider::SliderSingleStepAdd:
        case QAbstractSlider::SliderPageStepAdd: OnZoom(m_nZoom + 1); break;
        default: break;
        }
    });
    connect(m_zoomBar, &QScrollBar::sliderReleased, this, [this] { OnZoom(m_zoomBar->sliderPosition()); });
    m_center = new QPushButton(QStringLiteral("Cen&ter"), this);
    connect(m_center, &QPushButton::clicked, this, [this] { OnCenter(); });
    m_rowTitle[0] = new QLabel(QStringLiteral(" Rel. Cur. Pos."), this);
    m_rowTitle[1] = new QLabel(QStringLiteral(" Rel. Max. Pos."), this);
    m_swatch = new QPushButton(this);
    connect(m_swatch, &QPushButton::clicked, this, [this] {
        // A cancelled colour dialog gives an invalid colour, which keeps the old one.
        const QColor c = QColorDialog::getColor(ColorFromRef(m_crPoints), this);
        if (c.isValid()) SetPointColour(RefFromColor(c));
    });
    m_head[0] = cell(QStringLiteral("Horiz.\n(µm)"), true);
    m_head[1] = cell(QStringLiteral("Vert.\n(µm)"), true);
    m_head[2] = cell(QStringLiteral("Radius\n(µm)"), true);
    m_head[3] = cell({}, true);
    // The one-line head a change of units writes ("Angle (deg)") breaks where the cell ends.
    m_head[3]->setWordWrap(true);
    // Four columns by two rows; cell i is row i / 4, column i % 4, and the angle column is 3.
    m_values = new CValueTable(4, 2, this);
    // Each cell's name joins its row title and its column head, with line breaks folded: cell 1 is
    // "Rel. Cur. Pos., Vert. (µm)".
    m_values->SetNames([this](int i) {
        return m_rowTitle[i / 4]->text().trimmed() + QStringLiteral(", ") + m_head[i % 4]->text().simplified();
    });
    m_reset = new QPushButton(QStringLiteral("&Reset"), this);
    connect(m_reset, &QPushButton::clicked, this, [this] { OnResetZero(); });
    m_distanceTitle = new QLabel(QStringLiteral("Distance"), this);
    m_distanceTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_distance = new QLineEdit(this);
    m_distance->setText(QString::asprintf("%5.1f", double(m_fDistance)));
    // textEdited fires for typing only, not for setText, so the texts that LoadSection writes do
    // not mark the distance as changed. A typed value is read at the next OnNewData.
    connect(m_distance, &QLineEdit::textEdited, this, [this] { m_bDistanceModified = true; });
    m_mm = new QLabel(QStringLiteral("mm"), this);
    SetPointColour(m_crPoints);
    // The labels, buttons and the zoom bar mostly look the same update after update: each is
    // painted from a picture of itself while its text (or state) and its look stay. The value
    // cells paint themselves: the current position's last digits change at nearly every update,
    // and a picture made after each change would be painted twice and shown once. The distance
    // edit paints itself (its cursor blinks).
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        new CPaintCache(label, [label] { return qHash(label->text()); });
    for (QPushButton* button : {m_center, m_reset})
        new CPaintCache(button, [button] { return qHashMulti(0, button->text(), button->isDown()); });
    new CPaintCache(m_swatch, [this] { return qHashMulti(0, m_swatch->styleSheet(), m_swatch->isDown()); });
    // The slider position and the pressed state are part of the key because a drag moves the
    // slider away from the value.
    new CPaintCache(m_zoomBar, [this] {
        return qHashMulti(0, m_zoomBar->value(), m_zoomBar->sliderPosition(), m_zoomBar->isSliderDown());
    });
}

void CTargetView::RefreshAngleHead(bool bChanged) {
    // With no document the units count as 0 (mrad). Any other stored value is brought into 0..2.
    const int units = std::clamp<int>(GetDocument() ? GetDocument()->GetAngleUnits() : 0, 0, 2);
    // The window opens with the head on two lines; a change of units writes it on one.
    static const char* const kHead[3] = {"Angle\n(mrad)", "Angle\n(deg)", "Angle\n(dms)"};
    // With units 1 and bChanged, the head reads "Angle (deg)"; units 0 gives the short "Angle
    // (mr)".
    static const char* const kChanged[3] = {"Angle (mr)", "Angle (deg)", "Angle (dms)"};
    const char* const text = bChanged ? kChanged[units] : kHead[units];
    m_head[3]->setText(QString::fromLatin1(text));
}

// Labels 0..3 sit right, top, left and bottom of the plot. At zoom index 3 they read "500,0",
// "0,500", "-500,0" and "0,-500".
void CTargetView::RefreshAxisLabels() {
    const int w = static_cast<int>(m_fPlotWidth);
    m_axisLabel[0]->setText(QString::asprintf("%d,0", w));
    m_axisLabel[1]->setText(QString::asprintf("0,%d", w));
    m_axisLabel[2]->setText(QString::asprintf("%d,0", -w));
    m_axisLabel[3]->setText(QString::asprintf("0,%d", -w));
}

// The index is masked, so an out-of-range index reads another control: AxisLabel(5) reads label 1,
// and CellText(2, 1) reads row 0, column 1.
QString CTargetView::AxisLabel(int i) const { return m_axisLabel[static_cast<std::size_t>(i & 3)]->text(); }
QString CTargetView::CellText(int row, int column) const { return m_values->Text((row & 1) * 4 + (column & 3)); }
QString CTargetView::ColumnHead(int column) const { return m_head[static_cast<std::size_t>(column & 3)]->text(); }

// The accumulated picture is rebuilt without clearing the points, so every stored point is painted
// again in the new colour.
void CTargetView::SetPointColour(std::uint32_t cr) {
    m_crPoints = cr;
    m_swatch->setStyleSheet(
        QStringLiteral("background-color: %1; border: 1px solid black").arg(ColorFromRef(cr).name()));
    RebuildPointBitmap(false);
    update();
}

// The rate is set to the document's maximum per second (unit 0). Layout must place the plot before
// ResetMaxima, whose UpdatePosition computes the marker's pixels from it. Collection starts only
// if the document's global collection is on.
void CTargetView::OnInitialUpdate() {
    setWindowTitle(QStringLiteral("Pointing - Quorial Inc."));
    CZelkDoc* doc = GetDocument();
    m_nRateCount = doc ? doc->GetMaxUpdateRate() : 0;
    m_nRateUnit = 0;
    RefreshAngleHead();
    RefreshAxisLabels();
    Layout();
    ResetMaxima();
    if (doc && doc->GetGlobalDataCollection()) OnDataCollection();
    CZelkView::OnInitialUpdate();
    SyncLocalToolBar();
}

// A beam-area change is handled as new data. A settings change with any argument other than 2
// closes the frame, queued so that the close runs after the current update returns.
void CTargetView::HandleUpdate(unsigned code, unsigned arg) {
    switch (code) {
    case WM_NEWDATA:
    case WM_BEAMAREACHANGED: OnNewData(); break;
    case WM_RESETVIEWS:
        // After a turn or flip the averaged position and the maxima belong to the frame as it
        // was: they start again from the turned frame, which the document analysed before any
        // view heard of the turn, so that a window reading the position takes the turned one.
        ResetMaxima();
        break;
    case WM_SETTINGSCHANGED:
        if (arg != 2)
            if (CViewFrame* frame = GetParentFrame()) QMetaObject::invokeMethod(frame, "close", Qt::QueuedConnection);
        break;
    case WM_ANALYSISCHANGED:
        // Of the analysis changes, only the angle units matter here. The head is written first,
        // then the maxima restart, the cells are rewritten in the new format, the points are
        // cleared, and collection is set up again (which also restarts its stop time).
        if (arg & ACF_ANGLEUNITS) {
            RefreshAngleHead(true);
            ResetMaxima();
            UpdateReadouts();
            RebuildPointBitmap(true);
            ApplyCollection();
            Redraw();
        }
        break;
    default: break;
    }
}

// Both paths end in HandleUpdate: OnUpdate decodes the hint into a code and an argument, while
// OnMessage takes the code and the argument from wParam.
void CTargetView::OnUpdate(CZelkView* sender, std::intptr_t hint) {
    HandleUpdate(HintCode(hint), HintArgument(hint));
    CZelkView::OnUpdate(sender, hint);
}

std::intptr_t CTargetView::OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t /*lParam*/) {
    HandleUpdate(code, static_cast<unsigned>(wParam));
    return 0;
}

std::uint64_t CTargetView::ClockMs() {
    // The millisecond clock wraps after 49.7 days, a timed collection may last 65,535 hours:
    // the view counts the clock's steps between two reads (updates come at least once an
    // hour) into a count of its own that does not wrap.
    const std::uint32_t now = vantrel::NowMs();
    // The unsigned difference counts steps across a wrap: a read at 0xFFFFFF00 followed by one at
    // 0x100 adds 0x200 = 512 ms.
    m_qwClock += std::uint32_t(now - m_dwClockRead);
    m_dwClockRead = now;
    return m_qwClock;
}

void CTargetView::OnNewData() {
    CZelkDoc* doc = GetDocument();
    // A stop time of 0 means no limit. Once the clock reaches it, collection stops, the view
    // unregisters, and this frame is not used.
    if (m_qwStopTime != 0 && m_bCollect && ClockMs() >= m_qwStopTime) {
        m_bCollect = 0;
        if (doc) doc->UnregisterUpdateClient(this);
        SyncLocalToolBar();
        return;
    }
    ReadDistanceEdit();
    UpdatePosition();
}

void CTargetView::ReadDistanceEdit() {
    if (!m_bDistanceModified) return;
    // Only the first line, at most 39 characters, is read: "12.5mm" gives 12.5. A value that is
    // not finite becomes 0.
    const QString line = m_distance->text().section(u'\n', 0, 0).left(39);
    const float v = float(LeadingNumber(line));
    m_fDistance = Usable(v) ? v : 0.0f;
    m_bDistanceModified = false;
}

void CTargetView::UpdatePosition() {
    CZelkDoc* doc = GetDocument();
    // Before the first analysed frame (or while no beam is found) the document's centroid is no
    // position: it would enter the averages and the maxima as one.
    if (!doc || !doc->HasBeamResults()) return;
    // The marker's pixels are taken before the new values change them, so the old place can be
    // repainted below.
    const MarkerPixels before = MarkerGeometry();
    // Positions are the centroid minus the document's origin, in µm. Each axis goes through its
    // own moving average (m_avg[0] and [1]), and the beam widths at the view's clip level go
    // through m_avg[2] and [3].
    const float x = static_cast<float>(double(doc->GetCentroidUm(0)) - double(doc->GetOriginUm(0)));
    const float y = static_cast<float>(double(doc->GetCentroidUm(1)) - double(doc->GetOriginUm(1)));
    m_avg[0].Add(x);
    m_avg[1].Add(y);
    m_fCurX = m_avg[0].GetMean();
    m_fCurY = m_avg[1].GetMean();
    m_avg[2].Add(doc->GetClipWidthUm(0, TARGET_CLIP_KEY));
    m_avg[3].Add(doc->GetClipWidthUm(1, TARGET_CLIP_KEY));
    m_fWidthX = m_avg[2].GetMean();
    m_fWidthY = m_avg[3].GetMean();
    UpdateReadouts();
    // PlotPoint stores the marker point when accumulating, and reports true only when a pixel of
    // the picture changed colour.
    const bool plotted = PlotPoint(m_ptMarker.x, m_ptMarker.y, true);
    // The old and the new marker's places are repainted, unless the marker lands on the same
    // pixels it was drawn on and no new point went into the accumulated picture: the averaged
    // centroid moves by fractions of a pixel from frame to frame.
    if (IsIconic()) return;
    const MarkerPixels after = MarkerGeometry();
    if (plotted || after != before) {
        update(before.area);
        update(after.area);
    }
}

void CTargetView::UpdateReadouts() {
    auto whole = [](float v) {
        // A position far outside any plot saturates instead of overflowing.
        return static_cast<std::int32_t>(std::clamp(double(v), -2.0e9, 2.0e9));
    };
    // The contour's half-widths in µm: an averaged width of 301 gives 150.
    m_nContourX = whole(m_fWidthX) / 2;
    m_nContourY = whole(m_fWidthY) / 2;
    // The marker is placed relative to the plot centre, while the readouts are relative to the
    // zero reference.
    m_ptMarker = {whole(m_fCurX - m_fCenterX), whole(m_fCurY - m_fCenterY)};
    m_fRelX = m_fCurX - m_fZeroX;
    m_fRelY = m_fCurY - m_fZeroY;
    const float sum = m_fRelX * m_fRelX + m_fRelY * m_fRelY;
    // A sum that is not a number fails the test and gives a radius of 0.
    m_fRadius = sum > 0.0f ? std::sqrt(sum) : 0.0f;
    // Each maximum keeps the signed value of largest magnitude: -30 stays against 20 but gives way
    // to -40. The maximum radius only grows until ResetMaxima.
    if (std::abs(m_fRelX) > std::abs(m_fMaxX)) m_fMaxX = m_fRelX;
    if (std::abs(m_fRelY) > std::abs(m_fMaxY)) m_fMaxY = m_fRelY;
    m_fMaxRadius = std::max(m_fMaxRadius, m_fRadius);
    // A cell's text is its value in its format: the same value in the same format (the
    // maxima, mostly) is not written again.
    const auto write = [this](int i, int format, float v) {
        Written& last = m_written[static_cast<std::size_t>(i)];
        // The values are compared by their bits, so 0.0 and -0.0 count as different values and a
        // NaN counts as equal to itself.
        if (last.format == format && std::memcmp(&last.value, &v, sizeof v) == 0) return;
        last = {format, v};
        m_values->SetText(i, ValueText(format, v));
    };
    write(0, kPosition, m_fRelX);
    write(1, kPosition, m_fRelY);
    write(2, kRadius, m_fRadius);
    write(4, kPosition, m_fMaxX);
    write(5, kPosition, m_fMaxY);
    write(6, kRadius, m_fMaxRadius);
    // The distance is in mm, and ×1000 brings it to µm like the radius. The angle is stored ×1000,
    // which ValueText reads as mrad. At a distance of 1 mm or less, both angle cells are emptied
    // while m_fAngle and m_fMaxAngle keep their last values.
    if (m_fDistance > 1.0f) {
        m_fAngle = CalcAngle(m_fRadius, m_fDistance * 1000.0f) * 1000.0f;
        m_fMaxAngle = CalcAngle(m_fMaxRadius, m_fDistance * 1000.0f) * 1000.0f;
        const int units = GetDocument() ? GetDocument()->GetAngleUnits() : 0;
        const int format = units == 1 ? kDegrees : units == 2 ? kDms : kMrad;
        write(3, format, m_fAngle);
        write(7, format, m_fMaxAngle);
    } else {
        write(3, kEmpty, 0.0f);
        write(7, kEmpty, 0.0f);
    }
}

// The averages are emptied as well, and UpdatePosition makes the current frame the first sample.
// Without beam results it returns at once, and the cells keep their text until the next
// UpdateReadouts.
void CTargetView::ResetMaxima() {
    m_fMaxX = m_fMaxY = m_fMaxRadius = 0.0f;
    for (CMovingAverage& a : m_avg) a.Reset();
    UpdatePosition();
}

// Maps -w..+w onto the plot, with y pointing up. With left 100, right 300 and w 500, x = 0 lands
// at 200 and x = 500 at 300. w is at least 1 so it cannot divide by zero, and the clamp keeps far
// points inside int.
QPoint CTargetView::ToPixel(int x, int y) const {
    const double w = std::max(1, static_cast<int>(m_fPlotWidth));
    const double pw = m_rcPlot.right - m_rcPlot.left, ph = m_rcPlot.bottom - m_rcPlot.top;
    const double px = m_rcPlot.left + (double(x) + w) * pw / (2.0 * w);
    const double py = m_rcPlot.bottom - (double(y) + w) * ph / (2.0 * w);
    return QPoint(static_cast<int>(std::lround(std::clamp(px, -1e6, 1e6))),
                  static_cast<int>(std::lround(std::clamp(py, -1e6, 1e6))));
}

bool CTargetView::PlotPoint(int x, int y, bool add) {
    if (!m_bAccumulate || m_bitmap.isNull()) return false;
    // The point is stored before the bounds test, so a point outside the current zoom still
    // appears after a zoom-out and rebuild.
    if (add) m_points.Add(x, y);
    const QPoint p = ToPixel(x, y) - QPoint(m_rcPlot.left, m_rcPlot.top);
    if (p.x() < 0 || p.y() < 0 || p.x() >= m_bitmap.width() || p.y() >= m_bitmap.height()) return false;
    const QRgb colour = ColorFromRef(m_crPoints).rgb();
    // A pixel that already has the colour is not a change, which lets UpdatePosition skip the
    // repaint.
    if (m_bitmap.pixel(p) == colour) return false;
    m_bitmap.setPixel(p, colour);
    return true;
}

CTargetView::MarkerPixels CTargetView::MarkerGeometry() const {
    MarkerPixels m;
    const POINT c = m_ptMarker;
    const int w = static_cast<int>(m_fPlotWidth);
    // The cross arms reach a tenth of the plot width on each side: 500 µm at width 5000.
    const int r = w / 10;
    if (m_bCentroidCross)
        m.cross = {ToPixel(c.x - r, c.y), ToPixel(c.x + r, c.y), ToPixel(c.x, c.y - r), ToPixel(c.x, c.y + r)};
    else if (!m_bAccumulate) m.point = ToPixel(c.x, c.y);
    if (m_bContourOverlay)
        m.contour = QRect(ToPixel(c.x - m_nContourX, c.y - m_nContourY), ToPixel(c.x + m_nContourX, c.y + m_nContourY))
                        .normalized();
    // With an empty plot, `area` stays an empty rectangle, so an update of it repaints nothing.
    if (m_rcPlot.right <= m_rcPlot.left || m_rcPlot.bottom <= m_rcPlot.top) return m;
    int rx = m_bCentroidCross ? r : 0, ry = rx;
    if (m_bContourOverlay) {
        rx = std::max(rx, m_nContourX);
        ry = std::max(ry, m_nContourY);
    }
    const QPoint a = ToPixel(c.x - rx, c.y - ry), b = ToPixel(c.x + rx, c.y + ry);
    // The box covers the arms and the contour, with 2 pixels to spare for the pen, cut to the plot
    // including its right and bottom edge.
    m.area = QRect(a, b).normalized().adjusted(-2, -2, 2, 2) &
             QRect(m_rcPlot.left, m_rcPlot.top, m_rcPlot.right - m_rcPlot.left + 1, m_rcPlot.bottom - m_rcPlot.top + 1);
    return m;
}

void CTargetView::RebuildPointBitmap(bool clear) {
    // Outside accumulate mode the picture stays null, which PlotPoint and paintEvent check. The
    // picture covers the plot inclusive of its right and bottom pixels.
    m_bitmap = QImage();
    if (clear) m_points.Clear();
    const int w = m_rcPlot.right - m_rcPlot.left + 1, h = m_rcPlot.bottom - m_rcPlot.top + 1;
    if (w <= 1 || h <= 1 || !m_bAccumulate) return;
    m_bitmap = QImage(w, h, QImage::Format_RGB32);
    m_bitmap.fill(Qt::white);
    CPointSet::Point p{};
    // Points are replayed with add = false, so the set does not grow during the rebuild.
    for (std::size_t i = 0; m_points.GetAt(i, &p); ++i) PlotPoint(p.x, p.y, false);
}

void CTargetView::Layout() {
    const int cw = width(), ch = height();
    QFont font(QStringLiteral("ARIAL"));
    // The font is a 28th of the window height, at least 6 pixels.
    font.setPixelSize(std::max(6, ch / 28));
    setFont(font);
    const QFontMetrics fm(font);
    const int cy = fm.height();
    // Fifty-two letters divided by 26 give twice the mean letter width, and +1 then /2 rounds it:
    // an advance of 364 gives (14 + 1) / 2 = 7.
    const int cx =
        (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    // The readout table is 25/4 columns wide from x = 1: its column width is narrowed so the last
    // column (the angle) ends inside the window at every size and font.
    const int h = 3 * cy / 2 - 1, w = std::min(8 * cx - 1, 4 * (cw - 2) / 25);
    // The upper area holds the plot and leaves 8 text lines for the panel below it.
    m_rcUpper = {0, 0, cw, std::max(0, ch - 8 * cy)};
    m_rcPanel = {0, m_rcUpper.bottom, cw, ch};
    // A narrow window gets margins of 4 character widths instead of 8.
    const int m = (cw - 16 * cx < 50) ? 4 * cx : 8 * cx;
    RECT p{m, 3 * cy / 2 + 1, cw - m, m_rcUpper.bottom - 2 * cy};
    const int pw = p.right - p.left, ph = p.bottom - p.top;
    // The plot is made square by trimming the longer side equally at both ends: 400 × 300 moves
    // left by 50 and sets the width to 300.
    if (pw > ph) {
        p.left += (pw - ph) / 2;
        p.right = p.left + ph;
    } else {
        p.top += (ph - pw) / 2;
        p.bottom = p.top + pw;
    }
    m_rcPlot = p;
    const int midX = (p.left + p.right) / 2, midY = (p.top + p.bottom) / 2;
    m_axisLabel[0]->setGeometry(p.right + 2, midY - h / 2, w, h);
    m_axisLabel[1]->setGeometry(midX - w / 2, p.top - h - 1, w, h);
    m_axisLabel[2]->setGeometry(p.left - w - 2, midY - h / 2, w, h);
    m_axisLabel[3]->setGeometry(midX - w / 2, p.bottom + 1, w, h);
    // The zoom title and bar sit at the bottom right of the upper area, and the Center button at
    // the bottom left of the same row.
    const int zoomTop = m_rcUpper.bottom - 9 * h / 4;
    m_zoomTitle->setGeometry(cw - cx - w, zoomTop, 11 * w / 16, 3 * h / 2);
    m_zoomBar->setGeometry(cw - cx - w + 11 * w / 16, zoomTop, h, 3 * h / 2);
    m_center->setGeometry(cx, zoomTop + h / 4, w, h);
    const int panelTop = m_rcPanel.top;
    for (int i = 0; i < 4; ++i) {
        // The table starts at 9w/4, after the row titles (13w/8) and the swatch (w/2), which
        // leaves a gap of w/8.
        const int left = 1 + 9 * w / 4 + i * w;
        m_head[static_cast<std::size_t>(i)]->setGeometry(left, panelTop + h / 2, w, 3 * h / 2);
    }
    // The value cells under the heads, w x h each; their size is fixed, so that a new value
    // does not ask the window for a layout.
    m_values->SetCellSize(QSize(w, h));
    m_values->move(1 + 9 * w / 4, panelTop + 2 * h);
    m_rowTitle[0]->setGeometry(1, panelTop + 2 * h, 13 * w / 8, h);
    m_rowTitle[1]->setGeometry(1, panelTop + 3 * h, 13 * w / 8, h);
    m_swatch->setGeometry(1 + 13 * w / 8, panelTop + 2 * h, w / 2, h);
    m_reset->setGeometry(cx, ch - cx - h, w, h);
    m_distanceTitle->setGeometry(cw - 2 * w - w, ch - cx - h, w, h);
    m_distance->setGeometry(cw - 2 * w + 5, ch - cx - h, w, h);
    m_mm->setGeometry(cw - w + 10, ch - cx - h, w, h);
    // Every direct child takes the new font size.
    for (QWidget* c : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) c->setFont(font);
    // The new plot size needs a new picture; the stored points are kept.
    RebuildPointBitmap(false);
}

void CTargetView::resizeEvent(QResizeEvent* event) {
    CZelkView::resizeEvent(event);
    // While minimised, no layout is computed for the collapsed size.
    if (IsIconic()) return;
    Layout();
    RefreshAxisLabels();
    update();
}

// Keeps the window's client area square: the height is the width plus the title bar. With a
// 20-pixel title bar, 300 × 200 becomes 250 × 270, and the minimum width is 250.
void CTargetView::ClampTrackSize(SIZE* pSize) {
    const int c = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    if (pSize->cx < pSize->cy) {
        pSize->cx = std::max(pSize->cx, 250);
        pSize->cy = pSize->cx + c;
    } else {
        pSize->cy = std::max(pSize->cy, 250 + c);
        pSize->cx = pSize->cy - c;
    }
}

namespace {
// A one-pixel black outline of `r` as the painter's cosmetic pen draws drawRect(r) without
// antialiasing: the pixels from left to right + 1 and top to bottom + 1 of r's edges, here as
// four filled strips, which the painter fills without stepping along a line.
void Outline(QPainter& p, const QRect& r) {
    // A rectangle of negative size draws nothing.
    if (r.width() < 0 || r.height() < 0) return;
    const int w = r.width() + 1, h = r.height() + 1;
    p.fillRect(r.left(), r.top(), w, 1, Qt::black);
    p.fillRect(r.left(), r.top() + h - 1, w, 1, Qt::black);
    p.fillRect(r.left(), r.top(), 1, h, Qt::black);
    p.fillRect(r.left() + w - 1, r.top(), 1, h, Qt::black);
}
} // namespace

void CTargetView::DrawTarget(QPainter& p, const QRect& plot) {
    // The target in plot-square pixels: a black circle inscribed in the square less one
    // pixel, then the dotted light-grey lines at the quarters of its width and height.
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(plot.adjusted(1, 1, -2, -2));
    QPen dotted(QColor(0xC0, 0xC0, 0xC0), 0, Qt::DotLine);
    p.setPen(dotted);
    for (int k = 1; k <= 3; ++k) {
        // The three lines fall at a quarter, a half and three quarters of the square.
        const int x = plot.left() + plot.width() * k / 4, y = plot.top() + plot.height() * k / 4;
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.drawLine(plot.left(), y, plot.right(), y);
    }
}

// The outlines of the upper area and the panel are drawn on every paint, before the plot.
void CTargetView::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    const QRect plot(m_rcPlot.left, m_rcPlot.top, m_rcPlot.right - m_rcPlot.left + 1,
                     m_rcPlot.bottom - m_rcPlot.top + 1);
    Outline(p, QRect(m_rcUpper.left, m_rcUpper.top, m_rcUpper.right - m_rcUpper.left - 1,
                     m_rcUpper.bottom - m_rcUpper.top - 1));
    Outline(p, QRect(m_rcPanel.left, m_rcPanel.top, m_rcPanel.right - m_rcPanel.left - 1,
                     m_rcPanel.bottom - m_rcPanel.top - 1));
    // A plot of 2 pixels or less shows only the outlines.
    if (plot.width() <= 2 || plot.height() <= 2) return;
    if (m_bAccumulate && !m_bitmap.isNull()) {
        // The accumulated points lie under the target's lines.
        p.fillRect(plot, Qt::white);
        Outline(p, plot.adjusted(0, 0, -1, -1));
        // The clip keeps the picture and the target inside the square's outline.
        p.setClipRect(plot.adjusted(1, 1, -1, -1));
        p.drawImage(plot.topLeft(), m_bitmap);
        DrawTarget(p, plot);
    } else {
        // Without them the square, its outline and the target are the same at every update:
        // one picture, drawn again only for a new size.
        if (m_plotPicture.size() != plot.size()) {
            m_plotPicture = QImage(plot.size(), QImage::Format_RGB32);
            m_plotPicture.fill(Qt::white);
            QPainter q(&m_plotPicture);
            const QRect square(QPoint(0, 0), plot.size());
            Outline(q, square.adjusted(0, 0, -1, -1));
            q.setClipRect(square.adjusted(1, 1, -1, -1));
            DrawTarget(q, square);
        }
        p.drawImage(plot.topLeft(), m_plotPicture);
        // Keeps the marker inside the outline, as in the accumulate branch.
        p.setClipRect(plot.adjusted(1, 1, -1, -1));
    }
    const QColor colour = ColorFromRef(m_crPoints);
    p.setPen(QPen(colour, 0));
    p.setBrush(Qt::NoBrush);
    const MarkerPixels marker = MarkerGeometry();
    // The marker is drawn last, over the points and the target. In accumulate mode without the
    // cross, the plotted points show the position and no single point is drawn.
    if (m_bCentroidCross) {
        p.drawLine(marker.cross[0], marker.cross[1]);
        p.drawLine(marker.cross[2], marker.cross[3]);
    } else if (!m_bAccumulate) {
        p.drawPoint(marker.point);
    }
    if (m_bContourOverlay) p.drawEllipse(marker.contour);
}

void CTargetView::Redraw() {
    update();
    SyncLocalToolBar();
    CZelkView::Redraw();
}

// ---------------------------------------------------------------- commands

void CTargetView::OnCenter() {
    CZelkDoc* doc = GetDocument();
    if (!doc) return;
    m_fCenterX = m_fCurX = static_cast<float>(double(doc->GetCentroidUm(0)) - double(doc->GetOriginUm(0)));
    m_fCenterY = m_fCurY = static_cast<float>(double(doc->GetCentroidUm(1)) - double(doc->GetOriginUm(1)));
    m_fMaxX = m_fMaxY = 0.0f;
    UpdateReadouts();
    RebuildPointBitmap(true);
    update();
}

void CTargetView::OnResetZero() {
    CZelkDoc* doc = GetDocument();
    if (!doc) return;
    // Called before the question is asked. Any answer but Yes leaves everything unchanged.
    doc->LockUpdatesFor(UPDATE_LOCK_HOLD_MS);
    if (vantrel::MessageBox(window(), QStringLiteral("Are you sure you want to reset the zero reference?"),
                            QStringLiteral("Just Checking!"),
                            vantrel::MB_YESNO | vantrel::MB_ICONQUESTION) != vantrel::IDYES)
        return;
    // The zero takes the raw centroid at the moment of the answer.
    m_fZeroX = static_cast<float>(double(doc->GetCentroidUm(0)) - double(doc->GetOriginUm(0)));
    m_fZeroY = static_cast<float>(double(doc->GetCentroidUm(1)) - double(doc->GetOriginUm(1)));
    ResetMaxima();
    RefreshAxisLabels();
    UpdateReadouts();
    RebuildPointBitmap(true);
    ApplyCollection();
    Redraw();
}

// An unchanged index still sets the bar back to m_nZoom, so a drag released between steps snaps to
// the index.
void CTargetView::OnZoom(int index) {
    index = std::clamp(index, 0, 6);
    if (index != m_nZoom) {
        m_nZoom = index;
        m_fPlotWidth = kZoom[index];
        RefreshAxisLabels();
        RebuildPointBitmap(false);
        update();
    }
    m_zoomBar->setValue(m_nZoom);
}

void CTargetView::OnAverages() {
    CZelkDoc* doc = GetDocument();
    if (doc) doc->LockUpdates();
    CAverageDlg dlg(window());
    dlg.m_nPoints = m_nAvgPoints;
    // The capacity of all four averages changes only when the count changed.
    if (RunDialog(dlg) == vantrel::IDOK && dlg.m_nPoints != m_nAvgPoints) {
        m_nAvgPoints = static_cast<std::uint16_t>(dlg.m_nPoints);
        for (CMovingAverage& a : m_avg) a.SetCapacity(m_nAvgPoints);
    }
    // Updates are unlocked on both the accept and the cancel path.
    if (doc) doc->UnlockUpdates();
}

void CTargetView::OnTargetTiming() {
    CZelkDoc* doc = GetDocument();
    if (doc) doc->LockUpdates();
    CTimingDlg dlg(IDD_TIMING_DURATION, window());
    dlg.m_nRate = m_nRateCount;
    dlg.m_nRateUnit = m_nRateUnit;
    dlg.m_nDuration = m_nDuration;
    dlg.m_nDurationUnit = m_nDurationUnit;
    dlg.m_bWithDuration = true;
    dlg.m_nMaxPerSecond = doc ? doc->GetMaxUpdateRate() : 0;
    if (dlg.DoModal() == vantrel::IDOK) {
        // The counts are capped at 0xFFFF so they fit the 16-bit fields.
        m_nRateCount = static_cast<std::uint16_t>(std::min<std::uint32_t>(dlg.m_nRate, 0xFFFF));
        m_nRateUnit = static_cast<std::uint16_t>(dlg.m_nRateUnit);
        m_nDuration = static_cast<std::uint16_t>(std::min<std::uint32_t>(dlg.m_nDuration, 0xFFFF));
        m_nDurationUnit = static_cast<std::uint16_t>(dlg.m_nDurationUnit);
    }
    if (doc) doc->UnlockUpdates();
    // Runs even after a cancel, so the stop time restarts from now.
    ApplyCollection();
}

void CTargetView::ApplyCollection() {
    CZelkDoc* doc = GetDocument();
    if (!doc) return;
    if (!m_bCollect) {
        doc->UnregisterUpdateClient(this);
        SyncLocalToolBar();
        return;
    }
    if (m_nRateCount != 0 && m_nRateUnit <= 2) {
        // The interval is the unit over the count: 5 per second gives 200 ms, and 3 per minute
        // gives 20000 ms. A failed registration ends the collection.
        if (!doc->RegisterUpdateClient(true, kUnitMs[m_nRateUnit] / m_nRateCount, this)) m_bCollect = 0;
    } else {
        // A rate of 0 unregisters, while m_bCollect stays set.
        doc->UnregisterUpdateClient(this);
    }
    m_qwStopTime = 0;
    if (m_nDuration != 0 && m_nDurationUnit <= 2)
        m_qwStopTime = ClockMs() + std::uint64_t(m_nDuration) * kUnitMs[m_nDurationUnit];
    SyncLocalToolBar();
}

void CTargetView::OnSaveDefaults() {
    CZelkDoc* doc = GetDocument();
    if (doc) doc->LockUpdates();
    vantrel::FileDialogCall call;
    call.save = true;
    call.title = QStringLiteral("Save Pointing Defaults Dialog");
    call.filters = QStringLiteral("Pointing Defaults (*.TRG)");
    call.defaultSuffix = QStringLiteral("trg");
    call.initialPath = Cp1252ToString(m_szDefaults, sizeof m_szDefaults);
    const QString path = vantrel::GetFileName(window(), call);
    if (!path.isEmpty()) {
        // The chosen name is kept even when the write then fails.
        StringToCp1252(path, m_szDefaults, sizeof m_szDefaults);
        // Centre X, centre Y, zero X, zero Y: the order OnLoadDefaults reads them back in.
        const float values[4] = {m_fCenterX, m_fCenterY, m_fZeroX, m_fZeroY};
        if (!WriteTargetDefaults(path, values))
            ShowMessageBox(IDS_COULD_NOT_SAVE, IDS_FILE_ERROR, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
    }
    if (doc) doc->UnlockUpdates();
}

void CTargetView::OnLoadDefaults() {
    CZelkDoc* doc = GetDocument();
    if (doc) doc->LockUpdates();
    vantrel::FileDialogCall call;
    call.title = QStringLiteral("Load Pointing Defaults Dialog");
    call.filters = QStringLiteral("Pointing Defaults (*.TRG)");
    call.defaultSuffix = QStringLiteral("trg");
    call.initialPath = Cp1252ToString(m_szDefaults, sizeof m_szDefaults);
    const QString path = vantrel::GetFileName(window(), call);
    if (!path.isEmpty()) {
        StringToCp1252(path, m_szDefaults, sizeof m_szDefaults);
        // Preloaded with the current values, so a failed read changes nothing.
        float values[4] = {m_fCenterX, m_fCenterY, m_fZeroX, m_fZeroY};
        if (ReadTargetDefaults(path, values)) {
            m_fCenterX = values[0];
            m_fCenterY = values[1];
            m_fZeroX = values[2];
            m_fZeroY = values[3];
            ResetMaxima();
            // The stored points are kept and replotted around the loaded centre.
            RebuildPointBitmap(false);
            update();
        } else {
            ShowMessageBox(IDS_COULD_NOT_READ, IDS_FILE_ERROR, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
        }
    }
    if (doc) doc->UnlockUpdates();
}

bool CTargetView::OnCommand(unsigned id) {
    CZelkDoc* doc = GetDocument();
    switch (id) {
    case ID_TIMING: OnTargetTiming(); return true;
    // The toggles break out of the switch to the shared repaint below, while the dialog commands
    // return at once.
    case ID_TARGET_CROSS: m_bCentroidCross = m_bCentroidCross ? 0 : 1; break;
    case ID_TARGET_CONTOUR:
        m_bContourOverlay = m_bContourOverlay ? 0 : 1;
        if (doc) {
            // While the contour is shown, the view holds a clip level at the document, and
            // UpdatePosition reads the beam widths from it.
            if (m_bContourOverlay) doc->AddClipLevel(TARGET_CLIP_KEY, reinterpret_cast<std::uintptr_t>(this));
            else doc->RemoveClipLevel(TARGET_CLIP_KEY, reinterpret_cast<std::uintptr_t>(this));
            m_bClipRegistered = m_bContourOverlay != 0;
        }
        break;
    case ID_TARGET_ACCUMULATE:
        m_bAccumulate = m_bAccumulate ? 0 : 1;
        RebuildPointBitmap(false);
        break;
    case ID_TARGET_AVERAGES: OnAverages(); return true;
    case ID_TARGET_LOAD: OnLoadDefaults(); return true;
    case ID_TARGET_SAVE: OnSaveDefaults(); return true;
    case ID_RESOLUTION_HIGH:
    case ID_RESOLUTION_MEDIUM:
    // The resolution commands are neither handled here nor passed to the base view.
    case ID_RESOLUTION_LOW: return false;
    default: return CZelkView::OnCommand(id);
    }
    update();
    SyncLocalToolBar();
    return true;
}

bool CTargetView::OnUpdateCommand(CCmdUI& ui) {
    switch (ui.id) {
    case ID_TARGET_CROSS:
        ui.Enable();
        ui.SetCheck(m_bCentroidCross != 0);
        return true;
    case ID_TARGET_CONTOUR:
        ui.Enable();
        ui.SetCheck(m_bContourOverlay != 0);
        return true;
    case ID_TARGET_ACCUMULATE:
        ui.Enable();
        ui.SetCheck(m_bAccumulate != 0);
        return true;
    case ID_TARGET_AVERAGES:
    case ID_TARGET_LOAD:
    case ID_TARGET_SAVE: ui.Enable(); return true;
    case ID_RESOLUTION_HIGH:
    case ID_RESOLUTION_MEDIUM:
    case ID_RESOLUTION_LOW: return false;
    default: return CZelkView::OnUpdateCommand(ui);
    }
}

std::vector<MenuEntry> CTargetView::GetOptionsMenu() const {
    using M = MenuEntry;
    // Collection and timing, then the three toggles and the smoothing dialog, then a submenu for
    // the defaults file.
    return {M::Cmd(ID_DATA_COLLECTION),
            M::Cmd(ID_TIMING),
            M::Sep(),
            M::Cmd(ID_TARGET_CROSS),
            M::Cmd(ID_TARGET_CONTOUR),
            M::Cmd(ID_TARGET_ACCUMULATE),
            M::Cmd(ID_TARGET_AVERAGES),
            M::Sep(),
            M::Sub(QStringLiteral("&Default"), {M::Cmd(ID_TARGET_LOAD), M::Cmd(ID_TARGET_SAVE)})};
}

void CTargetView::mouseReleaseEvent(QMouseEvent* event) {
    // Buttons other than the right one go to the base view. The menu deletes itself on close.
    if (event->button() != Qt::RightButton) return CZelkView::mouseReleaseEvent(event);
    QMenu* menu = CreateContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPosition().toPoint());
}

// ---------------------------------------------------------------- file section and export

bool CTargetView::SaveSection(DataFileContext* ctx) {
    // The base view's block goes first, and ReadTargetSection reads it first.
    if (!CZelkView::SaveSection(ctx)) return false;
    // Outside accumulate mode the count is 0, so no points are written even if the set holds some.
    m_nPointCount = m_bAccumulate ? static_cast<std::uint32_t>(m_points.GetCount()) : 0;
    CTargetData record = *this;
    record.m_dwReserved = 0;
    record.m_nPadding1 = 0;
    // The reserved and padding fields are written as zeros, whatever the view holds.
    std::fill(std::begin(record.m_padding2), std::end(record.m_padding2), std::uint8_t{0});
    if (CDataCrc16::WriteRecord(ctx, record) == 0) return false;
    if (m_nPointCount == 0) return true;
    std::vector<CPointSet::Point> points(m_nPointCount);
    for (std::uint32_t i = 0; i < m_nPointCount; ++i) m_points.GetAt(i, &points[i]);
    // The points follow the record as raw coordinate pairs, m_nPointCount of them.
    ctx->pArchive->Write(points.data(), points.size() * sizeof(CPointSet::Point));
    return true;
}

std::optional<TargetSection> ReadTargetSection(DataFileContext* ctx, const CZelkViewData& base,
                                               const CTargetData& current) {
    // Starts from `base` and `current`; nothing is applied to a view here, so a rejected section
    // changes nothing.
    TargetSection read{base, current, {}};
    if (!ReadViewBase(ctx, base, &read.base)) return std::nullopt;
    CTargetData& record = read.record;
    if (CDataCrc16::ReadRecord(ctx, record) == 0) return std::nullopt;
    // Indices, counts and sizes from the file are checked before they are used.
    const float floats[] = {record.m_fCenterX,  record.m_fZeroX,     record.m_fCenterY, record.m_fZeroY,
                            record.m_fDistance, record.m_fCurX,      record.m_fCurY,    record.m_fMaxX,
                            record.m_fMaxY,     record.m_fMaxRadius, record.m_fWidthX,  record.m_fWidthY};
    // A zoom index outside 0..6, a plot width outside 1..5000, a unit above 2, or any stored float
    // that is not finite rejects the whole section.
    if (record.m_nZoom < 0 || record.m_nZoom > 6) return std::nullopt;
    if (!(Usable(record.m_fPlotWidth) && record.m_fPlotWidth >= 1.0f && record.m_fPlotWidth <= 5000.0f))
        return std::nullopt;
    if (record.m_nRateUnit > 2 || record.m_nDurationUnit > 2) return std::nullopt;
    for (float f : floats)
        if (!Usable(f)) return std::nullopt;
    // Out-of-range averaging counts are clamped into 1..25 rather than rejected, and the file name
    // gets its terminating zero.
    record.m_nAvgPoints = std::clamp<std::uint16_t>(record.m_nAvgPoints, 1, 25);
    record.m_szDefaults[sizeof record.m_szDefaults - 1] = 0;
    if (record.m_nPointCount > 0) {
        // The points must be there in full: the count cannot ask for more than the file holds.
        QIODevice* dev = ctx->pArchive->Device();
        const qint64 left = dev ? dev->bytesAvailable() : 0;
        // A count times the point size that exceeds the bytes left is refused before the read.
        if (qint64(record.m_nPointCount) * qint64(sizeof(CPointSet::Point)) > left) return std::nullopt;
        read.points.resize(record.m_nPointCount);
        try {
            ctx->pArchive->ReadExact(read.points.data(), read.points.size() * sizeof(CPointSet::Point));
        } catch (const CArchiveEnd&) {
            // A short read ends the archive with CArchiveEnd, and the section is refused.
            return std::nullopt;
        }
    }
    return read;
}

bool CTargetView::LoadSection(DataFileContext* ctx) {
    const auto read = ReadTargetSection(ctx, *this, *this);
    if (!read) return false;
    ApplyViewBase(read->base);
    const CTargetData& record = read->record;
    const std::vector<CPointSet::Point>& points = read->points;
    CZelkDoc* doc = GetDocument();
    // The clip level is released before the record replaces m_bContourOverlay, and it is taken
    // again below if the loaded record shows the contour.
    if (doc && m_bClipRegistered) doc->RemoveClipLevel(TARGET_CLIP_KEY, reinterpret_cast<std::uintptr_t>(this));
    m_bClipRegistered = false;
    static_cast<CTargetData&>(*this) = record;
    // All four averages take the loaded count, since m_nAvgPoints comes from the record.
    for (CMovingAverage& a : m_avg) a.SetCapacity(m_nAvgPoints);
    // With a count of 0, the points the view already holds are kept.
    if (m_nPointCount > 0) {
        m_points.Clear();
        for (const CPointSet::Point& p : points) m_points.Add(p.x, p.y);
    }
    if (m_bContourOverlay && doc) {
        doc->AddClipLevel(TARGET_CLIP_KEY, reinterpret_cast<std::uintptr_t>(this));
        m_bClipRegistered = true;
    }
    // The controls are then brought into line with the loaded record: zoom bar, swatch, axis
    // labels, distance text, cells and points.
    RestorePlacement();
    m_zoomBar->setValue(m_nZoom);
    SetPointColour(m_crPoints);
    RefreshAxisLabels();
    m_distance->setText(QString::asprintf("%5.1f", double(m_fDistance)));
    UpdateReadouts();
    RebuildPointBitmap(false);
    Redraw();
    return true;
}

bool CTargetView::ExportText(const QString& path) {
    // A file name with no dot is refused.
    if (!QFileInfo(path).fileName().contains(u'.')) return false;
    auto f = [](float v) { return QString::asprintf("%.1f", double(v)); };
    // One value per CRLF line, with one decimal. The angles are the last values computed, even
    // when the distance now empties their cells.
    const QString text =
        QStringLiteral("\r\nPointing view data:") + QStringLiteral("\r\nSlit1 RelCurPos = ") + f(m_fRelX) +
        QStringLiteral("\r\nSlit1 RelMaxPos = ") + f(m_fMaxX) + QStringLiteral("\r\nSlit2 RelCurPos = ") + f(m_fRelY) +
        QStringLiteral("\r\nSlit2 RelMaxPos = ") + f(m_fMaxY) + QStringLiteral("\r\nRadius RelCurPos = ") +
        f(m_fRadius) + QStringLiteral("\r\nRadius RelMaxPos = ") + f(m_fMaxRadius) +
        QStringLiteral("\r\nAngle RelCurPos = ") + f(m_fAngle) + QStringLiteral("\r\nAngle RelMaxPos = ") +
        f(m_fMaxAngle) + QStringLiteral("\r\nDistance = ") + f(m_fDistance) + QStringLiteral("\r\n");
    return AppendExportText(*this, path, text.toLatin1());
}

#pragma once
// The profile window: the document's two beam profiles (pinhole cuts or slit sums through the
// crosshair point, along the first and the second crosshair axis) as two stacked plots of
// intensity against position, linear from 0 to 1 of the full-scale or peak count or
// logarithmic by decades, optionally with the Gaussian-fit curve. Each plot is drawn into an
// off-screen image when new data arrive; painting only copies the images.
#include "framework/zelkview.h"

#include <QFont>
#include <QImage>
#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

class QMenu;
class QPainter;

enum : unsigned {
    IDR_PROFILE = 7, // menu, accelerator table and local toolbar of the profile window

    ID_PROFILE_FIT = 32812,
    ID_PROFILE_NORMALIZE = 32814,
    ID_SCALE_LINEAR = 33056,
    ID_SCALE_LOG = 33057,
    ID_PROFILE_PINHOLE = 33064,
    ID_PROFILE_SLIT = 33065,

    IDS_AXIS_HORIZONTAL = 72,
    IDS_AXIS_VERTICAL = 73,
    IDS_AXIS_MAJOR = 74,
    IDS_AXIS_MINOR = 75,
    IDS_NO_AXIS_FONT = 10312,   // "Could not load small font for axes"
    IDS_SYSTEM_ERROR = 10313,   // "SYSTEM ERROR"
    IDS_PROFILE_EXPORT = 11200, // "\nProfile view data:"
    IDS_PROFILE_CENTROID1 = 11205,
    IDS_PROFILE_CENTROID2 = 11206,
    IDS_PROFILE_PEAK = 11207,
};

// Registers the profile window's commands (menu texts and toolbar buttons); once, before the
// main frame makes its actions.
void RegisterProfileCommands();

// The profile window's settings record, one block after the view base's block (48 bytes).
struct CProfileData : CDataCrc16 {
    CProfileData();
    std::uint16_t m_nRateCount;  // updates per rate unit
    std::uint16_t m_nRateUnit;   // 0 per second, 1 per minute, 2 per hour
    std::int32_t m_nReserved1;   // written as 1
    std::int32_t m_bFit;         // draw the Gaussian-fit curve
    std::int32_t m_bNormalize;   // linear scale relative to the peak instead of the full scale
    std::int32_t m_nReserved2;   // written as 1
    std::uint16_t m_nSpanUm;     // length of the x axis in µm: the longer of the two profile spans
    std::uint16_t m_nPadding;    // written as 0
    double m_dReserved;          // written as 0.0
    std::int32_t m_bLogScale;    // logarithmic scale
    std::uint8_t m_reserved[12]; // written as 0
};
static_assert(sizeof(CProfileData) == 48);
static_assert(offsetof(CProfileData, m_nRateCount) == 0);
static_assert(offsetof(CProfileData, m_nRateUnit) == 2);
static_assert(offsetof(CProfileData, m_nReserved1) == 4);
static_assert(offsetof(CProfileData, m_bFit) == 8);
static_assert(offsetof(CProfileData, m_bNormalize) == 12);
static_assert(offsetof(CProfileData, m_nReserved2) == 16);
static_assert(offsetof(CProfileData, m_nSpanUm) == 20);
static_assert(offsetof(CProfileData, m_nPadding) == 22);
static_assert(offsetof(CProfileData, m_dReserved) == 24);
static_assert(offsetof(CProfileData, m_bLogScale) == 32);
static_assert(offsetof(CProfileData, m_reserved) == 36);

// The profile window's section read with no window: the view base's block and the record
// (the fields a shorter record lacks keep `current`'s). Nothing when a block is missing or
// damaged.
std::optional<ViewSectionRecord<CProfileData>> ReadProfileSection(DataFileContext* ctx,
                                                                  const ViewSectionRecord<CProfileData>& current);

namespace profileaxis {
// The step between position ticks in µm for an x axis of `spanUm`; with an image document
// whose profiles both have points, halved when it reaches either profile's span. Never 0.
int TickStep(int spanUm, bool halve, int span0Um, int span1Um);
// `step` doubled until neighbouring labels, `labelPx` wide with their gap, fit between two
// ticks of an axis that shows `spanUm` over `plotPx` pixels, while two ticks still fit the span.
int StepWithRoom(int step, int spanUm, int plotPx, int labelPx);
// The first tick (µm from the first sample) for a first sample at `firstUm` from the centroid,
// so that tick labels are whole multiples of `step` counted from the centroid.
int FirstTick(int firstUm, int step);
// The labels of the value axis: 0.0 to 1.0 in fifths, or 10^0 up to the decade that holds the
// count range `range` (at least one decade).
QStringList ValueLabels(bool logScale, int range);
} // namespace profileaxis

class CPrflView : public CZelkView, public CProfileData {
    Q_OBJECT
public:
    explicit CPrflView(QWidget* parent = nullptr);
    ~CPrflView() override;

    void OnInitialUpdate() override;
    void OnUpdate(CZelkView* sender, std::intptr_t hint) override;
    std::intptr_t OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t lParam) override;
    void Redraw() override;
    void ApplyCollection() override;
    bool SaveSection(DataFileContext* ctx) override;
    bool LoadSection(DataFileContext* ctx) override;
    // Appends the centroid, the peak and the two profiles' values to the export file.
    bool ExportText(const QString& path) override;

    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    std::vector<MenuEntry> GetOptionsMenu() const override;

    void UpdateSpan();
    void CreateFonts();
    void LayoutPanels();
    void CreatePanelBitmaps();
    void DrawPanels();

    // Panel `i` (0 above, 1 below) in client coordinates, and its off-screen picture.
    const RECT& PanelRect(int i) const { return m_rcPanel[static_cast<std::size_t>(i)]; }
    const QImage& PanelImage(int i) const { return m_panelImage[static_cast<std::size_t>(i)]; }
    int LeftMargin() const { return m_nLeftMargin; }
    int BottomMargin() const { return m_nBottomMargin; }
    int PlotWidth() const { return m_nPlotWidth; }
    int PlotBottom() const { return m_nPlotBottom; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void HandleUpdate(unsigned code);
    void OnProfileTiming();
    // The count range of the linear scale for `axis`, at least 1.
    int LinearRange(int axis) const;
    // The longer of the two profile lengths.
    int LongerLength() const;
    void DrawPanel(QPainter& p, int axis);
    void DrawValueAxis(QPainter& p);
    void DrawPositionAxis(QPainter& p, int axis);
    void DrawCurve(QPainter& p, const std::int16_t* values, int n, int axis);

    std::array<RECT, 2> m_rcPanel{};
    std::array<QImage, 2> m_panelImage;
    std::optional<QFont> m_axisFont;
    std::optional<QFont> m_titleFont;
    int m_nLeftMargin = 0;
    int m_nBottomMargin = 0;
    int m_nPlotWidth = 0;
    int m_nPlotBottom = 0;
    bool m_bSizing = false;
};

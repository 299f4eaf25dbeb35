#pragma once
// The pointing window: where the beam centroid lies on a circular target and how far it
// wanders. It plots the moving-average centroid in a square around a user-set centre, keeps a
// zero reference, shows the position relative to it (horizontal, vertical, radius), the
// largest deviation and, with a known distance, the pointing angle; it can accumulate every
// plotted point, draw the 13.5 % contour, and keep its centre and zero in a defaults file.
#include "framework/numerics.h"
#include "framework/zelkview.h"
#include "platform/core/msclock.h"
#include "views/common/pointingsource.h"

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPainter;
class QPushButton;
class QScrollBar;
class CValueTable;

enum : unsigned {
    IDR_TARGET = 15,
    ID_TARGET_CROSS = 32879,
    ID_TARGET_CONTOUR = 32880,
    ID_TARGET_ACCUMULATE = 32881,
    ID_TARGET_AVERAGES = 32856,
    ID_TARGET_LOAD = 32885,
    ID_TARGET_SAVE = 32886,
    IDC_TARGET_CENTER = 1519,
    IDC_TARGET_SWATCH = 1550,
    IDC_TARGET_RESET = 1551,
    IDC_TARGET_ZOOM = 1552,
    IDC_TARGET_DISTANCE = 1553,
    TARGET_CLIP_KEY = 135,
};

void RegisterTargetCommands();

// The window's settings record (356 bytes); the accumulated points follow it in a file.
struct CTargetData : CDataCrc16 {
    CTargetData();
    std::uint32_t m_dwReserved;
    std::int32_t m_bCentroidCross;
    std::int32_t m_bContourOverlay;
    std::int32_t m_bAccumulate;
    std::uint16_t m_nRateCount;
    std::uint16_t m_nRateUnit;
    std::uint16_t m_nDuration; // 0 unlimited
    std::uint16_t m_nDurationUnit;
    std::uint16_t m_nAvgPoints; // 1 .. 25
    std::uint16_t m_nPadding1;
    std::uint32_t m_crPoints;
    std::int32_t m_nZoom; // 0 .. 6
    float m_fCenterX;
    float m_fZeroX;
    float m_fCenterY;
    float m_fZeroY;
    float m_fDistance; // mm
    float m_fPlotWidth;
    float m_fCurX;
    float m_fCurY;
    float m_fMaxX;
    float m_fMaxY;
    float m_fMaxRadius;
    float m_fWidthX;
    float m_fWidthY;
    std::uint32_t m_nPointCount;
    char m_szDefaults[261];
    std::uint8_t m_padding2[3];
};
static_assert(sizeof(CTargetData) == 356);
static_assert(offsetof(CTargetData, m_nRateCount) == 16);
static_assert(offsetof(CTargetData, m_nAvgPoints) == 24);
static_assert(offsetof(CTargetData, m_crPoints) == 28);
static_assert(offsetof(CTargetData, m_nZoom) == 32);
static_assert(offsetof(CTargetData, m_fCenterX) == 36);
static_assert(offsetof(CTargetData, m_fZeroY) == 48);
static_assert(offsetof(CTargetData, m_fPlotWidth) == 56);
static_assert(offsetof(CTargetData, m_fWidthY) == 84);
static_assert(offsetof(CTargetData, m_nPointCount) == 88);
static_assert(offsetof(CTargetData, m_szDefaults) == 92);

// The plot half-width in µm of zoom index 0 .. 6.
float TargetZoomWidth(int index);

// The accumulated points in whole µm from the plot centre, each stored once. The capacity
// grows in steps of 1024 as the points arrive; finding a duplicate is a hash look-up.
class CPointSet {
public:
    struct Point {
        std::int32_t x;
        std::int32_t y;
    };
    // True when the point is stored (now or before).
    bool Add(std::int32_t x, std::int32_t y);
    bool GetAt(std::size_t i, Point* p) const;
    void Clear();
    std::size_t GetCount() const { return m_points.size(); }
    std::size_t GetCapacity() const { return m_nCapacity; }

private:
    static std::uint64_t Key(std::int32_t x, std::int32_t y) {
        return (std::uint64_t(std::uint32_t(x)) << 32) | std::uint32_t(y);
    }
    std::vector<Point> m_points;
    std::unordered_set<std::uint64_t> m_index;
    std::size_t m_nCapacity = 1024;
};

// The pointing defaults file: centre x, centre y, zero x, zero y as four floats (16 bytes).
// Reading fails for a file that does not hold them (the values stay untouched); writing goes
// through a temporary file, so a failed save leaves any earlier file as it was.
bool ReadTargetDefaults(const QString& path, float values[4]);
bool ReadTargetDefaults(const QByteArray& bytes, float values[4]);
bool WriteTargetDefaults(const QString& path, const float values[4]);

// The Data Smoothing dialog: points of the moving average, 1 to 25.
// The pointing window's settings of the last session from the settings store ([TARGET]): the
// zoom (an unknown one is the widest), the centre, zero, radius and distance where they are
// finite numbers, the defaults file's name. What is missing or unusable keeps `record`'s.
void ReadTargetSettings(CTargetData* record);

// The pointing window's section read with no window: the view base's block, the record (the
// fields a shorter record lacks keep `current`'s) and the accumulated points it counts, all
// there in full. Nothing when a block is missing or damaged, or when a zoom, unit, plot width
// or other number cannot be used; the averaging count is brought into 1..25.
struct TargetSection {
    CZelkViewData base;
    CTargetData record;
    std::vector<CPointSet::Point> points;
};
std::optional<TargetSection> ReadTargetSection(DataFileContext* ctx, const CZelkViewData& base,
                                               const CTargetData& current);

class CAverageDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAverageDlg(QWidget* parent = nullptr);
    std::uint32_t m_nPoints = 1;
    void InitControls();
    void Step(bool up);
    QLineEdit* Edit() const { return m_edit; }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_edit = nullptr;
    bool m_bInitialised = false;
};

class CTargetView : public CZelkView, public CTargetData, public CPointingSource {
    Q_OBJECT
public:
    explicit CTargetView(QWidget* parent = nullptr);
    ~CTargetView() override;

    void OnInitialUpdate() override;
    void OnUpdate(CZelkView* sender, std::intptr_t hint) override;
    std::intptr_t OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t lParam) override;
    void ClampTrackSize(SIZE* pSize) override;
    bool LoadSection(DataFileContext* ctx) override;
    bool SaveSection(DataFileContext* ctx) override;
    bool ExportText(const QString& path) override;
    void ApplyCollection() override;
    void Redraw() override;
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    std::vector<MenuEntry> GetOptionsMenu() const override;

    // The relative position along axis 0 or 1 (µm); 0 for any other axis.
    float GetRelativePosition(int axis) override;
    float GetPointingRadius() override { return m_fRadius; }
    float GetPointingAngle() override { return m_fAngle; }

    void OnNewData();
    void UpdatePosition();
    void UpdateReadouts();
    void ResetMaxima();
    void RebuildPointBitmap(bool clear);
    void OnCenter();
    void OnResetZero();
    void OnZoom(int index);
    void OnAverages();
    void OnTargetTiming();
    void OnLoadDefaults();
    void OnSaveDefaults();
    void SetPointColour(std::uint32_t cr);

    float m_fRelX = 0.0f, m_fRelY = 0.0f;
    float m_fRadius = 0.0f;
    float m_fAngle = 0.0f, m_fMaxAngle = 0.0f;

    // Read-outs for tests and the time statistics.
    QString CellText(int row, int column) const;
    QString ColumnHead(int column) const;
    const CPointSet& Points() const { return m_points; }
    const QImage& PointBitmap() const { return m_bitmap; }
    const RECT& PlotRect() const { return m_rcPlot; }
    const RECT& UpperRect() const { return m_rcUpper; }
    const RECT& PanelRect() const { return m_rcPanel; }
    POINT ContourHalfAxes() const { return {m_nContourX, m_nContourY}; }
    // The plot pixel of a point in plot coordinates (µm from the plot centre).
    QPoint PlotPixel(int x, int y) const { return ToPixel(x, y); }
    POINT Marker() const { return m_ptMarker; }
    // The end of timed collection on the view's own clock (ClockMs), 0 when there is none.
    std::uint64_t StopTime() const { return m_qwStopTime; }
    std::array<CMovingAverage, 4>& Averages() { return m_avg; }
    QString AxisLabel(int i) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void WriteSettings() override;
    void OnDestroying() override;
    virtual int RunDialog(QDialog& dlg);

private:
    void HandleUpdate(unsigned code, unsigned arg);
    void CreateControls();
    void Layout();
    void RefreshAxisLabels();
    void RefreshAngleHead(bool bChanged = false);
    // True when the point changed a pixel of the accumulated picture.
    bool PlotPoint(int x, int y, bool add);
    // The marker in window pixels as the paint draws it (the cross's ends, or its single point,
    // and the contour's box, each only when drawn), and the part of the plot square it covers.
    struct MarkerPixels {
        std::array<QPoint, 4> cross{};
        QPoint point;
        QRect contour;
        QRect area;
        bool operator==(const MarkerPixels&) const = default;
    };
    MarkerPixels MarkerGeometry() const;
    QPoint ToPixel(int x, int y) const;
    // The circle and the dotted quarter lines of the target inside the square `plot`.
    static void DrawTarget(QPainter& p, const QRect& plot);
    void ReadDistanceEdit();
    std::uint64_t ClockMs();

    std::array<CMovingAverage, 4> m_avg; // x, y, width x, width y
    CPointSet m_points;
    QImage m_bitmap;
    QImage m_plotPicture; // the square, its outline and the target, without points or marker
    POINT m_ptMarker{0, 0};
    int m_nContourX = 0, m_nContourY = 0;
    std::uint64_t m_qwStopTime = 0;
    std::uint64_t m_qwClock = 1; // above 0, so that a stop time is never 0
    std::uint32_t m_dwClockRead = vantrel::NowMs();
    RECT m_rcPlot{0, 0, 0, 0}, m_rcUpper{0, 0, 0, 0}, m_rcPanel{0, 0, 0, 0};
    bool m_bDistanceModified = false;
    bool m_bClipRegistered = false;

    std::array<QLabel*, 4> m_axisLabel{};
    QLabel* m_zoomTitle = nullptr;
    QScrollBar* m_zoomBar = nullptr;
    QPushButton* m_center = nullptr;
    std::array<QLabel*, 2> m_rowTitle{};
    QPushButton* m_swatch = nullptr;
    std::array<QLabel*, 4> m_head{};
    // The two rows of four values under the heads.
    CValueTable* m_values = nullptr;
    // What each value cell was last written from: its text's format and the value. The same
    // value in the same format is the same text, not written again.
    struct Written {
        int format = -1;
        float value = 0.0f;
    };
    std::array<Written, 8> m_written{};
    QPushButton* m_reset = nullptr;
    QLabel* m_distanceTitle = nullptr;
    QLineEdit* m_distance = nullptr;
    QLabel* m_mm = nullptr;
};

#pragma once
// The video window: the document's current frame as a palette picture in one of five colour
// scales, at a chosen zoom or fitted to the window, scrolled by hand or kept on the beam area,
// with the crosshair, beam area, energy ROI and beam-propagation spot overlays, the pixel
// readout in the status bar, and a View Finder that shows the whole picture.
#include "framework/zelkview.h"
#include "views/live/aviwriter.h"
#include "views/common/colormap.h"
#include "views/live/objecttracker.h"

#include <QImage>
#include <QPen>
#include <QPointer>
#include <QRect>
#include <QRgb>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QScrollBar;
class CViewFinder;
class CSizeObjectDlg;

// The video window's settings record, one CRC block after the view base's block (64 bytes).
struct CLiveViewData : CDataCrc16 {
    CLiveViewData();
    std::int32_t m_nPalette;      // 0 Rainbow, 1 Gray, 2 Red, 3 Green, 4 Blue
    std::int32_t m_nScrollX;      // frame column at the left edge of the window
    std::int32_t m_nScrollY;      // frame row at the top edge
    std::int32_t m_nZoomOld;      // whole-number zoom of records that end before m_fZoom
    std::int32_t m_bAutoPosition; // the scroll origin follows the beam area
    std::int32_t m_bShowCrossHairs;
    std::int32_t m_bShowBeamArea;
    std::int32_t m_bShowEnergyRoi;
    std::int32_t m_nReserved1[2];
    float m_fZoom; // screen pixels per frame pixel
    std::int32_t m_bShowSpots;
    std::int32_t m_nReserved2[2];
    std::int32_t m_bFitToWindow; // the zoom follows the window size
    std::int32_t m_nReserved3;
};
static_assert(sizeof(CLiveViewData) == 64);
static_assert(offsetof(CLiveViewData, m_nPalette) == 0);
static_assert(offsetof(CLiveViewData, m_nScrollX) == 4);
static_assert(offsetof(CLiveViewData, m_nScrollY) == 8);
static_assert(offsetof(CLiveViewData, m_nZoomOld) == 12);
static_assert(offsetof(CLiveViewData, m_bAutoPosition) == 16);
static_assert(offsetof(CLiveViewData, m_bShowCrossHairs) == 20);
static_assert(offsetof(CLiveViewData, m_bShowBeamArea) == 24);
static_assert(offsetof(CLiveViewData, m_bShowEnergyRoi) == 28);
static_assert(offsetof(CLiveViewData, m_nReserved1) == 32);
static_assert(offsetof(CLiveViewData, m_fZoom) == 40);
static_assert(offsetof(CLiveViewData, m_bShowSpots) == 44);
static_assert(offsetof(CLiveViewData, m_nReserved2) == 48);
static_assert(offsetof(CLiveViewData, m_bFitToWindow) == 56);
static_assert(offsetof(CLiveViewData, m_nReserved3) == 60);

// The video window's section read with no window: the view base's block and the record
// (the fields a shorter record lacks keep `current`'s), checked: an unknown palette reads as
// Rainbow, the zoom is one the window can show (a record that ends before it takes the older
// whole-number zoom), the scroll origin is not negative. Nothing when a block is missing or
// damaged.
std::optional<ViewSectionRecord<CLiveViewData>> ReadLiveSection(DataFileContext* ctx,
                                                                const ViewSectionRecord<CLiveViewData>& current);

enum : unsigned {
    IDR_LIVEVIEW = 16,
    IDR_LIVE_TOOLBAR = 357,
    IDD_SELECT_COLORS = 5133,
    IDC_RAINBOW = 5313,
    IDC_GRAY = 5314,
    IDC_RED = 5315,
    IDC_GREEN = 5316,
    IDC_BLUE = 5317,
    IDD_VIEW_FINDER = 337,

    ID_SELECT_COLORS = 32944,
    ID_VIEW_FINDER = 32952,
    ID_ZOOM_HALF = 33059,
    ID_ZOOM_1 = 32967,
    ID_ZOOM_2 = 32968,
    ID_ZOOM_4 = 32969,
    ID_ZOOM_8 = 32970,
    ID_ZOOM_16 = 32971,
    ID_ZOOM_QUARTER = 33060,
    ID_ZOOM_EIGHTH = 33061,
    ID_ZOOM_SIXTEENTH = 33062,
    ID_FIT_TO_WINDOW = 33074,
    ID_AUTO_POSITION = 32972,
    ID_CROSSHAIR_OFF = 32985,
    ID_CROSSHAIR_CENTROID = 32982,
    ID_CROSSHAIR_PEAK = 32983,
    ID_CROSSHAIR_USER = 32984,
    ID_CROSSHAIR_UNUSED = 32981, // Ctrl+F in this window: no handler answers it
    ID_SHOW_BEAMAREA = 32994,
    ID_SHOW_ENERGYROI = 32995,
    ID_SHOW_SPOTS = 33063,
    ID_RECORD_AVI = 33085,
    ID_SPOT_GRID = 33094,
    ID_SET_BEAMAREA = 32949,
    ID_ROI_RECTANGLE = 32986,
    ID_ROI_SQUARE = 32987,
    ID_ROI_ELLIPSE = 32988,
    ID_ROI_CIRCLE = 32989,

    IDS_LIVE_TITLE = 12201,    // "Video - Quorial Inc."
    IDS_PIXEL_READOUT = 12202, // "%d cnts @ (%.2f µm,%.2f µm)"
    IDS_SELECT_COLORS = 12203, // "Select Colors"
    IDS_COLOR_SCALE_GROUP = 12204,
    IDS_VIEW_FINDER_TITLE = 12205,
    IDS_AVI_OPEN_ERROR = 12211,
    IDS_AVI_STREAM_ERROR = 12212,
    IDS_AVI_COMPRESS_ERROR = 12213,
    IDS_AVI_FORMAT_ERROR = 12214,
    IDS_AVI_WRITE_ERROR = 12215,
    IDS_AVI_FRAME_LIMIT = 12216,
    IDS_AVI_SIZE_CHANGED = 12217,
    IDS_AVI_FILTER = 12218,
};

enum LivePalette : int { PAL_RAINBOW = 0, PAL_GRAY = 1, PAL_RED = 2, PAL_GREEN = 3, PAL_BLUE = 4, PAL_COUNT = 5 };

// Registers the video window's commands in the command table (once, before the main frame
// makes its actions).
void RegisterLiveViewCommands();

class CLiveView : public CZelkView, public CLiveViewData {
    Q_OBJECT
public:
    using ColorTable = std::array<QRgb, 256>;

    explicit CLiveView(QWidget* parent = nullptr);
    ~CLiveView() override;

    // ---- the colour scales and the frame conversion ----
    // The 256 colours of scale `palette` (an unknown scale is taken as Rainbow).
    static ColorTable BuildPalette(int palette);
    // The divisor from counts to palette entries for a full-scale count: (full + 1) / 256,
    // at least 1.
    static int CountDivisor(int fullScale);
    // The colour of every count 0..65535 for `table` and `divisor`; counts whose entry would
    // pass 255 take entry 255.
    static void BuildCountTable(const ColorTable& table, int divisor, std::vector<QRgb>* lut);

    // ---- the framework's view operations ----
    void OnInitialUpdate() override;
    void OnUpdate(CZelkView* sender, std::intptr_t hint) override;
    std::intptr_t OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t lParam) override;
    void ClampTrackSize(SIZE* pSize) override;
    bool LoadSection(DataFileContext* ctx) override;
    bool SaveSection(DataFileContext* ctx) override;
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    std::vector<MenuEntry> GetOptionsMenu() const override;
    // The Options menu as the window's right-button menu shows it: its own states where they
    // differ from the menu bar's (the beam area's items in beam-propagation mode, Timing and
    // View Finder as they stand in the menu, neither greyed nor ticked).
    QMenu* CreateViewContextMenu(QWidget* parent);

    // ---- the picture ----
    // Rebuilds the colour table, the count table and an empty picture of the frame's size.
    void CreateImage();
    // Converts the current frame into the picture, with the overlays at zoom 1 (nothing without
    // a picture).
    void ConvertFrame();
    // Scroll bars, conversion, redraw. The conversion makes what the window then paints from:
    // at zoom 1 nothing (the window paints the frame's pixels straight into its own, the
    // overlays over them), at other zooms the part of the picture the stretch reads, and while
    // the View Finder is shown or a recording runs the whole picture with the overlays at
    // zoom 1. The rest of the picture keeps what it had and is not shown.
    void RefreshImage();
    // The part of the picture the last conversion made (empty when none).
    const QRect& ConvertedPart() const { return m_converted; }
    // The picture as last converted (with the overlays at zoom 1), or a null image.
    const QImage& GetImage() const { return m_image; }
    const ColorTable& GetColorTable() const { return m_colors; }

    // Draws the overlays for the picture origin (`originX`, `originY`) at the current zoom.
    void DrawOverlays(QPainter& painter, int originX, int originY);

    // Frame point to view point and back, at the current zoom and scroll origin.
    POINT ImageToView(POINT p) const;
    POINT ViewToImage(POINT v) const;
    RECT ImageToView(const RECT& r) const;
    RECT ViewToImage(const RECT& r) const;

    // Zoom, Fit to Window, Auto Position and the scroll bars.
    void SetZoom(float zoom);
    void FitToWindow();
    void AutoPosition();
    void UpdateScrollBars();
    // The drawing area: the view without the scroll bars that are shown.
    QSize ClientSize() const;
    QScrollBar* HorizontalBar() const { return m_pHBar; }
    QScrollBar* VerticalBar() const { return m_pVBar; }

    // The pixel readout for view point `v` (what goes to status pane 2).
    QString PixelReadout(POINT v);

    void SetActive(bool active);
    bool IsActive() const { return m_bActive; }
    bool IsViewFinderShown() const { return m_bViewFinderShown; }
    CViewFinder* GetViewFinder() const { return m_pViewFinder; }
    bool GetSpotGrid() const { return m_bSpotGrid; }
    // A region edit runs: the picture is not refreshed.
    bool IsTrackerActive() const { return m_trackBeam.m_bActive || m_trackRoi.m_bActive; }

    // ---- AVI recording ----
    // The most frames one recording holds.
    static constexpr int kMaxAviFrames = 512;
    // "Record (AVI)": asks for the file and starts, or stops and completes the file.
    void OnRecordAvi();
    // Starts recording into `path` (the messages of a failed start are shown); true when on.
    bool StartAvi(const QString& path);
    // Completes the file; false (after the message) when that failed.
    bool StopAvi();
    bool IsRecording() const { return m_avi.IsOpen(); }
    const CAviWriter& GetAviWriter() const { return m_avi; }
    CAviWriter& GetAviWriter() { return m_avi; }
    const QString& GetAviPath() const { return m_aviPath; }
    // The picture as palette indices, as the recording stores it (overlay colours that are not
    // in the colour table take the nearest entry).
    void PaletteFrame(std::vector<std::uint8_t>* out);

    // ---- the region tools: beam area, energy ROI, crosshair ----
    CObjectTracker& BeamAreaTracker() { return m_trackBeam; }
    CObjectTracker& RoiTracker() { return m_trackRoi; }
    // The tracker of a running mouse track (one of the two, or the rubber band), or null.
    const CObjectTracker* TrackingTracker() const { return m_pTracking; }
    CSizeObjectDlg* GetSizeDialog() const { return m_pSizeDlg; }
    // "Set Beam Area" and the four ROI shapes: start, or finish, an edit.
    void OnSetBeamArea();
    void OnRoiShape(int shape);
    // The size dialog shows `viewRect`; the dialog's region goes to the active tracker.
    void UpdateSizeDialog(const RECT& viewRect);
    void ApplySizeDialog();
    // Ends the running edit, handing the region to the document when `apply`.
    void EndRegionEdit(bool apply);
    // What part of the crosshair lies under view point `v`: 1 or 2 a line, 3 the crossing
    // point, 0 nothing, -1 outside the beam area.
    int HitTestCrossHairs(POINT v);
    int GetDragMode() const { return m_nDragMode; }
    bool IsTracking() const { return m_bTracking; }
    // The crossing point of the drag lines while the crosshair is dragged, and their angles.
    POINT GetDragPoint() const { return m_ptDrag; }
    const double* GetDragAngles() const { return m_dAngles; }

    // The spot rectangles the overlay of beam-propagation mode draws, in frame pixels; the
    // document hands them over after each fit.
    void SetSpotRects(std::vector<RECT> spots) { m_spots = std::move(spots); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool IsLaserPositioning() const;
    bool IsPropagation() const;
    bool IsSlit() const;
    // A redraw after an overlay, zoom or position command.
    void RedrawAfterCommand();
    void OnReset(bool settingsChanged);
    void OnCrossHairMode(int mode);
    void OnSelectColors();
    void OnViewFinder();
    void OnScroll(QScrollBar* bar, int action);
    void LayoutScrollBars();
    // The parts of the child frame around the drawing area.
    SIZE NonClientSize() const;
    void ApplyClampedPlacement();
    void UpdateCommandState(CCmdUI& ui);
    // The region tools' buttons show the window's own states (as its menu does), without the
    // view base's fallback.
    void UpdateLocalToolBarCommand(CCmdUI& ui) override { UpdateCommandState(ui); }
    void FrameSize(int* width, int* height) const;
    // The frame pixels the window shows at its zoom and scroll origin (all of them for the View
    // Finder and a recording), and their conversion into the picture.
    QRect PartShown();
    void ConvertPart(const QRect& part);
    // The View Finder or a recording takes the whole picture.
    bool PictureNeeded() const;
    // Zoom 1: the shown frame pixels mapped straight into the pixels of the painter's device,
    // within its clip (`drawn`: the window area they cover); false, with nothing painted, when
    // the device is not a plain 32-bit image.
    bool PaintFrame(QPainter& p, const QSize& client, QRect* drawn);
    // What the overlays draw, collected (at the picture origin and the zoom), then painted.
    struct OverlayItem {
        enum Kind : std::uint8_t { Line, Outline, Rect, Ellipse, Text } kind = Line;
        QPen pen;
        std::array<QPoint, 5> points{}; // a line's two ends; an outline's corners, back to the first
        QRect rect;                     // a rectangle or the ellipse's bounds
        QString text;                   // at points[0], its top
        bool operator==(const OverlayItem&) const = default;
    };
    void CollectOverlays(int originX, int originY, std::vector<OverlayItem>* items);
    void PaintOverlays(QPainter& painter, const std::vector<OverlayItem>& items);
    // Zoom 1: the overlays' pixels in the frame, as runs of colour by frame row.
    // False when there is no memory for the layer.
    bool MakeOverlayRuns(const std::vector<OverlayItem>& items);
    // The region tools (liveview_regions.cpp).
    CObjectTracker* ActiveTracker();
    void EndTrack(bool changed);
    void RegionMouseMove(QMouseEvent* event);
    void StartCrossHairDrag();
    void MoveCrossHairs(POINT p);
    void RotateCrossHairs(POINT p);
    void EndCrossHairDrag();
    void SetDragCursor(bool ctrl);
    void DrawRegionTools(QPainter& painter);
    void DestroySizeDialog();
    void WriteAviFrame();
    std::uint8_t NearestEntry(QRgb rgb);
    void OpenSizeDialog(const RECT& region, const RECT& bounds, int shape, const QString& caption);

    ColorTable m_colors{};
    livecolor::Scale m_scale; // the colour of each count
    QImage m_image;           // the frame's size, RGB32, top row first
    QRect m_converted;        // the part of m_image that shows the frame
    struct FreeBytes {
        void operator()(uchar* p) const { std::free(p); }
    };
    std::unique_ptr<uchar, FreeBytes> m_layerBytes; // m_layer's pixels
    QImage m_layer; // zoom 1: transparent, the overlays are drawn on it to find their pixels
    struct OverlayRun {
        int row, x0, n;   // n pixels of a frame row from column x0
        std::uint32_t at; // their colours in m_runPixels
    };
    std::vector<OverlayItem> m_items;    // the overlays of this paint
    std::vector<OverlayItem> m_runItems; // those the runs were made from
    bool m_runsValid = false;
    std::vector<OverlayRun> m_runs; // by row, then column
    std::vector<QRgb> m_runPixels;
    std::vector<int> m_runRow; // runs of frame row r: m_runRow[r] .. m_runRow[r + 1]
    CViewFinder* m_pViewFinder = nullptr;
    bool m_bViewFinderShown = false;
    bool m_bActive = false;
    bool m_bTracking = false;
    CAviWriter m_avi;
    QString m_aviPath; // the file chosen last, while the program runs
    std::vector<std::uint8_t> m_aviFrame;
    std::vector<std::pair<QRgb, std::uint8_t>> m_nearest; // overlay colours seen, with their entry
    CObjectTracker m_trackBeam;
    CObjectTracker m_trackRoi;
    CObjectTracker m_rubber;
    CObjectTracker* m_pTracking = nullptr;
    CSizeObjectDlg* m_pSizeDlg = nullptr;
    QRect m_rcSizeDlg; // where the size dialog was left, while the window lives
    int m_nDragMode = 0;
    POINT m_ptCross{};   // the crossing point at the start of a crosshair drag (view)
    RECT m_rcDragArea{}; // the beam area during the drag (view)
    POINT m_ptDrag{};    // where the drag lines stand
    bool m_bDragDrawn = false;
    double m_dAngles[2] = {0.0, 0.0};
    double m_dSlopes[2] = {0.0, 0.0};
    bool m_bSpotGrid = false;
    bool m_bInScrollUpdate = false;
    std::vector<RECT> m_spots;
    QScrollBar* m_pHBar = nullptr;
    QScrollBar* m_pVBar = nullptr;
};

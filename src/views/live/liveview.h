#pragma once
// The video window: the document's current frame as a palette picture in one of five colour
// scales, at a chosen zoom or fitted to the window, scrolled by hand or kept on the beam area,
// with the crosshair, beam area, energy ROI and beam-propagation spot overlays, the pixel
// readout in the status bar, and a View Finder that shows the whole picture.
#include "framework/zelkview.h"

#include <QImage>
#include <QPointer>
#include <QRgb>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class QPainter;
class QScrollBar;
class CViewFinder;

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

    IDS_LIVE_TITLE = 12201,    // "Video - Quorial Inc."
    IDS_PIXEL_READOUT = 12202, // "%d cnts @ (%.2f µm,%.2f µm)"
    IDS_SELECT_COLORS = 12203, // "Select Colors"
    IDS_COLOR_SCALE_GROUP = 12204,
    IDS_VIEW_FINDER_TITLE = 12205,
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

    // ---- the picture ----
    // Rebuilds the colour table, the count table and an empty picture of the frame's size.
    void CreateImage();
    // Converts the current frame into the picture (nothing without a picture).
    void ConvertFrame();
    // Scroll bars, conversion, overlays into the picture at zoom 1, redraw.
    void RefreshImage();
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
    // A region edit runs (the region tools set this): the picture is not refreshed.
    bool IsTrackerActive() const { return m_bTrackerActive; }
    void SetTrackerActive(bool on) { m_bTrackerActive = on; }

    // The spot rectangles the overlay of beam-propagation mode draws, in frame pixels; the
    // document hands them over after each fit.
    void SetSpotRects(std::vector<RECT> spots) { m_spots = std::move(spots); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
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
    void FrameSize(int* width, int* height) const;

    ColorTable m_colors{};
    std::vector<QRgb> m_countColors; // colour of each count
    QImage m_image;                  // the frame's size, RGB32, top row first
    CViewFinder* m_pViewFinder = nullptr;
    bool m_bViewFinderShown = false;
    bool m_bActive = false;
    bool m_bTracking = false;
    bool m_bTrackerActive = false;
    bool m_bSpotGrid = false;
    bool m_bInScrollUpdate = false;
    std::vector<RECT> m_spots;
    QScrollBar* m_pHBar = nullptr;
    QScrollBar* m_pVBar = nullptr;
};

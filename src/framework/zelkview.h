#pragma once
// The framework's view base, the content of every view window: its stored base record, its
// registry section and window placement, its own data-collection switch with an update rate,
// the resolution setting, the commands Copy, Timing, Export and Data Collection with Start and
// Stop, message boxes that hold the document's timed updates, and the operations through which
// the data-file container and the child frame reach a view.
#include "framework/datacrc16.h"
#include "framework/windowkinds.h"
#include "platform/types/geometry.h"

#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

class CZelkDoc;
class CZelkMultiDocTemplate;
class CViewFrame;
struct CCmdUI;
struct MenuEntry;
class QMenu;
class QPainter;

// Where a child frame lies and how it is shown, as stored in files (44 bytes).
struct WINDOWPLACEMENT {
    std::uint32_t length;
    std::uint32_t flags;
    std::uint32_t showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44);

enum : std::uint32_t { SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_MINIMIZE = 6 };

// The view base's record, one CRC block in every view's data-file section (60 bytes).
struct CZelkViewData : CDataCrc16 {
    CZelkViewData();
    std::uint32_t m_dwReserved;
    std::int32_t m_bCollect;    // this view's own data collection is on
    std::int32_t m_nResolution; // 0 High, 1 Medium, 2 Low
    WINDOWPLACEMENT m_wndPlacement;
    std::uint16_t m_nUpdateCount; // updates per unit
    std::uint16_t m_nUpdateUnit;  // 0 per second, 1 per minute, 2 per hour
};
static_assert(sizeof(CZelkViewData) == 60);
static_assert(offsetof(CZelkViewData, m_dwReserved) == 0);
static_assert(offsetof(CZelkViewData, m_bCollect) == 4);
static_assert(offsetof(CZelkViewData, m_nResolution) == 8);
static_assert(offsetof(CZelkViewData, m_wndPlacement) == 12);
static_assert(offsetof(CZelkViewData, m_nUpdateCount) == 56);
static_assert(offsetof(CZelkViewData, m_nUpdateUnit) == 58);

// The view base's block of a view's section, read and checked with no window behind it: the
// fields a shorter block lacks keep `current`'s, an older block's rectangle becomes the
// placement, an unknown resolution reads as High, collection reads as off. False when the
// block is missing or damaged. The placement is still the file's: ApplyViewBase fits it to
// the screen.
bool ReadViewBase(DataFileContext* ctx, const CZelkViewData& current, CZelkViewData* out);

// A view's section as its reader gives it: the view base's block and the view's own record,
// both checked; the view applies the two whole.
template <class Record>
struct ViewSectionRecord {
    CZelkViewData base;
    Record record;
};

// A width and height pair, as the size clamps take it.
struct SIZE {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const SIZE&, const SIZE&) = default;
};

enum : unsigned {
    IDD_ZELKVIEW_FORM = 104,
    IDS_WNDRECT = 11003,
    IDS_PROCESS_ERROR = 10303,
};

// The update interval in milliseconds for `count` updates per `unit` (1000, 60000 or 3600000
// divided by the count); false when the rate gives no timed updates (count 0, unknown unit).
bool UpdateIntervalMs(unsigned count, unsigned unit, unsigned* ms);

class CZelkView : public QWidget, public CZelkViewData {
    Q_OBJECT
public:
    CZelkView(std::uint16_t windowKind = WK_NONE, unsigned formId = IDD_ZELKVIEW_FORM, QWidget* parent = nullptr);
    ~CZelkView() override;

    CZelkDoc* GetDocument() const { return m_pDocument; }
    void SetDocument(CZelkDoc* doc) { m_pDocument = doc; }
    std::uint16_t GetWindowKind() const { return m_nWindowKind; }
    unsigned GetFormId() const { return m_nFormId; }
    // The template that made this view (set by the main frame; it stands for the view class).
    CZelkMultiDocTemplate* GetTemplate() const { return m_pTemplate; }
    void SetTemplate(CZelkMultiDocTemplate* tmpl) { m_pTemplate = tmpl; }
    // The child frame around this view, or nullptr.
    CViewFrame* GetParentFrame() const;
    bool IsIconic() const;

    // ---- the framework's view operations ----
    // Lays the child frame out from the registry; views that override call this base first.
    virtual void OnInitialUpdate();
    // An UpdateAllViews hint: low word the update code, high word its argument.
    virtual void OnUpdate(CZelkView* sender, std::intptr_t hint);
    // An update code sent as a message (WM_NEWDATA and the others).
    virtual std::intptr_t OnMessage(unsigned /*code*/, std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/) {
        return 0;
    }

    // ---- the view base's operations ----
    virtual QString* GetRegistrySection(QString* pOut);
    virtual bool CanClose() { return true; }
    // Raises a frame size to the smallest a view window may have.
    virtual void ClampTrackSize(SIZE* pSize);
    virtual bool OnResolutionChanged() { return true; }
    virtual bool LoadSection(DataFileContext* ctx);
    virtual bool SaveSection(DataFileContext* ctx);
    virtual bool ExportText(const QString& /*path*/) { return true; }
    virtual void Redraw();
    virtual void ApplyCollection();
    // Paints into `painter`, laid out as `onto`, what the view's OpenGL surfaces show: a grab of
    // the widgets holds none of it (print, screen capture, export and copy take their picture
    // through WindowPicture).
    virtual void PaintSurfaces(QPainter& /*painter*/, const QWidget* /*onto*/) {}

    // Commands: true when this view handled the command (or its state).
    virtual bool OnCommand(unsigned id);
    virtual bool OnUpdateCommand(CCmdUI& ui);
    // The view's own commands, shown as the "&Options" menu and its context menu.
    virtual std::vector<MenuEntry> GetOptionsMenu() const;
    // The buttons of the child frame's local toolbar show their commands' states as the menu
    // does: enabled, and checked where the button toggles. Nothing without a local toolbar.
    void SyncLocalToolBar();
    // The context menu: the options menu with each command's state as OnUpdateCommand gives it
    // now; a chosen command runs through ExecuteContextCommand. The caller owns the menu.
    QMenu* CreateContextMenu(QWidget* parent);
    // A command chosen from the context menu: through the main frame while this view is the
    // active one (so the frame's routing and enable rules apply), else by the view itself.
    void ExecuteContextCommand(unsigned id);

    void OnDataCollection();
    void OnStartCollection();
    void OnStopCollection();
    void OnTiming();
    // The Timing command of a view that keeps an update rate: the Timing dialog on the rate,
    // the timed updates held while it is open; the rate taken with OK (the count within 16
    // bits), nothing after Cancel.
    struct UpdateRate {
        std::uint16_t nCount = 0;
        std::uint16_t nUnit = 0;
    };
    std::optional<UpdateRate> AskUpdateRate(UpdateRate rate);
    void OnEditCopy();
    void OnExport();
    void SetResolution(int resolution);

    // Message boxes owned by the main window, after a 500 ms hold of the timed updates.
    int ShowMessageBox(unsigned textId, unsigned captionId, unsigned style);
    int ShowMessageBox(const QString& text, unsigned captionId, unsigned style);
    int ShowMessageBox(unsigned textId, const QString& caption, unsigned style);

    // Takes a view base's block read by ReadViewBase: the placement brought onto the screen,
    // the view's collection off; the window takes the placement when the view restores it.
    void ApplyViewBase(const CZelkViewData& read);

    // Window placement: recorded into the record, applied from it.
    void SavePlacement();
    void RestorePlacement();
    bool IsRestoring() const { return m_bRestore; }

    // The text "WNDRECT" holds, parsed: false when it does not give five numbers.
    static bool ParseWindowRect(const QString& text, RECT* rc, int* showCmd);
    // `rc` (right and bottom outside) brought onto the primary screen's available area: no
    // larger than it, and inside it.
    static RECT FitPlacement(const RECT& rc);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Called when the view goes away, while it still has its document and frame.
    void OnDestroy();
    // The view's own share of going away (document registrations released, files closed),
    // called by OnDestroy, once, while the view still has its document.
    virtual void OnDestroying() {}
    // The view's own settings written back to the settings store as it goes away. OnDestroy
    // calls it once, and never for a document that a failed load discarded: a refused file
    // leaves the store as it was. A view with settings of its own calls OnDestroy from its
    // destructor, so that a view deleted outside a frame writes them too.
    virtual void WriteSettings() {}
    // The state a local toolbar button shows for its command: the menu's, unless a view's
    // buttons follow rules of their own.
    virtual void UpdateLocalToolBarCommand(CCmdUI& ui);

private:
    CZelkDoc* m_pDocument = nullptr;
    CZelkMultiDocTemplate* m_pTemplate = nullptr;
    std::uint16_t m_nWindowKind;
    unsigned m_nFormId;
    bool m_bRestore = false;
    bool m_bDestroyed = false;
    QString m_registrySection;

    friend class CViewFrame;
};

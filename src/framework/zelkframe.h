#pragma once
// The framework's main frame: the main window with its workspace of view windows. It owns the
// one document and the window-kind table (which ties each kind of view window to its template,
// its window limit and its refusal message), opens view windows by kind, finds them and brings
// them to the top, keeps its stored record CZelkFrameData, provides the main window's timers,
// and routes timer expiries, the acquisition messages and device changes to the document.
// Commands are routed from the active view through its child frame and the document to here.
#include "framework/backup.h" // BACKUP_TICK_MS
#include "framework/commandline.h"
#include "framework/commands.h"
#include "framework/datacrc16.h"
#include "framework/datafile.h"    // DATAFILE_VERSION
#include "framework/preferences.h" // IDS_PREF_SECTION
#include "framework/windowkinds.h"
#include "framework/windowtimers.h"
#include "framework/zelkdoc.h"
#include "platform/types/geometry.h"

#include <QMainWindow>
#include <QRect>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CViewFrame;
class CZelkView;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;

// The main frame's record, its block in every data and configuration file (48 bytes).
struct CZelkFrameData : CDataCrc16 {
    CZelkFrameData();
    std::uint32_t m_dwReserved;
    RECT m_rcWindow;                 // main window rectangle, screen coordinates, right/bottom outside
    std::int32_t m_bBackup;          // timed backup on
    std::uint16_t m_nBackupInterval; // in backup-timer ticks
    std::uint8_t m_reserved[14];
    std::int32_t m_nImageType;    // 0 BMP, 1 JPEG, 2 GIF, 3 TIFF, 4 PNG
    std::int32_t m_nImageQuality; // JPEG quality 1 to 100
};
static_assert(sizeof(CZelkFrameData) == 48);
static_assert(offsetof(CZelkFrameData, m_dwReserved) == 0);
static_assert(offsetof(CZelkFrameData, m_rcWindow) == 4);
static_assert(offsetof(CZelkFrameData, m_bBackup) == 20);
static_assert(offsetof(CZelkFrameData, m_nBackupInterval) == 24);
static_assert(offsetof(CZelkFrameData, m_reserved) == 26);
static_assert(offsetof(CZelkFrameData, m_nImageType) == 40);
static_assert(offsetof(CZelkFrameData, m_nImageQuality) == 44);

struct WindowKindEntry {
    CZelkMultiDocTemplate* pTemplate = nullptr; // its CreateView is the kind's view class
    int nMaxWindows = 0;
    unsigned nRefusalId = 0; // 0: refused without a message
};

enum : unsigned {
    IDS_TOO_MANY_WINDOWS = 10392,
    IDS_TOO_MANY_3D = 10393,
    IDS_TOO_MANY_TIMESTAT = 10394,
    IDR_MAINFRAME = 18,
    HELP_MENU_OFFSET = 0x10000,     // added to a menu item's id for its help context
    HELP_RESOURCE_OFFSET = 0x20000, // added to a window's resource id for its help context
};
// Device changes, as the document is told of them.
enum : unsigned {
    WM_DEVICECHANGE = 0x219,
    DBT_DEVNODES_CHANGED = 7,
    DBT_DEVICEARRIVAL = 0x8000,
    DBT_DEVICEREMOVECOMPLETE = 0x8004,
};

class CZelkFrame : public QMainWindow, public CZelkFrameData, public CZelkTemplateHost, public CWindowTimers {
    Q_OBJECT
public:
    explicit CZelkFrame(QWidget* parent = nullptr);
    ~CZelkFrame() override;

    // ---- the window-kind table (filled once at start-up) ----
    void SetWindowKind(int kind, CZelkMultiDocTemplate* tmpl, int maxWindows, unsigned refusalStringId);
    void SetDocumentSection(int sectionKind, bool enable1, bool enable2);
    bool IsWindowKind(int kind) const;
    const WindowKindEntry* GetWindowKindEntry(int kind) const;
    int GetDocumentSectionKind() const { return m_nDocSectionKind; }
    // The first kind whose template is `tmpl`, or WK_NONE.
    int KindOfTemplate(const CZelkMultiDocTemplate* tmpl) const;

    // ---- the document ----
    // The document of the open view windows; nullptr while no view window is open.
    CZelkDoc* GetCurrentDocument() override;
    // An open with a path reads the data file; without one, a new document replaces the open
    // one and gets its first window of the template's kind.
    CZelkDoc* OpenDocumentWithTemplate(CZelkMultiDocTemplate& tmpl, const QString& path, bool makeVisible) override;
    // The document the frame holds, with or without windows.
    CZelkDoc* GetDocument() const { return m_pDocument.get(); }
    // Closes the open document and its windows (no questions), then makes a new document of
    // `tmpl` without a window; nullptr when it cannot be made.
    CZelkDoc* CreateNewDocument(CZelkMultiDocTemplate& tmpl);
    // Closes every view window and the document, without save questions or vetoes (File Close,
    // Close All).
    void CloseAllDocuments();
    // File Close: the same.
    void OnFileClose() { CloseAllDocuments(); }
    // A new child frame of `kind` for `doc` with its view laid out (the view's first update);
    // nullptr when the kind is not registered or the view cannot be made.
    CViewFrame* CreateNewFrame(int kind, CZelkDoc* doc, bool makeVisible = true);
    // Where a new view window opens: one title bar below and right of the window opened last,
    // back at the top left when it would leave the workspace, at a size that shows its view
    // (the video window most of the workspace), or at its present size with `keepSize`.
    void PlaceNewFrame(CViewFrame* frame, int kind, bool keepSize);

    // ---- view windows ----
    // The views of the current document made by `viewClass` (all views for nullptr).
    int CountViews(const CZelkMultiDocTemplate* viewClass = nullptr);
    int CountViewsOfKind(int kind);
    CZelkView* FindView(int kind);
    void ActivateWindowKind(int kind);
    CZelkView* OpenNewWindow(int kind);
    void OnUpdateWindowKind(CCmdUI& ui, int kind);
    // The view of the active child frame, or nullptr.
    CZelkView* GetActiveView() const;
    QMdiArea* GetMdiClient() const { return m_pMdi; }
    void ArrangeIcons();
    // The Window menu's list of the open windows, the active one checked.
    void FillWindowList(QMenu* menu);
    // Cascades the open view windows from the workspace's top left, each keeping its size (one
    // larger than the workspace is brought inside it).
    void CascadeWindows();
    // Window › Tile: the shown windows side by side in a grid over the workspace, once. Each
    // window then keeps the size its view allows; the workspace does not lay them out again
    // when its scroll bars come or go (which would resize them again, and so on).
    void TileWindows();

    // ---- messages, settings ----
    int ShowMessageBox(unsigned textId, unsigned captionId, unsigned style);
    int ShowMessageBox(const QString& text, const QString& caption, unsigned style);
    void GetImageSettings(int* type, int* quality) const;
    virtual bool LoadSection(DataFileContext* ctx);
    virtual bool SaveSection(DataFileContext* ctx);
    // Moves the main window to `rc` (screen coordinates), kept on the available screen. A
    // maximised or full-screen window keeps its state: `rc` is where it goes when shown normally.
    void MoveMainWindow(const RECT& rc);
    // `rc` moved (and if need be shrunk) to lie on `available`; an empty rectangle becomes
    // the whole of it.
    static RECT FitRectToScreen(const RECT& rc, const QRect& available);
    RECT GetMainWindowRect() const;

    // ---- data files (the container's own module) ----
    virtual CZelkDoc* OpenDataFile(const QString& path);
    virtual bool SaveDataFile(const QString& path);
    virtual bool ExportText(const QString& path);
    int CompareVersion(std::uint32_t fileVersion) const;
    bool CreateViewFromFile(CZelkDoc* doc, int kind, DataFileContext* ctx);
    // The section reads an opened file is checked with before a document or a window is made
    // for it: the document's section, and a view section of a window kind (true when it was
    // read) in a file of that version. Without them every file is read by its load alone.
    struct DataFileChecks {
        std::function<SectionCheck(DataFileContext*)> document;
        std::function<bool(int kind, DataFileContext*, std::uint32_t fileVersion)> view;
    };
    void SetDataFileChecks(DataFileChecks checks) { m_fileChecks = std::move(checks); }
    const DataFileChecks& GetDataFileChecks() const { return m_fileChecks; }

    // ---- preferences, backup, closing and printing (their own module) ----
    void ReadPreferences(QString* pPath);
    void WritePreferences(const QString* pPath);
    bool StartUp(CCommandLineInfo& cmdInfo);
    bool OnFirstIdle(long count);
    // Restarts the backup count and timer; `removeStale` first deletes an older version's
    // stale backup file of the working directory.
    void StartBackupTimer(bool removeStale = true);
    void RemoveStaleBackup();
    void StopBackup();
    void RenameBackupFile(const QString& backupPath);
    // One backup-timer tick that found unsaved changes.
    virtual void OnBackupTick();
    // The closing questions; false keeps the program running.
    bool ConfirmClose();
    void OnFilePrint();
    void OnPrefBackup();
    // The Image Settings dialog: the picture format and JPEG quality of Export and captures.
    void OnImageSettings();
    // Preference, print and image-settings commands and their states.
    bool OnFileCommand(unsigned id);
    bool OnUpdateFileCommand(CCmdUI& ui);

    // ---- the main window ----
    // Creates the workspace, the menus, the main toolbar and the status bar, and loads the bar
    // state; false when something could not be made.
    bool CreateMainWindow();
    void LoadBarState();
    void SaveBarState();
    QToolBar* GetMainToolBar() const { return m_pToolBar; }
    // The Background Logo preference reaches the workspace (which repaints).
    virtual void ApplyBackgroundLogo(bool on);
    QLabel* GetPane(int index) const;

    // ---- commands ----
    bool RouteCommand(unsigned id);
    void RouteUpdate(CCmdUI& ui);
    bool IsCommandEnabled(unsigned id);
    // Runs `id` when it is enabled (what a menu item, button or key does).
    bool ExecuteCommand(unsigned id);
    QAction* GetCommandAction(unsigned id) const;
    // Brings every command's enable and check state up to date.
    void UpdateCommandStates();
    // The menu bar for the active view (nullptr: no view window open).
    virtual std::vector<MenuEntry> GetMenuLayout(const CZelkView* active) const;
    // The buttons of the main toolbar (0 for a separator).
    virtual std::vector<unsigned> GetMainToolBarButtons() const;
    void RebuildMenus();
    // Shows `entries` as a context menu at `globalPos`.
    void ShowContextMenu(const std::vector<MenuEntry>& entries, const QPoint& globalPos);
    // The recent files shown in the File menu (at most 9).
    void SetRecentFiles(const QStringList& paths);
    // A file opened, saved under a new name, or declined for its version goes to the top of
    // the recent-file list: through the application's list, which the settings store keeps,
    // when one is given, else straight into the menu's.
    void AddToRecentFileList(const QString& path);
    void SetRecentFileSink(std::function<void(const QString&)> sink) { m_recentFileSink = std::move(sink); }
    QStringList GetRecentFiles() const { return m_recentFiles; }

    // ---- timers and messages ----
    bool SetTimer(unsigned id, unsigned ms) override;
    void KillTimer(unsigned id) override;
    bool IsTimerRunning(unsigned id) const { return m_timers.count(id) != 0; }
    // A main-window timer ran out.
    void OnWindowTimer(unsigned id);
    // Posts a message to the main frame from any thread (acquisition ticks and the others).
    static void PostFrameMessage(unsigned code, std::uintptr_t wParam, std::intptr_t lParam);
    // A posted message, handled on the GUI thread.
    std::intptr_t OnFrameMessage(unsigned code, std::uintptr_t wParam, std::intptr_t lParam);
    // Messages that change the document (the end of a multi-sample run, a camera come or gone)
    // wait while a file is saved or opened, its windows painting meanwhile: posted again once
    // the file is done.
    void ReplayDeferredMessages();
    void OnDeviceChange(unsigned event);

    // The main frame (nullptr before it exists).
    static CZelkFrame* Main();

    // ---- members that views and the other modules read ----
    int m_nNext3dRole = WK_3DPROFILE;
    std::uint32_t m_nDataFileVersion = DATAFILE_VERSION;
    std::uint32_t m_nFileVersion = 0;
    bool m_bPrefLoad = false;
    bool m_bPrefAutoFind = false;
    bool m_bPrefGlobalCollect = true;
    bool m_bPrefLogo = false;
    bool m_bPrefPrompt = true;
    bool m_bPrefSave = false;
    bool m_bFirstIdleDone = false;
    bool m_bPrinting = false;
    std::uint16_t m_nBackupCount = 0;

signals:
    // Commands of the application.
    void fileNewRequested();
    void fileOpenRequested();
    void aboutRequested();
    void helpRequested(unsigned contextId);
    void recentFileRequested(const QString& path);
    // The active view window changed (nullptr: none).
    void activeViewChanged(CZelkView* view);

protected:
    // The workspace; the program's main frame gives its own.
    virtual QMdiArea* CreateClient();
    // End of the main window's creation; overrides call this base first.
    virtual bool OnCreate();
    // The frame's own commands; overrides call this base for what they do not handle.
    virtual bool OnCommand(unsigned id);
    virtual bool OnUpdateCommand(CCmdUI& ui);

    void timerEvent(QTimerEvent* event) override;
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Whether `kind` may open at all for `doc` (image kinds, the power meter, the kinds that
    // never open); shared by the open and the enable rule.
    bool KindGate(int kind, CZelkDoc* doc) const;
    void FillMenu(QMenu* menu, const std::vector<MenuEntry>& entries, const CZelkView* view);
    // The texts FillMenu gives the shared command actions of `entries`, given again.
    void SetMenuTexts(const std::vector<MenuEntry>& entries, const CZelkView* view);
    void CreateActions();
    void OnFrameDestroyed();
    void OnSubWindowActivated();

    std::array<WindowKindEntry, WINDOW_KIND_COUNT> m_kinds{};
    DataFileChecks m_fileChecks;
    int m_nDocSectionKind = 0;
    bool m_bEnableImageKinds = false;
    bool m_bEnablePowerMeter = false;

    std::unique_ptr<CZelkDoc> m_pDocument;
    bool m_bClosingDocument = false;
    // A rectangle a file gave the main window while it was maximised: applied when it is shown
    // normally again.
    std::optional<RECT> m_rcPendingNormal;
    QMdiArea* m_pMdi = nullptr;
    QToolBar* m_pToolBar = nullptr;
    std::array<QLabel*, 6> m_panes{};
    std::map<unsigned, QAction*> m_actions;
    std::vector<QAction*> m_recentActions;
    QStringList m_recentFiles;
    std::function<void(const QString&)> m_recentFileSink;
    struct DeferredMessage {
        unsigned code;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    std::vector<DeferredMessage> m_deferredMessages;
    const void* m_menuKey = reinterpret_cast<const void*>(1); // what the menu bar was built for
    // What a bar's menus were built from: the layout, the active view's options and the recent
    // files. The bar's own menus come first, then the last other bar's, kept for the windows
    // whose menus they are (a workspace without windows and one with, most often).
    struct BuiltMenus {
        std::vector<MenuEntry> layout, options;
        QStringList recentFiles;
        bool operator==(const BuiltMenus&) const = default;
    };
    std::vector<std::pair<BuiltMenus, QList<QAction*>>> m_menuBars;
    // While a file is read its windows come and go: the menus wait for the window active at the
    // end (OpenDataFile builds them once then).
    bool m_bMenusHeld = false;
    std::map<unsigned, int> m_timers; // window timer id -> running timer
    static std::atomic<CZelkFrame*> s_main;
};

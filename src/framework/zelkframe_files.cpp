// The main frame's data-file container, preferences, timed backup, closing questions and
// printing. The work lives in the container, preference, backup and closing units; this file
// gives them the main frame, its document and its view windows.
#include "framework/zelkframe.h"

#include "framework/backup.h"
#include "framework/closing.h"
#include "framework/datafile.h"
#include "framework/fileprogress.h"
#include "framework/imagesettingsdlg.h"
#include "framework/prefbackupdlg.h"
#include "framework/preferences.h"
#include "framework/printing.h"
#include "framework/viewframe.h"
#include "framework/zelkview.h"
#include "platform/ui/messagebox.h"
#include "platform/core/settings.h"
#include "platform/core/stringtable.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <algorithm>
#include <array>
#include <functional>
#include <tuple>

namespace {

// Data files written by the program, the backup not counted: tells a Save As that saved from
// one that was cancelled or failed.
unsigned g_dataFileSaves = 0;

constexpr unsigned IDS_NO_TIMERS = 10304;

int CountOfTemplate(CZelkDoc* doc, const CZelkMultiDocTemplate* tmpl) {
    const auto& views = doc->GetViews();
    return static_cast<int>(
        std::count_if(views.begin(), views.end(), [&](CZelkView* v) { return v->GetTemplate() == tmpl; }));
}

// The container's view of the main frame. The document swap of an open needs the frame's own
// members and is handed in by CZelkFrame::OpenDataFile.
class FrameFileHost : public CDataFileHost {
public:
    explicit FrameFileHost(CZelkFrame& frame) : m_frame(frame) {}

    QWidget* MessageOwner() override { return &m_frame; }
    int ShowMessage(const QString& text, const QString& caption, unsigned type) override {
        return m_frame.ShowMessageBox(text, caption, type);
    }
    void SetWaitCursor(bool on) override {
        if (on) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else QGuiApplication::restoreOverrideCursor();
    }

    CZelkDoc* GetCurrentDocument() override { return m_frame.GetCurrentDocument(); }
    bool SaveFrameSection(DataFileContext* ctx) override { return m_frame.SaveSection(ctx); }
    int CountViews(CZelkDoc* doc) override { return static_cast<int>(doc->GetViews().size()); }
    bool SaveViewSection(CZelkDoc* doc, int index, DataFileContext* ctx) override {
        return doc->GetViews()[static_cast<std::size_t>(index)]->SaveSection(ctx);
    }
    void OnDataFileSaved(const QString& path) override { m_frame.WritePreferences(&path); }

    void SetFileVersion(std::uint32_t version) override { m_frame.m_nFileVersion = version; }
    CZelkDoc* CreateFileDocument() override { return create ? create() : nullptr; }
    void DiscardDocument(CZelkDoc* doc) override {
        if (discard) discard(doc);
    }
    void ReplaceDocuments(CZelkDoc* doc) override {
        if (replace) replace(doc);
    }
    void KeepFrameState() override {
        if (keep) keep();
    }
    void RestoreFrameState() override {
        if (restore) restore();
    }
    bool LoadFrameSection(DataFileContext* ctx) override { return m_frame.LoadSection(ctx); }
    bool IsWindowKind(int kind) override { return m_frame.IsWindowKind(kind); }
    int MaxWindowsOfKind(int kind) override {
        const WindowKindEntry* e = m_frame.GetWindowKindEntry(kind);
        return e ? e->nMaxWindows : 0;
    }
    int CountViewsOfKind(CZelkDoc* doc, int kind) override {
        const WindowKindEntry* e = m_frame.GetWindowKindEntry(kind);
        return e ? CountOfTemplate(doc, e->pTemplate) : 0;
    }
    bool CreateViewFromFile(CZelkDoc* doc, int kind, DataFileContext* ctx) override {
        return m_frame.CreateViewFromFile(doc, kind, ctx);
    }
    void AddToRecentFiles(const QString& path) override { m_frame.AddToRecentFileList(path); }

    void BeginProgress(bool saving, const QString& path, std::int64_t total) override {
        m_progress = std::make_unique<CFileProgress>(&m_frame, saving, path, total);
    }
    void SetProgressTotal(std::int64_t total) override {
        if (m_progress) m_progress->SetTotal(total);
    }
    bool Progress(std::int64_t done) override { return !m_progress || m_progress->Step(done); }
    void EndProgress() override {
        m_progress.reset();
        m_frame.ReplayDeferredMessages();
    }
    bool ExportViewText(CZelkDoc* doc, int index, const QString& path) override {
        return doc->GetViews()[static_cast<std::size_t>(index)]->ExportText(path);
    }

    // The frame's record read into a copy: the load fails there only when the block is missing
    // or damaged, whatever the record held before.
    SectionCheck CheckFrameSection(DataFileContext* ctx) override {
        CZelkFrameData record = static_cast<const CZelkFrameData&>(m_frame);
        return CDataCrc16::ReadRecord(ctx, record) != 0 ? SectionCheck::Read : SectionCheck::Unreadable;
    }
    SectionCheck CheckDocumentSection(DataFileContext* ctx) override {
        const auto& check = m_frame.GetDataFileChecks().document;
        return check ? check(ctx) : SectionCheck::Undecided;
    }
    SectionCheck CheckViewSection(int kind, DataFileContext* ctx) override {
        const auto& read = m_frame.GetDataFileChecks().view;
        if (!read) return SectionCheck::Undecided;
        return CheckOfRead(read(kind, ctx, m_frame.m_nFileVersion), *ctx);
    }

    std::function<CZelkDoc*()> create;
    std::function<void(CZelkDoc*)> discard, replace;
    std::function<void()> keep, restore;

private:
    CZelkFrame& m_frame;
    std::unique_ptr<CFileProgress> m_progress;
};

// The document's updates (the acquisition tick, the timed view updates) wait while its file is
// written or while another file is read to replace it: the windows paint meanwhile, and the
// frames must stay as they are.
class HeldUpdates {
public:
    explicit HeldUpdates(CZelkDoc* doc) : m_doc(doc) {
        if (m_doc) m_doc->LockUpdates();
    }
    ~HeldUpdates() {
        if (m_doc) m_doc->UnlockUpdates();
    }
    HeldUpdates(const HeldUpdates&) = delete;
    HeldUpdates& operator=(const HeldUpdates&) = delete;

private:
    QPointer<CZelkDoc> m_doc; // an open replaces it
};

// The backup and closing questions' view of the main frame.
class FrameClosingHost : public CClosingHost {
public:
    explicit FrameClosingHost(CZelkFrame& frame) : m_frame(frame) {}
    QWidget* MessageOwner() override { return &m_frame; }
    void RenameBackupFile(const QString& backupPath) override { m_frame.RenameBackupFile(backupPath); }
    bool IsBackupOn() override { return m_frame.m_bBackup != 0; }
    void SwitchBackupOff() override {
        m_frame.m_bBackup = 0;
        // No backup may be written behind the questions that follow.
        m_frame.KillTimer(TIMER_BACKUP);
    }
    void ReloadPreferences() override { m_frame.ReadPreferences(nullptr); }
    bool SaveAs() override {
        const unsigned before = g_dataFileSaves;
        m_frame.RouteCommand(ID_FILE_SAVE_AS);
        return g_dataFileSaves != before;
    }
    void SaveBarState() override { m_frame.SaveBarState(); }
    bool IsPromptOnExit() override { return m_frame.m_bPrefPrompt; }
    bool IsSaveOnExit() override { return m_frame.m_bPrefSave; }
    bool ClipboardHasImage() override {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasImage();
    }
    void ClearClipboard() override { QGuiApplication::clipboard()->clear(); }

private:
    CZelkFrame& m_frame;
};

} // namespace

// ---------------------------------------------------------------- data files

CZelkDoc* CZelkFrame::OpenDataFile(const QString& path) {
    FrameFileHost host(*this);
    std::unique_ptr<CZelkDoc> pending;
    CZelkFrameData keptRecord;
    QRect keptGeometry;
    Qt::WindowStates keptState;
    std::optional<RECT> keptPendingNormal;
    bool keptTimer = false;
    std::uint16_t keptCount = 0;

    // Closes the windows of `doc` without the last window's close taking the open document.
    auto closeWindowsOf = [this](CZelkDoc* doc) {
        const bool was = m_bClosingDocument;
        m_bClosingDocument = true;
        const std::vector<CZelkView*> views = doc->GetViews();
        for (CZelkView* v : views)
            if (CViewFrame* f = v->GetParentFrame()) delete f;
        m_bClosingDocument = was;
    };
    // What the status bar showed: the file's document writes its own panes from the moment it
    // is made, and a refused file leaves the bar as it was. So with the active window: the
    // workspace activates another one when a window of the refused file goes.
    std::array<QString, std::tuple_size_v<decltype(m_panes)>> keptPanes;
    QPalette keptBarPalette;
    bool keptBarFill = false;
    QPointer<QMdiSubWindow> keptActive;
    host.create = [&]() -> CZelkDoc* {
        keptActive = m_pMdi ? m_pMdi->activeSubWindow() : nullptr;
        for (std::size_t i = 0; i < m_panes.size(); ++i)
            if (m_panes[i]) keptPanes[i] = m_panes[i]->text();
        keptBarPalette = statusBar()->palette();
        keptBarFill = statusBar()->autoFillBackground();
        const WindowKindEntry* entry = GetWindowKindEntry(WK_RUDUROVFILE);
        pending = entry ? entry->pTemplate->CreateFileDocument() : nullptr;
        return pending.get();
    };
    host.discard = [&](CZelkDoc* doc) {
        if (doc != pending.get()) return;
        doc->SetDiscarded();
        closeWindowsOf(doc);
        pending->OnCloseDocument();
        pending.reset();
        if (m_pMdi && m_pMdi->activeSubWindow() != keptActive.data()) m_pMdi->setActiveSubWindow(keptActive);
        m_bMenusHeld = false;
        OnSubWindowActivated();
        // The kept document puts back what the file's document changed on the camera; the
        // panes then show exactly what they showed before the file was opened.
        if (m_pDocument) m_pDocument->ShowKeptState();
        for (std::size_t i = 0; i < m_panes.size(); ++i)
            if (m_panes[i]) m_panes[i]->setText(keptPanes[i]);
        statusBar()->setPalette(keptBarPalette);
        statusBar()->setAutoFillBackground(keptBarFill);
        UpdateCommandStates();
    };
    host.replace = [&](CZelkDoc* doc) {
        if (doc != pending.get()) return;
        if (m_pDocument) {
            closeWindowsOf(m_pDocument.get());
            m_pDocument->OnCloseDocument();
            m_pDocument.reset();
        }
        m_pDocument = std::move(pending);
        for (CZelkView* v : m_pDocument->GetViews()) {
            if (CViewFrame* f = v->GetParentFrame()) {
                f->show();
                if (m_pMdi) m_pMdi->setActiveSubWindow(f);
            }
        }
        // The menus were built for a view that has gone, whose address a new one may have: built
        // again whatever is active now.
        m_bMenusHeld = false;
        m_menuKey = reinterpret_cast<const void*>(1);
        OnSubWindowActivated();
    };
    host.keep = [&] {
        keptRecord = static_cast<const CZelkFrameData&>(*this);
        keptGeometry = geometry();
        keptState = windowState();
        keptPendingNormal = m_rcPendingNormal;
        keptTimer = IsTimerRunning(TIMER_BACKUP);
        keptCount = m_nBackupCount;
    };
    host.restore = [&] {
        static_cast<CZelkFrameData&>(*this) = keptRecord;
        // Exactly the geometry it had, also when that did not fit the screen: the failed file
        // leaves no trace on the window.
        m_rcPendingNormal = keptPendingNormal;
        setWindowState(keptState);
        if (!(keptState & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
            setGeometry(keptGeometry);
        if (!keptTimer) KillTimer(TIMER_BACKUP);
        else if (!IsTimerRunning(TIMER_BACKUP)) SetTimer(TIMER_BACKUP, BACKUP_TICK_MS);
        m_nBackupCount = keptCount;
    };

    // While the file is read its windows come and go in the workspace: the menus follow the
    // window active at the end (the file's, or the one kept when the file is refused), not each
    // window on the way.
    m_bMenusHeld = true;
    struct Release {
        bool& held;
        ~Release() { held = false; }
    } release{m_bMenusHeld};
    CZelkDoc* doc = nullptr;
    {
        const HeldUpdates held(m_pDocument.get());
        doc = ::OpenDataFile(host, path);
    }
    if (doc) {
        // The frame's section starts the backup when the file has it on; a file with it off
        // stops the one that was running.
        if (!(m_bBackup && m_nBackupInterval)) KillTimer(TIMER_BACKUP);
        else RemoveStaleBackup();
    }
    if (!isMinimized()) update();
    return doc;
}

bool CZelkFrame::SaveDataFile(const QString& path) {
    FrameFileHost host(*this);
    const HeldUpdates held(GetCurrentDocument());
    const bool saved = ::SaveDataFile(host, path) == SaveResult::Saved;
    if (saved && QFileInfo(path).fileName() != BackupFileName()) ++g_dataFileSaves;
    return saved;
}

bool CZelkFrame::ExportText(const QString& path) {
    FrameFileHost host(*this);
    return ::ExportText(host, path);
}

void CZelkFrame::AddToRecentFileList(const QString& path) {
    if (m_recentFileSink) {
        m_recentFileSink(path);
        return;
    }
    QStringList files = m_recentFiles;
    files.removeAll(path);
    files.prepend(path);
    // The file that heads the list already leaves it, and the File menu, as they are.
    if (files != m_recentFiles) SetRecentFiles(files);
}

int CZelkFrame::CompareVersion(std::uint32_t fileVersion) const { return CompareDataFileVersion(fileVersion); }

bool CZelkFrame::CreateViewFromFile(CZelkDoc* doc, int kind, DataFileContext* ctx) {
    if (!doc || !IsWindowKind(kind)) return false;
    // Hidden until the whole file has been read; the view lays itself out on its first update.
    CViewFrame* frame = CreateNewFrame(kind, doc, false);
    if (!frame || !frame->GetActiveView()) return false;
    return frame->GetActiveView()->LoadSection(ctx);
}

// ---------------------------------------------------------------- preferences

void CZelkFrame::ReadPreferences(QString* pPath) {
    if (pPath) *pPath = ReadLastDataFile();
    const Preferences p = ::ReadPreferences();
    m_nBackupInterval = p.nBackupInterval;
    m_bPrefLoad = p.bLoadPrevious;
    m_bPrefAutoFind = p.bAutoFind;
    m_bPrefGlobalCollect = p.bGlobalCollect;
    m_bPrefLogo = p.bLogo;
    m_bPrefSave = p.bSaveOnExit;
    m_bPrefPrompt = p.bPrompt;
    m_nImageType = p.nImageType;
    m_nImageQuality = p.nImageQuality;
}

void CZelkFrame::WritePreferences(const QString* pPath) {
    Preferences p;
    p.nBackupInterval = m_nBackupInterval;
    p.bLoadPrevious = m_bPrefLoad;
    p.bAutoFind = m_bPrefAutoFind;
    p.bGlobalCollect = m_bPrefGlobalCollect;
    p.bLogo = m_bPrefLogo;
    p.bSaveOnExit = m_bPrefSave;
    p.bPrompt = m_bPrefPrompt;
    p.nImageType = m_nImageType;
    p.nImageQuality = m_nImageQuality;
    ::WritePreferences(p, pPath);
}

// ---------------------------------------------------------------- start-up and first idle

bool CZelkFrame::StartUp(CCommandLineInfo& cmdInfo) {
    QString lastDataFile;
    ReadPreferences(&lastDataFile);
    if (!CreateMainWindow()) return false;
    FrameClosingHost host(*this);
    const StartUpCommand cmd =
        RecoverAtStartUp(host, cmdInfo.bRunAutomated || cmdInfo.bRunEmbedded,
                         cmdInfo.nShellCommand == CCommandLineInfo::FileOpen, m_bPrefLoad, lastDataFile);
    if (cmd.kind == StartUpCommand::OpenFile) {
        cmdInfo.nShellCommand = CCommandLineInfo::FileOpen;
        cmdInfo.strFileName = cmd.path;
    } else if (cmd.kind == StartUpCommand::NewDocument) {
        cmdInfo.nShellCommand = CCommandLineInfo::FileNew;
        cmdInfo.strFileName.clear();
    }
    return true;
}

bool CZelkFrame::OnFirstIdle(long /*count*/) {
    // A file being saved or opened is no idle moment.
    if (m_bFirstIdleDone || CFileProgress::Active()) return false;
    CZelkDoc* doc = GetCurrentDocument();
    // Without a camera the power-up collection waits for the first idle moment after one opens.
    if (!doc || !doc->m_bDeviceOpen) return false;
    doc->OnFirstIdle();
    if (m_bPrefGlobalCollect) {
        doc->SetGlobalDataCollection(true);
        doc->SetAutoTracking(true);
    }
    if (m_bPrefAutoFind) {
        doc->AutoFind();
        doc->EndAutoFind();
    }
    m_bFirstIdleDone = true;
    return false;
}

// ---------------------------------------------------------------- backup

void CZelkFrame::RemoveStaleBackup() {
    const QFileInfo stale(QDir::current().filePath(ReadStaleBackupName()));
    if (stale.isFile()) QFile::remove(stale.filePath());
}

void CZelkFrame::StartBackupTimer(bool removeStale) {
    m_nBackupCount = 0;
    if (removeStale) RemoveStaleBackup();
    KillTimer(TIMER_BACKUP);
    if (!SetTimer(TIMER_BACKUP, BACKUP_TICK_MS)) vantrel::FatalAppExit(vantrel::LoadString(IDS_NO_TIMERS));
}

void CZelkFrame::StopBackup() {
    FrameClosingHost host(*this);
    ::StopBackup(host);
}

void CZelkFrame::RenameBackupFile(const QString& backupPath) { RenameBackupFileWithDialog(this, backupPath); }

void CZelkFrame::OnBackupTick() {
    // The windows paint while a long save or open runs, and so timers tick: the backup waits.
    if (CFileProgress::Active()) return;
    if (BackupCountTick(m_nBackupCount, true, m_nBackupInterval)) SaveDataFile(BackupFileName());
}

void CZelkFrame::OnPrefBackup() {
    m_nBackupInterval = ::ReadPreferences().nBackupInterval;
    CPrefBackupDlg dlg(m_bBackup != 0, m_nBackupInterval, this);
    if (dlg.exec() != QDialog::Accepted) return;
    m_bBackup = dlg.m_bBackup ? 1 : 0;
    m_nBackupInterval = dlg.m_nInterval;
    vantrel::WriteProfileInt(PreferenceSection(), vantrel::LoadString(IDS_PREF_BACKUPINTERVAL), m_nBackupInterval);
    if (m_bBackup && m_nBackupInterval) StartBackupTimer();
    else KillTimer(TIMER_BACKUP);
}

// ---------------------------------------------------------------- closing

bool CZelkFrame::ConfirmClose() {
    FrameClosingHost host(*this);
    return QueryCloseMainWindow(host);
}

// ---------------------------------------------------------------- printing

void CZelkFrame::OnFilePrint() {
    CZelkDoc* doc = GetCurrentDocument();
    if (!doc) return;
    doc->LockUpdates();
    QPrinter& printer = ProgramPrinter();
    QWidget* child = m_pMdi ? m_pMdi->activeSubWindow() : nullptr;
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, child != nullptr);
    if (dialog.exec() == QDialog::Accepted) {
        // "Selection" prints the active view window, anything else the whole main window.
        QWidget* target = printer.printRange() == QPrinter::Selection && child ? child : static_cast<QWidget*>(this);
        m_bPrinting = true;
        const bool has3d =
            CountViewsOfKind(WK_3DPROFILE) + CountViewsOfKind(WK_OI3DMODEL) + CountViewsOfKind(WK_TOPO) > 0;
        if (has3d) repaint();
        raise();
        const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
        const bool printed = PrintWindow(printer, target, copies);
        m_bPrinting = false;
        raise();
        if (has3d) repaint();
        else update();
        if (!printed)
            ShowMessageBox(QStringLiteral("The window could not be printed."), QString(),
                           vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
    }
    doc->UnlockUpdates();
}

// ---------------------------------------------------------------- commands

bool CZelkFrame::OnFileCommand(unsigned id) {
    auto toggle = [this](bool& flag) {
        flag = !flag;
        WritePreferences(nullptr);
    };
    switch (id) {
    case ID_PREF_BACKUP: OnPrefBackup(); return true;
    case ID_PREF_LOAD: toggle(m_bPrefLoad); return true;
    case ID_PREF_GLOBALCOLLECT: toggle(m_bPrefGlobalCollect); return true;
    case ID_PREF_SAVE: toggle(m_bPrefSave); return true;
    case ID_PREF_PROMPT: toggle(m_bPrefPrompt); return true;
    case ID_PREF_LOGO:
        toggle(m_bPrefLogo);
        ApplyBackgroundLogo(m_bPrefLogo);
        repaint();
        return true;
    case ID_FILE_PRINT: OnFilePrint(); return true;
    case ID_FILE_PRINT_SETUP: PrintSetup(this); return true;
    case ID_IMAGE_SETTINGS: OnImageSettings(); return true;
    default: return false;
    }
}

void CZelkFrame::OnImageSettings() {
    CImageSettingsDlg dlg(m_nImageType, m_nImageQuality, this);
    if (dlg.exec() != QDialog::Accepted) return;
    m_nImageType = dlg.Type();
    m_nImageQuality = dlg.Quality();
    WritePreferences(nullptr);
}

bool CZelkFrame::OnUpdateFileCommand(CCmdUI& ui) {
    auto check = [&ui](bool flag) {
        ui.Enable(true);
        ui.SetCheck(flag);
        return true;
    };
    switch (ui.id) {
    case ID_PREF_BACKUP: ui.Enable(true); return true;
    case ID_PREF_LOAD: return check(m_bPrefLoad);
    case ID_PREF_GLOBALCOLLECT: return check(m_bPrefGlobalCollect);
    case ID_PREF_SAVE: return check(m_bPrefSave);
    case ID_PREF_PROMPT: return check(m_bPrefPrompt);
    case ID_PREF_LOGO: return check(m_bPrefLogo);
    case ID_FILE_PRINT: ui.Enable(GetCurrentDocument() != nullptr); return true;
    case ID_FILE_PRINT_SETUP:
    case ID_IMAGE_SETTINGS: ui.Enable(true); return true;
    default: return false;
    }
}

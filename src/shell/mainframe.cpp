/*
 * Main window built on the framework frame: it sizes and fills the five status-bar information
 * panes, and sends New-Window commands through NewWindowKind so that OnCommand and OnUpdateCommand
 * agree on the kind a command opens and when it is allowed. It also posts Log requests to the beam
 * statistics view and fills Data Collection with those of the document's commands that are
 * registered.
 */
#include "shell/mainframe.h"

#include "document/analysis/analysisoptions.h"
#include "document/background/backgrounddlg.h"
#include "document/camera/cameracommands.h"
#include "document/documentcommands.h"
#include "document/energy/energycalibdlg.h"
#include "document/samples/frameloopdlg.h"
#include "document/propagation/m2settingsdlg.h"
#include "document/propagation/peakgauge.h"

#include "framework/updatecodes.h"
#include "framework/zelkview.h"
#include "shell/mymdi.h"
#include "platform/core/stringtable.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>

namespace {}

CMainFrame::CMainFrame(QWidget* parent) : CZelkFrame(parent) {}

QMdiArea* CMainFrame::CreateClient() {
    auto* mdi = new CMyMdi;
    // The workspace starts with the frame's logo preference; later changes arrive through
    // ApplyBackgroundLogo.
    mdi->SetLogo(m_bPrefLogo);
    return mdi;
}

void CMainFrame::ApplyBackgroundLogo(bool on) {
    CZelkFrame::ApplyBackgroundLogo(on);
    if (auto* mdi = qobject_cast<CMyMdi*>(GetMdiClient())) mdi->SetLogo(on);
}

QString CMainFrame::PaneSample(int index) {
    switch (index) {
    case 1: return QStringLiteral("Magnification: 99.99");
    case 2: return QStringLiteral("99999 cnts @ (99999.99µm,99999.99µm)");
    case 3: return QStringLiteral("BA: 99999(L), 99999(T)  9999(W) × 9999(H) [µm]");
    case 4: return QStringLiteral("99.99 upd/s");
    // The only sample read from the string table, so this pane's width follows that message's
    // text.
    case 5: return vantrel::LoadString(IDS_CONDITIONS_CHANGED);
    default: return {};
    }
}

bool CMainFrame::OnCreate() {
    if (!CZelkFrame::OnCreate()) return false;
    // Each information pane is as wide as its sample text in the status bar's font.
    for (int i = 1; i < 6; ++i) {
        QLabel* pane = GetPane(i);
        if (!pane) return false;
        const QFontMetrics fm(pane->font());
        const int margins = pane->contentsMargins().left() + pane->contentsMargins().right() + 2 * pane->frameWidth();
        // Four pixels are added on top of the text, the margins on both sides and the frame on
        // both sides.
        pane->setFixedWidth(fm.horizontalAdvance(PaneSample(i)) + margins + 4);
    }
    return true;
}

void CMainFrame::SetPaneText(int index, const QString& text) {
    if (index == 0) {
        // Pane 0 is the status bar's transient message, not a label.
        statusBar()->showMessage(text);
        return;
    }
    if (QLabel* pane = GetPane(index)) {
        pane->setText(text);
        // repaint draws at once rather than at the next event-loop pass, so the text shows even
        // while the caller keeps the thread busy.
        pane->repaint();
    }
}

QString CMainFrame::GetPaneText(int index) const {
    if (index == 0) return const_cast<CMainFrame*>(this)->statusBar()->currentMessage();
    const QLabel* pane = GetPane(index);
    return pane ? pane->text() : QString();
}

void CMainFrame::SetStatusBarColor(const QColor& colour) {
    QStatusBar* bar = statusBar();
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, colour);
    bar->setPalette(pal);
    // Without auto-fill the bar does not paint its Window colour, and the palette change would not
    // show.
    bar->setAutoFillBackground(true);
}

void CMainFrame::OnLogData() {
    // Posted, as a sample taken by the view's own update.
    QPointer<CZelkView> view = FindView(WK_BEAMDATA);
    // With no open beam statistics window, the Log command does nothing.
    if (!view) return;
    QMetaObject::invokeMethod(
        view,
        [view] {
            // The QPointer check drops the call if the view is deleted before the queued call
            // runs.
            if (view) view->OnMessage(WM_NEWDATA, 0, 0);
        },
        Qt::QueuedConnection);
}

int CMainFrame::NewWindowKind(unsigned id, int* propagationRule) {
    *propagationRule = 0;
    switch (id) {
    case ID_WINDOW_LIVE: return WK_LIVE;
    case ID_WINDOW_3DPROFILE:
    // Both commands open the same kind; OnCommand records which role the new view takes.
    case ID_WINDOW_2DCONTOUR: *propagationRule = -1; return WK_OI3DMODEL;
    case ID_WINDOW_BEAMDATA: return WK_BEAMDATA;
    case ID_GRAPH_STATISTICS: return WK_GRAPHSTAT;
    case ID_WINDOW_TARGET: return WK_TARGET;
    case ID_WINDOW_M2: *propagationRule = -1; return WK_M2;
    case ID_WINDOW_SUMMARYGRAPH: *propagationRule = 1; return WK_SUMMARYGRAPH;
    default: return 0;
    }
}

bool CMainFrame::OnCommand(unsigned id) {
    if (id == ID_LOG_DATA) {
        OnLogData();
        return true;
    }
    int rule = 0;
    const int kind = NewWindowKind(id, &rule);
    if (kind == 0) return CZelkFrame::OnCommand(id);
    // Set before the window opens, because the 3D view's factory reads m_nNext3dRole when it
    // builds the view; other commands leave the previous role in place.
    if (id == ID_WINDOW_3DPROFILE) m_nNext3dRole = WK_3DPROFILE;
    else if (id == ID_WINDOW_2DCONTOUR) m_nNext3dRole = WK_2DCONTOUR;
    OpenNewWindow(kind);
    return true;
}

bool CMainFrame::OnUpdateCommand(CCmdUI& ui) {
    if (ui.id == ID_LOG_DATA) {
        ui.Enable();
        return true;
    }
    int rule = 0;
    const int kind = NewWindowKind(ui.id, &rule);
    if (kind == 0) return CZelkFrame::OnUpdateCommand(ui);
    CZelkDoc* doc = GetCurrentDocument();
    const bool propagation = doc && doc->GetRuduRovpagationAnalysis();
    // For example, ID_WINDOW_M2 (rule -1) is disabled while propagation analysis is on,
    // ID_WINDOW_SUMMARYGRAPH (rule 1) while it is off, and every New-Window command when there is
    // no document.
    if (!doc || (rule == -1 && propagation) || (rule == 1 && !propagation)) ui.Enable(false);
    else OnUpdateWindowKind(ui, kind);
    return true;
}

std::vector<MenuEntry> CMainFrame::GetMenuLayout(const CZelkView* active) const {
    using M = MenuEntry;
    std::vector<M> menus = CZelkFrame::GetMenuLayout(active);
    // Commands whose module is not part of the program yet are left off.
    const auto have = [](unsigned id) { return CommandTable::Find(id) != nullptr; };
    std::vector<M> collection;
    const auto add = [&](unsigned id) {
        if (have(id)) collection.push_back(M::Cmd(id));
    };
    const auto addSub = [&](const QString& title, std::initializer_list<unsigned> ids) {
        std::vector<M> items;
        for (unsigned id : ids)
            if (have(id)) items.push_back(M::Cmd(id));
        if (!items.empty()) collection.push_back(M::Sub(title, std::move(items)));
    };
    const auto sep = [&] {
        // Adds a separator only after an entry and never two in a row, so groups whose commands
        // are all missing leave no gaps.
        if (!collection.empty() && collection.back().kind != M::Separator) collection.push_back(M::Sep());
    };
    add(ID_GLOBAL_COLLECTION);
    sep();
    addSub(QStringLiteral("Acquisition Mode"),
           {ID_MODE_LASERPOS, ID_MODE_ANALYSIS, ID_MODE_SINGLESHOT, ID_MULTIPLE_SAMPLES});
    add(ID_AVERAGING);
    addSub(QStringLiteral("Image Fli&p"), {ID_FLIP_NONE, ID_FLIP_HORIZONTAL, ID_FLIP_VERTICAL});
    addSub(QStringLiteral("Image R&otation"), {ID_ROTATION_0, ID_ROTATION_90, ID_ROTATION_180, ID_ROTATION_270});
    sep();
    add(ID_AUTO_TRACK);
    add(ID_TRACK_SETTINGS);
    sep();
    add(ID_DATA_ANALYSIS);
    add(ID_MAGNIFICATION_FACTOR);
    addSub(QStringLiteral("Angle &Units"), {ID_ANGLE_MRAD, ID_ANGLE_DEG});
    add(ID_M2_SETTINGS);
    sep();
    add(ID_CAMERA_SELECTION);
    add(ID_CAMERA_SETTINGS);
    add(ID_AUTO_SETTINGS);
    addSub(QStringLiteral("&Trigger Mode"), {ID_TRIGGER_CW, ID_TRIGGER_PULSED, ID_TRIGGER_EXTERNAL});
    sep();
    add(ID_CALIBRATION);
    add(ID_ENERGY_CALIBRATION);
    addSub(QStringLiteral("&Background Correction"), {ID_BKGND_FRAME, ID_BKGND_MEAN, ID_BKGND_NONE});
    add(ID_PEAK_GAUGE);
    add(ID_PEAK_GAUGE_M2);
    sep();
    add(ID_RESET_VIEWS);
    add(ID_SETTINGS_STATUS);
    // The last group ends with a separator, which is removed here.
    if (!collection.empty() && collection.back().kind == M::Separator) collection.pop_back();
    for (M& menu : menus)
        if (menu.kind == M::Submenu && menu.title == QStringLiteral("Data &Collection")) menu.entries = collection;
    return menus;
}

/*
 * Implements the child frame that wraps each view: a workspace sub-window whose embedded
 * QMainWindow holds the view as its central widget and can host one local toolbar. Toolbar actions
 * go to the view's OnCommand first and reach the frame's OnCommand only when the view declines.
 * The frame's size stays within what the view's ClampTrackSize allows, as a minimum at
 * construction and after each normal resize. The toolbar's dock state is read from the view's
 * registry section when the bar is made and written at most once on close or destruction, never
 * for a discarded document.
 */
#include "framework/viewframe.h"

#include "framework/barstate.h"
#include "framework/commands.h"
#include "framework/zelkdoc.h"
#include "framework/zelkview.h"
#include "platform/core/settings.h"

#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QMainWindow>
#include <QMdiArea>
#include <QToolBar>
#include <algorithm>

namespace {
// Value name of the saved toolbar layout inside the view's own registry section.
const QString kBarStateKey = QStringLiteral("BarState");
}

CViewFrame::CViewFrame(CZelkView* view, QWidget* parent) : QMdiSubWindow(parent), m_pView(view) {
    // Once a close is accepted the frame is deleted, which runs the destructor that saves and
    // detaches the view.
    setAttribute(Qt::WA_DeleteOnClose);
    // The inner window holds the view and lets the local toolbar dock on any side.
    m_pInner = new QMainWindow(this);
    // Without Qt::Widget the QMainWindow would be a top-level window instead of a child of the
    // frame.
    m_pInner->setWindowFlags(Qt::Widget);
    m_pInner->setCentralWidget(view);
    setWidget(m_pInner);
    // The caption is the view's own, without the document's title.
    setWindowTitle(view->windowTitle());
    // Clamping a 0x0 size yields the smallest size the view allows, which becomes the frame's
    // minimum.
    ApplySizeLimits();
}

CViewFrame::~CViewFrame() {
    // m_bDestroyed is set when closeEvent already saved, so a frame closed normally does not write
    // its bar state twice.
    if (!m_bDestroyed && m_pToolBar && !IsDiscarded()) SaveBarState();
    // The view records its placement and leaves its document while it is still whole.
    if (m_pView) m_pView->OnDestroy();
}

// Frames are walked in creation order; each minimised one sits on the bottom edge and the next
// starts at its right edge, so widths 160 and 120 land at x 0 and x 160.
void ArrangeIconicFrames(QMdiArea* area) {
    if (!area) return;
    int x = 0;
    const int bottom = area->viewport()->height();
    for (QMdiSubWindow* w : area->subWindowList(QMdiArea::CreationOrder)) {
        if (!w->isMinimized()) continue;
        w->move(x, bottom - w->height());
        x += w->width();
    }
}

int CViewFrame::CreateLocalToolBar(unsigned toolbarId, std::span<const unsigned> buttons) {
    // A frame has at most one local toolbar; a second call leaves the first in place.
    if (m_pToolBar) return -1;
    auto* bar = new QToolBar(m_pInner);
    bar->setObjectName(QStringLiteral("LocalToolBar%1").arg(toolbarId));
    bar->setIconSize(QSize(16, 16));
    for (unsigned id : buttons) {
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        const CommandSpec* spec = CommandTable::Find(id);
        // An unknown command drops the whole bar, so no half-built toolbar is ever docked.
        if (!spec) {
            delete bar;
            return -1;
        }
        // Menu mnemonics are removed, so a command text of "&Copy" becomes the button text "Copy".
        QAction* a = bar->addAction(QString::fromUtf8(spec->text).remove(u'&'));
        const QString icon =
            spec->icon ? QStringLiteral(":/icons/%1.svg").arg(QString::fromUtf8(spec->icon)) : QString();
        // A missing icon resource leaves the action showing its text.
        if (!icon.isEmpty() && QFile::exists(icon)) a->setIcon(QIcon(icon));
        a->setToolTip(CommandTable::ToolTip(id));
        a->setStatusTip(CommandTable::Prompt(id));
        a->setCheckable(spec->checkable);
        a->setData(id);
        // The view sees each command first; only a command it does not handle reaches the frame.
        connect(a, &QAction::triggered, this, [this, id] {
            if (m_pView && !m_pView->OnCommand(id)) OnCommand(id);
        });
    }
    // The bar is docked and named before the state is restored, since QMainWindow::restoreState
    // matches toolbars by object name.
    m_pInner->addToolBar(Qt::TopToolBarArea, bar);
    m_pToolBar = bar;
    QString section;
    m_pView->GetRegistrySection(&section);
    RestoreBarState(m_pInner, vantrel::GetProfileBinary(section, kBarStateKey));
    return 0;
}

bool CViewFrame::IsDiscarded() const {
    // A frame without a view, or a view without a document, counts as not discarded.
    const CZelkDoc* doc = m_pView ? m_pView->GetDocument() : nullptr;
    return doc && doc->IsDiscarded();
}

void CViewFrame::SaveBarState() {
    if (!m_pView) return;
    QString section;
    m_pView->GetRegistrySection(&section);
    vantrel::WriteProfileBinary(section, kBarStateKey, m_pInner->saveState());
}

bool CViewFrame::OnCommand(unsigned id) {
    if (id == ID_VIEW_LOCALTOOLBAR) {
        if (m_pToolBar) m_pToolBar->setVisible(m_pToolBar->isHidden());
        return true;
    }
    return false;
}

bool CViewFrame::OnUpdateCommand(CCmdUI& ui) {
    switch (ui.id) {
    case ID_VIEW_LOCALTOOLBAR:
        ui.Enable(m_pToolBar != nullptr);
        // Checked only while the bar exists and is shown.
        ui.SetCheck(m_pToolBar && !m_pToolBar->isHidden());
        return true;
    case ID_EDIT_COPY: ui.Enable(!isMinimized()); return true;
    default: return false;
    }
}

QSize CViewFrame::ClampedSize(QSize size) const {
    if (!m_pView) return size;
    // ClampTrackSize adjusts the size in place; the adjusted size is returned.
    SIZE s{size.width(), size.height()};
    m_pView->ClampTrackSize(&s);
    return {s.cx, s.cy};
}

QSize CViewFrame::NonClientSize() const {
    const QMargins m = contentsMargins();
    QSize nc(m.left() + m.right(), m.top() + m.bottom());
    // Hidden and floating bars take no room; a bar docked left or right adds its width, top or
    // bottom its height, so margins of 4 on each side and a top bar 26 high give 8 by 34.
    for (QToolBar* bar : m_pInner->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        if (bar->isHidden() || bar->isFloating()) continue;
        const QSize hint = bar->sizeHint();
        const Qt::ToolBarArea area = m_pInner->toolBarArea(bar);
        if (area == Qt::LeftToolBarArea || area == Qt::RightToolBarArea) nc.rwidth() += hint.width();
        else nc.rheight() += hint.height();
    }
    return nc;
}

void CViewFrame::ApplySizeLimits() { setMinimumSize(ClampedSize(QSize(0, 0))); }

void CViewFrame::closeEvent(QCloseEvent* event) {
    // An ignored close event leaves the frame open and unsaved.
    if (m_pView && !m_pView->CanClose()) {
        event->ignore();
        return;
    }
    if (!m_bDestroyed) {
        m_bDestroyed = true;
        if (m_pToolBar && !IsDiscarded()) SaveBarState();
    }
    QMdiSubWindow::closeEvent(event);
}

void CViewFrame::resizeEvent(QResizeEvent* event) {
    QMdiSubWindow::resizeEvent(event);
    if (isMaximized()) {
        if (QWidget* main = window()) main->update();
        return;
    }
    // m_bClamping stops the resize below from clamping again inside the resizeEvent it triggers.
    if (isMinimized() || m_bClamping) return;
    // A view may ask for more than a minimum (a fixed aspect, a fixed width): the frame takes
    // the size the view allows.
    const QSize clamped = ClampedSize(size());
    if (clamped != size()) {
        m_bClamping = true;
        resize(clamped);
        m_bClamping = false;
    }
}

void CViewFrame::changeEvent(QEvent* event) {
    QMdiSubWindow::changeEvent(event);
    // When a frame becomes maximised the main window is repainted, as after a maximised resize.
    if (event->type() == QEvent::WindowStateChange && isMaximized())
        if (QWidget* main = window()) main->update();
}

/*
 * Hosts view windows on a document that answers as one without a camera. ViewHost owns the
 * document, a timer object installed as the main one that accepts every request and never fires,
 * and a shown 1600 x 1000 MDI area. Open makes a view through NewViewOfKind, joins it to the
 * document, frames and shows it, and only then calls OnInitialUpdate. IsOpenedKind accepts kinds
 * from 1 up to WINDOW_KIND_COUNT - 1, except the ones it lists.
 */
#include "viewhost.h"

#include "support/plainview.h"
#include "views/kfactor/m2view.h"
#include "views/live/liveview.h"
#include "views/notes/noteview.h"
#include "views/profile/profileview.h"
#include "views/summary/summarygraph.h"
#include "views/target/targetview.h"
#include "views/timestat/timestatview.h"

namespace fuzz {

namespace {
// The document calls the view windows make, with the answers of a document without a camera.
class ViewDoc : public CZelkDoc {
public:
    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    bool IsImageDocument() override { return true; }
    std::uint16_t GetMaxUpdateRate() override { return 10; }
    std::uint16_t GetMaxCount() override { return 4095; }
};
} // namespace

CZelkView* NewViewOfKind(int kind) {
    switch (kind) {
    case WK_RUDUROVFILE: return new CPrflView;
    case WK_EDITNOTE: return new CNoteView;
    case WK_LIVE: return new CLiveView;
    case WK_GRAPHSTAT: return new CTimeStatView;
    case WK_TARGET: return new CTargetView;
    case WK_SUMMARYGRAPH: return new CSummaryGraphView;
    case WK_M2: return new CM2View;
    // Kinds without a view class of their own here get a PlainView of that kind.
    default: return new vantrel::test::PlainView(kind);
    }
}

bool IsOpenedKind(int kind) {
    switch (kind) {
    case WK_NONE:
    case WK_FRAME:
    case WK_DAQ:
    case WK_DATA:
    case WK_MFDAQ:
    case WK_MFCALCS:
    case WK_FGDAQ: return false;
    default: return kind > 0 && kind < WINDOW_KIND_COUNT;
    }
}

ViewHost::ViewHost() : m_doc(std::make_unique<ViewDoc>()) {
    // Nothing a run reads is written back to the settings store, so every run starts alike.
    m_doc->SetDiscarded();
    CWindowTimers::SetMain(&m_timers);
    m_area.resize(1600, 1000);
    m_area.show();
}

ViewHost::~ViewHost() {
    // Windows close while the document they point to still exists, and the main timers are unset
    // before m_timers, the member they point to, is destroyed.
    CloseAll();
    m_doc.reset();
    CWindowTimers::SetMain(nullptr);
}

CZelkView* ViewHost::Open(int kind) {
    CZelkView* view = NewViewOfKind(kind);
    view->SetDocument(m_doc.get());
    m_doc->AddView(view);
    auto* frame = new CViewFrame(view);
    m_area.addSubWindow(frame);
    frame->show();
    view->OnInitialUpdate();
    return view;
}

void ViewHost::CloseAll() {
    for (QMdiSubWindow* w : m_area.subWindowList()) delete w;
}

} // namespace fuzz

// The document's acquisition loop: the collection switch, the acquisition timer, the tick and
// the rate displays. The tick's sequence is CAcquisition's; AcquisitionLink hands it the
// document's camera, frame store, analysis and views.
#include "framework/commands.h"
#include "framework/zelkframe.h"
#include "framework/zelkview.h"
#include "document/acquisition/acqcommands.h"
#include "document/vantreldoc.h"
#include "platform/ui/messagebox.h"
#include "platform/core/msclock.h"
#include "platform/types/exposure.h"

#include <QLabel>
#include <algorithm>
#include <array>
#include <utility>

namespace {
// Laser Positioning gives way to the event loop at the latest after this long, even when no
// further tick has been posted meanwhile.
constexpr std::uint32_t LASER_POSITIONING_SLICE_MS = 20;
enum : int { PANE_CAMERA = 1, PANE_UPDATE_RATE = 4 };

void SetPane(int index, const QString& text) {
    if (CZelkFrame* frame = CZelkFrame::Main())
        if (QLabel* pane = frame->GetPane(index)) pane->setText(text);
}
} // namespace

void RegisterAcquisitionCommands() {
    // Keys only, no menu items.
    static const std::array<CommandSpec, 2> kSpecs = {{
        {ID_RESTART_DAQ_RATE, "Restart DAQ Rate", "Ctrl+Y", KeyScope::View},
        {ID_SHOW_DAQ_RATE, "DAQ Rate", "Ctrl+U", KeyScope::View},
    }};
    CommandTable::Register(kSpecs);
}

class CVantrelDoc::AcquisitionLink final : public CAcquisitionHost {
public:
    explicit AcquisitionLink(CVantrelDoc& doc) : m_doc(doc) {}

    bool IsCollecting() override { return m_doc.GetGlobalDataCollection(); }
    bool IsCameraReady() override { return m_doc.IsCameraReady(); }
    int GetHoldCount() override { return m_doc.GetHoldCount(); }
    int GetAcquisitionMode() override { return m_doc.m_nAcqMode; }
    int GetTriggerMode() override { return m_doc.m_nTriggerMode; }

    bool RetrieveFrame(bool wait) override {
        unsigned waitMs = 0;
        if (wait) {
            const std::uint32_t spent = vantrel::NowMs() - m_doc.m_dwTickStart;
            waitMs = spent < LASER_POSITIONING_SLICE_MS ? LASER_POSITIONING_SLICE_MS - spent : 0;
        }
        // The running average takes the frame in its copy out of the camera's buffer, unless
        // the pulsed gate must see the frame first (or nothing is averaged).
        const bool average = GetAcquisitionMode() != ACQ_LASERPOS && GetTriggerMode() != TRIGGER_PULSED;
        m_newFrame = m_doc.RetrieveNewFrame(waitMs, average);
        return m_newFrame.received;
    }
    bool StartAcquisition() override { return m_doc.StartAcquisition(); }
    void ClearBeamFound() override { m_doc.m_bAreaChanged = 0; }
    bool FindBeamPeak(std::array<int, 2>* profileMax) override {
        if (!m_doc.FindBeamPeak()) return false;
        const auto& peak = m_doc.m_tracker.GetPeak();
        *profileMax = {peak.max[0], peak.max[1]};
        return true;
    }
    bool AverageFrame() override {
        if (!m_newFrame.averaged) m_doc.AccumulateFrame();
        m_newFrame.averaged = false;
        return m_doc.AverageStep();
    }
    void AcceptFrame() override {
        m_doc.SetModifiedFlag(true);
        m_doc.AutoTrack(m_doc.GrabFrameView());
        TakeAsCurrent();
    }
    void AnalyzeFrame() override {
        // The frame's largest pixel from its pass, for this analysis of it only.
        if (m_bCurrentMaxKnown) m_doc.m_nKnownFrameMax = m_nCurrentMax;
        m_doc.AnalyzeCurrentFrame();
        m_doc.m_nKnownFrameMax.reset();
    }
    void ShowFrame() override { TakeAsCurrent(); }
    RECT GetBeamArea() override {
        RECT area{};
        m_doc.GetBeamAreaRect(&area);
        return area;
    }

    unsigned GetClientCount() override { return m_doc.GetUpdateClientCount(); }
    UpdateClient* GetClient(unsigned i) override { return m_doc.GetUpdateClient(i); }
    std::span<CZelkView*> PendingViews() override { return m_doc.m_pendingViews; }
    int& PendingCount() override { return m_doc.m_nPendingViews; }
    CZelkView* GetLiveView() override {
        CZelkFrame* frame = CZelkFrame::Main();
        const WindowKindEntry* entry = frame ? frame->GetWindowKindEntry(WK_LIVE) : nullptr;
        if (!entry || !entry->pTemplate) return nullptr;
        for (CZelkView* view : m_doc.GetViews())
            if (view && view->GetTemplate() == entry->pTemplate) return view;
        return nullptr;
    }
    void SendToView(CZelkView* view, unsigned code, std::uintptr_t wParam) override {
        view->OnMessage(code, wParam, 0);
    }
    void ShowUpdateRate(const QString& text) override { SetPane(PANE_UPDATE_RATE, text); }
    void StopCollecting() override { m_doc.SetGlobalDataCollection(false); }
    bool ShouldYield() override {
        // The next posted tick is the message that waits; a view that switched collection off
        // ends the polling too.
        return m_doc.m_bTickPending.load() || !IsCollecting() || !IsCameraReady() ||
               vantrel::NowMs() - m_doc.m_dwTickStart >= LASER_POSITIONING_SLICE_MS;
    }

private:
    // The received frame becomes the current one by handing its buffer over, not by a copy:
    // the next frame is received into the buffer of the one before, which nothing reads any
    // more (the beam search and AutoTrack read the frame they are given).
    void TakeAsCurrent() {
        if (!m_doc.m_pGrabBuffer || !m_doc.m_pCurrentFrame) return;
        std::swap(m_doc.m_pGrabBuffer, m_doc.m_pCurrentFrame);
        m_doc.m_bFrameTaken = true;
        m_bCurrentMaxKnown = std::exchange(m_newFrame.maxKnown, false);
        m_nCurrentMax = m_newFrame.max;
    }

    CVantrelDoc& m_doc;
    NewFrame m_newFrame;             // what the last retrieve's pass did with the grab buffer
    bool m_bCurrentMaxKnown = false; // the current frame's largest pixel came from that pass
    std::uint16_t m_nCurrentMax = 0;
};

CAcquisition& CVantrelDoc::GetAcquisition() {
    if (!m_pAcquisition) {
        m_pAcqLink = std::make_unique<AcquisitionLink>(*this);
        m_pAcquisition = std::make_unique<CAcquisition>(*m_pAcqLink);
    }
    return *m_pAcquisition;
}

void CVantrelDoc::OnCollectTick() {
    CAcquisition& acquisition = GetAcquisition();
    m_dwTickStart = vantrel::NowMs();
    acquisition.Tick();
}

std::intptr_t CVantrelDoc::OnAcquisitionTick(std::uintptr_t, std::intptr_t) {
    // The tick is handled: the timer may post the next one. Input and painting are not starved:
    // the event loop serves them between posted events, and at most one tick is ever queued.
    m_bTickPending = false;
    OnCollectTick();
    return 0;
}

void CVantrelDoc::SetGlobalDataCollection(bool bOn) {
    if (m_bCalibrating) {
        // Carried out when the calibration ends (CalibrateBackground).
        m_bCollectAfterCalibration = bOn;
        return;
    }
    if (m_bSampling || bOn == GetGlobalDataCollection()) return;
    if (bOn) {
        // Without a usable camera the base reports it and leaves collection off; no timer runs.
        if (!IsCameraReady()) {
            CZelkDoc::SetGlobalDataCollection(true);
            return;
        }
        PrepareGrab();
        StartAcquisition();
        GetAcquisition().RestartUpdateRate();
        if (!m_pAcqTimer)
            m_pAcqTimer = std::make_unique<CAcquisitionTimer>(
                m_bClosing, m_bTickPending, [] { CZelkFrame::PostFrameMessage(WM_ACQUISITIONTICK, 0, 0); });
        if (!m_pAcqTimer->IsRunning()) {
            m_bTickPending = false;
            if (m_pAcqTimer->Start()) m_nTimerId = 1;
        }
    } else {
        GetAcquisition().RestartUpdateRate();
        UpdateStatusPane(PANE_UPDATE_RATE);
        StopCollection();
        if (m_nTimerId != 0) KillAcquisitionTimer();
    }
    CZelkDoc::SetGlobalDataCollection(bOn);
}

void CVantrelDoc::StopCollection() {
    if (!m_bCollecting) return;
    m_bCollecting = false;
    StopGrab();
}

void CVantrelDoc::KillAcquisitionTimer() {
    if (m_pAcqTimer) m_pAcqTimer->Stop();
    m_nTimerId = 0;
}

void CVantrelDoc::UnlockUpdates() {
    GetAcquisition().RestartUpdateRate();
    CZelkDoc::UnlockUpdates();
}

void CVantrelDoc::RestartRateMeasurement() { GetAcquisition().RestartRateMeasurement(); }

void CVantrelDoc::UpdateStatusPane(int nPane) {
    if (nPane == PANE_CAMERA)
        SetPane(PANE_CAMERA, QString::asprintf("%d dB; %.2f ms", int(m_nGain), m_nExposure * kExposureMsPerRaw));
    else if (nPane == PANE_UPDATE_RATE) GetAcquisition().RefreshUpdatePane();
}

void CVantrelDoc::ShowDaqRate() {
    const QString text = GetAcquisition().RateMessage();
    LockUpdates();
    AskUser(text, QStringLiteral("You asked for this didn't you?"), vantrel::MB_OK);
    UnlockUpdates();
    RestartRateMeasurement();
}

bool CVantrelDoc::OnAcquisitionCommand(unsigned id) {
    switch (id) {
    case ID_GLOBAL_COLLECTION: SetGlobalDataCollection(!GetGlobalDataCollection()); return true;
    case ID_MODE_ANALYSIS: m_nAcqMode = ACQ_ANALYSIS; return true;
    case ID_MODE_LASERPOS: m_nAcqMode = ACQ_LASERPOS; return true;
    case ID_MODE_SINGLESHOT: m_nAcqMode = ACQ_SINGLESHOT; return true;
    case ID_RESTART_DAQ_RATE: RestartRateMeasurement(); return true;
    case ID_SHOW_DAQ_RATE: ShowDaqRate(); return true;
    default: return false;
    }
}

bool CVantrelDoc::OnUpdateAcquisitionCommand(CCmdUI& ui) {
    switch (ui.id) {
    case ID_GLOBAL_COLLECTION:
        ui.Enable(IsCameraReady() && !m_bSampleDialogOpen);
        ui.SetCheck(!GetViews().empty() && GetGlobalDataCollection());
        return true;
    case ID_MODE_ANALYSIS:
    case ID_MODE_LASERPOS:
    case ID_MODE_SINGLESHOT: {
        const int mode = ui.id == ID_MODE_ANALYSIS   ? ACQ_ANALYSIS
                         : ui.id == ID_MODE_LASERPOS ? ACQ_LASERPOS
                                                     : ACQ_SINGLESHOT;
        ui.Enable(true);
        ui.SetCheck(m_nAcqMode == mode);
        return true;
    }
    case ID_RESTART_DAQ_RATE: ui.Enable(IsCameraReady()); return true;
    case ID_SHOW_DAQ_RATE: ui.Enable(true); return true;
    default: return false;
    }
}

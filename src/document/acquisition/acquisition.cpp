#include "document/acquisition/acquisition.h"

#include "framework/updatecodes.h"
#include "platform/core/logging.h"
#include "platform/core/msclock.h"

#include <algorithm>

namespace {
// Milliseconds since `start`; at least 1, so a rate taken in the same millisecond as its start
// stays a number.
std::uint32_t ElapsedMs(std::uint32_t start) { return std::max<std::uint32_t>(vantrel::NowMs() - start, 1); }

struct TickGuard {
    explicit TickGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~TickGuard() { m_flag = false; }
    TickGuard(const TickGuard&) = delete;
    TickGuard& operator=(const TickGuard&) = delete;
    bool& m_flag;
};
} // namespace

CAcquisition::CAcquisition(CAcquisitionHost& host) : m_host(host) {
    RestartRateMeasurement();
    RestartUpdateRate();
}

void CAcquisition::Tick() {
    if (m_bInTick || !m_host.IsCollecting() || !m_host.IsCameraReady()) return;
    const TickGuard guard(m_bInTick);
    // An open dialog or message box holds the views: frames wait in the camera meanwhile.
    if (m_host.GetHoldCount() > 0) return;
    const int mode = m_host.GetAcquisitionMode();
    if (mode == ACQ_LASERPOS) LaserPositioningTick();
    else AnalysisTick(mode == ACQ_SINGLESHOT);
}

void CAcquisition::AnalysisTick(bool singleShot) {
    // No frame yet, or a failed result: the acquisition started earlier is still out.
    if (!m_host.RetrieveFrame(false)) return;
    qCDebug(lcAcquisition) << "frame" << m_nRateFrames + 1 << (singleShot ? "single shot" : "analysis");
    ++m_nRateFrames;
    if (!PassesPulsedGate() || !m_host.AverageFrame()) {
        m_host.StartAcquisition();
        return;
    }
    m_host.AcceptFrame();
    m_host.AnalyzeFrame();
    if (!singleShot && !m_host.StartAcquisition())
        qCWarning(lcAcquisition) << "the next acquisition could not be started";

    // A single shot is the only frame the user will get: every enabled view shows it, due or not.
    CollectDueViews(singleShot);
    if (m_host.PendingCount() == 0) {
        // Single Shot then stays on, with no acquisition out, until collection is switched.
        CountUpdate();
        return;
    }
    NotifyViews();
    m_host.PendingCount() = 0;
    CountUpdate();
    if (singleShot) m_host.StopCollecting();
}

void CAcquisition::LaserPositioningTick() {
    // Each frame goes straight to the video window; the camera is waited on until other work
    // waits.
    do {
        if (!m_host.RetrieveFrame(true)) continue;
        ++m_nRateFrames;
        m_host.ShowFrame();
        if (CZelkView* live = m_host.GetLiveView()) m_host.SendToView(live, WM_NEWDATA, NEWDATA_FROM_TICK);
        CountUpdate();
        if (!m_host.StartAcquisition()) break;
    } while (!m_host.ShouldYield());
}

bool CAcquisition::PassesPulsedGate() {
    if (m_host.GetTriggerMode() != TRIGGER_PULSED) return true;
    // A pulsed camera also delivers the frames between pulses: only a frame with a beam passes.
    m_host.ClearBeamFound();
    std::array<int, 2> profileMax{};
    if (!m_host.FindBeamPeak(&profileMax)) return false;
    return std::min(profileMax[0], profileMax[1]) >= PULSED_MIN_PEAK;
}

void CAcquisition::CollectDueViews(bool everyEnabled) {
    const std::uint32_t now = vantrel::NowMs();
    const std::span<CZelkView*> pending = m_host.PendingViews();
    int& count = m_host.PendingCount();
    for (unsigned i = 0; i < m_host.GetClientCount(); ++i) {
        if (count >= static_cast<int>(pending.size())) break;
        UpdateClient* client = m_host.GetClient(i);
        if (!client || !client->pView) continue;
        // Asked first, so a view told out of turn starts its interval again.
        const bool due = client->IsDue(now);
        if (!due && !(everyEnabled && client->bEnabled)) continue;
        const auto end = pending.begin() + count;
        if (std::find(pending.begin(), end, client->pView) == end) pending[count++] = client->pView;
    }
}

void CAcquisition::NotifyViews() {
    const RECT area = m_host.GetBeamArea();
    if (area != m_rcLastNotifiedArea) {
        // A view told may close, and its entry leave the list: after each message the scan
        // starts again and skips the views already told.
        std::array<CZelkView*, MAX_UPDATE_CLIENTS + 1> told{};
        std::size_t nTold = 0;
        for (unsigned i = 0; i < m_host.GetClientCount() && nTold < told.size();) {
            UpdateClient* client = m_host.GetClient(i);
            CZelkView* view = client && client->bEnabled ? client->pView : nullptr;
            if (!view || std::find(told.begin(), told.begin() + nTold, view) != told.begin() + nTold) {
                ++i;
                continue;
            }
            told[nTold++] = view;
            m_host.SendToView(view, WM_BEAMAREACHANGED, BEAMAREA_FROM_TICK);
            i = 0;
        }
        m_rcLastNotifiedArea = area;
        return;
    }
    // Each due view leaves the list before it is told; one that unregisters while another is
    // told leaves the list itself, so no view is told after it went.
    const std::span<CZelkView*> pending = m_host.PendingViews();
    int& count = m_host.PendingCount();
    while (count > 0) {
        CZelkView* view = pending[0];
        std::copy(pending.begin() + 1, pending.begin() + count, pending.begin());
        pending[--count] = nullptr;
        if (view) m_host.SendToView(view, WM_NEWDATA, NEWDATA_FROM_TICK);
    }
}

void CAcquisition::CountUpdate() {
    ++m_nUpdateCount;
    RefreshUpdatePane();
}

void CAcquisition::RestartRateMeasurement() {
    m_dwRateStart = vantrel::NowMs();
    m_nRateFrames = 0;
}

QString CAcquisition::RateMessage() const {
    if (m_nRateFrames == 0) return QStringLiteral("No DAQ rate can be computed at this time");
    return QString::asprintf("DAQ rate is %.1f Hz.", double(m_nRateFrames) * 1000.0 / ElapsedMs(m_dwRateStart));
}

void CAcquisition::RestartUpdateRate() {
    m_dwUpdateStart = vantrel::NowMs();
    m_nUpdateCount = 0;
}

QString CAcquisition::UpdateRateText() const {
    const float rate = m_nUpdateCount == 0 ? 0.0f : float(m_nUpdateCount) * 1000.0f / float(ElapsedMs(m_dwUpdateStart));
    return QString::asprintf("%.2f upd/s", double(rate));
}

void CAcquisition::RefreshUpdatePane() { m_host.ShowUpdateRate(UpdateRateText()); }

#pragma once
// The acquisition loop: one acquisition tick takes a finished frame from the camera, orients
// it, passes it through the pulsed-trigger gate and the running average, tracks and analyses
// it and tells the views that are due; in Laser Positioning mode it shows each frame at once in
// the video window only. It also keeps the two rate measurements: frames received (the DAQ
// rate) and ticks that processed a frame (the update rate of the status bar).
//
// Everything it needs of the document comes through CAcquisitionHost, so the sequence runs
// against a fake camera and fake views in the tests. It runs on the GUI thread only.
#include "framework/zelkdoc.h"
#include "document/vantreldocdata.h" // the acquisition modes and trigger modes
#include "platform/types/geometry.h"

#include <QString>
#include <array>
#include <cstdint>
#include <span>

enum : int {
    // A pulsed frame whose weaker profile peaks below this holds no pulse.
    PULSED_MIN_PEAK = 32,
    // The wParam of the views' messages from the tick.
    NEWDATA_FROM_TICK = 2,
    BEAMAREA_FROM_TICK = 4,
};

// The document as the tick sees it.
class CAcquisitionHost {
public:
    virtual ~CAcquisitionHost() = default;

    // ---- state ----
    virtual bool IsCollecting() = 0;
    virtual bool IsCameraReady() = 0;
    virtual int GetHoldCount() = 0;
    virtual int GetAcquisitionMode() = 0;
    virtual int GetTriggerMode() = 0;

    // ---- the frame ----
    // A finished frame into the grab buffer, flipped, then turned, in its one copy out of the
    // camera's buffer; false when none is there. Without `wait` it does not wait; with it, it
    // sleeps on the camera's result for at most what is left of the tick's time slice, so
    // polling the camera never spins.
    virtual bool RetrieveFrame(bool wait) = 0;
    // The next single-frame acquisition.
    virtual bool StartAcquisition() = 0;
    // Clears the beam-found flag (the pulsed gate decides anew for every frame).
    virtual void ClearBeamFound() = 0;
    // The peak search on the grab buffer; false when it finds no beam, else the maxima of its
    // two profiles.
    virtual bool FindBeamPeak(std::array<int, 2>* profileMax) = 0;
    // Adds the grab buffer to the running average (unless its copy out of the camera's buffer
    // already did); true when the frame completes a run.
    virtual bool AverageFrame() = 0;
    // An accepted frame: marks the document modified, tracks the beam and makes the frame the
    // current one.
    virtual void AcceptFrame() = 0;
    // The analyses of the accepted current frame (and the gauges' notices).
    virtual void AnalyzeFrame() = 0;
    // Laser Positioning: the grab buffer becomes the current frame, nothing else.
    virtual void ShowFrame() = 0;
    virtual RECT GetBeamArea() = 0;

    // ---- the views ----
    virtual unsigned GetClientCount() = 0;
    virtual UpdateClient* GetClient(unsigned i) = 0;
    // The due views of this tick (the document's list, which a view that unregisters while it
    // is told leaves at once) and their count.
    virtual std::span<CZelkView*> PendingViews() = 0;
    virtual int& PendingCount() = 0;
    // The document's video window, or nullptr.
    virtual CZelkView* GetLiveView() = 0;
    // Tells `view` at once (it redraws inside the tick).
    virtual void SendToView(CZelkView* view, unsigned code, std::uintptr_t wParam) = 0;
    // Writes `text` into the update-rate pane of the status bar.
    virtual void ShowUpdateRate(const QString& text) = 0;
    // Single Shot: collection off after the frame that reached the views.
    virtual void StopCollecting() = 0;
    // Laser Positioning keeps polling the camera until this says other work waits.
    virtual bool ShouldYield() = 0;
};

class CAcquisition {
public:
    explicit CAcquisition(CAcquisitionHost& host);

    // One acquisition tick (the posted tick and the main window's timers both call it). A tick
    // entered while one runs (from a view's handler) does nothing.
    void Tick();

    // Frames received since the last restart, and the rate over that time.
    void RestartRateMeasurement();
    std::uint32_t GetRateFrames() const { return m_nRateFrames; }
    // "DAQ rate is %.1f Hz." or "No DAQ rate can be computed at this time".
    QString RateMessage() const;

    // Ticks that processed a frame, shown as "%.2f upd/s".
    void RestartUpdateRate();
    std::uint32_t GetUpdateCount() const { return m_nUpdateCount; }
    QString UpdateRateText() const;
    void RefreshUpdatePane();

    // The beam area of the last WM_BEAMAREACHANGED. Empty at first, so the first views told
    // after construction hear of the area.
    RECT GetLastNotifiedArea() const { return m_rcLastNotifiedArea; }
    bool IsInTick() const { return m_bInTick; }

private:
    void AnalysisTick(bool singleShot);
    void LaserPositioningTick();
    bool PassesPulsedGate();
    // The views whose interval has run out, or with `everyEnabled` every enabled view.
    void CollectDueViews(bool everyEnabled);
    void NotifyViews();
    void CountUpdate();

    CAcquisitionHost& m_host;
    bool m_bInTick = false;
    RECT m_rcLastNotifiedArea{0, 0, 0, 0};
    std::uint32_t m_dwRateStart = 0;
    std::uint32_t m_nRateFrames = 0;
    std::uint32_t m_dwUpdateStart = 0;
    std::uint32_t m_nUpdateCount = 0;
};

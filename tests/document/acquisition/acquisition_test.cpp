// The acquisition loop: the tick's sequence against a fake camera and fake views, and the
// timer thread.
#include "framework/updatecodes.h"
#include "document/acquisition/acqtimer.h"
#include "document/acquisition/acquisition.h"
#include "support/testsupport.h"

#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using vantrel::test::FakeClock;
using Events = std::vector<std::string>;

namespace {

// Views the fake host only names; they are never dereferenced.
CZelkView* FakeView(std::uintptr_t n) { return reinterpret_cast<CZelkView*>(n * 16); }

std::string Name(CZelkView* v) { return "v" + std::to_string(reinterpret_cast<std::uintptr_t>(v) / 16); }

class FakeHost : public CAcquisitionHost {
public:
    bool collecting = true, ready = true;
    int hold = 0, mode = ACQ_ANALYSIS, trigger = 0;
    std::deque<bool> frames; // what successive retrieves find
    bool peakFound = true;
    std::array<int, 2> peakMax{100, 100};
    bool averageComplete = true;
    bool startSucceeds = true;
    RECT area{10, 10, 50, 50};
    std::vector<std::unique_ptr<UpdateClient>> clients;
    std::array<CZelkView*, MAX_UPDATE_CLIENTS + 1> pending{};
    int nPending = 0;
    CZelkView* live = nullptr;
    int yieldAfter = 1; // Laser Positioning polls this many times
    Events events;
    std::vector<bool> waited; // whether each retrieve might sleep on the camera
    QString pane;
    std::function<void(CZelkView*, unsigned)> onSend;

    void AddClient(std::uintptr_t n, bool enabled, unsigned intervalMs) {
        clients.push_back(std::make_unique<UpdateClient>(enabled, intervalMs, FakeView(n)));
    }
    // What a view's unregistering does to the due views of a running tick.
    void DropPending(CZelkView* v) {
        auto end = std::remove(pending.begin(), pending.begin() + nPending, v);
        nPending = int(end - pending.begin());
    }
    Events Take() { return std::exchange(events, {}); }

    bool IsCollecting() override { return collecting; }
    bool IsCameraReady() override { return ready; }
    int GetHoldCount() override { return hold; }
    int GetAcquisitionMode() override { return mode; }
    int GetTriggerMode() override { return trigger; }
    bool RetrieveFrame(bool wait) override {
        waited.push_back(wait);
        const bool got = !frames.empty() && frames.front();
        if (!frames.empty()) frames.pop_front();
        events.push_back(got ? "frame" : "none");
        return got;
    }
    bool StartAcquisition() override {
        events.push_back("start");
        return startSucceeds;
    }
    void ClearBeamFound() override { events.push_back("clear"); }
    bool FindBeamPeak(std::array<int, 2>* m) override {
        events.push_back("peak");
        *m = peakMax;
        return peakFound;
    }
    bool AverageFrame() override {
        events.push_back("average");
        return averageComplete;
    }
    void AcceptFrame() override { events.push_back("accept"); }
    void AnalyzeFrame() override { events.push_back("analyze"); }
    void ShowFrame() override { events.push_back("show"); }
    RECT GetBeamArea() override { return area; }
    unsigned GetClientCount() override { return unsigned(clients.size()); }
    UpdateClient* GetClient(unsigned i) override { return i < clients.size() ? clients[i].get() : nullptr; }
    std::span<CZelkView*> PendingViews() override { return pending; }
    int& PendingCount() override { return nPending; }
    CZelkView* GetLiveView() override { return live; }
    void SendToView(CZelkView* v, unsigned code, std::uintptr_t wParam) override {
        const char* what = code == WM_NEWDATA ? "newdata" : code == WM_BEAMAREACHANGED ? "area" : "other";
        events.push_back(std::string(what) + "(" + std::to_string(wParam) + ") " + Name(v));
        if (onSend) onSend(v, code);
    }
    void ShowUpdateRate(const QString& text) override { pane = text; }
    void StopCollecting() override {
        events.push_back("stop");
        collecting = false;
    }
    bool ShouldYield() override { return --yieldAfter <= 0; }
};

class Tick : public ::testing::Test {
protected:
    // A first tick announces the beam area once, so the next ones are plain updates.
    void AnnounceArea() {
        clock.Advance(5000);
        host.frames = {true};
        acq.Tick();
        host.Take();
    }
    FakeClock clock{1000};
    FakeHost host;
    CAcquisition acq{host};
};

const Events kProcessed = {"frame", "average", "accept", "analyze", "start"};

Events Concat(Events a, const Events& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(Tick, AFrameIsAnalysedAndOnlyTheDueViewsAreToldOfIt) {
    host.AddClient(1, true, 100);  // due after 95 ms
    host.AddClient(2, true, 1000); // not yet due
    host.AddClient(3, false, 100); // disabled
    AnnounceArea();

    clock.Advance(200);
    host.frames = {true};
    acq.Tick();
    EXPECT_EQ(host.Take(), Concat(kProcessed, {"newdata(2) v1"}));
    EXPECT_EQ(host.waited.back(), false); // the analysis tick never blocks
    EXPECT_EQ(host.nPending, 0);
    EXPECT_EQ(acq.GetRateFrames(), 2u);
    EXPECT_EQ(acq.GetUpdateCount(), 2u);

    // No frame ready: nothing else happens, and no new acquisition is started.
    clock.Advance(200);
    host.frames = {false};
    acq.Tick();
    EXPECT_EQ(host.Take(), (Events{"none"}));
    EXPECT_EQ(acq.GetUpdateCount(), 2u);
}

TEST_F(Tick, AMovedBeamAreaIsAnnouncedToEveryEnabledViewInsteadOfNewData) {
    host.AddClient(1, true, 100);
    host.AddClient(2, true, 1000);
    host.AddClient(3, false, 100);
    AnnounceArea();

    clock.Advance(200);
    host.area = RECT{20, 10, 60, 50};
    host.frames = {true};
    acq.Tick();
    EXPECT_EQ(host.Take(), Concat(kProcessed, {"area(4) v1", "area(4) v2"}));
    EXPECT_EQ(host.nPending, 0);
    EXPECT_EQ(acq.GetLastNotifiedArea(), host.area);

    // The area now stands: the next due view gets new data again.
    clock.Advance(200);
    host.frames = {true};
    acq.Tick();
    EXPECT_EQ(host.Take(), Concat(kProcessed, {"newdata(2) v1"}));
}

TEST_F(Tick, NoFrameIsTakenWhileHeldOffOrWithoutCamera) {
    struct Case {
        const char* what;
        std::function<void(FakeHost&)> set;
    };
    const Case cases[] = {
        {"updates held", [](FakeHost& h) { h.hold = 1; }},
        {"collection off", [](FakeHost& h) { h.collecting = false; }},
        {"camera not ready", [](FakeHost& h) { h.ready = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost h;
        h.AddClient(1, true, 10);
        c.set(h);
        h.frames = {true};
        CAcquisition a(h);
        clock.Advance(100);
        a.Tick();
        EXPECT_TRUE(h.events.empty());
        EXPECT_EQ(h.frames.size(), 1u);
        EXPECT_EQ(a.GetRateFrames(), 0u);
        EXPECT_FALSE(a.IsInTick());
    }
}

TEST_F(Tick, PulsedGateAndAveragingHoldFramesBack) {
    struct Case {
        const char* what;
        int trigger;
        bool found;
        std::array<int, 2> max;
        bool averageComplete;
        Events expected;
        bool processed;
    };
    const Events rejectedByGate = {"frame", "clear", "peak", "start"};
    const Events pulsedPass = {"frame", "clear", "peak", "average", "accept", "analyze", "start"};
    const Case cases[] = {
        {"CW passes without a peak search", 0, false, {0, 0}, true, kProcessed, true},
        {"external passes too", 2, false, {0, 0}, true, kProcessed, true},
        {"pulsed without a beam", 1, false, {500, 500}, true, rejectedByGate, false},
        {"pulsed, weaker profile below 32", 1, true, {500, 31}, true, rejectedByGate, false},
        {"pulsed, weaker profile at 32", 1, true, {32, 500}, true, pulsedPass, true},
        {"average still collecting", 0, true, {0, 0}, false, {"frame", "average", "start"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost h;
        h.trigger = c.trigger;
        h.peakFound = c.found;
        h.peakMax = c.max;
        h.averageComplete = c.averageComplete;
        h.frames = {true};
        CAcquisition a(h);
        a.Tick();
        EXPECT_EQ(h.events, c.expected);
        // Every received frame counts for the DAQ rate; only processed ones for the status pane.
        EXPECT_EQ(a.GetRateFrames(), 1u);
        EXPECT_EQ(a.GetUpdateCount(), c.processed ? 1u : 0u);
    }
}

TEST_F(Tick, SingleShotEndsCollectionOnlyAfterViewsWereTold) {
    host.mode = ACQ_SINGLESHOT;
    // No view registered: the frame is analysed, no new acquisition, collection stays on.
    host.frames = {true};
    acq.Tick();
    EXPECT_EQ(host.Take(), (Events{"frame", "average", "accept", "analyze"}));
    EXPECT_TRUE(host.collecting);

    host.AddClient(1, true, 10);
    clock.Advance(100);
    host.frames = {true};
    acq.Tick();
    EXPECT_EQ(host.Take(), (Events{"frame", "average", "accept", "analyze", "area(4) v1", "stop"}));
    EXPECT_FALSE(host.collecting);

    // The next shot reaches every enabled view, though none is due so soon after the last.
    host.AddClient(2, true, 1000);
    host.AddClient(3, false, 10);
    host.collecting = true;
    clock.Advance(1);
    host.frames = {true};
    acq.Tick();
    EXPECT_EQ(host.Take(), (Events{"frame", "average", "accept", "analyze", "newdata(2) v1", "newdata(2) v2", "stop"}));
    EXPECT_FALSE(host.collecting);
}

TEST_F(Tick, ATickEnteredFromAViewDoesNothingAndAClosedViewIsNotTold) {
    host.AddClient(1, true, 10);
    host.AddClient(2, true, 10);
    AnnounceArea();
    // While v1 redraws, the main window's timer runs a tick, and v2 closes.
    host.onSend = [&](CZelkView* v, unsigned) {
        if (v != FakeView(1)) return;
        host.frames.push_back(true);
        acq.Tick();
        host.DropPending(FakeView(2));
    };
    clock.Advance(100);
    host.frames = {true};
    acq.Tick();
    EXPECT_EQ(host.Take(), Concat(kProcessed, {"newdata(2) v1"}));
    EXPECT_EQ(host.frames.size(), 1u); // the nested tick took nothing
    EXPECT_EQ(host.nPending, 0);
}

TEST_F(Tick, LaserPositioningShowsEachFrameInTheVideoWindowOnly) {
    host.mode = ACQ_LASERPOS;
    host.AddClient(1, true, 10);
    host.live = FakeView(7);
    host.frames = {false, true, true};
    host.yieldAfter = 3;
    clock.Advance(100);
    acq.Tick();
    const Events shown = {"frame", "show", "newdata(2) v7", "start"};
    EXPECT_EQ(host.Take(), Concat(Concat({"none"}, shown), shown));
    // The polling sleeps on the camera between frames instead of spinning.
    EXPECT_EQ(std::exchange(host.waited, {}), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(acq.GetRateFrames(), 2u);
    EXPECT_EQ(acq.GetUpdateCount(), 2u);

    // A failed start ends the polling; without a video window nobody is told.
    host.live = nullptr;
    host.startSucceeds = false;
    host.frames = {true, true};
    host.yieldAfter = 10;
    acq.Tick();
    EXPECT_EQ(host.Take(), (Events{"frame", "show", "start"}));
}

TEST_F(Tick, RatesCountOverTheTimeSinceTheirRestart) {
    EXPECT_EQ(acq.RateMessage(), QStringLiteral("No DAQ rate can be computed at this time"));
    EXPECT_EQ(acq.UpdateRateText(), QStringLiteral("0.00 upd/s"));
    host.averageComplete = false; // received frames that the average holds back
    for (int i = 0; i < 3; ++i) {
        host.frames = {true};
        acq.Tick();
    }
    host.averageComplete = true;
    host.frames = {true};
    acq.Tick();
    clock.Advance(2000);
    EXPECT_EQ(acq.RateMessage(), QStringLiteral("DAQ rate is 2.0 Hz."));
    EXPECT_EQ(acq.UpdateRateText(), QStringLiteral("0.50 upd/s"));
    acq.RefreshUpdatePane();
    EXPECT_EQ(host.pane, QStringLiteral("0.50 upd/s"));

    // A rate read in the millisecond of its start is a number, not a division by zero.
    acq.RestartRateMeasurement();
    acq.RestartUpdateRate();
    host.frames = {true};
    acq.Tick();
    EXPECT_EQ(acq.RateMessage(), QStringLiteral("DAQ rate is 1000.0 Hz."));
    EXPECT_EQ(acq.UpdateRateText(), QStringLiteral("1000.00 upd/s"));
}

// ---- the timer thread ----

namespace {
template <class Condition>
bool WaitFor(Condition cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace

TEST(AcquisitionTimer, PostsOneTickAtATimeAndNoneWhileClosing) {
    std::atomic<bool> closing{false}, pending{false};
    std::atomic<int> posts{0};
    CAcquisitionTimer timer(
        closing, pending, [&] { ++posts; }, std::chrono::milliseconds(1));
    ASSERT_TRUE(timer.Start());
    EXPECT_TRUE(timer.IsRunning());
    ASSERT_TRUE(WaitFor([&] { return posts == 1; }));
    EXPECT_TRUE(pending);

    // Periods pass while the tick is not handled: no further post.
    const auto periods = timer.GetPeriods();
    ASSERT_TRUE(WaitFor([&] { return timer.GetPeriods() >= periods + 5; }));
    EXPECT_EQ(posts, 1);

    // The tick is handled: the next period posts again.
    pending = false;
    ASSERT_TRUE(WaitFor([&] { return posts == 2; }));

    closing = true;
    pending = false;
    const auto closingFrom = timer.GetPeriods();
    ASSERT_TRUE(WaitFor([&] { return timer.GetPeriods() >= closingFrom + 5; }));
    EXPECT_EQ(posts, 2);
    EXPECT_FALSE(pending);

    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    const auto stoppedAt = timer.GetPeriods();
    closing = false;
    std::this_thread::yield();
    EXPECT_EQ(timer.GetPeriods(), stoppedAt);
    EXPECT_EQ(posts, 2);
}

TEST(AcquisitionTimer, StopsAndStartsAgain) {
    std::atomic<bool> closing{false}, pending{false};
    std::atomic<int> posts{0};
    CAcquisitionTimer timer(closing, pending, [&] { ++posts; });
    timer.Stop(); // not running: nothing to do
    ASSERT_TRUE(timer.Start());
    ASSERT_TRUE(WaitFor([&] { return posts == 1; }));
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    pending = false;
    ASSERT_TRUE(timer.Start());
    ASSERT_TRUE(WaitFor([&] { return posts == 2; }));
    // The destructor joins the running thread.
}

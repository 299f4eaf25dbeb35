#pragma once
// The acquisition timer: a thread that wakes every period and, unless the document is closing
// or a tick is still waiting to be handled, marks a tick pending and posts it to the GUI
// thread. It does nothing else: the closing and tick-pending flags (atomic words the document
// owns) are all it shares with the GUI thread, and it takes no lock. At most one tick is
// outstanding; the GUI thread clears the pending flag when it handles the tick.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

class CAcquisitionTimer {
public:
    static constexpr std::chrono::milliseconds kDefaultPeriod{5};

    CAcquisitionTimer(std::atomic<bool>& closing, std::atomic<bool>& tickPending, std::function<void()> postTick,
                      std::chrono::milliseconds period = kDefaultPeriod);
    // Stops and joins the thread.
    ~CAcquisitionTimer();
    CAcquisitionTimer(const CAcquisitionTimer&) = delete;
    CAcquisitionTimer& operator=(const CAcquisitionTimer&) = delete;

    // Starts the thread when it is not running; false when it could not be started.
    bool Start();
    // Ends the thread within about one period and waits for it; no tick is posted afterwards.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }
    // Periods the thread has woken for since it was made (tests wait on it).
    std::uint64_t GetPeriods() const { return m_nPeriods.load(); }

private:
    void Run();

    std::atomic<bool>& m_bClosing;
    std::atomic<bool>& m_bTickPending;
    std::function<void()> m_postTick;
    std::chrono::milliseconds m_period;
    std::atomic<bool> m_bStop{false};
    std::atomic<std::uint64_t> m_nPeriods{0};
    std::thread m_thread;
};

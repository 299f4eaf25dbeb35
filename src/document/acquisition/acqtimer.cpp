#include "document/acquisition/acqtimer.h"

#include "platform/core/logging.h"

#include <system_error>

CAcquisitionTimer::CAcquisitionTimer(std::atomic<bool>& closing, std::atomic<bool>& tickPending,
                                     std::function<void()> postTick, std::chrono::milliseconds period)
    : m_bClosing(closing), m_bTickPending(tickPending), m_postTick(std::move(postTick)),
      m_period(period.count() > 0 ? period : kDefaultPeriod) {}

CAcquisitionTimer::~CAcquisitionTimer() { Stop(); }

bool CAcquisitionTimer::Start() {
    if (m_thread.joinable()) return true;
    m_bStop = false;
    try {
        m_thread = std::thread(&CAcquisitionTimer::Run, this);
    } catch (const std::system_error& e) {
        qCWarning(lcAcquisition).noquote()
            << "the acquisition timer could not start: error" << e.code().value() << e.what();
        return false;
    }
    return true;
}

void CAcquisitionTimer::Stop() {
    if (!m_thread.joinable()) return;
    m_bStop = true;
    m_thread.join();
}

void CAcquisitionTimer::Run() {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    while (!m_bStop.load()) {
        next += m_period;
        std::this_thread::sleep_until(next);
        // After a stall (a suspended machine) the timer goes on from now instead of catching up.
        const auto now = clock::now();
        if (now - next > 4 * m_period) next = now;
        if (m_bStop.load()) break;
        // exchange() sets the flag and tells whether a tick was already out: one tick at a time.
        if (!m_bClosing.load() && !m_bTickPending.exchange(true)) m_postTick();
        m_nPeriods.fetch_add(1);
    }
}

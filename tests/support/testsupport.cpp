/*
 * Implements the test helpers: ScriptedMessageBoxes routes every message box through a hook that
 * records the call and pops the next answer, and FakeClock points the clock source at one shared
 * counter. Each destructor restores the default hook or clock, not any earlier one, so nesting two
 * of a kind loses the outer.
 */
#include "support/testsupport.h"

#include "platform/core/msclock.h"

#include <QStringList>
#include <atomic>

namespace vantrel::test {

ScriptedMessageBoxes::ScriptedMessageBoxes(std::deque<int> a) : answers(std::move(a)) {
    // The hook captures `this`, which is why copying is deleted.
    SetMessageBoxHook([this](const MessageBoxCall& call) {
        calls.push_back(call);
        if (answers.empty()) return int(IDOK);
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    });
}

// Back to the test main's default: answer OK, never show a window.
ScriptedMessageBoxes::~ScriptedMessageBoxes() {
    SetMessageBoxHook([](const MessageBoxCall&) { return int(IDOK); });
}

QStringList ScriptedMessageBoxes::texts() const {
    QStringList out;
    for (const auto& c : calls) out << c.text;
    return out;
}

namespace {
std::atomic<std::uint32_t> g_now{0};
std::uint32_t FakeNow() { return g_now.load(); }
} // namespace

FakeClock::FakeClock(std::uint32_t start) {
    g_now = start;
    SetClockSource(&FakeNow);
}
FakeClock::~FakeClock() { SetClockSource(nullptr); }
void FakeClock::Set(std::uint32_t ms) { g_now = ms; }
// Unsigned addition, so the counter wraps past 2^32-1.
void FakeClock::Advance(std::uint32_t ms) { g_now += ms; }

} // namespace vantrel::test

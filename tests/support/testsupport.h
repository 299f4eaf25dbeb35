#pragma once
// Helpers every test may use: scripted message boxes and a hand-stepped clock.
#include "platform/ui/messagebox.h"

#include <QString>
#include <cstdint>
#include <deque>
#include <vector>

namespace vantrel::test {

// While alive, message boxes are answered from `answers` in order (IDOK once they run out)
// and recorded in `calls`.
class ScriptedMessageBoxes {
public:
    explicit ScriptedMessageBoxes(std::deque<int> answers = {});
    ~ScriptedMessageBoxes();
    ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
    ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

    std::vector<MessageBoxCall> calls;
    std::deque<int> answers;
    QStringList texts() const;
};

// While alive, NowMs() returns `now`, which the test sets and advances.
class FakeClock {
public:
    FakeClock(std::uint32_t start = 1000);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    void Set(std::uint32_t ms);
    void Advance(std::uint32_t ms);
};

} // namespace vantrel::test

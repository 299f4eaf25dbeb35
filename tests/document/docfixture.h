#pragma once
// Pieces the document's tests share: main-window timers that do nothing, and a view that
// records the hints it is sent.
#include "framework/windowtimers.h"
#include "framework/zelkview.h"

#include <cstdint>
#include <vector>

namespace docfixture {

class NullTimers : public CWindowTimers {
public:
    NullTimers() { SetMain(this); }
    ~NullTimers() override { SetMain(nullptr); }
    bool SetTimer(unsigned, unsigned) override { return true; }
    void KillTimer(unsigned) override {}
};

class RecordingView : public CZelkView {
public:
    std::vector<std::intptr_t> hints;
    void OnUpdate(CZelkView*, std::intptr_t hint) override { hints.push_back(hint); }
};

} // namespace docfixture

/*
 * Decides which frames of a constantly streaming device are delivered: Start and Stop open or
 * close the gate, the setters choose the mode, and TakeFrame is asked once per made frame, all
 * under one mutex.
 */
#include "platform/camerakit/simulatedcamera.h"

#include <cmath>

namespace camerakit {

void SimulatedGate::SetContinuous(bool continuous) {
    std::lock_guard lock(mutex_);
    continuous_ = continuous;
}

void SimulatedGate::SetTrigger(bool on, double rateHz, double now) {
    std::lock_guard lock(mutex_);
    // Switching the trigger on records the current pulse, so only a later pulse frees a frame: at
    // 10 Hz and now = 2.35 s this is pulse 23, and the next frame waits until 2.4 s.
    if (on && !trigger_) lastPulse_ = static_cast<long long>(std::floor(now * rateHz));
    trigger_ = on;
    rate_ = rateHz;
}

void SimulatedGate::Start() {
    std::lock_guard lock(mutex_);
    if (continuous_) running_ = true;
    else ++pending_;
}

void SimulatedGate::Stop() {
    std::lock_guard lock(mutex_);
    running_ = false;
    pending_ = 0;
}

bool SimulatedGate::TakeFrame(double now) {
    std::lock_guard lock(mutex_);
    if (!running_ && pending_ == 0) return false;
    if (trigger_) {
        // A frame needs a trigger pulse since the last frame.
        const long long pulse = static_cast<long long>(std::floor(now * rate_));
        if (pulse <= lastPulse_) return false;
        lastPulse_ = pulse;
    }
    // Outside continuous mode each delivered frame uses up one Start.
    if (!running_) --pending_;
    return true;
}

} // namespace camerakit

/*
 * Carries the buffer bookkeeping common to stream grabbers, and leaves the frame source to the
 * On... hooks and DeviceUsable that it calls. A buffer moves from Registered to Queued on
 * QueueBuffer. It becomes Ready when Deliver, a cancel or a loss posts its result on ready_, and
 * returns to Registered when RetrieveResult hands that result out; only Registered buffers may be
 * queued again or deregistered. mutex_ guards buffers_ and ready_, and cv_ wakes PollSource
 * whenever a result is posted. The nested NodeMap exposes MaxBufferSize and MaxNumBuffer as fields
 * of the grabber and derives Status from open_ and prepared_.
 */
#include "platform/camerakit/grabberbase.h"

#include <algorithm>

namespace camerakit {

GrabberBase::GrabberBase() : nodeMap_(*this) {}
GrabberBase::~GrabberBase() = default;

void GrabberBase::RequireOpen(const char* what) const {
    if (!open_) throw CameraError(std::string(what) + ": the stream grabber is not open", kErrorNotOpen);
}

void GrabberBase::Open() {
    if (!DeviceUsable()) throw CameraError("Stream grabber: the camera is not open", kErrorNotOpen);
    open_ = true;
}

// A prepared grab is finished first, so closing in the middle of a grab cancels its buffers and
// forgets them.
void GrabberBase::Close() {
    if (prepared_) FinishGrab();
    open_ = false;
}

void GrabberBase::PrepareGrab() {
    RequireOpen("PrepareGrab");
    if (prepared_) throw CameraError("PrepareGrab: the grab is already prepared", kErrorBadState);
    if (!DeviceUsable()) throw CameraError("PrepareGrab: the camera is gone", kErrorDeviceLost);
    if (maxBufferSize_ <= 0) throw CameraError("PrepareGrab: MaxBufferSize is not set", kErrorBadState);
    // Clears the previous grab's cancel and loss, which QueueBuffer and WaitForResult both read.
    canceled_ = false;
    lost_ = false;
    // OnPrepare runs before prepared_ is set, so if it throws, the grab stays unprepared and
    // PrepareGrab can be tried again.
    OnPrepare();
    prepared_ = true;
}

StreamBufferHandle GrabberBase::RegisterBuffer(void* buffer, std::size_t size) {
    if (!prepared_) throw CameraError("RegisterBuffer: the grab is not prepared", kErrorBadState);
    if (buffer == nullptr) throw CameraError("RegisterBuffer: no memory given", kErrorGeneric);
    // Example: with MaxBufferSize 4096, a 4000-byte buffer is refused; with MaxNumBuffer 4, a
    // fifth registration is refused.
    if (size < std::size_t(maxBufferSize_))
        throw CameraError("RegisterBuffer: the buffer is smaller than MaxBufferSize", kErrorOutOfRange);
    std::lock_guard lock(mutex_);
    if (std::int64_t(buffers_.size()) >= maxNumBuffer_)
        throw CameraError("RegisterBuffer: MaxNumBuffer buffers are registered already", kErrorOutOfRange);
    StreamBuffer& b = buffers_.emplace_back();
    b.data = buffer;
    b.size = size;
    return &b;
}

StreamBuffer* GrabberBase::Find(StreamBufferHandle h) {
    for (StreamBuffer& b : buffers_)
        if (&b == h) return &b;
    return nullptr;
}

void GrabberBase::DeregisterBuffer(StreamBufferHandle handle) {
    // After a loss the source may still hold the buffer: take it back before the caller's
    // memory is let go.
    if (lost_) OnStopSource();
    std::lock_guard lock(mutex_);
    StreamBuffer* b = Find(handle);
    if (b == nullptr) throw CameraError("DeregisterBuffer: unknown buffer", kErrorNotFound);
    // A buffer whose result has not been retrieved is Ready, not Registered, and is refused here
    // too.
    if (b->state != StreamBuffer::State::Registered)
        throw CameraError("DeregisterBuffer: the buffer is still queued", kErrorBadState);
    OnForget(*b);
    buffers_.remove_if([&](const StreamBuffer& x) { return &x == b; });
}

void GrabberBase::QueueBuffer(StreamBufferHandle handle, void* context) {
    if (!prepared_) throw CameraError("QueueBuffer: the grab is not prepared", kErrorBadState);
    StreamBuffer* b = nullptr;
    {
        std::lock_guard lock(mutex_);
        b = Find(handle);
        if (b == nullptr) throw CameraError("QueueBuffer: unknown buffer", kErrorNotFound);
        if (b->state != StreamBuffer::State::Registered)
            throw CameraError("QueueBuffer: the buffer is queued already", kErrorBadState);
        b->context = context;
        if (canceled_ || lost_) {
            // After a cancel or a loss the buffer comes straight back, so a waiting caller
            // never blocks on a grab that cannot deliver.
            GrabResult r;
            r.status = lost_ ? GrabStatus::Failed : GrabStatus::Canceled;
            r.errorCode = lost_ ? std::uint32_t(kErrorDeviceLost) : 0u;
            r.errorDescription = lost_ ? "The camera is gone" : "";
            r.handle = b;
            r.context = context;
            r.buffer = b->data;
            b->state = StreamBuffer::State::Ready;
            ready_.push_back(std::move(r));
            cv_.notify_all();
            return;
        }
        b->state = StreamBuffer::State::Queued;
        b->skip = false;
    }
    // OnQueue runs after the lock is released and after the state is Queued, so a frame for this
    // buffer that Deliver posts, taking mutex_ itself, is accepted.
    OnQueue(*b);
}

void GrabberBase::Deliver(StreamBuffer& buffer, GrabResult result) {
    std::lock_guard lock(mutex_);
    // A buffer already returned by a cancel or a loss is no longer Queued, so a late frame for it
    // is dropped.
    if (buffer.state != StreamBuffer::State::Queued) return;
    result.handle = &buffer;
    result.context = buffer.context;
    result.buffer = buffer.data;
    buffer.state = StreamBuffer::State::Ready;
    ready_.push_back(std::move(result));
    cv_.notify_all();
}

bool GrabberBase::RetrieveResult(GrabResult& result) {
    std::lock_guard lock(mutex_);
    if (ready_.empty()) return false;
    result = std::move(ready_.front());
    ready_.pop_front();
    // Back to Registered, so the buffer can be queued again or deregistered.
    if (StreamBuffer* b = Find(result.handle)) b->state = StreamBuffer::State::Registered;
    return true;
}

void GrabberBase::PollSource(std::chrono::milliseconds slice) {
    std::unique_lock lock(mutex_);
    // Wakes early when a result, a cancel or a loss arrives; otherwise it sleeps through the whole
    // slice.
    cv_.wait_for(lock, slice, [&] { return !ready_.empty() || canceled_ || lost_; });
}

bool GrabberBase::WaitForResult(unsigned timeoutMs) {
    using clock = std::chrono::steady_clock;
    const bool infinite = timeoutMs == kWaitInfinite;
    const auto deadline = clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // Signalled while a result waits, and from a cancel or a loss until the next
            // PrepareGrab.
            if (!ready_.empty() || canceled_ || lost_) return true;
            if (!prepared_) return false;
        }
        // Slices of at most 20 ms: timeoutMs 50 polls about 20, 20 and 10 ms, then the deadline
        // branch checks once more; kWaitInfinite keeps polling until a result arrives or the grab
        // is unprepared.
        auto slice = std::chrono::milliseconds(20);
        if (!infinite) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            if (left.count() <= 0) {
                // A zero timeout still polls once, with a zero slice, before answering.
                if (timeoutMs == 0) PollSource(std::chrono::milliseconds(0));
                std::lock_guard lock(mutex_);
                return !ready_.empty() || canceled_ || lost_;
            }
            slice = std::min(slice, left);
        }
        PollSource(slice);
    }
}

void GrabberBase::StopAll(GrabStatus status, std::uint32_t code, const char* text) {
    // The source is stopped before the lock is taken; only then are the buffers still Queued
    // returned with the given status.
    OnStopSource();
    std::lock_guard lock(mutex_);
    ReturnQueued(status, code, text);
}

void GrabberBase::ReturnQueued(GrabStatus status, std::uint32_t code, const char* text) {
    for (StreamBuffer& b : buffers_) {
        if (b.state != StreamBuffer::State::Queued) continue;
        GrabResult r;
        r.status = status;
        r.errorCode = code;
        r.errorDescription = text;
        r.handle = &b;
        r.context = b.context;
        r.buffer = b.data;
        b.state = StreamBuffer::State::Ready;
        ready_.push_back(std::move(r));
    }
    cv_.notify_all();
}

void GrabberBase::CancelGrab() {
    if (!prepared_) return;
    // Stays set until the next PrepareGrab, so later QueueBuffer calls come straight back
    // Canceled.
    canceled_ = true;
    StopAll(GrabStatus::Canceled, 0, "");
}

void GrabberBase::MarkLost() {
    // Unlike CancelGrab, this does not stop the source; DeregisterBuffer does that while lost_ is
    // set.
    lost_ = true;
    std::lock_guard lock(mutex_);
    ReturnQueued(GrabStatus::Failed, kErrorDeviceLost, "The camera is gone");
}

void GrabberBase::FinishGrab() {
    if (!prepared_) return;
    // Cancels first, then drops every unretrieved result and forgets every buffer, so no buffer or
    // result outlives the grab.
    canceled_ = true;
    StopAll(GrabStatus::Canceled, 0, "");
    OnFinish();
    std::lock_guard lock(mutex_);
    ready_.clear();
    for (StreamBuffer& b : buffers_) OnForget(b);
    buffers_.clear();
    prepared_ = false;
}

// Grabber node map --------------------------------------------------------------------------

bool GrabberBase::NodeMap::HasFeature(std::string_view name) const {
    return name == "MaxBufferSize" || name == "MaxNumBuffer" || name == "Status";
}

// Resolves a name to its field, or throws kErrorWrongKind for Status and kErrorNotFound otherwise;
// the other accessors call it first to get those errors.
std::int64_t* GrabberBase::NodeMap::Integer(std::string_view name) {
    if (name == "MaxBufferSize") return &g_.maxBufferSize_;
    if (name == "MaxNumBuffer") return &g_.maxNumBuffer_;
    if (name == "Status") throw CameraError("Stream grabber feature 'Status' is an enumeration", kErrorWrongKind);
    throw CameraError("Stream grabber feature '" + std::string(name) + "' not found", kErrorNotFound);
}

std::int64_t GrabberBase::NodeMap::GetInteger(std::string_view name) { return *Integer(name); }
std::int64_t GrabberBase::NodeMap::GetIntegerMin(std::string_view name) {
    Integer(name);
    return 1;
}
std::int64_t GrabberBase::NodeMap::GetIntegerMax(std::string_view name) {
    // MaxNumBuffer runs 1..64 and MaxBufferSize 1..2^31; Integer is still called so that an
    // unknown name throws instead of returning a range.
    return name == "MaxNumBuffer" ? (Integer(name), 64) : (Integer(name), std::int64_t(1) << 31);
}
void GrabberBase::NodeMap::SetInteger(std::string_view name, std::int64_t value) {
    std::int64_t* p = Integer(name);
    // Range first, then the prepared check: MaxNumBuffer 65 throws kErrorOutOfRange, and a valid
    // value throws kErrorAccess while a grab is prepared.
    if (value < GetIntegerMin(name) || value > GetIntegerMax(name))
        throw CameraError("Stream grabber feature '" + std::string(name) + "': value " + std::to_string(value) +
                              " out of range",
                          kErrorOutOfRange);
    if (g_.prepared_)
        throw CameraError("Stream grabber feature '" + std::string(name) + "' cannot change while a grab is prepared",
                          kErrorAccess);
    *p = value;
}
double GrabberBase::NodeMap::GetFloat(std::string_view name) {
    // No feature here is a float, so every name throws: not-found or wrong-kind from Integer
    // first, otherwise the integer error below.
    Integer(name);
    throw CameraError("Stream grabber feature '" + std::string(name) + "' is an integer", kErrorWrongKind);
}
void GrabberBase::NodeMap::SetFloat(std::string_view name, double) { GetFloat(name); }
std::string GrabberBase::NodeMap::GetEnum(std::string_view name) {
    if (name != "Status") {
        Integer(name);
        throw CameraError("Stream grabber feature '" + std::string(name) + "' is an integer", kErrorWrongKind);
    }
    return g_.prepared_ ? "Locked" : g_.open_ ? "Open" : "Closed";
}
void GrabberBase::NodeMap::SetEnum(std::string_view name, std::string_view) {
    // GetEnum checks the name first, so an integer feature throws kErrorWrongKind before the
    // read-only error is reached.
    GetEnum(name);
    throw CameraError("Stream grabber feature 'Status' is read-only", kErrorAccess);
}
void GrabberBase::NodeMap::Execute(std::string_view command) {
    throw CameraError("Stream grabber command '" + std::string(command) + "' not found", kErrorNotFound);
}

} // namespace camerakit

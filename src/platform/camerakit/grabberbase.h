#pragma once
// What every stream grabber of the kit shares: the registry of the caller's buffers, the queue
// of results, cancel and device loss, and the grabber's node map (MaxBufferSize, MaxNumBuffer,
// Status). A backend supplies where frames come from.
#include "platform/camerakit/camerakit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>

namespace camerakit {

struct StreamBuffer {
    enum class State { Registered, Queued, Ready };
    void* data = nullptr;
    std::size_t size = 0;
    State state = State::Registered;
    void* context = nullptr;
    void* backend = nullptr;       // the backend's own object for this buffer
    std::atomic<bool> skip{false}; // simulated camera: this fill is no frame
    std::atomic<int> simWidth{0}, simHeight{0};
};

class GrabberBase : public IStreamGrabber {
public:
    // What IDevice::GetStreamGrabber answers for a device with this one grabber.
    IStreamGrabber* AtIndex(std::size_t index) {
        if (index != 0)
            throw CameraError("GetStreamGrabber: no stream grabber " + std::to_string(index), kErrorNotFound);
        return this;
    }

    GrabberBase();
    ~GrabberBase() override;

    void Open() override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    INodeMap& GetNodeMap() override { return nodeMap_; }

    void PrepareGrab() override;
    StreamBufferHandle RegisterBuffer(void* buffer, std::size_t size) override;
    void DeregisterBuffer(StreamBufferHandle handle) override;
    void QueueBuffer(StreamBufferHandle handle, void* context) override;
    bool RetrieveResult(GrabResult& result) override;
    void CancelGrab() override;
    void FinishGrab() override;
    bool WaitForResult(unsigned timeoutMs) override;

    // The device went away: every queued buffer becomes a failed result, later queues fail at
    // once and a blocked wait ends. Any thread.
    void MarkLost();
    bool IsPrepared() const { return prepared_; }

protected:
    // Called with the grabber's lock not held, from the caller's thread.
    virtual bool DeviceUsable() const = 0;
    virtual void OnPrepare() {}
    virtual void OnQueue(StreamBuffer&) {}
    // Takes every buffer back from the source; no fill runs afterwards.
    virtual void OnStopSource() {}
    virtual void OnFinish() {}
    // The buffer is about to be forgotten (deregistered or dropped by FinishGrab).
    virtual void OnForget(StreamBuffer&) {}
    // Waits up to `slice` for the source to deliver; delivers through Deliver. The default
    // sleeps on the result queue.
    virtual void PollSource(std::chrono::milliseconds slice);

    // A buffer the source finished: moves it to the results.
    void Deliver(StreamBuffer& buffer, GrabResult result);
    StreamBuffer* Find(StreamBufferHandle h);
    std::size_t MaxBufferSize() const { return std::size_t(maxBufferSize_); }

    std::mutex mutex_;
    std::condition_variable cv_;

private:
    class NodeMap : public INodeMap {
    public:
        explicit NodeMap(GrabberBase& g) : g_(g) {}
        bool HasFeature(std::string_view name) const override;
        std::int64_t GetInteger(std::string_view name) override;
        std::int64_t GetIntegerMin(std::string_view name) override;
        std::int64_t GetIntegerMax(std::string_view name) override;
        void SetInteger(std::string_view name, std::int64_t value) override;
        double GetFloat(std::string_view name) override;
        double GetFloatMin(std::string_view name) override { return GetFloat(name); }
        double GetFloatMax(std::string_view name) override { return GetFloat(name); }
        void SetFloat(std::string_view name, double value) override;
        std::string GetEnum(std::string_view name) override;
        void SetEnum(std::string_view name, std::string_view symbol) override;
        void Execute(std::string_view command) override;

    private:
        std::int64_t* Integer(std::string_view name);
        GrabberBase& g_;
    };

    void StopAll(GrabStatus status, std::uint32_t code, const char* text);
    // Every queued buffer becomes a result with this status; the caller holds mutex_.
    void ReturnQueued(GrabStatus status, std::uint32_t code, const char* text);
    void RequireOpen(const char* what) const;

    NodeMap nodeMap_;
    // Read by CancelGrab and the waits from other threads than the one that opens and prepares.
    std::atomic<bool> open_{false};
    std::atomic<bool> prepared_{false};
    std::atomic<bool> canceled_{false};
    std::atomic<bool> lost_{false};
    std::int64_t maxBufferSize_ = 0;
    std::int64_t maxNumBuffer_ = 4;
    std::list<StreamBuffer> buffers_;
    std::deque<GrabResult> ready_;
};

} // namespace camerakit

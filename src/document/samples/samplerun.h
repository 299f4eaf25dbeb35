#pragma once
// The multi-sample run: a burst of frames taken as fast as the camera delivers them, on a
// worker thread, into a new temporary sample file.
//
// The worker shares only atomics and the GUI thread's event queue: it owns the camera through
// the grab calls it is given, its own frame buffer, its own file writer and the result, which
// the GUI thread reads only after joining it. It reports through `post` (called on the
// worker; it must do nothing but post to the GUI thread): after each stored frame with the
// number stored so far, and once at the end with SAMPLE_RUN_DONE. Cancel comes from the GUI
// thread: a flag the worker looks at between frames, and the grabber's own cancel, which ends
// a blocked retrieve.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

enum SampleStatus : int {
    SAMPLE_FINISHED = 0,     // every frame asked for is stored
    SAMPLE_NO_FILE = 1,      // the temporary file could not be created: nothing stored
    SAMPLE_FILE_ERROR = 2,   // writing or closing the file failed: the frames stored before stay
    SAMPLE_CAMERA_ERROR = 3, // a camera error or a cancel ended the run: nothing stored
};

// The camera calls of a run, made on the worker thread (Cancel on the GUI thread).
class ISampleGrab {
public:
    virtual ~ISampleGrab() = default;
    // Prepares the grab, sets continuous acquisition and starts it; false on a camera error.
    virtual bool Begin() = 0;
    // Waits without limit for the next frame; false when the grab failed or was cancelled.
    virtual bool Retrieve(std::uint16_t* dest, std::size_t bytes) = 0;
    // Stops the acquisition, sets single frames again and lets the grab go; errors dropped.
    virtual void End() = 0;
    // Ends a blocked Retrieve.
    virtual void Cancel() = 0;
};

struct SampleRunParams {
    int nSamples = 0;           // frames to take
    std::size_t frameBytes = 0; // W x H x 2
    std::string dir;            // where the new temporary file is made
};

struct SampleRunResult {
    int nStored = 0; // frames the new file holds
    int nStatus = SAMPLE_FINISHED;
    std::string path; // the new file, empty when none is kept
};

enum : int { SAMPLE_RUN_DONE = -1 };

class CSampleRun {
public:
    using Post = std::function<void(int nStored)>; // nStored, or SAMPLE_RUN_DONE

    CSampleRun(ISampleGrab& grab, Post post);
    // Cancels a run still going and waits for its worker.
    ~CSampleRun();
    CSampleRun(const CSampleRun&) = delete;
    CSampleRun& operator=(const CSampleRun&) = delete;

    // Starts the worker; false when one is still there.
    bool Start(SampleRunParams params);
    // A worker is there (running, or ended and not yet joined).
    bool Active() const { return m_worker.joinable(); }
    // GUI thread: asks the worker to stop and ends a blocked retrieve.
    void Cancel();
    // Waits for the worker to end and hands over its result (a default result when no worker
    // is there).
    SampleRunResult Join();
    // Frames stored so far (the progress the worker last posted).
    int Stored() const { return m_nStored.load(std::memory_order_relaxed); }

private:
    void Run();

    ISampleGrab& m_grab;
    Post m_post;
    SampleRunParams m_params;
    SampleRunResult m_result;
    std::atomic<bool> m_bCancel{false};
    std::atomic<int> m_nStored{0};
    std::thread m_worker;
};

/*
 * Takes a burst of frames on a worker thread. Start resets the shared state and launches Run,
 * which pulls frames through the grab interface, appends them to a new sample file and posts the
 * count after each one. Cancel sets a flag and cancels the grab. Join waits for the worker and
 * returns the result it wrote.
 */
#include "document/samples/samplerun.h"

#include "document/samples/samplefile.h"

#include <new>

CSampleRun::CSampleRun(ISampleGrab& grab, Post post) : m_grab(grab), m_post(std::move(post)) {}

CSampleRun::~CSampleRun() {
    if (!Active()) return;
    Cancel();
    Join();
}

bool CSampleRun::Start(SampleRunParams params) {
    if (Active()) return false;
    m_params = std::move(params);
    m_result = {};
    m_bCancel = false;
    m_nStored = 0;
    // Everything the worker reads is written before it starts.
    m_worker = std::thread([this] { Run(); });
    return true;
}

void CSampleRun::Cancel() {
    if (!Active()) return;
    m_bCancel = true;
    m_grab.Cancel();
}

SampleRunResult CSampleRun::Join() {
    if (!Active()) return {};
    m_worker.join();
    return m_result;
}

void CSampleRun::Run() {
    const auto finish = [&](int status, int stored, std::string path) {
        m_result.nStatus = status;
        m_result.nStored = stored;
        m_result.path = std::move(path);
        m_post(SAMPLE_RUN_DONE);
    };

    CSampleWriter file;
    std::vector<std::uint16_t> frame;
    try {
        // Whole pixels only: 614400 bytes make 307200 pixels. A failed allocation is reported like
        // a file that cannot be made.
        frame.resize(m_params.frameBytes / sizeof(std::uint16_t));
    } catch (const std::bad_alloc&) {
        finish(SAMPLE_NO_FILE, 0, {});
        return;
    }
    if (frame.empty() || !file.Create(m_params.dir, m_params.frameBytes)) {
        finish(SAMPLE_NO_FILE, 0, {});
        return;
    }

    // A cancel that came before the grab was prepared finds no grab to end: the flag stops the
    // run before the first retrieve.
    bool cameraOk = m_grab.Begin() && !m_bCancel;
    bool fileOk = true;
    for (int i = 0; cameraOk && i < m_params.nSamples; ++i) {
        cameraOk = !m_bCancel && m_grab.Retrieve(frame.data(), m_params.frameBytes);
        if (!cameraOk) break;
        if (!file.Append(frame.data())) {
            fileOk = false;
            break;
        }
        m_nStored.store(i + 1, std::memory_order_relaxed);
        m_post(i + 1);
    }
    // Called even when Begin failed or a cancel came first, so the camera is always put back to
    // single frames.
    m_grab.End();

    if (!cameraOk) {
        // A cancelled or failed run keeps no frame.
        file.Discard();
        finish(SAMPLE_CAMERA_ERROR, 0, {});
        return;
    }
    if (!file.Finish()) fileOk = false;
    // A file error after three appended frames keeps the file and reports three frames; only a
    // file with no whole frame is removed.
    if (file.Frames() == 0 && !fileOk) {
        file.Discard();
        finish(SAMPLE_FILE_ERROR, 0, {});
        return;
    }
    finish(fileOk ? SAMPLE_FINISHED : SAMPLE_FILE_ERROR, file.Frames(), file.Path());
}

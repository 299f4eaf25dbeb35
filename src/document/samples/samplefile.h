#pragma once
// The temporary sample file: stored frames back to back without any header. Frame p occupies
// bytes p x F to (p + 1) x F - 1, F being the bytes of one frame at the size the frames were
// taken at; each frame is kept exactly as the frame buffers hold a frame (16-bit pixels, rows
// bottom-up).
//
// No Qt and no GUI here: the multi-sample worker thread writes through CSampleWriter, the GUI
// thread reads and re-writes frames in place. Every call checks its result: a short write or
// a short read is an error, never a frame.
#include <cstddef>
#include <cstdint>
#include <string>

enum class SampleIo {
    Ok,
    NoFile, // the file cannot be opened
    Failed, // the file does not hold the whole frame, or the system reported an error
};

// Frame `pos` of `path` into `dest` (frameBytes). A negative position, a zero size or a file
// that ends inside the frame is Failed.
SampleIo ReadSampleFileFrame(const std::string& path, int pos, std::size_t frameBytes, void* dest);

// Writes frame `pos` of `path` in place (the file must exist); Failed unless every byte went.
SampleIo WriteSampleFileFrame(const std::string& path, int pos, std::size_t frameBytes, const void* src);

// How many frames of `frameBytes` a run may take with `freeBytes` free on the temporary
// volume: 80 % of the frames that fit, at most 512; 0 when the free space is unknown (< 0).
unsigned SampleCapacity(std::int64_t freeBytes, std::size_t frameBytes);

// Appends whole frames to a new private file. One thread uses it at a time.
class CSampleWriter {
public:
    CSampleWriter() = default;
    // A file neither finished nor discarded is discarded.
    ~CSampleWriter();
    CSampleWriter(const CSampleWriter&) = delete;
    CSampleWriter& operator=(const CSampleWriter&) = delete;

    // Creates "<dir>/Vantrel-<pid>-XXXXXX" with mkstemp (mode 0600), removed at exit. False when none can be made or
    // the frame size is 0.
    bool Create(const std::string& dir, std::size_t frameBytes);
    // Appends one frame. False on any error; the file is then cut back to the frames written
    // before, so it never holds part of a frame, and takes no more frames.
    bool Append(const void* frame);
    // Closes the file. False when the system reported an error on closing; Frames() then
    // counts only the whole frames the file is seen to hold.
    bool Finish();
    // Closes and removes the file.
    void Discard();

    int Frames() const { return frames_; }
    const std::string& Path() const { return path_; }

    // Tests make the write of frame `shortWriteAt` (counted from 0) stop half way, or the
    // close fail. Set before a writer is created; a writer keeps the faults it was made with.
    struct Faults {
        int shortWriteAt = -1;
        bool failClose = false;
    };
    static void SetFaults(Faults faults);

private:
    bool WriteAll(const char* data, std::size_t bytes);

    int fd_ = -1;
    std::string path_;
    std::size_t frameBytes_ = 0;
    int frames_ = 0;
    bool failed_ = false;
    bool finished_ = false;
    Faults faults_;
};

#pragma once
// Measurement documents without a camera (none is enabled), made at a 16 x 12 frame, with their
// temporary files in memory where the system allows. Most targets use one for every run, set
// back to a new document's record at that frame before each run; none costs full-size buffers.
#include "document/vantreldoc.h"

namespace fuzz {

class SmallDocument : public CVantrelDoc {
public:
    // A new document at the small frame (after PrepareProcess).
    SmallDocument() : CVantrelDoc(FrameSize{16, 12}) {}
    // One File Open reads a file into: the load makes its buffers at the file's size.
    explicit SmallDocument(Start start) : CVantrelDoc(FrameSize{16, 12}, start) {}
    // The process's document, made on the first call (after InitProcess).
    static SmallDocument& Get();
    // Once per process, before the first document: no camera interface, the temporary files
    // in memory where the system allows. Get() calls it; a target that makes documents of its
    // own calls it first.
    static void PrepareProcess();
    // A new document's record at a 16 x 12 frame, its buffers and background at that size.
    void Reset();

protected:
    QString OpenCameraFullName() override { return {}; }
    // Room for a few frames, as a small disk would have.
    std::int64_t GetTempFreeBytes() override { return 64 << 20; }
};

} // namespace fuzz

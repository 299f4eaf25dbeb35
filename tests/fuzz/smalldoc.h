#pragma once
// One measurement document for every run of a target, without a camera (none is enabled) and
// with its temporary files in memory where the system allows: set back to a new document's
// record at a small frame before each run, so a run costs no full-size buffers.
#include "document/vantreldoc.h"

namespace fuzz {

class SmallDocument : public CVantrelDoc {
public:
    // The process's document, made on the first call (after InitProcess).
    static SmallDocument& Get();
    // A new document's record at a 16 x 12 frame, its buffers and background at that size.
    void Reset();

protected:
    QString OpenCameraFullName() override { return {}; }
    // Room for a few frames, as a small disk would have.
    std::int64_t GetTempFreeBytes() override { return 64 << 20; }
};

} // namespace fuzz

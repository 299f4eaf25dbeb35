/*
 * Keeps one small document per process for the fuzz targets: PrepareProcess, guarded by a static,
 * empties the camera interface variable and points TMPDIR at a new temporary directory. Get runs
 * it, installs timers that accept every request and never fire, then makes the document once.
 * Reset returns that same document to a new record at 16 x 12.
 */
#include "smalldoc.h"

#include "framework/windowtimers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace fuzz {

namespace {
class NoTimers : public CWindowTimers {
public:
    bool SetTimer(unsigned, unsigned) override { return true; }
    void KillTimer(unsigned) override {}
};
} // namespace

void SmallDocument::PrepareProcess() {
    static const bool done = [] {
        qputenv("VANTREL_CAMERA_INTERFACES", "");
        // Static, so the directory, and TMPDIR pointing into it, stay valid until the process
        // ends.
        static QTemporaryDir tmp(QDir(QStringLiteral("/dev/shm")).exists()
                                     ? QStringLiteral("/dev/shm/vantrel-fuzz-XXXXXX")
                                     : QDir::tempPath() + QStringLiteral("/vantrel-fuzz-XXXXXX"));
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        return true;
    }();
    (void)done;
}

SmallDocument& SmallDocument::Get() {
    static SmallDocument* doc = [] {
        PrepareProcess();
        static NoTimers timers;
        CWindowTimers::SetMain(&timers);
        return new SmallDocument;
    }();
    return *doc;
}

void SmallDocument::Reset() {
    static_cast<CVantrelDocLSData&>(*this) = CVantrelDocLSData();
    m_nWidth = 16;
    m_nHeight = 12;
    m_rcBeamArea = {0, 0, 15, 11};
    // A run cannot go on without its buffers, so a failure here stops the process at once.
    if (TryAllocateBuffers() != AllocFailure::None || !AllocateBackground()) __builtin_trap();
}

} // namespace fuzz

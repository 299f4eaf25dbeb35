// The document's own load of its section, as File Open calls it on the file's new document:
// the record, the frames at the file's size, the energy entries, the stored samples into the
// temporary file, then the camera comparison, the buffers at the file's size, the beam area,
// the background and the analysis of the loaded frame. No camera is open (none is enabled);
// the first byte picks a data or a configuration file. One document serves every run, set back
// to a small frame first, so a run costs no full-size buffers.
#include "fuzzsupport.h"

#include "document/vantreldoc.h"
#include "framework/windowtimers.h"

#include <QDir>
#include <QTemporaryDir>

VANTREL_FUZZ_BLOCK_MUTATOR(1)

namespace {

class NoTimers : public CWindowTimers {
public:
    bool SetTimer(unsigned, unsigned) override { return true; }
    void KillTimer(unsigned) override {}
};

class LoadDoc : public CVantrelDoc {
public:
    // Back to a new document's record at a small frame.
    void Reset() {
        static_cast<CVantrelDocLSData&>(*this) = CVantrelDocLSData();
        m_nWidth = 16;
        m_nHeight = 12;
        m_rcBeamArea = {0, 0, 15, 11};
        if (TryAllocateBuffers() != AllocFailure::None || !AllocateBackground()) __builtin_trap();
    }

protected:
    QString OpenCameraFullName() override { return {}; }
    // Room for a few frames, as a small disk would have.
    std::int64_t GetTempFreeBytes() override { return 64 << 20; }
};

LoadDoc& Doc() {
    static LoadDoc* doc = [] {
        // No camera: the file is viewed without one, at its own size.
        qputenv("VANTREL_CAMERA_INTERFACES", "");
        static QTemporaryDir tmp(QDir(QStringLiteral("/dev/shm")).exists()
                                     ? QStringLiteral("/dev/shm/vantrel-fuzz-XXXXXX")
                                     : QDir::tempPath() + QStringLiteral("/vantrel-fuzz-XXXXXX"));
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        static NoTimers timers;
        CWindowTimers::SetMain(&timers);
        return new LoadDoc;
    }();
    return *doc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(true);
    if (size < 1) return 0;
    LoadDoc& doc = Doc();
    doc.Reset();
    const std::int32_t kind = data[0] % 2 == 0 ? FILEKIND_DATA : FILEKIND_CONFIG;
    fuzz::InputArchive input(data + 1, size - 1, kind);
    (void)doc.LoadSection(input.Context());
    return 0;
}

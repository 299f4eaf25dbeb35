// The document's own load of its section, as File Open calls it on the file's new document:
// the record, the frames at the file's size, the energy entries, the stored samples into the
// temporary file, then the camera comparison, the buffers at the file's size, the beam area,
// the background and the analysis of the loaded frame. No camera is open (none is enabled);
// the first byte picks a data or a configuration file.
#include "fuzzsupport.h"

#include "smalldoc.h"

VANTREL_FUZZ_BLOCK_MUTATOR(1)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(true);
    if (size < 1) return 0;
    fuzz::SmallDocument& doc = fuzz::SmallDocument::Get();
    doc.Reset();
    const std::int32_t kind = data[0] % 2 == 0 ? FILEKIND_DATA : FILEKIND_CONFIG;
    fuzz::InputArchive input(data + 1, size - 1, kind);
    (void)doc.LoadSection(input.Context());
    return 0;
}

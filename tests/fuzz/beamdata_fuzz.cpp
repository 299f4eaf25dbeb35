// The beam statistics window's section: the view base's block, its 712-byte record, the five
// statistics blocks and the four limit blocks, read by the window's reader with no window, as
// a file of this version brings them (first byte even) or one from before the limits.
#include "fuzzsupport.h"

#include "framework/datafile.h"
#include "views/beamstats/beamdataview.h"

VANTREL_FUZZ_BLOCK_MUTATOR(1)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(false);
    if (size < 1) return 0;
    // Version 0 stands for the files from before the limit blocks.
    const std::uint32_t version = data[0] % 2 == 0 ? DATAFILE_VERSION : 0;
    fuzz::InputArchive input(data + 1, size - 1);
    const auto read = ReadBeamDataSection(input.Context(), CZelkViewData(), CBeamDataData(), version);
    if (read && !read->record.IsUsable()) __builtin_trap();
    return 0;
}

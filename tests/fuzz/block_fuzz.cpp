// The block reader and the archive under it: blocks read one after another into records of
// every length the program reads, until one does not read.
#include "fuzzsupport.h"

#include <array>
#include <vector>

VANTREL_FUZZ_BLOCK_MUTATOR(0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(false);
    // The record lengths of the stored records: energy count, frame, view base, profile, energy
    // entry, the document's settings record, and a frame row of the default width.
    static constexpr std::array<std::size_t, 8> kLengths = {1, 4, 48, 60, 128, 320, 2400, 2 * 1280};
    fuzz::InputArchive input(data, size);
    std::vector<unsigned char> record(kLengths.back() + 16, 0xA5);
    for (std::size_t i = 0;; ++i) {
        const std::size_t length = kLengths[i % kLengths.size()];
        const std::uint16_t n = CDataCrc16::ReadBlock(input.Context(), record.data(), length);
        if (n == 0) break;
    }
    // What is left, through the exact readers.
    try {
        for (;;) input.Archive().ReadU32();
    } catch (const CArchiveEnd&) {}
    return 0;
}

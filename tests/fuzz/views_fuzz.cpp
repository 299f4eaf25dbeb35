// Every view window's section as a file brings it: the view base's block and the view's own
// blocks, read by the view's reader with no window. The first byte picks the window kind.
#include "fuzzsupport.h"
#include "sectionreaders.h"

#include "framework/windowkinds.h"

#include <iterator>

VANTREL_FUZZ_BLOCK_MUTATOR(1)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(false);
    if (size < 1) return 0;
    static constexpr int kKinds[] = {WK_RUDUROVFILE, WK_EDITNOTE,     WK_LIVE,      WK_GRAPHSTAT, WK_TARGET,
                                     WK_M2,          WK_SUMMARYGRAPH, WK_OI3DMODEL, WK_STATSUM};
    const int kind = kKinds[data[0] % std::size(kKinds)];
    fuzz::InputArchive input(data + 1, size - 1);
    (void)fuzz::ReadViewSection(kind, input.Context());
    return 0;
}

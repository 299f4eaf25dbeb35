// Every view window's section as a file brings it: the view base's block (placement,
// collection, resolution) and the view's own blocks. The first byte picks the window kind.
#include "fuzzsupport.h"
#include "viewhost.h"

#include <iterator>

VANTREL_FUZZ_BLOCK_MUTATOR(1)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(true);
    if (size < 1) return 0;
    static constexpr int kKinds[] = {WK_RUDUROVFILE, WK_EDITNOTE, WK_LIVE,        WK_GRAPHSTAT,
                                     WK_TARGET,      WK_M2,       WK_SUMMARYGRAPH};
    const int kind = kKinds[data[0] % std::size(kKinds)];
    fuzz::ViewHost host;
    CZelkView* view = host.Open(kind);
    fuzz::InputArchive input(data + 1, size - 1);
    view->LoadSection(input.Context());
    return 0;
}

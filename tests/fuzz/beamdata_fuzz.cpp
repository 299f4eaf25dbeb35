// The beam statistics window's section: the view base's block, its 712-byte record, the five
// statistics blocks and the four limit blocks, read into the window on a document of its own,
// then a sample taken and the table written out as Copy does.
#include "fuzzsupport.h"
#include "viewhost.h"

#include "views/beamstats/beamdataview.h"

VANTREL_FUZZ_BLOCK_MUTATOR(0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(true);
    fuzz::ViewHost host;
    CBeamData view;
    view.SetDocument(&host.Document());
    fuzz::InputArchive input(data, size);
    try {
        if (view.LoadSection(input.Context())) {
            view.TakeSample();
            (void)view.TableText();
        }
    } catch (const CFileError&) {}
    return 0;
}

// The 3D profile and contour window's section: the view base's block and the 472-byte record,
// read into a contour window on a document of its own (the surface graph needs OpenGL, so the
// contour role stands for both), then one scene built from what was read.
#include "fuzzsupport.h"
#include "viewhost.h"

#include "views/view3d/view3d.h"

VANTREL_FUZZ_BLOCK_MUTATOR(0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(true);
    fuzz::ViewHost host;
    C3dView view(WK_2DCONTOUR);
    view.SetDocument(&host.Document());
    fuzz::InputArchive input(data, size);
    try {
        if (view.LoadSection(input.Context())) view.BuildScene();
    } catch (const CFileError&) {}
    return 0;
}

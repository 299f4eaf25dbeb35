// The main frame's record of a data file and the window rectangle it brings, reached without a
// main window.
#include "fuzzsupport.h"

#include "framework/zelkframe.h"

VANTREL_FUZZ_BLOCK_MUTATOR(0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(false);
    fuzz::InputArchive input(data, size);
    CZelkFrameData record;
    if (CDataCrc16::ReadRecord(input.Context(), record) == 0) return 0;
    const QRect screen(0, 0, 1600, 1000);
    const RECT fit = CZelkFrame::FitRectToScreen(record.m_rcWindow, screen);
    // Whatever the file says, the window lands on the screen.
    if (fit.left < screen.left() || fit.top < screen.top() || fit.right > screen.right() + 1 ||
        fit.bottom > screen.bottom() + 1 || fit.right <= fit.left || fit.bottom <= fit.top)
        __builtin_trap();
    return 0;
}

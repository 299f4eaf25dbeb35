// The document's settings record and its energy-calibration entries, as a file's document
// section begins; a record that loads gives the levels the analysis takes from it.
#include "fuzzsupport.h"

#include "document/analysis/beamanalysis.h"
#include "document/files/docfile.h"
#include "document/energy/energycalibdata.h"
#include "document/vantreldocdata.h"

VANTREL_FUZZ_BLOCK_MUTATOR(0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(false);
    fuzz::InputArchive input(data, size);
    CVantrelDocLSData record;
    if (record.Load(input.Context())) {
        const FrameSize frame = RecordFrameSize(record);
        if (frame.width < 1 || frame.height < 1) __builtin_trap();
        (void)record.GetSensor();
        // The levels the analysis takes from the record's numbers, at the full scale.
        (void)FlatTopLevel(record.m_fFlatTopThreshold, 4095, 0);
    }
    unsigned char block[320];
    while (CDataCrc16::ReadBlock(input.Context(), block, sizeof block) == sizeof block)
        (void)CEnergyCalibDataLS::FromBlock(block);
    return 0;
}

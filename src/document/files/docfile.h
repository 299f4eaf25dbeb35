#pragma once
// The document's section of data and configuration files, after its section header:
//   the 2400-byte settings record;
//   the background frame, one block per row;
//   the number of energy-calibration entries (a 4-byte block), then one 320-byte block each;
//   data files only: the current frame, one block per row, then every stored sample in turn,
//   one block per row (the record's sample count says how many).
// Rows are stored top row first, W x 2 bytes each, W x H being the frame size after rotation.
// The frame buffers hold their rows bottom-up, so the file order is the reverse of theirs.
//
// Reading fills a DocSectionContent and leaves the document alone; the document takes the
// content over only once it was read whole.
#include "framework/datacrc16.h"
#include "document/energy/energycalibdata.h"
#include "document/frame/framegeometry.h"
#include "document/vantreldocdata.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// The frame size a record describes: its sensor size turned by its rotation.
FrameSize RecordFrameSize(const CVantrelDocLSData& record);

// Writes the rows of a bottom-up frame of `size`, top row first; a null frame writes zero rows
// of the same length. False when a block could not be written.
bool WriteFrameRows(DataFileContext* ctx, const std::uint16_t* frame, FrameSize size);

// Reads `size.height` rows, top row first, into a bottom-up frame. Every block must hold
// exactly W x 2 bytes; false on any other block (rows read before it stay).
bool ReadFrameRows(DataFileContext* ctx, std::uint16_t* frame, FrameSize size);

// What saving takes from the document. The frames hold record frame size pixels.
struct DocSectionSource {
    const CVantrelDocLSData* record = nullptr;
    const std::uint16_t* background = nullptr;
    std::span<const CEnergyCalibDataLS> energy;
    const std::uint16_t* current = nullptr;
    // Fills `dest` with stored sample `pos`; false when it could not be read (the reader has
    // told the user). The rows of a sample that could not be read are written as zeros.
    std::function<bool(int pos, std::uint16_t* dest)> readSample;
};

// Writes the blocks after the section header; false as soon as one cannot be written.
bool WriteDocumentSection(DataFileContext* ctx, const DocSectionSource& source);

// The section as read, frames bottom-up.
struct DocSectionContent {
    CVantrelDocLSData record;
    FrameSize size;
    std::vector<std::uint16_t> background;
    std::vector<CEnergyCalibDataLS> energy;
    std::vector<std::uint16_t> current; // data files only
};

enum class SectionRead {
    Read,     // everything up to the stored samples
    NoRecord, // the settings record block was missing, damaged or unusable
    Failed,   // a later block had the wrong length or was missing, or memory ran out
};

// Reads the record (starting from `record`, as CVantrelDocLSData::Load does), the background,
// the energy entries and, for data files, the current frame into `out`.
SectionRead ReadDocumentSection(DataFileContext* ctx, const CVantrelDocLSData& record, DocSectionContent* out);

enum class SampleCopy {
    None,        // the record counts no samples
    Copied,      // every sample is in the temporary file
    NoSpace,     // the free space holds no more frames than there are samples: none were read
    ReadFailed,  // a sample block was wrong or memory ran out: the temporary file is unchanged
    WriteFailed, // the temporary file could not be written: it is unchanged
};

// Copies `count` stored samples (data files, after the current frame) into a new `tempFile`,
// which replaces the old one only when every sample was written. Sample s goes to the frame
// position `positions[s]` names (the entry list, 0..511), so the entries read back name the
// frames they named when saved; a list that names a frame twice is replaced by 0, 1, 2, ...
// (`positions` is then renumbered). `freeBytes` is the free space of its directory.
SampleCopy CopyStoredSamples(DataFileContext* ctx, FrameSize size, int count, std::int32_t* positions,
                             std::int64_t freeBytes, const QString& tempFile);

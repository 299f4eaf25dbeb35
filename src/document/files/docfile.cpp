/*
 * Reads and writes the document's section of data and configuration files as CRC-checked
 * CDataCrc16 blocks, and copies the stored samples into a temporary file. Every frame goes through
 * WriteFrameRows or ReadFrameRows, which use RowOffset to turn the buffers' bottom-up rows into
 * top-first file order. WriteDocumentSection writes the record, the background, the energy count
 * and entries, then, for data files, the current frame and each sample. ReadDocumentSection reads
 * in the same order into a DocSectionContent and stops before the samples, which follow in the
 * file for CopyStoredSamples. Running out of memory comes back as a failure result, not an
 * exception.
 */
#include "document/files/docfile.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Multiplying in size_t keeps large frames from overflowing int.
std::size_t PixelsOf(FrameSize size) { return std::size_t(size.width) * std::size_t(size.height); }

// Row r counted from the top of a bottom-up frame.
std::size_t RowOffset(FrameSize size, int r) { return std::size_t(size.height - 1 - r) * std::size_t(size.width); }

// A zeroed frame of `size`, or nothing when memory ran out.
std::unique_ptr<std::uint16_t[]> NewFrame(FrameSize size) {
    // The trailing () zero-fills the buffer; nothrow yields null instead of throwing.
    return std::unique_ptr<std::uint16_t[]>(new (std::nothrow) std::uint16_t[PixelsOf(size)]());
}

// Reports allocation failure as false so readers can return Failed.
bool Resize(std::vector<std::uint16_t>& v, std::size_t n) {
    try {
        v.assign(n, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

FrameSize RecordFrameSize(const CVantrelDocLSData& record) {
    return RotatedSize({record.m_nWidth, record.m_nHeight}, record.m_nRotation);
}

bool WriteFrameRows(DataFileContext* ctx, const std::uint16_t* frame, FrameSize size) {
    const std::size_t rowBytes = std::size_t(size.width) * sizeof(std::uint16_t);
    std::vector<std::uint16_t> zeros;
    // A single zero row is built only for a null frame and is reused for every row.
    if (!frame) zeros.assign(std::size_t(size.width), 0);
    for (int r = 0; r < size.height; ++r) {
        const std::uint16_t* row = frame ? frame + RowOffset(size, r) : zeros.data();
        if (CDataCrc16::WriteBlock(ctx, row, rowBytes) != rowBytes) return false;
    }
    return true;
}

bool ReadFrameRows(DataFileContext* ctx, std::uint16_t* frame, FrameSize size) {
    const std::size_t rowBytes = std::size_t(size.width) * sizeof(std::uint16_t);
    for (int r = 0; r < size.height; ++r)
        if (CDataCrc16::ReadBlock(ctx, frame + RowOffset(size, r), rowBytes) != rowBytes) return false;
    return true;
}

bool WriteDocumentSection(DataFileContext* ctx, const DocSectionSource& source) {
    // A null record or a failed record save stops the write before any frame data.
    if (!source.record || !source.record->Save(ctx)) return false;
    const FrameSize size = RecordFrameSize(*source.record);
    if (!WriteFrameRows(ctx, source.background, size)) return false;

    const std::int32_t count = static_cast<std::int32_t>(source.energy.size());
    if (CDataCrc16::WriteRecord(ctx, count) != sizeof count) return false;
    for (const CEnergyCalibDataLS& entry : source.energy) {
        CEnergyCalibDataLS block = entry;
        // Only the written copy gets m_nHeader zeroed; the document's entries keep theirs.
        block.m_nHeader = 0;
        if (CDataCrc16::WriteRecord(ctx, block) != sizeof block) return false;
    }

    // Configuration files end after the energy entries.
    if (ctx->nFileKind != FILEKIND_DATA) return true;
    if (!WriteFrameRows(ctx, source.current, size)) return false;
    // The record's sample count is clamped, so a negative count writes no samples and a count
    // above MAX_SAMPLES writes MAX_SAMPLES.
    const int samples = std::clamp<int>(source.record->m_nSamples, 0, MAX_SAMPLES);
    if (samples == 0) return true;
    const auto scratch = NewFrame(size);
    if (!scratch) return false;
    for (int s = 0; s < samples; ++s) {
        // A sample that cannot be read keeps its place in the file, as zeros.
        if (!source.readSample || !source.readSample(s, scratch.get()))
            std::fill_n(scratch.get(), PixelsOf(size), std::uint16_t(0));
        if (!WriteFrameRows(ctx, scratch.get(), size)) return false;
    }
    return true;
}

SectionRead ReadDocumentSection(DataFileContext* ctx, const CVantrelDocLSData& record, DocSectionContent* out) {
    // The record starts as the caller's copy, and Load fills it from the file.
    out->record = record;
    if (!out->record.Load(ctx)) return SectionRead::NoRecord;
    out->size = RecordFrameSize(out->record);
    const std::size_t pixels = PixelsOf(out->size);
    out->energy.clear();
    out->current.clear();
    // The frame size comes from the file: the section must hold its rows (the background's, and
    // a data file's current frame) before they size a buffer.
    const bool data = ctx->nFileKind == FILEKIND_DATA;
    // Example: width 100 and height 50 in a data file need (header + 200) × 50 × 2 bytes. A
    // negative BytesLeft means the size is unknown, and the check is skipped.
    const std::int64_t rowBlock = std::int64_t(sizeof(CrcBlockHeader)) + std::int64_t(out->size.width) * 2;
    const std::int64_t need = rowBlock * out->size.height * (data ? 2 : 1);
    const std::int64_t left = ctx->pArchive->BytesLeft();
    if (left >= 0 && left < need) return SectionRead::Failed;

    if (!Resize(out->background, pixels)) return SectionRead::Failed;
    if (!ReadFrameRows(ctx, out->background.data(), out->size)) return SectionRead::Failed;

    std::int32_t count = 0;
    // A count of zero or less reads no entries.
    if (CDataCrc16::ReadBlock(ctx, &count, sizeof count) != sizeof count) return SectionRead::Failed;
    for (std::int32_t i = 0; i < count; ++i) {
        unsigned char block[320];
        if (CDataCrc16::ReadBlock(ctx, block, sizeof block) != sizeof block) return SectionRead::Failed;
        const CEnergyCalibDataLS entry = CEnergyCalibDataLS::FromBlock(block);
        // A single entry with unusable numbers fails the whole section.
        if (!entry.HasUsableNumbers()) return SectionRead::Failed;
        try {
            out->energy.push_back(entry);
        } catch (const std::bad_alloc&) {
            return SectionRead::Failed;
        }
    }

    // For configuration files `current` stays empty.
    if (!data) return SectionRead::Read;
    if (!Resize(out->current, pixels)) return SectionRead::Failed;
    if (!ReadFrameRows(ctx, out->current.data(), out->size)) return SectionRead::Failed;
    return SectionRead::Read;
}

SampleCopy CopyStoredSamples(DataFileContext* ctx, FrameSize size, int count, std::int32_t* positions,
                             std::int64_t freeBytes, const QString& tempFile) {
    // No samples, or too little space, returns before anything is read from the context.
    if (count <= 0) return SampleCopy::None;
    count = std::min(count, int(MAX_SAMPLES));
    const std::int64_t frameBytes = std::int64_t(PixelsOf(size) * sizeof(std::uint16_t));
    // Example: a 1000 × 1000 frame is 2,000,000 bytes; with 1,000,000,000 bytes free that is 500
    // frames, so 500 samples still get NoSpace, because the free frames must outnumber the
    // samples.
    const std::int64_t frames = frameBytes > 0 && freeBytes > 0 ? freeBytes / frameBytes : 0;
    if (frames <= count) return SampleCopy::NoSpace;

    // Entries that name one frame twice would let one sample overwrite another: such a list
    // is read as the frames in order.
    std::vector<bool> named(MAX_SAMPLES, false);
    for (int s = 0; s < count; ++s) {
        const std::int32_t pos = positions[s];
        // A negative or too-large position also triggers renumbering, which overwrites the
        // caller's whole list with 0..count-1.
        if (pos < 0 || pos >= MAX_SAMPLES || named[std::size_t(pos)]) {
            for (int e = 0; e < count; ++e) positions[e] = e;
            break;
        }
        named[std::size_t(pos)] = true;
    }

    const auto frame = NewFrame(size);
    if (!frame) return SampleCopy::ReadFailed;
    QSaveFile file(tempFile);
    if (!file.open(QIODevice::WriteOnly)) return SampleCopy::WriteFailed;
    bool written = true;
    for (int s = 0; s < count; ++s) {
        // On a read failure the new file is discarded and `tempFile` keeps its old contents.
        if (!ReadFrameRows(ctx, frame.get(), size)) {
            file.cancelWriting();
            return SampleCopy::ReadFailed;
        }
        const std::int32_t pos = positions[s];
        // The offset is computed in 64 bits: position 3 × 2,000,000 bytes lands at 6,000,000.
        if (!file.seek(pos * frameBytes) ||
            file.write(reinterpret_cast<const char*>(frame.get()), frameBytes) != frameBytes) {
            written = false;
            break;
        }
    }
    // Only a successful commit replaces `tempFile`.
    if (!written || !file.commit()) return SampleCopy::WriteFailed;
    return SampleCopy::Copied;
}

#pragma once
// What every fuzz target shares: the input as an archive, the program's settings identity on a
// private store, a toolkit application for targets that need widgets, and the mutator that
// keeps block checksums right so the fuzzer gets past them.
//
// A target defines LLVMFuzzerTestOneInput and, when its input is made of CRC blocks, adds
//     VANTREL_FUZZ_BLOCK_MUTATOR(offset)
// where `offset` is the byte at which its records start (0 for a bare section, 40 for a whole
// data file). The same source is built as a libFuzzer program in the fuzz tree and as a corpus
// replay in the test tree.
#include "framework/archive.h"
#include "framework/datacrc16.h"

#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

// The input as a read-only device and an archive on it, for one run of a target.
class InputArchive {
public:
    InputArchive(const std::uint8_t* data, std::size_t size, std::int32_t fileKind = FILEKIND_DATA);
    CArchive& Archive() { return m_archive; }
    DataFileContext* Context() { return &m_ctx; }
    QBuffer& Device() { return m_buffer; }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    CArchive m_archive;
    DataFileContext m_ctx;
};

// The input read front to back as values of fixed widths, for targets whose input is a run of
// calls rather than a file: a value that reaches past the end takes the bytes that are left,
// and zeros for the rest.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_p(data), m_end(data + size) {}
    bool Empty() const { return m_p == m_end; }
    template <class T>
    T Take() {
        T v{};
        const std::size_t n = std::min<std::size_t>(sizeof v, std::size_t(m_end - m_p));
        std::memcpy(&v, m_p, n);
        m_p += n;
        return v;
    }
    std::uint8_t Byte() { return Take<std::uint8_t>(); }

private:
    const std::uint8_t* m_p;
    const std::uint8_t* m_end;
};

// Once per process: the "C" locale, the program's settings identity on a store in a private
// temporary directory, message boxes answered with OK, and (when `widgets`) a QApplication on
// the offscreen platform.
void InitProcess(bool widgets);

// Walks the records from `offset`: every 6-byte header with the block tag whose payload fits
// gets the payload's CRC, and the walk goes on after the payload; anything else moves the walk
// on by two bytes. Returns how many blocks were repaired.
std::size_t RepairBlockCrcs(std::uint8_t* data, std::size_t size, std::size_t offset);

// The custom mutator's work: libFuzzer's own mutation, then the CRC repair in nine runs of ten,
// so damaged checksums still reach the readers now and then.
std::size_t MutateWithBlockRepair(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed,
                                  std::size_t offset);

} // namespace fuzz

#ifdef VANTREL_FUZZING
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);
#define VANTREL_FUZZ_BLOCK_MUTATOR(offset)                                                                             \
    extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,          \
                                                   unsigned seed) {                                                    \
        return fuzz::MutateWithBlockRepair(data, size, maxSize, seed, (offset));                                       \
    }
#else
// The corpus replay runs inputs as they are: no mutation.
#define VANTREL_FUZZ_BLOCK_MUTATOR(offset)
#endif

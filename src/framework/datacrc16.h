#pragma once
// CRC-protected settings records. Every stored record is a plain struct of fixed-width
// little-endian fields deriving from CDataCrc16 (an empty base). A record is written as one
// block (tag 12, 16-bit length, CRC-16, payload) and read back so that a shorter record from an
// older file leaves the newer fields as they are, a longer one from a newer program fills the
// known fields, and a damaged block changes nothing.
#include "framework/archive.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "records are stored as they lie in memory");

// The file kinds a section reader or writer is working on.
enum : std::int32_t { FILEKIND_DATA = 19, FILEKIND_CONFIG = 20 };

// The argument of every section reader and writer of the data-file container.
struct DataFileContext {
    std::int32_t nFileKind = FILEKIND_DATA;
    CArchive* pArchive = nullptr;
    // Set by a block read that filled only the front of its record: the rest kept the values
    // the record had before, so what was read depends on the record it started from.
    bool bShortBlock = false;
};

struct SectionHeader {
    std::uint16_t kind;
    std::uint16_t reserved1; // 0xFFFF
    std::uint16_t reserved2; // 0xFFFF
};
static_assert(sizeof(SectionHeader) == 6);

struct CrcBlockHeader {
    std::uint16_t tag;    // WK_DATA
    std::uint16_t length; // payload bytes
    std::uint16_t crc;    // CRC-16 of the payload
};
static_assert(sizeof(CrcBlockHeader) == 6);

class CDataCrc16 {
public:
    // Blocks carry this tag (the window-kind number of "data").
    static constexpr std::uint16_t kBlockTag = 12;

    // CRC-16 (polynomial 0x1021 reflected, initial 0, no final XOR) over `length` bytes; the
    // count is taken modulo 65536, as the block header stores it.
    static std::uint16_t CalcCrc16(const void* data, std::size_t length);

    // Writes a section header; false when the archive failed.
    static bool WriteSectionHeader(DataFileContext* ctx, std::uint16_t kind);

    // Writes one block; returns the length, or 0 (nothing written, or the archive failed) for a
    // null pointer or a block that does not fit the 16-bit length (65536 bytes or more).
    static std::uint16_t WriteBlock(DataFileContext* ctx, const void* data, std::size_t length);

    // Reads one block into `record`; returns the stored length, or 0 for a wrong tag, a short
    // read, a CRC mismatch or length 0, leaving the record as it was. A device error is thrown
    // as CFileError.
    static std::uint16_t ReadBlock(DataFileContext* ctx, void* record, std::size_t recordLength);

    // The record pattern: the block is read into a copy of `record`, which is copied back only
    // when the read succeeded. Returns ReadBlock's result.
    template <class Record>
    static std::uint16_t ReadRecord(DataFileContext* ctx, Record& record) {
        static_assert(std::is_trivially_copyable_v<Record>);
        Record temp = record;
        const std::uint16_t n = ReadBlock(ctx, &temp, sizeof(Record));
        if (n != 0) record = temp;
        return n;
    }

    template <class Record>
    static std::uint16_t WriteRecord(DataFileContext* ctx, const Record& record) {
        static_assert(std::is_trivially_copyable_v<Record>);
        return WriteBlock(ctx, &record, sizeof(Record));
    }
};

/*
 * Computes a table-driven CRC-16 and uses it to frame settings records in the archive. A section
 * header is a kind followed by two 0xFFFF words; a block is a tag, a length and the payload's CRC,
 * then the payload. ReadBlock checks the tag, the full length and the CRC before touching the
 * caller's record, then copies at most the record's size.
 */
#include "framework/datacrc16.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned a = (i ^ (i << 4)) & 0xFF;
        t[i] = static_cast<std::uint16_t>(((a << 8) ^ (a << 3) ^ (a >> 4)) & 0xFFFF);
    }
    return t;
}
constexpr std::array<std::uint16_t, 256> kTable = MakeTable();

} // namespace

std::uint16_t CDataCrc16::CalcCrc16(const void* data, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint16_t crc = 0;
    // Only the low 16 bits of the count are hashed: 65537 bytes cover just the first byte.
    for (std::size_t n = length & 0xFFFF; n > 0; --n)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ *p++) & 0xFF]);
    return crc;
}

bool CDataCrc16::WriteSectionHeader(DataFileContext* ctx, std::uint16_t kind) {
    if (!ctx || !ctx->pArchive) return false;
    try {
        ctx->pArchive->WriteU16(kind);
        // The section walk tells a header from a block by these two 0xFFFF words.
        ctx->pArchive->WriteU16(0xFFFF);
        ctx->pArchive->WriteU16(0xFFFF);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::uint16_t CDataCrc16::WriteBlock(DataFileContext* ctx, const void* data, std::size_t length) {
    // The 16-bit length field holds at most 65535, so a longer payload is refused before anything
    // is written.
    if (!ctx || !ctx->pArchive || !data || length > 0xFFFF) return 0;
    try {
        ctx->pArchive->WriteU16(kBlockTag);
        ctx->pArchive->WriteU16(static_cast<std::uint16_t>(length));
        ctx->pArchive->WriteU16(CalcCrc16(data, length));
        ctx->pArchive->Write(data, length);
        return static_cast<std::uint16_t>(length);
    } catch (const std::exception&) {
        return 0;
    }
}

std::uint16_t CDataCrc16::ReadBlock(DataFileContext* ctx, void* record, std::size_t recordLength) {
    if (!ctx || !ctx->pArchive || !record) return 0;
    CArchive& ar = *ctx->pArchive;
    unsigned char head[6];
    if (ar.Read(head, sizeof head) != sizeof head) return 0;
    const std::uint16_t tag = static_cast<std::uint16_t>(head[0] | (head[1] << 8));
    const std::uint16_t length = static_cast<std::uint16_t>(head[2] | (head[3] << 8));
    const std::uint16_t crc = static_cast<std::uint16_t>(head[4] | (head[5] << 8));
    if (tag != kBlockTag) return 0;

    // The payload is read into a buffer first, so a damaged block leaves the record untouched.
    std::vector<unsigned char> payload(length);
    if (ar.Read(payload.data(), length) != length) return 0;
    if (CalcCrc16(payload.data(), length) != crc) return 0;
    // An empty payload passes the CRC check with a stored CRC of 0, so it is refused here.
    if (length == 0) return 0;
    // A 40-byte block read into a 64-byte record fills 40 bytes and sets bShortBlock; an 80-byte
    // block fills all 64 bytes and still returns 80.
    const std::size_t n = length < recordLength ? length : recordLength;
    if (length < recordLength) ctx->bShortBlock = true;
    std::copy(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n), static_cast<unsigned char*>(record));
    return length;
}

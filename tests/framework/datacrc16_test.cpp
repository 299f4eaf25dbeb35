/*
 * Tests CDataCrc16's block format by writing into and reading from an in-memory archive. Writer
 * and Reader wrap a QByteArray in a QBuffer, a CArchive and a data-file context, so written bytes
 * can be compared byte for byte and altered copies fed back in. The tests cover CRC check values,
 * the exact header and block layout, and size limits. They also cover stored records shorter or
 * longer than the in-memory one, damaged input, and a failing device.
 */
#include "framework/datacrc16.h"

#include <QBuffer>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Three 32-bit fields on a base that adds no size, as the static_assert confirms, so a 12-byte
// block written from a Rec matches its layout exactly.
struct Rec : CDataCrc16 {
    std::int32_t a = 1;
    std::int32_t b = 2;
    std::int32_t c = 3;
};
static_assert(sizeof(Rec) == 12);

// Members are declared in dependency order: the buffer wraps bytes, the archive wraps the buffer,
// the context wraps the archive. The buffer is opened in the body so every write lands in bytes.
struct Writer {
    QByteArray bytes;
    QBuffer buf{&bytes};
    CArchive ar{&buf, CArchive::Store};
    DataFileContext ctx{FILEKIND_DATA, &ar};
    Writer() { buf.open(QIODevice::WriteOnly); }
};

struct Reader {
    QByteArray bytes;
    QBuffer buf{&bytes};
    CArchive ar{&buf, CArchive::Load};
    DataFileContext ctx{FILEKIND_DATA, &ar};
    // The bytes are moved in before buf is constructed on top of them, so the reader sees exactly
    // the given input.
    explicit Reader(QByteArray b) : bytes(std::move(b)) { buf.open(QIODevice::ReadOnly); }
};

// Encodes one block and returns its raw bytes, checking that WriteBlock reports the full payload
// length.
QByteArray Block(const void* data, std::uint16_t len) {
    Writer w;
    EXPECT_EQ(CDataCrc16::WriteBlock(&w.ctx, data, len), len);
    return w.bytes;
}

} // namespace

TEST(Crc16, CheckValues) {
    // Empty input yields 0.
    EXPECT_EQ(CDataCrc16::CalcCrc16("123456789", 9), 0x2189);
    EXPECT_EQ(CDataCrc16::CalcCrc16("", 0), 0);
}

// Expected layout: the section header is kind 19 in two little-endian bytes followed by 0xFFFF
// twice. The block header is tag 12, length 9, then the CRC 0x2189 stored low byte first, followed
// by the payload.
TEST(CrcBlock, ExactBytesOfHeaderAndBlock) {
    Writer w;
    ASSERT_TRUE(CDataCrc16::WriteSectionHeader(&w.ctx, 19));
    ASSERT_EQ(CDataCrc16::WriteBlock(&w.ctx, "123456789", 9), 9);
    const QByteArray expected =
        QByteArray("\x13\x00\xff\xff\xff\xff", 6) + QByteArray("\x0c\x00\x09\x00\x89\x21", 6) + QByteArray("123456789");
    EXPECT_EQ(w.bytes.toHex(), expected.toHex());
}

TEST(CrcBlock, RefusesNullAndOversizedBlocks) {
    Writer w;
    // A null pointer is refused, and 65536 does not fit the 16-bit length field; both return 0 and
    // must leave the buffer empty, while 65535, the largest length, is accepted.
    EXPECT_EQ(CDataCrc16::WriteBlock(&w.ctx, nullptr, 4), 0);
    std::vector<char> big(65536, 'x');
    EXPECT_EQ(CDataCrc16::WriteBlock(&w.ctx, big.data(), big.size()), 0);
    EXPECT_TRUE(w.bytes.isEmpty());
    EXPECT_EQ(CDataCrc16::WriteBlock(&w.ctx, big.data(), 65535), 65535);
}

// ReadRecord copies min(stored length, sizeof record) bytes and returns the stored length. The
// 8-byte block fills a and b only. The 16-byte block fills all 12 bytes and skips its last 4,
// which the final ReadBlock proves by finding 77.
TEST(CrcBlock, ShorterEqualAndLongerStoredRecords) {
    const std::int32_t shortPayload[2] = {10, 20};
    const std::int32_t longPayload[4] = {100, 200, 300, 400};
    const std::int32_t next = 77;
    Rec full;
    full.a = 5;
    full.b = 6;
    full.c = 7;

    Reader r(Block(shortPayload, 8) + Block(&full, 12) + Block(longPayload, 16) + Block(&next, 4));
    Rec rec;
    // Preset so the test can see that the short record leaves the tail alone.
    rec.c = 99;
    EXPECT_EQ(CDataCrc16::ReadRecord(&r.ctx, rec), 8);
    EXPECT_EQ(rec.a, 10);
    EXPECT_EQ(rec.b, 20);
    EXPECT_EQ(rec.c, 99); // tail untouched

    EXPECT_EQ(CDataCrc16::ReadRecord(&r.ctx, rec), 12);
    EXPECT_EQ(rec.a, 5);
    EXPECT_EQ(rec.c, 7);

    EXPECT_EQ(CDataCrc16::ReadRecord(&r.ctx, rec), 16); // a newer, longer record: front only
    EXPECT_EQ(rec.a, 100);
    EXPECT_EQ(rec.b, 200);
    EXPECT_EQ(rec.c, 300);

    std::int32_t got = 0;
    EXPECT_EQ(CDataCrc16::ReadBlock(&r.ctx, &got, 4), 4); // read from the right place
    EXPECT_EQ(got, 77);
}

// Every damaged case must return 0 and leave rec unchanged byte for byte. positionedAfter marks
// the cases where the reader must still land on the following marker block.
TEST(CrcBlock, DamagedBlocksReadAsZeroAndChangeNothing) {
    Rec stored;
    stored.a = 50;
    stored.b = 60;
    stored.c = 70;
    const QByteArray good = Block(&stored, 12);
    const std::int32_t marker = 1234;
    const QByteArray after = Block(&marker, 4);

    struct Case {
        const char* name;
        QByteArray bytes;
        bool positionedAfter;
    };
    QByteArray wrongTag = good;
    // Tag 13 replaces the block tag 12.
    wrongTag[0] = 13;
    QByteArray flipped = good;
    // Byte 8 is the third payload byte after the 6-byte header, so only the CRC disagrees and the
    // length still lets the reader step past to the marker.
    flipped[8] = char(flipped[8] ^ 1);
    QByteArray badCrc = good;
    // Byte 4 is the CRC's low byte.
    badCrc[4] = char(badCrc[4] ^ 0x40);
    const Case cases[] = {
        {"wrong tag", wrongTag, false},
        {"changed payload byte", flipped + after, true},
        {"crc mismatch, longer record", badCrc, false},
        {"short payload", good.left(10), false},
        {"short header", good.left(4), false},
        {"empty", QByteArray(), false},
        {"length 0", Block("", 0) + after, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.bytes);
        Rec rec;
        const Rec before = rec;
        EXPECT_EQ(CDataCrc16::ReadRecord(&r.ctx, rec), 0);
        EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0);
        if (c.positionedAfter) {
            std::int32_t got = 0;
            EXPECT_EQ(CDataCrc16::ReadBlock(&r.ctx, &got, 4), 4);
            EXPECT_EQ(got, 1234);
        }
    }
    // A bare ReadBlock into a record that is shorter than the damaged block's payload.
    Reader r(badCrc);
    std::int32_t small = 9;
    // A bare ReadBlock with a 4-byte target against the 12-byte damaged block also returns 0 and
    // leaves the target untouched.
    EXPECT_EQ(CDataCrc16::ReadBlock(&r.ctx, &small, 4), 0);
    EXPECT_EQ(small, 9);
}

// Reading from a buffer that was never opened throws CFileError, unlike the 0 returned for damaged
// or missing data. Writes report the same failure as false or 0.
TEST(CrcBlock, DeviceErrorIsNotEndOfData) {
    QBuffer closed; // never opened: every read fails
    CArchive ar(&closed, CArchive::Load);
    DataFileContext ctx{FILEKIND_DATA, &ar};
    Rec rec;
    EXPECT_THROW(CDataCrc16::ReadBlock(&ctx, &rec, sizeof rec), CFileError);
    CArchive out(&closed, CArchive::Store);
    DataFileContext octx{FILEKIND_DATA, &out};
    EXPECT_FALSE(CDataCrc16::WriteSectionHeader(&octx, 10));
    EXPECT_EQ(CDataCrc16::WriteBlock(&octx, &rec, sizeof rec), 0);
}

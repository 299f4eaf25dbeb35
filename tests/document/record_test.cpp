// The document's settings record: its stored bytes, defaults, round trip through a CRC block,
// older and damaged records, and values that cannot be used.
#include "platform/core/cp1252.h"
#include "document/vantreldocdata.h"

#include <QBuffer>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The record's raw bytes including padding, so two records can be compared byte for byte.
QByteArray Bytes(const CVantrelDocLSData& d) { return QByteArray(reinterpret_cast<const char*>(&d), sizeof(d)); }

template <class T>
T At(const QByteArray& b, int offset) {
    // memcpy reads a value at any offset without relying on the buffer being aligned for T.
    T v;
    std::memcpy(&v, b.constData() + offset, sizeof(T));
    return v;
}

// The block is a 6-byte header followed by the record's bytes; the test below checks that layout.
QByteArray SaveRecord(const CVantrelDocLSData& d) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    CArchive ar(&buf, CArchive::Store);
    DataFileContext ctx{FILEKIND_DATA, &ar};
    EXPECT_TRUE(d.Save(&ctx));
    return bytes;
}

// A block of the record's first `length` bytes, as an older program wrote it.
QByteArray Block(const void* data, std::size_t length) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    CArchive ar(&buf, CArchive::Store);
    DataFileContext ctx{FILEKIND_DATA, &ar};
    // WriteBlock returns the number of payload bytes it wrote.
    EXPECT_EQ(CDataCrc16::WriteBlock(&ctx, data, length), length);
    return bytes;
}

// Unlike a whole section, the block is read from its first byte, with no header to skip.
bool LoadRecord(CVantrelDocLSData& d, QByteArray bytes) {
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    CArchive ar(&buf, CArchive::Load);
    DataFileContext ctx{FILEKIND_DATA, &ar};
    return d.Load(&ctx);
}

} // namespace

// The record is exactly 2400 bytes, and each default value must sit at its fixed offset, since
// files store these bytes as they are.
TEST(SettingsRecord, DefaultBytesAtTheirOffsets) {
    const QByteArray b = Bytes(CVantrelDocLSData());
    ASSERT_EQ(b.size(), 2400);
    struct I32 {
        int offset;
        std::int32_t value;
    };
    // Offsets 112 and 116 hold 1392 and 1040, and 2188 and 2192 the same values less one.
    for (const I32& f : std::initializer_list<I32>{
             {0, 1},       {4, 1},    {8, 0},    {12, 1},   {16, 1},      {32, 2},      {36, 0},   {112, 1392},
             {116, 1040},  {128, 0},  {2180, 0}, {2184, 0}, {2188, 1391}, {2192, 1039}, {2196, 0}, {2200, 0},
             {2204, 1},    {2208, 0}, {2212, 0}, {2220, 0}, {2236, 0},    {2240, 0},    {2244, 0}, {2248, 1391},
             {2252, 1039}, {2256, 0}, {2260, 0}, {2264, 0}, {2280, 0},    {2284, 0},    {2288, 0}, {2320, 0},
             {2368, 1},    {2372, 0}, {2376, 0}, {2384, 0}, {2388, 0},    {2392, 0},    {2396, 1}})
        EXPECT_EQ(At<std::int32_t>(b, f.offset), f.value) << "offset " << f.offset;
    struct F32 {
        int offset;
        float value;
    };
    for (const F32& f : std::initializer_list<F32>{{40, 1.0f},
                                                   {120, 6.45f},
                                                   {2216, 0.0f},
                                                   {2224, 0.0f},
                                                   {2228, 0.0f},
                                                   {2268, 0.0f},
                                                   {2272, 0.0f},
                                                   {2324, 632.8f},
                                                   {2328, 100.0f},
                                                   {2332, 0.0f},
                                                   {2336, 200.0f},
                                                   {2340, 5.0f},
                                                   {2344, 5.0f},
                                                   {2348, 5.0f},
                                                   {2352, 5.0f}})
        EXPECT_EQ(At<float>(b, f.offset), f.value) << "offset " << f.offset;
    EXPECT_EQ(At<double>(b, 24), 0.0);
    EXPECT_EQ(At<double>(b, 2296), 0.0);
    EXPECT_EQ(At<double>(b, 2312), 0.0);
    EXPECT_EQ(At<double>(b, 2360), 0.0);
    EXPECT_EQ(At<std::uint16_t>(b, 20), 0);
    EXPECT_EQ(At<std::int16_t>(b, 44), 0);
    EXPECT_EQ(At<std::int16_t>(b, 46), 0);
    EXPECT_EQ(At<std::uint16_t>(b, 124), 0);
    EXPECT_EQ(At<std::uint16_t>(b, 126), 4095);
    EXPECT_EQ(At<std::uint16_t>(b, 2232), 135);
    EXPECT_EQ(At<std::int16_t>(b, 2276), -1);
    EXPECT_EQ(At<std::int16_t>(b, 2304), 0);
    EXPECT_EQ(At<std::int16_t>(b, 2380), 0);
    EXPECT_EQ(At<std::int16_t>(b, 2382), 4095);
    // The sensor caption, NUL-padded, and the sample list all 0.
    EXPECT_EQ(b.mid(48, 64), QByteArray("9164 (2/3\")").leftJustified(64, '\0'));
    EXPECT_EQ(b.mid(132, 2048), QByteArray(2048, '\0'));
    // Padding is stored as zeros.
    for (auto [offset, size] : {std::pair{22, 2}, {2234, 2}, {2278, 2}, {2292, 4}, {2306, 6}, {2356, 4}})
        EXPECT_EQ(b.mid(offset, size), QByteArray(size, '\0')) << "padding at " << offset;
}

// A saved record must come back byte for byte, and its header must carry the length 2400 and the
// CRC-16 of the payload.
TEST(SettingsRecord, SavedBlockReadsBackIntoAnotherRecord) {
    CVantrelDocLSData saved;
    saved.m_nAcqMode = ACQ_ANALYSIS;
    saved.m_nWidth = 640;
    saved.m_nHeight = 480;
    saved.m_nRotation = 270;
    saved.m_nFlip = FLIP_VERTICAL;
    saved.m_nSamples = 3;
    saved.m_nSampleIndex[0] = 2;
    saved.m_nSampleIndex[2] = 1;
    saved.m_rcBeamArea = {10, 20, 300, 400};
    saved.m_fWavelength = 1064.0f;
    saved.m_nFitWeighting = 2;
    saved.m_bRuduRovpagation = 1;
    saved.SetSensor(QStringLiteral("9137 (1/2\")"));
    const QByteArray block = SaveRecord(saved);
    ASSERT_EQ(block.size(), 6 + 2400);
    // The first header word is 12 here; the next two are the payload length and its CRC.
    EXPECT_EQ(At<std::uint16_t>(block, 0), 12);
    EXPECT_EQ(At<std::uint16_t>(block, 2), 2400);
    EXPECT_EQ(At<std::uint16_t>(block, 4), CDataCrc16::CalcCrc16(&saved, sizeof(saved)));

    CVantrelDocLSData loaded;
    ASSERT_TRUE(LoadRecord(loaded, block));
    EXPECT_EQ(Bytes(loaded), Bytes(saved));
}

// Loading 2360 bytes fills only the fields they cover and then derives the newer fields from them.
TEST(SettingsRecord, OlderShorterRecordKeepsNewFieldsAndIsUpgraded) {
    // The record of a program from before the version marker: 2360 bytes.
    struct Case {
        std::int32_t dateStatus;
        std::int16_t gain, exposure;
        std::int32_t trigger, serial;
    };
    // With a valid calibration date the calibration gain, exposure, trigger and serial are taken
    // from the record's current ones; with DATE_NULL they get 0, 4095, 0 and 0 instead of 7, 500,
    // pulsed and 4711.
    for (const Case& c : {Case{DATE_VALID, 7, 500, TRIGGER_PULSED, 4711}, Case{DATE_NULL, 0, 4095, 0, 0}}) {
        SCOPED_TRACE(c.dateStatus);
        CVantrelDocLSData old;
        old.m_nThreshold = 37;
        old.m_nGain = 7;
        old.m_nExposure = 500;
        old.m_nTriggerMode = TRIGGER_PULSED;
        old.m_nCameraSerial = 4711;
        old.m_dtCalibrationStatus = c.dateStatus;
        old.m_bRuduRovpagation = 1; // lies in the older record: read as stored
        CVantrelDocLSData current;
        current.m_nThresholdMode = 2;
        current.m_nUserThreshold = 99;
        current.m_bTrackSettings = 1;
        current.m_nFitWeighting = 3;
        ASSERT_TRUE(LoadRecord(current, Block(&old, 2360)));
        EXPECT_EQ(current.m_nThreshold, 37);
        EXPECT_EQ(current.m_bRuduRovpagation, 1);
        EXPECT_EQ(current.m_dVersionMarker, 0.0);
        // The threshold mode becomes 1 and the noise threshold takes the old threshold of 37,
        // while the user threshold is reset to 0 although the record held 99 before.
        EXPECT_EQ(current.m_nThresholdMode, 1);
        EXPECT_EQ(current.m_nNoiseThreshold, 37);
        EXPECT_EQ(current.m_nUserThreshold, 0);
        EXPECT_EQ(current.m_nCalibGain, c.gain);
        EXPECT_EQ(current.m_nCalibExposure, c.exposure);
        EXPECT_EQ(current.m_nCalibTrigger, c.trigger);
        EXPECT_EQ(current.m_nCalibSerial, c.serial);
        EXPECT_EQ(current.m_bTrackSettings, 1); // beyond the old record: kept
        EXPECT_EQ(current.m_nFitWeighting, 0);  // preset for records without it
    }
}

// A record too short to hold the propagation fields turns the mode off but leaves the wavelength,
// which lies beyond it, untouched.
TEST(SettingsRecord, ShortRecordWithoutPropagationFieldsReadsPropagationOff) {
    CVantrelDocLSData old;
    CVantrelDocLSData current;
    current.m_bRuduRovpagation = 1;
    current.m_fWavelength = 800.0f;
    ASSERT_TRUE(LoadRecord(current, Block(&old, 2320)));
    EXPECT_EQ(current.m_bRuduRovpagation, 0);
    EXPECT_EQ(current.m_fWavelength, 800.0f);
}

// Each bad value is saved with a valid CRC, so only the loader's range checks can refuse it; a
// refused record must leave the target byte for byte as it was.
TEST(SettingsRecord, DamagedOrUnusableRecordChangesNothing) {
    using Mutate = std::function<void(CVantrelDocLSData&)>;
    const std::pair<const char*, Mutate> cases[] = {
        {"width 0", [](CVantrelDocLSData& d) { d.m_nWidth = 0; }},
        {"width beyond the largest side", [](CVantrelDocLSData& d) { d.m_nWidth = 16385; }},
        {"negative height", [](CVantrelDocLSData& d) { d.m_nHeight = -1040; }},
        {"sample count beyond the list", [](CVantrelDocLSData& d) { d.m_nSamples = 513; }},
        {"negative sample count", [](CVantrelDocLSData& d) { d.m_nSamples = -1; }},
        {"sample index outside the list",
         [](CVantrelDocLSData& d) {
             d.m_nSamples = 2;
             d.m_nSampleIndex[1] = 512;
         }},
        {"rotation 45", [](CVantrelDocLSData& d) { d.m_nRotation = 45; }},
        {"flip 3", [](CVantrelDocLSData& d) { d.m_nFlip = 3; }},
        // Numbers the analysis computes with: a flat-top threshold this large overflowed the
        // level taken from it.
        {"flat-top threshold 1.6e30", [](CVantrelDocLSData& d) { d.m_fFlatTopThreshold = 1.6e30f; }},
        {"flat-top threshold above the peak", [](CVantrelDocLSData& d) { d.m_fFlatTopThreshold = 1.01f; }},
        {"magnification NaN", [](CVantrelDocLSData& d) { d.m_fMagnification = std::nanf(""); }},
        {"magnification 0", [](CVantrelDocLSData& d) { d.m_fMagnification = 0.0f; }},
        {"pixel size negative", [](CVantrelDocLSData& d) { d.m_fPixelSize = -6.45f; }},
        {"calibration date infinite", [](CVantrelDocLSData& d) { d.m_dtCalibration = HUGE_VAL; }},
        {"user angle NaN", [](CVantrelDocLSData& d) { d.m_fUserAngle[1] = std::nanf(""); }},
        {"wavelength beyond the bench's", [](CVantrelDocLSData& d) { d.m_fWavelength = 1.0e7f; }},
        {"focal length infinite", [](CVantrelDocLSData& d) { d.m_fFocalLength = INFINITY; }},
        {"lens position 1e30", [](CVantrelDocLSData& d) { d.m_fLensPos = 1.0e30f; }},
        {"spot step NaN", [](CVantrelDocLSData& d) { d.m_fSpotStep[3] = std::nanf(""); }},
    };
    for (const auto& [name, mutate] : cases) {
        SCOPED_TRACE(name);
        CVantrelDocLSData bad;
        mutate(bad);
        CVantrelDocLSData current;
        // 17 differs from the default, so any field copied before the load is refused would show
        // in the comparison.
        current.m_nAverage = 17;
        const QByteArray before = Bytes(current);
        EXPECT_FALSE(LoadRecord(current, SaveRecord(bad)));
        EXPECT_EQ(Bytes(current), before);
    }
    // One changed payload byte.
    CVantrelDocLSData current;
    QByteArray block = SaveRecord(CVantrelDocLSData());
    // Flipping one bit in payload byte 300 breaks the CRC, so the load fails before any field is
    // looked at.
    block[6 + 300] = char(block[6 + 300] ^ 1);
    const QByteArray before = Bytes(current);
    EXPECT_FALSE(LoadRecord(current, block));
    EXPECT_EQ(Bytes(current), before);
    // Sample indices beyond the count are not used and not checked.
    CVantrelDocLSData unused;
    unused.m_nSamples = 1;
    unused.m_nSampleIndex[5] = 9999;
    // Only the first m_nSamples indices are checked, so 9999 in slot 5 with a count of 1 is
    // accepted.
    EXPECT_TRUE(LoadRecord(current, SaveRecord(unused)));
}

// The average is clamped to 1..1000, 0 and -5 becoming 1 and 5000 becoming 1000, and a caption
// filled to all 64 bytes loses its last byte to a NUL, keeping 63 characters.
TEST(SettingsRecord, LoadTerminatesTheCaptionAndBoundsTheAveraging) {
    for (auto [stored, expected] : {std::pair{0, 1}, {-5, 1}, {1000, 1000}, {5000, 1000}}) {
        CVantrelDocLSData in;
        std::memset(in.m_szSensor, 'A', sizeof(in.m_szSensor));
        in.m_nAverage = stored;
        CVantrelDocLSData out;
        ASSERT_TRUE(LoadRecord(out, SaveRecord(in)));
        EXPECT_EQ(out.m_nAverage, expected);
        EXPECT_EQ(out.m_szSensor[63], '\0');
        EXPECT_EQ(out.GetSensor(), QString(63, u'A'));
    }
}

TEST(Cp1252, CharacterFieldsHoldOneBytePerCharacter) {
    char field[8];
    // Each character is stored as one byte and the rest of the field is NUL-padded.
    StringToCp1252(QStringLiteral("µ²°€"), field, sizeof(field));
    EXPECT_EQ(QByteArray(field, 5), QByteArray("\xb5\xb2\xb0\x80\0", 5));
    EXPECT_EQ(Cp1252ToString(field, sizeof(field)), QStringLiteral("µ²°€"));
    // Characters the code page lacks, and text longer than the field.
    StringToCp1252(QStringLiteral("ab\u4e2dcdefghij"), field, sizeof(field));
    // A character the code page lacks becomes '?', and the text is cut to seven characters so the
    // last byte of the 8-byte field can be a NUL.
    EXPECT_EQ(QByteArray(field, 8), QByteArray("ab?cdef\0", 8));
    // A field without a NUL ends at its size.
    const char full[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(Cp1252ToString(full, 4), QStringLiteral("wxyz"));
}

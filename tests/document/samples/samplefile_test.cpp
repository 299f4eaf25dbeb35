// The temporary sample file: whole frames written and read back, short writes and reads as
// errors, the private file mode, and the capacity of a volume.
#include "document/samples/samplefile.h"

#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Each test frame is 24 by 16 pixels of 16-bit values, so kBytes is 384 * 2 = 768 bytes.
constexpr std::size_t kPixels = 24 * 16;
constexpr std::size_t kBytes = kPixels * 2;

// Each pixel is (seed * 131 + i * 7) masked to 12 bits, so different seeds give different frames:
// pixel 0 is 0 for seed 0 and 131 for seed 1. This lets a read-back tell frames 0, 1, 2 and 9
// apart.
std::vector<std::uint16_t> Frame(std::uint16_t seed) {
    std::vector<std::uint16_t> f(kPixels);
    for (std::size_t i = 0; i < kPixels; ++i) f[i] = std::uint16_t((seed * 131u + i * 7u) & 0xFFF);
    return f;
}

// Gives -1 when stat fails, which the tests use to check that a file has been removed.
off_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class SampleFile : public ::testing::Test {
protected:
    // The faults are set through a static call, so each test clears them here to keep them from
    // reaching the next test.
    void TearDown() override { CSampleWriter::SetFaults({}); }
    std::string Dir() const { return tmp.path().toStdString(); }
    QTemporaryDir tmp;
};
} // namespace

// Each case expects four fifths of the whole frames that fit, rounded down and capped at 512. For
// example, 100000000 / 2895360 gives 34 frames, and 34 * 0.8 gives 27. A case of 640 frames gives
// exactly 512, and 10 frames give 8.
TEST(SampleCapacity, IsFourFifthsOfTheFramesThatFitAtMost512) {
    const struct {
        std::int64_t freeBytes;
        std::size_t frameBytes;
        unsigned capacity;
    } cases[] = {
        {100000000, 1392u * 1040u * 2u, 27}, // 34 frames fit
        {640ll * 2895360, 2895360, 512},     // 512 exactly
        {100000ll * 2895360, 2895360, 512},
        {10 * 100, 100, 8},
        {99, 100, 0},
        {0, 100, 0},
        {-1, 100, 0}, // free space unknown
        {1000, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(SampleCapacity(c.freeBytes, c.frameBytes), c.capacity) << c.freeBytes;
}

TEST_F(SampleFile, FramesWrittenAreReadBackWholeFromAPrivateFile) {
    CSampleWriter writer;
    // The frame size is fixed by Create, and Append then takes only a pointer to one frame of that
    // size.
    ASSERT_TRUE(writer.Create(Dir(), kBytes));
    struct stat st {};
    ASSERT_EQ(::stat(writer.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(writer.Path().rfind(Dir() + "/Vantrel", 0), 0u);
    for (std::uint16_t i = 0; i < 3; ++i) ASSERT_TRUE(writer.Append(Frame(i).data()));
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(writer.Frames(), 3);
    // Three frames of 768 bytes make a file of 2304 bytes with no header.
    EXPECT_EQ(SizeOf(writer.Path()), off_t(3 * kBytes));

    std::vector<std::uint16_t> back(kPixels);
    for (std::uint16_t i = 0; i < 3; ++i) {
        ASSERT_EQ(ReadSampleFileFrame(writer.Path(), i, kBytes, back.data()), SampleIo::Ok);
        EXPECT_EQ(back, Frame(i));
    }
    // A frame in place: the others stay.
    ASSERT_EQ(WriteSampleFileFrame(writer.Path(), 1, kBytes, Frame(9).data()), SampleIo::Ok);
    ASSERT_EQ(ReadSampleFileFrame(writer.Path(), 1, kBytes, back.data()), SampleIo::Ok);
    EXPECT_EQ(back, Frame(9));
    ASSERT_EQ(ReadSampleFileFrame(writer.Path(), 2, kBytes, back.data()), SampleIo::Ok);
    EXPECT_EQ(back, Frame(2));
    ::unlink(writer.Path().c_str());
}

TEST_F(SampleFile, AReadThatCannotFillTheFrameIsAnError) {
    CSampleWriter writer;
    ASSERT_TRUE(writer.Create(Dir(), kBytes));
    ASSERT_TRUE(writer.Append(Frame(1).data()));
    ASSERT_TRUE(writer.Append(Frame(2).data()));
    ASSERT_TRUE(writer.Finish());
    const std::string path = writer.Path();
    // The file ends half way through frame 1.
    ASSERT_EQ(::truncate(path.c_str(), off_t(kBytes + kBytes / 2)), 0);
    std::vector<std::uint16_t> back(kPixels, 7);
    EXPECT_EQ(ReadSampleFileFrame(path, 1, kBytes, back.data()), SampleIo::Failed);
    EXPECT_EQ(ReadSampleFileFrame(path, 2, kBytes, back.data()), SampleIo::Failed);
    EXPECT_EQ(ReadSampleFileFrame(path, -1, kBytes, back.data()), SampleIo::Failed);
    EXPECT_EQ(ReadSampleFileFrame(path, 0, 0, back.data()), SampleIo::Failed);
    EXPECT_EQ(ReadSampleFileFrame(path, 0, kBytes, back.data()), SampleIo::Ok);
    // A missing path gives NoFile, while a file that is present but too short gives Failed.
    EXPECT_EQ(ReadSampleFileFrame(Dir() + "/gone", 0, kBytes, back.data()), SampleIo::NoFile);
    EXPECT_EQ(ReadSampleFileFrame("", 0, kBytes, back.data()), SampleIo::NoFile);
    EXPECT_EQ(WriteSampleFileFrame(Dir() + "/gone", 0, kBytes, back.data()), SampleIo::NoFile);
    ::unlink(path.c_str());
}

TEST_F(SampleFile, AShortWriteLeavesOnlyTheWholeFramesAndTakesNoMore) {
    // The short write happens on the third append (index 2). That append fails, and so does every
    // append after it.
    CSampleWriter::SetFaults({.shortWriteAt = 2});
    CSampleWriter writer;
    ASSERT_TRUE(writer.Create(Dir(), kBytes));
    EXPECT_TRUE(writer.Append(Frame(0).data()));
    EXPECT_TRUE(writer.Append(Frame(1).data()));
    EXPECT_FALSE(writer.Append(Frame(2).data()));
    EXPECT_FALSE(writer.Append(Frame(3).data()));
    EXPECT_EQ(writer.Frames(), 2);
    EXPECT_TRUE(writer.Finish());
    // Only the two whole frames remain, 1536 bytes, with no partial third frame.
    EXPECT_EQ(SizeOf(writer.Path()), off_t(2 * kBytes));
    ::unlink(writer.Path().c_str());
}

TEST_F(SampleFile, AFailedCloseCountsWhatTheFileHolds) {
    CSampleWriter::SetFaults({.failClose = true});
    CSampleWriter writer;
    ASSERT_TRUE(writer.Create(Dir(), kBytes));
    ASSERT_TRUE(writer.Append(Frame(0).data()));
    EXPECT_FALSE(writer.Finish());
    // Even after a failed Finish, the count still reports the one frame the file holds.
    EXPECT_EQ(writer.Frames(), 1);
    ::unlink(writer.Path().c_str());
}

TEST_F(SampleFile, AFileNotFinishedIsRemoved) {
    std::string discarded, dropped;
    {
        CSampleWriter writer;
        ASSERT_TRUE(writer.Create(Dir(), kBytes));
        discarded = writer.Path();
        // Discard deletes the file at once, so stat on that path then fails.
        writer.Discard();
        EXPECT_EQ(SizeOf(discarded), -1);
        ASSERT_TRUE(writer.Create(Dir(), kBytes));
        dropped = writer.Path();
        ASSERT_TRUE(writer.Append(Frame(0).data()));
    }
    // The writer left scope without Finish, and its file was removed.
    EXPECT_EQ(SizeOf(dropped), -1);
    CSampleWriter none;
    // Create fails for a missing directory and for a frame size of 0. Append fails on a writer
    // whose Create never succeeded.
    EXPECT_FALSE(none.Create(Dir() + "/no/such/dir", kBytes));
    EXPECT_FALSE(none.Create(Dir(), 0));
    EXPECT_FALSE(none.Append(Frame(0).data()));
}

// The frame store's arrays: every allocation leaves each of them zeroed over its whole length at
// the size asked for, whether the array was made again or kept from the size before, and a size
// that cannot be had leaves the store empty.
#include "document/frame/framestore.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every array of the store with its length at the store's present size.
struct Array {
    std::string name;
    void* data;
    std::size_t bytes;
};

std::vector<Array> Arrays(CFrameStore& s) {
    const std::size_t n = s.GetPixelCount();
    std::vector<Array> all = {
        {"grab", s.m_pGrabBuffer.get(), n * 2},
        {"current", s.m_pCurrentFrame.get(), n * 2},
        {"rotate", s.m_pRotateBuffer.get(), n * 2},
        {"sums", s.m_pSumBuffer.get(), n * 4},
        {"narrow", s.m_pNarrowSums.get(), n * 2},
        {"saved", s.m_pSavedFrame.get(), n * 2},
        {"work", s.m_pWorkImage.get(), n * 2},
        {"roi", s.m_pRoiImage.get(), n * 2},
        {"positions", s.m_pSpotPositions.get(), SPOT_COUNT * sizeof(float)},
    };
    for (int a = 0; a < 2; ++a) {
        const std::string axis = a == 0 ? " x" : " y";
        all.push_back({"profile" + axis, s.m_pProfile[a].get(), PROFILE_CAPACITY * 2});
        all.push_back({"work profile" + axis, s.m_pWorkProfile[a].get(), PROFILE_CAPACITY * 2});
        all.push_back({"gauss" + axis, s.m_pGaussFit[a].get(), PROFILE_CAPACITY * 2});
        all.push_back({"spot widths" + axis, s.m_pSpotWidths[a].get(), SPOT_COUNT * sizeof(float)});
        all.push_back({"fit" + axis, s.m_pFitCurve[a].get(), FIT_CURVE_POINTS * sizeof(float)});
    }
    return all;
}

// A store used for a while: every array written over, an average and a frame under way.
void Use(CFrameStore& s) {
    for (const Array& a : Arrays(s)) std::fill_n(static_cast<unsigned char*>(a.data), a.bytes, 0xA5);
    s.m_nAveraged = 7;
    s.m_bFrameTaken = true;
    s.m_nProfileLength = {3, 4};
}

} // namespace

TEST(FrameStore, EveryAllocationZeroesEveryArrayAtTheNewSize) {
    struct Case {
        const char* what;
        FrameSize size;
    };
    const FrameSize first{16, 12};
    for (const Case& c : {Case{"the same size", first}, Case{"the same pixels turned", {12, 16}},
                          Case{"fewer pixels", {5, 3}}, Case{"more pixels", {40, 30}}}) {
        SCOPED_TRACE(c.what);
        CFrameStore s;
        ASSERT_EQ(s.Allocate(first), AllocFailure::None);
        Use(s);
        ASSERT_EQ(s.Allocate(c.size), AllocFailure::None);
        EXPECT_EQ(s.GetBufferSize(), c.size);
        for (const Array& a : Arrays(s)) {
            ASSERT_NE(a.data, nullptr) << a.name;
            const auto* bytes = static_cast<const unsigned char*>(a.data);
            EXPECT_TRUE(std::all_of(bytes, bytes + a.bytes, [](unsigned char b) { return b == 0; })) << a.name;
        }
        EXPECT_EQ(s.m_nAveraged, 1);
        EXPECT_FALSE(s.m_bFrameTaken);
        EXPECT_EQ(s.m_nProfileLength, (std::array<std::uint16_t, 2>{PROFILE_CAPACITY, PROFILE_CAPACITY}));
        EXPECT_EQ(s.m_runSums.wide, s.m_pSumBuffer.get());
        EXPECT_EQ(s.m_runSums.narrow, s.m_pNarrowSums.get());
        EXPECT_EQ(s.m_runSums.count, s.GetPixelCount());
    }
}

TEST(FrameStore, ASizeWithoutPixelsLeavesTheStoreEmptyAndANewSizeFillsItAgain) {
    CFrameStore s;
    ASSERT_EQ(s.Allocate({16, 12}), AllocFailure::None);
    Use(s);
    for (FrameSize bad : {FrameSize{0, 12}, FrameSize{16, 0}, FrameSize{-3, 4}}) {
        EXPECT_EQ(s.Allocate(bad), AllocFailure::Buffer);
        EXPECT_EQ(s.GetPixelCount(), 0u);
        for (const Array& a : Arrays(s)) EXPECT_EQ(a.data, nullptr) << a.name;
        EXPECT_EQ(s.m_runSums.wide, nullptr);
    }
    ASSERT_EQ(s.Allocate({16, 12}), AllocFailure::None);
    for (const Array& a : Arrays(s)) EXPECT_NE(a.data, nullptr) << a.name;
}

// The frame-sized arrays, the background among them, start on a cache line, and those of 2 MB or
// more on a 2 MB page, at small sizes and at the camera's; a length too large to count in bytes
// is refused, not wrapped round.
TEST(FrameStore, FrameArraysStartOnCacheLinesAndLargeOnesOnLargePages) {
    for (FrameSize size : {FrameSize{16, 12}, FrameSize{1, 1}, FrameSize{1392, 1040}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        CFrameStore s;
        ASSERT_EQ(s.Allocate(size), AllocFailure::None);
        ASSERT_TRUE(s.AllocateBackground());
        const std::size_t n = s.GetPixelCount();
        const std::vector<Array> all = Arrays(s);
        std::vector<Array> frames(all.begin(), all.begin() + 8); // the frame-sized ones
        frames.push_back({"background", s.m_pBackground.get(), n * 2});
        for (const Array& a : frames) {
            const std::size_t align = a.bytes >= (std::size_t{2} << 20) ? std::size_t{2} << 20 : 64;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data) % align, 0u) << a.name;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(s.m_pBackground.get());
        EXPECT_TRUE(std::all_of(bytes, bytes + n * 2, [](unsigned char b) { return b == 0; }));
    }
    EXPECT_EQ(MakeFrameArray<std::uint32_t>(SIZE_MAX / 2), nullptr);
    EXPECT_EQ(MakeFrameArray<std::uint16_t>(0), nullptr);
}

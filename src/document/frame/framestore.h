#pragma once
// The document's frame store: every frame buffer shares one frame size (the sensor frame
// after rotation), and the profile, spot and fit arrays of the analysis live beside them.
#include "document/frame/frameaverage.h"
#include "document/frame/framegeometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

enum : int {
    PROFILE_CAPACITY = 16384, // samples of one profile
    SPOT_COUNT = 10,
    FIT_CURVE_POINTS = 1000,
};

// What the copy of a new frame out of the camera's buffer did.
struct NewFrame {
    bool received = false; // a frame came
    bool averaged = false; // the running average took it in the same pass
    bool maxKnown = false; // `max` is the largest pixel of the frame as it passes on
    std::uint16_t max = 0;
};

// The frame-sized arrays of the store start on a cache line, so that the per-frame passes'
// vectors start lines of them without a partial head; those of 2 MB or more start on a 2 MB page
// and ask the system for pages of that size, so that a pass over a frame walks one page table
// entry for every 2 MB instead of every 4 KB.
struct FrameArrayFree {
    void operator()(void* p) const;
};
template <class T>
using FrameArray = std::unique_ptr<T[], FrameArrayFree>;

// `n` zeroed elements laid out as above; empty when there is no memory for them.
template <class T>
FrameArray<T> MakeFrameArray(std::size_t n);

// What could not be had (the text the program ends with).
enum class AllocFailure { None, Profile, BeamWidth, Positions, Buffer };

class CFrameStore {
public:
    CFrameStore() = default;
    CFrameStore(const CFrameStore&) = delete;
    CFrameStore& operator=(const CFrameStore&) = delete;

    // Every array, all zeroed, for frames of `size` (an array whose length does not change is
    // kept and cleared); AllocFailure::None, or what could not be allocated (then the store is
    // left empty).
    AllocFailure Allocate(FrameSize size);
    void Free();
    // A zeroed background frame of the store's size; false when there is no memory for it.
    bool AllocateBackground();
    void FreeBackground();

    // The size every frame buffer was allocated for.
    FrameSize GetBufferSize() const { return m_bufferSize; }
    std::size_t GetPixelCount() const {
        return static_cast<std::size_t>(m_bufferSize.width) * static_cast<std::size_t>(m_bufferSize.height);
    }

    FrameArray<std::uint16_t> m_pGrabBuffer;                       // frame from the camera, oriented and averaged here
    FrameArray<std::uint16_t> m_pCurrentFrame;                     // the accepted frame the views and analysis read
    FrameArray<std::uint16_t> m_pRotateBuffer;                     // scratch of the quarter turns
    FrameArray<std::uint32_t> m_pSumBuffer;                        // averaging sums
    FrameArray<std::uint16_t> m_pNarrowSums;                       // the same while 16 bits hold them
    RunningSums m_runSums;                                         // which of the two the run is in
    FrameArray<std::uint16_t> m_pSavedFrame;                       // current frame kept while samples are shown
    FrameArray<std::int16_t> m_pWorkImage;                         // beam-area image for the beam library
    FrameArray<std::int16_t> m_pRoiImage;                          // energy-ROI image for the beam library
    FrameArray<std::uint16_t> m_pBackground;                       // background frame
    std::array<std::unique_ptr<std::int16_t[]>, 2> m_pProfile;     // shown profiles
    std::array<std::unique_ptr<std::int16_t[]>, 2> m_pWorkProfile; // profiles being computed
    std::array<std::unique_ptr<std::int16_t[]>, 2> m_pGaussFit;    // Gaussian-fit curves
    std::array<std::unique_ptr<float[]>, 2> m_pSpotWidths;         // SPOT_COUNT per axis
    std::array<std::unique_ptr<float[]>, 2> m_pFitCurve;           // FIT_CURVE_POINTS per axis
    std::unique_ptr<float[]> m_pSpotPositions;                     // SPOT_COUNT z positions
    std::array<std::uint16_t, 2> m_nProfileLength{};
    int m_nAveraged = 1; // frames summed so far in the running average
    // The current frame holds a picture: one taken from the camera, read from a file or shown
    // from the stored samples, not the zeros of new buffers. Exports of the frame need one.
    bool m_bFrameTaken = false;
    bool m_bSavedFrameTaken = false; // the same of the saved frame

private:
    FrameSize m_bufferSize{};
};

#include "document/frame/framestore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include <sys/mman.h>

namespace {
// `n` zeroed elements in `p`. An array that already has `n` (`had` elements, none when `p` is
// empty) is cleared where it is: a document made again at the same size, as every file's load
// makes it after the document's own start, costs no new memory. Any other is let go of before
// the new one is had, so the old and the new never have to fit at once.
template <class T>
bool Make(std::unique_ptr<T[]>& p, std::size_t n, std::size_t had) {
    if (p && had == n) {
        std::fill_n(p.get(), n, T{});
        return true;
    }
    p.reset();
    p.reset(new (std::nothrow) T[n]());
    return p != nullptr;
}

template <class T>
bool Make(FrameArray<T>& p, std::size_t n, std::size_t had) {
    if (p && had == n) {
        std::fill_n(p.get(), n, T{});
        return true;
    }
    p.reset();
    p = MakeFrameArray<T>(n);
    return p != nullptr;
}

constexpr std::size_t kLineBytes = 64;
constexpr std::size_t kLargePage = std::size_t{2} << 20;
} // namespace

void FrameArrayFree::operator()(void* p) const { std::free(p); }

template <class T>
FrameArray<T> MakeFrameArray(std::size_t n) {
    static_assert(std::is_trivial_v<T>);
    if (n == 0 || n > std::numeric_limits<std::size_t>::max() / sizeof(T) - kLargePage) return nullptr;
    const std::size_t bytes = n * sizeof(T);
    // A large array takes whole 2 MB pages (the last one partly unused), which the system may
    // then give it as such.
    const std::size_t align = bytes >= kLargePage ? kLargePage : kLineBytes;
    const std::size_t length = (bytes + align - 1) / align * align;
    void* p = std::aligned_alloc(align, length);
    if (!p) return nullptr;
#if defined(MADV_HUGEPAGE)
    // Only a wish: without it (or where the system refuses) the pages are the usual ones.
    if (align == kLargePage) madvise(p, length, MADV_HUGEPAGE);
#endif
    std::memset(p, 0, bytes);
    return FrameArray<T>(static_cast<T*>(p));
}

template FrameArray<std::uint16_t> MakeFrameArray<std::uint16_t>(std::size_t);
template FrameArray<std::uint32_t> MakeFrameArray<std::uint32_t>(std::size_t);
template FrameArray<std::int16_t> MakeFrameArray<std::int16_t>(std::size_t);

AllocFailure CFrameStore::Allocate(FrameSize size) {
    // What the arrays hold now: the analysis arrays have one length, the frame buffers the
    // store's pixel count.
    const std::size_t had = GetPixelCount();
    const auto fail = [this](AllocFailure f) {
        Free();
        return f;
    };
    for (int axis = 0; axis < 2; ++axis)
        if (!Make(m_pProfile[axis], PROFILE_CAPACITY, PROFILE_CAPACITY) ||
            !Make(m_pWorkProfile[axis], PROFILE_CAPACITY, PROFILE_CAPACITY) ||
            !Make(m_pGaussFit[axis], PROFILE_CAPACITY, PROFILE_CAPACITY))
            return fail(AllocFailure::Profile);
    m_nProfileLength = {PROFILE_CAPACITY, PROFILE_CAPACITY};
    for (int axis = 0; axis < 2; ++axis)
        if (!Make(m_pSpotWidths[axis], SPOT_COUNT, SPOT_COUNT) ||
            !Make(m_pFitCurve[axis], FIT_CURVE_POINTS, FIT_CURVE_POINTS))
            return fail(AllocFailure::BeamWidth);
    if (!Make(m_pSpotPositions, SPOT_COUNT, SPOT_COUNT)) return fail(AllocFailure::Positions);
    const std::size_t n = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    if (size.width < 1 || size.height < 1 || !Make(m_pGrabBuffer, n, had) || !Make(m_pRotateBuffer, n, had) ||
        !Make(m_pSumBuffer, n, had) || !Make(m_pNarrowSums, n, had) || !Make(m_pCurrentFrame, n, had) ||
        !Make(m_pSavedFrame, n, had))
        return fail(AllocFailure::Buffer);
    if (!Make(m_pWorkImage, n, had) || !Make(m_pRoiImage, n, had)) return fail(AllocFailure::Profile);
    m_bufferSize = size;
    m_runSums = {m_pSumBuffer.get(), m_pNarrowSums.get(), n};
    m_nAveraged = 1;
    m_bFrameTaken = false;
    return AllocFailure::None;
}

void CFrameStore::Free() {
    for (auto* a : {&m_pProfile, &m_pWorkProfile, &m_pGaussFit})
        for (auto& p : *a) p.reset();
    for (auto* a : {&m_pSpotWidths, &m_pFitCurve})
        for (auto& p : *a) p.reset();
    m_pSpotPositions.reset();
    m_pGrabBuffer.reset();
    m_pRotateBuffer.reset();
    m_pSumBuffer.reset();
    m_pNarrowSums.reset();
    m_runSums = {};
    m_pCurrentFrame.reset();
    m_pSavedFrame.reset();
    m_pWorkImage.reset();
    m_pRoiImage.reset();
    m_bufferSize = {};
    m_bFrameTaken = false;
}

bool CFrameStore::AllocateBackground() {
    // A new one whatever the old one's length, which the store does not follow.
    m_pBackground.reset();
    return Make(m_pBackground, GetPixelCount(), 0) && GetPixelCount() > 0;
}

void CFrameStore::FreeBackground() { m_pBackground.reset(); }

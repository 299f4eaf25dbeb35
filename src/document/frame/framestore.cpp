#include "document/frame/framestore.h"

#include <new>

namespace {
template <class T>
bool Make(std::unique_ptr<T[]>& p, std::size_t n) {
    p.reset(new (std::nothrow) T[n]());
    return p != nullptr;
}
} // namespace

AllocFailure CFrameStore::Allocate(FrameSize size) {
    Free();
    AllocFailure failure = AllocFailure::None;
    for (int axis = 0; axis < 2 && failure == AllocFailure::None; ++axis)
        if (!Make(m_pProfile[axis], PROFILE_CAPACITY) || !Make(m_pWorkProfile[axis], PROFILE_CAPACITY) ||
            !Make(m_pGaussFit[axis], PROFILE_CAPACITY))
            failure = AllocFailure::Profile;
    m_nProfileLength = {PROFILE_CAPACITY, PROFILE_CAPACITY};
    for (int axis = 0; axis < 2 && failure == AllocFailure::None; ++axis)
        if (!Make(m_pSpotWidths[axis], SPOT_COUNT) || !Make(m_pFitCurve[axis], FIT_CURVE_POINTS))
            failure = AllocFailure::BeamWidth;
    if (failure == AllocFailure::None && !Make(m_pSpotPositions, SPOT_COUNT)) failure = AllocFailure::Positions;
    const std::size_t n = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    if (failure == AllocFailure::None &&
        (size.width < 1 || size.height < 1 || !Make(m_pGrabBuffer, n) || !Make(m_pRotateBuffer, n) ||
         !Make(m_pSumBuffer, n) || !Make(m_pNarrowSums, n) || !Make(m_pCurrentFrame, n) || !Make(m_pSavedFrame, n)))
        failure = AllocFailure::Buffer;
    if (failure == AllocFailure::None && (!Make(m_pWorkImage, n) || !Make(m_pRoiImage, n)))
        failure = AllocFailure::Profile;
    if (failure != AllocFailure::None) {
        Free();
        return failure;
    }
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

bool CFrameStore::AllocateBackground() { return Make(m_pBackground, GetPixelCount()) && GetPixelCount() > 0; }

void CFrameStore::FreeBackground() { m_pBackground.reset(); }

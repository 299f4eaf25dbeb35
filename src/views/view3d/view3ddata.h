#pragma once
// The 3D profile and 2D contour window's settings record (472 bytes), one CRC block after the
// view base's block: the clip levels with their colours, the options, the role and the camera.
#include "framework/datacrc16.h"

#include <cstddef>
#include <cstdint>

struct C3dData : CDataCrc16 {
    static constexpr int kMaxLevels = 64;
    static constexpr int kDefaultLevelCount = 9;
    // The nine levels a new window (or a record without levels) gets, highest first, in tenths
    // of a percent, with their colours (0x00BBGGRR); the dB scale colours its nine levels alike.
    static const std::uint16_t kDefaultLevels[kDefaultLevelCount];
    static const std::uint32_t kDefaultColors[kDefaultLevelCount];

    explicit C3dData(int role = 3);

    std::uint16_t m_nLevelCount;
    std::uint16_t m_nPad1;
    std::int32_t m_nAreaWidthUm;
    std::int32_t m_nAreaHeightUm;
    std::int32_t m_bSolidSurface;
    std::uint16_t m_anLevels[kMaxLevels];
    std::uint32_t m_acrLevelColors[kMaxLevels];
    float m_fReserved1[3];
    float m_vCameraPosition[3];
    float m_vCameraAxis[3];
    float m_fCameraAngle;
    float m_fFocalDistance;
    std::int32_t m_bClipLegend;
    std::int32_t m_bFillContours;
    std::int32_t m_nRole; // 3 the 3D profile, 2 the 2D contour map
    double m_dReserved2;
    std::int32_t m_bLogScale;
    std::int32_t m_nPad2;

    // The camera a window of `role` starts with.
    void SetDefaultCamera(int role);
    void SetDefaultLevels();
    // Makes a record read from a file safe to use: a level count of 0 gives the default
    // levels, more than 64 is 64, the levels are sorted highest first, the role is 2 or 3,
    // camera values are finite.
    void Sanitize();
};
static_assert(sizeof(C3dData) == 472);
static_assert(offsetof(C3dData, m_nLevelCount) == 0);
static_assert(offsetof(C3dData, m_nAreaWidthUm) == 4);
static_assert(offsetof(C3dData, m_nAreaHeightUm) == 8);
static_assert(offsetof(C3dData, m_bSolidSurface) == 12);
static_assert(offsetof(C3dData, m_anLevels) == 16);
static_assert(offsetof(C3dData, m_acrLevelColors) == 144);
static_assert(offsetof(C3dData, m_fReserved1) == 400);
static_assert(offsetof(C3dData, m_vCameraPosition) == 412);
static_assert(offsetof(C3dData, m_vCameraAxis) == 424);
static_assert(offsetof(C3dData, m_fCameraAngle) == 436);
static_assert(offsetof(C3dData, m_fFocalDistance) == 440);
static_assert(offsetof(C3dData, m_bClipLegend) == 444);
static_assert(offsetof(C3dData, m_bFillContours) == 448);
static_assert(offsetof(C3dData, m_nRole) == 452);
static_assert(offsetof(C3dData, m_dReserved2) == 456);
static_assert(offsetof(C3dData, m_bLogScale) == 464);
static_assert(offsetof(C3dData, m_nPad2) == 468);

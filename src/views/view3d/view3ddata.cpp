/*
 * Builds and repairs the 3D window's settings record. The constructor normalises the role, then
 * fills in the role's default camera and the nine default levels. Sanitize is called on a record
 * read from a file: it restores defaults where counts, role or camera values are unusable, and
 * puts the level and colour arrays in descending order. SetDefaultCamera and SetDefaultLevels are
 * shared by both paths.
 */
#include "views/view3d/view3ddata.h"

#include <algorithm>
#include <cmath>
#include <utility>

const std::uint16_t C3dData::kDefaultLevels[kDefaultLevelCount] = {1000, 900, 750, 607, 500, 368, 250, 135, 50};
const std::uint32_t C3dData::kDefaultColors[kDefaultLevelCount] = {
    0x00FFFFFF, 0x000000FF, 0x0000FFFF, 0x000080FF, 0x0000A400, 0x00FF0000, 0x00FF3C9D, 0x00C600C6, 0x005E005E};

C3dData::C3dData(int role)
    : m_nLevelCount(0), m_nPad1(0), m_nAreaWidthUm(512), m_nAreaHeightUm(512), m_bSolidSurface(1), m_anLevels{},
      m_acrLevelColors{}, m_fReserved1{0.5235988f, 0.7853982f, 0.0f}, m_vCameraPosition{}, m_vCameraAxis{},
      m_fCameraAngle(0.0f), m_fFocalDistance(0.0f), m_bClipLegend(1), m_bFillContours(0), m_nRole(3), m_dReserved2(0.0),
      m_bLogScale(0), m_nPad2(0) {
    // Any role other than 2 becomes 3.
    m_nRole = role == 2 ? 2 : 3;
    SetDefaultCamera(m_nRole);
    SetDefaultLevels();
}

void C3dData::SetDefaultCamera(int role) {
    if (role == 2) {
        m_vCameraPosition[0] = 0.0f;
        m_vCameraPosition[1] = 0.0f;
        m_vCameraPosition[2] = 255.0f;
    } else {
        m_vCameraPosition[0] = -255.0f;
        m_vCameraPosition[1] = 255.0f;
        m_vCameraPosition[2] = 255.0f;
    }
    m_vCameraAxis[0] = m_vCameraAxis[1] = m_vCameraAxis[2] = 0.0f;
    m_fCameraAngle = 0.0f;
    const float* p = m_vCameraPosition;
    // The focal distance is the length of the position vector: role 2 gives 255, otherwise sqrt(3
    // × 255²) ≈ 441.7.
    m_fFocalDistance = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
}

void C3dData::SetDefaultLevels() {
    m_nLevelCount = kDefaultLevelCount;
    for (int i = 0; i < kMaxLevels; ++i) {
        m_anLevels[i] = i < kDefaultLevelCount ? kDefaultLevels[i] : 0;
        m_acrLevelColors[i] = i < kDefaultLevelCount ? kDefaultColors[i] : 0;
    }
}

void C3dData::Sanitize() {
    if (m_nLevelCount == 0) SetDefaultLevels();
    // The clamp comes before the copy so the loops below stay within the 64-entry arrays.
    if (m_nLevelCount > kMaxLevels) m_nLevelCount = kMaxLevels;
    // Highest level first, each with its own colour (a stable sort keeps equal levels' order).
    std::pair<std::uint16_t, std::uint32_t> levels[kMaxLevels];
    for (int i = 0; i < m_nLevelCount; ++i) levels[i] = {m_anLevels[i], m_acrLevelColors[i]};
    // Levels and colours move together as pairs. For example, levels {500, 900} become {900, 500},
    // and their colours swap with them.
    std::stable_sort(levels, levels + m_nLevelCount, [](const auto& a, const auto& b) { return a.first > b.first; });
    for (int i = 0; i < m_nLevelCount; ++i) {
        m_anLevels[i] = levels[i].first;
        m_acrLevelColors[i] = levels[i].second;
    }
    if (m_nRole != 2 && m_nRole != 3) m_nRole = 3;
    // A focal distance of zero or less also counts as unusable, and any bad value resets the whole
    // camera.
    bool finite = std::isfinite(m_fCameraAngle) && std::isfinite(m_fFocalDistance) && m_fFocalDistance > 0.0f;
    for (int i = 0; i < 3; ++i)
        finite = finite && std::isfinite(m_vCameraPosition[i]) && std::isfinite(m_vCameraAxis[i]);
    if (!finite) SetDefaultCamera(m_nRole);
}

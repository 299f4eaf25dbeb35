#pragma once
// The optics of the ten-spot beam-propagation attachment: the glass's refractive index at the
// laser wavelength and the distance of each of the ten spot images along the beam. The
// document measures with these positions and the simulated camera draws its spots at them, so
// both use this one definition. Pure C++, no Qt.
#include <array>

namespace mirovex {

inline constexpr int kSpotCount = 10;
inline constexpr float kMinSpotWavelengthNm = 180.0f;
inline constexpr float kMaxSpotWavelengthNm = 1500.0f;

// The refractive index of fused silica at `wavelengthNm`, linearly interpolated in the
// attachment's table (180 .. 1500 nm); below the table its first index, above it its last.
float FusedSilicaIndex(float wavelengthNm);

// The ten spot distances in mm for the lens at `lensPosMm` and the attachment's four spacing
// values; false, and all zeros, when the wavelength lies outside 180 .. 1500 nm.
bool SpotPositions(float wavelengthNm, float lensPosMm, const float spotStepMm[4], std::array<float, kSpotCount>& z);

} // namespace mirovex

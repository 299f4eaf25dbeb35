#include "platform/mirovex/spotoptics.h"

#include <cmath>
#include <iterator>

namespace mirovex {
namespace {

struct IndexEntry {
    float nm;
    float n;
};

// The attachment's glass, fused silica: wavelength (nm) and refractive index.
constexpr IndexEntry kFusedSilica[] = {
    {180.0f, 1.58529f},  {190.0f, 1.56572f},  {200.0f, 1.55051f},  {213.9f, 1.53431f},  {226.7f, 1.52275f},
    {230.2f, 1.52008f},  {239.9f, 1.51337f},  {248.3f, 1.50840f},  {265.2f, 1.50003f},  {275.3f, 1.49591f},
    {280.3f, 1.49404f},  {289.4f, 1.49099f},  {296.7f, 1.48873f},  {302.2f, 1.48719f},  {330.3f, 1.48054f},
    {340.4f, 1.47858f},  {351.1f, 1.47671f},  {361.1f, 1.47513f},  {365.0f, 1.47454f},  {404.7f, 1.46962f},
    {435.8f, 1.46669f},  {441.6f, 1.46622f},  {457.9f, 1.46498f},  {476.5f, 1.46372f},  {486.1f, 1.46313f},
    {488.0f, 1.46301f},  {496.5f, 1.46252f},  {514.5f, 1.46156f},  {532.0f, 1.46071f},  {546.1f, 1.46008f},
    {587.6f, 1.45846f},  {589.3f, 1.45840f},  {632.8f, 1.45702f},  {643.8f, 1.45670f},  {656.3f, 1.45637f},
    {694.3f, 1.45542f},  {706.5f, 1.45515f},  {786.0f, 1.45356f},  {820.0f, 1.45298f},  {830.0f, 1.45282f},
    {852.1f, 1.45247f},  {904.0f, 1.45170f},  {1014.0f, 1.45024f}, {1064.0f, 1.44963f}, {1100.0f, 1.44920f},
    {1200.0f, 1.44805f}, {1300.0f, 1.44692f}, {1400.0f, 1.44578f}, {1500.0f, 1.44462f},
};
static_assert(std::size(kFusedSilica) == 49);

// The spots are taken through the glass plates at 10 degrees.
constexpr float kTilt = 0.1745329201221466f;
// The first spot's distance behind the lens, mm.
constexpr float kFirstSpotMm = 206.68f;

} // namespace

float FusedSilicaIndex(float wavelengthNm) {
    const auto* first = std::begin(kFusedSilica);
    const auto* last = std::end(kFusedSilica);
    const auto* it = first;
    while (it != last && it->nm < wavelengthNm) ++it;
    if (it == first) return first->n;
    if (it == last) return (last - 1)->n;
    const IndexEntry& lo = *(it - 1);
    return lo.n + (it->n - lo.n) * (wavelengthNm - lo.nm) / (it->nm - lo.nm);
}

bool SpotPositions(float wavelengthNm, float lensPosMm, const float spotStepMm[4], std::array<float, kSpotCount>& z) {
    z.fill(0.0f);
    // A NaN wavelength fails both comparisons and is refused as well.
    if (!(wavelengthNm >= kMinSpotWavelengthNm && wavelengthNm <= kMaxSpotWavelengthNm)) return false;
    const float n = FusedSilicaIndex(wavelengthNm);
    // A: the lateral shift of the plate pair; B: the path through one plate.
    const float a = 5.05f * (n - 1.0f) / n;
    const float r = std::asin(std::sin(kTilt) / n);
    const float b = 10.1f / std::cos(r) / n;
    const float cosTilt = std::cos(kTilt);
    z[0] = lensPosMm + kFirstSpotMm;
    for (int k = 0; k < 4; ++k) {
        z[2 * k + 1] = z[2 * k] + b;
        z[2 * k + 2] = z[2 * k + 1] + (2.0f * spotStepMm[k] / cosTilt - a);
    }
    z[9] = z[8] + b;
    return true;
}

} // namespace mirovex

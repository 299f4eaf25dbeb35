#pragma once
// The video window's colour mapping: a row of counts to the colours of the 256-entry colour
// scale, the entry of a count being count / divisor (at most 255). A divisor that is a power of
// two (every full scale of 2^n - 1 counts gives one) is a shift, worked on whole vectors: 16
// pixels a step with AVX2 (the colours gathered from the 1 KB scale), 64 with AVX-512 VBMI
// (each colour byte looked up in its byte plane of the scale by byte permutes). Every version
// paints the same colours as the portable one.
#include <QRgb>

#include <array>
#include <cstdint>

namespace livecolor {

// The scale as the mapping reads it: the colours and their four byte planes.
struct Scale {
    std::array<QRgb, 256> colors{};
    alignas(64) std::array<std::array<std::uint8_t, 256>, 4> planes{}; // byte k of each colour
    int divisor = 1;
    int shift = -1;      // log2 of the divisor when it is a power of two, else -1
    bool opaque = false; // every colour has alpha 255

    Scale() = default;
    Scale(const std::array<QRgb, 256>& table, int divisor);
};

// dst[c] = colors[min(src[c] / divisor, 255)] for c in [0, n).
void MapRow(const Scale& scale, const std::uint16_t* src, int n, QRgb* dst);

// The versions this processor runs, for the tests that compare them: 0 portable, 1 AVX2,
// 2 AVX-512 VBMI. Runs() says whether the processor runs it within the kernels' present limit.
enum class Version { Portable, Avx2, Avx512Vbmi };
inline constexpr Version kVersions[] = {Version::Portable, Version::Avx2, Version::Avx512Vbmi};
bool Runs(Version v);
// "portable", "avx2", "avx512vbmi".
const char* Name(Version v);
void MapRowWith(Version v, const Scale& scale, const std::uint16_t* src, int n, QRgb* dst);

} // namespace livecolor

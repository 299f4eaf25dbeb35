#pragma once
// The video window's colour mapping: a row of counts to the colours of the 256-entry colour
// scale, the entry of a count being count / divisor (at most 255). A divisor that is a power of
// two (every full scale of 2^n - 1 counts gives one) is a shift, worked on whole vectors: 16
// pixels a step with AVX2, either gathering the colours from the 1 KB scale or, for a scale
// whose colour bytes run in straight lines over each 32 entries (every scale of the window's),
// computing each byte from its block's start and step, which byte shuffles look up; 64 pixels a
// step with AVX-512 VBMI (each colour byte looked up in its byte plane of the scale by byte
// permutes). Every version paints the same colours as the portable one; the fastest of those
// that can map the scale is taken, timed once on this processor.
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
    // Straight lines: colour byte k (0 blue, 1 green, 2 red) of entry 32 b + o is
    // step[b] * o + 4 * start4[b], limited to 0..255, with the step and the quarter start of
    // block b in bytes b and 8 + b of lines[k]; alpha is 255; the entries in `apart` (at most
    // kMaxApart) are not on the lines and take their colour as it is.
    static constexpr int kMaxApart = 4;
    bool linear = false;
    alignas(16) std::array<std::array<std::int8_t, 16>, 3> lines{};
    std::array<std::uint8_t, kMaxApart> apart{};
    int apartCount = 0;

    Scale() = default;
    Scale(const std::array<QRgb, 256>& table, int divisor);

private:
    void FindLines();
};

// dst[c] = colors[min(src[c] / divisor, 255)] for c in [0, n).
void MapRow(const Scale& scale, const std::uint16_t* src, int n, QRgb* dst);
// Asks for the counts of the row a caller maps next while it maps this one. A frame's rows lie
// bottom-up in memory, so the window's rows, taken top-down, go down through it a row at a time:
// an order the processor's own look-ahead does not follow, which left the mapping waiting for
// each row of a frame no longer in the cache.
void PrefetchRow(const std::uint16_t* src, int n);
// The function MapRow calls for `scale` now, for a caller that maps many rows.
using RowMapper = void (*)(const Scale& scale, const std::uint16_t* src, int n, QRgb* dst);
RowMapper MapperFor(const Scale& scale);

// The versions, for the tests and benchmarks that compare them: portable, AVX2 gathers, AVX2
// straight lines (scales without them take the gathers), AVX-512 VBMI. Runs() says whether the
// processor runs it within the kernels' present limit.
enum class Version { Portable, Avx2, Avx2Lines, Avx512Vbmi };
inline constexpr Version kVersions[] = {Version::Portable, Version::Avx2, Version::Avx2Lines, Version::Avx512Vbmi};
bool Runs(Version v);
// "portable", "avx2", "avx2lines", "avx512vbmi".
const char* Name(Version v);
void MapRowWith(Version v, const Scale& scale, const std::uint16_t* src, int n, QRgb* dst);
// The version MapRow takes for `scale` now.
Version Chosen(const Scale& scale);

} // namespace livecolor

#include "directpaint.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace directpaint {

namespace {

bool g_enabled = true;
int g_fills = 0;

bool IsIntegral(qreal v) { return v == std::floor(v); }

// The painter's own sampling of a line of `n` pixels drawn from `fraction` (0 <= fraction < 1)
// scaled by `scale`, read back from a line of indices it draws: the indices each device pixel
// from 0 shows, -1 where it shows none. Asked for only at ratios that are not whole numbers, and
// kept for the few geometries a window has. The line is a picture of `ratio` pixels a window
// pixel, drawn as such: the painter takes another path for those than for one of its own.
std::vector<int> Probe(int n, qreal scale, qreal fraction, qreal ratio) {
    struct Kept {
        int n = -1;
        qreal scale = 0, fraction = 0, ratio = 0;
        std::vector<int> samples;
    };
    static std::array<Kept, 8> kept;
    static std::size_t next = 0;
    for (const Kept& k : kept)
        if (k.n == n && k.scale == scale && k.fraction == fraction && k.ratio == ratio) return k.samples;
    constexpr QRgb kNone = 0xffffffffu;
    // Rows enough for the line to cover a device row however much it is made smaller.
    const int rows = 2 * std::max(1, int(std::ceil(1.0 / scale)));
    QImage indices(n, rows, QImage::Format_RGB32);
    for (int y = 0; y < rows; ++y) {
        auto* line = reinterpret_cast<QRgb*>(indices.scanLine(y));
        for (int i = 0; i < n; ++i) line[i] = 0xff000000u | QRgb(i);
    }
    indices.setDevicePixelRatio(ratio);
    const int width = int(std::ceil(fraction + n * scale)) + 2;
    QImage device(width, int(std::ceil(rows * scale)) + 1, QImage::Format_RGB32);
    device.fill(kNone);
    {
        QPainter q(&device);
        q.setTransform(QTransform::fromTranslate(fraction, 0).scale(scale * ratio, scale * ratio));
        q.drawImage(QPointF(0, 0), indices);
    }
    std::vector<int> samples(std::size_t(width), -1);
    const auto* shown = reinterpret_cast<const QRgb*>(device.constScanLine(0));
    for (int x = 0; x < width; ++x)
        if (shown[x] != kNone) samples[std::size_t(x)] = int(shown[x] & 0xffffffu);
    kept[next] = {n, scale, fraction, ratio, samples};
    next = (next + 1) % kept.size();
    return samples;
}

} // namespace

bool Enabled() { return g_enabled; }
void SetEnabled(bool on) { g_enabled = on; }
int Fills() { return g_fills; }
void CountFill() { ++g_fills; }

bool Open(QPainter& p, Target* out) {
    if (!g_enabled) return false;
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return false;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format f = image->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Writing into a copy shared with another image would change that one too.
    if (!image->isDetached()) return false;
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || t.m11() <= 0) return false;
    if (p.hasClipping() || p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    out->image = image;
    out->scale = t.m11();
    out->origin = QPointF(t.dx(), t.dy());
    // Never the pixels of a window lying over this one: the system clip is in device pixels.
    out->region = QRegion(image->rect());
    if (const QRegion clip = engine->systemClip(); !clip.isEmpty()) out->region &= clip;
    return true;
}

std::vector<int> Samples(int n, qreal scale, qreal start, int* first) { return Samples(n, scale, start, first, 1.0); }

std::vector<int> Samples(int n, qreal scale, qreal start, int* first, qreal pictureRatio) {
    if (n <= 0) {
        *first = 0;
        return {};
    }
    const qreal whole = std::floor(start);
    if (IsIntegral(scale) && start == whole) {
        const int s = int(scale);
        std::vector<int> samples(std::size_t(n) * std::size_t(s));
        for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = int(k) / s;
        *first = int(whole);
        return samples;
    }
    std::vector<int> samples = Probe(n, scale, start - whole, pictureRatio);
    const auto from = std::find_if(samples.begin(), samples.end(), [](int i) { return i >= 0; });
    const auto to = std::find_if(from, samples.end(), [](int i) { return i < 0; });
    *first = int(whole) + int(from - samples.begin());
    return std::vector<int>(from, to);
}

namespace {

template <bool kTwin>
void SpreadInto(const int* columns, int n, const QRgb* from, QRgb* dst, QRgb* twin, bool pairs) {
    int x = 0;
    const auto one = [&](int at) {
        const QRgb c = from[columns[at]];
        dst[at] = c;
        if constexpr (kTwin) twin[at] = c;
    };
    // A row that begins with the second half of a pair, then whole pairs while they last.
    if (pairs && n > 1 && columns[0] != columns[1]) one(x++);
    if (pairs && n - x >= 2 && columns[n - 1] - columns[x] == (n - x - 1) / 2) {
        const QRgb* src = from + columns[x];
        for (; x + 1 < n; x += 2, ++src) {
            const std::uint64_t pair = std::uint64_t(*src) * 0x100000001ull;
            std::memcpy(dst + x, &pair, sizeof pair);
            if constexpr (kTwin) std::memcpy(twin + x, &pair, sizeof pair);
        }
    }
    for (; x < n; ++x) one(x);
}

} // namespace

void Spread(const int* columns, int n, const QRgb* from, QRgb* dst, QRgb* twin, bool pairs) {
    if (twin) SpreadInto<true>(columns, n, from, dst, twin, pairs);
    else SpreadInto<false>(columns, n, from, dst, twin, pairs);
}

Placement Place(const Target& target, QPointF at, QSize size) { return Place(target, at, size, 1.0); }

Placement Place(const Target& target, QPointF at, QSize size, qreal pictureRatio) {
    Placement place;
    const QPointF start = target.origin + at * target.scale;
    place.scale = pictureRatio > 0 ? target.scale / pictureRatio : target.scale;
    if (place.scale == 1.0 && IsIntegral(start.x()) && IsIntegral(start.y())) {
        place.plain = true;
        place.x0 = int(start.x());
        place.y0 = int(start.y());
        place.width = std::max(size.width(), 0);
        place.height = std::max(size.height(), 0);
        return place;
    }
    place.columns = Samples(size.width(), place.scale, start.x(), &place.x0, pictureRatio);
    place.rows = Samples(size.height(), place.scale, start.y(), &place.y0, pictureRatio);
    place.width = int(place.columns.size());
    place.height = int(place.rows.size());
    return place;
}

} // namespace directpaint

#pragma once
// Writing a view's pixels straight into the device its painter draws on (the window's backing
// store, or an image the window is rendered into), at the device's own resolution. A view whose
// picture changes every frame (the video window's counts, the profile's columns) would pay the
// painter's clip, blend and scale for every pixel; here it writes each device pixel once, and
// shows exactly what QPainter::drawImage of the same picture at the same place shows, at any
// device pixel ratio. Whether the device may be written at all is decided in one place (Open);
// where it may not, the view draws with the painter as it would without this layer, and the
// tests compare the two pixel for pixel (SetEnabled(false) takes the painter's path everywhere).
#include <QImage>
#include <QPointF>
#include <QRegion>
#include <QRgb>

#include <cstring>
#include <vector>

class QPainter;

namespace directpaint {

// Whether the views write into their devices (on unless a test or a benchmark asks for the
// painter's path to compare with).
bool Enabled();
void SetEnabled(bool on);
// How many fills have written into a device: for the tests, which make sure the writes they
// compare with the painter's drawing did happen.
int Fills();
void CountFill();

// A device the painter's drawing may be replaced with direct writes on: a raster image of 32-bit
// pixels that is the painter's own (not a shared copy), under a transform that only scales both
// axes alike and moves, without a clip, opacity or composition of the painter's own.
struct Target {
    QImage* image = nullptr;
    qreal scale = 1.0; // device pixels per window pixel
    QPointF origin;    // where the window's (0, 0) lies on the device, in device pixels
    QRegion region;    // the device pixels this paint may change: the image, within the system clip
};
bool Open(QPainter& p, Target* out);

// Where a picture drawn at a window point lands on the device: device columns x0 .. x0 + width
// - 1 show the picture's columns `columns[k]`, and likewise the rows; at one device pixel a
// pixel on whole device pixels (`plain`) column k is picture column k, without the lists.
// Found as the painter samples a picture it scales (nearest pixel), so that the writes match it.
struct Placement {
    int x0 = 0, y0 = 0, width = 0, height = 0;
    bool plain = false;
    qreal scale = 1.0; // device pixels per picture pixel
    std::vector<int> columns, rows;
    QRect Device() const { return QRect(x0, y0, width, height); }
    int Column(int k) const { return plain ? k : columns[std::size_t(k)]; }
    int Row(int k) const { return plain ? k : rows[std::size_t(k)]; }
};
Placement Place(const Target& target, QPointF at, QSize size);
// The same for a picture of `pictureRatio` pixels a window pixel (one drawn at a device pixel
// ratio of its own): `size` is in its pixels, `at` in window pixels.
Placement Place(const Target& target, QPointF at, QSize size, qreal pictureRatio);

// Which picture index each device pixel of a line of `n` picture pixels shows, for a line drawn
// from device coordinate `start` scaled by `scale`: the first device pixel in *first.
std::vector<int> Samples(int n, qreal scale, qreal start, int* first);
// The same for a picture of `pictureRatio` pixels a window pixel, `scale` device pixels a
// picture pixel.
std::vector<int> Samples(int n, qreal scale, qreal start, int* first, qreal pictureRatio);

// dst[x] = from[columns[x]] for x in [0, n), and the same in `twin` if any: each device pixel
// of a row takes its picture pixel's colour; `pairs`: two device pixels a picture pixel,
// written as pairs.
void Spread(const int* columns, int n, const QRgb* from, QRgb* dst, QRgb* twin, bool pairs);

// Fills the placement's device pixels that the paint may change with the picture's rows.
// `row(source row, first column, last column, out)` writes the picture's colours of those
// columns of that row to `out`. At one device pixel per picture pixel the row is written straight
// into the device; else it goes through a row of its own that each device pixel takes its colour
// from, and device rows that show the same picture row are copies of the first.
template <class Row>
void Fill(const Target& target, const Placement& place, Row&& row) {
    const QRegion region = target.region.intersected(place.Device());
    CountFill();
    const bool oneToOne = place.scale == 1.0, pairs = place.scale == 2.0;
    std::vector<QRgb> line;
    for (const QRect& r : region) {
        const int c0 = place.Column(r.left() - place.x0), c1 = place.Column(r.right() - place.x0);
        if (!oneToOne) line.resize(std::size_t(c1 - c0 + 1));
        int shown = -1;
        const QRgb* previous = nullptr;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            auto* dst = reinterpret_cast<QRgb*>(target.image->scanLine(y)) + r.left();
            const int source = place.Row(y - place.y0);
            if (source == shown && previous) {
                std::memcpy(dst, previous, std::size_t(r.width()) * sizeof(QRgb));
                previous = dst;
                continue;
            }
            shown = source;
            previous = dst;
            if (oneToOne) {
                row(source, c0, c1, dst);
                continue;
            }
            row(source, c0, c1, line.data());
            // The device row below that shows the same picture row is written in the same pass:
            // a copy would read this one back from the device.
            QRgb* twin = nullptr;
            if (y < r.bottom() && place.Row(y + 1 - place.y0) == source) {
                twin = reinterpret_cast<QRgb*>(target.image->scanLine(y + 1)) + r.left();
                previous = twin;
                ++y;
            }
            Spread(place.columns.data() + (r.left() - place.x0), r.width(), line.data() - c0, dst, twin, pairs);
        }
    }
}

} // namespace directpaint

/*
 * Draws a BeamSurface as a contour map, either as iso-lines found by marching squares or as a
 * filled picture of colour bands, and draws a legend widget listing the levels. IsoLines and
 * ComputeContours turn each iso value into line segments in grid coordinates, coloured by the band
 * the value falls in. RenderBands interpolates the grid bilinearly into an image.
 * CContourMap::SetData picks one of the two forms from the fill flag, and paintEvent fits the
 * grid's x and y extent into the widget at one scale. CLevelLegend stacks its entries from the
 * bottom up beside coloured swatches.
 */
#include "views/view3d/contourmap.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Where the field crosses `level` between two grid points, as a fraction from the first.
float Cross(float a, float b, float level) {
    // Linear interpolation: a = 20, b = 60 and level 50 give 0.75. Equal ends give the edge's
    // middle, and the clamp keeps the point on the edge.
    const float d = b - a;
    return d == 0.0f ? 0.5f : std::clamp((level - a) / d, 0.0f, 1.0f);
}

} // namespace

void IsoLines(const BeamSurface& s, float level, std::vector<QLineF>* out) {
    // Segments are appended to out, which is not cleared; a grid with fewer than 2 points on a
    // side has no cells.
    if (s.nX < 2 || s.nY < 2) return;
    for (int r = 0; r + 1 < s.nY; ++r) {
        const float* lo = s.values.data() + std::size_t(r) * std::size_t(s.nX);
        const float* hi = lo + s.nX;
        // Grid row r lies below row r + 1, since values row 0 is the area's bottom.
        const float y0 = s.y[std::size_t(r)], y1 = s.y[std::size_t(r + 1)];
        for (int c = 0; c + 1 < s.nX; ++c) {
            // Corners counter-clockwise from the lower left: a (c, r), b (c+1, r), d (c+1, r+1),
            // e (c, r+1).
            const float a = lo[c], b = lo[c + 1], d = hi[c + 1], e = hi[c];
            // Each corner at or above the level sets one bit; codes 0 and 15 mean the whole cell
            // lies on one side and holds no crossing.
            const int code = (a >= level ? 1 : 0) | (b >= level ? 2 : 0) | (d >= level ? 4 : 0) | (e >= level ? 8 : 0);
            if (code == 0 || code == 15) continue;
            const float x0 = s.x[std::size_t(c)], x1 = s.x[std::size_t(c + 1)];
            const QPointF bottom(x0 + (x1 - x0) * Cross(a, b, level), y0);
            const QPointF right(x1, y0 + (y1 - y0) * Cross(b, d, level));
            const QPointF top(x0 + (x1 - x0) * Cross(e, d, level), y1);
            const QPointF left(x0, y0 + (y1 - y0) * Cross(a, e, level));
            // A code and its complement (1 and 14, 2 and 13 and so on) cut the same two edges, so
            // they share one segment. Code 1 has only corner a high, so the line cuts that corner
            // off between the left and bottom edges.
            switch (code) {
            case 1:
            case 14: out->emplace_back(left, bottom); break;
            case 2:
            case 13: out->emplace_back(bottom, right); break;
            case 3:
            case 12: out->emplace_back(left, right); break;
            case 4:
            case 11: out->emplace_back(right, top); break;
            case 6:
            case 9: out->emplace_back(bottom, top); break;
            case 7:
            case 8: out->emplace_back(left, top); break;
            case 5:
            case 10: {
                // A saddle: the mean of the corners decides which pairs of edges join.
                const bool centreHigh = (a + b + d + e) * 0.25f >= level;
                // When the centre is high, the segments cut off the two low corners (b and e for
                // code 5); otherwise they cut off the two high ones. Both branches cover codes 5
                // and 10 this way.
                if ((code == 5) == centreHigh) {
                    out->emplace_back(left, top);
                    out->emplace_back(bottom, right);
                } else {
                    out->emplace_back(left, bottom);
                    out->emplace_back(right, top);
                }
                break;
            }
            default: break;
            }
        }
    }
}

std::vector<ContourLines> ComputeContours(const BeamSurface& s, const std::vector<float>& iso,
                                          const std::vector<LevelBand>& bands) {
    std::vector<ContourLines> out;
    out.reserve(iso.size());
    for (float v : iso) {
        ContourLines l;
        l.value = v;
        // Each line takes the colour of the band its value falls in.
        l.colour = BandColour(bands, v);
        IsoLines(s, v, &l.segments);
        out.push_back(std::move(l));
    }
    return out;
}

QImage RenderBands(const BeamSurface& s, const std::vector<LevelBand>& bands, int width, int height) {
    if (s.nX < 2 || s.nY < 2 || width < 1 || height < 1) return {};
    QImage image(width, height, QImage::Format_RGB32);
    // The scales map picture pixels 0..width-1 onto grid points 0..nX-1: for 125 points and a
    // width of 497, sx = 124 / 496 = 0.25.
    const float sx = float(s.nX - 1) / float(std::max(1, width - 1));
    const float sy = float(s.nY - 1) / float(std::max(1, height - 1));
    for (int py = 0; py < height; ++py) {
        // The picture's top row is the grid's last row.
        const float gy = float(height - 1 - py) * sy;
        // The cell index is capped at nY - 2 so row r + 1 exists. On the picture's top row, fy is
        // then 1 and the last grid row is used exactly.
        const int r = std::min(int(gy), s.nY - 2);
        const float fy = gy - float(r);
        const float* lo = s.values.data() + std::size_t(r) * std::size_t(s.nX);
        const float* hi = lo + s.nX;
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(py));
        for (int px = 0; px < width; ++px) {
            const float gx = float(px) * sx;
            const int c = std::min(int(gx), s.nX - 2);
            const float fx = gx - float(c);
            const float bottom = lo[c] + (lo[c + 1] - lo[c]) * fx;
            const float top = hi[c] + (hi[c + 1] - hi[c]) * fx;
            // Bilinear: the cell's bottom and top rows are mixed in x, then those two results in
            // y, and the value is coloured by band.
            dst[px] = BandColour(bands, bottom + (top - bottom) * fy);
        }
    }
    return image;
}

// ---------------------------------------------------------------- the map

CContourMap::CContourMap(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void CContourMap::SetBackground(const QColor& c) {
    m_background = c;
    update();
}

void CContourMap::SetData(const BeamSurface& s, const std::vector<float>& iso, const std::vector<LevelBand>& bands,
                          bool fill) {
    m_nX = s.nX;
    m_nY = s.nY;
    if (s.nX < 2 || s.nY < 2) return;
    m_x0 = s.x.front();
    m_x1 = s.x.back();
    m_y0 = s.y.front();
    m_y1 = s.y.back();
    m_bFill = fill;
    // Only the chosen form is built; the other is emptied.
    if (fill) {
        m_lines.clear();
        // Four picture pixels per grid cell are enough: the picture is scaled to the window.
        m_bands = RenderBands(s, bands, 4 * (s.nX - 1) + 1, 4 * (s.nY - 1) + 1);
    } else {
        m_bands = QImage();
        m_lines = ComputeContours(s, iso, bands);
    }
    update();
}

QRectF CContourMap::PlotRect() const {
    const QRectF area = QRectF(rect()).adjusted(8, 8, -8, -8);
    // The floor of 1e-6 keeps a flat extent from dividing by zero.
    const double w = std::max(1e-6f, m_x1 - m_x0), h = std::max(1e-6f, m_y1 - m_y0);
    // The grid is fitted into the widget, less an 8-pixel margin, at one scale and centred: a 400
    // by 300 area and a 150 by 75 grid scale by min(2.67, 4), giving a 400 by 200 plot.
    const double scale = std::min(area.width() / w, area.height() / h);
    const QSizeF size(w * scale, h * scale);
    return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void CContourMap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_background);
    if (!HasData()) return;
    const QRectF plot = PlotRect();
    if (m_bFill) {
        // Smoothing is off, so band edges stay hard when the small picture is stretched.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(plot, m_bands);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    const double sx = plot.width() / std::max(1e-6f, m_x1 - m_x0);
    const double sy = plot.height() / std::max(1e-6f, m_y1 - m_y0);
    // Maps grid x to plot.left + (x - x0) × sx and y to plot.bottom - (y - y0) × sy, so larger y
    // draws higher.
    QTransform t;
    t.translate(plot.left() - m_x0 * sx, plot.bottom() + m_y0 * sy);
    t.scale(sx, -sy);
    for (const ContourLines& l : m_lines) {
        p.setPen(QPen(QColor::fromRgb(l.colour), 1.5));
        std::vector<QLineF> mapped;
        mapped.reserve(l.segments.size());
        // The points are mapped instead of transforming the painter, so the pen stays 1.5 pixels
        // wide at any scale.
        for (const QLineF& seg : l.segments) mapped.push_back(t.map(seg));
        p.drawLines(mapped.data(), int(mapped.size()));
    }
}

// ---------------------------------------------------------------- the legend

CLevelLegend::CLevelLegend(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void CLevelLegend::SetEntries(const QString& title, std::vector<LegendEntry> entries) {
    m_title = title;
    m_entries = std::move(entries);
    updateGeometry();
    update();
}

void CLevelLegend::SetBackground(const QColor& c) {
    m_background = c;
    update();
}

QSize CLevelLegend::sizeHint() const {
    const QFontMetrics fm(font());
    // Wide enough for the title, or for a value such as -100.0 plus 30 pixels of swatch and gap,
    // with 16 more for the panel's margins; 200 pixels high.
    return {std::max(fm.horizontalAdvance(m_title), fm.horizontalAdvance(QStringLiteral("-100.0")) + 30) + 16, 200};
}

void CLevelLegend::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_background);
    // The legend's panel: grey with a red border.
    const QRect panel = rect().adjusted(3, 3, -4, -4);
    p.fillRect(panel, QColor::fromRgbF(0.3f, 0.3f, 0.3f));
    p.setPen(QColor(255, 0, 0));
    p.drawRect(panel);
    const QFontMetrics fm(font());
    p.setPen(Qt::white);
    p.drawText(panel.adjusted(4, 4, -4, 0), Qt::AlignTop | Qt::AlignHCenter, m_title);
    if (m_entries.empty()) return;
    // Entries share the space between the title and the panel's bottom: 180 pixels for 9 entries
    // gives 20 each, with entry 0 filling from bottom - 20 to bottom.
    const int top = panel.top() + fm.height() + 10, bottom = panel.bottom() - fm.height() / 2 - 4;
    const int n = int(m_entries.size());
    const double step = double(bottom - top) / n;
    for (int i = 0; i < n; ++i) {
        // The lowest entry at the bottom.
        const int y0 = bottom - int((i + 1) * step), y1 = bottom - int(i * step);
        const QRect swatch(panel.left() + 6, y0, 14, std::max(1, y1 - y0));
        p.fillRect(swatch, QColor::fromRgb(m_entries[std::size_t(i)].colour));
        p.setPen(Qt::white);
        // The text sits right of its swatch, with its baseline about half an ascent below the
        // swatch's lower edge.
        p.drawText(QPoint(swatch.right() + 6, y1 + fm.ascent() / 2 - 1), m_entries[std::size_t(i)].text);
    }
}

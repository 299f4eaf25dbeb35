/*
 * Edits a rectangular region with the mouse through eight handles and a middle, with hit testing,
 * dragging within a bound, a minimum size, square and circle proportions kept, and drawing over
 * the picture. It also provides the crosshair geometry the live view uses. A track begins with
 * BeginTrack at a hit handle or the middle, or with BeginRubberBand for a new rectangle from one
 * point. It continues with TrackMove on each mouse move and ends with TrackRelease or TrackCancel.
 * Each step runs Follow, ClipToBound and AdjustRect in that order, and the rectangle saved at the
 * start is what TrackChanged compares with and TrackCancel restores.
 */
#include "views/live/objecttracker.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

RECT Normalized(RECT r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

RECT Inflated(RECT r, int by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// The hit code of a handle once the region is turned inside out along x and/or y (the same
// swap maps back).
int InvertHit(int hit, bool flipX, bool flipY) {
    // Flipping x swaps codes 0 and 1, 2 and 3, and 5 and 7, and keeps 4, 6 and 8; flipping y swaps
    // 0 and 3, 1 and 2, and 4 and 6. Codes outside 0..8 pass through unchanged.
    static constexpr int kFlipX[9] = {1, 0, 3, 2, 4, 7, 6, 5, 8};
    static constexpr int kFlipY[9] = {3, 2, 1, 0, 6, 5, 4, 7, 8};
    if (hit < 0 || hit > 8) return hit;
    if (flipX) hit = kFlipX[hit];
    if (flipY) hit = kFlipY[hit];
    return hit;
}

// Which coordinates of the region a hit drags: x side (0 left, 1 right, -1 none), y side.
void DraggedSides(int hit, int* xSide, int* ySide) {
    // Per the tables: 0 drags left and top, 1 right and top, 2 right and bottom, 3 left and
    // bottom, 4 only the top, 5 only the right, 6 only the bottom, and 7 only the left. Code 8
    // drags left and top, which Follow turns into moving the whole region.
    static constexpr int kX[9] = {0, 1, 1, 0, -1, 1, -1, 0, 0};
    static constexpr int kY[9] = {0, 0, 1, 1, 0, -1, 1, -1, 0};
    *xSide = hit >= 0 && hit <= 8 ? kX[hit] : -1;
    *ySide = hit >= 0 && hit <= 8 ? kY[hit] : -1;
}

// The 8 × 8 hatch of the tracker's border: one diagonal line every four pixels.
const QBrush& HatchBrush() {
    static const QBrush brush = [] {
        // Colour index 0 is black and 1 is white; each row's bits are read most significant first,
        // from left to right.
        QImage pattern(8, 8, QImage::Format_Mono);
        pattern.setColor(0, qRgb(0, 0, 0));
        pattern.setColor(1, qRgb(255, 255, 255));
        static constexpr unsigned char kRows[8] = {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) pattern.setPixel(x, y, (kRows[y] >> (7 - x)) & 1);
        return QBrush(pattern);
    }();
    return brush;
}

} // namespace

CObjectTracker::CObjectTracker() = default;

bool CObjectTracker::SetRegion(RECT rect, const RECT* bound, int shape, int style) {
    rect = Normalized(rect);
    // A rectangle with no width or height is refused and nothing changes. A negative shape or
    // style keeps the current one.
    if (rect.right == rect.left || rect.bottom == rect.top) return false;
    if (shape >= 0) m_nShape = shape;
    if (style >= 0) m_nStyle = static_cast<unsigned>(style);
    // Square and circle trim the longer side equally at both ends. 100 × 60 loses 20 at each end
    // and becomes 60 × 60; 101 × 60 becomes 61 × 60, because the halved difference rounds down.
    if (m_nShape == SHAPE_SQUARE || m_nShape == SHAPE_CIRCLE) {
        const int w = rect.Width(), h = rect.Height();
        if (w > h) {
            const int d = (w - h) / 2;
            rect.left += d;
            rect.right -= d;
        } else if (h > w) {
            const int d = (h - w) / 2;
            rect.top += d;
            rect.bottom -= d;
        }
    }
    m_rect = rect;
    if (bound) m_rectBound = *bound;
    return true;
}

RECT CObjectTracker::GetTrueRect() const {
    RECT r = Normalized(m_rect);
    // Gives the outer extent used for hit testing and the hatched border. Outside handles or a
    // hatched border widen it by the handle size less one, and a line adds one more pixel.
    if (m_nStyle & (resizeOutside | hatchedBorder)) r = Inflated(r, GetHandleSize() - 1);
    if (m_nStyle & (solidLine | dottedLine)) r = Inflated(r, 1);
    return r;
}

int CObjectTracker::GetHandleSize(const RECT* rect) const {
    const RECT r = rect ? *rect : m_rect;
    int size = m_nHandleSize;
    // Handles drawn inside are limited to half the smaller side so opposite handles fit; a 10 × 6
    // region allows at most 3.
    if (!(m_nStyle & resizeOutside)) size = std::min(size, std::min(std::abs(r.Width()), std::abs(r.Height())) / 2);
    return size;
}

unsigned CObjectTracker::GetHandleMask() const {
    // Mask bits are hit codes. Corners (bits 0 to 3) exist only for rectangle and square. The top
    // and bottom middles (bits 4 and 6) appear only when the width exceeds three handles by more
    // than 4 pixels, and the left and right middles (bits 5 and 7) likewise depend on the height.
    // With size 5, a width of 20 shows them (20 - 15 = 5), but 19 does not.
    unsigned mask = (m_nShape == SHAPE_RECTANGLE || m_nShape == SHAPE_SQUARE) ? 0x0Fu : 0u;
    const int size = GetHandleSize();
    if (std::abs(m_rect.Width()) - 3 * size > 4) mask |= 0x50u;
    if (std::abs(m_rect.Height()) - 3 * size > 4) mask |= 0xA0u;
    return mask;
}

RECT CObjectTracker::GetHandleRect(int code) const {
    RECT t = Normalized(m_rect);
    if (m_nStyle & (solidLine | dottedLine)) t = Inflated(t, 1);
    // On an inside-out rectangle, a code names the stored side it drags; the mapping places its
    // handle where that side now appears on screen.
    code = InvertHit(code, m_rect.left > m_rect.right, m_rect.top > m_rect.bottom);
    const int size = GetHandleSize();
    if (m_nStyle & resizeOutside) t = Inflated(t, size - 1);
    const int w = t.Width(), h = t.Height();
    int x = t.left, y = t.top;
    switch (code) {
    case hitTopLeft: break;
    case hitTopRight: x = t.right - size; break;
    case hitBottomRight:
        x = t.right - size;
        y = t.bottom - size;
        break;
    case hitBottomLeft: y = t.bottom - size; break;
    // Side handles are centred on their side: with width 40 and size 6, the top handle starts 17
    // pixels in.
    case hitTop: x = t.left + (w - size) / 2; break;
    case hitRight:
        x = t.right - size;
        y = t.top + (h - size) / 2;
        break;
    case hitBottom:
        x = t.left + (w - size) / 2;
        y = t.bottom - size;
        break;
    case hitLeft: y = t.top + (h - size) / 2; break;
    // The middle and unknown codes have no handle and give an empty rectangle.
    default: return {};
    }
    return {x, y, x + size, y + size};
}

int CObjectTracker::HitTest(POINT p) const {
    // Handles are tried in code order and the first hit wins. Any other point inside the true
    // rectangle is the middle, including the corners outside an ellipse.
    if (!Contains(GetTrueRect(), p)) return hitNothing;
    if (m_nStyle & (resizeInside | resizeOutside)) {
        const unsigned mask = GetHandleMask();
        for (int i = 0; i < 8; ++i)
            if ((mask & (1u << i)) && Contains(GetHandleRect(i), p)) return i;
    }
    return hitMiddle;
}

bool CObjectTracker::CursorFor(int hit, bool ctrl, Qt::CursorShape* shape) const {
    // The cursor follows the handle's screen position, so an inverted rectangle's handle gets its
    // mirrored cursor.
    switch (InvertHit(hit, m_rect.left > m_rect.right, m_rect.top > m_rect.bottom)) {
    case hitTopLeft:
    case hitBottomRight: *shape = Qt::SizeFDiagCursor; return true;
    case hitTopRight:
    case hitBottomLeft: *shape = Qt::SizeBDiagCursor; return true;
    case hitTop:
    case hitBottom: *shape = Qt::SizeVerCursor; return true;
    case hitRight:
    case hitLeft: *shape = Qt::SizeHorCursor; return true;
    case hitMiddle:
        // A move cursor appears only with Ctrl held, which is also the only case in which a press
        // there moves the region.
        if (!ctrl) return false;
        *shape = Qt::SizeAllCursor;
        return true;
    default: return false;
    }
}

void CObjectTracker::AdjustRect(int hit) {
    if (hit == hitMiddle || hit < 0) return;
    int xSide = -1, ySide = -1;
    DraggedSides(hit, &xSide, &ySide);
    // The minimum size is made by placing the dragged side, keeping the sign of the size.
    const int w = m_rect.Width(), h = m_rect.Height();
    // Without inversion, a negative size counts as too small and its sign is taken as positive.
    // With left 50 and right 45, dragging the right side to a minimum width of 10 puts it at 60.
    const int absW = m_bAllowInvert ? std::abs(w) : w;
    if (xSide >= 0 && absW < m_sizeMin.cx) {
        const int sign = absW != 0 ? w / absW : 1;
        if (xSide == 1) m_rect.right = m_rect.left + sign * m_sizeMin.cx;
        else m_rect.left = m_rect.right - sign * m_sizeMin.cx;
    }
    const int absH = m_bAllowInvert ? std::abs(h) : h;
    if (ySide >= 0 && absH < m_sizeMin.cy) {
        const int sign = absH != 0 ? h / absH : 1;
        if (ySide == 1) m_rect.bottom = m_rect.top + sign * m_sizeMin.cy;
        else m_rect.top = m_rect.bottom - sign * m_sizeMin.cy;
    }
    // Square and circle then make the sizes match. A side handle moves each side of the other pair
    // by half the difference. A corner sets both sizes to the smaller one by moving the dragged
    // corner.
    if (m_nShape != SHAPE_SQUARE && m_nShape != SHAPE_CIRCLE) return;
    const int cw = m_bAllowInvert ? std::abs(m_rect.Width()) : m_rect.Width();
    const int ch = m_bAllowInvert ? std::abs(m_rect.Height()) : m_rect.Height();
    if (cw == ch) return;
    switch (hit) {
    case hitRight:
    case hitLeft: {
        const int d = (cw - ch) / 2;
        m_rect.top -= d;
        m_rect.bottom += d;
        break;
    }
    case hitTop:
    case hitBottom: {
        const int d = (ch - cw) / 2;
        m_rect.left -= d;
        m_rect.right += d;
        break;
    }
    default: {
        const int s = std::min(cw, ch);
        if (xSide == 1) m_rect.right = m_rect.left + s;
        else m_rect.left = m_rect.right - s;
        if (ySide == 1) m_rect.bottom = m_rect.top + s;
        else m_rect.top = m_rect.bottom - s;
        break;
    }
    }
}

// ---------------------------------------------------------------- tracking

bool CObjectTracker::BeginTrack(POINT p, bool allowInvert) {
    const int hit = HitTest(p);
    if (hit == hitNothing) return false;
    m_bAllowInvert = allowInvert ? 1 : 0;
    m_nTrackHit = hit;
    m_rectStart = m_rect;
    int xSide = -1, ySide = -1;
    DraggedSides(hit, &xSide, &ySide);
    // The offset is the distance from the mouse to the dragged edge, so the edge moves with the
    // mouse instead of jumping to it. An axis that is not dragged keeps offset 0.
    m_ptOffset = {xSide < 0 ? 0 : p.x - (xSide == 1 ? m_rect.right : m_rect.left),
                  ySide < 0 ? 0 : p.y - (ySide == 1 ? m_rect.bottom : m_rect.top)};
    // Follow uses this size for the middle: it moves left and top, then sets right and bottom from
    // it.
    m_sizeMove = {m_rect.Width(), m_rect.Height()};
    return true;
}

void CObjectTracker::BeginRubberBand(POINT p, bool allowInvert) {
    // Starts a zero-size rectangle at the press point, dragged by its bottom-right corner with no
    // offset, so that corner follows the mouse exactly.
    m_rect = {p.x, p.y, p.x, p.y};
    m_bAllowInvert = allowInvert ? 1 : 0;
    m_nTrackHit = hitBottomRight;
    m_rectStart = m_rect;
    m_ptOffset = {};
    m_sizeMove = {};
}

void CObjectTracker::Follow(POINT p) {
    int xSide = -1, ySide = -1;
    DraggedSides(m_nTrackHit, &xSide, &ySide);
    const bool middle = m_nTrackHit == hitMiddle;
    if (xSide >= 0) {
        (xSide == 1 ? m_rect.right : m_rect.left) = p.x - m_ptOffset.x;
        if (middle) m_rect.right = m_rect.left + m_sizeMove.cx;
    }
    if (ySide >= 0) {
        (ySide == 1 ? m_rect.bottom : m_rect.top) = p.y - m_ptOffset.y;
        if (middle) m_rect.bottom = m_rect.top + m_sizeMove.cy;
    }
}

void CObjectTracker::ClipToBound() {
    const RECT& b = m_rectBound;
    // An empty bound means no clipping.
    if (b.right <= b.left || b.bottom <= b.top) return;
    // Side by side in this order; a moved region keeps its size, so the opposite side follows.
    const bool middle = m_nTrackHit == hitMiddle;
    const int w = m_rect.Width(), h = m_rect.Height();
    // For a move within a bound 0..100, a region from -10 to 30 ends up at 0..40; a resized side
    // is only stopped at the bound. If the region is larger than the bound, the bottom and right
    // checks run last and win.
    if (m_rect.top < b.top) {
        m_rect.top = b.top;
        if (middle) m_rect.bottom = m_rect.top + h;
    }
    if (m_rect.left < b.left) {
        m_rect.left = b.left;
        if (middle) m_rect.right = m_rect.left + w;
    }
    if (m_rect.bottom > b.bottom) {
        m_rect.bottom = b.bottom;
        if (middle) m_rect.top = m_rect.bottom - h;
    }
    if (m_rect.right > b.right) {
        m_rect.right = b.right;
        if (middle) m_rect.left = m_rect.right - w;
    }
}

CObjectTracker::Step CObjectTracker::TrackMove(POINT p, bool ctrl) {
    // Not tracking means the track has already ended, for instance after the Ctrl release below.
    if (!IsTracking()) return Step::Ended;
    // Moving the region needs Ctrl the whole time: letting it go ends the move where it is.
    if (m_nTrackHit == hitMiddle && !ctrl) {
        m_nTrackHit = hitNothing;
        return Step::Ended;
    }
    // The mouse position is taken first, then kept in the bound, then brought to the minimum size
    // and the shape's proportions.
    const RECT before = m_rect;
    Follow(p);
    ClipToBound();
    AdjustRect(m_nTrackHit);
    // An unchanged rectangle reports no move, so the view skips the dialog update and repaint.
    if (m_rect == before) return Step::Unchanged;
    OnChangedRect(m_rect);
    return Step::Moved;
}

bool CObjectTracker::TrackRelease(POINT p) {
    // A release after the track has ended only reports the change made so far.
    if (!IsTracking()) return TrackChanged();
    Follow(p);
    ClipToBound();
    AdjustRect(m_nTrackHit);
    m_nTrackHit = hitNothing;
    // Unless inversion is allowed, the final rectangle is stored with left <= right and top <=
    // bottom.
    if (!m_bAllowInvert) m_rect = Normalized(m_rect);
    OnChangedRect(m_rect);
    return TrackChanged();
}

void CObjectTracker::TrackCancel() {
    // The starting rectangle comes back, so TrackChanged then reports no change.
    m_rect = m_rectStart;
    m_nTrackHit = hitNothing;
}

bool CObjectTracker::TrackChanged() const { return !(m_rect == m_rectStart); }

// ---------------------------------------------------------------- drawing

void CObjectTracker::Draw(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const RECT region = Normalized(m_rect);
    const bool round = m_nShape == SHAPE_ELLIPSE || m_nShape == SHAPE_CIRCLE;
    if (m_nStyle & (solidLine | dottedLine)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(m_nStyle & solidLine ? QPen(Qt::black, 0) : QPen(Qt::black, 0, Qt::DotLine));
        // The line lies one pixel outside the region; the -1 fits the outline's right and bottom
        // edges inside that rectangle.
        const QRect r = ToQRect(Inflated(region, 1)).adjusted(0, 0, -1, -1);
        if (round) painter.drawEllipse(r);
        else painter.drawRect(r);
    }
    // The hatches invert what lies under them, so they show on every colour of the picture.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    if (m_nStyle & hatchInside) {
        QPainterPath path;
        if (round) path.addEllipse(ToQRect(region));
        else path.addRect(ToQRect(region));
        painter.fillPath(path, HatchBrush());
    }
    if (m_nStyle & hatchedBorder) {
        QPainterPath outer, inner;
        // The border hatch covers the true rectangle less the region: a ring as wide as the handle
        // size less one, plus any line.
        const QRect t = ToQRect(GetTrueRect());
        if (round) {
            outer.addEllipse(t);
            inner.addEllipse(ToQRect(region));
        } else {
            outer.addRect(t);
            inner.addRect(ToQRect(region));
        }
        painter.fillPath(outer.subtracted(inner), HatchBrush());
    }
    // The handles are drawn as plain solid white squares, not XORed.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (m_nStyle & (resizeInside | resizeOutside)) {
        const unsigned mask = GetHandleMask();
        for (int i = 0; i < 8; ++i)
            if (mask & (1u << i)) painter.fillRect(ToQRect(GetHandleRect(i)), Qt::white);
    }
    painter.restore();
}

void CObjectTracker::DrawTrackerRect(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 0, Qt::DotLine));
    // Draws only the region's dotted XOR outline, without handles or hatching, as shown while
    // dragging.
    const QRect r = ToQRect(Normalized(m_rect)).adjusted(0, 0, -1, -1);
    if (m_nShape == SHAPE_ELLIPSE || m_nShape == SHAPE_CIRCLE) painter.drawEllipse(r);
    else painter.drawRect(r);
    painter.restore();
}

// ---------------------------------------------------------------- crosshair geometry

namespace crosshair {

bool IsNearLine(POINT a, POINT b, POINT p) {
    // A vertical line counts as near when the point is within 8 pixels horizontally.
    if (a.x == b.x) return std::abs(b.x - p.x) < 8;
    // Otherwise the point is near when its y lies within the line's y values over x ± 4 around it,
    // and a band under 8 pixels high is widened by 4 each way. With slope 0.5 the band is 4 high
    // and becomes 12; with slope 10 it is 80 high and stays as is.
    const double s = double(b.y - a.y) / double(b.x - a.x);
    const int ya = static_cast<int>(a.y + s * (p.x - a.x + 4));
    const int yb = static_cast<int>(a.y + s * (p.x - a.x - 4));
    int lo = std::min(ya, yb), hi = std::max(ya, yb);
    if (hi - lo < 8) {
        lo -= 4;
        hi += 4;
    }
    return lo <= p.y && p.y <= hi;
}

POINT Intersect(double a, double b, double h, double c, double d, double g) {
    // The first line passes through (a, b) with slope h, the second through (c, d) with slope g.
    // Parallel or infinite slopes return (c, d) unchanged.
    if (!(std::abs(h - g) > 1e-12) || !std::isfinite(h) || !std::isfinite(g))
        return {static_cast<std::int32_t>(c), static_cast<std::int32_t>(d)};
    // Solves b + h(x - a) = d + g(x - c) and rounds half up. For y = x through (0, 0) and slope -1
    // through (10, 0): x = 10 / 2 = 5 and y = 5.
    const double x = (h * a - b + d - g * c) / (h - g);
    const double y = b + h * (x - a);
    return {static_cast<std::int32_t>(std::floor(x + 0.5)), static_cast<std::int32_t>(std::floor(y + 0.5))};
}

POINT DragPoint(int mode, POINT cross, POINT mouse, const double slopes[2]) {
    // Mode 3 drags the centre, which simply follows the mouse.
    if (mode == 3) return mouse;
    // The dragged line moves parallel to itself through the mouse; the crossing point slides
    // along the other line.
    const double along = mode == 1 ? slopes[1] : slopes[0];
    const double dragged = mode == 1 ? slopes[0] : slopes[1];
    // For slopes under 0.001: a flat dragged line keeps the crossing's x and takes the mouse's y,
    // and a flat other line keeps y and takes the mouse's x.
    if (std::abs(dragged) < 0.001) return {cross.x, mouse.y};
    if (std::abs(along) < 0.001) return {mouse.x, cross.y};
    return Intersect(cross.x, cross.y, along, mouse.x, mouse.y, dragged);
}

bool RotateAngles(int mode, POINT last, POINT mouse, double angles[2]) {
    // Nothing changes when the mouse is on the crossing point or when the centre (mode 3) is
    // dragged.
    if (mouse == last || (mode != 1 && mode != 2)) return false;
    const double dx = double(mouse.x) - last.x, dy = double(mouse.y) - last.y;
    double toMouse = 0.0, across = 0.0;
    if (dx == 0.0) {
        // A vertical drag: the dragged line stands upright, the other lies flat.
        toMouse = std::atan(1.0) * 2.0;
        across = 0.0;
    } else {
        // The dragged line points from the crossing point to the mouse, and the other line stands
        // at right angles to it. dx = dy = 10 gives π/4 and -π/4; a horizontal drag gives 0 and
        // -π/2.
        const double d = dy / dx;
        toMouse = std::atan(d);
        across = d == 0.0 ? -std::atan(1.0) * 2.0 : std::atan(-1.0 / d);
    }
    angles[mode == 1 ? 0 : 1] = toMouse;
    angles[mode == 1 ? 1 : 0] = across;
    return true;
}

} // namespace crosshair

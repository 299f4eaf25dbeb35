#pragma once
// The region tracker of the video window: a rectangle tracker with a shape (rectangle, square,
// ellipse, circle), a bounding rectangle it keeps the region in, and an active flag. Tracking
// is a press/move/release state machine that the window feeds with its mouse events, so the
// whole behaviour (hit codes, handle mask, minimum size, squares kept square, clipping) runs
// without a window; the window draws the outline of a running track in its paint.
#include "platform/types/geometry.h"

#include <Qt>
#include <cstdint>

class QPainter;

class CObjectTracker {
public:
    enum Shape : int { SHAPE_RECTANGLE = 0, SHAPE_SQUARE = 1, SHAPE_ELLIPSE = 2, SHAPE_CIRCLE = 3 };
    enum Style : unsigned {
        solidLine = 1,
        dottedLine = 2,
        hatchedBorder = 4,
        resizeInside = 8,
        resizeOutside = 16,
        hatchInside = 32,
    };
    enum Hit : int {
        hitNothing = -1,
        hitTopLeft = 0,
        hitTopRight = 1,
        hitBottomRight = 2,
        hitBottomLeft = 3,
        hitTop = 4,
        hitRight = 5,
        hitBottom = 6,
        hitLeft = 7,
        hitMiddle = 8,
    };
    struct Size {
        int cx = 0;
        int cy = 0;
    };
    // What a mouse move did to a running track.
    enum class Step { Moved, Unchanged, Ended };

    // The border width trackers take their handle size from (and six times it as the
    // minimum size).
    static constexpr int kBorderWidth = 4;

    CObjectTracker();
    virtual ~CObjectTracker() = default;

    int m_nShape = SHAPE_RECTANGLE;
    unsigned m_nStyle = 0;
    RECT m_rect{}; // view coordinates
    Size m_sizeMin{6 * kBorderWidth, 6 * kBorderWidth};
    int m_nHandleSize = kBorderWidth;
    std::int32_t m_bActive = 0;
    RECT m_rectBound{};
    std::int32_t m_bAllowInvert = 0;

    // Called after each move of a track with the hit code being dragged: the minimum size,
    // then squares and circles kept square.
    virtual void AdjustRect(int hit);
    virtual void OnChangedRect(const RECT& /*rect*/) {}
    // Bit i is set when handle i is offered.
    virtual unsigned GetHandleMask() const;
    // The side of a handle for `rect` (the region when null).
    virtual int GetHandleSize(const RECT* rect = nullptr) const;

    // Takes a region (normalised; false when empty). A negative shape or style keeps the
    // current one; squares and circles have their longer side shrunk to the shorter.
    bool SetRegion(RECT rect, const RECT* bound, int shape, int style);
    // The region with its border and outside handles.
    RECT GetTrueRect() const;
    // The handle, the middle (8) or nothing (-1) under `p`.
    int HitTest(POINT p) const;
    // Handle `code`'s square.
    RECT GetHandleRect(int code) const;
    // The cursor for `hit` (Ctrl held or not); false when the tracker leaves the cursor to the
    // window (the middle without Ctrl, nothing hit).
    bool CursorFor(int hit, bool ctrl, Qt::CursorShape* shape) const;

    // ---- tracking ----
    // Starts dragging what lies under `p`; false (nothing starts) when that is nothing.
    bool BeginTrack(POINT p, bool allowInvert);
    // Starts a new region at `p`, dragged by its bottom-right corner.
    void BeginRubberBand(POINT p, bool allowInvert);
    bool IsTracking() const { return m_nTrackHit != hitNothing; }
    int TrackingHit() const { return m_nTrackHit; }
    // The mouse moved to `p`; a move of the middle ends when Ctrl is no longer held.
    Step TrackMove(POINT p, bool ctrl);
    // The button went up at `p`: the track ends; true when the region differs from the start.
    bool TrackRelease(POINT p);
    // Escape or the right button: the region is restored.
    void TrackCancel();
    // After a move that ended the track: true when the region differs from the start.
    bool TrackChanged() const;

    // The region in its style: outline, hatched border, handles.
    void Draw(QPainter& painter) const;
    // The outline of a running track (a dotted rectangle or ellipse).
    void DrawTrackerRect(QPainter& painter) const;

private:
    void Follow(POINT p);
    void ClipToBound();

    int m_nTrackHit = hitNothing;
    RECT m_rectStart{};
    POINT m_ptOffset{}; // mouse minus the dragged corner at the start
    Size m_sizeMove{};  // the region's size while the middle is dragged
};

// ---- the crosshair drag of the video window, pure geometry in view coordinates ----
namespace crosshair {

// The band of 8 pixels around the line through a and b (a vertical line: |x - a.x| < 8).
bool IsNearLine(POINT a, POINT b, POINT p);
// The crossing of the line through (a, b) with slope h and the line through (c, d) with slope
// g, rounded to whole pixels; the point (c, d) when the lines are parallel.
POINT Intersect(double a, double b, double h, double c, double d, double g);
// The new crossing point when line `mode` (1 or 2) or the point (3) is dragged to `mouse`,
// from the crossing point at the start of the drag and the two slopes.
POINT DragPoint(int mode, POINT cross, POINT mouse, const double slopes[2]);
// The two angles (radians) after the line `mode` (1 or 2) turned to point from `last` at
// `mouse`: the dragged one points at the mouse, the other stays perpendicular. False (nothing
// changes) when the mouse is at `last`.
bool RotateAngles(int mode, POINT last, POINT mouse, double angles[2]);

} // namespace crosshair

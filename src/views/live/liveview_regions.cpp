// The video window's region tools: the beam area and the energy ROI edited with a region
// tracker and the size dialog, and the crosshair dragged (or, with elliptic analysis and Ctrl,
// turned) on the picture. Every finished edit goes to the document, which keeps and limits it.
#include "framework/zelkdoc.h"
#include "views/live/livedialogs.h"
#include "views/live/liveview.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// A rectangle is empty when its width or height is zero or negative.
bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
// Half-open: the right and bottom edges lie outside.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
// Swaps the sides of a rectangle that a drag turned inside out, so left <= right and top <=
// bottom.
RECT Normalized(RECT r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// The cursor that tells a Ctrl-drag turns the crosshair: two arrows chasing round a circle.
const QCursor& RotateCursor() {
    // Built once. Each stroke is drawn wide in white, then narrow in black on top, so the arrows
    // show on dark and light pictures. Arc angles are in sixteenths of a degree, giving two 120°
    // arcs from 30° and 210°; the hotspot is the 24 × 24 image's centre.
    static const QCursor cursor = [] {
        QPixmap pm(24, 24);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        for (const QColor& c : {QColor(Qt::white), QColor(Qt::black)}) {
            const int w = c == Qt::white ? 4 : 2;
            p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(QRect(4, 4, 16, 16), 30 * 16, 120 * 16);
            p.drawArc(QRect(4, 4, 16, 16), 210 * 16, 120 * 16);
            p.drawLine(QPoint(5, 8), QPoint(5, 3));
            p.drawLine(QPoint(5, 8), QPoint(10, 8));
            p.drawLine(QPoint(19, 16), QPoint(19, 21));
            p.drawLine(QPoint(19, 16), QPoint(14, 16));
        }
        return QCursor(pm, 12, 12);
    }();
    return cursor;
}

const char* ShapeName(int shape) {
    static const char* const kNames[4] = {"Rectangle", "Square", "Elliptic", "Circle"};
    // Shapes outside 0..3 are named Rectangle.
    return shape >= 0 && shape < 4 ? kNames[shape] : kNames[0];
}

} // namespace

// If both trackers are active the beam tracker wins; the result is null when no edit is open.
CObjectTracker* CLiveView::ActiveTracker() {
    if (m_trackBeam.m_bActive) return &m_trackBeam;
    if (m_trackRoi.m_bActive) return &m_trackRoi;
    return nullptr;
}

// ---------------------------------------------------------------- edits and the size dialog

void CLiveView::OpenSizeDialog(const RECT& region, const RECT& bounds, int shape, const QString& caption) {
    CZelkDoc* doc = GetDocument();
    // Without a document, the dialog works with a pixel size of 1 on both axes.
    const float px = doc ? doc->GetPixelSizeUm(0) : 1.0f, py = doc ? doc->GetPixelSizeUm(1) : 1.0f;
    m_pSizeDlg = new CSizeObjectDlg(this, region, bounds, px, py, shape, caption, this);
    // The dialog opens where the user left it the last time.
    if (m_rcSizeDlg.isValid()) m_pSizeDlg->move(m_rcSizeDlg.topLeft());
    m_pSizeDlg->show();
}

void CLiveView::DestroySizeDialog() {
    if (!m_pSizeDlg) return;
    // The geometry is saved before hiding so the next OpenSizeDialog can place the dialog there.
    m_rcSizeDlg = QRect(m_pSizeDlg->pos(), m_pSizeDlg->size());
    m_pSizeDlg->hide();
    // The dialog's own button may be what ends the edit: it goes once its click is handled.
    m_pSizeDlg->deleteLater();
    m_pSizeDlg = nullptr;
}

void CLiveView::OnSetBeamArea() {
    CZelkDoc* doc = GetDocument();
    if (!doc) return;
    // The command toggles: used again, it ends the beam edit and applies it. It does nothing while
    // the ROI is being edited.
    if (m_trackBeam.m_bActive) {
        EndRegionEdit(true);
        return;
    }
    if (m_trackRoi.m_bActive) return;
    if (!IsPropagation()) doc->SetAutoTracking(false);
    RECT area{};
    bool ok = doc->GetBeamAreaRect(&area);
    if (!ok) {
        // An unusable area becomes the whole frame, and the edit starts from that.
        RECT none{};
        doc->SetBeamAreaRect(&none);
        ok = doc->GetBeamAreaRect(&area);
    }
    if (ok) {
        int w = 0, h = 0;
        FrameSize(&w, &h);
        // The bound is the whole frame in image coordinates, converted to view coordinates for the
        // tracker just like the area.
        const RECT bounds{0, 0, w, h};
        AutoPosition();
        m_trackBeam.m_rectBound = ImageToView(bounds);
        m_trackBeam.m_rect = ImageToView(area);
        m_trackBeam.m_nShape = CObjectTracker::SHAPE_RECTANGLE;
        m_trackBeam.m_bActive = 1;
        // The dialog takes image coordinates, while the tracker works in view coordinates.
        OpenSizeDialog(area, bounds, 0, QStringLiteral("Beam Area - Position/Size"));
    }
    RefreshImage();
}

void CLiveView::OnRoiShape(int shape) {
    CZelkDoc* doc = GetDocument();
    if (!doc) return;
    if (m_trackRoi.m_bActive) {
        // Choosing the same shape again ends and applies the edit; choosing a different one during
        // the edit only beeps.
        if (shape == m_trackRoi.m_nShape) {
            EndRegionEdit(true);
            return;
        }
        QApplication::beep();
    } else if (!m_trackBeam.m_bActive) {
        RECT roi{}, area{};
        int current = 0;
        if (doc->GetEnergyRoi(&roi, &current)) {
            doc->GetBeamAreaRect(&area);
            // The document keeps the ROI relative to the beam area, so adding the area's corner
            // gives frame coordinates. For example, ROI left 10 in an area starting at x 200
            // becomes frame x 210.
            roi = {roi.left + area.left, roi.top + area.top, roi.right + area.left, roi.bottom + area.top};
            AutoPosition();
            const RECT bound = ImageToView(area);
            // SetRegion refuses an ROI with no width or height, and then no edit starts. For
            // square and circle it trims the longer side, so the dialog is given the tracker's
            // rectangle rather than the raw ROI.
            if (m_trackRoi.SetRegion(ImageToView(roi), &bound, shape, -1)) {
                m_trackRoi.m_bActive = 1;
                doc->SetAutoTracking(false);
                OpenSizeDialog(ViewToImage(m_trackRoi.m_rect), area, shape,
                               QStringLiteral("Energy ROI (%1) - Position/Size").arg(QLatin1String(ShapeName(shape))));
            }
        }
    }
    RefreshImage();
}

void CLiveView::UpdateSizeDialog(const RECT& viewRect) {
    // The tracker's rectangle can be inside out during a drag, so it is normalized before
    // conversion.
    if (m_pSizeDlg && IsTrackerActive()) m_pSizeDlg->ShowRegion(ViewToImage(Normalized(viewRect)));
}

void CLiveView::ApplySizeDialog() {
    CObjectTracker* t = ActiveTracker();
    if (!t || !m_pSizeDlg) return;
    // The dialog's region is set directly, without SetRegion's shape trimming or any clipping to
    // the bound.
    t->m_rect = ImageToView(m_pSizeDlg->GetRegion());
    Redraw();
}

void CLiveView::EndRegionEdit(bool apply) {
    CObjectTracker* t = ActiveTracker();
    if (!t) return;
    // A running track is cancelled first, which restores its starting rectangle, so only finished
    // tracks are applied.
    if (m_pTracking) {
        m_pTracking->TrackCancel();
        m_pTracking = nullptr;
        m_bTracking = false;
    }
    CZelkDoc* doc = GetDocument();
    if (apply && doc) {
        RECT r = ViewToImage(Normalized(t->m_rect));
        if (t == &m_trackBeam) {
            // The document refuses a rectangle outside the frame and keeps its own.
            doc->SetBeamAreaRect(&r);
        } else {
            RECT area{};
            doc->GetBeamAreaRect(&area);
            // The ROI is stored back relative to the beam area, undoing the offset added in
            // OnRoiShape.
            r = {r.left - area.left, r.top - area.top, r.right - area.left, r.bottom - area.top};
            doc->SetEnergyRoi(&r, t->m_nShape);
        }
    }
    t->m_bActive = 0;
    DestroySizeDialog();
    SyncLocalToolBar();
    Redraw();
    RefreshImage();
}

// ---------------------------------------------------------------- mouse and keys

void CLiveView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const POINT p{pos.x(), pos.y()};
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    // While a track runs, every press is swallowed; only the right button has an effect.
    if (m_pTracking) {
        // The right button cancels a running track.
        if (event->button() == Qt::RightButton) {
            m_pTracking->TrackCancel();
            m_pTracking = nullptr;
            m_bTracking = false;
            update();
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        CZelkView::mousePressEvent(event);
        return;
    }
    if (CObjectTracker* t = ActiveTracker()) {
        const int hit = t->HitTest(p);
        // A handle resizes; the middle moves only with Ctrl; anywhere else a new region is drawn.
        if ((hit >= 0 && hit <= 7) || (hit == CObjectTracker::hitMiddle && ctrl)) {
            t->BeginTrack(p, false);
            m_pTracking = t;
        } else {
            // The rubber band is a fresh tracker with the edited one's shape, style and bound, so
            // it is clipped and squared the same way. It replaces the edited rectangle only if
            // EndTrack sees a change.
            m_rubber = CObjectTracker();
            m_rubber.m_nShape = t->m_nShape;
            m_rubber.m_nStyle = t->m_nStyle;
            m_rubber.m_rectBound = t->m_rectBound;
            m_rubber.BeginRubberBand(p, false);
            m_pTracking = &m_rubber;
            // m_bTracking marks the rubber band; a handle or middle track leaves it unchanged.
            m_bTracking = true;
        }
        update();
        return;
    }
    // With no region edit open, a left press may start a crosshair drag, using the mode set by the
    // last hover hit test.
    StartCrossHairDrag();
    CZelkView::mousePressEvent(event);
}

void CLiveView::EndTrack(bool changed) {
    CObjectTracker* t = ActiveTracker();
    CZelkDoc* doc = GetDocument();
    if (m_pTracking == &m_rubber) {
        // The rubber band may have been drawn up or to the left of its start, so its rectangle is
        // normalized.
        if (changed && t) t->m_rect = Normalized(m_rubber.m_rect);
        // After a rubber band, the document is marked modified whether or not the rectangle
        // changed.
        if (doc) doc->SetModifiedFlag();
    } else if (changed && doc) {
        doc->SetModifiedFlag();
    }
    m_pTracking = nullptr;
    m_bTracking = false;
    // The dialog shows the final rectangle, including one restored by a cancel.
    if (t) UpdateSizeDialog(t->m_rect);
    update();
}

void CLiveView::RegionMouseMove(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    POINT p{pos.x(), pos.y()};
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    if (m_pTracking) {
        const CObjectTracker::Step step = m_pTracking->TrackMove(p, ctrl);
        // Ended comes from letting Ctrl go while moving the whole region, or from a tracker that
        // is no longer tracking. The track is then closed with whatever change it made.
        if (step == CObjectTracker::Step::Ended) {
            EndTrack(m_pTracking->TrackChanged());
        } else if (step == CObjectTracker::Step::Moved) {
            UpdateSizeDialog(m_pTracking->m_rect);
            update();
        }
        return;
    }
    if (CObjectTracker* t = ActiveTracker()) {
        // Over an active tracker, the cursor shows what a press would do. No crosshair drag starts
        // while the edit is open.
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (t->CursorFor(t->HitTest(p), ctrl, &shape)) setCursor(shape);
        else unsetCursor();
        m_nDragMode = 0;
        return;
    }
    CZelkDoc* doc = GetDocument();
    // No crosshair drag without a document, with the crosshairs hidden, or in laser positioning or
    // slit mode.
    if (!doc || !m_bShowCrossHairs || IsLaserPositioning() || IsSlit()) {
        m_nDragMode = 0;
        return;
    }
    // Modes 1 to 3 come from the hover hit test before the press; 0 and -1 mean there is nothing
    // to drag.
    if (event->buttons().testFlag(Qt::LeftButton) && m_nDragMode != 0 && m_nDragMode != -1) {
        if (m_bTracking) {
            // Ctrl turns a line only with elliptic analysis and only when a line was grabbed, not
            // the centre (mode 3). Otherwise the drag moves the crossing point.
            if (ctrl && doc->GetEllipticAnalysis() && (m_nDragMode == 1 || m_nDragMode == 2)) RotateCrossHairs(p);
            else MoveCrossHairs(p);
        }
    } else if (event->buttons() == Qt::NoButton) {
        // With no button down, the mode is refreshed on every move, so the cursor can tell what a
        // press would grab.
        m_nDragMode = HitTestCrossHairs(p);
    }
    SetDragCursor(ctrl);
}

void CLiveView::SetDragCursor(bool ctrl) {
    CZelkDoc* doc = GetDocument();
    // The modes come from HitTestCrossHairs: 1 and 2 are a line, 3 the centre, and -1 means
    // outside the beam area or no crosshairs.
    switch (m_nDragMode) {
    case 1:
    case 2:
        if (ctrl && doc && doc->GetEllipticAnalysis()) setCursor(RotateCursor());
        else setCursor(Qt::ClosedHandCursor);
        break;
    case 3: setCursor(Qt::SizeAllCursor); break;
    case -1: setCursor(Qt::ForbiddenCursor); break;
    default: setCursor(Qt::ArrowCursor); break;
    }
}

void CLiveView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (m_pTracking) {
            const QPoint pos = event->position().toPoint();
            // TrackRelease takes the release point as the final position. It returns whether the
            // rectangle differs from where the track began.
            EndTrack(m_pTracking->TrackRelease(POINT{pos.x(), pos.y()}));
            return;
        }
        EndCrossHairDrag();
    }
    CZelkView::mouseReleaseEvent(event);
}

void CLiveView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape cancels a running track first, else the whole edit; a crosshair drag stays.
        if (m_pTracking) {
            m_pTracking->TrackCancel();
            m_pTracking = nullptr;
            m_bTracking = false;
            update();
        } else if (IsTrackerActive()) {
            EndRegionEdit(false);
        }
        return;
    }
    CZelkView::keyPressEvent(event);
}

// ---------------------------------------------------------------- the crosshair drag

int CLiveView::HitTestCrossHairs(POINT v) {
    CZelkDoc* doc = GetDocument();
    RECT area{};
    // -1 means nothing can be dragged: no document, no usable beam area, no crosshairs, or the
    // point lies outside the area in view coordinates.
    if (!doc || !doc->GetBeamAreaRect(&area) || IsEmptyRect(area)) return -1;
    int mode = 0;
    POINT pos{};
    float angles[2] = {0.0f, 0.0f};
    if (!doc->GetCrossHairs(&mode, &pos, angles)) return -1;
    if (!Inside(ImageToView(area), v)) return -1;
    // Crosshair positions are stored relative to the beam area; adding its corner gives frame
    // coordinates.
    const POINT frameCross{pos.x + area.left, pos.y + area.top};
    const POINT cross = ImageToView(frameCross);
    // The centre is tested before the lines: a point within 8 view pixels on both axes, a 15 × 15
    // square, returns 3.
    if (std::abs(v.x - cross.x) < 8 && std::abs(v.y - cross.y) < 8) return 3;
    int w = 0, h = 0;
    FrameSize(&w, &h);
    for (int i = 0; i < 2; ++i) {
        POINT a{}, b{};
        doc->GetCrossHairEndPoints(&a, &b, frameCross.x, frameCross.y, w, h, angles[i]);
        if (crosshair::IsNearLine(ImageToView(a), ImageToView(b), v)) return i + 1;
    }
    return 0;
}

void CLiveView::StartCrossHairDrag() {
    CZelkDoc* doc = GetDocument();
    RECT area{};
    // Only for profile type 0 and a drag mode of 1 to 3 from the last hover.
    if (!doc || !doc->GetBeamAreaRect(&area) || doc->GetProfileType() != 0 || IsEmptyRect(area) || m_nDragMode < 1 ||
        m_nDragMode > 3)
        return;
    int mode = 0;
    POINT pos{};
    float angles[2] = {0.0f, 0.0f};
    if (!doc->GetCrossHairs(&mode, &pos, angles)) return;
    m_bTracking = true;
    for (int i = 0; i < 2; ++i) {
        m_dAngles[i] = angles[i];
        // DragPoint works on slopes, so they are kept beside the angles and refreshed whenever the
        // angles change.
        m_dSlopes[i] = std::tan(m_dAngles[i]);
    }
    m_rcDragArea = ImageToView(area);
    // m_ptCross stays at the crossing point the drag began from. m_ptDrag follows the drag and is
    // the value stored at the end.
    m_ptCross = ImageToView(POINT{pos.x + area.left, pos.y + area.top});
    m_ptDrag = m_ptCross;
    m_bDragDrawn = true;
    update();
}

void CLiveView::MoveCrossHairs(POINT p) {
    const RECT& a = m_rcDragArea;
    if (!IsEmptyRect(a) && !Inside(a, p)) {
        // The crossing point stays on the beam area, and so does the mouse.
        p.x = std::clamp(p.x, a.left, a.right - 1);
        p.y = std::clamp(p.y, a.top, a.bottom - 1);
        QCursor::setPos(mapToGlobal(QPoint(p.x, p.y)));
    }
    m_ptDrag = crosshair::DragPoint(m_nDragMode, m_ptCross, p, m_dSlopes);
    update();
}

void CLiveView::RotateCrossHairs(POINT p) {
    // The angles are measured from the current crossing point toward the mouse. Nothing is redrawn
    // when RotateAngles declines.
    if (!crosshair::RotateAngles(m_nDragMode, m_ptDrag, p, m_dAngles)) return;
    for (int i = 0; i < 2; ++i) m_dSlopes[i] = std::tan(m_dAngles[i]);
    update();
}

void CLiveView::EndCrossHairDrag() {
    CZelkDoc* doc = GetDocument();
    // There is nothing to end without a crosshair drag, and a tracker track ends through EndTrack
    // instead.
    if (!m_bTracking || m_pTracking) return;
    RECT area{};
    if (doc && !IsSlit() && !IsTrackerActive() && doc->GetBeamAreaRect(&area) && !IsEmptyRect(area) &&
        m_nDragMode > 0) {
        // The drag point is converted back to image coordinates, then made relative to the beam
        // area, as the document stores it.
        POINT f = ViewToImage(m_ptDrag);
        f = {f.x - area.left, f.y - area.top};
        float angles[2] = {static_cast<float>(m_dAngles[0]), static_cast<float>(m_dAngles[1])};
        // A dragged crosshair is the user's, whatever it followed before.
        doc->SetCrossHairs(2, &f, angles);
    }
    // The drag ends and the image refreshes even when nothing was stored.
    m_bDragDrawn = false;
    m_bTracking = false;
    RefreshImage();
}

// ---------------------------------------------------------------- drawing

void CLiveView::DrawRegionTools(QPainter& painter) {
    if (IsLaserPositioning()) return;
    for (CObjectTracker* t : {&m_trackBeam, &m_trackRoi}) {
        if (!t->m_bActive) continue;
        // The tracker being dragged shows only its dotted outline, with no handles or hatching.
        if (m_pTracking == t) t->DrawTrackerRect(painter);
        else t->Draw(painter);
    }
    if (m_pTracking == &m_rubber) m_rubber.DrawTrackerRect(painter);
    CZelkDoc* doc = GetDocument();
    if (!m_bDragDrawn || !doc) return;
    int w = 0, h = 0;
    FrameSize(&w, &h);
    const POINT f = ViewToImage(m_ptDrag);
    painter.save();
    // The lines are XORed onto the picture so they show on any colour.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // A width of 0 gives Qt's one-pixel cosmetic pen at any painter scale.
    painter.setPen(QPen(Qt::white, 0));
    for (double angle : m_dAngles) {
        POINT a{}, b{};
        doc->GetCrossHairEndPoints(&a, &b, f.x, f.y, w, h, static_cast<float>(angle));
        const POINT va = ImageToView(a), vb = ImageToView(b);
        painter.drawLine(va.x, va.y, vb.x, vb.y);
    }
    painter.restore();
}

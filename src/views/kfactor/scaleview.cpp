/*
 * Shows a form laid out at a fixed design size and stretches it to the view, scaling each direct
 * child's design rectangle and the form's font by the view's width and height ratios. InstallForm
 * must come first: it deletes any previous form, records each child's rectangle as dynamic
 * properties and scales at once. Each resize then scales again from those stored rectangles, not
 * from the current geometry, so rounding does not accumulate. SetControlState keeps a colour state
 * for each control of the current form, and these states are cleared whenever a form is installed
 * or removed.
 */
#include "views/kfactor/scaleview.h"

#include <QRect>
#include <QResizeEvent>
#include <QVariant>
#include <algorithm>

namespace {
// Rounds half up for non-negative values, so 2.5 gives 3.
int Round(double v) { return static_cast<int>(v + 0.5); }
} // namespace

CScaleView::CScaleView(std::uint16_t windowKind, unsigned formId, QWidget* parent)
    : CZelkView(windowKind, formId, parent) {}

CScaleView::~CScaleView() = default;

QWidget* CScaleView::Control(int id) const {
    return m_pForm ? m_pForm->findChild<QWidget*>(QString::number(id)) : nullptr;
}

void CScaleView::InstallForm(QWidget* form, QSize design) {
    RemoveForm();
    m_pForm = form;
    m_design = design;
    m_states.clear();
    form->setParent(this);
    m_unscaled = form->font();
    // Each control carries its design rectangle, as it was placed.
    for (QWidget* child : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect g = child->geometry();
        child->setProperty("left", g.left());
        child->setProperty("top", g.top());
        child->setProperty("right", g.left() + g.width());
        child->setProperty("bottom", g.top() + g.height());
    }
    ScaleToFit();
    form->show();
}

void CScaleView::RemoveForm() {
    if (!m_pForm) return;
    for (QWidget* child : m_pForm->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (const char* name : {"left", "top", "right", "bottom"}) child->setProperty(name, QVariant());
        // Each child gets the unscaled font back before the form is deleted.
        child->setFont(m_unscaled);
    }
    m_states.clear();
    delete m_pForm.data();
}

void CScaleView::ScaleToFit() {
    if (!m_pForm || m_design.width() <= 0 || m_design.height() <= 0) return;
    m_fScaleX = float(width()) / float(m_design.width());
    m_fScaleY = float(height()) / float(m_design.height());
    // A view with no width or height yet gives a zero scale and leaves the form as it was.
    if (!(m_fScaleX > 0.0f) || !(m_fScaleY > 0.0f)) return;
    m_pForm->setGeometry(0, 0, width(), height());
    QFont font = m_unscaled;
    const double size = m_unscaled.pointSizeF() > 0 ? m_unscaled.pointSizeF() : 9.0;
    // Example: a 9-point font in a view 500 high with a 250-high design becomes 18 points, and the
    // size never goes below 1.
    font.setPointSizeF(std::max(1.0, size * m_fScaleY));
    m_pForm->setFont(font);
    for (QWidget* child : m_pForm->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant l = child->property("left");
        // Children added after InstallForm have no stored rectangle and are not moved.
        if (!l.isValid()) continue;
        // Example: at scale 2, a left of 88 and a right of 148 become 176 and 296, a width of 120.
        const int left = Round(l.toInt() * m_fScaleX), right = Round(child->property("right").toInt() * m_fScaleX);
        const int top = Round(child->property("top").toInt() * m_fScaleY);
        const int bottom = Round(child->property("bottom").toInt() * m_fScaleY);
        child->setFont(font);
        child->setGeometry(left, top, right - left, bottom - top);
    }
    m_pForm->update();
}

void CScaleView::resizeEvent(QResizeEvent* event) {
    ScaleToFit();
    CZelkView::resizeEvent(event);
}

// STATE_GREY gives grey text, STATE_INVERSE gives white on black, and any other state gives black
// on white.
void CScaleView::ApplyState(QWidget* control, int state) {
    QPalette p = control->palette();
    const QColor text = state == STATE_GREY ? QColor(0x80, 0x80, 0x80) : state == STATE_INVERSE ? Qt::white : Qt::black;
    const QColor back = state == STATE_INVERSE ? Qt::black : Qt::white;
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, back);
    p.setColor(QPalette::Window, back);
    control->setAutoFillBackground(true);
    control->setPalette(p);
}

void CScaleView::SetControlState(QWidget* form, int id, int state) {
    if (!form || form != m_pForm) return;
    QWidget* control = Control(id);
    if (!control) return;
    for (auto& [w, s] : m_states)
        if (w == control) {
            s = state;
            ApplyState(control, state);
            return;
        }
    // Once MAX_CONTROL_STATES controls are recorded, a new control's state is neither stored nor
    // shown.
    if (int(m_states.size()) >= MAX_CONTROL_STATES) return;
    m_states.emplace_back(control, state);
    ApplyState(control, state);
}

int CScaleView::ControlState(int id) const {
    const QWidget* control = Control(id);
    for (const auto& [w, s] : m_states)
        if (control && w == control) return s;
    // A control that was never given a state, or that is not found, reports STATE_NORMAL.
    return STATE_NORMAL;
}

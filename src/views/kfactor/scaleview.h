#pragma once
// A view that shows one form (a page of controls laid out at design positions) and scales
// every control and the font with the window size, and colours chosen controls by a state.
#include "framework/zelkview.h"

#include <QFont>
#include <QPointer>
#include <QSize>
#include <utility>
#include <vector>

class CScaleView : public CZelkView {
    Q_OBJECT
public:
    CScaleView(std::uint16_t windowKind, unsigned formId, QWidget* parent = nullptr);
    ~CScaleView() override;

    enum : int { STATE_GREY = 0, STATE_NORMAL = 1, STATE_INVERSE = 2, MAX_CONTROL_STATES = 50 };
    // Records a control's colour state: grey on white, black on white, white on black. Ignored
    // when `form` is not the current form, the control does not exist or the table is full.
    void SetControlState(QWidget* form, int id, int state);
    // The recorded state, STATE_NORMAL for a control without an entry.
    int ControlState(int id) const;

    QWidget* Form() const { return m_pForm; }
    // The control `id` of the current form, or nullptr.
    QWidget* Control(int id) const;
    float ScaleX() const { return m_fScaleX; }
    float ScaleY() const { return m_fScaleY; }

protected:
    // Makes `form` (its controls placed at their design rectangles, `design` its size) the
    // current form: the rectangles are recorded and the state table emptied.
    void InstallForm(QWidget* form, QSize design);
    // Takes the current form down: the recorded rectangles go and the unscaled font returns.
    void RemoveForm();
    // Scales the form and its controls to the view's size.
    void ScaleToFit();
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyState(QWidget* control, int state);

    QPointer<QWidget> m_pForm;
    QSize m_design;
    QFont m_unscaled;
    float m_fScaleX = 1.0f, m_fScaleY = 1.0f;
    std::vector<std::pair<QPointer<QWidget>, int>> m_states;
};

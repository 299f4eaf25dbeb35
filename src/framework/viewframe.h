#pragma once
// The child frame of every view window: a sub-window of the main frame's workspace that gives
// its view an optional local toolbar, keeps the frame within the sizes the view allows, lets
// the view veto closing, and keeps the local toolbar's state in the view's registry section.
#include <QMdiSubWindow>
#include <span>

class CZelkView;
class QMdiArea;
class QMainWindow;
class QToolBar;
struct CCmdUI;

class CViewFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    // The frame takes ownership of `view`.
    explicit CViewFrame(CZelkView* view, QWidget* parent = nullptr);
    ~CViewFrame() override;

    CZelkView* GetActiveView() const { return m_pView; }

    // Creates the local toolbar from `buttons` (command ids, 0 for a separator), docked at the
    // top, with the bar state of the view's registry section; -1 when it cannot be made.
    int CreateLocalToolBar(unsigned toolbarId, std::span<const unsigned> buttons);
    QToolBar* GetLocalToolBar() const { return m_pToolBar; }

    // Commands of the child frame: the local toolbar, the main toolbar and Copy's state.
    bool OnCommand(unsigned id);
    bool OnUpdateCommand(CCmdUI& ui);

    // The frame size the view allows for `size`.
    QSize ClampedSize(QSize size) const;
    // What the frame adds around its view when shown normally: its border and caption, and the
    // local toolbar while it is shown. Taken from the frame's parts, not from the view's current
    // size, so that it holds before the workspace has laid the window out.
    QSize NonClientSize() const;

    // Saves the local toolbar's state in the view's registry section (also done on close).
    void SaveBarState();
    // The view's document was read from a file that failed: the frame writes nothing.
    bool IsDiscarded() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplySizeLimits();

    CZelkView* m_pView;
    QMainWindow* m_pInner; // holds the view and lets the local toolbar dock on every side
    QToolBar* m_pToolBar = nullptr;
    bool m_bClamping = false;
    bool m_bDestroyed = false;
};

// Lines the minimised child frames of `area` up along its bottom edge, left to right.
void ArrangeIconicFrames(QMdiArea* area);

#pragma once
// The program's main window: the framework's main frame with the status-bar layout and its
// operations, the New-Window commands of the measurement views, the Log command, and the
// workspace that shows the logo.
#include "framework/zelkframe.h"

#include <QColor>

class CMainFrame : public CZelkFrame {
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);

    // Pane 0 is the message pane; panes 1 to 5 the information panes.
    void SetPaneText(int index, const QString& text);
    QString GetPaneText(int index) const;
    void SetStatusBarColor(const QColor& colour);
    // Log: one sample for the open beam statistics window.
    void OnLogData();
    void ApplyBackgroundLogo(bool on) override;

    // The sample texts whose widths the information panes take.
    static QString PaneSample(int index);

protected:
    QMdiArea* CreateClient() override;
    bool OnCreate() override;
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    // The framework's menus with the document's commands in Data Collection.
    std::vector<MenuEntry> GetMenuLayout(const CZelkView* active) const override;

private:
    // The window kind a New-Window command opens (0 for another command), and whether it
    // belongs to the beam-propagation mode (1), is barred from it (-1) or either (0).
    static int NewWindowKind(unsigned id, int* propagationRule);
};

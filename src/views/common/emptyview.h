#pragma once
// A plain form view that stands for a kind of view window whose own content is still to come:
// it has the view base's record, placement, collection switch and commands, and shows its
// kind's name.
#include "framework/zelkview.h"

class CEmptyView : public CZelkView {
    Q_OBJECT
public:
    explicit CEmptyView(std::uint16_t windowKind, QWidget* parent = nullptr);
    bool LoadSection(DataFileContext* ctx) override;
};

// A new stand-in view of `kind` (what a template makes until the kind's own view exists).
CZelkView* CreateStandInView(int kind);

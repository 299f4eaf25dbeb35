#pragma once
// A view window of any kind with the view base's record, placement, collection switch and
// commands only, for tests of the framework and the shell that need windows of a kind but not
// its content.
#include "framework/zelkview.h"

namespace vantrel::test {

class PlainView : public CZelkView {
public:
    explicit PlainView(int windowKind) : CZelkView(static_cast<std::uint16_t>(windowKind), IDD_ZELKVIEW_FORM) {}
    bool LoadSection(DataFileContext* ctx) override {
        if (!CZelkView::LoadSection(ctx)) return false;
        RestorePlacement();
        return true;
    }
};

} // namespace vantrel::test

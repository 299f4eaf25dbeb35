#include "views/common/emptyview.h"

#include "platform/core/stringtable.h"

#include <QLabel>
#include <QVBoxLayout>

CEmptyView::CEmptyView(std::uint16_t windowKind, QWidget* parent) : CZelkView(windowKind, IDD_ZELKVIEW_FORM, parent) {
    const QString name = vantrel::LoadString(IDS_KIND_NAME_BASE + windowKind);
    setWindowTitle(name);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(name, this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

bool CEmptyView::LoadSection(DataFileContext* ctx) {
    if (!CZelkView::LoadSection(ctx)) return false;
    // Reached only when the base read the section; a failed load returns false before
    // RestorePlacement is called.
    RestorePlacement();
    return true;
}

CZelkView* CreateStandInView(int kind) { return new CEmptyView(static_cast<std::uint16_t>(kind)); }

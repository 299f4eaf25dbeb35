/*
 * Builds the video window's three dialogs in code and gives each dialog and control its numeric id
 * as object name. The colour dialog keeps the index of the clicked radio button, which the caller
 * reads after an accepted exec. The View Finder paints whatever image and source rectangle it was
 * last given. The size dialog converts a region between frame pixels and micrometres using the
 * pixel sizes it was constructed with, checks typed values against the bounds, and reports back to
 * its CLiveView through ApplySizeDialog and EndRegionEdit.
 */
#include "views/live/livedialogs.h"

#include "views/live/liveview.h"
#include "platform/core/stringtable.h"
#include "platform/ui/messagebox.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

// Button ids in the group are the palette indices 0 to PAL_COUNT - 1, so the id from idClicked can
// be stored directly as the chosen index.
CSelectColors::CSelectColors(int index, QWidget* parent)
    : QDialog(parent), m_nIndex(index), m_pGroup(new QButtonGroup(this)) {
    setObjectName(QString::number(IDD_SELECT_COLORS));
    setWindowTitle(vantrel::LoadString(IDS_SELECT_COLORS));
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(vantrel::LoadString(IDS_COLOR_SCALE_GROUP), this);
    auto* boxLayout = new QVBoxLayout(box);
    static const char* const kTexts[PAL_COUNT] = {"Rainbo&w", "Gra&y", "&Red", "&Green", "&Blue"};
    for (int i = 0; i < PAL_COUNT; ++i) {
        auto* button = new QRadioButton(QString::fromUtf8(kTexts[i]), box);
        // The control ids are consecutive from IDC_RAINBOW, in palette order.
        button->setObjectName(QString::number(IDC_RAINBOW + static_cast<unsigned>(i)));
        m_pGroup->addButton(button, i);
        boxLayout->addWidget(button);
    }
    // An index with no button leaves every button unchecked, and GetIndex returns that index until
    // one is clicked.
    if (QAbstractButton* b = m_pGroup->button(index)) b->setChecked(true);
    connect(m_pGroup, &QButtonGroup::idClicked, this, [this](int id) { m_nIndex = id; });
    layout->addWidget(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

CViewFinder::CViewFinder(QWidget* owner) : QDialog(owner) {
    setObjectName(QString::number(IDD_VIEW_FINDER));
    setWindowTitle(vantrel::LoadString(IDS_VIEW_FINDER_TITLE));
    setModal(false);
    // paintEvent covers every pixel, with the stretched picture or black, so the background need
    // not be erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(200, 150);
}

void CViewFinder::Open() {
    m_bClosed = false;
    show();
}

void CViewFinder::Close() {
    m_bClosed = true;
    hide();
}

// Dismissing the dialog goes through Close, so the closed flag follows and the video window sees
// it.
void CViewFinder::reject() { Close(); }

// update only schedules the repaint that shows the new source.
void CViewFinder::SetSource(const QImage& image, const QRect& source) {
    m_image = image;
    m_source = source;
    update();
}

void CViewFinder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_image.isNull() || m_source.isEmpty()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // The source is stretched to the window's current size without keeping its aspect ratio.
    p.drawImage(rect(), m_image, m_source);
}

// ---------------------------------------------------------------- size dialog

CSizeObjectDlg::CSizeObjectDlg(CLiveView* owner, const RECT& region, const RECT& bounds, float pixelX, float pixelY,
                               int shape, const QString& caption, QWidget* parent)
    : QDialog(parent), m_pOwner(owner), m_rcRegion(region), m_rcBounds(bounds), m_fPixelX(pixelX), m_fPixelY(pixelY),
      m_nShape(shape) {
    setObjectName(QString::number(IDD_SIZE_OBJECT));
    setModal(false);
    setWindowTitle(caption);
    auto* grid = new QGridLayout(this);
    // Each label is the edit's buddy, so its mnemonic moves focus to the edit; only the width and
    // height labels get ids, as those are the ones relabelled.
    auto addField = [&](int row, unsigned id, const char* label, QLineEdit** edit, unsigned labelId) {
        auto* l = new QLabel(QString::fromUtf8(label), this);
        if (labelId) l->setObjectName(QString::number(labelId));
        *edit = new QLineEdit(this);
        (*edit)->setObjectName(QString::number(id));
        l->setBuddy(*edit);
        grid->addWidget(l, row, 0);
        grid->addWidget(*edit, row, 1);
        return l;
    };
    addField(0, IDC_LEFT, "&Left [µm]:", &m_pLeft, 0);
    addField(1, IDC_TOP, "&Top [µm]:", &m_pTop, 0);
    QLabel* widthLabel = addField(2, IDC_WIDTH, "&Width [µm]:", &m_pWidth, IDC_WIDTH_LABEL);
    m_pHeightLabel = addField(3, IDC_HEIGHT, "&Height [µm]:", &m_pHeight, IDC_HEIGHT_LABEL);
    // Shape 0 keeps the four plain fields. Shapes 1 and 3 show one size and hide the height row.
    // Shape 2 names the fields as horizontal and vertical axes.
    switch (shape) {
    case 1:
        widthLabel->setText(QString::fromUtf8("&Size [µm]:"));
        m_pHeightLabel->hide();
        m_pHeight->hide();
        break;
    case 3:
        widthLabel->setText(QString::fromUtf8("&Diameter [µm]:"));
        m_pHeightLabel->hide();
        m_pHeight->hide();
        break;
    case 2:
        m_pHeightLabel->setText(QString::fromUtf8("&V. Axis [µm]:"));
        widthLabel->setText(QString::fromUtf8("&H. Axis [µm]:"));
        break;
    default: break;
    }
    auto* buttons = new QHBoxLayout;
    auto addButton = [&](unsigned id, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::number(id));
        // With no auto-default button, Enter in an edit presses none of these buttons.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    connect(addButton(IDC_REDRAW, "&Redraw"), &QPushButton::clicked, this, &CSizeObjectDlg::OnRedraw);
    // Close hands the region over, and Cancel drops it; the owner decides what happens to the
    // dialog.
    connect(addButton(IDC_CLOSE, "Clo&se"), &QPushButton::clicked, this, [this] { m_pOwner->EndRegionEdit(true); });
    connect(addButton(IDC_CANCEL, "&Cancel"), &QPushButton::clicked, this, [this] { m_pOwner->EndRegionEdit(false); });
    grid->addLayout(buttons, 4, 0, 1, 2);
    ShowRegion(region);
}

// Maps a control id to its edit; any other id gives nullptr.
QLineEdit* CSizeObjectDlg::Field(unsigned id) const {
    switch (id) {
    case IDC_TOP: return m_pTop;
    case IDC_LEFT: return m_pLeft;
    case IDC_HEIGHT: return m_pHeight;
    case IDC_WIDTH: return m_pWidth;
    default: return nullptr;
    }
}

// Pixels times the pixel size give micrometres: left 10 with pixelX 4.4 gives 44, and a width of
// 100 pixels gives 440.
void CSizeObjectDlg::ShowRegion(const RECT& region) {
    m_rcRegion = region;
    m_fTop = float(region.top) * m_fPixelY;
    m_fLeft = float(region.left) * m_fPixelX;
    m_fHeight = m_fPixelY * float(region.bottom - region.top);
    m_fWidth = m_fPixelX * float(region.right - region.left);
    FillFields();
}

void CSizeObjectDlg::FillFields() {
    // Six significant digits, as used for the range message too.
    auto text = [](float v) { return QString::number(double(v), 'g', 6); };
    m_pTop->setText(text(m_fTop));
    m_pLeft->setText(text(m_fLeft));
    m_pHeight->setText(text(m_fHeight));
    m_pWidth->setText(text(m_fWidth));
}

// Left may run from the bounds' first column to its last (right - 1), and width from one pixel to
// the distance left to the right edge. With bounds 0..640 and px = 5, left lies in 0..3195; a left
// of 1000 allows a width of 5..2200. The members change only after every field passed.
bool CSizeObjectDlg::ReadValues() {
    const float px = m_fPixelX, py = m_fPixelY;
    // Left and top first: the width's and height's upper limits depend on them.
    float left = 0, top = 0;
    auto read = [this](QLineEdit* edit, float lo, float hi, float* out) {
        bool ok = false;
        const double v = edit->text().trimmed().toDouble(&ok);
        // Text that is not a number, is infinite or NaN, or lies outside lo..hi shows the allowed
        // range, and the edit gets focus with its text selected.
        if (!ok || !std::isfinite(v) || v < lo || v > hi) {
            const QString text = vantrel::LoadString(61715).arg(QString::number(double(lo), 'g', 6),
                                                                QString::number(double(hi), 'g', 6));
            vantrel::MessageBox(this, text, {}, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
            edit->setFocus();
            edit->selectAll();
            return false;
        }
        *out = float(v);
        return true;
    };
    float width = 0, height = 0;
    if (!read(m_pLeft, float(m_rcBounds.left) * px, px * float(m_rcBounds.right - 1), &left)) return false;
    if (!read(m_pTop, float(m_rcBounds.top) * py, py * float(m_rcBounds.bottom - 1), &top)) return false;
    if (!read(m_pWidth, px, px * float(m_rcBounds.right) - left, &width)) return false;
    if (m_nShape != 1 && m_nShape != 3) {
        if (!read(m_pHeight, py, py * float(m_rcBounds.bottom) - top, &height)) return false;
    } else {
        // Square and circle take the height from the width, as their height field is hidden.
        height = width;
    }
    m_fLeft = left;
    m_fTop = top;
    m_fWidth = width;
    m_fHeight = height;
    return true;
}

// Converts micrometres back to pixels rounded to the nearest: a top of 44 with pixelY 4.4 gives
// 10. Right and bottom come from left + width and top + height, so each edge is rounded only once.
// Non-positive pixel sizes leave the region unchanged.
void CSizeObjectDlg::OnRedraw() {
    if (!ReadValues() || m_fPixelX <= 0.0f || m_fPixelY <= 0.0f) return;
    RECT r{};
    r.top = static_cast<std::int32_t>(m_fTop / m_fPixelY + 0.5f);
    r.left = static_cast<std::int32_t>(m_fLeft / m_fPixelX + 0.5f);
    if (m_nShape == 1 || m_nShape == 3) m_fHeight = m_fWidth;
    r.bottom = static_cast<std::int32_t>((m_fHeight + m_fTop) / m_fPixelY + 0.5f);
    r.right = static_cast<std::int32_t>((m_fWidth + m_fLeft) / m_fPixelX + 0.5f);
    ShowRegion(r);
    // ShowRegion runs first, so GetRegion already holds the new rectangle, and the fields show its
    // rounded values, when the owner takes it.
    m_pOwner->ApplySizeDialog();
}

// Escape and closing the window end the edit without changes, as Cancel does.
void CSizeObjectDlg::reject() { m_pOwner->EndRegionEdit(false); }

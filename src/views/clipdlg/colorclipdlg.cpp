/*
 * Runs the colour-clip dialog, which edits a list of clip levels, each a percent text with one
 * decimal such as "12.5%" and a colour. The caller fills m_pLevels (tenths of a percent),
 * m_pColors, m_nCount, m_crNew, the level limits and the caption before DoModal; OnInitDialog
 * loads them into a CColorListBox kept in descending level order, and accept writes the list back
 * in that order. Clicking a row's swatch or the new-colour swatch opens the colour chooser, which
 * is QColorDialog unless a hook is set. COLORREF values hold red in the low byte, then green, then
 * blue.
 */
#include "views/clipdlg/colorclipdlg.h"

#include "framework/zelkframe.h"
#include "platform/ui/messagebox.h"
#include "platform/core/stringtable.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Empty until SetColorChooserHook sets it; when set, ChooseColor calls it instead of opening
// QColorDialog.
ColorChooserHook& ChooserHook() {
    static ColorChooserHook hook;
    return hook;
}

constexpr int kColorRole = Qt::UserRole;
// The text starts this far right of the swatch.
constexpr int kTextGap = 10;

// The swatch is two scroll bar widths wide, in both the painted items and the click test.
int SwatchWidth(const QWidget* w) { return 2 * w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w); }

// The leading whole number of a text, as the 100 % check reads it.
unsigned LeadingNumber(const QString& text) {
    // Reading stops at the first non-digit or once the value passes 100000, which keeps it from
    // growing without bound: "12.5%" gives 12, "" and ".5" give 0.
    unsigned n = 0;
    for (QChar c : text) {
        if (!c.isDigit() || n > 100000) break;
        n = n * 10 + static_cast<unsigned>(c.digitValue());
    }
    return n;
}

class CColorItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        const auto* list = static_cast<const QWidget*>(parent());
        const QRect item = opt.rect;
        const QRect swatch(item.left(), item.top(), SwatchWidth(list), item.height());
        // A selected row is painted with a black background and white text; the swatch keeps its
        // black border either way.
        const bool selected = opt.state & QStyle::State_Selected;
        p->save();
        p->fillRect(item, selected ? QBrush(Qt::black) : opt.palette.base());
        p->setPen(Qt::black);
        p->setBrush(ColorFromRef(index.data(kColorRole).toUInt()));
        p->drawRect(swatch.adjusted(0, 0, -1, -1));
        p->setPen(selected ? QColor(Qt::white) : opt.palette.text().color());
        p->drawText(QRect(swatch.right() + 1 + kTextGap, item.top(), item.width(), item.height()),
                    Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
        p->restore();
    }
};

} // namespace

// The swatch of the colour the next level gets; a click chooses another.
class CColorSwatch : public QWidget {
public:
    CColorSwatch(QWidget* parent, std::function<void()> clicked) : QWidget(parent), m_clicked(std::move(clicked)) {}
    // A COLORREF starting white; OnInitDialog and the dialog handlers overwrite it with m_crNew.
    COLORREF color = 0x00FFFFFF;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(Qt::black);
        p.setBrush(ColorFromRef(color));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mousePressEvent(QMouseEvent*) override { m_clicked(); }

private:
    std::function<void()> m_clicked;
};

// Bytes go low to high as red, green, blue: 0x00FF8000 gives red 0x00, green 0x80, blue 0xFF.
QColor ColorFromRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

COLORREF RefFromColor(const QColor& c) {
    return static_cast<COLORREF>(c.red()) | (static_cast<COLORREF>(c.green()) << 8) |
           (static_cast<COLORREF>(c.blue()) << 16);
}

bool ChooseColor(QWidget* parent, COLORREF initial, COLORREF* chosen) {
    // On cancel the function returns false and `chosen` keeps its old value, so callers change
    // nothing.
    if (ChooserHook()) return ChooserHook()(initial, chosen);
    const QColor c = QColorDialog::getColor(ColorFromRef(initial), parent);
    if (!c.isValid()) return false;
    *chosen = RefFromColor(c);
    return true;
}

void SetColorChooserHook(ColorChooserHook hook) { ChooserHook() = std::move(hook); }

// 125 tenths give "12.5%", 1000 give "100.0%".
QString ClipLevelText(unsigned tenths) { return QStringLiteral("%1.%2%").arg(tenths / 10).arg(tenths % 10); }

unsigned ClipLevelFromText(const QString& text) {
    // Worked out from the digits, so that "4.1" is 41 tenths exactly.
    const unsigned whole = LeadingNumber(text);
    const qsizetype dot = text.indexOf(u'.');
    unsigned tenth = 0;
    if (dot >= 0 && dot + 1 < text.size() && text.at(dot + 1).isDigit() && LeadingNumber(text.left(dot)) == whole)
        tenth = static_cast<unsigned>(text.at(dot + 1).digitValue());
    // Only the first digit after the point counts: "12.5%" gives 125, "12%" gives 120, "4.17"
    // gives 41.
    return whole * 10 + tenth;
}

// ---------------------------------------------------------------------------------------------

CColorListBox::CColorListBox(QWidget* parent, unsigned id) : QListWidget(parent) {
    setObjectName(QString::number(id));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setItemDelegate(new CColorItemDelegate(this));
    // Clearing the list reports row -1, which is not passed on.
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) emit levelChosen(row);
    });
}

int CColorListBox::InsertLevel(COLORREF color, const QString& text) {
    // Keeps the list in descending order: inserting 25.0 into 100.0, 50.0, 10.0 stops at row 2 and
    // goes before 10.0. An equal level returns -1 and inserts nothing.
    const unsigned value = ClipLevelFromText(text);
    int row = 0;
    for (; row < count(); ++row) {
        const unsigned listed = ClipLevelFromText(item(row)->text());
        if (listed == value) return -1;
        if (listed < value) break;
    }
    auto* it = new QListWidgetItem(text);
    it->setData(kColorRole, color);
    insertItem(row, it);
    return row;
}

void CColorListBox::DeleteLevel(int index) {
    if (index < 0 || index >= count()) return;
    delete takeItem(index);
}

COLORREF CColorListBox::GetColor(int index) const {
    // Out-of-range rows give 0xFFFFFFFF.
    if (index < 0 || index >= count()) return 0xFFFFFFFF;
    return item(index)->data(kColorRole).toUInt();
}

void CColorListBox::SetColor(int index, COLORREF color) {
    if (index < 0 || index >= count()) return;
    item(index)->setData(kColorRole, color);
}

QRect CColorListBox::SwatchRect(int index) const {
    // The swatch is the left part of the row, SwatchWidth wide and as tall as the row.
    const QRect r = visualItemRect(item(index));
    return {r.left(), r.top(), SwatchWidth(this), r.height()};
}

void CColorListBox::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int row = indexAt(pos).row();
    // Clicks below the last item go to the base class; clicks on an item are handled here in full,
    // so selection comes from setCurrentRow.
    if (row < 0) return QListWidget::mousePressEvent(event);
    COLORREF chosen = 0;
    if (SwatchRect(row).contains(pos) && ChooseColor(this, GetColor(row), &chosen)) SetColor(row, chosen);
    // Whether or not the colour changed, the item is chosen and the dialog takes it.
    {
        // Blocking signals stops currentRowChanged from sending levelChosen, so the explicit emit
        // below sends it exactly once.
        const QSignalBlocker block(this);
        setCurrentRow(row);
    }
    emit levelChosen(row);
    viewport()->update();
}

// ---------------------------------------------------------------------------------------------

CColorClipDlg::CColorClipDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(IDD_COLORCLIP));
    m_pList = new CColorListBox(this);
    // Wide enough for the swatch and "100.0%".
    const int wide =
        static_cast<int>(std::ceil(2.5 * m_pList->fontMetrics().horizontalAdvance(QStringLiteral("100.0%"))));
    // The list is at least 2.5 times the width of "100.0%", or, if larger, the swatch plus the gap
    // plus half that width.
    m_pList->setMinimumWidth(std::max(wide, SwatchWidth(m_pList) + kTextGap + wide / 2));
    connect(m_pList, &CColorListBox::levelChosen, this, &CColorClipDlg::OnSelChange);

    m_pLevelEdit = new QLineEdit(this);
    m_pLevelEdit->setObjectName(QString::number(IDC_CLIP_LEVEL));
    // Five characters fit the longest level text without its "%", as in "100.0".
    m_pLevelEdit->setMaxLength(5);
    // A level is digits with at most one point and an optional closing "%".
    m_pLevelEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*%?")), m_pLevelEdit));
    m_pNewColor = new CColorSwatch(this, [this] { OnNewColorClicked(); });
    m_pNewColor->setObjectName(QString::number(IDC_CLIP_NEWCOLOR));
    m_pNewColor->setFixedHeight(m_pLevelEdit->sizeHint().height());
    m_pNewColor->color = m_crNew;
    m_pAdd = new QPushButton(QStringLiteral("&Add"), this);
    auto* del = new QPushButton(QStringLiteral("&Delete"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    connect(m_pAdd, &QPushButton::clicked, this, &CColorClipDlg::OnAdd);
    connect(del, &QPushButton::clicked, this, &CColorClipDlg::OnDelete);
    connect(ok, &QPushButton::clicked, this, &CColorClipDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CColorClipDlg::reject);

    auto* heads = new QHBoxLayout;
    heads->addWidget(new QLabel(QStringLiteral("Color"), this));
    heads->addWidget(new QLabel(QStringLiteral("Clip Level"), this));
    auto* left = new QVBoxLayout;
    left->addLayout(heads);
    left->addWidget(m_pList);
    auto* levelLabel = new QLabel(QStringLiteral("Clip &Level"), this);
    levelLabel->setBuddy(m_pLevelEdit);
    auto* right = new QVBoxLayout;
    right->addWidget(levelLabel);
    right->addWidget(m_pLevelEdit);
    right->addWidget(m_pNewColor);
    right->addWidget(new QLabel(QStringLiteral("Color"), this));
    right->addWidget(m_pAdd);
    right->addWidget(del);
    right->addStretch();
    right->addWidget(ok);
    right->addWidget(cancel);
    auto* all = new QHBoxLayout(this);
    all->addLayout(left);
    all->addLayout(right);

    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    // F1 asks the main frame for this dialog's help topic, its id plus the help offset; nothing
    // happens without a main frame.
    connect(help, &QShortcut::activated, this, [] {
        if (CZelkFrame* frame = CZelkFrame::Main())
            emit frame->helpRequested(static_cast<unsigned>(HELP_RESOURCE_OFFSET) + IDD_COLORCLIP);
    });
}

int CColorClipDlg::DoModal() {
    // Must run before exec so the list shows the caller's present levels and colour rather than
    // those of an earlier run.
    OnInitDialog();
    return exec() == QDialog::Accepted ? vantrel::IDOK : vantrel::IDCANCEL;
}

void CColorClipDlg::OnInitDialog() {
    setWindowTitle(m_pszCaption);
    m_pNewColor->color = m_crNew;
    m_pList->clear();
    // The list holds 64 levels; a caller's count beyond that or beyond its arrays is cut.
    const std::size_t n =
        std::min({static_cast<std::size_t>(m_nCount), static_cast<std::size_t>(CColorListBox::kMaxLevels),
                  m_pLevels.size(), m_pColors.size()});
    // InsertLevel sorts the levels, so the caller's order does not matter, and it drops any level
    // already listed.
    for (std::size_t i = 0; i < n; ++i) m_pList->InsertLevel(m_pColors[i], ClipLevelText(m_pLevels[i]));
    UpdateButtons();
}

// Add is enabled only while fewer than kMaxLevels levels are listed.
void CColorClipDlg::UpdateButtons() { m_pAdd->setEnabled(m_pList->count() < CColorListBox::kMaxLevels); }

void CColorClipDlg::OnSelChange(int index) {
    if (index < 0 || index >= m_pList->count()) return;
    // The chosen row's text and colour become the start of the next Add.
    m_pLevelEdit->setText(m_pList->item(index)->text());
    m_crNew = m_pList->GetColor(index);
    m_pNewColor->color = m_crNew;
    m_pNewColor->update();
}

void CColorClipDlg::OnNewColorClicked() {
    COLORREF chosen = 0;
    if (!ChooseColor(this, m_crNew, &chosen)) return;
    m_crNew = chosen;
    m_pNewColor->color = m_crNew;
    m_pNewColor->update();
}

void CColorClipDlg::OnAdd() {
    using namespace vantrel;
    auto error = [this](const QString& text, unsigned caption) {
        MessageBox(this, text, LoadString(caption), MB_OK | MB_ICONEXCLAMATION);
    };
    // Full: the list and the caller's arrays hold no more.
    if (m_pList->count() >= CColorListBox::kMaxLevels) return;
    // The text is normalised to one decimal and a closing "%": "12" and "12%" become "12.0%",
    // "12." becomes "12.0%", "12.5" becomes "12.5%", and "12.55" is rejected.
    QString text = m_pLevelEdit->text().left(5);
    if (text.isEmpty()) return error(LoadString(IDS_CLIP_NO_LEVEL), IDS_CLIP_ERROR);
    const qsizetype dot = text.indexOf(u'.');
    if (dot >= 0) {
        const bool digit = dot + 1 < text.size() && text.at(dot + 1).isDigit();
        if (digit && dot + 2 < text.size() && text.at(dot + 2).isDigit())
            return error(LoadString(IDS_CLIP_TOO_MANY_DECIMALS), IDS_CLIP_ERROR);
        if (!digit) text.insert(dot + 1, u'0');
    } else {
        if (text.endsWith(u'%')) text.chop(1);
        text += QStringLiteral(".0");
    }
    if (!text.endsWith(u'%')) text += u'%';

    const unsigned value = ClipLevelFromText(text);
    // Limits are in tenths, as the level is, and shown as percents in the message.
    if (value < m_nMinLevel)
        return error(FormatString(IDS_CLIP_BELOW_MIN, "f", m_nMinLevel / 10.0), IDS_PROCEDURE_ERROR);
    if (value > m_nMaxLevel)
        return error(FormatString(IDS_CLIP_ABOVE_MAX, "f", m_nMaxLevel / 10.0), IDS_PROCEDURE_ERROR);
    // The texts compared are normalised, so "12" and "12.0%" count as the same level.
    for (int i = 0; i < m_pList->count(); ++i)
        if (m_pList->item(i)->text() == text) return error(LoadString(IDS_CLIP_DUPLICATE), IDS_CLIP_ERROR);
    m_pList->InsertLevel(m_crNew, text);
    UpdateButtons();
}

void CColorClipDlg::OnDelete() {
    using namespace vantrel;
    const int row = m_pList->currentRow();
    // A row must be both current and selected before it can be deleted.
    if (row < 0 || !m_pList->item(row)->isSelected()) {
        MessageBox(this, LoadString(IDS_CLIP_NONE_SELECTED), LoadString(IDS_CLIP_ERROR), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const QString text = m_pList->item(row)->text();
    // Any level whose whole part is 100, such as "100.0%", cannot be deleted.
    if (LeadingNumber(text) == 100) {
        MessageBox(this, LoadString(IDS_CLIP_NOT_100), LoadString(IDS_CLIP_ERROR), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const QString ask = FormatString(IDS_CLIP_DELETE_ASK, "s", text.toUtf8().constData());
    if (MessageBox(this, ask, LoadString(IDS_CLIP_DELETE_CAPTION), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    m_pList->DeleteLevel(row);
    UpdateButtons();
}

void CColorClipDlg::accept() {
    // An empty list leaves the caller's levels as they were.
    const std::size_t n = std::min({static_cast<std::size_t>(m_pList->count()), m_pLevels.size(), m_pColors.size()});
    if (n > 0) {
        m_nCount = static_cast<std::uint16_t>(n);
        for (std::size_t i = 0; i < n; ++i) {
            const int row = static_cast<int>(i);
            m_pColors[i] = m_pList->GetColor(row);
            m_pLevels[i] = static_cast<std::uint16_t>(ClipLevelFromText(m_pList->item(row)->text()));
        }
    }
    QDialog::accept();
}

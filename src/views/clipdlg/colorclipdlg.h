#pragma once
// The clip-level editor: the levels (in tenths of a percent) and their colours that the 3D
// profile and contour view maps its colours, contour lines and legend by. The list is always
// sorted from the highest level down, holds no two equal levels, and keeps its 100 % level.
#include <QDialog>
#include <QListWidget>
#include <cstdint>
#include <functional>
#include <span>

class QLineEdit;
class QPushButton;
class CColorSwatch;

// A colour as stored records hold it: 0x00BBGGRR.
using COLORREF = std::uint32_t;
QColor ColorFromRef(COLORREF c);
COLORREF RefFromColor(const QColor& c);

enum : unsigned {
    IDD_COLORCLIP = 5042,
    IDC_CLIP_ADD = 5026,
    IDC_CLIP_DELETE = 5027,
    IDC_CLIP_LEVEL = 5028,
    IDC_CLIP_NEWCOLOR = 5029,
    IDC_CLIP_LISTPLACE = 5030,
    IDC_CLIP_LIST = 5400,
    IDS_CLIP_NO_LEVEL = 12102,
    IDS_CLIP_ERROR = 12103,
    IDS_CLIP_TOO_MANY_DECIMALS = 12104,
    IDS_CLIP_BELOW_MIN = 12105,
    IDS_PROCEDURE_ERROR = 12106,
    IDS_CLIP_ABOVE_MAX = 12107,
    IDS_CLIP_DUPLICATE = 12108,
    IDS_CLIP_NONE_SELECTED = 12109,
    IDS_CLIP_NOT_100 = 12110,
    IDS_CLIP_DELETE_ASK = 12111,
    IDS_CLIP_DELETE_CAPTION = 12112,
};

// The colour dialog as the editor uses it; true with `chosen` set when the user took a colour.
// Tests answer through the hook instead.
using ColorChooserHook = std::function<bool(COLORREF initial, COLORREF* chosen)>;
bool ChooseColor(QWidget* parent, COLORREF initial, COLORREF* chosen);
void SetColorChooserHook(ColorChooserHook hook);

// The text of a level in tenths: 1000 gives "100.0%", 607 "60.7%", 50 "5.0%".
QString ClipLevelText(unsigned tenths);
// The level in tenths a listed text stands for: its digits before the point and the first
// digit after it ("13.5%" gives 135).
unsigned ClipLevelFromText(const QString& text);

// The list of levels: each item a colour swatch and the level's text. Clicking a swatch
// changes its colour.
class CColorListBox : public QListWidget {
    Q_OBJECT
public:
    // Room for this many levels.
    static constexpr int kMaxLevels = 64;

    CColorListBox(QWidget* parent, unsigned id = IDC_CLIP_LIST);

    // Inserts a level in descending order; a level equal (in tenths) to a listed one is refused.
    // Returns the new item's row, or -1.
    int InsertLevel(COLORREF color, const QString& text);
    // Removes a level; a row outside the list changes nothing.
    void DeleteLevel(int index);
    // The level's colour, 0xFFFFFFFF outside the list.
    COLORREF GetColor(int index) const;
    void SetColor(int index, COLORREF color);
    // The swatch of a row, in viewport coordinates.
    QRect SwatchRect(int index) const;

signals:
    // An item was clicked (or chosen by keyboard): the dialog takes its text and colour.
    void levelChosen(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class CColorClipDlg : public QDialog {
    Q_OBJECT
public:
    explicit CColorClipDlg(QWidget* parent = nullptr);

    // Set by the caller before DoModal; on OK the count and the arrays' first entries are
    // replaced by the list, highest level first.
    std::uint16_t m_nCount = 0;
    std::span<std::uint16_t> m_pLevels;
    std::span<COLORREF> m_pColors;
    QString m_pszCaption;
    std::uint16_t m_nMinLevel = 10;
    std::uint16_t m_nMaxLevel = 1000;
    // The colour of the next level added.
    COLORREF m_crNew = 0x00FFFFFF;

    int DoModal();
    // Fills the list from the caller's levels (done when the dialog is shown).
    void OnInitDialog();

    CColorListBox* List() const { return m_pList; }
    QLineEdit* LevelEdit() const { return m_pLevelEdit; }
    QPushButton* AddButton() const { return m_pAdd; }

public slots:
    void OnAdd();
    void OnDelete();
    void OnSelChange(int index);
    void OnNewColorClicked();
    void accept() override;

private:
    void UpdateButtons();

    CColorListBox* m_pList;
    QLineEdit* m_pLevelEdit;
    CColorSwatch* m_pNewColor;
    QPushButton* m_pAdd;
};

/*
 * Tests the clip-level editor dialog, which works on arrays the caller owns. Levels are kept in
 * tenths of a percent, so 1000 is 100.0%. The Editor helper fills the arrays, points the dialog at
 * them and runs OnInitDialog. The tests then drive the edit field, the list and the buttons
 * directly, and read back the list texts, the caller's arrays and the message boxes recorded by
 * test::ScriptedMessageBoxes, which also supplies scripted answers. The colour chooser is replaced
 * through SetColorChooserHook, which has to be cleared again before the test ends.
 */
#include "views/clipdlg/colorclipdlg.h"

#include "support/testsupport.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <array>
#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// A dialog on the caller's arrays, opened.
struct Editor {
    std::array<std::uint16_t, 64> levels{};
    std::array<COLORREF, 64> colors{};
    CColorClipDlg dlg;
    explicit Editor(std::vector<std::uint16_t> start = {1000, 500, 135}) {
        for (std::size_t i = 0; i < start.size(); ++i) {
            levels[i] = start[i];
            // Colours 0x000100, 0x000200 and 0x000300 mark each level's starting index, so later
            // checks can see that a colour stayed with its level after sorting.
            colors[i] = 0x000100 * static_cast<COLORREF>(i + 1);
        }
        // The count and both array pointers must be set before OnInitDialog, which reads that many
        // entries from them.
        dlg.m_nCount = static_cast<std::uint16_t>(start.size());
        dlg.m_pLevels = levels;
        dlg.m_pColors = colors;
        dlg.m_pszCaption = QStringLiteral("Clip Levels");
        dlg.OnInitDialog();
    }
    QStringList Texts() const {
        QStringList t;
        // The texts come back in list order, which is highest level first.
        for (int i = 0; i < dlg.List()->count(); ++i) t << dlg.List()->item(i)->text();
        return t;
    }
};

} // namespace

TEST(ClipLevels, TextOfALevel) {
    // The argument is in tenths of a percent, and one decimal is always shown: 50 gives "5.0%".
    EXPECT_EQ(ClipLevelText(1000), "100.0%");
    EXPECT_EQ(ClipLevelText(607), "60.7%");
    EXPECT_EQ(ClipLevelText(50), "5.0%");
}

TEST(ClipLevels, AddKeepsTheListSortedAndChecksTheLevel) {
    const QStringList start = {"100.0%", "50.0%", "13.5%"};
    struct Case {
        QString typed;
        QStringList list;
        QString message;
        QString caption;
    };
    // An empty message means no box is expected. "1" is accepted at exactly 1.0%, a trailing "%"
    // is accepted, "." reads as zero, and "50%" is refused as a duplicate of 500.
    const Case cases[] = {
        {"60.", {"100.0%", "60.0%", "50.0%", "13.5%"}, {}, {}},
        {"1", {"100.0%", "50.0%", "13.5%", "1.0%"}, {}, {}},
        {"4.1%", {"100.0%", "50.0%", "13.5%", "4.1%"}, {}, {}},
        {"100", start, "Duplicate ClipLevel Not Allowed", "ERROR"},
        {"50%", start, "Duplicate ClipLevel Not Allowed", "ERROR"},
        // Equal in tenths but written differently: refused without a word.
        {"050", start, {}, {}},
        {"0.9", start, "Clip level must be greater than 1.0 %", "Procedure error"},
        {"100.1", start, "Clip level can not be greater than 100.0 %", "Procedure error"},
        {"12.34", start, "Too Many Decimal Places", "ERROR"},
        {"", start, "No Clip Level", "ERROR"},
        {".", start, "Clip level must be greater than 1.0 %", "Procedure error"},
    };
    for (const Case& c : cases) {
        test::ScriptedMessageBoxes boxes;
        // Each case gets a fresh dialog and recorder, so an added level or a box from one case
        // cannot leak into the next.
        Editor e;
        e.dlg.LevelEdit()->setText(c.typed);
        e.dlg.OnAdd();
        EXPECT_EQ(e.Texts(), c.list) << c.typed.toStdString();
        // ASSERT stops the case before calls[0] is read when no box was recorded.
        ASSERT_EQ(boxes.calls.size(), c.message.isEmpty() ? 0u : 1u) << c.typed.toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(boxes.calls[0].text, c.message);
            EXPECT_EQ(boxes.calls[0].caption, c.caption);
        }
    }
}

TEST(ClipLevels, TypedTextOtherThanALevelIsNotTaken) {
    Editor e;
    for (const char* typed : {"5a", "-5", "1.2.3", "5%0"}) {
        e.dlg.LevelEdit()->clear();
        // insert() goes through the line edit's validator, which setText() does not, so this
        // checks that the characters are refused as they are typed.
        e.dlg.LevelEdit()->insert(QString::fromLatin1(typed));
        EXPECT_NE(e.dlg.LevelEdit()->text(), typed);
    }
}

TEST(ClipLevels, DeleteAsksAndKeeps100) {
    struct Case {
        int row;
        std::deque<int> answers;
        QStringList list;
        QString message;
    };
    const Case cases[] = {
        {-1, {}, {"100.0%", "50.0%", "13.5%"}, "No ClipLevel Selected"},
        {0, {}, {"100.0%", "50.0%", "13.5%"}, "You are not allowed to delete the 100% ClipLevel"},
        {2, {IDNO}, {"100.0%", "50.0%", "13.5%"}, "Delete 13.5% ClipLevel"},
        {2, {IDYES}, {"100.0%", "50.0%"}, "Delete 13.5% ClipLevel"},
    };
    for (const Case& c : cases) {
        test::ScriptedMessageBoxes boxes(c.answers);
        Editor e;
        // Row -1 leaves the list as OnInitDialog left it, with no current item, so the
        // no-selection message is the one expected.
        if (c.row >= 0) e.dlg.List()->setCurrentRow(c.row);
        e.dlg.OnDelete();
        EXPECT_EQ(e.Texts(), c.list) << c.row;
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text, c.message);
        // Only the cases that carry an answer reach the yes/no question.
        if (!c.answers.empty()) {
            EXPECT_EQ(boxes.calls[0].caption, "Delete ClipLevel");
            EXPECT_EQ(boxes.calls[0].type, MB_YESNO | MB_ICONQUESTION);
        } else {
            EXPECT_EQ(boxes.calls[0].caption, "ERROR");
        }
    }
}

TEST(ClipLevels, ColoursFollowTheirLevels) {
    Editor e;
    std::vector<COLORREF> offered;
    // The hook records the colour it is offered and answers 0x00123456, reporting that a colour
    // was chosen.
    SetColorChooserHook([&](COLORREF initial, COLORREF* chosen) {
        offered.push_back(initial);
        *chosen = 0x00123456;
        return true;
    });
    // Choosing an item shows its text and makes its colour the new level's colour.
    e.dlg.List()->setCurrentRow(1);
    EXPECT_EQ(e.dlg.LevelEdit()->text(), "50.0%");
    EXPECT_EQ(e.dlg.m_crNew, 0x000200u);
    // A click on a swatch changes that level's colour.
    e.dlg.resize(400, 400);
    e.dlg.show();
    CColorListBox* list = e.dlg.List();
    // Row 2 is 13.5%, started as index 0 with colour 0x000100, so the offered 0x000300 shows
    // colours followed sorting. Wait: 13.5% is index 2 in {1000, 500, 135}, hence 0x000300.
    const QPoint swatch = list->SwatchRect(2).center();
    QMouseEvent press(QEvent::MouseButtonPress, swatch, list->viewport()->mapToGlobal(swatch), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &press);
    EXPECT_EQ(offered, std::vector<COLORREF>{0x000300});
    EXPECT_EQ(list->GetColor(2), 0x00123456u);
    EXPECT_EQ(e.dlg.m_crNew, 0x00123456u);
    // The new-colour swatch's colour goes with the next level.
    e.dlg.OnNewColorClicked();
    e.dlg.m_crNew = 0x00ABCDEF;
    e.dlg.LevelEdit()->setText("75");
    // 75.0% sorts between 100.0% and 50.0%, so it lands at row 1 with 0x00ABCDEF.
    e.dlg.OnAdd();
    EXPECT_EQ(list->GetColor(1), 0x00ABCDEFu);
    // An index outside the list gives 0xFFFFFFFF.
    EXPECT_EQ(list->GetColor(-1), 0xFFFFFFFFu);
    EXPECT_EQ(list->GetColor(list->count()), 0xFFFFFFFFu);
    // The hook captures `offered` by reference, so it must be cleared before that local goes away.
    SetColorChooserHook({});
}

TEST(ClipLevels, OkWritesTheListInOrder) {
    // The caller's levels need not be sorted; the list is.
    Editor e({135, 1000, 500});
    e.dlg.LevelEdit()->setText("4.1");
    e.dlg.OnAdd();
    // accept writes the sorted list back into the caller's arrays. The 4.1% level was added with
    // nothing selected, and it takes 0xFFFFFF.
    e.dlg.accept();
    EXPECT_EQ(e.dlg.m_nCount, 4);
    EXPECT_EQ((std::vector<std::uint16_t>(e.levels.begin(), e.levels.begin() + 4)),
              (std::vector<std::uint16_t>{1000, 500, 135, 41}));
    EXPECT_EQ((std::vector<COLORREF>(e.colors.begin(), e.colors.begin() + 4)),
              (std::vector<COLORREF>{0x000200, 0x000300, 0x000100, 0xFFFFFF}));

    // An empty list leaves the caller's arrays as they were.
    Editor empty;
    empty.dlg.List()->clear();
    // With the list emptied, accept leaves the count and the arrays untouched.
    empty.dlg.accept();
    EXPECT_EQ(empty.dlg.m_nCount, 3);
    EXPECT_EQ(empty.levels[0], 1000);
}

TEST(ClipLevels, ListHoldsAtMost64Levels) {
    std::vector<std::uint16_t> many;
    // Seventy distinct levels, 1000 down to 931, one more than the list's 64-level limit allows.
    for (unsigned i = 0; i < 70; ++i) many.push_back(static_cast<std::uint16_t>(1000 - i));
    CColorClipDlg dlg;
    std::array<std::uint16_t, 70> levels{};
    std::array<COLORREF, 70> colors{};
    std::copy(many.begin(), many.end(), levels.begin());
    dlg.m_nCount = 70;
    dlg.m_pLevels = levels;
    dlg.m_pColors = colors;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.List()->count(), 64);
    // At the limit the Add button is disabled, and a direct OnAdd call still adds nothing.
    EXPECT_FALSE(dlg.AddButton()->isEnabled());
    dlg.LevelEdit()->setText("5");
    dlg.OnAdd();
    EXPECT_EQ(dlg.List()->count(), 64);
}

// What a view section from a file can do to its window: a placement is brought onto the screen
// before it sizes anything, a damaged section moves no window, and a block the view cannot read
// fails the section instead of letting its bytes be read as the next records.
#include "framework/archive.h"
#include "framework/datacrc16.h"
#include "framework/viewframe.h"
#include "framework/windowtimers.h"
#include "views/notes/noteview.h"
#include "views/profile/profileview.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QMdiArea>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

struct NoTimers : CWindowTimers {
    NoTimers() { SetMain(this); }
    ~NoTimers() override { SetMain(nullptr); }
    bool SetTimer(unsigned, unsigned) override { return true; }
    void KillTimer(unsigned) override {}
};

// A view in its frame in a workspace, laid out as a new window is.
template <class View>
struct Window {
    NoTimers timers;
    QMdiArea area;
    View* view = new View;
    CViewFrame* frame = new CViewFrame(view);
    Window() {
        RegisterProfileCommands();
        area.resize(800, 600);
        area.addSubWindow(frame);
        area.show();
        frame->show();
        view->OnInitialUpdate();
        frame->setGeometry(10, 10, 300, 200);
    }
};

QByteArray Block(const void* data, std::size_t n) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    CArchive ar(&buf, CArchive::Store);
    DataFileContext ctx{FILEKIND_DATA, &ar};
    EXPECT_EQ(CDataCrc16::WriteBlock(&ctx, data, n), n);
    return bytes;
}

QByteArray ViewBlock(RECT placement) {
    CZelkViewData data;
    data.m_wndPlacement.rcNormalPosition = placement;
    return Block(&data, sizeof data);
}

// Loads a view's section (its header already read, as the container does); the archive's
// position after it is put in `*end`.
bool Load(CZelkView& view, QByteArray bytes, qint64* end = nullptr) {
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    CArchive ar(&buf, CArchive::Load);
    DataFileContext ctx{FILEKIND_DATA, &ar};
    const bool ok = view.LoadSection(&ctx);
    if (end) *end = buf.pos();
    return ok;
}

QSize Available() { return QGuiApplication::primaryScreen()->availableGeometry().size(); }

} // namespace

TEST(ViewPlacementFromFile, ATallPlacementIsBroughtOntoTheScreenBeforeItSizesThePanels) {
    struct Case {
        const char* what;
        RECT placement;
    };
    const Case cases[] = {
        {"taller than any screen", {0, 0, 400, 20000}},
        {"wider and far off to the right", {30000, 5, 60000, 305}},
        {"beyond every coordinate", {-2000000000, -2000000000, 2000000000, 2000000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window<CPrflView> w;
        CProfileData record;
        ASSERT_TRUE(Load(*w.view, ViewBlock(c.placement) + Block(&record, sizeof record)));
        const QRect g = w.frame->geometry();
        EXPECT_GE(g.left(), 0);
        EXPECT_GE(g.top(), 0);
        EXPECT_LE(g.right() + 1, std::max(Available().width(), w.frame->minimumWidth()));
        EXPECT_LE(g.bottom() + 1, std::max(Available().height(), w.frame->minimumHeight()));
        for (int i = 0; i < 2; ++i) {
            EXPECT_LE(w.view->PanelImage(i).width(), QGuiApplication::primaryScreen()->size().width());
            EXPECT_LE(w.view->PanelImage(i).height(), QGuiApplication::primaryScreen()->size().height());
        }
    }
}

TEST(ViewPlacementFromFile, ADamagedProfileRecordMovesNoWindow) {
    Window<CPrflView> w;
    const QRect before = w.frame->geometry();
    CProfileData record;
    QByteArray profile = Block(&record, sizeof record);
    profile[profile.size() - 1] = static_cast<char>(profile[profile.size() - 1] ^ 0x33);
    EXPECT_FALSE(Load(*w.view, ViewBlock({50, 40, 450, 700}) + profile));
    EXPECT_EQ(w.frame->geometry(), before);
}

TEST(NoteBlockFromFile, ABlockOfLength0xFFFFIsReadWholeOrFailsTheSection) {
    // The length 0xFFFF means no note, but its payload is in the file: it is read past, never
    // taken for the next records.
    const QByteArray payload(0xFFFF, 'x');
    const QByteArray note = Block(payload.constData(), std::size_t(payload.size()));
    const QByteArray next = QByteArray("\x05\x00\xFF\xFF\xFF\xFF", 6);
    const QByteArray base = ViewBlock({10, 10, 310, 210});
    {
        Window<CNoteView> w;
        w.view->SetText(QStringLiteral("kept"));
        qint64 end = 0;
        EXPECT_TRUE(Load(*w.view, base + note + next, &end));
        EXPECT_EQ(end, base.size() + note.size());
        EXPECT_EQ(w.view->GetText(), QStringLiteral("kept"));
    }
    {
        Window<CNoteView> w;
        EXPECT_FALSE(Load(*w.view, base + note.left(6 + 100)));
    }
    {
        // A damaged payload fails as any damaged block does.
        QByteArray damaged = note;
        damaged[20] = 'y';
        Window<CNoteView> w;
        EXPECT_FALSE(Load(*w.view, base + damaged));
    }
}

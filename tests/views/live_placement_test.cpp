// The video window opens at the size it was left at: from the settings store when it is made
// and from a data file's section, fitted or not, before the workspace has laid it out.
#include "livefakedoc.h"
#include "viewsection.h"
#include "views/live/liveview.h"

#include "framework/commands.h"
#include "framework/viewframe.h"
#include "platform/core/settings.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

using livetest::FakeDoc;

// The video window made as the main frame makes a view window: added to the workspace at the
// size of a new video window, its initial update run, and shown only then.
struct LiveWindow {
    FakeDoc doc;
    QMdiArea area;
    CLiveView* view = new CLiveView;
    CViewFrame* frame = nullptr;
    // `shown`: false for a window of a data file, which stays hidden until the file is read.
    explicit LiveWindow(QSize frameSize = {640, 480}, bool shown = true) {
        RegisterLiveViewCommands();
        doc.Resize(frameSize.width(), frameSize.height());
        area.resize(1200, 900);
        area.show();
        view->SetDocument(&doc);
        frame = new CViewFrame(view);
        area.addSubWindow(frame);
        // A new video window's tile: three quarters across, four fifths down the workspace.
        frame->setGeometry(0, 0, area.width() * 3 / 4, area.height() * 4 / 5);
        view->OnInitialUpdate();
        if (shown) frame->show();
    }
    ~LiveWindow() { view->SetDocument(nullptr); }
};

QSize Size(const RECT& rc) { return {rc.right - rc.left, rc.bottom - rc.top}; }

} // namespace

TEST(LiveWindowPlacement, AStoredRectangleReopensAtItsSize) {
    const RECT cases[] = {{10, 20, 410, 370}, {30, 5, 730, 565}};
    for (const RECT& rc : cases) {
        vantrel::WriteProfileString(
            QStringLiteral("LIVE"), QStringLiteral("WNDRECT"),
            QStringLiteral("%1,%2,%3,%4,1").arg(rc.left).arg(rc.top).arg(rc.right).arg(rc.bottom));
        // A camera frame larger than either window: its size at zoom 1 does not limit them.
        LiveWindow w(QSize(1280, 960));
        SCOPED_TRACE(rc.right);
        EXPECT_EQ(w.frame->geometry(), QRect(QPoint(rc.left, rc.top), Size(rc)));
    }
}

TEST(LiveWindowPlacement, ASectionReopensAtItsSizeAndAFittedOneShowsTheWholePicture) {
    struct Case {
        const char* what;
        RECT placement;
        bool fitted;
    };
    const Case cases[] = {
        {"small", {10, 10, 410, 360}, false},
        {"large", {20, 30, 740, 590}, false},
        {"fitted", {40, 50, 540, 500}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray section;
        QSize client;
        {
            LiveWindow source;
            source.view->m_fZoom = 2.0f;
            source.frame->setGeometry(QRect(QPoint(c.placement.left, c.placement.top), Size(c.placement)));
            if (c.fitted) source.view->OnCommand(ID_FIT_TO_WINDOW);
            section = viewsection::Save(*source.view);
            client = source.view->ClientSize();
            if (!c.fitted) {
                EXPECT_EQ(source.frame->size(), Size(c.placement));
            }
        }
        LiveWindow w({640, 480}, false);
        ASSERT_TRUE(viewsection::Load(*w.view, section));
        w.frame->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(w.view->m_bFitToWindow, c.fitted ? 1 : 0);
        EXPECT_EQ(w.frame->pos(), QPoint(c.placement.left, c.placement.top));
        EXPECT_EQ(w.view->ClientSize(), client);
        if (!c.fitted) {
            EXPECT_EQ(w.frame->size(), Size(c.placement));
            continue;
        }
        // Fitted: the whole picture in the window, no scroll bars, and the window no larger.
        const double z = w.view->m_fZoom;
        EXPECT_LE(int(640 * z), w.view->ClientSize().width());
        EXPECT_LE(int(480 * z), w.view->ClientSize().height());
        EXPECT_TRUE(int(640 * z) == w.view->ClientSize().width() || int(480 * z) == w.view->ClientSize().height());
        for (const QScrollBar* bar : w.view->findChildren<QScrollBar*>()) EXPECT_FALSE(bar->isVisible());
    }
}

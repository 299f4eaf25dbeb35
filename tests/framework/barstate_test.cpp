// The toolbar layouts kept in the settings store are checked before the toolkit reads them.
#include "framefixture.h"

#include "framework/barstate.h"
#include "platform/core/settings.h"
#include "platform/core/stringtable.h"

#include <QDataStream>
#include <QIODevice>
#include <QMainWindow>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// A layout as a window saves it: version header, an empty dock layout, then toolbar lines of
// `entries` entries each, named by `name`.
QByteArray Layout(const std::vector<qint32>& entries, const QString& name = QStringLiteral("LocalToolBar4"),
                  qint32 area = 1) {
    // Fixing the stream version keeps the encoding independent of the Qt version that runs the
    // test.
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_0);
    s << qint32(0xff) << qint32(0);
    s << quint8(0xfd) << qint32(0) << qint32(400) << qint32(300);
    for (int i = 0; i < 4; ++i) s << qint32(i);
    s << quint8(0xfc) << qint32(entries.size());
    for (qint32 n : entries) {
        s << area << n;
        // At most one entry is written per line whatever its count, so a count can claim far more
        // entries than the bytes hold.
        for (qint32 k = 0; k < std::min<qint32>(n, 1); ++k)
            s << name << quint8(1) << qint32(0) << qint32(-1) << quint32(0) << quint32(0);
    }
    return bytes;
}

} // namespace

TEST(BarState, OwnLayoutsPassAndDamagedOnesAreDropped) {
    QMainWindow window;
    auto* bar = new QToolBar(&window);
    bar->setObjectName(QStringLiteral("LocalToolBar4"));
    window.addToolBar(Qt::TopToolBarArea, bar);
    bar->hide();
    const QByteArray own = window.saveState();
    // A layout saved by a real window, with the toolbar hidden, passes the check.
    EXPECT_TRUE(IsUsableBarState(own));
    EXPECT_TRUE(IsUsableBarState(Layout({1})));
    bar->show();
    // Restoring it hides the toolbar again, which shows that the saved state was applied.
    EXPECT_TRUE(RestoreBarState(&window, own));
    EXPECT_TRUE(bar->isHidden());

    struct Case {
        const char* what;
        QByteArray state;
    };
    QByteArray badMarker = own;
    badMarker[3] = 0x7f;
    const Case bad[] = {
        {"empty", {}},
        // 2^31 entries in 87 bytes: the toolkit read them for minutes.
        {"count beyond its bytes", Layout({0x7fffffff})},
        {"more lines than a window has", Layout(std::vector<qint32>(40, 0))},
        {"a line on no dock area", Layout({1}, QStringLiteral("LocalToolBar4"), 7)},
        {"truncated", own.left(own.size() - 3)},
        {"trailing bytes", own + QByteArray(5, '\0')},
        {"not a layout", badMarker},
        {"odd name length", Layout({1}).replace(QByteArray("\x00\x00\x00\x1a", 4), QByteArray("\x00\x00\x00\x1b", 4))},
        {"huge", QByteArray(64 * 1024, '\xfc')},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        // Each damaged state is refused by both the check and the restore.
        EXPECT_FALSE(IsUsableBarState(c.state));
        EXPECT_FALSE(RestoreBarState(&window, c.state));
    }
    // None of the refused restores changed the window: the toolbar is still hidden.
    EXPECT_TRUE(bar->isHidden());
}

TEST(BarState, ADamagedStoredLayoutLeavesTheMainWindowsToolbarShown) {
    // The damaged layout is stored under the key the main window restores from, before the frame
    // is built.
    vantrel::WriteProfileBinary(vantrel::LoadString(11124), QStringLiteral("BarState"), Layout({0x7fffffff}));
    {
        frametest::FrameFixture<> f;
        auto* bar = f.frame.findChild<QToolBar*>();
        ASSERT_NE(bar, nullptr);
        // The main window skipped the damaged layout, so its toolbar stays visible.
        EXPECT_FALSE(bar->isHidden());
    }
    // An empty value is written back so later tests do not find the damaged layout.
    vantrel::WriteProfileBinary(vantrel::LoadString(11124), QStringLiteral("BarState"), {});
}

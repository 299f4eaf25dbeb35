// A message box is wide enough for its caption: a window manager would otherwise cut the caption
// short in the title bar.
#include "platform/ui/messagebox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

TEST(MessageBoxSize, TheBoxHoldsItsCaption) {
    // The real box, not the tests' answering hook; the hook is back for the next test.
    vantrel::SetMessageBoxHook({});
    struct Restore {
        ~Restore() {
            vantrel::SetMessageBoxHook([](const vantrel::MessageBoxCall&) { return int(vantrel::IDOK); });
        }
    } restore;
    struct Case {
        const char* what;
        QString caption;
    };
    const Case cases[] = {
        {"long caption, short text", QStringLiteral("Program is operating - do you really want to quit now?")},
        {"short caption", QStringLiteral("Vantrel")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int width = 0, textWidth = 0;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            QFont bold = box->font();
            bold.setBold(true);
            width = box->width();
            // The caption in a bold title font, and the title bar's icon and three buttons.
            const QFontMetrics metrics(bold);
            textWidth = metrics.horizontalAdvance(box->windowTitle()) + 4 * metrics.height();
            static_cast<QMessageBox*>(box)->done(QMessageBox::Yes);
        });
        EXPECT_EQ(vantrel::MessageBox(nullptr, QStringLiteral("Quit?"), c.caption, vantrel::MB_YESNO), vantrel::IDYES);
        EXPECT_GE(width, textWidth);
    }
}

// The acquisition road as one piece, on the simulated camera: collection on, the real timer
// thread posting its ticks through the main frame, the document's tick, and the video window
// told of new frames.
#include "document/acquisition/acqcommands.h"
#include "document/vantreldoc.h"
#include "framework/updatecodes.h"
#include "framework/zelkdoc.h"
#include "framework/zelkframe.h"
#include "support/testsupport.h"
#include "views/live/liveview.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>

namespace {
// The video window, counting the new frames it is told of.
class CountingLiveView : public CLiveView {
public:
    int newFrames = 0;
    std::intptr_t OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t lParam) override {
        if (code == WM_NEWDATA) ++newFrames;
        return CLiveView::OnMessage(code, wParam, lParam);
    }
};
} // namespace

TEST(AcquisitionRoad, TheTimerThreadsTicksBringSimulatedFramesToTheVideoWindow) {
    QTemporaryDir tmp;
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    qputenv("VANTREL_CAMERA_INTERFACES", "Fake");
    vantrel::test::ScriptedMessageBoxes boxes;
    CZelkMultiDocTemplate tmpl(
        static_cast<unsigned>(WK_LIVE), QString(), [] { return std::make_unique<CVantrelDoc>(); },
        [] { return new CountingLiveView; });
    CZelkFrame frame;
    frame.SetWindowKind(WK_LIVE, &tmpl, 1, 0);
    frame.SetDocumentSection(WK_FGDAQ, true, true);
    ASSERT_TRUE(frame.CreateMainWindow());
    frame.show();
    tmpl.OpenDocumentFile({}, true);
    auto* doc = static_cast<CVantrelDoc*>(frame.GetCurrentDocument());
    ASSERT_NE(doc, nullptr);
    // The simulated camera must open here: a build or a machine without it fails this test.
    ASSERT_TRUE(doc->IsCameraReady()) << boxes.texts().join(" / ").toStdString();
    auto* view = static_cast<CountingLiveView*>(doc->GetViews().front());

    doc->OnCommand(ID_MODE_ANALYSIS);
    doc->SetGlobalDataCollection(true);
    ASSERT_TRUE(doc->GetGlobalDataCollection());
    view->OnStartCollection();
    ASSERT_TRUE(view->m_bCollect);

    constexpr int kFrames = 5;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (view->newFrames < kFrames && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(view->newFrames, kFrames);
    EXPECT_GE(doc->GetAcquisition().GetRateFrames(), unsigned(kFrames));

    doc->SetGlobalDataCollection(false);
    frame.CloseAllDocuments();
    qunsetenv("TMPDIR");
}

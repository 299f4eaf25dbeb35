// The K-factor wizard: its record's bytes, the k factor, the walk through the five pages on
// live widths (D min from full averages, the fields read in the C locale, the refusals), the
// colouring of the results, the export and copy texts and the remembered wavelength.
#include "viewsection.h"
#include "views/kfactor/m2view.h"

#include "framework/commands.h"
#include "framework/viewframe.h"
#include "framework/zelkframe.h"
#include "framework/updatecodes.h"
#include "framework/windowtimers.h"
#include "framework/zelkdoc.h"
#include "platform/core/settings.h"
#include "support/testsupport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <clocale>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using vantrel::test::ScriptedMessageBoxes;

// A document whose clip width at 13.5 % the test sets.
class WidthDoc : public CZelkDoc {
public:
    // The per-axis width is returned only for the 13.5% key (135). Every other key gives 0.
    float width[2] = {0, 0};
    // This counts registrations of the 135 key minus its removals. One registration is expected
    // after OnInitialUpdate.
    int clipAdds = 0;
    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    float GetClipWidthUm(int axis, std::uint16_t key) override { return key == 135 ? width[axis] : 0.0f; }
    void AddClipLevel(std::uint16_t key, std::uintptr_t) override { clipAdds += key == 135; }
    void RemoveClipLevel(std::uint16_t key, std::uintptr_t) override { clipAdds -= key == 135; }
    int GetAxisSelection() override { return 2; }
};

// While alive it is the main timer source: SetTimer reports success but schedules nothing, so
// frames arrive only through OnMessage calls made by the tests.
struct NoTimers : CWindowTimers {
    NoTimers() { SetMain(this); }
    ~NoTimers() override { SetMain(nullptr); }
    bool SetTimer(unsigned, unsigned) override { return true; }
    void KillTimer(unsigned) override {}
};

class Wizard : public ::testing::Test {
protected:
    void SetUp() override {
        // The M2 settings group holds the remembered wavelength. The initial update then registers
        // the 13.5% clip level with the document.
        vantrel::OpenSettings()->remove("M2");
        doc.AddView(&view);
        view.resize(300, 300);
        view.OnInitialUpdate();
    }
    void TearDown() override {
        // The view is detached before the members are destroyed.
        doc.RemoveView(&view);
        vantrel::OpenSettings()->remove("M2");
    }
    // `n` frames of the given widths.
    void Frames(int n, float w0, float w1) {
        doc.width[0] = w0;
        doc.width[1] = w1;
        // Each WM_NEWDATA message counts as one frame at the widths just set.
        for (int i = 0; i < n; ++i) view.OnMessage(WM_NEWDATA, 2, 0);
    }
    void Type(int id, const char* text) { view.Edit(id)->setText(QString::fromLatin1(text)); }

    NoTimers timers;
    WidthDoc doc;
    CM2View view;
};

} // namespace

TEST(KFactorRecord, FortyBytesWithItsDefaults) {
    CM2Data d;
    std::array<unsigned char, 40> bytes{};
    // The record is read as ten floats: the first four bytes are zero, slot 1 holds 650, slots 6
    // and 7 hold 8888.8, and the rest are zero.
    std::memcpy(bytes.data(), &d, sizeof d);
    float f[10];
    std::memcpy(f, bytes.data(), sizeof f);
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);
    EXPECT_FLOAT_EQ(f[1], 650.0f);
    for (int i : {2, 3, 4, 5, 8, 9}) EXPECT_EQ(f[i], 0.0f) << i;
    EXPECT_FLOAT_EQ(f[6], 8888.8f);
    EXPECT_FLOAT_EQ(f[7], 8888.8f);
}

TEST(KFactorRecord, KOfTheRayleighMethod) {
    // The cases follow K = 2·λ·|z2−z1|/(π·d²), so swapping z1 and z2 changes nothing, and d at or
    // below 1 gives 0.
    struct Case {
        float nm, z1, z2, d, k;
    } cases[] = {
        {632.8f, 10.0f, 12.0f, 500.0f, 2 * 632.8f * 2 / (3.1415927f * 250000.0f)},
        {632.8f, 12.0f, 10.0f, 500.0f, 2 * 632.8f * 2 / (3.1415927f * 250000.0f)},
        {1064.0f, 0.0f, 5.0f, 100.0f, 2 * 1064.0f * 5 / (3.1415927f * 10000.0f)},
        {632.8f, 10.0f, 12.0f, 1.0f, 0.0f},
        {632.8f, 10.0f, 12.0f, -1.0f, 0.0f},
        {632.8f, 10.0f, 12.0f, 0.5f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(KFactor(c.nm, c.z1, c.z2, c.d), c.k) << c.d;
    // For 632.8 nm, Δz 2 and d 500: K = 2531.2/785398 ≈ 0.003223, so 1/K ≈ 310.3.
    EXPECT_NEAR(1.0f / KFactor(632.8f, 10, 12, 500), 310.3f, 0.1f);
}

TEST_F(Wizard, WalksItsFivePagesOnTheLiveWidths) {
    EXPECT_EQ(doc.clipAdds, 1);
    EXPECT_EQ(view.GetPage(), 0);
    // On page 0 the Back button reads as Help.
    EXPECT_EQ(view.ControlText(IDC_M2_BACK), "Hel&p");
    view.OnCommand(IDC_M2_NEXT);
    ASSERT_EQ(view.GetPage(), 1);
    // With no stored wavelength the field shows 0 in "%5.1f" form.
    EXPECT_EQ(view.ControlText(IDC_M2_WAVELENGTH), "  0.0") << "a fresh installation knows no wavelength";

    // Before a full average has given D min, Next and Previous do nothing.
    Frames(5, 520, 610);
    view.OnCommand(IDC_M2_NEXT);
    view.OnCommand(IDC_M2_BACK);
    EXPECT_EQ(view.GetPage(), 1);
    // Five frames leave D min unset and the sixth sets it. Next and Back were ignored until now.
    Frames(1, 520, 610);
    EXPECT_EQ(view.ControlText(IDC_M2_DMIN), " 520.0");
    EXPECT_EQ(view.ControlText(IDC_M2_DMIN + 1), " 610.0");
    Frames(5, 500, 600); // the mean of five comes down to 500 / 600
    EXPECT_EQ(view.ControlText(IDC_M2_DMIN), " 500.0");
    Frames(10, 900, 900); // wider again: D min stays
    EXPECT_EQ(view.ControlText(IDC_M2_DMIN), " 500.0");
    // The current width follows each frame, while D min keeps the smallest average.
    EXPECT_EQ(view.ControlText(IDC_M2_DCURRENT), " 900.0");

    Type(IDC_M2_WAVELENGTH, "632.8");
    view.OnCommand(IDC_M2_NEXT);
    ASSERT_EQ(view.GetPage(), 2);
    EXPECT_FLOAT_EQ(view.m_fWavelength, 632.8f);
    // The Rayleigh width is D min × 1.414: 500 gives 707.0.
    EXPECT_EQ(view.ControlText(IDC_M2_DRAYLEIGH), QString::asprintf("%5.1f", 500.0 * 1.414));

    Type(IDC_M2_Z1, "10");
    Type(IDC_M2_Z1 + 1, "9.5");
    view.OnCommand(IDC_M2_NEXT);
    ASSERT_EQ(view.GetPage(), 3);
    // On page 3 Next becomes Done.
    EXPECT_EQ(view.ControlText(IDC_M2_NEXT), "&Done");
    Type(IDC_M2_Z2, "12");
    Type(IDC_M2_Z2 + 1, "13.5");
    view.OnCommand(IDC_M2_NEXT);
    ASSERT_EQ(view.GetPage(), 4);
    // Axis 0 uses D min 500 with z 10→12. M² is 1/K. Axis 1 uses 600 with 9.5→13.5.
    EXPECT_EQ(view.ControlText(IDC_M2_K), QString::asprintf("%7.3f", double(KFactor(632.8f, 10, 12, 500))));
    EXPECT_EQ(view.ControlText(IDC_M2_M2), QString::asprintf("%7.3f", 1.0 / double(KFactor(632.8f, 10, 12, 500))));
    EXPECT_EQ(view.ControlText(IDC_M2_K + 1), QString::asprintf("%7.3f", double(KFactor(632.8f, 9.5f, 13.5f, 600))));
    // K ≈ 0.003 is far below 1.02, so it is drawn normally.
    EXPECT_EQ(view.ControlState(IDC_M2_K), CScaleView::STATE_NORMAL);

    // Start Over: D min measured anew from page 0.
    view.OnCommand(IDC_M2_NEXT);
    EXPECT_EQ(view.GetPage(), 0);
    EXPECT_FLOAT_EQ(view.m_fDmin[0], kDminUnmeasured);
}

TEST_F(Wizard, EveryPagesInstructionsCanBeReadToTheEnd) {
    view.show();
    // The page's text field holds the whole text and shows it, or scrolls to what it cannot.
    auto readable = [&](int page) {
        ASSERT_EQ(view.GetPage(), page);
        // Pages 0 and 1 share IDC_M2_TEXT, and each later page uses the next id: page 4 uses
        // IDC_M2_TEXT + 3.
        const int id = IDC_M2_TEXT + std::max(page - 1, 0);
        QWidget* field = view.Control(id);
        ASSERT_TRUE(field) << page;
        const QString text = view.ControlText(id);
        EXPECT_TRUE(text.endsWith(page == 0   ? "Next to proceed."
                                  : page == 1 ? "are shown below D_min."
                                  : page == 2 ? "Repeat this procedure for aperture 2."
                                  : page == 3 ? "click on Done."
                                              : "propagation values"))
            << page;
        // The buttons' names stand without their mnemonic marker.
        EXPECT_FALSE(text.contains(u'&')) << page;
        // Events are processed so the field is laid out before its scroll range is read.
        QCoreApplication::processEvents();
        // At this size the whole text shows, with nothing to scroll to.
        auto* area = qobject_cast<QAbstractScrollArea*>(field);
        ASSERT_TRUE(area) << page;
        // A maximum of 0 means the whole text fits at 300×300.
        EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << page;
    };
    readable(0);
    view.OnCommand(IDC_M2_NEXT);
    readable(1);
    // Six frames give D min, without which Next would not leave page 1.
    Frames(6, 500, 600);
    Type(IDC_M2_WAVELENGTH, "632.8");
    view.OnCommand(IDC_M2_NEXT);
    readable(2);
    Type(IDC_M2_Z1, "10");
    Type(IDC_M2_Z1 + 1, "10");
    view.OnCommand(IDC_M2_NEXT);
    readable(3);
    Type(IDC_M2_Z2, "12");
    Type(IDC_M2_Z2 + 1, "12");
    view.OnCommand(IDC_M2_NEXT);
    readable(4);
}

TEST_F(Wizard, FieldsAreReadInTheCLocaleAndEmptyOnesAreRefused) {
    // A user whose locale writes decimal commas.
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied, because the next setlocale call may overwrite the string it returned.
    const std::string kept = before ? before : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German));

    // Two OK answers are scripted, but only one box is expected.
    ScriptedMessageBoxes boxes({vantrel::IDOK, vantrel::IDOK});
    view.OnCommand(IDC_M2_NEXT);
    Frames(6, 300, 300);
    // The leading space is skipped, and the dot is read as the decimal point despite the German
    // locale.
    Type(IDC_M2_WAVELENGTH, " 1064.5");
    view.OnCommand(IDC_M2_NEXT);
    EXPECT_FLOAT_EQ(view.m_fWavelength, 1064.5f);
    // An empty axis-0 position brings up "Parameter error" and keeps page 2.
    Type(IDC_M2_Z1, "");
    Type(IDC_M2_Z1 + 1, "3.25");
    view.OnCommand(IDC_M2_NEXT);
    EXPECT_EQ(view.GetPage(), 2) << "an empty position keeps the page";
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "Parameter error");
    EXPECT_EQ(boxes.calls[0].caption, "SELECTION ERROR");
    Type(IDC_M2_Z1, "2.75");
    view.OnCommand(IDC_M2_NEXT);
    EXPECT_EQ(view.GetPage(), 3);
    EXPECT_FLOAT_EQ(view.m_fZ1[0], 2.75f);
    EXPECT_FLOAT_EQ(view.m_fZ1[1], 3.25f);

    // Both locales are restored, so later tests read numbers in the C form.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, kept.c_str());
}

TEST_F(Wizard, AFactorAtOrAbove102IsShownWhiteOnBlackEveryVisit) {
    view.m_fDmin[0] = view.m_fDmin[1] = 20.0f;
    view.m_fWavelength = 1000.0f;
    view.m_fZ1[0] = 0.0f;
    view.m_fZ2[0] = 0.33f; // K = 2 * 1000 * 0.33 / (pi * 400) = 0.525
    view.m_fZ1[1] = 0.0f;
    view.m_fZ2[1] = 0.65f; // K = 1.034
    for (int visit = 0; visit < 3; ++visit) {
        while (view.GetPage() != 3) view.StepPage(view.GetPage() == 1 ? 1 : 1);
        Type(IDC_M2_Z2, "0.33");
        Type(IDC_M2_Z2 + 1, "0.65");
        view.StepPage(1);
        ASSERT_EQ(view.GetPage(), 4);
        EXPECT_EQ(view.ControlState(IDC_M2_K), CScaleView::STATE_NORMAL) << visit;
        // Axis 1's K of 1.034 is at or above 1.02, so it shows inverse, and that axis's M² field
        // takes the same state.
        EXPECT_EQ(view.ControlState(IDC_M2_K + 1), CScaleView::STATE_INVERSE) << visit;
        EXPECT_EQ(view.ControlState(IDC_M2_M2 + 1), CScaleView::STATE_INVERSE) << visit;
        // Stepping back and forward again checks that the state is applied anew on each visit.
        view.StepPage(-1);
    }
}

TEST_F(Wizard, RecordRoundTripsAndTheTextsKeepTheirForm) {
    view.m_fK[0] = 0.5f;
    view.m_fK[1] = 1.25f;
    view.m_fZ1[1] = 7.0f;
    const QByteArray section = viewsection::Save(view);
    // The view base's block, then the 40-byte record as one CRC block.
    ASSERT_GE(section.size(), 40);
    WidthDoc doc2;
    CM2View other;
    doc2.AddView(&other);
    // The saved section is loaded into a second view attached to its own document.
    ASSERT_TRUE(viewsection::Load(other, section));
    EXPECT_FLOAT_EQ(other.m_fK[1], 1.25f);
    EXPECT_FLOAT_EQ(other.m_fZ1[1], 7.0f);
    doc2.RemoveView(&other);

    // Each value is printed in "%f" form followed by two spaces. With 1 only the slit-1 text
    // appears.
    EXPECT_EQ(KFactorText(view.m_fK, 2), "Slit 0 K=0.500000  Slit 1 K=1.250000  ");
    EXPECT_EQ(KFactorText(view.m_fK, 1), "Slit 1 K=1.250000  ");

    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("export.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("before");
    f.close();
    ASSERT_TRUE(view.ExportText(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The export is appended after the file's existing bytes, with CRLF line ends and a header
    // line.
    EXPECT_EQ(f.readAll(), QByteArray("before\r\nK-factor view data:\r\nSlit 0 K=0.500000  Slit 1 K=1.250000  \r\n"));
    // A path without an extension is refused.
    EXPECT_FALSE(view.ExportText(QDir(dir.path()).filePath("noextension")));

    view.OnCommand(ID_EDIT_COPY);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    // The copied text ends with "\n\r", and an image is placed on the clipboard alongside it.
    EXPECT_EQ(mime->text(), "Slit 0 K=0.500000  Slit 1 K=1.250000  \n\r");
    EXPECT_TRUE(mime->hasImage());
}

TEST(KFactorSettings, TheWavelengthIsRememberedAsText) {
    NoTimers timers;
    vantrel::OpenSettings()->remove("M2");
    {
        // Constructing the view reads the emptied store as 0, and destroying it writes the
        // wavelength back.
        CM2View view;
        EXPECT_EQ(view.m_fWavelength, 0.0f);
        view.m_fWavelength = 532.0f;
    }
    // The wavelength is stored as "%f"-style text.
    EXPECT_EQ(vantrel::GetProfileString("M2", "WAVELENGTH"), "532.000000");
    CM2View again;
    EXPECT_FLOAT_EQ(again.m_fWavelength, 532.0f);
    vantrel::OpenSettings()->remove("M2");
}

// The wizard's frame keeps the page square: maximised, the main window's menu bar, toolbar and
// status bar count with the caption in the height the square may not take.
TEST(KFactorFrame, TheSizeClampCountsTheMainWindowsBarsWhenMaximised) {
    NoTimers timers;
    CZelkMultiDocTemplate tmpl(
        static_cast<unsigned>(WK_M2), QString(), [] { return std::make_unique<WidthDoc>(); },
        [] { return new CM2View; });
    CZelkFrame frame;
    frame.SetWindowKind(WK_M2, &tmpl, 1, 0);
    ASSERT_TRUE(frame.CreateMainWindow());
    frame.resize(1000, 800);
    frame.show();
    tmpl.OpenDocumentFile({}, true);
    ASSERT_NE(frame.GetCurrentDocument(), nullptr);
    auto* view = static_cast<CM2View*>(frame.GetCurrentDocument()->GetViews().front());
    CViewFrame* child = view->GetParentFrame();
    ASSERT_NE(child, nullptr);
    // The title bar height takes part in every clamp below.
    const int caption = view->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    auto clamped = [&] {
        SIZE s{400, 300};
        view->ClampTrackSize(&s);
        return s;
    };
    child->showNormal();
    QCoreApplication::processEvents();
    // In a normal window the height stays 300, and the width is the height less the caption, so
    // the page stays square.
    EXPECT_EQ(clamped().cy, 300);
    EXPECT_EQ(clamped().cx, 300 - caption);

    child->showMaximized();
    QCoreApplication::processEvents();
    // Only visible toolbars and status bars add to the height taken by the main window's bars.
    int bars = frame.menuBar()->height();
    if (frame.GetMainToolBar() && frame.GetMainToolBar()->isVisible()) bars += frame.GetMainToolBar()->height();
    if (frame.statusBar()->isVisible()) bars += frame.statusBar()->height();
    ASSERT_GT(bars, 0);
    // When maximised, the height is raised to at least caption + bars + 250, and the width is that
    // height less the caption and the bars.
    EXPECT_EQ(clamped().cy, std::max(300, caption + bars + 250));
    EXPECT_EQ(clamped().cx, clamped().cy - caption - bars);
    // Documents are closed before the frame and the template go out of scope.
    frame.CloseAllDocuments();
}

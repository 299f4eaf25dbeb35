/*
 * Provides a shown main frame for tests that has one multi-document template registered for each
 * row of Kinds(). Each template builds a FakeDoc and a TestView of that row's kind. FakeDoc
 * records timer ids, ticks and device events in public fields, and answers capability queries from
 * flags that tests can flip. Open creates a document through a kind's template and then reads the
 * frame's current document, so it depends on the new document becoming current. The destructor
 * body runs before the members are destroyed, so documents are closed while the templates still
 * exist.
 */
#pragma once
// A main frame with the window-kind table filled and a recording document.
#include "framework/viewframe.h"
#include "framework/zelkframe.h"
#include "framework/zelkview.h"
#include "support/testsupport.h"

#include <QMdiArea>
#include <memory>
#include <vector>

namespace frametest {

class FakeDoc : public CZelkDoc {
public:
    bool image = true;
    bool power = false;
    bool propagation = false;
    bool camera = true;
    bool global = false;
    std::vector<unsigned> timers;
    int collectTicks = 0;
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> acquisitionTicks;
    int done = 0, removed = 0, arrived = 0;

    void OnTimer(unsigned id) override {
        timers.push_back(id);
        // Records the id first, then forwards to the base so its timer handling still runs.
        CZelkDoc::OnTimer(id);
    }
    void OnCollectTick() override { ++collectTicks; }
    std::intptr_t OnAcquisitionTick(std::uintptr_t w, std::intptr_t l) override {
        acquisitionTicks.emplace_back(w, l);
        return 0;
    }
    void AutoFind() override {}
    void OnAcquisitionDone() override { ++done; }
    bool OnDeviceRemoved() override {
        ++removed;
        return true;
    }
    bool OnDeviceArrival() override {
        ++arrived;
        return true;
    }
    bool IsImageDocument() override { return image; }
    bool IsPowerMeterAvailable() override { return power; }
    bool GetRuduRovpagationAnalysis() override { return propagation; }
    bool CheckCameraPresent() override { return camera; }
    // Reports collecting when either the test flag or the base's own m_bCollecting is set.
    bool GetGlobalDataCollection() override { return global || m_bCollecting; }
    std::uint16_t GetMaxUpdateRate() override { return 10; }
};

class TestView : public CZelkView {
public:
    explicit TestView(std::uint16_t kind) : CZelkView(kind) {}
};

class TestFrame : public CZelkFrame {
public:
    // Counts backup ticks in place of running the base backup.
    int backupTicks = 0;
    void OnBackupTick() override { ++backupTicks; }
    using CZelkFrame::OnCommand;
    using CZelkFrame::OnUpdateCommand;
};

// One registration row: the kind, the limit passed as max to SetWindowKind, and the refusal value
// passed with it; zero when the row has none.
struct KindRow {
    int kind;
    int max;
    unsigned refusal;
};

// The kinds the program registers, with their limits.
inline const std::vector<KindRow>& Kinds() {
    // A function-local static, built on first use and shared by every fixture.
    static const std::vector<KindRow> rows = {
        {WK_GRAPHSTAT, 15, 10394},
        {WK_RUDUROVFILE, 1, 0},
        {WK_EDITNOTE, 20, 0},
        {WK_TARGET, 1, 0},
        {WK_M2, 1, 0},
        {WK_LIVE, 1, 0},
        {WK_BEAMDATA, 1, 0},
        {WK_OI3DMODEL, 5, 10393},
        {WK_SUMMARYGRAPH, 1, 0},
        {WK_POWERMETER, 1, 0},
        {WK_FRAME, 1, 0},
    };
    return rows;
}

template <class Frame = TestFrame>
struct FrameFixture {
    vantrel::test::ScriptedMessageBoxes boxes;
    std::vector<std::unique_ptr<CZelkMultiDocTemplate>> templates;
    Frame frame;

    FrameFixture() {
        for (const KindRow& r : Kinds()) {
            const int kind = r.kind;
            // The template id is 100 plus the kind, so kind 5 gets id 105. The view factory
            // captures kind by value because r is a loop reference that does not outlive the
            // iteration.
            templates.push_back(std::make_unique<CZelkMultiDocTemplate>(
                static_cast<unsigned>(100 + kind), QString(), [] { return std::make_unique<FakeDoc>(); },
                [kind] { return new TestView(static_cast<std::uint16_t>(kind)); }));
            frame.SetWindowKind(kind, templates.back().get(), r.max, r.refusal);
        }
        frame.SetDocumentSection(WK_FGDAQ, true, true);
        frame.CreateMainWindow();
        frame.resize(1200, 900);
        frame.show();
    }
    ~FrameFixture() { frame.CloseAllDocuments(); }

    CZelkMultiDocTemplate* Template(int kind) {
        // The frame's entry holds a const pointer, but the template is owned here as non-const in
        // templates, so casting away const is sound.
        return const_cast<CZelkMultiDocTemplate*>(frame.GetWindowKindEntry(kind)->pTemplate);
    }
    // A new document with its first window of `kind`.
    FakeDoc* Open(int kind = WK_LIVE) {
        Template(kind)->OpenDocumentFile({}, true);
        // The cast holds because every registered template's document factory makes a FakeDoc.
        return static_cast<FakeDoc*>(frame.GetCurrentDocument());
    }
    QMdiSubWindow* Current() { return frame.GetMdiClient()->currentSubWindow(); }
};

} // namespace frametest

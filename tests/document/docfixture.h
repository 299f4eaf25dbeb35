#pragma once
// Pieces the document's tests share: main-window timers that do nothing, a simulated camera's
// frame received by a document, a view that records the hints it is sent, the base fixture of every test that makes a document, and its variant on the
// scripted mock camera.
#include "document/camera/camerasession.h"
#include "document/vantreldoc.h"
#include "framework/windowtimers.h"
#include "framework/zelkview.h"
#include "platform/camerakit/mockcamera.h"
#include "platform/camerakit/simulatedbeam.h"
#include "prefstore.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace docfixture {

class NullTimers : public CWindowTimers {
public:
    NullTimers() { SetMain(this); }
    ~NullTimers() override { SetMain(nullptr); }
    bool SetTimer(unsigned, unsigned) override { return true; }
    void KillTimer(unsigned) override {}
};

// One frame of the simulated camera as the acquisition receives it: drawn top row first, as the
// camera sends it, into the grab buffer bottom-up, oriented, and kept as the current frame.
inline void ReceiveSimulatedFrame(CVantrelDoc& doc, camerakit::SimulatedBeam& beam,
                                  const camerakit::SimulatedExposure& e) {
    const int w = doc.m_nWidth, h = doc.m_nHeight;
    std::vector<std::uint16_t> top(std::size_t(w) * std::size_t(h));
    beam.Render(top.data(), w, h, e, 0.0);
    for (int r = 0; r < h; ++r)
        std::copy_n(top.data() + std::size_t(r) * w, w, doc.m_pGrabBuffer.get() + std::size_t(h - 1 - r) * w);
    doc.OrientNewFrame();
    std::copy_n(doc.m_pGrabBuffer.get(), doc.GetPixelCount(), doc.m_pCurrentFrame.get());
}

class RecordingView : public CZelkView {
public:
    std::vector<std::intptr_t> hints;
    void OnUpdate(CZelkView*, std::intptr_t hint) override { hints.push_back(hint); }
};

// A document's test: its temporary files (the sample file, backups) go to a directory of the
// test's own, the preference section starts and ends empty, and main-window timers do nothing.
class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        prefstore::Clear();
    }
    void TearDown() override {
        qunsetenv("TMPDIR");
        prefstore::Clear();
    }

    QTemporaryDir tmp;
    NullTimers timers;
};

// A mock camera described by name, model, serial and sensor size.
inline camerakit::MockCameraSpec MockSpec(std::string name, std::string model = "A102F", std::string serial = "1000",
                                          int w = 4, int h = 4, std::int64_t payloadAdjust = 0) {
    camerakit::MockCameraSpec s;
    s.fullName = std::move(name);
    s.model = std::move(model);
    s.serial = std::move(serial);
    s.sensorWidth = w;
    s.sensorHeight = h;
    s.payloadAdjust = payloadAdjust;
    return s;
}

// A document's test on the scripted camera: the mock is the only transport layer, and the
// camera session's waits return at once.
class MockCameraDocumentTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        CCameraSession::SetSleepHook([](unsigned) {});
    }
    void TearDown() override {
        CCameraSession::SetSleepHook({});
        DocumentTest::TearDown();
    }
    std::shared_ptr<camerakit::MockCamera> AddCamera(const camerakit::MockCameraSpec& spec) {
        return mock.Layer().AddCamera(spec);
    }

    camerakit::ScopedMockCameras mock;
};

} // namespace docfixture

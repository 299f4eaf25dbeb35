#pragma once
// Pieces the document's tests share: main-window timers that do nothing, a view that records the
// hints it is sent, the base fixture of every test that makes a document, and its variant on the
// scripted mock camera.
#include "document/camera/camerasession.h"
#include "framework/windowtimers.h"
#include "framework/zelkview.h"
#include "platform/camerakit/mockcamera.h"
#include "prefstore.h"

#include <QFile>
#include <QTemporaryDir>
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

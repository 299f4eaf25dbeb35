// File Open of a data file and a configuration file saved from a GigE Vision camera while it
// streams, over the real protocol: Aravis' loopback camera serves the description
// gige-camera.xml on 127.0.0.1 and the camera kit reaches it by that address alone (the GigE
// Vision interface only, never a discovery broadcast). The files are opened through the main
// frame, as File Open opens them.
#include "../files/fileframe.h"
#include "document/docfixture.h"
#include "platform/camerakit/camerakit.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kAddress = "127.0.0.1";
constexpr std::uint16_t kControlPort = 3956;
// The camera's registers behind its Gain (dB) and ExposureTime (µs) features.
constexpr std::uint32_t kRegGain = 0x110, kRegExposureUs = 0x120;
// A camera call holds the caller for a few milliseconds; one that waits for a control request
// the camera ignores (Aravis waits 2.5 s before it gives up on one) is far beyond this bound,
// which is wide for a loaded machine and the sanitizers.
constexpr qint64 kBlockedMs = 1500;

// Whether something is bound to the control port on the loopback interface.
bool ControlPortBound() {
    QFile f(QStringLiteral("/proc/net/udp"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    return f.readAll().contains(" 0100007F:0F74 ");
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// One of the camera's registers read by a request of its own, as anyone may read it: what the
// camera holds, whatever the program believes it wrote.
std::optional<std::uint32_t> ReadRegister(std::uint32_t address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kControlPort);
    ::inet_pton(AF_INET, kAddress, &to.sin_addr);
    // Read register: key 0x42, acknowledge wanted, command 0x80, four bytes, request 1.
    unsigned char request[12] = {0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x01};
    for (int k = 0; k < 4; ++k) request[8 + k] = static_cast<unsigned char>(address >> (24 - 8 * k));
    std::optional<std::uint32_t> value;
    if (::sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
        ssize_t(sizeof request)) {
        pollfd p{fd, POLLIN, 0};
        unsigned char reply[64];
        if (::poll(&p, 1, 500) > 0 && ::recv(fd, reply, sizeof reply, 0) >= 12 && reply[0] == 0 && reply[1] == 0 &&
            reply[3] == 0x81)
            value = std::uint32_t(reply[8]) << 24 | std::uint32_t(reply[9]) << 16 | std::uint32_t(reply[10]) << 8 |
                    std::uint32_t(reply[11]);
    }
    ::close(fd);
    return value;
}

// Whether the document analyses `count` more frames within a few seconds.
bool FramesArrive(CVantrelDoc& doc, unsigned count) {
    const unsigned frames = doc.GetAcquisition().GetRateFrames() + count;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (doc.GetAcquisition().GetRateFrames() < frames && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        doc.OnCollectTick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return doc.GetAcquisition().GetRateFrames() >= frames;
}

// The loopback camera started for the test, and the camera kit with the GigE Vision interface
// and its address only.
class LoopbackCamera : public docfixture::DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("arv-fake-gv-camera-0.8"));
        if (tool.isEmpty()) GTEST_SKIP() << "arv-fake-gv-camera-0.8 is missing (Debian package aravis-tools)";
        // Another test's camera still on the port would answer in place of this one.
        if (!WaitFor([] { return !ControlPortBound(); }, std::chrono::seconds(60)))
            GTEST_SKIP() << "the loopback camera port 3956 stays in use by another process";
        camera_.setProcessChannelMode(QProcess::MergedChannels);
        camera_.start(tool, {QStringLiteral("-i"), QLatin1String(kAddress), QStringLiteral("-s"),
                             QString::number(100000 + QCoreApplication::applicationPid() % 900000),
                             QStringLiteral("-g"), QStringLiteral(VANTREL_GIGE_CAMERA_XML)});
        ASSERT_TRUE(camera_.waitForStarted(5000)) << camera_.errorString().toStdString();
        ASSERT_TRUE(WaitFor(ControlPortBound, std::chrono::seconds(20)))
            << "the test camera does not listen: " << camera_.readAll().toStdString();
        interfaces_ = qgetenv("VANTREL_CAMERA_INTERFACES");
        qputenv("VANTREL_CAMERA_INTERFACES", "GigEVision");
        qputenv("VANTREL_CAMERA_ADDRESSES", kAddress);
        camerakit::Initialize();
        initialized_ = true;
    }
    void TearDown() override {
        if (initialized_) camerakit::Terminate();
        if (camera_.state() != QProcess::NotRunning) {
            camera_.terminate();
            if (!camera_.waitForFinished(5000)) {
                camera_.kill();
                camera_.waitForFinished(5000);
            }
        }
        if (initialized_) {
            qputenv("VANTREL_CAMERA_INTERFACES", interfaces_);
            qunsetenv("VANTREL_CAMERA_ADDRESSES");
        }
        DocumentTest::TearDown();
    }

private:
    QProcess camera_;
    QByteArray interfaces_;
    bool initialized_ = false;
};

} // namespace

// Each file is saved while the camera streams, the camera then set otherwise, and the file
// opened while it still streams: the file's document has the camera with the file's gain and
// exposure on it (read from the camera itself), frames come on, and nothing waits for a camera
// that ignores a second connection.
TEST_F(LoopbackCamera, FileOpenWhileItStreamsKeepsTheCameraWithTheFilesGainAndExposure) {
    vantrel::test::ScriptedMessageBoxes boxes;
    filetest::Frame f;
    CVantrelDoc* doc = f.New();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->IsCameraReady()) << boxes.texts().join('|').toStdString();
    doc->SetGlobalDataCollection(true);
    ASSERT_TRUE(FramesArrive(*doc, 3));

    struct Case {
        const char* file;
        int gainDb, exposureRaw; // saved; the exposure in units of 20 µs
    };
    for (const Case& c : {Case{"camera.zvd", 6, 400}, Case{"camera.zvc", 3, 250}}) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(doc->SetCameraGain(c.gainDb, false));
        ASSERT_TRUE(doc->SetExposureRaw(c.exposureRaw, false, false));
        const QString path = tmp.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(f.frame.SaveDataFile(path));
        ASSERT_TRUE(doc->SetCameraGain(1, false));
        ASSERT_TRUE(doc->SetExposureRaw(100, false, false));
        ASSERT_EQ(ReadRegister(kRegGain), std::optional<std::uint32_t>(1));
        ASSERT_TRUE(doc->GetGlobalDataCollection());
        ASSERT_TRUE(FramesArrive(*doc, 2));

        QElapsedTimer clock;
        clock.start();
        auto* loaded = dynamic_cast<CVantrelDoc*>(f.frame.OpenDataFile(path));
        const qint64 openMs = clock.elapsed();
        ASSERT_NE(loaded, nullptr) << boxes.texts().join('|').toStdString();
        EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
        EXPECT_LT(openMs, kBlockedMs);
        ASSERT_TRUE(loaded->IsCameraReady());
        EXPECT_EQ(loaded->GetCameraGain(), c.gainDb);
        EXPECT_EQ(loaded->GetExposureRaw(), c.exposureRaw);
        EXPECT_EQ(ReadRegister(kRegGain), std::optional<std::uint32_t>(c.gainDb));
        EXPECT_EQ(ReadRegister(kRegExposureUs), std::optional<std::uint32_t>(c.exposureRaw * 20));

        clock.restart();
        loaded->SetGlobalDataCollection(true);
        EXPECT_LT(clock.elapsed(), kBlockedMs);
        EXPECT_TRUE(loaded->GetGlobalDataCollection());
        EXPECT_TRUE(FramesArrive(*loaded, 3));
        doc = loaded;
    }
    doc->SetGlobalDataCollection(false);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
}

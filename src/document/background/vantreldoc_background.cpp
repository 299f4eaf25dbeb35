// The document's background correction: the calibration and its dialog, the correction modes,
// the corrected pixel access, the calibration-state display, the threshold and its dialog,
// and the frame peak.
#include "framework/commands.h"
#include "framework/zelkframe.h"
#include "document/background/background.h"
#include "document/background/backgrounddlg.h"
#include "document/frame/frameaverage.h"
#include "document/vantreldoc.h"
#include "platform/ui/messagebox.h"
#include "platform/core/stringtable.h"
#include "platform/types/exposure.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <new>
#include <vector>

namespace {
enum : int { PANE_CALIBRATION = 5 };
constexpr unsigned CALIBRATION_HOLD_MS = 500;

// A camera with a beam shutter (the simulated one) blocks the beam itself for the frames of a
// calibration; the shutter opens again on every way out, a failed or cancelled grab included.
// On any other camera this does nothing and the user blocks the beam, as the dialog asks.
class BeamShutterClosed {
public:
    explicit BeamShutterClosed(CCameraSession& camera) : m_camera(camera), m_bClosed(camera.SetBeamShutter(true)) {}
    ~BeamShutterClosed() { Open(); }
    BeamShutterClosed(const BeamShutterClosed&) = delete;
    BeamShutterClosed& operator=(const BeamShutterClosed&) = delete;
    void Open() {
        if (m_bClosed) m_camera.SetBeamShutter(false);
        m_bClosed = false;
    }

private:
    CCameraSession& m_camera;
    bool m_bClosed;
};

QString CalibratedOn(const QDateTime& when) {
    return vantrel::LoadString(IDS_CALIBRATED_ON)
        .replace(QStringLiteral("%s"), QLocale().toString(when, QLocale::ShortFormat));
}
} // namespace

void RegisterBackgroundCommands() {
    static const std::array<CommandSpec, 4> kSpecs = {{
        {ID_BKGND_FRAME, "&Frame", nullptr, KeyScope::Main, nullptr, true},
        {ID_BKGND_MEAN, "&Mean", nullptr, KeyScope::Main, nullptr, true},
        {ID_BKGND_NONE, "&None", nullptr, KeyScope::Main, nullptr, true},
        // No menu item: the video window's Ctrl+1.
        {ID_THRESHOLD, "Threshold", "Ctrl+1", KeyScope::LiveView},
    }};
    CommandTable::Register(kSpecs);
}

// ---- the calibration ----

bool CVantrelDoc::AllocateBackground() {
    const bool ok = CFrameStore::AllocateBackground();
    MarkBackgroundNotCalibrated();
    return ok;
}

bool CVantrelDoc::CalibrateBackground() {
    // Without a usable camera there is nothing to calibrate with (and a multi-sample run may
    // own the camera).
    if (!IsCameraReady()) return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool wasCollecting = GetGlobalDataCollection();
    const auto finish = [&](bool ok) {
        if (!ok) MarkBackgroundNotCalibrated();
        ShowCalibrationState();
        QApplication::restoreOverrideCursor();
        return ok;
    };
    m_bCalibrated = false;
    if (wasCollecting) SetGlobalDataCollection(false);
    // The calibration's grabs own the camera until it ends. The waits below serve the event
    // loop, where collection may be asked for (the start-up's own switch, an automation client,
    // a view): that wish is kept and carried out once the calibration is over, on every way
    // out, after the shutter has opened again.
    struct CollectionAfter {
        CVantrelDoc& doc;
        explicit CollectionAfter(CVantrelDoc& d, bool on) : doc(d) {
            doc.m_bCollectAfterCalibration = on;
            doc.m_bCalibrating = true;
        }
        ~CollectionAfter() {
            doc.m_bCalibrating = false;
            if (doc.m_bCollectAfterCalibration) doc.SetGlobalDataCollection(true);
        }
    } collectionAfter(*this, wasCollecting);
    // The settling wait that follows also lets the shutter close.
    BeamShutterClosed shutter(GetCameraSession());
    SettlingWait();
    PrepareGrab();
    RestartAveraging();

    const std::size_t n = std::size_t(std::max(m_nWidth, 0)) * std::size_t(std::max(m_nHeight, 0));
    CBackgroundSums sums;
    std::unique_ptr<std::uint16_t[]> frame(new (std::nothrow) std::uint16_t[n]());
    std::unique_ptr<std::uint16_t[]> background(new (std::nothrow) std::uint16_t[n]());
    // The background replaces the frame store's, which holds the buffers' pixel count.
    if (n == 0 || n != GetPixelCount() || !frame || !background || !sums.Allocate(n)) {
        StopGrab();
        return finish(false);
    }

    // Each frame is awaited as long as a test frame; one that does not come (no trigger in
    // External mode, a camera gone) ends the calibration as failed, collection as it was.
    const unsigned limit = unsigned(2.0 * m_nExposure * kExposureMsPerRaw) + TEST_FRAME_WAIT_MS;
    const auto grab = [&] {
        return StartAcquisition() &&
               RetrieveFrame(frame.get(), int(n * sizeof(std::uint16_t)), limit, RETRIEVE_SINGLE_WAIT);
    };
    bool grabbed = true;
    for (int i = 0; grabbed && i < CALIBRATION_FRAMES; ++i)
        if ((grabbed = grab())) sums.Add(frame.get());
    if (grabbed) sums.Background(background.get());
    for (int i = 0; grabbed && i < CALIBRATION_FRAMES; ++i)
        if ((grabbed = grab())) sums.Subtract(frame.get());
    StopGrab();
    shutter.Open(); // the beam is back before collection resumes
    if (!grabbed) {
        SettlingWait();
        return finish(false);
    }

    double date = 0.0;
    const bool dated = CurrentRecordDate(&date);
    m_dtCalibration = dated ? date : 0.0;
    m_dtCalibrationStatus = dated ? DATE_VALID : DATE_INVALID;
    m_nBackgroundMean = BackgroundMean(background.get(), n);
    const int noise = sums.Noise();
    if (noise >= NOISE_LIMIT) AskUser(QStringLiteral("Calibration inaccurate!"), {}, vantrel::MB_OK);
    m_nNoiseThreshold = AcceptedNoise(noise);
    if (m_nThresholdMode == THRESHOLD_AUTOMATIC) m_nThreshold = m_nNoiseThreshold;

    FlipFrame(m_nFlip, background.get());
    RotateFrame(m_nRotation, background.get());
    if (!m_pBackground && !CFrameStore::AllocateBackground()) return finish(false);
    std::copy(background.get(), background.get() + n, m_pBackground.get());

    m_nCalibGain = std::int16_t(m_nGain);
    m_nCalibExposure = std::int16_t(m_nExposure);
    m_nCalibTrigger = m_nTriggerMode;
    m_nCalibSerial = m_nCameraSerial;
    m_bCalibrated = true;
    SettlingWait();
    return finish(true);
}

int CVantrelDoc::GetCalibrationState() {
    const CalibrationConditions now{m_nGain, m_nExposure, m_nTriggerMode, m_nCameraSerial};
    const CalibrationConditions at{m_nCalibGain, m_nCalibExposure, m_nCalibTrigger, m_nCalibSerial};
    return CalibrationState(m_bCalibrated, m_dtCalibrationStatus, now, at);
}

void CVantrelDoc::ShowCalibrationState() {
    CZelkFrame* frame = CZelkFrame::Main();
    if (!frame) return;
    const int state = GetCalibrationState();
    static constexpr std::array<unsigned, 3> kTexts = {IDS_SYSTEM_UNCALIBRATED, IDS_SYSTEM_CALIBRATED,
                                                       IDS_CONDITIONS_CHANGED};
    if (QLabel* pane = frame->GetPane(PANE_CALIBRATION)) pane->setText(vantrel::LoadString(kTexts[state]));
    QStatusBar* bar = frame->statusBar();
    QPalette pal = bar->palette();
    const QColor colour = state == CALIB_NONE    ? QColor(255, 0, 0)
                          : state == CALIB_VALID ? QApplication::palette().color(QPalette::Button)
                                                 : QColor(255, 255, 0);
    pal.setColor(QPalette::Window, colour);
    bar->setPalette(pal);
    bar->setAutoFillBackground(true);
    // The Calibration button shows the state too: uncalibrated, calibrated, conditions changed.
    static constexpr std::array<const char*, 3> kPictures = {
        ":/icons/calibration-none.svg", ":/icons/calibration-valid.svg", ":/icons/calibration-changed.svg"};
    if (QAction* button = frame->GetCommandAction(ID_CALIBRATION))
        button->setIcon(QIcon(QString::fromLatin1(kPictures[std::size_t(state)])));
}

// ---- pixel access ----

std::uint16_t CVantrelDoc::GetBackgroundOffset() {
    return m_bCalibrated && m_nBackgroundType != BKGND_NONE ? m_nBackgroundMean : 0;
}

std::uint16_t CVantrelDoc::GetPixelValue(int x, int y) {
    const FrameView view = CurrentFrameView();
    if (!view.IsValid() || x < 0 || y < 0 || x >= view.size.width || y >= view.size.height) return 0;
    const std::size_t offset = std::size_t(view.Row(y) - view.pixels) + std::size_t(x);
    PixelCorrection corr;
    if (m_nBackgroundType == BKGND_FRAME && m_pBackground) {
        corr.kind = PixelCorrection::Frame;
        corr.background = m_pBackground.get();
    } else if (m_nBackgroundType == BKGND_MEAN) {
        corr.kind = PixelCorrection::Mean;
        corr.mean = GetBackgroundOffset();
    }
    return SubtractedValue(view.pixels[offset], corr, offset);
}

void CVantrelDoc::ExtractImage(int x0, int x1, int nStepX, int y0, int y1, int nStepY, bool bSubtract,
                               std::uint16_t* pDest) {
    PixelCorrection corr;
    if (bSubtract && m_nBackgroundType == BKGND_MEAN) {
        corr.kind = PixelCorrection::Mean;
        corr.mean = m_nBackgroundMean;
    } else if (bSubtract && m_pBackground) {
        corr.kind = PixelCorrection::Frame;
        corr.background = m_pBackground.get();
    }
    ExtractWindow(CurrentFrameView(), corr, x0, x1, nStepX, y0, y1, nStepY, reinterpret_cast<std::int16_t*>(pDest));
}

void CVantrelDoc::UpdateFramePeak() {
    // The scan stops at the first pixel at full scale, so its peak is that pixel when one is
    // there: with no pixel above full scale, the frame's largest, which the tick's pass took.
    if (m_nKnownFrameMax && *m_nKnownFrameMax <= m_nFullScale) {
        m_nFramePeak = *m_nKnownFrameMax;
        return;
    }
    const FrameView view = CurrentFrameView();
    m_nFramePeak = view.IsValid() ? FramePeak(view.pixels, std::size_t(view.size.width) * std::size_t(view.size.height),
                                              m_nFullScale)
                                  : 0;
}

// ---- commands ----

void CVantrelDoc::OnCalibration() {
    LockUpdatesFor(CALIBRATION_HOLD_MS);
    const QDateTime when = RecordDateTime(m_dtCalibration);
    const QString status = !m_bCalibrated || m_dtCalibrationStatus != DATE_VALID || !when.isValid()
                               ? vantrel::LoadString(IDS_NOT_CALIBRATED)
                               : CalibratedOn(when);
    CLyvisCalibrate dlg(*this, status, CZelkFrame::Main());
    RunModal(dlg);
}

void CVantrelDoc::OnThreshold() {
    CThreshold dlg(m_nUserThreshold, m_nNoiseThreshold, m_nThresholdMode, GetMaxCount(), CZelkFrame::Main());
    if (RunModal(dlg) != QDialog::Accepted) return;
    m_nThresholdMode = dlg.GetMode();
    if (m_nThresholdMode == THRESHOLD_MANUAL) m_nUserThreshold = dlg.GetLevel();
    m_nThreshold = ThresholdFor(m_nThresholdMode, m_nUserThreshold, m_nNoiseThreshold, GetMaxCount());
}

bool CVantrelDoc::OnBackgroundCommand(unsigned id) {
    switch (id) {
    case ID_CALIBRATION: OnCalibration(); return true;
    case ID_THRESHOLD: OnThreshold(); return true;
    // Only stored: the next processed frame is corrected the new way.
    case ID_BKGND_FRAME: m_nBackgroundType = BKGND_FRAME; return true;
    case ID_BKGND_MEAN: m_nBackgroundType = BKGND_MEAN; return true;
    case ID_BKGND_NONE: m_nBackgroundType = BKGND_NONE; return true;
    default: return false;
    }
}

bool CVantrelDoc::OnUpdateBackgroundCommand(CCmdUI& ui) {
    switch (ui.id) {
    case ID_CALIBRATION:
    case ID_THRESHOLD: ui.Enable(true); return true;
    case ID_BKGND_FRAME:
        ui.Enable(true);
        ui.SetCheck(m_nBackgroundType == BKGND_FRAME);
        return true;
    case ID_BKGND_MEAN:
        ui.Enable(true);
        ui.SetCheck(m_nBackgroundType == BKGND_MEAN);
        return true;
    case ID_BKGND_NONE:
        ui.Enable(true);
        ui.SetCheck(m_nBackgroundType == BKGND_NONE);
        return true;
    default: return false;
    }
}

// ---- the dialogs ----

CLyvisCalibrate::CLyvisCalibrate(CZelkDoc& doc, const QString& status, QWidget* parent) : QDialog(parent), m_doc(doc) {
    setWindowTitle(QStringLiteral("Camera Calibration"));
    m_pStatus = new QLineEdit(status, this);
    m_pStatus->setReadOnly(true);
    // Wide enough for the longest state with its date, and read from its start.
    {
        const QFontMetrics fm(m_pStatus->font());
        const QString longest = CalibratedOn(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58))) + QStringLiteral("   ");
        m_pStatus->setMinimumWidth(std::max(fm.horizontalAdvance(longest), fm.horizontalAdvance(status)) + 16);
    }
    m_pStatus->setCursorPosition(0);
    auto* text = new QLabel(QStringLiteral("Please block the laser beam.\nPress the Calibrate button.\nPress OK, "
                                           "then release the beam."),
                            this);
    // Beside the instructions, the picture of a laser whose beam is blocked before the camera.
    m_pPicture = new QLabel(this);
    m_pPicture->setObjectName(QStringLiteral("BlockedBeamPicture"));
    m_pPicture->setPixmap(QIcon(QStringLiteral(":/icons/calibrate-blockbeam.svg")).pixmap(QSize(96, 48)));
    auto* instructions = new QHBoxLayout;
    instructions->addWidget(text, 1);
    instructions->addWidget(m_pPicture, 0, Qt::AlignVCenter);
    m_pCalibrate = new QPushButton(QStringLiteral("&Calibrate"), this);
    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pOk->setEnabled(false);
    m_pCalibrate->setEnabled(doc.m_bDeviceOpen);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pCalibrate);
    buttons->addStretch();
    buttons->addWidget(m_pOk);
    buttons->addWidget(m_pCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pStatus);
    layout->addLayout(instructions);
    layout->addLayout(buttons);
    connect(m_pCalibrate, &QPushButton::clicked, this, &CLyvisCalibrate::OnCalibrate);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CLyvisCalibrate::OnCalibrate() {
    if (!m_doc.CalibrateBackground()) {
        m_pStatus->setText(vantrel::LoadString(IDS_NOT_CALIBRATED));
        return;
    }
    m_pStatus->setText(CalibratedOn(QDateTime::currentDateTime()));
    m_pStatus->setCursorPosition(0);
    m_pOk->setEnabled(true);
    m_pCancel->setText(QStringLiteral("Close"));
    m_pCancel->setFocus();
}

CThreshold::CThreshold(int level, int noise, int mode, int maximum, QWidget* parent)
    : QDialog(parent), m_nLevel(level), m_nNoise(noise), m_nMode(std::clamp(mode, 0, 2)) {
    setWindowTitle(QStringLiteral("Threshold"));
    static const char* const kModes[] = {"Off", "Automatic", "Manual"};
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 3; ++i) {
        m_pMode[i] = new QRadioButton(QString::fromLatin1(kModes[i]), this);
        grid->addWidget(m_pMode[i], i, 0);
    }
    m_pLevelLabel = new QLabel(QStringLiteral("Level [cnts]:"), this);
    m_pLevel = new QSpinBox(this);
    m_pLevel->setEnabled(false);
    m_pLevel->setRange(-std::abs(maximum), std::abs(maximum));
    grid->addWidget(m_pLevelLabel, 3, 0);
    grid->addWidget(m_pLevel, 3, 1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    grid->addWidget(ok, 4, 0);
    grid->addWidget(cancel, 4, 1);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_pMode[m_nMode]->setChecked(true);
    ShowMode(m_nMode);
    for (int i = 0; i < 3; ++i)
        connect(m_pMode[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) ShowMode(i);
        });
}

void CThreshold::ShowMode(int mode) {
    // The level shown is the one the mode uses: none (Off), the noise, or the manual level.
    if (m_nMode == THRESHOLD_MANUAL && m_pLevel->isEnabled()) m_nLevel = m_pLevel->value();
    m_nMode = mode;
    m_pLevelLabel->setVisible(mode != THRESHOLD_OFF);
    m_pLevel->setVisible(mode != THRESHOLD_OFF);
    m_pLevel->setEnabled(mode == THRESHOLD_MANUAL);
    m_pLevel->setValue(mode == THRESHOLD_AUTOMATIC ? m_nNoise : m_nLevel);
}

void CThreshold::accept() {
    if (m_nMode == THRESHOLD_MANUAL) m_nLevel = m_pLevel->value();
    QDialog::accept();
}

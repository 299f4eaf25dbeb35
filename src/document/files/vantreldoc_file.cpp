// The document's section of data and configuration files, its frame exports and its File
// commands. The block layout and the exports live in docfile and frameexport; this file
// gives them the document's buffers and settings and does what a load changes around them.
#include "framework/commands.h"
#include "framework/datafile.h"
#include "framework/zelkframe.h"
#include "framework/zelkview.h"
#include "document/files/docfile.h"
#include "document/files/filecommands.h"
#include "document/frame/frameexport.h"
#include "document/vantreldoc.h"
#include "platform/ui/filedialog.h"
#include "platform/ui/messagebox.h"
#include "platform/core/stringtable.h"

#include <QApplication>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <cstring>
#include <utility>

namespace {

const char kNoSpaceText[] = "There is not enough space on your disk to load the multiple sample acquired!";
const char kSampleCopyText[] = "There was a problem laoding the multiple sample acquired. Contact Quorial Inc.";
const char kOtherCameraText[] = "The camera used for this file is different from the one presently connected!\n"
                                "The program will operate as a viewer only with this file.";

// The Save As file types after the screen capture's: text, extension.
constexpr std::pair<const char*, const char*> kSaveTypes[] = {
    {"Data Files (*.zvd)", "zvd"},
    {"Configuration Files (*.zvc)", "zvc"},
    {"Frame Data - Raw Files (*.kzr)", "kzr"},
    {"Frame Data - TIFF Files (*.tif)", "tif"},
    {"ASCII Files (*.asc)", "asc"},
};
enum SaveType { SAVE_DATA, SAVE_CONFIG, SAVE_RAW, SAVE_TIFF, SAVE_ASCII, SAVE_CAPTURE };

constexpr std::pair<const char*, const char*> kCaptureTypes[] = {
    {"Screen Capture - Bitmap Files(*.bmp)", "bmp"}, {"Screen Capture - JPEG Files (*.jpg)", "jpg"},
    {"Screen Capture - GIF Files (*.gif)", "gif"},   {"Screen Capture - TIFF Files (*.tif)", "tif"},
    {"Screen Capture - PNG Files (*.png)", "png"},
};

// The extension of a path's last component, in lower case; empty when it has none.
QString LastSuffix(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// ---- the document's section ----

// ReadSampleFrame lives with the multiple samples (vantreldoc_samples.cpp).

bool CVantrelDoc::SaveSection(DataFileContext* pCtx) {
    if (!CDataCrc16::WriteSectionHeader(pCtx, SECTION_DOCUMENT)) return false;
    // The buffers must hold the frame the record describes, or the rows would be read past them.
    const FrameSize size = GetRotatedSize();
    if (std::size_t(size.width) * std::size_t(size.height) != GetPixelCount()) return false;
    // A multi-sample run (only the timed backup saves then) writes a file of its own: the
    // stored samples and their count stay together until the run's end is handled.
    DocSectionSource source;
    source.record = this;
    source.background = m_pBackground.get();
    source.energy = m_arrEnergyCalib;
    source.current = m_pCurrentFrame.get();
    // Entry s is stored as the frame its list entry names; the reader puts it back there.
    source.readSample = [this](int s, std::uint16_t* dest) { return ReadSampleFrame(m_nSampleIndex[s], dest); };
    if (!WriteDocumentSection(pCtx, source)) return false;
    SetModifiedFlag(false);
    return true;
}

std::int64_t CVantrelDoc::EstimateSectionBytes(std::int32_t fileKind) {
    // The frames are nearly all of it: one block per row, the background's always, the
    // current frame's and the stored samples' in a data file.
    const FrameSize size = GetRotatedSize();
    const std::int64_t frame = std::int64_t(size.height) * (std::int64_t(sizeof(CrcBlockHeader)) + 2 * size.width);
    const std::int64_t frames = 1 + (fileKind == FILEKIND_DATA ? 1 + std::max<std::int64_t>(0, m_nSamples) : 0);
    return frames * frame;
}

QString CVantrelDoc::OpenCameraFullName() {
    if (!m_camera.HasDevice() || !m_camera.DeviceReportsOpen()) return {};
    int current = -1;
    if (!EnumerateCameras(&current)) return {};
    return current >= 0 && current < m_lstCameraFullNames.size() ? m_lstCameraFullNames[current] : QString();
}

std::int64_t CVantrelDoc::GetTempFreeBytes() {
    const QStorageInfo storage(m_szTempDir);
    return storage.isValid() ? storage.bytesAvailable() : 0;
}

void CVantrelDoc::ReportReadFailure() {
    AskUser(vantrel::LoadString(IDS_COULD_NOT_READ), vantrel::LoadString(IDS_FILE_ERROR),
            vantrel::MB_OK | vantrel::MB_ICONQUESTION);
}

int CVantrelDoc::FinishLoad(int result) {
    SetGlobalDataCollection(false);
    SetModifiedFlag(false);
    RefreshCameraStatus();
    RefreshCalibrationPane();
    return result;
}

int CVantrelDoc::LoadSection(DataFileContext* pCtx) {
    const QString caption = GetSensor();
    const QString fullName = OpenCameraFullName();

    // The whole section is read before the document changes, so a damaged file leaves it as it
    // was.
    DocSectionContent content;
    const SectionRead read = ReadDocumentSection(pCtx, *this, &content);
    if (read == SectionRead::NoRecord) return 0;
    if (read == SectionRead::Failed) {
        ReportReadFailure();
        return FinishLoad(2);
    }
    const bool data = pCtx->nFileKind == FILEKIND_DATA;
    if (data) {
        switch (CopyStoredSamples(pCtx, content.size, content.record.m_nSamples, content.record.m_nSampleIndex,
                                  GetTempFreeBytes(), m_strTempFile)) {
        case SampleCopy::None: break;
        case SampleCopy::Copied: m_sampleSize = {content.record.m_nWidth, content.record.m_nHeight}; break;
        case SampleCopy::NoSpace:
            AskUser(QString::fromLatin1(kNoSpaceText), {}, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
            content.record.m_nSamples = 0;
            break;
        case SampleCopy::WriteFailed:
            // The temporary file was kept as it was: the samples it would have held are not there.
            AskUser(QString::fromLatin1(kSampleCopyText), {}, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
            content.record.m_nSamples = 0;
            break;
        case SampleCopy::ReadFailed: ReportReadFailure(); return FinishLoad(2);
        }
    } else {
        // A configuration file brings no samples: the document keeps the ones it has.
        content.record.m_nSamples = m_nSamples;
        std::memcpy(content.record.m_nSampleIndex, m_nSampleIndex, sizeof m_nSampleIndex);
    }

    const bool wasPropagation = m_bRuduRovpagation != 0;
    static_cast<CVantrelDocLSData&>(*this) = content.record;
    CloseCamera();
    const RECT area = m_rcBeamArea;
    const double date = m_dtCalibration;
    const std::int32_t dateStatus = m_dtCalibrationStatus;

    const QString noCamera = vantrel::LoadString(IDS_SENSOR_NONE);
    if (fullName.isEmpty() || caption == noCamera) {
        // No camera was open, or none usable: the file is viewed without one.
    } else if (caption != content.record.GetSensor()) {
        AskUser(QString::fromLatin1(kOtherCameraText), {}, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
    } else {
        OpenCamera(fullName);
        // The camera opened again may give frames of another size than the file's: the file
        // cannot be read then, and nothing else (its stored samples least of all) is reported.
        if (GetRotatedSize() != content.size) {
            // The buffers follow the camera, and the file's samples, of the other size, go.
            m_nSamples = 0;
            (void)TryAllocateBuffers();
            ReportReadFailure();
            return FinishLoad(2);
        }
    }

    // A configuration file brings no frame: the current one stays when its size does.
    std::vector<std::uint16_t> kept;
    const bool keptTaken = m_bFrameTaken;
    if (!data && m_pCurrentFrame) kept.assign(m_pCurrentFrame.get(), m_pCurrentFrame.get() + GetPixelCount());
    // The frame size is the file's: memory that cannot be had fails the load, never the program.
    if (TryAllocateBuffers() != AllocFailure::None) {
        ReportReadFailure();
        return FinishLoad(2);
    }
    const FrameSize size = GetRotatedSize();
    if (kept.size() == GetPixelCount()) {
        std::copy(kept.begin(), kept.end(), m_pCurrentFrame.get());
        m_bFrameTaken = keptTaken;
    }
    if (!AllocateBackground()) {
        ReportReadFailure();
        return FinishLoad(2);
    }
    MarkBackgroundNotCalibrated();
    RestartRateMeasurement();
    RECT rc = area;
    if (!SetBeamAreaRect(&rc)) {
        rc = {0, 0, size.width - 1, size.height - 1};
        SetBeamAreaRect(&rc);
    }
    m_dtCalibration = date;
    m_dtCalibrationStatus = dateStatus;

    // The camera opened again may give frames of another size than the file's.
    if (size != content.size) {
        ReportReadFailure();
        return FinishLoad(2);
    }
    std::copy(content.background.begin(), content.background.end(), m_pBackground.get());
    // The stored background counts as calibrated when the file says its calibration is valid.
    m_bCalibrated = m_dtCalibrationStatus == DATE_VALID;
    m_arrEnergyCalib = std::move(content.energy);
    if (data) {
        std::copy(content.current.begin(), content.current.end(), m_pCurrentFrame.get());
        m_bFrameTaken = true;
    }
    // The file's mode made whole: the frames it brought are oriented, the spots laid out.
    ApplyLoadedMode(wasPropagation);
    if (data) AnalyzeCurrentFrame();
    return FinishLoad(1);
}

SectionCheck CVantrelDoc::CheckSection(DataFileContext* pCtx) {
    // A new document's record: the file's blocks fill it whole unless one is short, and a
    // short one is the load's to decide (CheckOfRead).
    DocSectionContent content;
    const SectionRead read = ReadDocumentSection(pCtx, CVantrelDocLSData(), &content);
    if (pCtx->bShortBlock) return SectionCheck::Undecided;
    if (read == SectionRead::NoRecord) return SectionCheck::Unreadable;
    if (read == SectionRead::Failed) return SectionCheck::DocumentUnreadable;
    // The stored samples are read by the load itself, as far as the disk has room for them.
    if (pCtx->nFileKind == FILEKIND_DATA && content.record.m_nSamples > 0) return SectionCheck::Undecided;
    return SectionCheck::Read;
}

// ---- exports ----

bool CVantrelDoc::ExportText(const QString& path) {
    if (!QFileInfo(path).fileName().contains(u'.')) return false;
    DocumentTextInfo info;
    info.size = GetRotatedSize();
    info.gain = m_nGain;
    info.exposureRaw = m_nExposure;
    info.propagation = m_bRuduRovpagation != 0;
    info.wavelength = m_fWavelength;
    info.laserPos = m_fLaserPos;
    info.lensFocal = m_fLensFocal;
    info.lensPos = m_fLensPos;
    GetBeamAreaRect(&info.beamArea);
    bool created = false;
    if (WriteTextFile(path, DocumentTextLines(info), &created)) return true;
    if (!created)
        AskUser(vantrel::LoadString(IDS_COULD_NOT_SAVE), vantrel::LoadString(IDS_FILE_ERROR),
                vantrel::MB_OK | vantrel::MB_ICONQUESTION);
    return false;
}

bool CVantrelDoc::SaveRawFrame(const QString& path) {
    // Before the first frame there is no picture to save: the zeros of the new buffers are
    // refused, never written as one (in Laser Positioning mode the video window's frame is the
    // current one).
    if (!m_bFrameTaken) return false;
    const FrameSize size = GetRotatedSize();
    if (std::size_t(size.width) * std::size_t(size.height) != GetPixelCount()) return false;
    return WriteRawFrame(path, m_pCurrentFrame.get(), size);
}

bool CVantrelDoc::SaveFrameTiff(const QString& path) {
    if (!m_bFrameTaken) return false;
    const FrameSize size = GetRotatedSize();
    if (std::size_t(size.width) * std::size_t(size.height) != GetPixelCount()) return false;
    return WriteFrameTiff(path, m_pCurrentFrame.get(), size);
}

void CVantrelDoc::SaveHistogram(const std::uint16_t* pFrame) {
    vantrel::FileDialogCall call;
    call.save = true;
    call.title = QStringLiteral("Save As");
    call.filters = QStringLiteral("CSV Files (*.csv)");
    call.defaultSuffix = QStringLiteral("csv");
    const QString path = vantrel::GetFileName(CZelkFrame::Main(), call);
    if (path.isEmpty()) return;
    WaitCursor wait;
    const Histogram histogram = CountHistogram(pFrame, pFrame ? GetPixelCount() : 0, GetMaxCount());
    if (!WriteHistogram(path, histogram))
        AskUser(vantrel::LoadString(AFX_IDP_FAILED_TO_SAVE_DOC), {}, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
}

// ---- File commands ----

void CVantrelDoc::OnFileSave() {
    LockUpdates();
    const QString path = GetPathName();
    if (path.isEmpty() || path == QLatin1String("Untitled")) OnFileSaveAs();
    else if (CZelkFrame* frame = CZelkFrame::Main()) frame->SaveDataFile(path);
    UnlockUpdates();
}

void CVantrelDoc::OnFileSaveAs() {
    LockUpdates();
    int captureType = 0, quality = 100;
    CZelkFrame* frame = CZelkFrame::Main();
    if (frame) frame->GetImageSettings(&captureType, &quality);
    const auto& capture = kCaptureTypes[std::clamp(captureType, 0, int(std::size(kCaptureTypes)) - 1)];

    vantrel::FileDialogCall call;
    call.save = true;
    call.title = QStringLiteral("Save As");
    QStringList filters;
    for (const auto& [text, ext] : kSaveTypes) filters << QString::fromLatin1(text);
    filters << QString::fromLatin1(capture.first);
    call.filters = filters.join(QStringLiteral(";;"));
    call.defaultSuffix = QStringLiteral("zvd");
    // The file written is the typed name with the chosen type's extension: that is the one
    // asked about, below, not the name as typed.
    call.confirmOverwrite = false;
    const QString pathName = GetPathName();
    if (!pathName.isEmpty() && pathName != QLatin1String("Untitled")) {
        call.initialPath = pathName;
        const qsizetype slash = pathName.lastIndexOf(u'/');
        const qsizetype dot = pathName.lastIndexOf(u'.');
        if (dot > slash) call.initialPath.truncate(dot);
    }

    QString chosenFilter;
    call.selectedFilter = &chosenFilter;
    QString path = vantrel::GetFileName(frame, call);
    int type = SAVE_DATA;
    if (!path.isEmpty()) {
        // The file type chosen in the dialog decides what is written, and the name gets its
        // extension; without a chosen type, the name's own extension decides, and any other
        // name is saved as a data file.
        type = int(filters.indexOf(chosenFilter));
        if (type < 0) {
            const QString suffix = LastSuffix(path);
            type = SAVE_DATA;
            for (int i = 0; i < int(std::size(kSaveTypes)); ++i)
                if (suffix == QLatin1String(kSaveTypes[i].second)) type = i;
            if (type == SAVE_DATA && suffix == QLatin1String(capture.second)) type = SAVE_CAPTURE;
        }
        ReplaceExtension(path, QString::fromLatin1(type == SAVE_CAPTURE ? capture.second : kSaveTypes[type].second));
        if (QFileInfo::exists(path) &&
            AskUser(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
                    call.title, vantrel::MB_YESNO | vantrel::MB_ICONEXCLAMATION) != vantrel::IDYES)
            path.clear();
    }
    if (!path.isEmpty()) {
        const auto processError = [&](unsigned textId) {
            AskUser(vantrel::LoadString(textId), vantrel::LoadString(IDS_PROCESS_ERROR),
                    vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
        };
        switch (type) {
        case SAVE_DATA:
        case SAVE_CONFIG:
            // A saved file is the document's from now on (its name and title, set by the
            // container); a failed one leaves both, and the recent files, as they were.
            if (frame && frame->SaveDataFile(path)) frame->AddToRecentFileList(path);
            break;
        case SAVE_RAW:
            if (!SaveRawFrame(path)) processError(IDS_COULD_NOT_SAVE);
            break;
        case SAVE_TIFF:
            if (!SaveFrameTiff(path)) processError(IDS_COULD_NOT_SAVE);
            break;
        case SAVE_ASCII:
            if (frame) frame->ExportText(path);
            break;
        default:
            if (!SaveScreenCapture(path, captureType, quality)) processError(IDS_CAPTURE_FAILED);
            break;
        }
    }
    UnlockUpdates();
}

void CVantrelDoc::OnSaveHistogram() { SaveHistogram(m_pCurrentFrame.get()); }

bool CVantrelDoc::OnFileCommand(unsigned id) {
    switch (id) {
    case ID_FILE_SAVE: OnFileSave(); return true;
    case ID_FILE_SAVE_AS: OnFileSaveAs(); return true;
    case ID_SAVE_HISTOGRAM: OnSaveHistogram(); return true;
    default: return false;
    }
}

bool CVantrelDoc::OnUpdateFileCommand(CCmdUI& ui) {
    switch (ui.id) {
    case ID_FILE_NEW:
    case ID_FILE_OPEN:
    case ID_FILE_CLOSE:
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS: ui.Enable(!m_bSampling); return true;
    case ID_SAVE_HISTOGRAM: ui.Enable(true); return true;
    default: return false;
    }
}

void RegisterFileCommands() {
    static const CommandSpec kSpecs[] = {{ID_SAVE_HISTOGRAM, "", "Ctrl+Q", KeyScope::LiveView}};
    CommandTable::Register(kSpecs);
}

/*
 * The beam statistics table view. It reads its settings at construction and builds one list row
 * for each value that BeamRows reports. On each sample it accumulates mean, min, max and standard
 * deviation per row, over all samples, a rolling ring or a finite count, and marks each row's
 * limit state with an icon. From those states it drives the digital outputs and writes a delimited
 * log line. BuildRows, UpdateCells and CellUpdate share per-row arrays indexed by row position,
 * and limits follow rows across rebuilds by row code. Changes that alter the rows run
 * SaveColumnWidths, BuildRows, ApplyColumnWidths, then UpdateCells.
 */
#include "views/beamstats/beamdataview.h"

#include "framework/commands.h"
#include "framework/datafile.h"
#include "framework/updatecodes.h"
#include "framework/viewframe.h"
#include "framework/windowkinds.h"
#include "framework/zelkdoc.h"
#include "framework/zelkframe.h"
#include "framework/textexport.h"
#include "platform/core/cp1252.h"
#include "platform/core/settings.h"
#include "platform/core/stringtable.h"
#include "platform/ui/messagebox.h"
#include "views/beamstats/beamdatadlg.h"
#include "views/common/paintcache.h"
#include "views/common/pointingsource.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFontDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

using vantrel::LoadString;

namespace {

// The per-row arrays hold one entry more than BEAM_ROWS, but the file blocks written and read
// carry only BEAM_ROWS entries each, so the last entry never goes to or comes from a file.
constexpr std::size_t kArray = BEAM_ROWS + 1;
constexpr int kTableTextLimit = 50000; // bytes, the terminating zero included
// Index 0 is never read: WriteLogItem starts its header captions at column 1, and the parameter
// column's heading is the row name itself.
const char* const kHeaderCaption[BEAM_COLUMNS] = {"", "Mean", "Min", "Max", "Std Dev", "Min Limit", "Max Limit"};
// Indexed by the delimiter code: 0 is empty and 1 is a line break, which closes lines.
// WriteLogItem maps any code outside 0..5 to 0.
const char* const kDelimiter[6] = {"", "\r\n", "\t", ";", ",", " "};

// The buffer holds one byte per UTF-16 unit plus one for a terminator. chop(1) then removes that
// last byte, so the result has text.size() bytes.
QByteArray Cp1252Bytes(const QString& text) {
    QByteArray b(text.size() + 1, '\0');
    StringToCp1252(text, b.data(), std::size_t(b.size()));
    b.chop(1);
    return b;
}

// The registry keys read in the constructor (with their defaults) and written at close.
struct RegKey {
    const char* name;
    // Each entry in kRegKeys sets exactly one of dw, b or w, chosen by the member's width. The int
    // from GetProfileInt is narrowed to that type.
    std::uint32_t CBeamDataData::*dw = nullptr;
    std::int32_t CBeamDataData::*b = nullptr;
    std::uint16_t CBeamDataData::*w = nullptr;
    // When false, WriteSettings still writes the key but ReadBeamDataSettings skips it. Only the
    // Ratio and Centroid2 entries use this, and those members are zeroed after reading anyway.
    bool read = true;
};
// The key names are looked up as written here, odd prefixes included. Renaming one makes the store
// return the record's default instead of the saved value.
const RegKey kRegKeys[] = {
    {"Width", &CBeamDataData::m_dwWidthRows},
    {"UserClip", nullptr, nullptr, &CBeamDataData::m_nUserClip},
    {"UserRatio", nullptr, nullptr, &CBeamDataData::m_nUserRatio},
    {"Elliptic", &CBeamDataData::m_dwEllipticRows},
    {"FlatTop", &CBeamDataData::m_dwFlatTopRows},
    {"Pointing", &CBeamDataData::m_dwPointingRows},
    {"Display", &CBeamDataData::m_dwColumns},
    {"Centroid", nullptr, &CBeamDataData::m_bCentroidRows},
    {"Peak", nullptr, &CBeamDataData::m_bPeakRows},
    {"Irradiance", nullptr, &CBeamDataData::m_bIrradianceRow},
    {"TotalEnergy", nullptr, &CBeamDataData::m_bTotalEnergyRow},
    {"Divergence", nullptr, &CBeamDataData::m_bDivergenceRows},
    {"Gauss", nullptr, &CBeamDataData::m_bGaussRows},
    {"RuduRovpagationD0-Fit", nullptr, &CBeamDataData::m_bWaistFitRows},
    {"RuduRovpagationM2", nullptr, &CBeamDataData::m_bM2Rows},
    {"RuduRovpagationD0", nullptr, &CBeamDataData::m_bWaistWidthRows},
    {"RuduRovpagationZ0", nullptr, &CBeamDataData::m_bWaistLocationRows},
    {"RuduRovpagationTheta", nullptr, &CBeamDataData::m_bFarDivergenceRows},
    {"RuduRovpagationZr", nullptr, &CBeamDataData::m_bRayleighRows},
    {"RuduRovpagationAstigmatism", nullptr, &CBeamDataData::m_bAstigmatismRow},
    {"RuduRovpagationAsymmetryD0", nullptr, &CBeamDataData::m_bWaistAsymmetryRow},
    {"RuduRovpagationAsymmetryTheta", nullptr, &CBeamDataData::m_bDivergenceAsymmetryRow},
    {"BeamAreaSelection", &CBeamDataData::m_dwSpotMask},
    {"RuduRovpagationBPP", nullptr, &CBeamDataData::m_bBppRows},
    {"Rolling", nullptr, nullptr, &CBeamDataData::m_nRollingCount},
    {"Finite", nullptr, nullptr, &CBeamDataData::m_nFiniteCount},
    {"Statistics", nullptr, &CBeamDataData::m_nStatMode},
    {"Ratio", &CBeamDataData::m_dwRatioRows, nullptr, nullptr, false},
    {"Centroid2", nullptr, &CBeamDataData::m_bCentroid2Rows, nullptr, false},
};

} // namespace

bool BeamDataFileHasLimits(std::uint32_t v) {
    const std::uint32_t major = v & 0xFF, minor = (v >> 8) & 0xFF, build = (v >> 16) & 0xFF;
    return major > 4 || (major == 4 && (minor != 0 || build >= 1));
}

void RegisterBeamDataCommands() {
    static const CommandSpec kSpecs[] = {
        {ID_BEAMDATA_RESET, "&Reset", nullptr, KeyScope::View, nullptr},
        {ID_BEAMDATA_PARAMETERS, "&Parameters...", nullptr, KeyScope::View, nullptr},
        {ID_BEAMDATA_FONT, "&Font...", nullptr, KeyScope::View, nullptr},
        {ID_BEAMDATA_DIGITAL_IO, "Digital Outputs...", nullptr, KeyScope::View, nullptr},
    };
    CommandTable::Register(kSpecs);
}

// ---------------------------------------------------------------- construction

void ReadBeamDataSettings(CBeamDataData* record) {
    // The section is the window kind's name. The constructor reads LOGPORT from the same section.
    const QString section = vantrel::LoadString(IDS_KIND_NAME_BASE + unsigned(WK_BEAMDATA));
    CBeamDataData& rec = *record;
    // Each key is read with the record's current value as its default, so a missing key leaves
    // that member unchanged.
    for (const RegKey& k : kRegKeys) {
        if (!k.read) continue;
        if (k.dw)
            rec.*k.dw = std::uint32_t(vantrel::GetProfileInt(section, QString::fromLatin1(k.name), int(rec.*k.dw)));
        if (k.b) rec.*k.b = vantrel::GetProfileInt(section, QString::fromLatin1(k.name), rec.*k.b);
        if (k.w) rec.*k.w = std::uint16_t(vantrel::GetProfileInt(section, QString::fromLatin1(k.name), rec.*k.w));
    }
    // Ratio and Centroid2 rows always start off, whatever the store holds.
    rec.m_dwRatioRows = 0;
    rec.m_bCentroid2Rows = 0;
    // Settings store values are outside input like a file's: unusable ones take the defaults.
    if (rec.m_nStatMode < STAT_CONTINUOUS || rec.m_nStatMode > STAT_FINITE) rec.m_nStatMode = STAT_CONTINUOUS;
    // The Rolling count must lie in 1..100, since it sizes each ring.
    if (rec.m_nRollingCount < 1 || rec.m_nRollingCount > 100) rec.m_nRollingCount = 10;
    // A Finite count of 0 is kept: TakeSample then stops collection at the first sample, because
    // the zero sample count already reaches it.
    if (rec.m_nFiniteCount > 16383) rec.m_nFiniteCount = 10;
    // Logging always starts off and the sample count at zero, whatever the store or record held.
    rec.m_nLogOutput = LOG_NONE;
    rec.m_nSamples = 0;
}

void StoreLogPortField(CBeamDataData* record, const QString& name) {
    StringToCp1252(name, record->m_szLogPort, sizeof record->m_szLogPort);
}

// The field is returned when it is shorter than its capacity, so it held the whole name, or when
// longName is no longer than the field. Otherwise longName wins only if storing it reproduces the
// field exactly, that is, when the field is its start.
QString LogPortName(const CBeamDataData& record, const QString& longName) {
    const QString field = Cp1252ToString(record.m_szLogPort, sizeof record.m_szLogPort);
    if (field.size() < int(sizeof record.m_szLogPort) - 1 || longName.size() <= field.size()) return field;
    // A scratch record, used only for its port field to compare against.
    CBeamDataData start;
    StoreLogPortField(&start, longName);
    return Cp1252ToString(start.m_szLogPort, sizeof start.m_szLogPort) == field ? longName : field;
}

CBeamData::CBeamData(QWidget* parent) : CZelkView(WK_BEAMDATA, IDD_ZELKVIEW_FORM, parent) {
    // The settings come first, so the stat mode they set decides below whether rings are made.
    ReadBeamDataSettings(this);
    // WriteSettings writes this key only for names that fill the record's field, so shorter names
    // come from the field alone.
    m_strLogPort = vantrel::GetProfileString(vantrel::LoadString(IDS_KIND_NAME_BASE + unsigned(WK_BEAMDATA)),
                                             QStringLiteral("LOGPORT"));
    // A port that fails while its lines drain between samples is said and closed as a failed
    // write is.
    m_log.SetFailureHandler([this] { LogFailure(); });

    // Every per-row array starts zeroed at kArray entries; BuildRows and CellUpdate index them by
    // row position.
    for (auto* a : {&m_pdValue, &m_pdSum, &m_pdMin, &m_pdMax, &m_pdSumSq, &m_pdMinLimit, &m_pdMaxLimit,
                    &m_pdSavedMinLimit, &m_pdSavedMaxLimit})
        a->assign(kArray, 0.0);
    for (auto* a : {&m_pbMinLimit, &m_pbMaxLimit, &m_pbSavedMinLimit, &m_pbSavedMaxLimit}) a->assign(kArray, 0);

    m_pList = new QTreeWidget(this);
    m_pList->setRootIsDecorated(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pList->header()->setSectionsClickable(false);
    m_pList->header()->setStretchLastSection(false);
    // The filter catches the Space key; see eventFilter.
    m_pList->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pList);
    // A double click opens the Limits dialog for that row's position.
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OnLimits(m_pList->indexOfTopLevelItem(item)); });
    connect(m_pList, &QTreeWidget::customContextMenuRequested, this, &CBeamData::ShowContextMenu);
    // The header looks the same sample after sample: it is painted from a picture of itself,
    // made again when a caption, a column's place or width, or the look changes.
    QHeaderView* header = m_pList->header();
    new CPaintCache(
        header->viewport(),
        [header] {
            // The key mixes the scroll offset with each section's viewport position, size and
            // caption. Any change to these yields a new key and so a new picture.
            std::size_t key = qHash(header->offset());
            const QAbstractItemModel* model = header->model();
            for (int i = 0; i < header->count(); ++i)
                key = qHashMulti(key, header->sectionViewportPosition(i), header->sectionSize(i),
                                 model ? model->headerData(i, Qt::Horizontal).toString() : QString());
            return key;
        },
        this);

    // Rings exist only in rolling mode, and CellUpdate skips rows without one. Without a document
    // yet, BuildRows finds no rows; OnInitialUpdate builds them again.
    if (m_nStatMode == STAT_ROLLING) CreateRings();
    ResetStatistics();
}

CBeamData::~CBeamData() { OnDestroy(); }

void CBeamData::WriteSettings() {
    // A view that never had a parent frame writes nothing at close.
    if (!m_bHadFrame) return;
    QString section;
    GetRegistrySection(&section);
    const CBeamDataData& rec = *this;
    // Every key is written, including those ReadBeamDataSettings skips.
    for (const RegKey& k : kRegKeys) {
        const QString key = QString::fromLatin1(k.name);
        if (k.dw) vantrel::WriteProfileInt(section, key, int(rec.*k.dw));
        if (k.b) vantrel::WriteProfileInt(section, key, rec.*k.b);
        if (k.w) vantrel::WriteProfileInt(section, key, rec.*k.w);
    }
    const QString port = LogPort();
    // A shorter name is not written, and nothing removes an older LOGPORT value.
    if (port.size() >= int(sizeof m_szLogPort)) vantrel::WriteProfileString(section, QStringLiteral("LOGPORT"), port);
}

void CBeamData::OnDestroying() {
    // Clip levels are released before the log closes.
    UnregisterClipLevels();
    CloseLog();
}

// The Limits and Font dialogs both go through this one call.
int CBeamData::RunModal(QDialog& dlg) { return dlg.exec(); }

void CBeamData::OnInitialUpdate() {
    // Remembered for WriteSettings, which writes only for views that had a frame.
    m_bHadFrame = GetParentFrame() != nullptr;
    if (CViewFrame* frame = GetParentFrame()) {
        static constexpr unsigned kButtons[] = {ID_START_COLLECTION, ID_STOP_COLLECTION, ID_BEAMDATA_RESET, 0,
                                                ID_BEAMDATA_PARAMETERS};
        frame->CreateLocalToolBar(IDR_BEAMDATA, kButtons);
    }
    CZelkDoc* doc = GetDocument();
    // The rate starts at the document's maximum update rate, in unit 0 of kUnitTenths.
    m_nRateCount = doc ? doc->GetMaxUpdateRate() : 0;
    m_nRateUnit = 0;
    SetTitle();
    if (doc && doc->GetGlobalDataCollection()) OnDataCollection();
    // The clip levels can only be registered once a document is known. The rows are built again
    // below for the same reason, and output names are taken from them afterwards.
    RegisterClipLevels();
    CZelkView::OnInitialUpdate();
    ApplyFont();
    BuildRows(false);
    ApplyColumnWidths();
    NamesFromOrdinals();
    RecomputeIconSize();
    SyncLocalToolBar();
}

// ---------------------------------------------------------------- clip levels and rings

void CBeamData::RegisterClipLevels() {
    CZelkDoc* doc = GetDocument();
    if (!doc || m_bClipsRegistered) return;
    // What was registered is remembered, so exactly those keys are released again.
    m_dwRegisteredWidth = m_dwWidthRows;
    m_dwRegisteredRatio = m_dwRatioRows;
    m_dwRegisteredElliptic = m_dwEllipticRows;
    m_nRegisteredUserClip = m_nUserClip;
    m_nRegisteredUserRatio = m_nUserRatio;
    // The view's own address is the owner key, so the document can tell whose levels these are.
    const auto owner = reinterpret_cast<std::uintptr_t>(this);
    const std::uint32_t w = m_dwWidthRows, r = m_dwRatioRows, e = m_dwEllipticRows;
    // Several bits share one level. For example, width bit 0, ratio bit 0 or elliptic bits 1–2
    // each add the level 135 only once. The 16-bits use the user levels. m_bClipsRegistered guards
    // against registering twice.
    if ((w & 1u) || (r & 1u) || (e & 6u)) doc->AddClipLevel(135, owner);
    if (w & 2u) doc->AddClipLevel(368, owner);
    if ((w & 4u) || (r & 4u)) doc->AddClipLevel(500, owner);
    if (w & 8u) doc->AddClipLevel(607, owner);
    if (w & 16u) doc->AddClipLevel(m_nUserClip, owner);
    if (r & 16u) doc->AddClipLevel(m_nUserRatio, owner);
    m_bClipsRegistered = true;
}

void CBeamData::UnregisterClipLevels() {
    CZelkDoc* doc = GetDocument();
    if (!doc || !m_bClipsRegistered) return;
    const auto owner = reinterpret_cast<std::uintptr_t>(this);
    // The copies made at registration are used, not the current masks, so a change of parameters
    // in between still removes exactly what was added.
    const std::uint32_t w = m_dwRegisteredWidth, r = m_dwRegisteredRatio, e = m_dwRegisteredElliptic;
    if ((w & 1u) || (r & 1u) || (e & 6u)) doc->RemoveClipLevel(135, owner);
    if (w & 2u) doc->RemoveClipLevel(368, owner);
    if ((w & 4u) || (r & 4u)) doc->RemoveClipLevel(500, owner);
    if (w & 8u) doc->RemoveClipLevel(607, owner);
    if (w & 16u) doc->RemoveClipLevel(m_nRegisteredUserClip, owner);
    if (r & 16u) doc->RemoveClipLevel(m_nRegisteredUserRatio, owner);
    m_bClipsRegistered = false;
}

void CBeamData::CreateRings() {
    // Clearing discards all ring samples. Each of the BEAM_ROWS rings holds m_nRollingCount
    // values.
    m_rings.clear();
    m_rings.reserve(BEAM_ROWS);
    for (int i = 0; i < BEAM_ROWS; ++i) m_rings.emplace_back(m_nRollingCount);
}

// ---------------------------------------------------------------- updates

void CBeamData::HandleCode(unsigned code) {
    // Document hints and direct messages both end up here. New data and beam-area changes take a
    // sample, settings or reset changes zero the statistics, and an analysis change also retitles.
    switch (code) {
    case WM_NEWDATA:
    case WM_BEAMAREACHANGED: TakeSample(); break;
    case WM_SETTINGSCHANGED:
    case WM_RESETVIEWS: ResetStatistics(); break;
    case WM_ANALYSISCHANGED:
        ResetStatistics();
        SetTitle();
        break;
    default: break;
    }
}

void CBeamData::OnUpdate(CZelkView* sender, std::intptr_t hint) {
    HandleCode(HintCode(hint));
    CZelkView::OnUpdate(sender, hint);
    SyncLocalToolBar();
}

std::intptr_t CBeamData::OnMessage(unsigned code, std::uintptr_t, std::intptr_t) {
    HandleCode(code);
    return 0;
}

void CBeamData::ApplyCollection() {
    CZelkDoc* doc = GetDocument();
    if (!doc) return;
    // The old registration is dropped first, so a changed rate replaces it.
    doc->UnregisterUpdateClient(this);
    static constexpr unsigned kUnitTenths[] = {10, 600, 36000};
    if (m_bCollect && m_nRateCount > 0 && m_nRateUnit <= 2) {
        // For example, unit 0 with count 5 gives 10 × 100 / 5 = 200 ms. A zero count or a unit
        // above 2 registers nothing, and a refused registration turns collection off.
        const unsigned ms = kUnitTenths[m_nRateUnit] * 100u / m_nRateCount;
        if (!doc->RegisterUpdateClient(true, ms, this)) m_bCollect = 0;
    }
    SyncLocalToolBar();
}

void CBeamData::StopViewCollection() {
    if (CZelkDoc* doc = GetDocument()) doc->UnregisterUpdateClient(this);
    m_bCollect = 0;
    SyncLocalToolBar();
}

bool CBeamData::ReadPointing(PointingValues* pOut) const {
    CZelkDoc* doc = GetDocument();
    if (!doc) return false;
    // The first target window that is a CPointingSource answers. With pOut null, the call only
    // tests whether one is open.
    for (CZelkView* v : doc->GetViews()) {
        if (v->GetWindowKind() != WK_TARGET) continue;
        auto* source = dynamic_cast<CPointingSource*>(v);
        if (!source) continue;
        if (pOut) {
            pOut->fPosition[0] = source->GetRelativePosition(0);
            pOut->fPosition[1] = source->GetRelativePosition(1);
            pOut->fAngle = source->GetPointingAngle();
            pOut->fRadius = source->GetPointingRadius();
        }
        return true;
    }
    return false;
}

void CBeamData::TakeSample() {
    const bool pointingOpen = ReadPointing(nullptr);
    // When pointing rows are wanted and the target window has opened or closed since, the
    // statistics restart, because the rows depend on pointing values.
    if (m_dwPointingRows != 0 && pointingOpen != (m_bPointingView != 0)) {
        m_bPointingView = pointingOpen ? 1 : 0;
        ResetStatistics();
    }
    // A count read from a file may already lie beyond N: the mode stops there as well.
    if (m_nStatMode == STAT_FINITE && m_nSamples >= m_nFiniteCount) {
        // For example, with a count of 10, samples one through ten are taken and the eleventh call
        // stops collection.
        StopViewCollection();
        return;
    }
    // In rolling mode the count stops at the ring size. With a ring of 10 it stays 10 from the
    // tenth sample on.
    if (m_nStatMode != STAT_ROLLING) ++m_nSamples;
    else if (m_nSamples < m_nRollingCount) ++m_nSamples;
    UpdateCells(true);
    const std::uint16_t word = ComputeOutputWord();
    // Only the low eight bits of the output word go to the document.
    if (CZelkDoc* doc = GetDocument()) doc->SetDigitalOutputs(std::uint8_t(word & 0xFF));
}

void CBeamData::ResetStatistics() {
    m_nSamples = 0;
    // Limits are kept; only the statistics are cleared. With the count at zero, the UpdateCells
    // call below leaves every cell blank, since CellUpdate returns at once.
    for (auto* a : {&m_pdValue, &m_pdSum, &m_pdMin, &m_pdMax, &m_pdSumSq}) std::fill(a->begin(), a->end(), 0.0);
    for (CRingStatistics& r : m_rings) r.Reset();
    // Widths are saved first because BuildRows sets every column to its caption width.
    SaveColumnWidths();
    BuildRows(false);
    ApplyColumnWidths();
    UpdateCells(false);
}

void CBeamData::BuildRows(bool bLogHeader) {
    m_pList->clear();
    // The previous rows' codes and limits are kept so that new rows can take them by code. The
    // live arrays are then zeroed.
    m_nSavedCode = m_nRowCode;
    m_nSavedLastRow = m_nLastRow;
    m_pdSavedMinLimit = m_pdMinLimit;
    m_pdSavedMaxLimit = m_pdMaxLimit;
    m_pbSavedMinLimit = m_pbMinLimit;
    m_pbSavedMaxLimit = m_pbMaxLimit;
    std::fill(m_pdMinLimit.begin(), m_pdMinLimit.end(), 0.0);
    std::fill(m_pdMaxLimit.begin(), m_pdMaxLimit.end(), 0.0);
    std::fill(m_pbMinLimit.begin(), m_pbMinLimit.end(), 0);
    std::fill(m_pbMaxLimit.begin(), m_pbMaxLimit.end(), 0);
    m_nColPos.fill(0);
    m_nRowCode.fill(0);
    m_nLimitState.fill(LIMIT_NONE);

    QStringList headers{LoadString(IDS_BD_PARAMETER)};
    for (int c = 0; c < BEAM_COLUMNS; ++c) {
        if (!(m_dwColumns & (1u << c))) continue;
        // The position is the header index; the parameter column is 0, so 0 means not shown. For
        // example, m_dwColumns 0x0B puts columns 0, 1 and 3 at positions 1, 2 and 3.
        m_nColPos[std::size_t(c)] = std::int16_t(headers.size());
        headers << LoadString(IDS_BD_COLUMN_FIRST + unsigned(c));
    }
    m_pList->setColumnCount(int(headers.size()));
    // SaveColumnWidths ignores the list until this is set.
    m_bColumnsBuilt = true;
    m_pList->setHeaderLabels(headers);
    const QFontMetrics fm(m_pList->header()->font());
    // Each column first gets its caption's width plus 5; ApplyColumnWidths replaces these.
    for (int i = 0; i < headers.size(); ++i) m_pList->setColumnWidth(i, fm.horizontalAdvance(headers[i]) + 5);

    if (bLogHeader) {
        // Serial and date each go out as a quoted item followed by a line break (code 1). The
        // "Time" heading follows with the chosen delimiter.
        if (m_bLogSerial) WriteLogItem(Cp1252ToString(m_szSerial, sizeof m_szSerial), true, false, 1);
        if (m_bLogDate) {
            char date[20] = {};
            if (CZelkDoc* doc = GetDocument()) doc->GetDateString(date, sizeof date);
            WriteLogItem(QString::fromLatin1(date), true, false, 1);
        }
        if (m_bLogTime) WriteLogItem(QStringLiteral("Time"), true, false, m_nLogDelimiter);
    }

    CZelkDoc* doc = GetDocument();
    PointingValues pv;
    const bool pointing = ReadPointing(&pv);
    std::vector<BeamRow> rows;
    // With no document there are no rows. Pointing values are passed only while a target window is
    // open.
    if (doc) rows = BeamRows(*doc, *this, pointing ? &pv : nullptr, true);
    QList<QTreeWidgetItem*> items;
    const bool propagation = doc && doc->GetRuduRovpagationAnalysis();
    int r = 0;
    for (const BeamRow& row : rows) {
        if (r >= BEAM_ROWS) break;
        // The n-th row of a code takes the limits of the n-th row of that code before.
        for (int s = 0; s <= m_nSavedLastRow && s < BEAM_ROWS; ++s) {
            if (m_nSavedCode[std::size_t(s)] != row.nCode) continue;
            // Zeroing the saved code uses it up, so a second row with the same code takes the next
            // saved one. For example, codes saved at positions 2 and 5 go to the first and second
            // new rows of that code.
            m_nSavedCode[std::size_t(s)] = 0;
            m_pdMinLimit[std::size_t(r)] = m_pdSavedMinLimit[std::size_t(s)];
            m_pdMaxLimit[std::size_t(r)] = m_pdSavedMaxLimit[std::size_t(s)];
            m_pbMinLimit[std::size_t(r)] = m_pbSavedMinLimit[std::size_t(s)];
            m_pbMaxLimit[std::size_t(r)] = m_pbSavedMaxLimit[std::size_t(s)];
            break;
        }
        m_nRowCode[std::size_t(r)] = row.nCode;
        auto* item = new QTreeWidgetItem(QStringList{row.strName});
        // Every row starts with the blank icon; CellUpdate sets the real state.
        item->setIcon(0, LimitIcon(LIMIT_NONE));
        // The long lists of beam-propagation mode are banded.
        if (propagation && (r % 2) == 1)
            for (int c = 0; c < int(headers.size()); ++c) item->setBackground(c, QColor(0xE0, 0xE0, 0xE0));
        items << item;
        // Each row name is followed by the captions of the shown columns.
        if (bLogHeader) WriteLogItem(row.strName, true, true, m_nLogDelimiter);
        ++r;
    }
    m_pList->addTopLevelItems(items);
    // This is -1 when no rows were built.
    m_nLastRow = r - 1;
    if (bLogHeader) {
        // A line-break item closes the header line, and EndLogLine sends it.
        WriteLogItem(QString(), false, false, 1);
        EndLogLine();
    }
}

void CBeamData::UpdateCells(bool bAccumulate) {
    // Assignments are redone first, so ComputeOutputWord sees outputs matched to the current rows.
    RefreshOutputAssignments();
    if (bAccumulate && m_log.IsOpen() && m_nLogOutput == LOG_FILE) {
        // After 16383 file lines, output becomes LOG_NONE, so WriteLogItem writes nothing more.
        // The file itself stays open.
        if (++m_log.m_nLineCount >= 16383) {
            m_nLogOutput = LOG_NONE;
            ShowMessageBox(QStringLiteral("Too many samples have been recorded.Logging has stopped."), 0,
                           vantrel::MB_OK);
        }
    }
    if (bAccumulate && m_bLogTime) {
        char time[20] = {};
        if (CZelkDoc* doc = GetDocument()) doc->GetTimeString(time, sizeof time);
        // The time is the first item of each sample line.
        WriteLogItem(QString::fromLatin1(time), false, false, m_nLogDelimiter);
    }
    // The list repaints only the cells whose text or icon a sample changes: each is invalidated
    // as it is set, and the list paints them together at the next paint.
    if (CZelkDoc* doc = GetDocument()) {
        PointingValues pv;
        const bool pointing = m_bPointingView != 0 && ReadPointing(&pv);
        // A target window closed since the last sample clears the flag, so the rows are read
        // without pointing values.
        if (m_bPointingView != 0 && !pointing) m_bPointingView = 0;
        const std::vector<BeamRow> rows = BeamRows(*doc, *this, m_bPointingView ? &pv : nullptr, false);
        // Rows reported beyond those built are ignored.
        const int n = std::min<int>(int(rows.size()), RowCount());
        for (int i = 0; i < n; ++i)
            CellUpdate(rows[std::size_t(i)].fValue, i, rows[std::size_t(i)].nFormat, bAccumulate);
    }
    if (bAccumulate) {
        WriteLogItem(QString(), false, false, 1);
        EndLogLine();
    }
    // The title carries the sample count.
    if (RowCount() > 0) SetTitle();
}

void CBeamData::CellUpdate(float v, int i, int format, bool bAccumulate) {
    // Nothing is shown before the first sample, or for rows outside the arrays.
    if (m_nSamples == 0 || i < 0 || i >= BEAM_ROWS) return;
    const auto k = std::size_t(i);
    const std::uint32_t n = m_nSamples;
    const bool rolling = m_nStatMode == STAT_ROLLING;
    if (bAccumulate) {
        if (!rolling) {
            const double x = v;
            // The first sample seeds every statistic, so earlier contents never mix in.
            if (n == 1) {
                m_pdValue[k] = m_pdSum[k] = m_pdMin[k] = m_pdMax[k] = x;
                m_pdSumSq[k] = x * x;
            } else {
                m_pdValue[k] = x;
                m_pdSum[k] += x;
                if (x <= m_pdMin[k]) m_pdMin[k] = x;
                if (x >= m_pdMax[k]) m_pdMax[k] = x;
                m_pdSumSq[k] += x * x;
            }
        } else {
            // A row without a ring shows nothing.
            if (k >= m_rings.size()) return;
            CRingStatistics& ring = m_rings[k];
            ring.Add(v);
            m_pdValue[k] = v;
            // In rolling mode m_pdSum holds the ring's mean and m_pdSumSq its standard deviation,
            // not raw sums. The file stores them in that form.
            m_pdSum[k] = ring.GetMean();
            m_pdMin[k] = ring.m_dMin;
            m_pdMax[k] = ring.m_dMax;
            m_pdSumSq[k] = ring.GetStdDev();
        }
    }
    double shown[BEAM_COLUMNS];
    // Values go through float, so the shown precision matches the sample's.
    shown[0] = float(m_pdValue[k]);
    shown[2] = float(m_pdMin[k]);
    shown[3] = float(m_pdMax[k]);
    if (!rolling) {
        shown[1] = float(m_pdSum[k] / double(n));
        double sd = 0.0;
        if (n > 1) {
            // The sample variance is computed from the sums. For example, values 2, 4 and 6 give
            // sum 12 and square sum 56, so (56 − 144/3)/2 = 4, and the deviation is 2.
            const double var = (m_pdSumSq[k] - m_pdSum[k] * m_pdSum[k] / double(n)) / double(n - 1);
            // A variance that rounds to zero or below shows 0.
            if (var > 0.0) sd = std::sqrt(var);
        }
        shown[4] = float(sd);
    } else {
        shown[1] = float(m_pdSum[k]);
        shown[4] = float(m_pdSumSq[k]);
    }
    shown[5] = m_pdMinLimit[k];
    shown[6] = m_pdMaxLimit[k];

    int state = LIMIT_NONE;
    if (m_pbMinLimit[k] || m_pbMaxLimit[k]) {
        state = LIMIT_WITHIN;
        if (m_pbMinLimit[k] && m_pdValue[k] < m_pdMinLimit[k]) state = LIMIT_BELOW;
        // The max test comes last and wins. With min 5, max 3 and value 4, both tests hit, and the
        // state is ABOVE.
        if (m_pbMaxLimit[k] && m_pdValue[k] > m_pdMaxLimit[k]) state = LIMIT_ABOVE;
    }
    m_nLimitState[k] = state;
    QTreeWidgetItem* item = m_pList->topLevelItem(i);
    // The same icon again would still tell the list its row changed.
    if (item && item->icon(0).cacheKey() != LimitIcon(state).cacheKey()) item->setIcon(0, LimitIcon(state));
    for (int c = 0; c < BEAM_COLUMNS; ++c) {
        const int pos = m_nColPos[std::size_t(c)];
        if (pos == 0) continue;
        QString text;
        // A limit column stays blank while that limit is off.
        const bool limitOff = (c == 5 && !m_pbMinLimit[k]) || (c == 6 && !m_pbMaxLimit[k]);
        // Cell text is cut to 19 characters. The log receives the same text, blanks included.
        if (!limitOff) text = QString::asprintf(CellFormat(format, c), shown[c]).left(19);
        if (item) item->setText(pos, text);
        if (bAccumulate) WriteLogItem(text, false, false, m_nLogDelimiter);
    }
}

// ---------------------------------------------------------------- reading the table

QString CBeamData::RowName(int row) const {
    QTreeWidgetItem* item = m_pList->topLevelItem(row);
    return item ? item->text(0) : QString();
}

// Takes a data column index, not a header position. Hidden columns and missing rows give empty
// text.
QString CBeamData::CellText(int row, int column) const {
    if (column < 0 || column >= BEAM_COLUMNS) return {};
    const int pos = m_nColPos[std::size_t(column)];
    QTreeWidgetItem* item = m_pList->topLevelItem(row);
    return pos != 0 && item ? item->text(pos) : QString();
}

int CBeamData::LimitState(int row) const {
    return row >= 0 && row < BEAM_ROWS ? m_nLimitState[std::size_t(row)] : LIMIT_NONE;
}

QString CBeamData::TableText() const {
    QString text;
    // Each row gives its name on one line, then one "caption:value" line for every shown column.
    for (int r = 0; r < RowCount(); ++r) {
        text += RowName(r) + QStringLiteral("\r\n");
        for (int pos = 1; pos < m_pList->columnCount(); ++pos) {
            QTreeWidgetItem* item = m_pList->topLevelItem(r);
            text +=
                m_pList->headerItem()->text(pos) + u':' + (item ? item->text(pos) : QString()) + QStringLiteral("\r\n");
        }
    }
    // What a copy or an export holds is bounded; a longer table is cut.
    if (text.size() > kTableTextLimit - 1) text.truncate(kTableTextLimit - 1);
    return text;
}

// ---------------------------------------------------------------- icons, font, widths, title

const QIcon& CBeamData::LimitIcon(int state) const {
    // The icons are redrawn only when the size changes. A size of 1 gives transparent 1×1 icons
    // for every state.
    const int s = std::max(m_nIconSize, 1);
    if (m_nLimitIconSize != s) {
        for (int k = LIMIT_NONE; k <= LIMIT_ABOVE; ++k) {
            QPixmap pm(s, s);
            pm.fill(Qt::transparent);
            if (s > 1 && k != LIMIT_NONE) {
                QPainter p(&pm);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                // The margin is 15 % of the side. At 16 px that is 2.4, leaving a shape 11.2 wide.
                const qreal m = s * 0.15, w = s - 2 * m;
                if (k == LIMIT_WITHIN) {
                    p.setBrush(QColor(0, 160, 0));
                    p.drawEllipse(QRectF(m, m, w, w));
                } else {
                    // Below: a blue triangle pointing down; above: a red one pointing up.
                    const bool up = k == LIMIT_ABOVE;
                    p.setBrush(up ? QColor(210, 0, 0) : QColor(0, 70, 210));
                    QPolygonF tri;
                    if (up) tri << QPointF(s / 2.0, m) << QPointF(s - m, s - m) << QPointF(m, s - m);
                    else tri << QPointF(m, m) << QPointF(s - m, m) << QPointF(s / 2.0, s - m);
                    p.drawPolygon(tri);
                }
            }
            m_limitIcons[std::size_t(k)] = QIcon(pm);
        }
        m_nLimitIconSize = s;
    }
    // Out-of-range states fall to the nearest icon.
    return m_limitIcons[std::size_t(std::clamp(state, int(LIMIT_NONE), int(LIMIT_ABOVE)))];
}

void CBeamData::RecomputeIconSize() {
    // With no limit on any row, the icons shrink to 1 px and the parameter column loses the space
    // they would take.
    bool any = false;
    for (int i = 0; i < BEAM_ROWS && !any; ++i) any = m_pbMinLimit[std::size_t(i)] || m_pbMaxLimit[std::size_t(i)];
    int size = 1;
    if (any) {
        // 16 px is set first so the row height is measured with an icon in place.
        m_pList->setIconSize(QSize(16, 16));
        int h = 0;
        if (QTreeWidgetItem* item = m_pList->topLevelItem(0)) h = m_pList->visualItemRect(item).height();
        if (h <= 0) h = QFontMetrics(m_pList->font()).height();
        // A height of 20 gives 16 px, 21 to 40 give 32, and above 40 gives 48.
        size = h > 40 ? 48 : h >= 21 ? 32 : 16;
    }
    m_nIconSize = size;
    m_pList->setIconSize(QSize(size, size));
    // Rows are re-iconed at the new size from their stored states.
    for (int r = 0; r < RowCount(); ++r)
        if (QTreeWidgetItem* item = m_pList->topLevelItem(r))
            item->setIcon(0, LimitIcon(m_nLimitState[std::size_t(r)]));
}

void CBeamData::ApplyFont() {
    const LOGFONT& lf = m_lfFont;
    QFont font(Cp1252ToString(lf.lfFaceName, sizeof lf.lfFaceName));
    // A zero height means 13 px. Otherwise the magnitude is used, clamped to 1..200, so −16 gives
    // 16 px.
    const int height = std::clamp(std::abs(lf.lfHeight), 1, 200);
    font.setPixelSize(lf.lfHeight == 0 ? 13 : height);
    // A zero weight means 400; others are clamped to 1..1000.
    font.setWeight(QFont::Weight(std::clamp(int(lf.lfWeight == 0 ? 400 : lf.lfWeight), 1, 1000)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    m_pList->setFont(font);
}

double CBeamData::DefaultWidthScale() const {
    // The default widths were laid out for the record's default font as the original system
    // drew it, whose characters are 5 pixels wide on average: this platform's fonts are wider.
    constexpr double kDesignAverageCharWidth = 5.0;
    const int average = QFontMetrics(m_pList->font()).averageCharWidth();
    // For example, an average character width of 7 gives a scale of 1.4. The scale never drops
    // below 1.
    return average > 0 ? std::max(1.0, average / kDesignAverageCharWidth) : 1.0;
}

void CBeamData::SaveColumnWidths() {
    // Before the first build the list has the toolkit's own column, not one of the table's.
    if (!m_bColumnsBuilt) return;
    // At most BEAM_COLUMN_WIDTHS columns are tracked.
    const int n = std::min(m_pList->columnCount(), int(BEAM_COLUMN_WIDTHS));
    for (int j = 0; j < n; ++j) {
        const int width = m_pList->columnWidth(j);
        // A default width as applied stays the default, to be scaled again for the font.
        if (m_bDefaultWidth[std::size_t(j)] && width == m_nAppliedWidth[std::size_t(j)]) continue;
        // Any width the user changed becomes stored and stops being a default.
        m_nColumnWidth[j] = std::uint32_t(width);
        m_bDefaultWidth[std::size_t(j)] = false;
    }
}

void CBeamData::ApplyColumnWidths() {
    const int n = std::min(m_pList->columnCount(), int(BEAM_COLUMN_WIDTHS));
    const double scale = DefaultWidthScale();
    for (int j = 0; j < n; ++j) {
        // Only the low 16 bits count, capped at 4000. A default of 60 at scale 1.4 becomes 84.
        int width = std::min<int>(m_nColumnWidth[j] & 0xFFFF, 4000);
        if (m_bDefaultWidth[std::size_t(j)]) width = std::min(int(std::lround(width * scale)), 4000);
        m_pList->setColumnWidth(j, width);
    }
    // While the parameter column has its default width it also widens to the longest
    // parameter name, so horizontal and vertical rows can be told apart.
    if (n > 0 && m_bDefaultWidth[0]) {
        const int stored = m_pList->columnWidth(0);
        m_pList->resizeColumnToContents(0);
        if (m_pList->columnWidth(0) < stored) m_pList->setColumnWidth(0, stored);
    }
    // The widths as applied are recorded, so SaveColumnWidths can tell a user change from a
    // default.
    for (int j = 0; j < n; ++j) m_nAppliedWidth[std::size_t(j)] = m_pList->columnWidth(j);
}

QList<int> CBeamData::ShownColumnWidths() const {
    QList<int> widths;
    // Empty before the first build.
    if (m_bColumnsBuilt)
        for (int j = 0; j < std::min(m_pList->columnCount(), int(BEAM_COLUMN_WIDTHS)); ++j)
            widths << m_pList->columnWidth(j);
    return widths;
}

void CBeamData::SetTitle() {
    // The title is cut to 49 characters, and the parent frame shows the same.
    const QString title = QStringLiteral("Beam Statistics %1 samples - Quorial Inc.").arg(m_nSamples).left(49);
    setWindowTitle(title);
    if (CViewFrame* frame = GetParentFrame()) frame->setWindowTitle(title);
}

void CBeamData::resizeEvent(QResizeEvent* event) { CZelkView::resizeEvent(event); }

bool CBeamData::eventFilter(QObject* watched, QEvent* event) {
    // Space on a row opens its limits, as a double click does.
    if (watched == m_pList && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        if (QTreeWidgetItem* item = m_pList->currentItem()) OnLimits(m_pList->indexOfTopLevelItem(item));
        // Space is consumed even with no current item.
        return true;
    }
    return CZelkView::eventFilter(watched, event);
}

// ---------------------------------------------------------------- limits

void CBeamData::SetRowLimits(int row, bool bMin, double dMin, bool bMax, double dMax) {
    // Rows beyond the last built are ignored.
    if (row < 0 || row > m_nLastRow) return;
    const auto k = std::size_t(row);
    m_pbMinLimit[k] = bMin ? 1 : 0;
    m_pdMinLimit[k] = dMin;
    m_pbMaxLimit[k] = bMax ? 1 : 0;
    m_pdMaxLimit[k] = dMax;
    SaveColumnWidths();
    // The rebuild copies the new limits to the saved arrays and gives them back to the row by its
    // code. Icon size is recomputed, since this may be the first limit set or the last one
    // cleared.
    BuildRows(false);
    ApplyColumnWidths();
    RecomputeIconSize();
    UpdateCells(false);
}

void CBeamData::OnLimits(int row) {
    if (row < 0 || row > m_nLastRow) return;
    CZelkDoc* doc = GetDocument();
    // The document is asked to hold updates for UPDATE_LOCK_HOLD_MS before the dialog opens.
    if (doc) doc->LockUpdatesFor(UPDATE_LOCK_HOLD_MS);
    const auto k = std::size_t(row);
    CMeasLimDlg dlg(RowName(row), m_pbMinLimit[k] != 0, m_pdMinLimit[k], m_pbMaxLimit[k] != 0, m_pdMaxLimit[k],
                    window());
    // A cancelled dialog leaves the limits as they were.
    if (RunModal(dlg) != QDialog::Accepted) return;
    SetRowLimits(row, dlg.m_bMin, dlg.m_dMin, dlg.m_bMax, dlg.m_dMax);
}

// ---------------------------------------------------------------- commands

void CBeamData::OnTimingCommand() {
    const auto rate = AskUpdateRate({m_nRateCount, m_nRateUnit});
    if (!rate) return;
    m_nRateCount = rate->nCount;
    m_nRateUnit = rate->nUnit;
    // The new rate takes effect at once only while collecting.
    if (m_bCollect) ApplyCollection();
}

void CBeamData::OnFont() {
    QFontDialog dlg(m_pList->font(), window());
    if (RunModal(dlg) != QDialog::Accepted) return;
    const QFont font = dlg.selectedFont();
    LOGFONT& lf = m_lfFont;
    // A font sized in points has no pixel size, so its metrics height is used. LOGFONT stores the
    // height negated.
    const int px = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
    lf.lfHeight = -px;
    lf.lfWeight = font.weight();
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    StringToCp1252(font.family(), lf.lfFaceName, sizeof lf.lfFaceName);
    ApplyFont();
    // The icon size is recomputed once for the new font and again after the rebuild. The second
    // time measures the new row height and gives the rebuilt rows their icons.
    RecomputeIconSize();
    SaveColumnWidths();
    BuildRows(false);
    ApplyColumnWidths();
    RecomputeIconSize();
    UpdateCells(false);
}

void CBeamData::OnCopy() {
    // Nothing is copied while minimized.
    if (IsIconic()) return;
    // Repainting first makes the grabbed image match the current values.
    repaint();
    auto* data = new QMimeData;
    data->setImageData(grab().toImage());
    data->setText(TableText());
    // The clipboard takes ownership of the mime data, with both an image and the table text.
    QGuiApplication::clipboard()->setMimeData(data);
}

bool CBeamData::ExportText(const QString& path) {
    // The export's file name must have an extension (looked for in the name, not the folders).
    if (!QFileInfo(path).fileName().contains(u'.')) return false;
    const QByteArray out =
        Cp1252Bytes(QStringLiteral("\r\nBeam Statistics view data:\r\n") + TableText() + QStringLiteral("\r\n"));
    return AppendExportText(*this, path, out);
}

bool CBeamData::OnCommand(unsigned id) {
    switch (id) {
    case ID_TIMING: OnTimingCommand(); return true;
    case ID_BEAMDATA_RESET: ResetStatistics(); return true;
    case ID_BEAMDATA_PARAMETERS: OnParameters(); return true;
    case ID_BEAMDATA_FONT: OnFont(); return true;
    case ID_BEAMDATA_DIGITAL_IO: OnDigitalOutputs(); return true;
    case ID_EDIT_COPY: OnCopy(); return true;
    case ID_LOG_DATA:
        // As the main frame's Log command does: one sample, taken once the command returned.
        QMetaObject::invokeMethod(
            this, [this] { OnMessage(WM_NEWDATA, 0, 0); }, Qt::QueuedConnection);
        return true;
    case ID_RESOLUTION_HIGH:
    case ID_RESOLUTION_MEDIUM:
    case ID_RESOLUTION_LOW: return false; // the table has no resolution setting
    default: {
        // Other commands go to the base view. The toolbar is resynced afterwards, since they may
        // change collection.
        const bool handled = CZelkView::OnCommand(id);
        SyncLocalToolBar();
        return handled;
    }
    }
}

bool CBeamData::OnUpdateCommand(CCmdUI& ui) {
    CZelkDoc* doc = GetDocument();
    switch (ui.id) {
    case ID_BEAMDATA_RESET:
    case ID_BEAMDATA_PARAMETERS:
    case ID_BEAMDATA_FONT:
    case ID_LOG_DATA:
    case ID_EDIT_COPY: ui.Enable(); return true;
    // Enabled only while the document has digital I/O and it is not busy.
    case ID_BEAMDATA_DIGITAL_IO: ui.Enable(doc && doc->IsDigitalIOAvailable() && !doc->IsDigitalIOBusy()); return true;
    case ID_DATA_COLLECTION: {
        const bool global = doc && doc->GetGlobalDataCollection();
        ui.Enable(global);
        // Checked only while global collection is on.
        ui.SetCheck(m_bCollect != 0 && global);
        return true;
    }
    case ID_RESOLUTION_HIGH:
    case ID_RESOLUTION_MEDIUM:
    case ID_RESOLUTION_LOW: return false;
    default: return CZelkView::OnUpdateCommand(ui);
    }
}

std::vector<MenuEntry> CBeamData::GetOptionsMenu() const {
    using M = MenuEntry;
    return {M::Cmd(ID_DATA_COLLECTION),     M::Cmd(ID_TIMING),        M::Sep(), M::Cmd(ID_BEAMDATA_RESET),
            M::Cmd(ID_BEAMDATA_PARAMETERS), M::Cmd(ID_BEAMDATA_FONT), M::Sep(), M::Cmd(ID_LOG_DATA)};
}

void CBeamData::ShowContextMenu(const QPoint& pos) {
    QMenu* menu = CreateContextMenu(this);
    // The menu deletes itself when closed. The point is given in the list viewport's coordinates.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_pList->viewport()->mapToGlobal(pos));
}

// ---------------------------------------------------------------- data-file section

bool CBeamData::SaveSection(DataFileContext* ctx) {
    SaveColumnWidths();
    // The first six widths are mirrored into the older width slots.
    for (int j = 0; j < 6; ++j) m_nOldColumnWidth[j] = m_nColumnWidth[j];
    CBeamDataData record = Stored();
    // The file keeps the widths as shown, default ones as scaled for this font.
    const QList<int> shown = ShownColumnWidths();
    for (int j = 0; j < int(shown.size()); ++j) {
        record.m_nColumnWidth[j] = std::uint32_t(shown[j]);
        if (j < 6) record.m_nOldColumnWidth[j] = std::uint32_t(shown[j]);
    }
    // Configuration files store no sample count.
    if (ctx->nFileKind == FILEKIND_CONFIG) record.m_nSamples = 0;
    if (!CZelkView::SaveSection(ctx)) return false;
    if (CDataCrc16::WriteRecord(ctx, record) == 0) return false;
    const auto block = [ctx](const auto& v) {
        return CDataCrc16::WriteBlock(ctx, v.data(), BEAM_ROWS * sizeof(v[0])) != 0;
    };
    // Statistics go only into data files; limits always follow. The block order must match
    // ReadBeamDataSection.
    if (ctx->nFileKind == FILEKIND_DATA)
        for (auto* a : {&m_pdValue, &m_pdSum, &m_pdMin, &m_pdMax, &m_pdSumSq})
            if (!block(*a)) return false;
    return block(m_pdMinLimit) && block(m_pdMaxLimit) && block(m_pbMinLimit) && block(m_pbMaxLimit);
}

std::optional<BeamDataSection> ReadBeamDataSection(DataFileContext* ctx, const CZelkViewData& base,
                                                   const CBeamDataData& current, std::uint32_t fileVersion) {
    // The read works on copies of the view base and the current record, so the window changes only
    // in LoadSection.
    BeamDataSection out{base, current, {}, {}, {}, {}, {}, 0};
    if (!ReadViewBase(ctx, base, &out.base)) return std::nullopt;
    CBeamDataData& read = out.record;
    // -1 is planted before the read. A mark still -1 afterwards gives spot mask 1023 and mark 0.
    read.m_nLoadMark = -1;
    out.nStoredBytes = CDataCrc16::ReadRecord(ctx, read);
    if (out.nStoredBytes == 0) return std::nullopt;
    read.Terminate();
    // A Rolling count of 0 (no samples to average) becomes 10, as from the settings store.
    if (read.m_nRollingCount == 0) read.m_nRollingCount = 10;
    // A rate unit, mode or count that would index a table or size the rings fails the read.
    if (!read.IsUsable()) return std::nullopt;
    if (read.m_nLoadMark == -1) {
        read.m_dwSpotMask = 1023;
        read.m_nLoadMark = 0;
    }
    // The arrays are sized kArray, though the blocks fill only the first BEAM_ROWS entries.
    for (auto& s : out.stats) s.assign(kArray, 0.0);
    out.minLimit.assign(kArray, 0.0);
    out.maxLimit.assign(kArray, 0.0);
    out.minOn.assign(kArray, 0);
    out.maxOn.assign(kArray, 0);
    const auto block = [ctx](auto& v) {
        return CDataCrc16::ReadBlock(ctx, v.data(), BEAM_ROWS * sizeof(v[0])) == BEAM_ROWS * sizeof(v[0]);
    };
    const auto finite = [](const std::vector<double>& v) {
        return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
    };
    // Statistics are read only from data files, and every value must be finite.
    if (ctx->nFileKind == FILEKIND_DATA)
        for (auto& s : out.stats)
            if (!block(s) || !finite(s)) return std::nullopt;
    // Only files from 4.0.1 on hold limit blocks. Older files leave every limit off and zero.
    if (BeamDataFileHasLimits(fileVersion) &&
        !(block(out.minLimit) && block(out.maxLimit) && block(out.minOn) && block(out.maxOn)))
        return std::nullopt;
    if (!finite(out.minLimit) || !finite(out.maxLimit)) return std::nullopt;
    return out;
}

bool CBeamData::LoadSection(DataFileContext* ctx) {
    CZelkFrame* frame = CZelkFrame::Main();
    // The version of the file being loaded comes from the main frame when it has one; otherwise
    // the current version is used.
    const std::uint32_t version = frame && frame->m_nFileVersion ? frame->m_nFileVersion : DATAFILE_VERSION;
    // The section is read whole into its own arrays first: a failed read leaves the window whole.
    auto section = ReadBeamDataSection(ctx, *this, *this, version);
    if (!section) return false;
    ApplyViewBase(section->base);
    const CBeamDataData& read = section->record;
    auto& stats = section->stats;
    const std::vector<double>& minLimit = section->minLimit;
    const std::vector<double>& maxLimit = section->maxLimit;
    const std::vector<std::int32_t>& minOn = section->minOn;
    const std::vector<std::int32_t>& maxOn = section->maxOn;

    // The levels registered under the old settings are released before the record is replaced.
    UnregisterClipLevels();
    FreeRings();
    static_cast<CBeamDataData&>(*this) = read;
    if (ctx->nFileKind == FILEKIND_DATA) {
        // A configuration load keeps the current statistics.
        m_pdValue = std::move(stats[0]);
        m_pdSum = std::move(stats[1]);
        m_pdMin = std::move(stats[2]);
        m_pdMax = std::move(stats[3]);
        m_pdSumSq = std::move(stats[4]);
    }
    // The limits are cleared, then the file's are taken; rows rebuilt below take them by code.
    m_nLastRow = -1;
    m_pdMinLimit = minLimit;
    m_pdMaxLimit = maxLimit;
    m_pbMinLimit = minOn;
    m_pbMaxLimit = maxOn;
    if (m_nStatMode == STAT_ROLLING) CreateRings();
    if (GetParentFrame()) m_bHadFrame = true;
    RestorePlacement();
    ApplyFont();
    // The levels are registered under the file's settings.
    RegisterClipLevels();
    // The limits belong to row positions: the rows are built as they were saved, each keeping
    // its position's limits.
    {
        const std::vector<double> a = m_pdMinLimit, b = m_pdMaxLimit;
        const std::vector<std::int32_t> c = m_pbMinLimit, d = m_pbMaxLimit;
        BuildRows(false);
        m_pdMinLimit = a;
        m_pdMaxLimit = b;
        m_pbMinLimit = c;
        m_pbMaxLimit = d;
    }
    // The file's outputs name their rows by ordinal among the rows with limits: the names come
    // from the rows just built, before the cell update matches outputs to rows by name (with
    // the names of before, it would drop every assignment).
    for (QString& name : m_strOutputName) name.clear();
    // NamesFromOrdinals fills names only where a limited row has that ordinal. Outputs without one
    // keep empty names and drop from the mask at the next refresh.
    NamesFromOrdinals();
    RecomputeIconSize();
    UpdateCells(false);
    const int cols = std::min(6, m_pList->columnCount());
    // The first six widths come from the older width slots.
    for (int j = 0; j < cols; ++j) m_nColumnWidth[j] = m_nOldColumnWidth[j];
    // Widths the file holds are used as they stand; the others stay defaults.
    for (int j = 0; j < BEAM_COLUMN_WIDTHS; ++j) {
        // A width counts as stored when the record read reached past its field. For example, j = 6
        // needs the field's offset plus 28 bytes.
        const std::size_t end = offsetof(CBeamDataData, m_nColumnWidth) + sizeof(std::uint32_t) * std::size_t(j + 1);
        if (j < cols || section->nStoredBytes >= end) m_bDefaultWidth[std::size_t(j)] = false;
    }
    ApplyColumnWidths();
    const std::size_t len = std::strlen(m_szLogPort);
    // A trailing colon is dropped, so "COM1:" becomes "COM1".
    if (len > 0 && m_szLogPort[len - 1] == ':') m_szLogPort[len - 1] = '\0';
    SetTitle();
    return true;
}

// ---------------------------------------------------------------- the log

QByteArray CBeamData::LogBytes(const QString& text) const { return Cp1252Bytes(text); }

void CBeamData::CloseLog() { m_log.Close(); }

namespace {
// The program's message, and below it on a line of its own the system's reason, if it gave one.
QString WithReason(const QString& text, const QString& reason) {
    return reason.isEmpty() ? text : text + u'\n' + reason;
}
const QString kPortFailed = QStringLiteral("Could not open specified port for data logging.");
const QString kFileFailed = QStringLiteral("Could not access specified file for data logging.");
const QString kPortBehind =
    QStringLiteral("The port is not taking the log's lines as fast as they come: whole lines are left out "
                   "until it takes them again.");
} // namespace

bool CBeamData::OpenLog() {
    // Any open log is closed first. LOG_NONE opens nothing and counts as success.
    m_log.Close();
    const bool port = m_nLogOutput == LOG_PORT;
    bool ok = true;
    if (port) ok = m_log.OpenPort(LogPort());
    else if (m_nLogOutput == LOG_FILE) ok = m_log.OpenFile(Cp1252ToString(m_szLogFile, sizeof m_szLogFile));
    if (ok) return true;
    m_log.Close();
    // On failure, collection stops, output becomes LOG_NONE, and the message carries the system's
    // reason.
    StopViewCollection();
    m_nLogOutput = LOG_NONE;
    ShowMessageBox(WithReason(port ? kPortFailed : kFileFailed, m_log.ErrorText()), 0, vantrel::MB_OK);
    return false;
}

void CBeamData::LogFailure() {
    // The kind and the reason are taken before Close.
    const bool port = m_log.IsPort();
    const QString reason = m_log.ErrorText();
    StopViewCollection();
    m_log.Close();
    m_nLogOutput = LOG_NONE;
    ShowMessageBox(WithReason(port ? kPortFailed : kFileFailed, reason), 0, vantrel::MB_OK);
}

void CBeamData::EndLogLine() {
    // The line goes out whole, or not at all.
    if (!m_log.IsOpen()) return;
    if (!m_log.Flush()) {
        LogFailure();
        return;
    }
    // A port that holds back longer than its queue lasts: said once, then the lines left out
    // are only counted; collection goes on.
    if (m_log.TakeFirstDrop()) ShowMessageBox(kPortBehind, 0, vantrel::MB_OK);
}

void CBeamData::WriteLogItem(const QString& text, bool bQuoted, bool bHeaderColumns, int nDelimiter) {
    if (!m_log.IsOpen() || m_nLogOutput == LOG_NONE) return;
    // For example, columns 0–2 with code 4, quoted, and header columns give "X",  "Mean",  "Min",
    // each followed by a comma.
    const QString delimiter = QString::fromLatin1(kDelimiter[nDelimiter >= 0 && nDelimiter <= 5 ? nDelimiter : 0]);
    QString s;
    // The item's text goes out only while column 0 is shown; the header captions do not depend on
    // it.
    if (m_dwColumns & 1u) {
        if (bQuoted) s += u'"';
        s += text;
        if (bQuoted) s += u'"';
        s += delimiter;
    }
    if (bHeaderColumns)
        for (int c = 1; c < BEAM_COLUMNS; ++c)
            if (m_dwColumns & (1u << c)) s += u'"' + QString::fromLatin1(kHeaderCaption[c]) + u'"' + delimiter;
    // The bytes are only queued; EndLogLine sends the whole line.
    m_log.Add(LogBytes(s));
}

// ---------------------------------------------------------------- pass/fail outputs

QStringList CBeamData::LimitRowNames() const {
    // The names come in row order of the rows with limits, so a name's index is the ordinal that
    // outputs use.
    QStringList names;
    for (int r = 0; r < RowCount(); ++r)
        if (m_pbMinLimit[std::size_t(r)] || m_pbMaxLimit[std::size_t(r)]) names << RowName(r);
    return names;
}

void CBeamData::RefreshOutputAssignments() {
    m_wOutputMask = 0;
    for (auto& o : m_nOutputRow) o = 0;
    // k counts only rows with limits. With limits on rows 1 and 3, row 3 has ordinal 1.
    int k = 0;
    for (int r = 0; r < RowCount(); ++r) {
        if (!m_pbMinLimit[std::size_t(r)] && !m_pbMaxLimit[std::size_t(r)]) continue;
        const QString name = RowName(r);
        for (int j = 0; j < BEAM_OUTPUTS; ++j) {
            // Outputs are bound by name, so renumbering after limit changes follows the names.
            // With two rows of the same name, the later row's ordinal stays.
            if (m_strOutputName[j].isEmpty() || m_strOutputName[j] != name) continue;
            m_wOutputMask |= std::uint16_t(1u << j);
            m_nOutputRow[j] = k;
        }
        ++k;
    }
}

void CBeamData::NamesFromOrdinals() {
    int k = 0;
    for (int r = 0; r < RowCount(); ++r) {
        if (!m_pbMinLimit[std::size_t(r)] && !m_pbMaxLimit[std::size_t(r)]) continue;
        for (int j = 0; j < BEAM_OUTPUTS; ++j)
            if ((m_wOutputMask & (1u << j)) && m_nOutputRow[j] == k) m_strOutputName[j] = RowName(r);
        ++k;
    }
}

std::uint16_t CBeamData::ComputeOutputWord() {
    std::uint16_t word = 0;
    int k = 0;
    for (int r = 0; r < RowCount(); ++r) {
        const auto i = std::size_t(r);
        if (!m_pbMinLimit[i] && !m_pbMaxLimit[i]) continue;
        // A row passes unless an enabled limit is crossed; a value equal to a limit passes.
        const bool pass = !(m_pbMinLimit[i] && m_pdValue[i] < m_pdMinLimit[i]) &&
                          !(m_pbMaxLimit[i] && m_pdValue[i] > m_pdMaxLimit[i]);
        for (int j = 0; j < BEAM_OUTPUTS; ++j) {
            if (!(m_wOutputMask & (1u << j)) || m_nOutputRow[j] != k) continue;
            const bool high = (m_wOutputLevel & (1u << j)) != 0;
            // An output's bit is set when the row passes and its level is high, or fails and its
            // level is low. For example, a failing row with a low-level output sets that output's
            // bit.
            if (pass == high) word |= std::uint16_t(1u << j);
        }
        ++k;
    }
    m_wOutputWord = word;
    return word;
}

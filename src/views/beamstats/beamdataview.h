#pragma once
// The beam statistics window: one row per chosen beam parameter with its present value, the
// mean, minimum, maximum and standard deviation over the samples since the last reset
// (Continuous, the last N in Rolling, or exactly N in Finite mode), and a lower and an upper
// limit whose icon in front of the row says within, below or above. Each sample can go to a
// log (a file or a serial port), and the rows with limits give an eight-bit pass/fail word.
#include "framework/numerics.h"
#include "framework/zelkview.h"
#include "views/beamstats/beamdatadata.h"
#include "views/beamstats/beamlog.h"
#include "views/beamstats/beamrows.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QTreeWidget;
class QTreeWidgetItem;

enum : unsigned {
    IDR_BEAMDATA = 17, // menu, accelerator table and local toolbar of the window
    ID_BEAMDATA_RESET = 32861,
    ID_BEAMDATA_PARAMETERS = 32876,
    ID_BEAMDATA_FONT = 32974,
    ID_BEAMDATA_DIGITAL_IO = 33045,
};

// Registers the window's commands (menu texts and toolbar buttons); once, before the main
// frame makes its actions.
void RegisterBeamDataCommands();

// Whether a data file of container version `v` carries the four limit blocks.
bool BeamDataFileHasLimits(std::uint32_t v);

// The beam statistics window's settings of the last session from the settings store (its
// kind's section): the options and counts a new window starts with, unusable ones at their
// defaults, logging off, no samples. What is not stored keeps `record`'s.
void ReadBeamDataSettings(CBeamDataData* record);

// The log's port name beside the record's 16-byte field: a name that fits is the field; of a
// longer one (a /dev/serial/by-id/ link) the field keeps the first 15 characters, and the
// whole name is kept by the window and in the settings store (key "LOGPORT" of its section).
// A full field that begins the long name stands for it; any other field is the name itself.
// A name may be as long as a path (PATH_MAX bytes with its end).
inline constexpr int BEAM_LOG_PORT_MAX = 4095;
void StoreLogPortField(CBeamDataData* record, const QString& name);
QString LogPortName(const CBeamDataData& record, const QString& longName);

// The beam statistics window's section read with no window: the view base's block, the
// record (the fields a shorter record lacks keep `current`'s; a record from before the spot
// mask gets every spot), and its blocks: the five statistics arrays of a data file and, in
// files of `fileVersion` that hold them, the four limit arrays, each 501 entries (the blocks
// hold 500). Nothing when a block is missing or damaged, when a rate unit, mode or count would
// index a table or size the rings, or when a statistic or a limit is not a finite number.
struct BeamDataSection {
    CZelkViewData base;
    CBeamDataData record;
    std::array<std::vector<double>, 5> stats; // value, sum, min, max, sum of squares
    std::vector<double> minLimit, maxLimit;
    std::vector<std::int32_t> minOn, maxOn;
    std::size_t nStoredBytes; // of the record, which older files hold shorter
};
std::optional<BeamDataSection> ReadBeamDataSection(DataFileContext* ctx, const CZelkViewData& base,
                                                   const CBeamDataData& current, std::uint32_t fileVersion);

enum : int { LIMIT_NONE = 0, LIMIT_WITHIN = 1, LIMIT_BELOW = 2, LIMIT_ABOVE = 3 };

class CBeamData : public CZelkView, public CBeamDataData {
    Q_OBJECT
public:
    explicit CBeamData(QWidget* parent = nullptr);
    ~CBeamData() override;

    void OnInitialUpdate() override;
    void OnUpdate(CZelkView* sender, std::intptr_t hint) override;
    std::intptr_t OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t lParam) override;
    void ApplyCollection() override;
    bool SaveSection(DataFileContext* ctx) override;
    bool LoadSection(DataFileContext* ctx) override;
    bool ExportText(const QString& path) override;
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    std::vector<MenuEntry> GetOptionsMenu() const override;

    // ---- the table ----
    void TakeSample();
    void ResetStatistics();
    void BuildRows(bool bLogHeader);
    void UpdateCells(bool bAccumulate);
    QTreeWidget* List() const { return m_pList; }
    // The widths of the shown columns by position, as the list has them.
    QList<int> ShownColumnWidths() const;
    int RowCount() const { return m_nLastRow + 1; }
    int RowCode(int row) const { return row >= 0 && row < BEAM_ROWS ? m_nRowCode[std::size_t(row)] : 0; }
    QString RowName(int row) const;
    // The text of value column `column` (0 Value .. 6 Max Limit) of `row`; empty when the
    // column is not shown.
    QString CellText(int row, int column) const;
    int LimitState(int row) const;
    int IconSize() const { return m_nIconSize; }
    // The rows' names and shown cells as Copy and the text export write them.
    QString TableText() const;
    void OnCopy();
    void OnFont();
    void OnTimingCommand();

    // ---- limits ----
    // Sets the two limits of a row as the Limits dialog does, then rebuilds.
    void SetRowLimits(int row, bool bMin, double dMin, bool bMax, double dMax);
    void OnLimits(int row);
    void RecomputeIconSize();

    // ---- parameters, log and outputs ----
    void OnParameters();
    void OnDigitalOutputs();
    bool OpenLog();
    void CloseLog();
    void WriteLogItem(const QString& text, bool bQuoted, bool bHeaderColumns, int nDelimiter);
    bool IsLogOpen() const { return m_log.IsOpen(); }
    // The port the log goes to, whole (the record's field may hold only its start).
    QString LogPort() const { return LogPortName(*this, m_strLogPort); }
    CBeamLog& Log() { return m_log; }
    // The names of the rows with a limit enabled, in row order.
    QStringList LimitRowNames() const;
    void RefreshOutputAssignments();
    void NamesFromOrdinals();
    std::uint16_t ComputeOutputWord();
    QString m_strOutputName[BEAM_OUTPUTS];

    // The values read from the open pointing window; false when none is open.
    bool ReadPointing(PointingValues* pOut) const;

    // Statistics by row position.
    std::vector<double> m_pdValue, m_pdSum, m_pdMin, m_pdMax, m_pdSumSq, m_pdMinLimit, m_pdMaxLimit;
    std::vector<std::int32_t> m_pbMinLimit, m_pbMaxLimit;

protected:
    // Runs a modal dialog of the window (tests answer here).
    virtual int RunModal(QDialog& dlg);
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void WriteSettings() override;
    void OnDestroying() override;

private:
    void HandleCode(unsigned code);
    void CellUpdate(float v, int i, int format, bool bAccumulate);
    void RegisterClipLevels();
    void UnregisterClipLevels();
    void CreateRings();
    void FreeRings() { m_rings.clear(); }
    void SaveColumnWidths();
    void ApplyColumnWidths();
    double DefaultWidthScale() const;
    void ApplyFont();
    void SetTitle();
    void ShowContextMenu(const QPoint& pos);
    // The mark of a limit state at the present icon size. One icon per state, made again only
    // when the size changes: a cell update hands the row the same icon again, and the list's
    // scaled copies of it stay one cache entry, where a new icon at every sample would add
    // entries to the pixmap cache without end.
    const QIcon& LimitIcon(int state) const;
    QByteArray LogBytes(const QString& text) const;
    void LogFailure();
    void EndLogLine();
    void StopViewCollection();

    QTreeWidget* m_pList = nullptr;
    std::array<int, BEAM_ROWS> m_nRowCode{};
    std::array<int, BEAM_ROWS> m_nSavedCode{};
    int m_nLastRow = -1;
    int m_nSavedLastRow = -1;
    std::vector<double> m_pdSavedMinLimit, m_pdSavedMaxLimit;
    std::vector<std::int32_t> m_pbSavedMinLimit, m_pbSavedMaxLimit;
    std::vector<CRingStatistics> m_rings;
    std::array<std::int16_t, BEAM_COLUMNS> m_nColPos{}; // 0: not shown
    // Whether a position's width is still the record's default (scaled for the font when
    // applied) rather than one the user or a file set, and the width last applied to it.
    std::array<bool, BEAM_COLUMN_WIDTHS> m_bDefaultWidth = MakeDefaultWidthFlags();
    std::array<int, BEAM_COLUMN_WIDTHS> m_nAppliedWidth{};
    static constexpr std::array<bool, BEAM_COLUMN_WIDTHS> MakeDefaultWidthFlags() {
        std::array<bool, BEAM_COLUMN_WIDTHS> a{};
        for (bool& b : a) b = true;
        return a;
    }
    std::array<int, BEAM_ROWS> m_nLimitState{};
    int m_nIconSize = 1;
    mutable std::array<QIcon, 4> m_limitIcons; // by LIMIT_NONE .. LIMIT_ABOVE
    mutable int m_nLimitIconSize = 0;          // the size they were drawn at; 0: none yet
    std::uint16_t m_nRegisteredUserClip = 0, m_nRegisteredUserRatio = 0;
    std::uint32_t m_dwRegisteredWidth = 0, m_dwRegisteredRatio = 0, m_dwRegisteredElliptic = 0;
    bool m_bClipsRegistered = false;
    bool m_bColumnsBuilt = false;
    bool m_bHadFrame = false; // shown in a window: its settings go to the registry at close
    CBeamLog m_log;
    int m_nLogOutputAtOpen = LOG_NONE;
    QString m_strLogPort; // the whole port name (LogPortName)
};

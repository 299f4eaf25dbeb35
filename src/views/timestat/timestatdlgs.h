#pragma once
// The time statistics window's dialogs: Timing (rate, duration, points, manual collection),
// Axes (x and y limits, automatic axes, x unit) and Parameters (variable, clip level, series
// and their colours). Each checks its fields on OK and stays open with a message when one is
// refused.
#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class CZelkDoc;

enum : unsigned {
    IDD_TS_TIMING = 5040,
    IDD_TS_AXES = 5039,
    IDD_TS_PARAM = 365,
    IDS_GLOBAL_MEMORY = 10300,
    IDS_RATE_TOO_HIGH_TS = 10361,
    IDS_TOO_MANY_POINTS = 10364,
    IDS_XVARIABLE = 10365,
    IDS_YVARIABLE = 10366,
    IDS_RANGE_TOO_SMALL = 10350,
    IDS_ABOVE_MAXIMUM = 10367,
    IDS_BELOW_MINIMUM = 10368,
    IDS_MANUAL_POINTS = 10376,
    IDS_AXIS_TOO_MANY = 10399,
    IDS_MAX_POINTS = 10400, // 10401 hours, 10402 minutes, 10403 seconds
    IDS_INCREASE_LIMIT = 10404,
    IDS_UNIT_POINTS = 10166,
};

// A vertical pair of arrows beside an edit: the upper one raises the value, the lower one
// lowers it.
class CSpinArrows;

class CTimeTimDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTimeTimDlg(QWidget* parent = nullptr);

    std::int32_t m_bManual = 0;
    int m_nRateUnit = -1;
    int m_nDurationUnit = -1;
    std::uint32_t m_nPoints = 0;
    std::uint32_t m_nRate = 0;
    std::uint32_t m_nDuration = 0;
    std::array<std::uint32_t, 3> m_nMaxRate{{10, 600, 36000}};
    std::uint16_t m_nSeriesCount = 2;
    int m_nPrevDurationUnit = -1;

    void InitControls();
    void OnDurationUnitChanged(int unit);
    // Field 0 rate, 1 duration, 2 points; up raises the value by one.
    void Spin(int field, bool up);
    QLineEdit* RateEdit() const { return m_rate; }
    QLineEdit* DurationEdit() const { return m_duration; }
    QLineEdit* PointsEdit() const { return m_points; }
    QComboBox* RateUnitList() const { return m_rateUnit; }
    QComboBox* DurationUnitList() const { return m_durationUnit; }
    QCheckBox* ManualBox() const { return m_manual; }

    // The free memory the points may take (replaceable in tests).
    static std::uint64_t (*AvailableMemory)();

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_bInitialised = false;
    QCheckBox* m_manual = nullptr;
    QComboBox* m_rateUnit = nullptr;
    QComboBox* m_durationUnit = nullptr;
    QLineEdit* m_points = nullptr;
    QLineEdit* m_rate = nullptr;
    QLineEdit* m_duration = nullptr;
};

class CTimeAxesDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTimeAxesDlg(QWidget* parent = nullptr);

    float m_fXMax = 0.0f, m_fXMin = 0.0f, m_fYMax = 0.0f, m_fYMin = 0.0f;
    int m_nXUnit = -1;
    std::int32_t m_bAutoX = 0, m_bAutoY = 0, m_bManual = 0;
    std::uint16_t m_nRate = 0, m_nRateUnit = 0;
    float m_fYStep = 1.0f;
    float m_fYLimitMax = 0.0f, m_fYLimitMin = 0.0f;
    float m_fXLimitMax = 0.0f, m_fXLimitMin = 0.0f;

    void InitControls();
    void OnUnitChanged(int unit);
    // Field 0 x maximum, 1 x minimum, 2 y maximum, 3 y minimum.
    void Spin(int field, bool up);
    QLineEdit* Edit(int field) const { return m_edit[static_cast<std::size_t>(field)]; }
    QComboBox* UnitList() const { return m_unit; }
    QCheckBox* AutoXBox() const { return m_autoX; }
    QCheckBox* AutoYBox() const { return m_autoY; }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void EnableAxis(bool x);
    bool m_bInitialised = false;
    int m_nShownUnit = -1;
    std::array<QLineEdit*, 4> m_edit{};
    std::array<CSpinArrows*, 4> m_spin{};
    QComboBox* m_unit = nullptr;
    QCheckBox* m_autoX = nullptr;
    QCheckBox* m_autoY = nullptr;
};

class CTSParam : public QDialog {
    Q_OBJECT
public:
    explicit CTSParam(CZelkDoc* doc, QWidget* parent = nullptr);

    QString m_strVariable;
    float m_fUserPercent = 0.0f;
    QString m_strLabel1, m_strLabel2;
    std::uint16_t m_nClipLevel = 135;
    int m_nSeriesMode = 2;
    bool m_bFlatTop = false, m_bGaussFit = false, m_bElliptic = false, m_bDivergence = false, m_bEnergy = false,
         m_bPropagation = false;
    int m_nIsoMethod = 1;
    bool m_bPointingView = false;
    int m_nAxisSelection = 0;
    CZelkDoc* m_pDoc = nullptr;
    std::array<std::uint32_t, 2> m_crSeries{{0x0000FF, 0xFF0000}};

    void InitControls();
    void ConfigureForVariable(const QString& caption);
    // Clip radio 0..3 (the presets) or 4 ("User%").
    void OnClipRadio(int index);
    QComboBox* VariableList() const { return m_variable; }
    QRadioButton* ClipRadio(int i) const { return m_clip[static_cast<std::size_t>(i)]; }
    QLineEdit* UserEdit() const { return m_user; }
    QRadioButton* SeriesRadio(int i) const { return m_seriesRadio[static_cast<std::size_t>(i)]; }
    QGroupBox* ClipGroup() const { return m_clipGroup; }
    QPushButton* Swatch(int i) const { return m_swatch[static_cast<std::size_t>(i)]; }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void PaintSwatches();
    void PickColour(int i);
    std::uint16_t ClipLevelFromRadios();
    bool m_bInitialised = false;
    QComboBox* m_variable = nullptr;
    QGroupBox* m_clipGroup = nullptr;
    std::array<QRadioButton*, 5> m_clip{};
    QLineEdit* m_user = nullptr;
    std::array<QRadioButton*, 3> m_seriesRadio{};
    std::array<QPushButton*, 2> m_swatch{};
};

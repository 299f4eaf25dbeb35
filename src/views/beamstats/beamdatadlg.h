#pragma once
// The beam statistics window's dialogs: the two Parameters dialogs (ordinary and
// beam-propagation measurement) that choose rows, statistics, columns and the log; the File
// Logging question; the Limits dialog of one row; and the Digital Outputs dialog.
#include "views/beamstats/beamdatadata.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

enum : unsigned {
    IDD_BEAMDATA_PARAMETERS = 344,
    IDD_BEAMDATA_PARAMETERS_M2 = 400,
    IDD_FILE_LOGGING = 358,
    IDD_DIGITAL_OUTPUTS = 370,
    IDD_MEAS_LIMITS = 6017,

    IDC_BD_WIDTH_GROUP = 1884,
    IDC_BD_WIDTH1 = 1861, // .. 1865 (User)
    IDC_BD_USER_LEVEL = 1866,
    IDC_BD_USER_PERCENT_LABEL = 2097,
    IDC_BD_ROTATION = 1867,
    IDC_BD_ELLIPTICITY = 1868,
    IDC_BD_ECCENTRICITY = 1869,
    IDC_BD_FT_MIN = 1870, // .. 1874
    IDC_BD_ROI_ENERGY = 1902,
    IDC_BD_ROI_PERCENT = 1893,
    IDC_BD_CENTROID = 1875,
    IDC_BD_PEAK = 1876,
    IDC_BD_IRRADIANCE = 1913,
    IDC_BD_TOTAL_ENERGY = 1954,
    IDC_BD_DIVERGENCE = 1877,
    IDC_BD_GAUSS = 1878,
    IDC_BD_POINT_POSITION = 1888,
    IDC_BD_POINT_ANGLE = 1889,
    IDC_BD_POINT_RADIUS = 1891,
    IDC_BD_CONTINUOUS = 1894,
    IDC_BD_ROLLING = 1895,
    IDC_BD_FINITE = 1898,
    IDC_BD_ROLLING_COUNT = 1896,
    IDC_BD_FINITE_COUNT = 1900,
    IDC_BD_COL_VALUE = 1879, // .. 1883
    IDC_BD_COL_MIN_LIMIT = 1890,
    IDC_BD_COL_MAX_LIMIT = 1892,
    IDC_BD_LOG_NONE = 1914,
    IDC_BD_LOG_FILE = 1915,
    IDC_BD_LOG_PORT = 1916,
    IDC_BD_LOG_PATH = 1917,
    IDC_BD_LOG_BROWSE = 2052,
    IDC_BD_LOG_PORT_NAME = 1918,
    IDC_BD_DELIMITER_LABEL = 1919,
    IDC_BD_DELIMITER = 1920,
    IDC_BD_LOG_TIME = 1921,
    IDC_BD_LOG_SERIAL = 1922,
    IDC_BD_SERIAL_TEXT = 1923,
    IDC_BD_LOG_DATE = 1924,
    IDC_BD_RATIO_USER = 1904,
    IDC_BD_RATIO_LEVEL = 1906,
    IDC_BD_CENTROID2 = 1897,
    IDC_BD_SPOT1 = 2087, // .. 2096
    IDC_BD_WAIST_FIT = 1854,
    IDC_BD_M2 = 1855,
    IDC_BD_WAIST = 1856,
    IDC_BD_WAIST_LOCATION = 1857,
    IDC_BD_FAR_DIVERGENCE = 1858,
    IDC_BD_RAYLEIGH = 1859,
    IDC_BD_ASTIGMATISM = 1860,
    IDC_BD_WAIST_ASYMMETRY = 2080,
    IDC_BD_DIV_ASYMMETRY = 2081,
    IDC_BD_BPP = 1853,

    IDC_LIM_MIN_ON = 1960,
    IDC_LIM_MAX_ON = 1961,
    IDC_LIM_MIN = 1962,
    IDC_LIM_MAX = 1963,

    IDC_DIO_CHECK1 = 1972, // .. 1979
};

// What the Parameters dialogs show besides the record: the analysis options in force.
struct BeamParamContext {
    int nMethod = 1; // 1 slit-scan clip level, 2 encircled energy, 3 4-sigma
    bool bFlatTop = false;
    bool bElliptic = false;
    bool bDivergence = false;
    bool bEnergy = false;
    bool bGauss = false;
    bool bPointingOpen = false;
    QString strLogPort; // the whole port name (the record's field may hold only its start)
};

// The answers of the File Logging question.
enum : int { LOGFILE_APPEND = 1, LOGFILE_OVERWRITE = 2, LOGFILE_CANCEL = 3 };

// "File name already exists!": Append, Overwrite, Cancel.
class CFileLoggingDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFileLoggingDlg(QWidget* parent = nullptr);
    int m_nAnswer = LOGFILE_CANCEL;
    void Answer(int answer);
};

class CBeamDataParameters : public QDialog {
    Q_OBJECT
public:
    // `runModal` runs the File Logging question (the window's modal runner).
    CBeamDataParameters(const CBeamDataData& rec, const BeamParamContext& ctx, std::function<int(QDialog&)> runModal,
                        QWidget* parent = nullptr);

    QWidget* Control(unsigned id) const;
    void Click(unsigned id);
    void SetText(unsigned id, const QString& text);
    void SetChecked(unsigned id, bool on);
    void accept() override;

    // After OK: the record with the dialog's values, and the whole port name.
    CBeamDataData m_rec;
    QString m_strLogPort;

    // The delimiter code of a name of the dialog's list ("Tab" .. "Space"); 1 for any other.
    static int DelimiterCode(const QString& name);
    static QString DelimiterName(int code);

protected:
    CBeamDataParameters(const CBeamDataData& rec, const BeamParamContext& ctx, std::function<int(QDialog&)> runModal,
                        bool propagation, QWidget* parent);

private:
    void Build();
    void Fill();
    QCheckBox* Check(unsigned id, const QString& text);
    void OnStatMode();
    void OnLogOutput();
    void OnUser();
    void OnWidth1();
    void OnBrowse();
    bool IsChecked(unsigned id) const;
    bool ReadValues(CBeamDataData* out);

    BeamParamContext m_ctx;
    std::function<int(QDialog&)> m_runModal;
    bool m_bPropagation;
    std::map<unsigned, QWidget*> m_controls;
    double m_dRatioPercent = 0.0;
};

class CBeamDataParametersM2Dlg : public CBeamDataParameters {
    Q_OBJECT
public:
    CBeamDataParametersM2Dlg(const CBeamDataData& rec, const BeamParamContext& ctx,
                             std::function<int(QDialog&)> runModal, QWidget* parent = nullptr);
};

// The two limits of one row.
class CMeasLimDlg : public QDialog {
    Q_OBJECT
public:
    CMeasLimDlg(const QString& rowName, bool bMin, double dMin, bool bMax, double dMax, QWidget* parent = nullptr);
    QWidget* Control(unsigned id) const;
    void accept() override;
    bool m_bMin, m_bMax;
    double m_dMin, m_dMax;

private:
    void Sync();
    QCheckBox* m_pMinOn;
    QCheckBox* m_pMaxOn;
    QLineEdit* m_pMin;
    QLineEdit* m_pMax;
};

// Up to eight pass/fail outputs, each assigned to a row with a limit and a level.
class CDigitalIO : public QDialog {
    Q_OBJECT
public:
    CDigitalIO(const QStringList& rowNames, const std::int32_t (&ordinals)[BEAM_OUTPUTS], std::uint16_t mask,
               std::uint16_t level, QWidget* parent = nullptr);
    QCheckBox* Output(int j) const { return m_pCheck[j]; }
    QComboBox* RowCombo(int j) const { return m_pRow[j]; }
    QComboBox* LevelCombo(int j) const { return m_pLevel[j]; }
    void accept() override;
    std::int32_t m_nOrdinal[BEAM_OUTPUTS];
    std::uint16_t m_wMask;
    std::uint16_t m_wLevel;

private:
    QCheckBox* m_pCheck[BEAM_OUTPUTS];
    QComboBox* m_pRow[BEAM_OUTPUTS];
    QComboBox* m_pLevel[BEAM_OUTPUTS];
};

#pragma once
// The Timing dialog: an update rate (a count per second, minute or hour) and, in its second
// form, a duration. It holds the rate to the maximum the document allows.
#include <QDialog>
#include <cstdint>

class QComboBox;
class QLineEdit;

enum : unsigned {
    IDD_TIMING = 5031,          // "Timing": rate only
    IDD_TIMING_DURATION = 5032, // "Timing & Duration": rate and duration
    IDC_TIMING_RATE = 5059,
    IDC_TIMING_RATE_UNIT = 5060,
    IDC_TIMING_DURATION = 5061,
    IDC_TIMING_DURATION_UNIT = 5062,
    IDS_UPDATES_PER_SEC = 10160, // to 10162
    IDS_SECONDS = 10163,         // to 10165
    IDS_PARAMETER_ERROR = 10363,
    IDS_ZERO_LENGTH_TIMING = 10496,
    IDS_SAMPLE_IS_ZERO = 10497,
    IDS_RATE_TOO_HIGH = 10498,
};

class CTimingDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTimingDlg(unsigned templateId = IDD_TIMING, QWidget* parent = nullptr);

    // Shows the dialog on the members; IDOK when the values were accepted (the members then
    // hold them), else IDCANCEL.
    int DoModal();

    // The highest rate per second, minute and hour for a maximum per second (at most 65535).
    static std::uint32_t MaxRate(std::uint32_t maxPerSecond, int unit);

    std::uint32_t m_nRate = 0;
    int m_nRateUnit = 0;
    std::uint32_t m_nDuration = 0;
    int m_nDurationUnit = 0;
    bool m_bWithDuration = false;
    std::uint32_t m_nMaxPerSecond = 10;

    // The controls (tests fill them in and press OK).
    QLineEdit* RateEdit() const { return m_rateEdit; }
    QComboBox* RateUnitList() const { return m_rateUnit; }
    QLineEdit* DurationEdit() const { return m_durationEdit; }
    QComboBox* DurationUnitList() const { return m_durationUnit; }

    // Fills the controls from the members (done when the dialog is shown).
    void InitControls();

public slots:
    // OK: checks the fields; stores them and closes only when they are accepted.
    void accept() override;

private:
    enum class Field { Rate, Duration };
    // Checks one field; on success `value` and `unit` hold what it says.
    bool CheckField(Field field, QLineEdit* edit, QComboBox* list, std::uint32_t* value, int* unit);

    unsigned m_nTemplate;
    QLineEdit* m_rateEdit = nullptr;
    QComboBox* m_rateUnit = nullptr;
    QLineEdit* m_durationEdit = nullptr;
    QComboBox* m_durationUnit = nullptr;
};

#pragma once
// The K-factor wizard: five pages that walk the user through the Rayleigh method with a moving
// camera. The smallest beam diameter near the focus (D min) is taken from the live widths, the
// two positions where the diameter is √2 times larger are entered, and the k factor and M²
// follow for each aperture (the two axes of the analysis).
#include "framework/numerics.h"
#include "views/kfactor/scaleview.h"

#include <array>
#include <cstdint>
#include <optional>

class QLineEdit;

enum : unsigned {
    IDR_M2 = 14,
    ID_RESET_DMIN = 32862,
    IDD_M2_PAGE0 = 359,

    IDC_M2_WAVELENGTH = 1501,
    IDC_M2_DMIN = 1502,      // and 1503
    IDC_M2_DCURRENT = 1504,  // and 1505
    IDC_M2_Z1 = 1506,        // and 1507
    IDC_M2_Z2 = 1508,        // and 1509
    IDC_M2_K = 1510,         // and 1511
    IDC_M2_M2 = 1512,        // and 1513
    IDC_M2_DRAYLEIGH = 1514, // and 1515
    IDC_M2_BACK = 1516,
    IDC_M2_NEXT = 1517,
    IDC_M2_QUIT = 1518,
    IDC_M2_TEXT = 1519, // 1519 .. 1522 by page
    IDC_M2_RESET = 1605,
};

// Registers the wizard's commands (once, at start-up).
void RegisterM2ViewCommands();

// The wizard's record, one block after the view base's block (40 bytes).
struct CM2Data : CDataCrc16 {
    CM2Data();
    std::uint32_t m_dwReserved; // written as 0
    float m_fWavelength;        // nm
    float m_fZ1[2];             // mm, per aperture
    float m_fZ2[2];             // mm
    float m_fDmin[2];           // µm; 8888.8: not measured
    float m_fK[2];
};
static_assert(sizeof(CM2Data) == 40);
static_assert(offsetof(CM2Data, m_dwReserved) == 0);
static_assert(offsetof(CM2Data, m_fWavelength) == 4);
static_assert(offsetof(CM2Data, m_fZ1) == 8);
static_assert(offsetof(CM2Data, m_fZ2) == 16);
static_assert(offsetof(CM2Data, m_fDmin) == 24);
static_assert(offsetof(CM2Data, m_fK) == 32);

inline constexpr float kDminUnmeasured = 8888.8f;

// The wavelength of the last session from the settings store ([M2] WAVELENGTH), 0 when none is
// stored.
float ReadM2Wavelength();

// The wizard's section read with no window: the view base's block and the record (the fields
// a shorter record lacks keep `current`'s). Nothing when a block is missing or damaged, or
// when a number of the record is not finite (the wizard's fields take any finite number).
std::optional<ViewSectionRecord<CM2Data>> ReadM2Section(DataFileContext* ctx,
                                                        const ViewSectionRecord<CM2Data>& current);

// K = 2 λ |z1 − z2| / (π D²), each step in single precision; 0 unless |D| > 1.
float KFactor(float wavelengthNm, float z1Mm, float z2Mm, float dMinUm);
// The "Slit %d K=%f  " part of the copy and export texts for the apertures in use.
QString KFactorText(const float k[2], int selection);

class CM2View : public CScaleView, public CM2Data {
    Q_OBJECT
public:
    explicit CM2View(QWidget* parent = nullptr);
    ~CM2View() override;

    void OnInitialUpdate() override;
    void OnUpdate(CZelkView* sender, std::intptr_t hint) override;
    std::intptr_t OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t lParam) override;
    void ClampTrackSize(SIZE* pSize) override;
    bool SaveSection(DataFileContext* ctx) override;
    bool LoadSection(DataFileContext* ctx) override;
    bool ExportText(const QString& path) override;
    void ApplyCollection() override;
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    std::vector<MenuEntry> GetOptionsMenu() const override;

    int GetPage() const { return m_nPage; }
    // +1, -1, or 0 to refresh the page only.
    void StepPage(int step);
    void ResetDmin();
    void OnNewMeasurement();
    // The text of the control `id` of the page shown.
    QString ControlText(int id) const;
    QLineEdit* Edit(int id) const;
    const std::array<float, 2>& DRayleigh() const { return m_fDRayleigh; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void WriteSettings() override;
    void OnDestroying() override;

private:
    void ShowPage();
    void FillPage(int step);
    bool LeavePage(int step);
    void ResetAverages();
    void RefreshPage();
    void OnEditCopyText();
    void SetText(int id, const QString& text);
    int ParameterError();
    // The apertures in use: 0 and 1 for the selection 2, else the selected one.
    std::vector<int> Apertures() const;

    std::array<float, 2> m_fDRayleigh{};
    std::array<CMovingAverage, 2> m_average{CMovingAverage(5), CMovingAverage(5)};
    std::array<int, 2> m_nAdded{};
    int m_nPage = 0;
    int m_nSelection = 2;
    bool m_bClipRegistered = false;
};

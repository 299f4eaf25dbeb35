/*
 * Runs a five-page wizard that measures a beam's smallest diameter from live widths, takes two
 * positions the user enters, and computes the k factor and M² for each aperture. m_nPage (0..4)
 * selects the page: ShowPage rebuilds the form for it, FillPage writes the values into it, and
 * LeavePage checks and reads its entries before StepPage moves on, wrapping from 4 to 0. Document
 * updates feed OnNewMeasurement, which averages the clip widths and lowers D min on page 1. The
 * measured and entered numbers live in the CM2Data base, which SaveSection and LoadSection write
 * and read after the view base's block.
 */
#include "views/kfactor/m2view.h"

#include "framework/commands.h"
#include "framework/datafile.h"
#include "framework/updatecodes.h"
#include "framework/viewframe.h"
#include "framework/zelkdoc.h"
#include "framework/zelkframe.h"
#include "framework/textexport.h"
#include "document/analysis/analysisprefs.h"
#include "platform/core/settings.h"
#include "platform/ui/messagebox.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <cmath>
#include <memory>

namespace {

// The key under which the view adds and removes its clip level with the document and asks it for
// clip widths.
constexpr int kClipKey = 135;
constexpr float kPiF = 3.1415927f;
constexpr unsigned kHelpContext = 0x2000E;
// The form's design size; every page is laid out on it.
constexpr QSize kDesign(250, 250);

// Each page's instruction text in up to four parts, indexed by m_nPage; PageText joins the
// non-null parts in order.
const char* const kPageTexts[5][4] = {
    {"k Factor Wizard:\n\n", "An interactive program for determining the \"k factor\" by the Rayleigh method.\n\n",
     "For a discussion of the k factor and for help on optical alignment and measurement setup using the camera, "
     "click on &Help.\n\n",
     "&Next to proceed."},
    {"Step 1: Beamwaist Measurement\n\n",
     "Enter the laser wavelength in nanometers.\nClear the values of D_min using &Reset.\n\n",
     "Slowly translate the camera through the lens focal region. The minimum beamwaist diameters are automatically "
     "entered.\n\n",
     "The current values of the beam diameter, D_current, are shown below D_min."},
    {"Step 2: Rayleigh Range Measurement\n\n",
     "The calculated Rayleigh diameters for the current beamwaist diameter are displayed below.\n\n",
     "Move the camera toward the lens until D_current for aperture 1 approximates D_Rayleigh for aperture 1. Enter "
     "this position of D_Rayleigh for aperture 1.\n\nRepeat this procedure for aperture 2.",
     nullptr},
    {"Step 2 cont'd: Rayleigh Range Measurement\n\nMove the camera away from the lens toward the other Rayleigh "
     "diameter until D_current for aperture 1 approximates D_Rayleigh for aperture 1.",
     " Enter this position of D_Rayleigh for aperture 1.\n\nRepeat this procedure for aperture 2.\n\nFor k factor and "
     "M\u00b2 values, click on &Done.",
     nullptr, nullptr},
    {"k factor and M\u00b2 propagation values", nullptr, nullptr, nullptr},
};

// Labels of the buttons IDC_M2_BACK + 0..2 for each page: on page 0 the first button opens help,
// and on page 4 the second restarts the wizard.
const char* const kButtons[5][3] = {
    {"Hel&p", "&Next", "&Quit"},     {"&Previous", "&Next", "&Quit"},       {"&Previous", "&Next", "&Quit"},
    {"&Previous", "&Done", "&Quit"}, {"&Previous", "&Start Over", "&Quit"},
};

QString PageText(int page) {
    QString text;
    for (const char* part : kPageTexts[page])
        if (part) text += QString::fromUtf8(part);
    // The texts name the buttons with their mnemonics ("&Reset", "&Done"), as a label of the
    // buttons' own would underline them: the text shows the names without the marker ("&&"
    // would stand for an "&" of its own).
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // On '&' the index moves on and the next character is copied as it is, while an '&' at the
        // very end is dropped. Example: "&Next to proceed." shows "Next to proceed.", and "a && b"
        // shows "a & b".
        if (text[i] == u'&' && ++i == text.size()) break;
        shown += text[i];
    }
    return shown;
}

// The page text's font, as the scaling made it, made smaller in half points until the text
// fits its box whole.
void FitTextFont(QPlainTextEdit* box, const QString& text) {
    QFont font = box->font();
    // A font sized in pixels reports no point size and is left as it is.
    if (font.pointSizeF() <= 0) return;
    // The room lost to the document margin and the frame on both sides is taken from the box
    // before the text is measured.
    const int margin = 2 * int(box->document()->documentMargin()) + 2 * box->frameWidth();
    const int width = box->width() - margin, height = box->height() - margin;
    // Sizes are tried from the current one down in steps of 0.5. If none above 5 points fits, the
    // last size tried is kept (5.5 for a 9-point start).
    for (qreal pt = font.pointSizeF(); pt > 5.0; pt -= 0.5) {
        font.setPointSizeF(pt);
        const QFontMetrics fm(font);
        // A line of room to spare: the text box lays out its lines a little apart.
        if (fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height() + fm.lineSpacing() <= height)
            break;
    }
    box->setFont(font);
}

template <class W>
W* Place(QWidget* form, int id, int x, int y, int w, int h) {
    // The numeric id becomes the object name, which is how CScaleView::Control finds the widget
    // again.
    auto* widget = new W(form);
    widget->setObjectName(QString::number(id));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel* Caption(QWidget* form, const QString& text, int x, int y, int w = 70) {
    auto* label = new QLabel(text, form);
    label->setGeometry(x, y, w, 18);
    return label;
}

// One row of a value pair (aperture 1 left, aperture 2 right) with its label and unit.
void PairRow(QWidget* form, const QString& label, int id, int y, const QString& unit, bool editable) {
    Caption(form, label, 8, y + 2);
    for (int i = 0; i < 2; ++i) {
        // Aperture 1 takes `id` at x 88 and aperture 2 takes `id` + 1 at x 154, matching the
        // paired IDC_M2_* ids.
        auto* edit = Place<QLineEdit>(form, id + i, 88 + i * 66, y, 60, 20);
        edit->setReadOnly(!editable);
    }
    Caption(form, unit, 222, y + 2, 26);
}

} // namespace

// ---------------------------------------------------------------- record and arithmetic

CM2Data::CM2Data() : m_dwReserved(0), m_fWavelength(650.0f) {
    // Both apertures start unmeasured, so the first qualifying average on page 1 always becomes D
    // min.
    for (int i = 0; i < 2; ++i) {
        m_fZ1[i] = 0.0f;
        m_fZ2[i] = 0.0f;
        m_fDmin[i] = kDminUnmeasured;
        m_fK[i] = 0.0f;
    }
}

float KFactor(float wavelengthNm, float z1Mm, float z2Mm, float dMinUm) {
    // The condition is written so that a NaN D min also gives 0, as does any |D| ≤ 1. Example: 650
    // nm, z1 10, z2 0 and D 100 give 2·650/π ≈ 413.8; times 10 that is 4138, and over 10000 it is
    // K ≈ 0.414.
    if (!(dMinUm > 1.0f || dMinUm < -1.0f)) return 0.0f;
    const float twoLambdaOverPi = (2.0f * wavelengthNm) / kPiF;
    const float numerator = std::fabs(z1Mm - z2Mm) * twoLambdaOverPi;
    const float d2 = dMinUm * dMinUm;
    return numerator / d2;
}

QString KFactorText(const float k[2], int selection) {
    QString text;
    for (int i = 0; i < 2; ++i)
        if (selection == 2 || selection == i) text += QString::asprintf("Slit %d K=%f  ", i, double(k[i]));
    return text;
}

void RegisterM2ViewCommands() {
    static const std::array<CommandSpec, 1> kSpecs = {{
        {ID_RESET_DMIN, "&Reset Dmin", nullptr},
    }};
    CommandTable::Register(kSpecs);
}

// ---------------------------------------------------------------- the view

CM2View::CM2View(QWidget* parent) : CScaleView(WK_M2, IDD_M2_PAGE0, parent) {
    // D min is still the unmeasured value here, so D Rayleigh starts at 8888.8 × 1.414. It is
    // recomputed when page 1 is left and each time pages 2 and 3 are filled.
    for (int i = 0; i < 2; ++i) m_fDRayleigh[std::size_t(i)] = m_fDmin[i] * 1.414f;
    ResetAverages();
    // This replaces the record's 650 nm default, so with nothing usable stored the wavelength
    // becomes 0.
    m_fWavelength = ReadM2Wavelength();
}

float ReadM2Wavelength() {
    // Read in the C locale, whatever the user's.
    const QString stored = vantrel::GetProfileString(QStringLiteral("M2"), QStringLiteral("WAVELENGTH"));
    // A stored value of two characters or fewer counts as none, so "10" gives 0.
    return stored.size() > 2 ? float(LeadingNumber(stored)) : 0.0f;
}

CM2View::~CM2View() { OnDestroy(); }

void CM2View::WriteSettings() {
    vantrel::WriteProfileString(QStringLiteral("M2"), QStringLiteral("WAVELENGTH"),
                                QString::asprintf("%f", double(m_fWavelength)));
}

void CM2View::OnDestroying() {
    if (CZelkDoc* doc = GetDocument()) {
        doc->UnregisterUpdateClient(this);
        // The clip level is removed only if OnInitialUpdate added it, that is, only if the view
        // had a document then.
        if (m_bClipRegistered) doc->RemoveClipLevel(kClipKey, reinterpret_cast<std::uintptr_t>(this));
    }
}

std::vector<int> CM2View::Apertures() const {
    // Any selection other than 0 or 1, including the initial 2, uses both apertures.
    if (m_nSelection == 0 || m_nSelection == 1) return {m_nSelection};
    return {0, 1};
}

void CM2View::OnInitialUpdate() {
    CZelkDoc* doc = GetDocument();
    if (doc) {
        // The clip level is added before the first page is built, so widths can be asked for under
        // kClipKey from the first update on.
        doc->AddClipLevel(kClipKey, reinterpret_cast<std::uintptr_t>(this));
        m_bClipRegistered = true;
        m_nSelection = doc->GetAxisSelection();
    }
    setWindowTitle(QStringLiteral("K Factor Wizard - Quorial Inc."));
    if (CViewFrame* frame = GetParentFrame()) frame->setWindowTitle(windowTitle());
    // ShowPage builds the form and registers or unregisters for updates; RefreshPage then fills in
    // the values for the current page.
    ShowPage();
    ResetAverages();
    RefreshPage();
    if (doc && doc->GetGlobalDataCollection()) OnDataCollection();
    CZelkView::OnInitialUpdate();
}

void CM2View::ShowPage() {
    // Each call builds a new form, and InstallForm deletes the previous one, so pointers to old
    // controls do not survive a page change.
    auto* form = new QWidget;
    form->resize(kDesign);
    // The instructions take the page down to its first row of fields (the whole page above the
    // buttons on the first page), in a font small enough for them to show whole; a read-only
    // text that scrolls should the window be too small even for that, never a cut-off sentence.
    const int textHeight = m_nPage == 0 ? 208 : m_nPage == 4 ? 138 : 128;
    // Pages 0 and 1 share the text id IDC_M2_TEXT, while pages 2, 3 and 4 use +1, +2 and +3;
    // FillPage computes the same id.
    auto* text = Place<QPlainTextEdit>(form, IDC_M2_TEXT + std::max(m_nPage - 1, 0), 8, 6, 234, textHeight);
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    text->setFocusPolicy(Qt::NoFocus);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setBackgroundVisible(false);
    QPalette palette = text->palette();
    // The base colour is set to the window colour so the read-only text looks like part of the
    // page.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    text->setPalette(palette);
    switch (m_nPage) {
    case 1: {
        Caption(form, QStringLiteral("Wavelength"), 8, 142);
        Place<QLineEdit>(form, IDC_M2_WAVELENGTH, 88, 140, 60, 20);
        Caption(form, QStringLiteral("nm"), 154, 142, 30);
        PairRow(form, QStringLiteral("D min"), IDC_M2_DMIN, 164, QStringLiteral("um"), false);
        PairRow(form, QStringLiteral("D current"), IDC_M2_DCURRENT, 188, QStringLiteral("um"), false);
        auto* reset = Place<QPushButton>(form, IDC_M2_RESET, 188, 140, 54, 20);
        reset->setText(QStringLiteral("&Reset"));
        connect(reset, &QPushButton::clicked, this, [this] { ResetDmin(); });
        break;
    }
    case 2:
    case 3:
        PairRow(form, m_nPage == 2 ? QStringLiteral("Z position 1") : QStringLiteral("Z position 2"),
                m_nPage == 2 ? IDC_M2_Z1 : IDC_M2_Z2, 140, QStringLiteral("mm"), true);
        PairRow(form, QStringLiteral("D Rayleigh"), IDC_M2_DRAYLEIGH, 164, QStringLiteral("um"), false);
        PairRow(form, QStringLiteral("D current"), IDC_M2_DCURRENT, 188, QStringLiteral("um"), false);
        break;
    case 4:
        PairRow(form, QStringLiteral("k Factor"), IDC_M2_K, 150, QString(), false);
        PairRow(form, QString::fromUtf8("M\u00b2"), IDC_M2_M2, 176, QString(), false);
        break;
    default: break;
    }
    // The three buttons take the ids IDC_M2_BACK, +1 and +2, and their clicks go through
    // OnCommand, the same path that menu commands take.
    for (int b = 0; b < 3; ++b) {
        auto* button = Place<QPushButton>(form, IDC_M2_BACK + b, 8 + b * 80, 220, 74, 24);
        button->setText(QString::fromLatin1(kButtons[m_nPage][b]));
        const unsigned id = IDC_M2_BACK + unsigned(b);
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    }
    InstallForm(form, kDesign);
    // Registration follows the collection flag again, after StepPage unregistered the view before
    // the rebuild.
    ApplyCollection();
}

void CM2View::SetText(int id, const QString& text) {
    QWidget* w = Control(id);
    // Only edits, labels and plain-text boxes take text; any other or missing control is ignored,
    // and the instruction box also shrinks its font to fit.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(text);
    else if (auto* box = qobject_cast<QPlainTextEdit*>(w)) {
        box->setPlainText(text);
        FitTextFont(box, text);
    }
}

QString CM2View::ControlText(int id) const {
    QWidget* w = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* box = qobject_cast<QPlainTextEdit*>(w)) return box->toPlainText();
    if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
    return {};
}

QLineEdit* CM2View::Edit(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }

int CM2View::ParameterError() {
    // Document updates are held for UPDATE_LOCK_HOLD_MS before the modal box is shown.
    if (CZelkDoc* doc = GetDocument()) doc->LockUpdatesFor(UPDATE_LOCK_HOLD_MS);
    return vantrel::MessageBox(this, QStringLiteral("Parameter error"), QStringLiteral("SELECTION ERROR"),
                               vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
}

bool CM2View::LeavePage(int step) {
    const std::vector<int> apertures = Apertures();
    // The fields are read in the C locale: a wavelength of "632.8" is 632.8 whatever the
    // user's decimal separator.
    auto field = [this](int id) {
        const QLineEdit* e = Edit(id);
        return e ? e->text().left(13) : QString();
    };
    switch (m_nPage) {
    case 1: {
        // The page cannot be left while any aperture in use still holds the unmeasured D min
        // (anything above 8887.8), and no message is shown.
        for (int i : apertures)
            if (m_fDmin[i] > kDminUnmeasured - 1.0f) return false;
        const QString text = field(IDC_M2_WAVELENGTH);
        if (text.trimmed().isEmpty()) {
            ParameterError();
        } else {
            m_fWavelength = float(LeadingNumber(text));
            // D Rayleigh is 1.414 times D min; for example, a D min of 100 gives 141.4.
            for (int i : apertures) m_fDRayleigh[std::size_t(i)] = m_fDmin[i] * 1.414f;
        }
        break;
    }
    case 2:
    case 3: {
        float* z = m_nPage == 2 ? m_fZ1 : m_fZ2;
        const int base = m_nPage == 2 ? IDC_M2_Z1 : IDC_M2_Z2;
        // At the first empty field an error is shown and the page stays; apertures already read
        // keep their new values.
        for (int i : apertures) {
            const QString text = field(base + i);
            if (text.trimmed().isEmpty()) {
                ParameterError();
                return false;
            }
            z[i] = float(LeadingNumber(text));
        }
        break;
    }
    case 4:
        // Start Over (the second button on page 4) clears D min before the page wraps to 0, while
        // Previous keeps it.
        if (step == 1) ResetDmin();
        break;
    default: break;
    }
    return true;
}

void CM2View::StepPage(int step) {
    if (step != 0) {
        // When leaving is refused, the page is neither rebuilt nor refilled.
        if (!LeavePage(step)) return;
        // The view is unregistered here because ShowPage's ApplyCollection registers it again for
        // the new page.
        if (CZelkDoc* doc = GetDocument()) doc->UnregisterUpdateClient(this);
        m_nPage += step;
        // Pages wrap: Previous from page 0 would go to 4, and Next from page 4 goes to 0.
        if (m_nPage < 0) m_nPage = 4;
        if (m_nPage > 4) m_nPage = 0;
        ShowPage();
    }
    // This runs for a refresh (step 0) too, so the values are rewritten without rebuilding the
    // form.
    FillPage(step);
    if (step != 0)
        if (QWidget* next = Control(IDC_M2_NEXT)) next->setFocus();
}

void CM2View::FillPage(int step) {
    SetText(IDC_M2_TEXT + std::max(m_nPage - 1, 0), PageText(m_nPage));
    const std::vector<int> apertures = Apertures();
    switch (m_nPage) {
    case 1:
        SetText(IDC_M2_WAVELENGTH, QString::asprintf("%5.1f", double(m_fWavelength)));
        // The D min fields are refilled only when coming back from page 2; otherwise they stay
        // blank until OnNewMeasurement writes a new minimum.
        if (step == -1)
            for (int i : apertures)
                if (m_fDmin[i] < kDminUnmeasured - 1.0f)
                    SetText(IDC_M2_DMIN + i, QString::asprintf("%5.1f", double(m_fDmin[i])));
        break;
    case 2:
    case 3: {
        const float* z = m_nPage == 2 ? m_fZ1 : m_fZ2;
        const int base = m_nPage == 2 ? IDC_M2_Z1 : IDC_M2_Z2;
        for (int i : apertures) {
            SetText(base + i, QString::asprintf("%6.2f", double(z[i])));
            // D Rayleigh is recomputed from D min on every fill, so a D min reset on page 1 shows
            // here.
            m_fDRayleigh[std::size_t(i)] = m_fDmin[i] * 1.414f;
            SetText(IDC_M2_DRAYLEIGH + i, QString::asprintf("%5.1f", double(m_fDRayleigh[std::size_t(i)])));
        }
        break;
    }
    case 4:
        for (int i : apertures) {
            m_fK[i] = KFactor(m_fWavelength, m_fZ1[i], m_fZ2[i], m_fDmin[i]);
            // M² is 1/K, or 0 when |K| ≤ 0.0001, so a zero K never divides; for example, a K of
            // 0.5 gives an M² of 2.
            const float m2 = std::fabs(m_fK[i]) > 0.0001f ? 1.0f / m_fK[i] : 0.0f;
            SetText(IDC_M2_K + i, QString::asprintf("%7.3f", double(m_fK[i])));
            SetText(IDC_M2_M2 + i, QString::asprintf("%7.3f", double(m2)));
            // A K of 1.02 or more shows both of its fields inverted.
            const int state = m_fK[i] >= 1.02f ? STATE_INVERSE : STATE_NORMAL;
            SetControlState(Form(), IDC_M2_K + i, state);
            SetControlState(Form(), IDC_M2_M2 + i, state);
        }
        break;
    default: break;
    }
    update();
}

void CM2View::ResetDmin() {
    // Unlike ResetAverages, this also marks both D min values unmeasured, so page 1 cannot be left
    // until new minima are averaged.
    for (auto& a : m_average) a.Reset();
    m_nAdded = {};
    m_fDmin[0] = m_fDmin[1] = kDminUnmeasured;
}

void CM2View::ResetAverages() {
    for (auto& a : m_average) a.Reset();
    m_nAdded = {};
}

void CM2View::RefreshPage() { StepPage(0); }

void CM2View::OnNewMeasurement() {
    CZelkDoc* doc = GetDocument();
    // Nothing is measured on the results page or before a form exists.
    if (!doc || !Form() || m_nPage == 4) return;
    for (int i : Apertures()) {
        CMovingAverage& average = m_average[std::size_t(i)];
        const float w = doc->GetClipWidthUm(i, kClipKey);
        // A width of 1 µm or less is not added, but D current still shows the unchanged mean.
        if (w > 1.0f) {
            average.Add(w);
            ++m_nAdded[std::size_t(i)];
            const float m = average.GetMean();
            // D min is taken from a full average only, never from a single noisy frame.
            if (m_nPage == 1 && m_nAdded[std::size_t(i)] > 5 && m < m_fDmin[i]) {
                m_fDmin[i] = m;
                SetText(IDC_M2_DMIN + i, QString::asprintf("%6.1f", double(m)));
            }
        }
        SetText(IDC_M2_DCURRENT + i, QString::asprintf("%6.1f", double(average.GetMean())));
    }
}

void CM2View::OnUpdate(CZelkView* sender, std::intptr_t hint) {
    // The hint packs the update code into its low 16 bits and an argument into the next 16, which
    // for a settings change is the axis selection. Example: a hint of 0x0001xxxx carries selection
    // 1.
    const unsigned code = unsigned(hint & 0xFFFF);
    const int argument = int((hint >> 16) & 0xFFFF);
    switch (code) {
    case WM_NEWDATA:
    case WM_BEAMAREACHANGED: OnNewMeasurement(); break;
    case WM_SETTINGSCHANGED:
        if (argument != m_nSelection) {
            m_nSelection = argument;
            // Setting page 4 and stepping forward takes the Start Over path: D min is cleared and
            // the wizard restarts on page 0 for the new selection.
            m_nPage = 4;
            StepPage(1);
        }
        break;
    default: break;
    }
    CZelkView::OnUpdate(sender, hint);
}

std::intptr_t CM2View::OnMessage(unsigned code, std::uintptr_t, std::intptr_t) {
    if (code == WM_NEWDATA || code == WM_BEAMAREACHANGED) OnNewMeasurement();
    return 0;
}

void CM2View::resizeEvent(QResizeEvent* event) {
    CScaleView::resizeEvent(event);
    if (IsIconic()) return;
    // After any resize that is not minimised, the averages start over and the page is refilled.
    ResetAverages();
    RefreshPage();
}

void CM2View::ClampTrackSize(SIZE* pSize) {
    if (!pSize) return;
    // The client area is kept square below the height a, and its width never drops below 250.
    // Example: with a = 20, 300×400 becomes 300×320 and 400×300 becomes 280×300.
    int a = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // Maximised, the wizard's frame fills the workspace: the main window's menu bar, and its
    // toolbar and status bar while they are shown, take their height from the square as well.
    const CViewFrame* frame = GetParentFrame();
    if (CZelkFrame* main = CZelkFrame::Main(); frame && frame->isMaximized() && main) {
        if (const QMenuBar* menu = main->menuBar()) a += menu->height();
        if (const QToolBar* bar = main->GetMainToolBar(); bar && bar->isVisible()) a += bar->height();
        if (const QStatusBar* bar = main->statusBar(); bar && bar->isVisible()) a += bar->height();
    }
    if (pSize->cx < pSize->cy) {
        pSize->cx = std::max(pSize->cx, 250);
        pSize->cy = a + pSize->cx;
    } else {
        pSize->cy = std::max(pSize->cy, a + 250);
        pSize->cx = pSize->cy - a;
    }
}

void CM2View::ApplyCollection() {
    CZelkDoc* doc = GetDocument();
    if (!doc) return;
    if (m_bCollect) {
        // Ten updates a second, whatever the Timing settings.
        if (!doc->RegisterUpdateClient(true, 100, this)) m_bCollect = 0;
    } else {
        doc->UnregisterUpdateClient(this);
    }
}

bool CM2View::SaveSection(DataFileContext* ctx) {
    if (!CZelkView::SaveSection(ctx)) return false;
    // The record part is copied so the reserved word can be written as 0 without touching the
    // view.
    CM2Data record = *this;
    record.m_dwReserved = 0;
    return CDataCrc16::WriteRecord(ctx, record) != 0;
}

std::optional<ViewSectionRecord<CM2Data>> ReadM2Section(DataFileContext* ctx,
                                                        const ViewSectionRecord<CM2Data>& current) {
    // Starting from `current` keeps its values in any fields a shorter record leaves unread.
    ViewSectionRecord<CM2Data> read = current;
    if (!ReadViewBase(ctx, current.base, &read.base)) return std::nullopt;
    CM2Data& r = read.record;
    if (CDataCrc16::ReadRecord(ctx, r) == 0) return std::nullopt;
    const float numbers[] = {r.m_fWavelength, r.m_fZ1[0],   r.m_fZ1[1], r.m_fZ2[0], r.m_fZ2[1],
                             r.m_fDmin[0],    r.m_fDmin[1], r.m_fK[0],  r.m_fK[1]};
    // Any NaN or infinity rejects the whole section.
    for (float f : numbers)
        if (!std::isfinite(f)) return std::nullopt;
    return read;
}

bool CM2View::LoadSection(DataFileContext* ctx) {
    // The view's own base and record are the starting values, and nothing is applied unless the
    // whole section reads.
    const auto read = ReadM2Section(ctx, {*this, *this});
    if (!read) return false;
    ApplyViewBase(read->base);
    static_cast<CM2Data&>(*this) = read->record;
    // The base is applied first, then the record; after that the averages restart and the page is
    // refilled from the loaded values.
    RestorePlacement();
    ApplyCollection();
    ResetAverages();
    RefreshPage();
    return true;
}

bool CM2View::ExportText(const QString& path) {
    // A file name without any dot is refused.
    if (!QFileInfo(path).fileName().contains(u'.')) return false;
    const QByteArray text =
        (QStringLiteral("\r\nK-factor view data:\r\n") + KFactorText(m_fK, m_nSelection) + QStringLiteral("\r\n"))
            .toLatin1()
            .left(255);
    return AppendExportText(*this, path, text);
}

void CM2View::OnEditCopyText() {
    if (IsIconic()) return;
    // The view is repainted first so the grabbed image shows the current values; the clipboard
    // takes ownership of the mime data.
    repaint();
    auto* mime = new QMimeData;
    const QImage image = grab().toImage();
    if (!image.isNull()) mime->setImageData(image);
    mime->setText(KFactorText(m_fK, m_nSelection) + QStringLiteral("\n\r"));
    QGuiApplication::clipboard()->setMimeData(mime);
}

bool CM2View::OnCommand(unsigned id) {
    switch (id) {
    case IDC_M2_BACK:
        if (m_nPage == 0) {
            // On page 0 the first button is Help and opens the wizard's help context instead of
            // going back.
            if (CZelkFrame* frame = CZelkFrame::Main()) emit frame->helpRequested(kHelpContext);
        } else {
            StepPage(-1);
        }
        return true;
    case IDC_M2_NEXT: StepPage(1); return true;
    case IDC_M2_QUIT:
        if (CViewFrame* frame = GetParentFrame()) frame->close();
        return true;
    case IDC_M2_RESET:
    // The page's Reset button and the menu command share one action.
    case ID_RESET_DMIN: ResetDmin(); return true;
    case ID_EDIT_COPY: OnEditCopyText(); return true;
    default: return CZelkView::OnCommand(id);
    }
}

bool CM2View::OnUpdateCommand(CCmdUI& ui) {
    if (ui.id == ID_RESET_DMIN) {
        // The menu entry is enabled only on page 1, where D min is measured.
        ui.Enable(m_nPage == 1);
        return true;
    }
    return CZelkView::OnUpdateCommand(ui);
}

std::vector<MenuEntry> CM2View::GetOptionsMenu() const {
    return {MenuEntry::Cmd(ID_DATA_COLLECTION), MenuEntry::Cmd(ID_RESET_DMIN)};
}

void CM2View::contextMenuEvent(QContextMenuEvent* event) {
    // The menu is owned here and deleted after exec returns.
    std::unique_ptr<QMenu> menu(CreateContextMenu(this));
    if (menu) menu->exec(event->globalPos());
}

// Analysis options: the divergence of known widths and its row label, the Data Analysis and
// Magnification Factor dialogs' checks, and the hints the views get for each change.
#include "document/docfixture.h"
#include "framework/commands.h"
#include "framework/updatecodes.h"
#include "framework/windowtimers.h"
#include "framework/zelkview.h"
#include "document/analysis/analysisoptionsdlg.h"
#include "document/vantreldoc.h"
#include "document/prefstore.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {
using vantrel::test::ScriptedMessageBoxes;

using docfixture::NullTimers;
using docfixture::RecordingView;
// Document double that replaces the modal loop and the propagation switch with recorders, so a
// test can drive the dialog inside the document's own command handler and check what the document
// did around it.
class TestDoc : public CVantrelDoc {
public:
    // Runs in place of the dialog's event loop; by default it cancels, so a command that opens a
    // dialog without a script changes nothing.
    std::function<int(QDialog&)> onModal = [](QDialog&) { return int(QDialog::Rejected); };
    // Stays -1 until RunModal runs, so a test can tell whether a dialog was shown at all and how
    // many holds were active at that moment.
    int holdsSeen = -1;
    std::vector<bool> propagationCalls;
    // Logs each requested state in order before storing it as 0 or 1, so a test can check both
    // that the switch was made and how often.
    void SetRuduRovpagationAnalysis(bool bOn) override {
        propagationCalls.push_back(bOn);
        m_bRuduRovpagation = bOn ? 1 : 0;
    }

protected:
    // Samples the hold count at the moment the dialog opens, before the script runs, to show that
    // the document holds its work while options are edited.
    int RunModal(QDialog& dlg) override {
        holdsSeen = GetHoldCount();
        return onModal(dlg);
    }
};

// Fixture with no members of its own; it exists so the TEST_F cases share DocumentTest's setup and
// teardown.
class Options : public docfixture::DocumentTest {
protected:
};

// These helpers cast the dialog's control to the widget type each check needs; qobject_cast yields
// null on a wrong type, and Checked dereferences the result without a test.
QLineEdit* Edit(CDataAnalysis& dlg, unsigned id) { return qobject_cast<QLineEdit*>(dlg.Control(id)); }
QLabel* Label(CDataAnalysis& dlg, unsigned id) { return qobject_cast<QLabel*>(dlg.Control(id)); }
bool Checked(CDataAnalysis& dlg, unsigned id) { return qobject_cast<QAbstractButton*>(dlg.Control(id))->isChecked(); }
bool Enabled(CDataAnalysis& dlg, unsigned id) { return dlg.Control(id)->isEnabled(); }

// ---- divergence ----

TEST(Divergence, KnownWidthsAndDistances) {
    const float atan5 = std::atan(0.005f); // half of 1000 µm seen from 100 mm
    struct Case {
        int method;
        float widthUm, focal, distance;
        int units;
        float expected;
    } cases[] = {
        {DIV_LENS, 1000, 100, 0, ANGLE_MRAD, 10.0f},
        {DIV_LENS, 1000, 100, 0, ANGLE_DEG, 0.572958f},
        {DIV_LENS, 1000, 0, 0, ANGLE_MRAD, 0.0f},
        {DIV_LENS, 1000, 0.0001f, 0, ANGLE_MRAD, 0.0f},
        {DIV_POINT, 1000, 0, 100, ANGLE_MRAD, 2000.0f * atan5},
        {DIV_POINT, 1000, 0, 100, ANGLE_DEG, 2.0f * atan5 * 57.295776f},
        {DIV_POINT, 1000, 50, 0, ANGLE_MRAD, 0.0f},
        {DIV_NA, 1000, 0, 100, ANGLE_MRAD, 1000.0f * std::sin(atan5)},
        {DIV_NA, 1000, 0, 100, ANGLE_DEG, 57.295776f * std::sin(atan5)},
        {DIV_OFF, 1000, 100, 100, ANGLE_MRAD, 0.0f},
        {7, 1000, 100, 100, ANGLE_MRAD, 0.0f},
    };
    // Tolerance is relative above 1 and absolute (1e-5) below, so the zero results of a too-short
    // focal length, a missing distance, DIV_OFF and the unknown method 7 must come out as exact
    // zeros.
    for (const Case& c : cases)
        EXPECT_NEAR(DivergenceOfWidth(c.method, c.widthUm, c.focal, c.distance, c.units), c.expected,
                    1e-5f * std::max(1.0f, c.expected))
            << c.method << " " << c.units;
}

// The percent in the label comes from the clip key and the ISO method: key 135 reads as 86.5% for
// encircled energy (100 - 13.5) but as 13.5% for slit scan, and key 500 as 50.0% under 4-sigma.
TEST(Divergence, RowLabels) {
    struct Case {
        int iso;
        bool elliptic;
        int div, units, key, axis;
        const char* expected;
    } cases[] = {
        {ISO_ENCIRCLED, false, DIV_LENS, ANGLE_MRAD, 135, 0, "86.5% Divergence (mrad)"},
        {ISO_ENCIRCLED, true, DIV_LENS, ANGLE_DEG, 135, 1, "86.5% Divergence (deg)"},
        {ISO_SLITSCAN, false, DIV_POINT, ANGLE_MRAD, 135, 0, "13.5% Divergence Horiz (mrad)"},
        {ISO_SLITSCAN, false, DIV_POINT, ANGLE_DEG, 135, 1, "13.5% Divergence Vert (deg)"},
        {ISO_4SIGMA, true, DIV_LENS, ANGLE_MRAD, 500, 0, "50.0% Divergence Major (mrad)"},
        {ISO_4SIGMA, true, DIV_NA, ANGLE_DEG, 500, 1, "50.0% Divergence Minor"},
    };
    // An axis word is added for slit scan (Horiz/Vert) and for elliptic 4-sigma (Major/Minor) but
    // not for elliptic encircled energy, and the DIV_NA row is expected with no unit suffix.
    for (const Case& c : cases)
        EXPECT_EQ(DivergenceLabel(c.iso, c.elliptic, c.div, c.units, std::uint16_t(c.key), c.axis),
                  QString::fromLatin1(c.expected));
}

TEST_F(Options, DocumentDivergenceUsesItsClipLevelAndCutsTheLabel) {
    TestDoc doc;
    doc.m_nDivMethod = DIV_LENS;
    doc.m_fFocalLength = 100.0f;
    doc.m_nDivClip = 135;
    doc.m_nIsoMethod = ISO_ENCIRCLED;
    // Nothing measured yet at the level: no width, no divergence.
    EXPECT_EQ(doc.ComputeDivergence(0), 0.0f);
    char buf[40];
    doc.GetDivergenceLabel(buf, 0, sizeof buf);
    EXPECT_STREQ(buf, "86.5% Divergence (mrad)");
    // The buffer is filled with marks and a length of 5 is passed, not its size of 6, so the label
    // must be cut to four characters plus the terminator and must not write past the given length.
    char small[6] = "xxxxx";
    doc.GetDivergenceLabel(small, 0, 5);
    EXPECT_STREQ(small, "86.5");
    doc.m_nAngleUnits = ANGLE_DEG;
    EXPECT_EQ(doc.GetAngleUnits(), ANGLE_DEG);
}

// ---- the Data Analysis dialog ----

TEST_F(Options, DialogShowsTheRecord) {
    TestDoc doc;
    doc.m_nIsoMethod = ISO_ENCIRCLED;
    doc.m_nDivClip = 135;
    doc.m_nDivMethod = DIV_POINT;
    doc.m_fDistance = 250.0f;
    doc.m_fFocalLength = 40.0f;
    doc.m_fFlatTopThreshold = 0.25f;
    doc.m_bFlatTop = 0;
    // The dialog is built from a copy of the document's fields, not from the document itself, so
    // its clicks can change nothing until the command stores them back.
    CDataAnalysis dlg(OptionsFromRecord(doc));
    EXPECT_TRUE(Checked(dlg, IDC_ISO_ENERGY));
    // Clip key 135 is shown as 86.5 because the ISO method is encircled energy; the flat-top
    // fraction 0.25 is shown as a whole percent, 25.
    EXPECT_EQ(Edit(dlg, IDC_DIV_CLIP)->text(), "86.5");
    EXPECT_EQ(Label(dlg, IDC_DIV_CLIP_LABEL)->text(), "Energy(%):");
    EXPECT_TRUE(Checked(dlg, IDC_DIV_POINT));
    EXPECT_EQ(Label(dlg, IDC_DIV_PARAM_LABEL)->text(), "Distance from point source(mm):");
    EXPECT_EQ(Edit(dlg, IDC_DIV_PARAM)->text(), "250.00");
    EXPECT_EQ(Edit(dlg, IDC_FLATTOP_THRESHOLD)->text(), "25");
    // Fit weighting stays disabled while beam propagation is off.
    EXPECT_FALSE(Enabled(dlg, IDC_WEIGHTING));

    // Switching method swaps the parameter field between the stored distance and focal length, so
    // each method keeps its own value (250.00 against 40.00).
    dlg.Click(IDC_DIV_LENS);
    EXPECT_EQ(Label(dlg, IDC_DIV_PARAM_LABEL)->text(), "Focal length(mm):");
    EXPECT_EQ(Edit(dlg, IDC_DIV_PARAM)->text(), "40.00");
    dlg.Click(IDC_DIV_OFF);
    EXPECT_EQ(Label(dlg, IDC_DIV_PARAM_LABEL)->text(), "");
    // With divergence off, the clip level and the method parameter are both meaningless, so all
    // four of their controls are disabled.
    for (unsigned id : {IDC_DIV_PARAM_LABEL, IDC_DIV_PARAM, IDC_DIV_CLIP_LABEL, IDC_DIV_CLIP})
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    dlg.Click(IDC_DIV_LENS);
    // Under 4-sigma the clip is fixed and shown as 13.5 with a disabled field; going back to
    // energy restores the 86.5 view and re-enables it.
    dlg.Click(IDC_ISO_4SIGMA);
    EXPECT_EQ(Edit(dlg, IDC_DIV_CLIP)->text(), "13.5");
    EXPECT_EQ(Label(dlg, IDC_DIV_CLIP_LABEL)->text(), "Cliplevel(%):");
    EXPECT_TRUE(Enabled(dlg, IDC_DIV_PARAM));
    EXPECT_FALSE(Enabled(dlg, IDC_DIV_CLIP));
    dlg.Click(IDC_ISO_ENERGY);
    EXPECT_EQ(Edit(dlg, IDC_DIV_CLIP)->text(), "86.5");
    EXPECT_TRUE(Enabled(dlg, IDC_DIV_CLIP));
    // Flat top is toggled twice to show that its threshold field and label follow the checkbox
    // both ways.
    dlg.Click(IDC_FLATTOP);
    EXPECT_TRUE(Enabled(dlg, IDC_FLATTOP_THRESHOLD));
    dlg.Click(IDC_FLATTOP);
    EXPECT_FALSE(Enabled(dlg, IDC_FLATTOP_THRESHOLD));
    EXPECT_FALSE(Enabled(dlg, IDC_FLATTOP_THRESHOLD_LABEL));
}

TEST_F(Options, BeamPropagationRefusesEnergyWidthsAndLocksTheFields) {
    ScriptedMessageBoxes boxes;
    TestDoc doc;
    doc.m_nIsoMethod = ISO_ENCIRCLED;
    doc.m_nDivMethod = DIV_LENS;
    CDataAnalysis dlg(OptionsFromRecord(doc));
    // Encircled energy is not allowed with propagation, so the dialog warns once and moves the ISO
    // choice to 4-sigma by itself.
    dlg.Click(IDC_PROPAGATION);
    ASSERT_EQ(boxes.texts(), QStringList{"For \"Beam Propagation\" D energy is not a valid ISO profile."});
    EXPECT_TRUE(Checked(dlg, IDC_ISO_4SIGMA));
    for (unsigned id : {IDC_ISO_ENERGY, IDC_GAUSSFIT, IDC_FLATTOP, IDC_FLATTOP_THRESHOLD, IDC_ENERGY, IDC_DIV_OFF,
                        IDC_DIV_NA, IDC_DIV_PARAM, IDC_DIV_CLIP})
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    // Slit scan is still offered because propagation accepts it, and weighting is enabled only
    // while propagation is on.
    EXPECT_TRUE(Enabled(dlg, IDC_ISO_SLIT));
    EXPECT_TRUE(Enabled(dlg, IDC_WEIGHTING));
    // Turning propagation off unlocks the fields again, but the clip stays disabled because the
    // ISO method is still 4-sigma, and no second warning is shown.
    dlg.Click(IDC_PROPAGATION);
    for (unsigned id : {IDC_ISO_ENERGY, IDC_GAUSSFIT, IDC_FLATTOP, IDC_FLATTOP_THRESHOLD, IDC_DIV_OFF, IDC_DIV_PARAM})
        EXPECT_TRUE(Enabled(dlg, id)) << id;
    EXPECT_FALSE(Enabled(dlg, IDC_DIV_CLIP)); // 4Sigma
    EXPECT_FALSE(Enabled(dlg, IDC_WEIGHTING));
    EXPECT_EQ(boxes.calls.size(), 1u);
}

TEST_F(Options, DialogOkChecksThePercentFields) {
    struct Case {
        const char* threshold;
        const char* clip;
        bool accepted;
        const char* message;
    } cases[] = {
        {"50", "13.5", true, nullptr},
        {"0", "100", true, nullptr},
        {" 12.5 ", "0", true, nullptr},
        {"100.1", "13.5", false, "Please enter a number between 0 and 100."},
        {"50", "-1", false, "Please enter a number between 0 and 100."},
        {"abc", "13.5", false, "Please enter a number."},
        {"50", "13.5x", false, "Please enter a number."},
        {"50", "", false, "Please enter a number."},
    };
    // Each case builds a fresh dialog and message-box script, so a rejected OK in one case cannot
    // leak a message into the next.
    for (const Case& c : cases) {
        ScriptedMessageBoxes boxes;
        CDataAnalysis dlg(AnalysisOptions{});
        // Both percent fields must hold a whole number in 0..100 inclusive; surrounding spaces are
        // tolerated, but trailing text or an empty field fails with the number message, not the
        // range message.
        Edit(dlg, IDC_FLATTOP_THRESHOLD)->setText(QString::fromLatin1(c.threshold));
        Edit(dlg, IDC_DIV_CLIP)->setText(QString::fromLatin1(c.clip));
        dlg.accept();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.threshold << " " << c.clip;
        EXPECT_EQ(boxes.texts(), c.message ? QStringList{QString::fromLatin1(c.message)} : QStringList{})
            << c.threshold << " " << c.clip;
    }
}

TEST_F(Options, DialogOkTakesTheParameterForTheChosenMethod) {
    AnalysisOptions in;
    in.nDivMethod = DIV_LENS;
    in.fFocalLength = 10.0f;
    in.fDistance = 20.0f;
    in.nGaussFit = 3;
    {
        CDataAnalysis dlg(in);
        // Unlike the percent fields, the method parameter accepts a trailing unit ("75.5mm" gives
        // 75.5), and only the field of the chosen method is overwritten; the distance keeps 20.
        Edit(dlg, IDC_DIV_PARAM)->setText("75.5mm");
        dlg.accept();
        EXPECT_FLOAT_EQ(dlg.Options().fFocalLength, 75.5f);
        EXPECT_FLOAT_EQ(dlg.Options().fDistance, 20.0f);
        // A fit value of 3 on input is expected to come back as 1 after OK.
        EXPECT_EQ(dlg.Options().nGaussFit, 1);
    }
    {
        CDataAnalysis dlg(in);
        // After switching to numerical aperture, the same edit writes the distance and the focal
        // length is left at 10.
        dlg.Click(IDC_DIV_NA);
        Edit(dlg, IDC_DIV_PARAM)->setText("300");
        dlg.accept();
        EXPECT_EQ(dlg.Options().nDivMethod, DIV_NA);
        EXPECT_FLOAT_EQ(dlg.Options().fFocalLength, 10.0f);
        EXPECT_FLOAT_EQ(dlg.Options().fDistance, 300.0f);
    }
    {
        CDataAnalysis dlg(in);
        dlg.Click(IDC_ISO_SLIT);
        // Options() is read after a cancel as well; the test expects it to report 3 for the ISO
        // method.
        dlg.reject();
        EXPECT_EQ(dlg.Options().nIsoMethod, 3);
    }
}

// ---- the command and the hints ----

TEST_F(Options, DataAnalysisSendsTheFlagsOfWhatChanged) {
    struct Case {
        const char* name;
        std::function<void(CDataAnalysis&)> change;
        unsigned flags;
    } cases[] = {
        {"nothing", [](CDataAnalysis&) {}, 0},
        {"threshold only", [](CDataAnalysis& d) { Edit(d, IDC_FLATTOP_THRESHOLD)->setText("40"); }, 0},
        {"clip only", [](CDataAnalysis& d) { Edit(d, IDC_DIV_CLIP)->setText("20"); }, 0},
        {"focal length only", [](CDataAnalysis& d) { Edit(d, IDC_DIV_PARAM)->setText("12"); }, 0},
        {"width method", [](CDataAnalysis& d) { d.Click(IDC_ISO_SLIT); }, ACF_ISOMETHOD},
        {"gauss", [](CDataAnalysis& d) { d.Click(IDC_GAUSSFIT); }, ACF_GAUSSFIT},
        {"elliptic", [](CDataAnalysis& d) { d.Click(IDC_ELLIPTIC); }, ACF_ELLIPTIC},
        {"flat top", [](CDataAnalysis& d) { d.Click(IDC_FLATTOP); }, ACF_FLATTOP},
        {"energy", [](CDataAnalysis& d) { d.Click(IDC_ENERGY); }, ACF_ENERGY},
        {"divergence", [](CDataAnalysis& d) { d.Click(IDC_DIV_OFF); }, ACF_DIVERGENCE},
        {"several",
         [](CDataAnalysis& d) {
             d.Click(IDC_ISO_ENERGY);
             d.Click(IDC_ELLIPTIC);
             d.Click(IDC_DIV_POINT);
         },
         ACF_ISOMETHOD | ACF_ELLIPTIC | ACF_DIVERGENCE},
        {"propagation", [](CDataAnalysis& d) { d.Click(IDC_PROPAGATION); }, 0},
    };
    // One document and view serve every case, so each pass first resets the analysis fields, the
    // clip-width map and the recorders to the same starting state.
    TestDoc doc;
    RecordingView view;
    doc.AddView(&view);
    for (const Case& c : cases) {
        ScriptedMessageBoxes boxes;
        doc.m_nIsoMethod = ISO_4SIGMA;
        doc.m_nDivMethod = DIV_LENS;
        doc.m_fFocalLength = 100.0f;
        doc.m_nDivClip = 135;
        doc.m_nGaussFit = 0;
        doc.m_bElliptic = doc.m_bFlatTop = doc.m_bEnergy = doc.m_bRuduRovpagation = 0;
        doc.m_nFitWeighting = 1;
        doc.m_mapClipWidths.Entries().clear();
        // Registers the divergence clip level the way the document itself does, so the test can
        // watch it being dropped during editing and registered again afterwards.
        doc.AddClipLevel(135, DIV_CLIP_OWNER);
        view.hints.clear();
        doc.propagationCalls.clear();
        doc.onModal = [&](QDialog& dlg) {
            auto& da = dynamic_cast<CDataAnalysis&>(dlg);
            // The level is not measured while the options are being edited.
            EXPECT_EQ(doc.m_mapClipWidths.Find(135), nullptr) << c.name;
            c.change(da);
            da.accept();
            return da.result();
        };
        // The hold count must be higher while the dialog runs and back at its starting value after
        // the command, so every hold taken is released.
        const int holds = doc.GetHoldCount();
        doc.OnCommand(ID_DATA_ANALYSIS);
        EXPECT_GT(doc.holdsSeen, holds) << c.name;
        EXPECT_EQ(doc.GetHoldCount(), holds) << c.name;
        // Value edits alone (threshold, clip, focal length) send no hint; each changed choice adds
        // its own flag to a single WM_ANALYSISCHANGED hint, and "several" combines three.
        const std::vector<std::intptr_t> expected =
            c.flags ? std::vector<std::intptr_t>{MakeHint(WM_ANALYSISCHANGED, c.flags)} : std::vector<std::intptr_t>{};
        EXPECT_EQ(view.hints, expected) << c.name;
        // Turning propagation on sends no hint but makes exactly one call to the propagation
        // switch with true.
        EXPECT_EQ(doc.propagationCalls,
                  std::string(c.name) == "propagation" ? std::vector<bool>{true} : std::vector<bool>{})
            << c.name;
        // The level in force afterwards is registered, none when the divergence is off.
        EXPECT_EQ(doc.m_mapClipWidths.Find(doc.m_nDivClip) != nullptr, doc.m_nDivMethod != DIV_OFF) << c.name;
    }
    doc.RemoveView(&view);
}

TEST_F(Options, DataAnalysisStoresTheRecord) {
    TestDoc doc;
    doc.m_nIsoMethod = ISO_4SIGMA;
    doc.m_nDivMethod = DIV_OFF;
    doc.m_nFitWeighting = 1;
    doc.onModal = [&](QDialog& dlg) {
        auto& da = dynamic_cast<CDataAnalysis&>(dlg);
        // Switching from 4-sigma to energy flips the shown clip to 86.5 while the stored key stays
        // 135; the threshold "40" is stored as the fraction 0.4.
        da.Click(IDC_ISO_ENERGY);
        da.Click(IDC_DIV_LENS);
        Edit(da, IDC_DIV_PARAM)->setText("100");
        EXPECT_EQ(Edit(da, IDC_DIV_CLIP)->text(), "86.5");
        Edit(da, IDC_FLATTOP_THRESHOLD)->setText("40");
        da.accept();
        return da.result();
    };
    doc.OnCommand(ID_DATA_ANALYSIS);
    EXPECT_EQ(doc.m_nIsoMethod, ISO_ENCIRCLED);
    EXPECT_EQ(doc.m_nDivClip, 135);
    EXPECT_EQ(doc.m_nDivMethod, DIV_LENS);
    EXPECT_FLOAT_EQ(doc.m_fFocalLength, 100.0f);
    EXPECT_FLOAT_EQ(doc.m_fFlatTopThreshold, 0.4f);
    char buf[64];
    doc.GetDivergenceLabel(buf, 0, sizeof buf);
    EXPECT_STREQ(buf, "86.5% Divergence (mrad)");

    // Cancel changes nothing and sends nothing.
    RecordingView view;
    doc.AddView(&view);
    // The script changes the ISO choice and then cancels, to show that a change made in the dialog
    // is dropped.
    doc.onModal = [](QDialog& dlg) {
        dynamic_cast<CDataAnalysis&>(dlg).Click(IDC_ISO_SLIT);
        dlg.reject();
        return dlg.result();
    };
    doc.OnCommand(ID_DATA_ANALYSIS);
    EXPECT_EQ(doc.m_nIsoMethod, ISO_ENCIRCLED);
    EXPECT_TRUE(view.hints.empty());
    doc.RemoveView(&view);
}

TEST(ClipKey, FromPercent) {
    struct Case {
        int iso;
        float percent;
        int key;
    } cases[] = {
        {ISO_ENCIRCLED, 86.5f, 135}, {ISO_SLITSCAN, 13.5f, 135}, {ISO_4SIGMA, 50.0f, 500},   {ISO_SLITSCAN, 0.0f, 1},
        {ISO_SLITSCAN, 100.0f, 999}, {ISO_ENCIRCLED, 0.0f, 999}, {ISO_ENCIRCLED, 100.0f, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(DivergenceClipKey(c.iso, c.percent), c.key) << c.iso << " " << c.percent;
}

TEST_F(Options, AngleUnitsStoreAndSendTheirHint) {
    TestDoc doc;
    RecordingView view;
    doc.AddView(&view);
    // Each unit command stores the unit and sends a hint, even when going back to the earlier
    // unit, so two identical hints are expected.
    doc.OnCommand(ID_ANGLE_DEG);
    EXPECT_EQ(doc.m_nAngleUnits, ANGLE_DEG);
    // The menu check mark follows the stored unit, so only one of the two entries is checked at a
    // time.
    CCmdUI deg(ID_ANGLE_DEG), mrad(ID_ANGLE_MRAD);
    ASSERT_TRUE(doc.OnUpdateCommand(deg) && doc.OnUpdateCommand(mrad));
    EXPECT_TRUE(deg.checked);
    EXPECT_FALSE(mrad.checked);
    doc.OnCommand(ID_ANGLE_MRAD);
    EXPECT_EQ(doc.m_nAngleUnits, ANGLE_MRAD);
    EXPECT_EQ(view.hints, (std::vector<std::intptr_t>{0x400950, 0x400950}));
    doc.RemoveView(&view);
}

TEST_F(Options, MagnificationFactor) {
    struct Case {
        const char* text;
        bool accepted;
        float magnification;
        const char* message;
    } cases[] = {
        {"0.5", true, 2.0f, nullptr},
        {"2", true, 0.5f, nullptr},
        {"0.01", true, 100.0f, nullptr},
        {"1000", true, 0.001f, nullptr},
        {"0.009", false, 1.0f, "Please enter a number between 0.01 and 1000."},
        {"1001", false, 1.0f, "Please enter a number between 0.01 and 1000."},
        {"x", false, 1.0f, "Please enter a number."},
    };
    TestDoc doc;
    RecordingView view;
    doc.AddView(&view);
    for (const Case& c : cases) {
        ScriptedMessageBoxes boxes;
        // The document is reset each pass because a failed entry must leave magnification at 1.0
        // and a good one must not carry into the next case.
        doc.m_nAcqMode = ACQ_ANALYSIS;
        doc.m_fMagnification = 1.0f;
        doc.m_fPixelSize = 6.45f;
        QString shown;
        // The dialog shows and takes the reciprocal of the stored factor: entering 0.5 stores 2.0,
        // and a factor of 1 is shown as "1".
        doc.onModal = [&](QDialog& dlg) {
            auto& m = dynamic_cast<CMagnificationFactorDlg&>(dlg);
            shown = m.Edit()->text();
            m.Edit()->setText(QString::fromLatin1(c.text));
            m.accept();
            // A refused entry leaves the dialog open, so the script cancels it itself, as a user
            // would, to let the command return.
            if (m.result() != QDialog::Accepted) m.reject();
            return m.result();
        };
        doc.OnCommand(ID_MAGNIFICATION_FACTOR);
        EXPECT_EQ(shown, "1") << c.text;
        EXPECT_FLOAT_EQ(doc.m_fMagnification, c.magnification) << c.text;
        // The pixel size reported in µm is the raw size times the stored factor, e.g. 6.45 × 2.0 =
        // 12.9 for an entry of 0.5.
        EXPECT_FLOAT_EQ(doc.GetPixelSizeUm(0), 6.45f * c.magnification) << c.text;
        EXPECT_EQ(boxes.texts(), c.message ? QStringList{QString::fromLatin1(c.message)} : QStringList{}) << c.text;
        // A changed magnification sends no hint to the views.
        EXPECT_TRUE(view.hints.empty()) << c.text;
    }
    doc.RemoveView(&view);
    // The command is enabled in analysis acquisition and disabled in laser-position mode.
    doc.m_nAcqMode = ACQ_LASERPOS;
    CCmdUI ui(ID_MAGNIFICATION_FACTOR);
    ASSERT_TRUE(doc.OnUpdateCommand(ui));
    EXPECT_FALSE(ui.enabled);
    doc.m_nAcqMode = ACQ_ANALYSIS;
    ASSERT_TRUE(doc.OnUpdateCommand(ui));
    EXPECT_TRUE(ui.enabled);
}

} // namespace

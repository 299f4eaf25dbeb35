/*
 * Checks the timing dialog's OK handling. PressOk fills in the rate text and unit, scripts the
 * answers to any message boxes, calls accept and reports whether the dialog ended accepted,
 * together with the texts shown. The maximum rates come from m_nMaxPerSecond scaled by the unit,
 * and the separate duration form adds a duration field that is converted on OK.
 */
#include "framework/timingdlg.h"

#include "platform/ui/messagebox.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace vantrel;

namespace {

struct Outcome {
    bool accepted;
    QStringList texts;
};

// The scripted answers are used in order, one for each box shown. setResult(Rejected) before
// accept means that a refused OK reads as Rejected whatever the dialog's earlier result was. Every
// box shown must carry the caption "Parameter error".
Outcome PressOk(CTimingDlg& dlg, const QString& rate, int unit, std::deque<int> answers = {}) {
    test::ScriptedMessageBoxes boxes(std::move(answers));
    dlg.InitControls();
    dlg.RateEdit()->setText(rate);
    dlg.RateUnitList()->setCurrentIndex(unit);
    dlg.setResult(QDialog::Rejected);
    dlg.accept();
    for (const MessageBoxCall& c : boxes.calls) EXPECT_EQ(c.caption, "Parameter error");
    return {dlg.result() == QDialog::Accepted, boxes.texts()};
}

} // namespace

TEST(TimingDialog, OkChecksTheRate) {
    const QString tooHighSec = "Sample rate is too high\n Rate < 10 Updates/Sec";
    const QString zero = "The sample is zero\n Is this what you want?";
    struct Case {
        QString rate;
        int unit;
        std::deque<int> answers;
        bool accepted;
        QStringList texts;
        std::uint32_t stored;
    };
    // With 10 per second the limits are 10 for unit 0, 10 × 60 = 600 for unit 1 and 10 × 3600 =
    // 36000 for unit 2, and one more than each limit is refused. An empty rate is refused
    // outright. A zero rate asks a question, and the scripted answer decides: IDNO keeps the
    // dialog open and IDYES accepts.
    const Case cases[] = {
        {"10", 0, {}, true, {}, 10},
        {"11", 0, {}, false, {tooHighSec}, 0},
        {"600", 1, {}, true, {}, 600},
        {"601", 1, {}, false, {"Sample rate is too high\n Rate < 600 Updates/Min"}, 0},
        {"36000", 2, {}, true, {}, 36000},
        {"36001", 2, {}, false, {"Sample rate is too high\n Rate < 36000 Updates/Hour"}, 0},
        {"", 0, {}, false, {"Zero length timing string"}, 0},
        {"0", 0, {IDNO}, false, {zero}, 0},
        {"0", 0, {IDYES}, true, {zero}, 0},
        {"abc", 0, {IDYES}, true, {zero}, 0},        // not a number counts as 0
        {"12345678.5", 0, {IDYES}, true, {zero}, 0}, // the point lies beyond the checked characters
        {"0.5", 0, {}, true, {}, 30},                // half a second's rate is 30 per minute
    };
    for (const Case& c : cases) {
        CTimingDlg dlg(IDD_TIMING);
        dlg.m_nMaxPerSecond = 10;
        const Outcome o = PressOk(dlg, c.rate, c.unit, c.answers);
        EXPECT_EQ(o.accepted, c.accepted) << c.rate.toStdString();
        EXPECT_EQ(o.texts, c.texts) << c.rate.toStdString();
        // m_nRate is only compared when OK went through; a refused dialog's stored rate is not
        // checked.
        if (c.accepted) {
            EXPECT_EQ(dlg.m_nRate, c.stored) << c.rate.toStdString();
        }
    }
    CTimingDlg half(IDD_TIMING);
    PressOk(half, "0.5", 0);
    // The fractional per-second rate is stored in the per-minute unit, index 1: 0.5 × 60 = 30.
    EXPECT_EQ(half.m_nRateUnit, 1);
}

TEST(TimingDialog, MaximaAreClampedNotWrapped) {
    // MaxRate multiplies the per-second maximum by 1, 60 or 3600 and clamps the result to 65535.
    // For example, 30 × 3600 = 108000 is clamped, and even the largest 32-bit input gives 65535.
    EXPECT_EQ(CTimingDlg::MaxRate(10, 2), 36000u);
    EXPECT_EQ(CTimingDlg::MaxRate(30, 1), 1800u);
    EXPECT_EQ(CTimingDlg::MaxRate(30, 2), 65535u); // 108000 would wrap to 42464
    EXPECT_EQ(CTimingDlg::MaxRate(0xFFFFFFFFu, 2), 65535u);
    EXPECT_EQ(CTimingDlg::MaxRate(0, 0), 0u);

    CTimingDlg dlg(IDD_TIMING);
    dlg.m_nMaxPerSecond = 30;
    // 50000 per hour is under the clamped 65535 limit, so it is accepted even though 30 per second
    // × 3600 would be 108000.
    EXPECT_TRUE(PressOk(dlg, "50000", 2).accepted);
    // Without a camera the maximum is 0: every non-zero rate is too high.
    CTimingDlg none(IDD_TIMING);
    none.m_nMaxPerSecond = 0;
    EXPECT_EQ(PressOk(none, "1", 0).texts, QStringList{"Sample rate is too high\n Rate < 0 Updates/Sec"});
}

TEST(TimingDialog, DurationForm) {
    // The duration resource ID gives the dialog its own title and adds the duration edit box and
    // unit list.
    CTimingDlg dlg(IDD_TIMING_DURATION);
    EXPECT_EQ(dlg.windowTitle(), "Timing & Duration");
    dlg.m_bWithDuration = true;
    dlg.m_nDuration = 5;
    dlg.m_nDurationUnit = 1;
    dlg.InitControls();
    EXPECT_EQ(dlg.DurationEdit()->text(), "5");
    EXPECT_EQ(dlg.DurationUnitList()->currentText(), "Minutes");
    EXPECT_EQ(dlg.RateUnitList()->itemText(2), "Updates/Hour");

    // Rate 0 is taken without a question in this form; the duration is checked too.
    test::ScriptedMessageBoxes boxes;
    dlg.RateEdit()->setText("0");
    dlg.DurationEdit()->setText("");
    // An empty duration is refused with the same text as an empty rate, even though the rate of 0
    // passed without a question.
    dlg.accept();
    EXPECT_EQ(boxes.texts(), QStringList{"Zero length timing string"});
    dlg.DurationEdit()->setText("1.5");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_nRate, 0u);
    // The fractional minutes are converted to unit index 0: 1.5 × 60 = 90.
    EXPECT_EQ(dlg.m_nDuration, 90u); // 1.5 minutes
    EXPECT_EQ(dlg.m_nDurationUnit, 0);
}

/*
 * Non-modal dialog through which the document acquires a run of samples; the user can step
 * through, pick and delete the stored samples and replay them on a timer at a chosen rate. One
 * index, m_nCurrent, is shared by navigation, deletion and replay, and each of these paths ends in
 * ShowCurrentSample, which clamps the index to the document's sample count and asks the document
 * to show that sample. During a run nearly every control is disabled until OnAcquisitionDone
 * restores them. Wait cursors pushed for cancel and post-processing are counted in m_nWaitCursors
 * and all popped there or in the destructor.
 */
#include "document/samples/frameloopdlg.h"

#include "framework/timingdlg.h"
#include "document/vantreldoc.h"
#include "platform/ui/messagebox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Index order of the four navigation buttons in m_nav, matching the icon and tip arrays in the
// constructor.
enum Nav { NAV_FIRST, NAV_PREVIOUS, NAV_NEXT, NAV_LAST };
} // namespace

// nRateUnit 1 means per minute, 2 per hour, and anything else per second. 3 per hour gives 1200000
// ms, and 2000 per second truncates to 0, which OnReplay treats the same as a rate of 0.
std::uint32_t CFrameLoopDlg::ReplayIntervalMs(unsigned nRate, int nRateUnit) {
    if (nRate == 0) return 0;
    const std::uint64_t perUnit = nRateUnit == 1 ? 60 : nRateUnit == 2 ? 3600 : 1;
    // 1000 ms over the rate per second, truncated: 7 per second is 142 ms, 30 per minute
    // 2000 ms. In whole numbers, so that 3 per minute is 20000 ms and not 19999.
    return static_cast<std::uint32_t>(1000 * perUnit / nRate);
}

// WA_DeleteOnClose is off, so closing never destroys the dialog. All widgets are built and
// connected first, and only then is their initial state taken from the document.
CFrameLoopDlg::CFrameLoopDlg(CVantrelDoc& doc, QWidget* parent) : QDialog(parent), m_doc(doc) {
    setWindowTitle(QStringLiteral("Multiple Samples"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose, false);

    m_count = new QSpinBox;
    m_acquire = new QPushButton(QStringLiteral("Acquire Multiple Samples"));
    m_cancel = new QPushButton(QStringLiteral("Cancel Acquisition"));
    m_progress = new QProgressBar;
    m_status = new QLineEdit;
    m_status->setReadOnly(true);
    m_list = new QComboBox;
    m_list->setMinimumContentsLength(4);
    const QStyle::StandardPixmap icons[4] = {QStyle::SP_MediaSkipBackward, QStyle::SP_MediaSeekBackward,
                                             QStyle::SP_MediaSeekForward, QStyle::SP_MediaSkipForward};
    const char* tips[4] = {"First Sample", "Previous Sample", "Next Sample", "Last Sample"};
    for (int i = 0; i < 4; ++i) {
        m_nav[i] = new QToolButton;
        // A disabled button shows its picture greyed, as the disabled bitmaps did.
        m_nav[i]->setIcon(style()->standardIcon(icons[i]));
        m_nav[i]->setIconSize(QSize(16, 16));
        m_nav[i]->setToolTip(QString::fromLatin1(tips[i]));
    }
    m_delete = new QPushButton(QStringLiteral("Delete "));
    m_replayButton = new QPushButton(QStringLiteral("Replay"));
    m_stop = new QPushButton(QStringLiteral("Stop"));
    m_timing = new QPushButton(QStringLiteral("Replay Timing"));
    m_close = new QPushButton(QStringLiteral("Close"));
    // No push button becomes the default on its own; SetDefault chooses the one Enter triggers as
    // the dialog state changes.
    for (QPushButton* b : {m_acquire, m_cancel, m_delete, m_replayButton, m_stop, m_timing, m_close})
        b->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Samples to be Acquired:")), 0, 0);
    grid->addWidget(m_count, 0, 1);
    grid->addWidget(m_acquire, 1, 0);
    grid->addWidget(m_cancel, 1, 1);
    grid->addWidget(m_progress, 2, 0, 1, 2);
    grid->addWidget(m_status, 3, 0, 1, 2);
    auto* samples = new QHBoxLayout;
    samples->addWidget(new QLabel(QStringLiteral("Sample #:")));
    samples->addWidget(m_list, 1);
    grid->addLayout(samples, 4, 0, 1, 2);
    auto* nav = new QHBoxLayout;
    for (QToolButton* b : m_nav) nav->addWidget(b);
    nav->addStretch(1);
    nav->addWidget(m_delete);
    grid->addLayout(nav, 5, 0, 1, 2);
    auto* replay = new QHBoxLayout;
    replay->addWidget(m_replayButton);
    replay->addWidget(m_stop);
    replay->addWidget(m_timing);
    grid->addLayout(replay, 6, 0, 1, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_close);
    grid->addLayout(bottom, 7, 0, 1, 2);
    setLayout(grid);

    connect(m_nav[NAV_FIRST], &QToolButton::clicked, this, &CFrameLoopDlg::OnFirst);
    connect(m_nav[NAV_PREVIOUS], &QToolButton::clicked, this, &CFrameLoopDlg::OnPrevious);
    connect(m_nav[NAV_NEXT], &QToolButton::clicked, this, &CFrameLoopDlg::OnNext);
    connect(m_nav[NAV_LAST], &QToolButton::clicked, this, &CFrameLoopDlg::OnLast);
    connect(m_list, &QComboBox::activated, this, &CFrameLoopDlg::OnSelectSample);
    connect(m_delete, &QPushButton::clicked, this, &CFrameLoopDlg::OnDelete);
    connect(m_acquire, &QPushButton::clicked, this, &CFrameLoopDlg::OnAcquire);
    connect(m_cancel, &QPushButton::clicked, this, &CFrameLoopDlg::OnCancelAcquisition);
    connect(m_replayButton, &QPushButton::clicked, this, &CFrameLoopDlg::OnReplay);
    connect(m_stop, &QPushButton::clicked, this, &CFrameLoopDlg::StopReplay);
    connect(m_timing, &QPushButton::clicked, this, &CFrameLoopDlg::OnReplayTiming);
    connect(m_close, &QPushButton::clicked, this, &CFrameLoopDlg::reject);
    // A precise timer keeps replay ticks close to the requested millisecond interval.
    m_replay.setTimerType(Qt::PreciseTimer);
    connect(&m_replay, &QTimer::timeout, this, &CFrameLoopDlg::OnReplayTick);

    // Initialisation.
    m_stop->setEnabled(false);
    m_cancel->setEnabled(false);
    // Capacity is capped to the 16-bit field, and the spin box range never falls below 1..1, so a
    // capacity of 0 still gives a valid range; OnAcquire checks against the same bound.
    m_nCapacity = std::uint16_t(std::min<unsigned>(m_doc.GetSampleCapacity(), 0xFFFF));
    m_count->setRange(1, std::max<int>(m_nCapacity, 1));
    m_count->setValue(1);
    // Without an open device the acquisition controls stay disabled, but kept samples can still be
    // browsed and replayed.
    if (!m_doc.m_bDeviceOpen)
        for (QWidget* w : std::initializer_list<QWidget*>{m_count, m_acquire, m_progress, m_status})
            w->setEnabled(false);
    // The replay rate first: filling the list enables Replay only for a rate that can be
    // replayed, and samples kept from a data file are there from the start.
    m_nRate = m_doc.GetMaxUpdateRate();
    m_nRateUnit = 0;
    FillSampleList();
    // With no samples, the document is asked to show none (-1); otherwise the current index is
    // shown.
    if (m_doc.GetSampleCount() <= 0) m_doc.ShowSample(-1);
    else ShowCurrentSample();
    SetStatus(QStringLiteral("Ready"));
    SetDefault(m_acquire);
}

CFrameLoopDlg::~CFrameLoopDlg() { EndWaitCursors(); }

void CFrameLoopDlg::SetStatus(const QString& text) {
    m_status->setText(text);
    // Redrawn at once: the run's progress comes faster than the next paint would.
    m_status->repaint();
}

// Only one of the four buttons is the default at a time, and passing null clears all four. Focus
// moves only to an enabled button, since a disabled one cannot take it.
void CFrameLoopDlg::SetDefault(QPushButton* button) {
    for (QPushButton* b : {m_acquire, m_cancel, m_replayButton, m_stop}) b->setDefault(b == button);
    if (button && button->isEnabled()) button->setFocus();
}

// Pops one override cursor per counted push and leaves the counter at 0, so a call with nothing
// pending does nothing.
void CFrameLoopDlg::EndWaitCursors() {
    for (; m_nWaitCursors > 0; --m_nWaitCursors) QApplication::restoreOverrideCursor();
}

void CFrameLoopDlg::FillSampleList() {
    // The count is clamped to 0..MAX_SAMPLES, so a negative count from the document reads as
    // empty. Navigation, list, delete, replay and timing are enabled together when any sample
    // exists; Replay is then switched back off for a rate of 0.
    const int count = std::clamp(m_doc.GetSampleCount(), 0, int(MAX_SAMPLES));
    const bool any = count > 0;
    for (QWidget* w : std::initializer_list<QWidget*>{m_nav[0], m_nav[1], m_nav[2], m_nav[3], m_replayButton, m_timing,
                                                      m_list, m_delete})
        w->setEnabled(any);
    if (any && m_nRate == 0) m_replayButton->setEnabled(false);
    m_list->clear();
    const int* index = m_doc.GetSampleIndexList();
    // Entries show the document's stored sample index plus one, in three digits (index 4 reads
    // 005); m_nCurrent refers to the position in this list, not to that index.
    for (int e = 0; e < count; ++e) m_list->addItem(QString::asprintf("%03d", index[e] + 1));
}

void CFrameLoopDlg::EnableNavigation() {
    // With one sample, last is 0 and all four buttons are off; the first pair needs an entry
    // before the current one, the second pair an entry after it.
    const int last = m_doc.GetSampleCount() - 1;
    m_nav[NAV_FIRST]->setEnabled(m_nCurrent > 0);
    m_nav[NAV_PREVIOUS]->setEnabled(m_nCurrent > 0);
    m_nav[NAV_NEXT]->setEnabled(m_nCurrent < last);
    m_nav[NAV_LAST]->setEnabled(m_nCurrent < last);
}

void CFrameLoopDlg::ShowCurrentSample() {
    // m_bBusy blocks a nested call made while the document is still showing a sample, so the index
    // cannot move mid-update.
    if (m_bBusy) return;
    m_bBusy = true;
    const int count = m_doc.GetSampleCount();
    // An index past the end, as a replay tick produces after the last sample, is pulled back to
    // the last entry and stops the replay, and nothing new is shown. A negative index becomes 0.
    if (m_nCurrent >= count) {
        m_nCurrent = std::max(count - 1, 0);
        StopReplay();
    } else {
        m_nCurrent = std::max(m_nCurrent, 0);
        m_list->setCurrentIndex(m_nCurrent);
        m_doc.ShowSample(m_nCurrent);
    }
    EnableNavigation();
    m_bBusy = false;
}

void CFrameLoopDlg::OnFirst() {
    m_nCurrent = 0;
    ShowCurrentSample();
}

void CFrameLoopDlg::OnLast() {
    m_nCurrent = m_doc.GetSampleCount() - 1;
    ShowCurrentSample();
}

void CFrameLoopDlg::OnNext() {
    // At the last entry Next does nothing, so the end-of-range branch of ShowCurrentSample, which
    // also stops a replay, is never reached from here.
    if (m_nCurrent + 1 >= m_doc.GetSampleCount()) return;
    ++m_nCurrent;
    ShowCurrentSample();
}

void CFrameLoopDlg::OnPrevious() {
    if (m_nCurrent <= 0) return;
    --m_nCurrent;
    ShowCurrentSample();
}

void CFrameLoopDlg::OnSelectSample(int nLine) {
    if (nLine < 0) return;
    m_nCurrent = nLine;
    ShowCurrentSample();
}

// The list is rebuilt after the delete, and the index stays put unless it now runs past the end:
// with 5 samples, deleting entry 4 leaves 4 samples and shows entry 3.
void CFrameLoopDlg::OnDelete() {
    m_doc.DeleteSample(m_nCurrent);
    FillSampleList();
    const int count = m_doc.GetSampleCount();
    if (count > 0) {
        m_nCurrent = std::min(m_nCurrent, count - 1);
        ShowCurrentSample();
    } else {
        m_nCurrent = 0;
        m_doc.ShowSample(-1);
    }
}

void CFrameLoopDlg::OnAcquire() {
    const int n = m_count->value();
    // The spin box range already limits the value; this repeats the same bounds before anything is
    // disabled.
    if (n < 1 || n > std::max<int>(m_nCapacity, 1)) return;
    StopReplay();
    // Every control that changes or shows samples is disabled for the run, and so is Close; only
    // Cancel stays usable.
    for (QWidget* w : std::initializer_list<QWidget*>{m_nav[0], m_nav[1], m_nav[2], m_nav[3], m_replayButton, m_timing,
                                                      m_acquire, m_count, m_close, m_delete, m_list})
        w->setEnabled(false);
    m_cancel->setEnabled(true);
    SetDefault(m_cancel);
    // The bar runs from 1 to the requested count, and OnAcquisitionProgress sets it to the number
    // stored so far.
    m_progress->setRange(1, n);
    m_progress->setValue(1);
    // A start that is refused (too many asked for, no camera) has no end to wait for: the
    // dialog is made ready again at once.
    if (!m_doc.StartSampleRun(n, {})) OnAcquisitionDone();
}

void CFrameLoopDlg::OnCancelAcquisition() {
    // The cursor is counted so that OnAcquisitionDone or the destructor can pop it; the cancel
    // itself is left to the document, and the dialog waits for the run to end.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++m_nWaitCursors;
    m_doc.CancelGrab();
}

void CFrameLoopDlg::OnAcquisitionProgress(std::uintptr_t nStored, std::intptr_t bPostProcessing) {
    // The post-processing notice pushes a counted wait cursor and leaves the bar as it was;
    // ordinary progress updates both the bar and the status with the stored count.
    if (bPostProcessing) {
        SetStatus(QStringLiteral("Post-processing"));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_nWaitCursors;
        return;
    }
    m_progress->setValue(int(nStored));
    SetStatus(QString::asprintf("Acquired %d samples", int(nStored)));
}

void CFrameLoopDlg::OnAcquisitionDone() {
    // Acquisition controls come back only with an open device. The list is rebuilt from the
    // document and browsing restarts at entry 0, with Replay as the default when samples exist and
    // Acquire otherwise.
    const bool camera = m_doc.m_bDeviceOpen;
    for (QWidget* w : std::initializer_list<QWidget*>{m_acquire, m_count}) w->setEnabled(camera);
    m_cancel->setEnabled(false);
    m_cancel->setDefault(false);
    m_close->setEnabled(true);
    FillSampleList();
    m_nCurrent = 0;
    if (m_doc.GetSampleCount() <= 0) {
        m_doc.ShowSample(-1);
        SetDefault(m_acquire);
    } else {
        ShowCurrentSample();
        SetDefault(m_replayButton);
    }
    m_progress->setValue(m_progress->minimum());
    m_progress->reset();
    SetStatus(QStringLiteral("Ready"));
    // Every wait cursor pushed for cancel or post-processing is released once the run is over.
    EndWaitCursors();
}

void CFrameLoopDlg::OnReplay() {
    const std::uint32_t interval = ReplayIntervalMs(m_nRate, m_nRateUnit);
    // A rate of 0 has no interval: nothing to replay at.
    if (interval == 0 || m_doc.GetSampleCount() <= 0) return;
    --m_nCurrent; // the first tick adds one again: the replay starts with the entry shown
    m_stop->setEnabled(true);
    SetDefault(m_stop);
    // Replay, Timing and Close are off while the timer runs, so the rate cannot change and the
    // dialog cannot close mid-replay; Stop is the way out.
    for (QWidget* w : std::initializer_list<QWidget*>{m_replayButton, m_timing, m_close}) w->setEnabled(false);
    // QTimer takes an int, so any interval above the int maximum is capped there.
    m_replay.start(int(std::min<std::uint32_t>(interval, std::numeric_limits<int>::max())));
}

void CFrameLoopDlg::OnReplayTick() {
    // Each tick advances one entry; past the last one, ShowCurrentSample stops the replay.
    ++m_nCurrent;
    ShowCurrentSample();
}

// Also called from OnAcquire and from ShowCurrentSample at the end of a replay; with no timer
// active it only resets the buttons. Replay needs both samples and a nonzero rate.
void CFrameLoopDlg::StopReplay() {
    if (m_replay.isActive()) m_replay.stop();
    m_stop->setEnabled(false);
    m_close->setEnabled(true);
    const bool any = m_doc.GetSampleCount() > 0;
    m_replayButton->setEnabled(any && m_nRate > 0);
    m_timing->setEnabled(any);
    SetDefault(m_replayButton);
}

void CFrameLoopDlg::OnReplayTiming() {
    // The timing dialog starts from the current rate and is given the document's maximum update
    // rate; Cancel leaves the rate unchanged. A new rate applies from the next Replay, since
    // Timing is disabled while a replay runs.
    CTimingDlg dlg(IDD_TIMING, this);
    dlg.m_nRate = m_nRate;
    dlg.m_nRateUnit = m_nRateUnit;
    dlg.m_nMaxPerSecond = m_doc.GetMaxUpdateRate();
    if (dlg.DoModal() != vantrel::IDOK) return;
    m_nRate = dlg.m_nRate;
    m_nRateUnit = dlg.m_nRateUnit;
    m_replayButton->setEnabled(m_doc.GetSampleCount() > 0 && m_nRate > 0);
}

void CFrameLoopDlg::reject() {
    // The dialog closes only through the document, which restores what it changed.
    if (m_doc.IsSampleRunActive()) return;
    m_doc.ToggleFrameLoop();
}

// Ignoring the event sends the window's close button through reject, so the document decides
// whether and how the dialog goes away.
void CFrameLoopDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

#pragma once
// The Multiple Samples dialog: a modeless window of the main window for one document. It
// starts and cancels a multi-sample run with its progress, steps through the stored samples,
// replays them at a chosen rate and deletes them. Every sample shown becomes the document's
// current frame and is analysed like a live frame, on the GUI thread.
#include <QDialog>
#include <QTimer>
#include <cstdint>

class CVantrelDoc;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QToolButton;

enum : unsigned {
    ID_MULTIPLE_SAMPLES = 33058, // Data Collection > Acquisition Mode > "&Multiple Samples..."
    IDD_FRAME_LOOP = 377,
};

// Adds the command's menu text to the command table (once, at start-up).
void RegisterSampleCommands();

class CFrameLoopDlg : public QDialog {
    Q_OBJECT
public:
    CFrameLoopDlg(CVantrelDoc& doc, QWidget* parent);
    ~CFrameLoopDlg() override;

    // The replay interval of a rate (per second, minute or hour), in whole milliseconds
    // (truncated); 0 for a rate of 0, which cannot be replayed.
    static std::uint32_t ReplayIntervalMs(unsigned nRate, int nRateUnit);

    // The document hands on the run's progress (stored so far, or post-processing) and end.
    void OnAcquisitionProgress(std::uintptr_t nStored, std::intptr_t bPostProcessing);
    void OnAcquisitionDone();

    // Buttons and the list, by what they do (tests press them).
    void OnFirst();
    void OnPrevious();
    void OnNext();
    void OnLast();
    void OnSelectSample(int nLine);
    void OnDelete();
    void OnAcquire();
    void OnCancelAcquisition();
    void OnReplay();
    void OnReplayTick();
    void StopReplay();
    void OnReplayTiming();
    bool IsReplaying() const { return m_replay.isActive(); }

    int m_nCurrent = 0; // the entry shown
    std::uint16_t m_nCapacity = 0;
    unsigned m_nRate = 0; // replay rate
    int m_nRateUnit = 0;  // 0 per second, 1 per minute, 2 per hour
    bool m_bBusy = false; // a show is running

    QSpinBox* CountEdit() const { return m_count; }
    QPushButton* AcquireButton() const { return m_acquire; }
    QPushButton* CancelButton() const { return m_cancel; }
    QProgressBar* Progress() const { return m_progress; }
    QLineEdit* StatusLine() const { return m_status; }
    QComboBox* SampleList() const { return m_list; }
    QToolButton* NavButton(int i) const { return m_nav[i]; } // first, previous, next, last
    QPushButton* DeleteButton() const { return m_delete; }
    QPushButton* ReplayButton() const { return m_replayButton; }
    QPushButton* StopButton() const { return m_stop; }
    QPushButton* TimingButton() const { return m_timing; }
    QPushButton* CloseButton() const { return m_close; }
    const QTimer& ReplayTimer() const { return m_replay; }

public slots:
    // Close and Escape close the dialog through the document.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FillSampleList();
    void ShowCurrentSample();
    void EnableNavigation();
    void SetStatus(const QString& text);
    void EndWaitCursors();
    void SetDefault(QPushButton* button);

    CVantrelDoc& m_doc;
    QSpinBox* m_count = nullptr;
    QPushButton* m_acquire = nullptr;
    QPushButton* m_cancel = nullptr;
    QProgressBar* m_progress = nullptr;
    QLineEdit* m_status = nullptr;
    QComboBox* m_list = nullptr;
    QToolButton* m_nav[4] = {};
    QPushButton* m_delete = nullptr;
    QPushButton* m_replayButton = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_timing = nullptr;
    QPushButton* m_close = nullptr;
    // The replay runs on the GUI thread: a timer expiry that comes while a show is still
    // running is not queued again, so at most one tick is outstanding and none pile up.
    QTimer m_replay;
    int m_nWaitCursors = 0;
};

#pragma once
// The progress of a long save or open: a window with a bar and Cancel that comes up once the
// work has taken half a second. Until then and while it shows the program's windows keep
// painting; the user can only cancel (the window is modal, and automation calls wait until
// the file is done).
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

class QDialog;
class QProgressBar;
class QWidget;

class CFileProgress {
public:
    // Tests: told every step in place of the window; false cancels.
    using Hook = std::function<bool(std::int64_t done, std::int64_t total)>;
    static constexpr int kShowAfterMs = 500;

    CFileProgress(QWidget* owner, bool saving, const QString& path, std::int64_t total);
    ~CFileProgress();
    CFileProgress(const CFileProgress&) = delete;
    CFileProgress& operator=(const CFileProgress&) = delete;

    void SetTotal(std::int64_t total) { m_total = total; }
    // `done` bytes of the total have been moved; false once the user has cancelled.
    bool Step(std::int64_t done);

    // A save or open with progress is under way: timed work that would write or read a file,
    // or change the document, waits until it is done.
    static bool Active();
    static void SetHook(Hook hook);

private:
    void Show();

    QPointer<QWidget> m_owner;
    QString m_text;
    std::int64_t m_total;
    QElapsedTimer m_clock;
    qint64 m_lastPumpMs = 0;
    QDialog* m_dialog = nullptr;
    QProgressBar* m_bar = nullptr;
    bool m_bCancelled = false;
};

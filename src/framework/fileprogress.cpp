#include "framework/fileprogress.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
int g_active = 0;
CFileProgress::Hook& TestHook() {
    static CFileProgress::Hook hook;
    return hook;
}
// The windows are painted again this often while the file is being moved.
constexpr qint64 kPumpMs = 30;
constexpr int kBarSteps = 1000;
} // namespace

CFileProgress::CFileProgress(QWidget* owner, bool saving, const QString& path, std::int64_t total)
    : m_owner(owner),
      m_text(
          (saving ? QStringLiteral("Saving %1...") : QStringLiteral("Opening %1...")).arg(QFileInfo(path).fileName())),
      m_total(total) {
    ++g_active;
    m_clock.start();
}

CFileProgress::~CFileProgress() {
    --g_active;
    if (m_dialog) {
        QApplication::restoreOverrideCursor();
        delete m_dialog;
    }
}

bool CFileProgress::Active() { return g_active > 0; }

void CFileProgress::SetHook(Hook hook) { TestHook() = std::move(hook); }

void CFileProgress::Show() {
    m_dialog = new QDialog(m_owner);
    m_dialog->setWindowTitle(QApplication::applicationDisplayName());
    m_dialog->setWindowModality(Qt::ApplicationModal);
    // Cancel is the one way out: no close, minimise or maximise buttons on its frame.
    m_dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(m_dialog);
    layout->addWidget(new QLabel(m_text, m_dialog));
    m_bar = new QProgressBar(m_dialog);
    m_bar->setRange(0, kBarSteps);
    m_bar->setMinimumWidth(m_dialog->fontMetrics().averageCharWidth() * 48);
    layout->addWidget(m_bar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, m_dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, m_dialog, [this] { m_bCancelled = true; });
    QObject::connect(m_dialog, &QDialog::rejected, m_dialog, [this] { m_bCancelled = true; });
    // The file's wait cursor is not the dialog's: Cancel can be pointed at.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    m_dialog->show();
}

bool CFileProgress::Step(std::int64_t done) {
    if (TestHook()) return TestHook()(done, m_total);
    const qint64 now = m_clock.elapsed();
    if (!m_dialog && now >= kShowAfterMs) Show();
    if (m_bar && m_total > 0) m_bar->setValue(int(std::clamp<std::int64_t>(done * kBarSteps / m_total, 0, kBarSteps)));
    if (now - m_lastPumpMs >= kPumpMs) {
        m_lastPumpMs = now;
        // Windows paint and timers run; the user's clicks wait for the dialog, which takes them
        // only once it shows. Automation calls wait for the file: they would change the document.
        QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeSocketNotifiers;
        if (!m_dialog) flags |= QEventLoop::ExcludeUserInputEvents;
        QApplication::processEvents(flags);
    }
    return !m_bCancelled;
}

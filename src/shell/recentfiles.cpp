/*
 * Most-recent-first list of paths, capped at m_nSize and saved as File1 to FileN.
 */
#include "shell/recentfiles.h"

#include "platform/core/settings.h"

namespace {
const QString kSection = QStringLiteral("Recent File List");
constexpr int kMaxPath = 260;
} // namespace

CRecentFileList::CRecentFileList(int size) : m_nSize(size) {}

void CRecentFileList::Add(const QString& path) {
    const QString p = path.left(kMaxPath);
    if (p.isEmpty()) return;
    // Removing first keeps each path once; with nine entries, a new one drops the oldest.
    m_files.removeAll(p);
    m_files.prepend(p);
    while (m_files.size() > m_nSize) m_files.removeLast();
}

void CRecentFileList::Remove(const QString& path) { m_files.removeAll(path); }

void CRecentFileList::Load() {
    m_files.clear();
    for (int i = 1; i <= m_nSize; ++i) {
        const QString f = vantrel::GetProfileString(kSection, QStringLiteral("File%1").arg(i)).left(kMaxPath);
        // Empty keys and repeats are skipped, so the list may be shorter than the size.
        if (!f.isEmpty() && !m_files.contains(f)) m_files << f;
    }
}

void CRecentFileList::Save() const {
    // Unused keys are written empty so that older entries do not come back.
    for (int i = 1; i <= m_nSize; ++i)
        vantrel::WriteProfileString(kSection, QStringLiteral("File%1").arg(i),
                                    i <= m_files.size() ? m_files[i - 1] : QString());
}

/*
 * Implements the document base's own share and the template glue. Timed view updates are kept in a
 * fixed array of UpdateClient entries, at most one per view, with each entry's IsDue deciding from
 * a millisecond clock whether its interval has run out. Update holds are a counter; LockUpdatesFor
 * adds one hold and a main-window timer whose expiry, routed back through OnTimer, releases it.
 * UpdateAllViews fans a hint out to every registered view but the sender. The template opens
 * documents through a host set once by the main frame.
 */
#include "framework/zelkdoc.h"

#include "framework/imageexport.h"
#include "framework/windowkinds.h"
#include "framework/windowtimers.h"
#include "framework/zelkview.h"
#include "platform/ui/messagebox.h"
#include "platform/core/msclock.h"
#include "platform/core/stringtable.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// File-scope hooks set by SetMain and SetHost; both stay nullptr until set, and every user checks
// for that.
CWindowTimers* g_mainTimers = nullptr;
CZelkTemplateHost* g_templateHost = nullptr;
} // namespace

CWindowTimers* CWindowTimers::Main() { return g_mainTimers; }
void CWindowTimers::SetMain(CWindowTimers* timers) { g_mainTimers = timers; }

// The interval is shortened by 5 ms above 9 ms, so a request of 100 gives 95, while anything of 9
// or less becomes 10.
UpdateClient::UpdateClient(bool enabled, unsigned intervalMs, CZelkView* view)
    : bEnabled(enabled ? 1 : 0), pView(view), nIntervalMs(intervalMs > 9 ? intervalMs - 5 : 10),
      nLastTick(vantrel::NowMs()) {}

// With a last tick of 1000 and an interval of 95, now 1094 is not due, now 1095 is due and becomes
// the last tick, and now 500 (a wrapped clock) is due at once.
bool UpdateClient::IsDue(std::uint32_t now) {
    if (!bEnabled) return false;
    // Unsigned difference: inside [last, last + interval) is not due; a wrapped clock is.
    if (now >= nLastTick && now - nLastTick < nIntervalMs) return false;
    nLastTick = now;
    return true;
}

CZelkDoc::CZelkDoc() = default;

CZelkDoc::~CZelkDoc() {
    for (UpdateClient*& c : m_updateClients) {
        delete c;
        c = nullptr;
    }
    // The timed hold's timer is stopped with the document, so its expiry cannot reach another
    // document's OnTimer.
    if (m_bHoldTimer && CWindowTimers::Main()) CWindowTimers::Main()->KillTimer(TIMER_UPDATE_LOCK);
}

void CZelkDoc::OnTimer(unsigned nTimerId) {
    if (nTimerId != TIMER_UPDATE_LOCK) return;
    if (CWindowTimers::Main()) CWindowTimers::Main()->KillTimer(TIMER_UPDATE_LOCK);
    // Releases the one hold LockUpdatesFor took, however often it restarted the timer.
    m_bHoldTimer = false;
    UnlockUpdates();
}

void CZelkDoc::ReplaceExtension(QString& path, const QString& extension) {
    // Only the last path component's dot counts: "/data/run.3/beam" is a name without one.
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // "run.dat" with "txt" becomes "run.txt", while "/data/run.3/beam" becomes
    // "/data/run.3/beam.txt"; with no slash both indexes can be -1, and a dot-less name gets a dot
    // appended.
    if (dot > slash) path.truncate(dot + 1);
    else path += u'.';
    path += extension;
}

namespace {
// Never writes past nSize bytes: with no size given, nothing is written at all.
void CopyOut(char* pBuf, int nSize, const char* text) {
    if (pBuf && nSize > 0) std::snprintf(pBuf, static_cast<size_t>(nSize), "%s", text);
}
} // namespace

void CZelkDoc::GetDateString(char* pBuf, int nSize) {
    const QDate d = QDate::currentDate();
    char work[20];
    // Month, day, four-digit year; the year is kept to four digits so the text always fits the
    // work buffer.
    std::snprintf(work, sizeof work, "%02d/%02d/%04d", d.month(), d.day(), d.year() % 10000);
    CopyOut(pBuf, nSize, work);
}

void CZelkDoc::GetTimeString(char* pBuf, int nSize) {
    const QTime t = QTime::currentTime();
    char work[20];
    std::snprintf(work, sizeof work, "%02d:%02d:%02d", t.hour(), t.minute(), t.second());
    CopyOut(pBuf, nSize, work);
}

QString* CZelkDoc::GetSensorName(QString* pOut) {
    // A null pOut is returned unchanged; otherwise the name is empty.
    if (pOut) pOut->clear();
    return pOut;
}
QString* CZelkDoc::GetEnergyDensityCaption(QString* pOut) {
    if (pOut) pOut->clear();
    return pOut;
}
QString* CZelkDoc::GetEnergyCaption(QString* pOut) {
    if (pOut) pOut->clear();
    return pOut;
}

void CZelkDoc::SetGlobalDataCollection(bool bOn) {
    // Switching off always goes through, switching on only while already collecting or while a
    // camera is present; views hear the new state as argument 1 or 0.
    if (m_bCollecting || !bOn || CheckCameraPresent()) {
        m_bCollecting = bOn;
        UpdateAllViews(nullptr, MakeHint(WM_COLLECTCHANGED, bOn ? 1 : 0));
    }
}

static_assert(MAX_UPDATE_CLIENTS >= unsigned(MAX_VIEW_WINDOWS), "every view window can be an update client");

bool CZelkDoc::RegisterUpdateClient(bool bEnabled, unsigned nIntervalMs, CZelkView* pView) {
    if (!CheckCameraPresent()) return false;
    // A view registering again replaces its old entry, so each view holds at most one entry.
    UnregisterUpdateClient(pView);
    if (m_nUpdateClients >= MAX_UPDATE_CLIENTS) return false;
    m_updateClients[m_nUpdateClients++] = new UpdateClient(bEnabled, nIntervalMs, pView);
    return true;
}

bool CZelkDoc::UnregisterUpdateClient(CZelkView* pView) {
    LockUpdates();
    bool removed = false;
    // Later entries are shifted down so registration order is kept and the used entries stay
    // contiguous at the front.
    for (unsigned i = 0; i < m_nUpdateClients; ++i) {
        if (m_updateClients[i] && m_updateClients[i]->pView == pView) {
            delete m_updateClients[i];
            for (unsigned j = i; j + 1 < m_updateClients.size(); ++j) m_updateClients[j] = m_updateClients[j + 1];
            m_updateClients.back() = nullptr;
            --m_nUpdateClients;
            removed = true;
            break;
        }
    }
    // A view that goes away must not stay among the due views of a running tick.
    auto end = std::remove(m_pendingViews.begin(), m_pendingViews.begin() + m_nPendingViews, pView);
    m_nPendingViews = static_cast<int>(end - m_pendingViews.begin());
    UnlockUpdates();
    return removed;
}

void CZelkDoc::LockUpdates() { ++m_nHold; }

void CZelkDoc::UnlockUpdates() {
    // The counter never goes below zero: an unbalanced unlock does nothing.
    if (m_nHold > 0) --m_nHold;
}

void CZelkDoc::LockUpdatesFor(unsigned nMs) {
    // Only the low 16 bits are used, so 70000 ms becomes 4464 ms.
    const unsigned period = nMs & 0xFFFF;
    // While a timed hold runs, another call restarts its timer without adding a second hold.
    if (!m_bHoldTimer) LockUpdates();
    CWindowTimers* timers = CWindowTimers::Main();
    if (!timers || !timers->SetTimer(TIMER_UPDATE_LOCK, period)) vantrel::FatalAppExit(vantrel::LoadString(10304));
    m_bHoldTimer = true;
}

bool CZelkDoc::SaveScreenCapture(const QString& path, int type, int quality) {
    if (type < IMAGE_BMP || type > IMAGE_PNG || m_views.empty()) return false;
    QWidget* mainWindow = m_views.front()->window();
    // The capture is of the first view's top-level window, raised so it is on top when taken.
    mainWindow->raise();
    return SaveWidgetImage(mainWindow, path, type, quality);
}

void CZelkDoc::AddView(CZelkView* view) {
    // A null or already added view is ignored, so each view is listed and attached once.
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end()) {
        m_views.push_back(view);
        view->SetDocument(this);
    }
}

void CZelkDoc::RemoveView(CZelkView* view) {
    // The view's document pointer is left as it is.
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void CZelkDoc::UpdateAllViews(CZelkView* sender, std::intptr_t hint) {
    // A view may close itself in its handler: walk a copy.
    const std::vector<CZelkView*> views = m_views;
    // A view removed by an earlier handler is skipped, not called.
    for (CZelkView* v : views)
        if (v != sender && std::find(m_views.begin(), m_views.end(), v) != m_views.end()) v->OnUpdate(sender, hint);
}

CZelkMultiDocTemplate::CZelkMultiDocTemplate(unsigned stringId, QString docString, DocumentFactory makeDocument,
                                             ViewFactory makeView)
    : m_nStringId(stringId), m_docString(std::move(docString)), m_makeDocument(std::move(makeDocument)),
      m_makeView(std::move(makeView)) {}

CZelkDoc* CZelkMultiDocTemplate::OpenDocumentFile(const QString& path, bool makeVisible) {
    CZelkTemplateHost* host = g_templateHost;
    if (!host) return nullptr;
    // Only a call with no path and makeVisible false may return the current document; when there
    // is none the host opens a visible one.
    if (path.isEmpty() && !makeVisible) {
        if (CZelkDoc* doc = host->GetCurrentDocument()) return doc;
        makeVisible = true;
    }
    return host->OpenDocumentWithTemplate(*this, path, makeVisible);
}

QString CZelkMultiDocTemplate::GetDocString(int index) const {
    const QStringList parts = m_docString.split(u'\n');
    // With a template string "A\nB\nC", index 1 gives "B" and index 5 gives an empty string.
    return index >= 0 && index < parts.size() ? parts[index] : QString();
}

void CZelkMultiDocTemplate::SetHost(CZelkTemplateHost* host) { g_templateHost = host; }
CZelkTemplateHost* CZelkMultiDocTemplate::Host() { return g_templateHost; }

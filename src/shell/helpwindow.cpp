/*
 * Maps help context ids to pages of the compiled-in help and shows them in one help window:
 * HelpUrlForContext builds the URL and CHelpWindow loads it.
 */
#include "shell/helpwindow.h"

#include <QFile>
#include <QHash>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

const QHash<unsigned, QString>& ContextMap() {
    // Built once on first use and kept for the program's life; a missing resource gives an empty
    // map, so every id falls back to its range page.
    static const QHash<unsigned, QString> map = [] {
        QHash<unsigned, QString> m;
        QFile f(QStringLiteral(":/help/contexts.tsv"));
        if (!f.open(QIODevice::ReadOnly)) return m;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> cols = line.trimmed().split('\t');
            if (cols.size() != 2 || line.startsWith('#')) continue;
            bool ok = false;
            // Base 0 accepts 0x-prefixed hex as well as decimal; a later line with the same id
            // replaces the earlier one.
            const unsigned id = cols[0].toUInt(&ok, 0);
            if (ok) m.insert(id, QString::fromUtf8(cols[1]));
        }
        return m;
    }();
    return map;
}

} // namespace

QUrl HelpUrlForContext(unsigned contextId) {
    QString page = ContextMap().value(contextId);
    if (page.isEmpty()) {
        if (contextId >= 0x10000 && contextId < 0x20000) page = QStringLiteral("commands.html");
        else if (contextId >= 0x20000 && contextId <= 0x30000) page = QStringLiteral("dialogs.html");
        else page = QStringLiteral("index.html");
    }
    QUrl url(QStringLiteral("qrc:/help/") + page);
    // For example, 0x10005 with no map entry gives qrc:/help/commands.html#ctx-10005; a page named
    // with its own #anchor keeps it, and id 0 gets no anchor.
    if (contextId != 0 && !url.hasFragment()) url.setFragment(QStringLiteral("ctx-%1").arg(contextId, 0, 16));
    return url;
}

CHelpWindow::CHelpWindow(QWidget* parent) : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this)) {
    setWindowTitle(QStringLiteral("Vantrel Help"));
    m_browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(720, 560);
}

void CHelpWindow::ShowPage(const QUrl& url) {
    m_browser->setSource(url);
    show();
    raise();
    activateWindow();
}

QUrl CHelpWindow::CurrentPage() const { return m_browser->source(); }

// The values the program reads from its settings store: a view window's stored rectangle, a
// window's toolbar layout ("BarState"), and the preference and analysis sections as a whole
// settings file. The first byte picks which.
#include "fuzzsupport.h"

#include "document/analysis/analysisprefs.h"
#include "document/vantreldocdata.h"
#include "framework/barstate.h"
#include "framework/preferences.h"
#include "framework/zelkview.h"
#include "platform/core/settings.h"

#include <QFile>
#include <QMainWindow>
#include <QSettings>
#include <QToolBar>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(true);
    if (size < 1) return 0;
    const QByteArray value(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
    case 0: {
        RECT rc{};
        int show = 0;
        CZelkView::ParseWindowRect(QString::fromLatin1(value), &rc, &show);
        break;
    }
    case 1: {
        // A window like the program's: one named toolbar on top.
        static QMainWindow* window = [] {
            auto* w = new QMainWindow;
            auto* bar = new QToolBar(w);
            bar->setObjectName(QStringLiteral("LocalToolBar4"));
            w->addToolBar(Qt::TopToolBarArea, bar);
            w->resize(400, 300);
            return w;
        }();
        RestoreBarState(window, value);
        break;
    }
    default: {
        // The whole store: the file the settings object reads, then every reader of it.
        const QString path = vantrel::OpenSettings()->fileName();
        {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
            file.write(value);
        }
        (void)ReadPreferences();
        (void)ReadLastDataFile();
        (void)ReadStaleBackupName();
        CVantrelDocLSData record;
        GaugePreferences gauges;
        ReadAnalysisPreferences(record, gauges);
        ReadBackgroundPreference(record);
        break;
    }
    }
    return 0;
}

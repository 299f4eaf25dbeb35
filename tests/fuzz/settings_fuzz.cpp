// The values the program reads from its settings store: a view window's stored rectangle, a
// window's toolbar layout ("BarState"), a whole settings file through every reader of its
// sections (preferences, analysis defaults, [TARGET], [M2], [BEAMDATA], [SimulatedCamera], the
// camera interface list, the recent-file list, the peak gauges' places), and a camera
// interface list as text. The first byte picks which.
#include "fuzzsupport.h"

#include "document/analysis/analysisprefs.h"
#include "document/propagation/peakgauge.h"
#include "platform/camerakit/camerakit.h"
#include "platform/camerakit/kitsettings.h"
#include "shell/recentfiles.h"
#include "views/beamstats/beamdataview.h"
#include "views/kfactor/m2view.h"
#include "views/target/targetview.h"
#include "document/vantreldocdata.h"
#include "framework/barstate.h"
#include "framework/preferences.h"
#include "framework/zelkview.h"
#include "platform/core/settings.h"

#include <QFile>
#include <QPoint>
#include <QRect>
#include <cmath>
#include <QMainWindow>
#include <QSettings>
#include <QToolBar>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(true);
    if (size < 1) return 0;
    const QByteArray value(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (data[0] % 4) {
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
    case 3: (void)camerakit::ParseInterfaceList(value.toStdString()); break;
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
        CTargetData target;
        ReadTargetSettings(&target);
        if (target.m_nZoom < 0 || target.m_nZoom > 6 || !std::isfinite(target.m_fCenterX)) __builtin_trap();
        (void)ReadM2Wavelength();
        CBeamDataData beam;
        ReadBeamDataSettings(&beam);
        (void)camerakit::ReadSimulatedCameraSettings();
        {
            // The store's list, not the one the environment of the fuzz run gives.
            const QByteArray env = qgetenv("VANTREL_CAMERA_INTERFACES");
            qunsetenv("VANTREL_CAMERA_INTERFACES");
            (void)camerakit::ParseInterfaceList(camerakit::ReadInterfaceSetting());
            if (!env.isNull()) qputenv("VANTREL_CAMERA_INTERFACES", env);
        }
        CRecentFileList recent;
        recent.Load();
        for (const char* section : {"SaturationMsg", "SaturationMsgSummary"}) {
            const std::optional<QPoint> stored = ParseGaugePosition(vantrel::GetProfileString(
                QString::fromLatin1(section), QStringLiteral("WNDRECT"), QStringLiteral("0 0")));
            if (stored) (void)PlaceOnScreen(*stored, QSize(200, 120), {QRect(0, 0, 1600, 1000)});
            else (void)DefaultGaugePlace(QSize(200, 120), QRect(0, 0, 1600, 1000), QRect());
        }
        break;
    }
    }
    return 0;
}

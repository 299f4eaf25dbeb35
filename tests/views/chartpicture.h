#pragma once
// A chart window's picture as the window draws it (its kept frame with the sets drawn over it)
// and as Qt Charts draws the same chart whole: the pixels where the two differ.

#include "views/common/chart2d.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QImage>
#include <QPoint>
#include <QScreen>
#include <QWidget>
#include <string>

// What the screen shows of the top-level `window`, in device pixels. The offscreen platform's
// screen is the window's backing store, and at a device pixel ratio other than 1 its grab of a
// window is cut to the window's size in window pixels: there the store is read itself.
inline QImage ShownOnScreen(QWidget* window) {
    QImage shown = window->screen()->grabWindow(window->winId()).toImage();
    const QSize device = window->size() * window->devicePixelRatioF();
    if (shown.size() != device && window->backingStore())
        if (auto* store = dynamic_cast<QImage*>(window->backingStore()->paintDevice()))
            shown = store->copy(QRect(QPoint(0, 0), device));
    return shown.convertToFormat(QImage::Format_RGB32);
}

struct PictureDifference {
    int pixels = 0;
    QPoint first{-1, -1};
    std::string Describe() const {
        return std::to_string(pixels) + " pixels differ, the first at (" + std::to_string(first.x()) + ", " +
               std::to_string(first.y()) + ")";
    }
};

// The window grabbed once with each drawing; the chart is left drawing itself. Pending layouts
// and scene changes are delivered before each grab, as the event loop delivers them before a
// paint.
inline PictureDifference CompareChartDrawings(QWidget* window, CChart2D* chart, QImage* own = nullptr) {
    const auto grab = [&] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    chart->SetChartsDrawing(false);
    const QImage mine = grab();
    chart->SetChartsDrawing(true);
    const QImage theirs = grab();
    chart->SetChartsDrawing(false);
    if (own) *own = mine;
    if (qEnvironmentVariableIsSet("CHART_PICTURE_DUMP")) {
        mine.save(qEnvironmentVariable("CHART_PICTURE_DUMP") + QStringLiteral("-own.png"));
        theirs.save(qEnvironmentVariable("CHART_PICTURE_DUMP") + QStringLiteral("-charts.png"));
    }
    PictureDifference d;
    if (mine.size() != theirs.size()) {
        d.pixels = -1;
        return d;
    }
    for (int y = 0; y < mine.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(mine.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(theirs.constScanLine(y));
        for (int x = 0; x < mine.width(); ++x)
            if (a[x] != b[x]) {
                if (d.pixels++ == 0) d.first = {x, y};
            }
    }
    return d;
}

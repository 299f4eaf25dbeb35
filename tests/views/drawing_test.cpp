// The views' direct writes into their devices against the painter's own drawing, pixel for
// pixel, at device pixel ratios 1, 1.25, 1.5 and 2: into images of each ratio the window is
// rendered into (at whole and half device pixel offsets), and on the screen the tests run on
// (CTest runs them at scale factors 1, 1.5 and 2, on the offscreen platform and under Xvfb).
#include "livefakedoc.h"
#include "views/common/directpaint.h"
#include "views/live/liveview.h"

#include "framework/commands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using livetest::FakeDoc;

// Differing pixels of two pictures of one size (alpha aside).
int Differences(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) n += (x.pixel(c, r) & 0xFFFFFF) != (y.pixel(c, r) & 0xFFFFFF);
    return n;
}

// While alive, the views draw with the painter only.
struct PainterOnly {
    PainterOnly() { directpaint::SetEnabled(false); }
    ~PainterOnly() { directpaint::SetEnabled(true); }
};

// `widget` rendered at `offset` (window pixels) into an image of `ratio` device pixels per pixel,
// of `format`, a margin round it.
QImage Rendered(QWidget& widget, qreal ratio, QPoint offset, QImage::Format format) {
    const QSize size = (QSizeF(widget.size() + QSize(6, 6)) * ratio).toSize();
    QImage image(size, format);
    image.setDevicePixelRatio(ratio);
    image.fill(qRgb(200, 10, 30));
    widget.render(&image, offset);
    return image;
}

// Every pixel of the placement shows the index its device pixel's centre lies in, as the
// painter's scaled drawing does; whole ratios at whole offsets give plain repeats.
TEST(DirectPaint, SamplesAreThePaintersAtEveryRatio) {
    for (const qreal ratio : {1.0, 1.25, 1.5, 2.0})
        for (const qreal start : {0.0, 3.0, 4.5, 0.25}) {
            const int n = 37;
            int first = 0;
            const std::vector<int> samples = directpaint::Samples(n, ratio, start, &first);
            // What the painter shows, drawn in a picture of indices.
            QImage indices(n, 1, QImage::Format_RGB32);
            for (int i = 0; i < n; ++i) indices.setPixel(i, 0, 0xff000000u | QRgb(i * 5));
            QImage device(int(std::ceil(start + n * ratio)) + 4, 3, QImage::Format_ARGB32_Premultiplied);
            device.fill(Qt::transparent);
            {
                QPainter q(&device);
                q.setTransform(QTransform::fromTranslate(start, 0).scale(ratio, ratio));
                q.drawImage(QPointF(0, 0), indices);
            }
            const std::string what = "ratio " + std::to_string(ratio) + " start " + std::to_string(start);
            for (int x = 0; x < device.width(); ++x) {
                const QRgb shown = device.pixel(x, 0);
                const int k = x - first;
                if (qAlpha(shown) == 0) {
                    EXPECT_TRUE(k < 0 || k >= int(samples.size())) << what << " x " << x;
                    continue;
                }
                ASSERT_TRUE(k >= 0 && k < int(samples.size())) << what << " x " << x;
                EXPECT_EQ(int(shown & 0xffffff), samples[std::size_t(k)] * 5) << what << " x " << x;
            }
            if (ratio == std::floor(ratio) && start == std::floor(start)) {
                for (std::size_t k = 0; k < samples.size(); ++k) ASSERT_EQ(samples[k], int(k / std::size_t(ratio)));
            }
        }
}

// A video window on a frame of varied counts, with its overlays, partly scrolled.
struct LiveWindow {
    FakeDoc doc;
    CLiveView view;
    LiveWindow() {
        doc.Resize(90, 70);
        std::uint32_t x = 11;
        for (auto& v : doc.pixels) v = std::uint16_t((x = x * 1664525u + 1013904223u) >> 20);
        doc.area = {10, 8, 70, 55};
        doc.cross = {25, 20};
        doc.roi = {5, 5, 40, 30};
        doc.flatTop = true;
        view.SetDocument(&doc);
        view.m_bAutoPosition = 0;
        view.m_nPalette = PAL_RAINBOW;
        view.resize(64, 48);
        view.CreateImage();
        view.SetZoom(1.0f);
        view.m_nScrollX = 9;
        view.m_nScrollY = 7;
        view.RefreshImage();
    }
};

TEST(DirectPaint, VideoWindowShowsWhatThePainterShowsAtEveryRatio) {
    LiveWindow w;
    for (const bool overlays : {true, false}) {
        w.view.m_bShowCrossHairs = w.view.m_bShowBeamArea = w.view.m_bShowEnergyRoi = overlays;
        for (const qreal ratio : {1.0, 1.25, 1.5, 2.0})
            for (const QPoint offset : {QPoint(0, 0), QPoint(3, 1)})
                for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
                    w.view.RefreshImage();
                    const int fills = directpaint::Fills();
                    const QImage direct = Rendered(w.view, ratio, offset, format);
                    ASSERT_GT(directpaint::Fills(), fills) << "ratio " << ratio;
                    QImage plain;
                    {
                        PainterOnly only;
                        plain = Rendered(w.view, ratio, offset, format);
                    }
                    EXPECT_EQ(Differences(direct, plain), 0) << "ratio " << ratio << " offset " << offset.x()
                                                             << " format " << format << " overlays " << overlays;
                }
    }
}

// The window shown on the screen, painted by the event loop into its backing store at the
// screen's ratio, shows what the painter's drawing of it shows, with a widget lying over it.
TEST(DirectPaint, VideoWindowOnTheScreenShowsWhatThePainterShows) {
    LiveWindow w;
    w.view.resize(80, 60);
    auto* cover = new QWidget(&w.view);
    cover->setAutoFillBackground(true);
    QPalette palette = cover->palette();
    palette.setColor(QPalette::Window, Qt::red);
    cover->setPalette(palette);
    cover->setGeometry(31, 17, 21, 13);
    cover->show();
    w.view.show();
    for (int i = 0; i < 200 && !(w.view.windowHandle() && w.view.windowHandle()->isExposed()); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    ASSERT_TRUE(w.view.windowHandle()->isExposed());
    const auto screen = [&] {
        w.view.RefreshImage();
        w.view.repaint();
        QCoreApplication::processEvents();
        return w.view.screen()->grabWindow(w.view.winId()).toImage();
    };
    for (const QPoint cross : {QPoint(25, 20), QPoint(31, 24)}) {
        w.doc.cross = {cross.x(), cross.y()};
        const int fills = directpaint::Fills();
        const QImage direct = screen();
        ASSERT_GT(directpaint::Fills(), fills);
        QImage plain;
        {
            PainterOnly only;
            plain = screen();
        }
        ASSERT_FALSE(direct.isNull());
        // The offscreen platform's grab is scaled down to window pixels at other ratios: only
        // the render into images above compares its device pixels there.
        if (direct.width() != qRound(w.view.width() * w.view.devicePixelRatioF()))
            GTEST_SKIP() << "the platform's grab is not at the screen's resolution";
        EXPECT_EQ(Differences(direct, plain), 0) << "ratio " << w.view.devicePixelRatioF();
        // The grab holds the screen's pixels, whatever ratio it is tagged with.
        const qreal r = qreal(direct.width()) / w.view.width();
        EXPECT_EQ(direct.pixel(int(40 * r), int(22 * r)) & 0xFFFFFF, 0xFF0000u) << "ratio " << r;
    }
}

} // namespace

#include "viewsection.h"
#include "views/target/targetview.h"
#include "views/target/valuetable.h"
#include "views/common/paintcache.h"
#include "views/timestat/timestatview.h"

#include "framework/updatecodes.h"
#include "framework/windowtimers.h"
#include "framework/zelkdoc.h"
#include "platform/core/settings.h"
#include "support/testsupport.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

class TargetDoc : public CZelkDoc {
public:
    float centroid[2] = {5000.0f, 5000.0f};
    bool found = true;
    int angleUnits = 0;
    std::vector<unsigned> intervals;
    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    bool CheckCameraPresent() override { return true; }
    std::uint16_t GetMaxUpdateRate() override { return 10; }
    float GetCentroidUm(int a) override { return centroid[a & 1]; }
    bool HasBeamResults() override { return found; }
    float GetClipWidthUm(int, std::uint16_t) override { return 400.0f; }
    std::int16_t GetAngleUnits() override { return static_cast<std::int16_t>(angleUnits); }
    bool RegisterUpdateClient(bool enabled, unsigned ms, CZelkView* view) override {
        intervals.push_back(ms);
        return CZelkDoc::RegisterUpdateClient(enabled, ms, view);
    }
};

struct NoTimers : CWindowTimers {
    NoTimers() { SetMain(this); }
    ~NoTimers() override { SetMain(nullptr); }
    bool SetTimer(unsigned, unsigned) override { return true; }
    void KillTimer(unsigned) override {}
};

struct Window {
    NoTimers timers;
    TargetDoc doc;
    CTargetView* view = new CTargetView;
    // found: whether the document has found a beam when the window opens (if not, its
    // centroid reads 0).
    explicit Window(bool found = true) {
        doc.found = found;
        if (!found) doc.centroid[0] = doc.centroid[1] = 0.0f;
        RegisterTargetCommands();
        view->SetDocument(&doc);
        doc.AddView(view);
        view->resize(400, 460);
        view->show();
        view->OnInitialUpdate();
    }
    ~Window() {
        doc.RemoveView(view);
        delete view;
    }
    void At(float x, float y) {
        doc.centroid[0] = x;
        doc.centroid[1] = y;
        view->OnNewData();
    }
    // Under a display server the window paints (and makes its pictures) only once it is
    // exposed, which comes from the server some time after show(); on offscreen at once.
    bool WaitUntilExposed() {
        for (int i = 0; i < 200 && !(view->windowHandle() && view->windowHandle()->isExposed()); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        QCoreApplication::processEvents();
        return view->windowHandle() && view->windowHandle()->isExposed();
    }
};

constexpr qsizetype kRecordAt = 6 + 6 + 60 + 6;

} // namespace

TEST(TargetReadouts, FormatsSignsAndAngles) {
    Window w;
    w.At(5000.0f - 50.0f, 5050.0f);
    EXPECT_EQ(w.view->CellText(0, 0), QStringLiteral("-50.00"));
    EXPECT_EQ(w.view->CellText(0, 1), QStringLiteral(" 50.0"));
    EXPECT_EQ(w.view->CellText(0, 2), QStringLiteral("70.71"));
    w.At(5000.0f + 19.99f, 5000.0f);
    EXPECT_EQ(w.view->CellText(0, 0), QStringLiteral("19.99"));
    // The maximum keeps its sign.
    EXPECT_EQ(w.view->CellText(1, 0), QStringLiteral("-50.00"));
    EXPECT_NEAR(w.view->GetRelativePosition(0), 19.99f, 1e-3f);
    EXPECT_EQ(w.view->GetRelativePosition(2), 0.0f);
    // No angle at 1 mm or less; at 1.001 mm there is one.
    EXPECT_TRUE(w.view->CellText(0, 3).isEmpty());
    w.view->m_fDistance = 1.001f;
    w.At(5010.0f, 5000.0f);
    EXPECT_FALSE(w.view->CellText(0, 3).isEmpty());
    // Degrees: 10 mrad shows 0.57.
    w.view->m_fDistance = 1000.0f;
    w.doc.angleUnits = 1;
    w.At(5000.0f + 10000.05f, 5000.0f);
    EXPECT_EQ(w.view->CellText(0, 3), QStringLiteral(" 0.57"));
    EXPECT_NEAR(w.view->m_fAngle, 10.0f, 0.01f);
    w.doc.angleUnits = 2;
    w.At(5000.0f + 21821.4f, 5000.0f); // about 1.25 degrees at 1 m
    EXPECT_TRUE(QRegularExpression(QString::fromUtf8("^1°1[45]'\\d\\d\"$")).match(w.view->CellText(0, 3)).hasMatch())
        << w.view->CellText(0, 3).toStdString();
}

// Each value cell is a text of its own to assistive technology, named by its row's and
// column's headings, its value the text it shows.
TEST(TargetReadouts, EachValueCellHasAnAccessibleNameAndValue) {
    Window w;
    w.At(5000.0f - 50.0f, 5050.0f);
    auto* values = w.view->findChild<CValueTable*>();
    ASSERT_NE(values, nullptr);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(values);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->childCount(), 8);
    const struct {
        int cell;
        QString name, value;
    } cases[] = {
        {0, QString::fromUtf8("Rel. Cur. Pos., Horiz. (µm)"), QStringLiteral("-50.00")},
        {1, QString::fromUtf8("Rel. Cur. Pos., Vert. (µm)"), QStringLiteral("50.0")},
        {6, QString::fromUtf8("Rel. Max. Pos., Radius (µm)"), QStringLiteral("70.71")},
    };
    for (const auto& c : cases) {
        QAccessibleInterface* cell = table->child(c.cell);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->role(), QAccessible::StaticText);
        EXPECT_EQ(cell->text(QAccessible::Name), c.name);
        EXPECT_EQ(cell->text(QAccessible::Value), c.value);
        EXPECT_EQ(cell->parent(), table);
        EXPECT_EQ(table->indexOfChild(cell), c.cell);
        const QPoint centre = values->mapToGlobal(values->CellRect(c.cell).center());
        EXPECT_EQ(table->childAt(centre.x(), centre.y()), cell);
    }
    // A new value is what the cell reads.
    w.At(5000.0f + 19.99f, 5000.0f);
    EXPECT_EQ(table->child(0)->text(QAccessible::Value), QStringLiteral("19.99"));
}

// A window opened before the first analysed frame, whose document still reads a centroid of 0,
// takes its first sample from the first frame that found the beam.
TEST(TargetReadouts, NoSampleIsTakenBeforeABeamIsFound) {
    Window w(false);
    w.view->OnNewData();
    EXPECT_EQ(w.view->m_fMaxX, 0.0f);
    EXPECT_EQ(w.view->m_fMaxRadius, 0.0f);
    w.doc.found = true;
    w.At(5030.0f, 4980.0f);
    EXPECT_EQ(w.view->m_fMaxX, 30.0f);
    EXPECT_EQ(w.view->m_fMaxY, -20.0f);
}

// A reset of the views (a turn or flip of the frame among them) starts the averaged position and
// the maxima again from the frame the document holds now.
TEST(TargetReadouts, AResetOfTheViewsStartsAgainFromTheCurrentFrame) {
    Window w;
    for (int i = 0; i < 4; ++i) w.At(5030.0f, 4980.0f);
    w.doc.centroid[0] = 4900.0f;
    w.doc.centroid[1] = 5100.0f;
    w.view->OnMessage(WM_RESETVIEWS, 2, 0);
    EXPECT_EQ(w.view->GetRelativePosition(0), -100.0f);
    EXPECT_EQ(w.view->GetRelativePosition(1), 100.0f);
    EXPECT_EQ(w.view->m_fMaxX, -100.0f);
    EXPECT_EQ(w.view->m_fMaxY, 100.0f);
}

TEST(TargetReadouts, CenterClearsTheAxisMaximaButNotTheRadius) {
    Window w;
    w.At(5030.0f, 4980.0f);
    w.At(5010.0f, 4990.0f);
    const float radius = w.view->m_fMaxRadius;
    ASSERT_EQ(w.view->m_fMaxX, 30.0f);
    w.view->OnCenter();
    EXPECT_EQ(w.view->m_fCenterX, 5010.0f);
    // The axis maxima start again from the current position; the radius maximum stays.
    EXPECT_EQ(w.view->m_fMaxX, 10.0f);
    EXPECT_EQ(w.view->m_fMaxY, -10.0f);
    EXPECT_EQ(w.view->m_fMaxRadius, radius);
    EXPECT_EQ(w.view->Marker().x, 0);
}

TEST(TargetReadouts, TheTableEndsInsideTheWindowAtEverySize) {
    Window w;
    for (const QSize size : {QSize(260, 300), QSize(400, 460), QSize(418, 440), QSize(800, 860)}) {
        w.view->resize(size);
        QCoreApplication::processEvents();
        int boxed = 0;
        for (const QLabel* label : w.view->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            if (label->frameShape() != QFrame::Box) continue;
            ++boxed;
            EXPECT_LE(label->geometry().right(), w.view->width() - 1)
                << label->text().toStdString() << " at " << size.width() << " x " << size.height();
        }
        // The heads and the zoom title; the value cells, under the heads, end with the last.
        EXPECT_GE(boxed, 5);
        const auto* values = w.view->findChild<CValueTable*>();
        ASSERT_NE(values, nullptr);
        EXPECT_EQ(values->Count(), 8);
        EXPECT_LE(values->geometry().right(), w.view->width() - 1) << size.width() << " x " << size.height();
    }
}

TEST(TargetPoints, DuplicatesAreStoredOnceAndTheSetGrowsBy1024) {
    CPointSet set;
    EXPECT_TRUE(set.Add(3, 4));
    EXPECT_TRUE(set.Add(3, 4));
    EXPECT_EQ(set.GetCount(), 1u);
    for (int i = 1; i < 1024; ++i) set.Add(i, -i);
    EXPECT_EQ(set.GetCount(), 1024u);
    EXPECT_EQ(set.GetCapacity(), 2048u);
    CPointSet::Point p{};
    EXPECT_TRUE(set.GetAt(0, &p));
    EXPECT_EQ(p.x, 3);
    EXPECT_FALSE(set.GetAt(1024, &p));
}

TEST(TargetFile, RecordAndPointsRoundTripAndBadValuesFail) {
    Window w;
    w.view->OnCommand(ID_TARGET_ACCUMULATE);
    for (int i = 0; i < 50; ++i) w.At(5000.0f + float(i), 5000.0f - float(i));
    ASSERT_EQ(w.view->Points().GetCount(), 50u);
    const QByteArray section = viewsection::Save(*w.view);
    ASSERT_EQ(section.size(), kRecordAt + 356 + 50 * 8);
    std::uint32_t count = 0;
    std::memcpy(&count, section.constData() + kRecordAt + 88, 4);
    EXPECT_EQ(count, 50u);

    Window w2;
    ASSERT_TRUE(viewsection::Load(*w2.view, section));
    EXPECT_EQ(w2.view->Points().GetCount(), 50u);
    EXPECT_EQ(w2.view->m_bAccumulate, 1);

    struct Case {
        const char* what;
        int offset;
        std::uint32_t value;
    };
    const float nan = std::nanf("");
    std::uint32_t nanBits = 0;
    std::memcpy(&nanBits, &nan, 4);
    const Case cases[] = {{"zoom 7", 32, 7},
                          {"zoom -1", 32, 0xFFFFFFFFu},
                          {"plot width 0", 56, 0},
                          {"rate unit 3", 18, 3},
                          {"centre NaN", 36, nanBits},
                          {"more points than held", 88, 51},
                          {"huge point count", 88, 0x40000000u}};
    for (const Case& c : cases) {
        QByteArray bad = section;
        std::memcpy(bad.data() + kRecordAt + c.offset, &c.value, 4);
        const std::uint16_t crc = CDataCrc16::CalcCrc16(bad.constData() + kRecordAt, 356);
        std::memcpy(bad.data() + kRecordAt - 2, &crc, 2);
        Window w3;
        const float centre = w3.view->m_fCenterX;
        EXPECT_FALSE(viewsection::Load(*w3.view, bad)) << c.what;
        EXPECT_EQ(w3.view->m_fCenterX, centre) << c.what;
        EXPECT_EQ(w3.view->Points().GetCount(), 0u) << c.what;
    }
}

TEST(TargetFile, DefaultsFileIsSixteenBytesAndAShortOneKeepsTheValues) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.trg"));
    const float values[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    ASSERT_TRUE(WriteTargetDefaults(path, values));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_EQ(bytes.size(), 16);
    EXPECT_EQ(std::memcmp(bytes.constData(), values, 16), 0);
    float read[4] = {};
    ASSERT_TRUE(ReadTargetDefaults(path, read));
    EXPECT_EQ(read[3], 4.5f);
    float kept[4] = {9, 9, 9, 9};
    EXPECT_FALSE(ReadTargetDefaults(bytes.left(15), kept));
    EXPECT_EQ(kept[0], 9.0f);
    EXPECT_FALSE(ReadTargetDefaults(dir.filePath(QStringLiteral("missing.trg")), kept));
    // A save that cannot be written leaves the earlier file as it was.
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    EXPECT_FALSE(WriteTargetDefaults(dir.filePath(QStringLiteral("sub")), values));
    EXPECT_FALSE(WriteTargetDefaults(dir.filePath(QStringLiteral("nofolder/x.trg")), values));
}

TEST(TargetSettings, RegistryTextsAreTakenOnlyWhenLongerThanTwoCharacters) {
    vantrel::WriteProfileString(QStringLiteral("TARGET"), QStringLiteral("DISTANCE"), QStringLiteral("12"));
    vantrel::WriteProfileInt(QStringLiteral("TARGET"), QStringLiteral("PLOT_WIDTH"), 9);
    {
        CTargetView v;
        EXPECT_EQ(v.m_fDistance, 0.0f);
        EXPECT_EQ(v.m_nZoom, 6);
        EXPECT_EQ(v.m_fPlotWidth, 5000.0f);
        vantrel::WriteProfileString(QStringLiteral("TARGET"), QStringLiteral("DISTANCE"), QStringLiteral("12.0"));
        vantrel::WriteProfileInt(QStringLiteral("TARGET"), QStringLiteral("PLOT_WIDTH"), 2);
        CTargetView v2;
        EXPECT_EQ(v2.m_fDistance, 12.0f);
        EXPECT_EQ(v2.m_fPlotWidth, 200.0f);
        // The leading number, as the C library reads it; a text without one is 0.
        vantrel::WriteProfileString(QStringLiteral("TARGET"), QStringLiteral("DISTANCE"), QStringLiteral("12.5mm"));
        vantrel::WriteProfileString(QStringLiteral("TARGET"), QStringLiteral("CENTER_SLIT1"),
                                    QStringLiteral(" 4e3 um"));
        vantrel::WriteProfileString(QStringLiteral("TARGET"), QStringLiteral("ZERO_SLIT1"), QStringLiteral("none"));
        vantrel::WriteProfileString(QStringLiteral("TARGET"), QStringLiteral("ZERO_SLIT2"), QStringLiteral("inf"));
        CTargetView v3;
        EXPECT_EQ(v3.m_fDistance, 12.5f);
        EXPECT_EQ(v3.m_fCenterX, 4000.0f);
        EXPECT_EQ(v3.m_fZeroX, 0.0f);
        EXPECT_EQ(v3.m_fZeroY, 5000.0f); // no finite number: the default stays
    }
    for (const char* key : {"DISTANCE", "CENTER_SLIT1", "ZERO_SLIT1", "ZERO_SLIT2"})
        vantrel::WriteProfileString(QStringLiteral("TARGET"), QString::fromLatin1(key), QString());
    vantrel::WriteProfileInt(QStringLiteral("TARGET"), QStringLiteral("PLOT_WIDTH"), 6);
}

TEST(TargetSettings, TheDistanceFieldReadsItsLeadingNumber) {
    Window w;
    auto* edit = w.view->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    const struct {
        const char* text;
        float mm;
    } cases[] = {{"12.5mm", 12.5f}, {"  250 mm", 250.0f}, {"1e3", 1000.0f}, {"-3.5", -3.5f},
                 {"mm", 0.0f},      {"", 0.0f},           {"nan", 0.0f}};
    for (const auto& c : cases) {
        w.view->m_fDistance = 99.0f;
        edit->setText(QString::fromLatin1(c.text));
        emit edit->textEdited(edit->text());
        w.At(5000.0f, 5000.0f);
        EXPECT_EQ(w.view->m_fDistance, c.mm) << c.text;
    }
}

TEST(TargetCollection, DurationStopsAndARateOfZeroRegistersNothing) {
    vantrel::test::FakeClock clock(1000);
    Window w;
    w.view->m_nDuration = 1;
    w.view->m_nDurationUnit = 2; // one hour
    w.view->m_bCollect = 1;
    w.view->ApplyCollection();
    EXPECT_EQ(w.doc.intervals.back(), 100u);
    clock.Advance(3600000 - 1);
    w.At(5001.0f, 5000.0f);
    EXPECT_EQ(w.view->m_bCollect, 1);
    clock.Advance(1);
    w.At(5002.0f, 5000.0f);
    EXPECT_EQ(w.view->m_bCollect, 0);

    w.doc.intervals.clear();
    w.view->m_nRateCount = 0;
    w.view->m_bCollect = 1;
    w.view->ApplyCollection();
    EXPECT_TRUE(w.doc.intervals.empty());
    EXPECT_EQ(w.view->m_bCollect, 1);
}

TEST(TargetCollection, LongDurationsStopAtTheirEndAcrossTheClocksWrap) {
    // 597 hours are more than 2^31 ms, 1200 hours more than the 32-bit clock holds, 65,535
    // hours the longest the Timing dialog takes; updates come every `step` hours.
    struct Case {
        std::uint16_t hours, step;
    } cases[] = {{597, 1}, {1200, 10}, {65535, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hours);
        vantrel::test::FakeClock clock(0xFFFF0000u);
        Window w;
        w.view->m_nRateCount = 1;
        w.view->m_nRateUnit = 2;
        w.view->m_nDuration = c.hours;
        w.view->m_nDurationUnit = 2;
        w.view->m_bCollect = 1;
        w.view->ApplyCollection();
        const std::uint32_t step = std::uint32_t(c.step) * 3600000u;
        for (std::uint32_t h = c.step; h < c.hours; h += c.step) {
            clock.Advance(step);
            w.At(5001.0f, 5000.0f);
            ASSERT_EQ(w.view->m_bCollect, 1) << h << " hours";
        }
        const std::uint32_t rest = std::uint32_t(c.hours % c.step == 0 ? c.step : c.hours % c.step) * 3600000u;
        clock.Advance(rest - 1);
        w.At(5002.0f, 5000.0f);
        EXPECT_EQ(w.view->m_bCollect, 1);
        clock.Advance(1);
        w.At(5003.0f, 5000.0f);
        EXPECT_EQ(w.view->m_bCollect, 0);
    }
}

TEST(TargetReadouts, TheAngleHeadFollowsAChangeOfUnits) {
    Window w;
    EXPECT_EQ(w.view->ColumnHead(3), QStringLiteral("Angle\n(mrad)"));
    const struct {
        int units;
        const char* head;
    } cases[] = {{1, "Angle (deg)"}, {2, "Angle (dms)"}, {0, "Angle (mr)"}};
    for (const auto& c : cases) {
        w.doc.angleUnits = c.units;
        w.view->OnMessage(WM_ANALYSISCHANGED, ACF_ANGLEUNITS, 0);
        EXPECT_EQ(w.view->ColumnHead(3), QString::fromLatin1(c.head)) << c.units;
    }
    // Other changes of the analysis leave the head alone.
    w.doc.angleUnits = 1;
    w.view->OnMessage(WM_ANALYSISCHANGED, ACF_ELLIPTIC, 0);
    EXPECT_EQ(w.view->ColumnHead(3), QStringLiteral("Angle (mr)"));
}

TEST(TargetTimeStat, PointingVariablesReadTheOpenPointingWindow) {
    Window w;
    CTimeStatView ts;
    ts.SetDocument(&w.doc);
    w.doc.AddView(&ts);
    double v = 0;
    w.At(5012.0f, 4990.0f);
    EXPECT_TRUE(ts.SampleValue(15, 1, &v));
    EXPECT_FLOAT_EQ(float(v), -10.0f);
    EXPECT_TRUE(ts.SampleValue(16, 0, &v));
    EXPECT_FLOAT_EQ(float(v), w.view->m_fRadius);
    w.doc.RemoveView(w.view);
    EXPECT_FALSE(ts.SampleValue(16, 0, &v));
    w.doc.AddView(w.view);
    w.doc.RemoveView(&ts);
}

namespace {
// The window's own drawing done the direct way, every part with the painter in order: what
// the window showed before its square and target were kept as a picture.
QImage PaintedTarget(CTargetView& v) {
    QImage image(v.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(v.autoFillBackground() ? v.palette().color(v.backgroundRole()) : QColor(Qt::transparent));
    QPainter p(&image);
    const RECT& pr = v.PlotRect();
    const QRect plot(pr.left, pr.top, pr.right - pr.left + 1, pr.bottom - pr.top + 1);
    const RECT &u = v.UpperRect(), &b = v.PanelRect();
    p.setPen(Qt::black);
    p.drawRect(QRect(u.left, u.top, u.right - u.left - 1, u.bottom - u.top - 1));
    p.drawRect(QRect(b.left, b.top, b.right - b.left - 1, b.bottom - b.top - 1));
    if (plot.width() <= 2 || plot.height() <= 2) return image;
    p.fillRect(plot, Qt::white);
    p.drawRect(plot.adjusted(0, 0, -1, -1));
    p.setClipRect(plot.adjusted(1, 1, -1, -1));
    if (v.m_bAccumulate && !v.PointBitmap().isNull()) p.drawImage(plot.topLeft(), v.PointBitmap());
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(plot.adjusted(1, 1, -2, -2));
    p.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 0, Qt::DotLine));
    for (int k = 1; k <= 3; ++k) {
        const int x = plot.left() + plot.width() * k / 4, y = plot.top() + plot.height() * k / 4;
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.drawLine(plot.left(), y, plot.right(), y);
    }
    p.setPen(QPen(QColor(qBlue(v.m_crPoints), qGreen(v.m_crPoints), qRed(v.m_crPoints)), 0));
    const POINT m = v.Marker(), c = v.ContourHalfAxes();
    const int r = static_cast<int>(v.m_fPlotWidth) / 10;
    if (v.m_bCentroidCross) {
        p.drawLine(v.PlotPixel(m.x - r, m.y), v.PlotPixel(m.x + r, m.y));
        p.drawLine(v.PlotPixel(m.x, m.y - r), v.PlotPixel(m.x, m.y + r));
    } else if (!v.m_bAccumulate) {
        p.drawPoint(v.PlotPixel(m.x, m.y));
    }
    if (v.m_bContourOverlay)
        p.drawEllipse(QRect(v.PlotPixel(m.x - c.x, m.y - c.y), v.PlotPixel(m.x + c.x, m.y + c.y)).normalized());
    return image;
}

QImage OwnPainting(CTargetView& v) {
    QImage image(v.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    v.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}
} // namespace

TEST(TargetDrawing, TheKeptTargetShowsWhatTheDirectDrawingShows) {
    // One window through sizes, zooms and options, each state drawn over the one before.
    Window w;
    struct State {
        QSize size;
        int zoom;
        int cross, contour, accumulate;
        float x, y;
    };
    const State states[] = {
        {{400, 460}, 6, 1, 0, 0, 5000, 5000}, {{400, 460}, 6, 1, 0, 0, 5600, 4500},
        {{400, 460}, 3, 0, 0, 0, 5100, 4950}, {{400, 460}, 3, 1, 1, 0, 5050, 4990},
        {{520, 600}, 2, 1, 1, 1, 5020, 5010}, {{520, 600}, 2, 0, 0, 1, 4990, 5030},
        {{300, 330}, 5, 1, 0, 0, 5300, 5200},
    };
    int k = 0;
    for (const State& s : states) {
        if (w.view->size() != s.size) w.view->resize(s.size);
        w.view->OnZoom(s.zoom);
        w.view->m_bCentroidCross = s.cross;
        w.view->m_bContourOverlay = s.contour;
        if (w.view->m_bAccumulate != s.accumulate) w.view->OnCommand(ID_TARGET_ACCUMULATE);
        w.At(s.x, s.y);
        w.At(s.x + 7, s.y - 3);
        EXPECT_EQ(OwnPainting(*w.view), PaintedTarget(*w.view)) << "state " << k;
        ++k;
    }
}

TEST(TargetDrawing, LabelsAndButtonsPaintedFromTheirPicturesShowEveryNewValue) {
    Window w;
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    };
    // The window as it shows, and with every child painting itself.
    // (The cache is a plain object: the toolkit's cast would take any object for one.)
    QList<CPaintCache*> caches;
    for (QObject* o : w.view->findChildren<QObject*>())
        if (auto* c = dynamic_cast<CPaintCache*>(o)) caches << c;
    const auto direct = [&] {
        for (CPaintCache* c : caches) c->Target()->removeEventFilter(c);
        const QImage image = w.view->grab().toImage();
        for (CPaintCache* c : caches) c->Target()->installEventFilter(c);
        return image;
    };
    ASSERT_TRUE(w.WaitUntilExposed());
    settle();
    ASSERT_GE(caches.size(), 10);
    for (CPaintCache* c : caches) EXPECT_GE(c->RenderCount(), 1);
    for (float x : {5000.0f, 5012.5f, 4975.25f, 5200.0f}) {
        w.At(x, 10000.0f - x);
        w.view->repaint();
        settle();
        EXPECT_EQ(w.view->grab().toImage(), direct()) << x;
    }
    w.view->OnZoom(2);
    w.view->resize(460, 520);
    settle();
    EXPECT_EQ(w.view->grab().toImage(), direct());
}

namespace {
// What the event loop paints of the window and its children once an update has asked for its
// repaints, in the window's coordinates: the regions of the paint events it delivers.
class PaintedRegion : public QObject {
public:
    explicit PaintedRegion(QWidget* view) : m_view(view) { qApp->installEventFilter(this); }
    QRegion Take() {
        m_region = QRegion();
        QCoreApplication::sendPostedEvents();
        return m_region;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() == QEvent::Paint && w && (w == m_view || m_view->isAncestorOf(w)))
            m_region += static_cast<QPaintEvent*>(e)->region().translated(w->mapTo(m_view, QPoint()));
        return false;
    }

private:
    QWidget* m_view;
    QRegion m_region;
};

int DifferentPixels(const QImage& a, const QImage& b, QPoint* first) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF) && n++ == 0) *first = QPoint(x, y);
    return n;
}
} // namespace

TEST(TargetDrawing, AnUpdatePaintsOnlyWhatChangedAndTheWindowShowsWhatAWholePaintShows) {
    // Each update asks to have painted the cells whose values changed and the marker's old and
    // new places when it moved on the screen or left a new accumulated point; what shows after
    // painting just that over what showed before is what the window painted whole shows. A
    // centroid that moves by fractions of a pixel, one that moves across the plot, the contour,
    // accumulated points (a point on the marker's own pixel after Center emptied the picture),
    // angles appearing and going, one after the other on one window.
    Window w;
    // The widest square (the settings store may hold another zoom): every place lies inside it.
    w.view->OnZoom(6);
    w.At(5000.0f, 5000.0f);
    PaintedRegion painted(w.view);
    // The first whole paint, the window's exposure, is not one of the updates measured.
    ASSERT_TRUE(w.WaitUntilExposed());
    painted.Take();
    QImage shown = w.view->grab().toImage();
    enum Op { kNone, kContour, kAccumulate, kCross, kCenter };
    struct State {
        float x, y;
        Op op;
        float distance;
        bool plotStays; // the marker lands on its own pixels: the plot square is not repainted
    };
    const State states[] = {
        {5000.04f, 4999.97f, kNone, 0, true},      {5000.01f, 4999.99f, kNone, 0, true},
        {5000.03f, 4999.96f, kNone, 0, true},      {5400.0f, 4700.0f, kNone, 0, false},
        {5400.02f, 4700.01f, kNone, 0, true},      {5300.0f, 4800.0f, kContour, 0, false},
        {5300.01f, 4800.02f, kNone, 0, true},      {4900.0f, 5100.0f, kNone, 0, false},
        {4900.0f, 5100.0f, kAccumulate, 0, false}, {4800.0f, 5200.0f, kCross, 0, false},
        {4800.0f, 5200.0f, kCenter, 0, false},     {4800.01f, 5200.02f, kNone, 0, true},
        {4800.02f, 5200.01f, kNone, 0, true},      {4500.0f, 5500.0f, kNone, 0, false},
        {4500.0f, 5500.0f, kNone, 1500.0f, true},  {4500.01f, 5500.03f, kNone, 1500.0f, true},
        {4500.01f, 5500.03f, kNone, 0, true},
    };
    const QRect plot(w.view->PlotPixel(-5000, 5000), w.view->PlotPixel(5000, -5000));
    int k = 0;
    for (const State& s : states) {
        switch (s.op) {
        case kContour: w.view->OnCommand(ID_TARGET_CONTOUR); break;
        case kAccumulate: w.view->OnCommand(ID_TARGET_ACCUMULATE); break;
        case kCross: w.view->OnCommand(ID_TARGET_CROSS); break;
        case kCenter: w.view->OnCenter(); break;
        case kNone: break;
        }
        if (s.op != kNone) {
            // A change of options repaints the window: shown whole before the update.
            painted.Take();
            shown = w.view->grab().toImage();
        }
        w.view->m_fDistance = s.distance;
        w.At(s.x, s.y);
        const QRegion asked = painted.Take();
        EXPECT_FALSE(asked.isEmpty()) << "state " << k;
        EXPECT_EQ(asked.intersects(plot), !s.plotStays) << "state " << k;
        // However the marker moves, an update asks for much less than the window.
        std::size_t area = 0;
        for (const QRect& r : asked) area += std::size_t(r.width()) * std::size_t(r.height());
        EXPECT_LT(area * 8, std::size_t(w.view->width()) * std::size_t(w.view->height())) << "state " << k;
        const QRect bounds = asked.boundingRect();
        {
            // (Rendering puts the top-left of the region's bounds at the offset given.)
            QPainter p(&shown);
            w.view->render(&p, bounds.topLeft(), asked);
        }
        const QImage whole = w.view->grab().toImage();
        QPoint first;
        const int diff = DifferentPixels(shown, whole, &first);
        EXPECT_EQ(diff, 0) << "state " << k << ", first at " << first.x() << "," << first.y();
        ++k;
    }
}

TEST(TargetDrawing, TheValueCellsShowWhatBorderedCentredLabelsShow) {
    // The cells drawn by the table against a grid of labels (boxed, centred, filling their
    // background) with the same texts, in the window's font at every size it takes and in cells
    // as wide as the window makes them and narrower: texts of every value format, some wider
    // than a cell or with characters the kept glyphs do not hold.
    const QStringList texts[] = {
        {QStringLiteral("-50.00"), QStringLiteral(" 50.0"), QStringLiteral("70.71"), QString(), QStringLiteral(" 0.00"),
         QStringLiteral("19.99"), QStringLiteral("11111.1"), QStringLiteral(" 0.573")},
        {QStringLiteral("-1234.57"), QStringLiteral("1.00"), QStringLiteral(" 5.25"), QString::fromUtf8("1°14'07\""),
         QStringLiteral("12345678.9"), QStringLiteral("-0.01"), QStringLiteral("  0.57"),
         QString::fromUtf8("0°00'00\"")},
        {QStringLiteral("nan"), QStringLiteral("4 "), QStringLiteral("+7.5"), QStringLiteral("-inf"),
         QStringLiteral("88.8"), QStringLiteral("2.5e+07"), QStringLiteral("--.-"), QStringLiteral("1111")},
    };
    QWidget labels, table;
    for (QWidget* host : {&labels, &table}) {
        host->resize(640, 200);
        host->setAutoFillBackground(true);
    }
    std::array<QLabel*, 8> cells{};
    for (QLabel*& c : cells) {
        c = new QLabel(&labels);
        c->setAlignment(Qt::AlignCenter);
        c->setFrameStyle(QFrame::Box | QFrame::Plain);
        c->setAutoFillBackground(true);
    }
    auto* values = new CValueTable(4, 2, &table);
    // On the window's plain background, and on one that is not a single colour.
    QPalette shaded;
    QLinearGradient gradient(0, 0, 640, 200);
    gradient.setColorAt(0, QColor(250, 240, 200));
    gradient.setColorAt(1, QColor(120, 160, 220));
    shaded.setBrush(QPalette::Window, QBrush(gradient));
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int fromGlyphs = 0, sizes = 0;
    const auto compare = [&](int pixels) {
        QFont font(QStringLiteral("ARIAL"));
        font.setPixelSize(pixels);
        const QFontMetrics fm(font);
        // The cell as the window sizes it for its font, and a narrower one.
        const int cx = (fm.horizontalAdvance(letters) / 26 + 1) / 2, h = 3 * fm.height() / 2 - 1;
        for (const int w : {8 * cx - 1, 5 * cx}) {
            if (4 * w + 3 > labels.width() || 2 * h + 2 > labels.height()) continue;
            ++sizes;
            for (QLabel* c : cells) c->setFont(font);
            values->setFont(font);
            values->SetCellSize(QSize(w, h));
            values->move(3, 2);
            for (int i = 0; i < 8; ++i) cells[std::size_t(i)]->setGeometry(3 + (i % 4) * w, 2 + (i / 4) * h, w, h);
            fromGlyphs += values->DrawsFromGlyphs() ? 1 : 0;
            for (const QStringList& row : texts) {
                for (int i = 0; i < 8; ++i) {
                    cells[std::size_t(i)]->setText(row[i]);
                    values->SetText(i, row[i]);
                }
                // At the screen's ratio, and rendered into pictures of other ratios (where a
                // cell whose corner falls between device pixels is the label's own drawing).
                for (const qreal ratio : {0.0, 1.5, 2.0}) {
                    if (ratio != 0.0 && pixels % 7 != 2) continue;
                    const auto shown = [ratio](QWidget& host) {
                        if (ratio == 0.0) return host.grab().toImage();
                        QImage image((QSizeF(host.size()) * ratio).toSize(), QImage::Format_RGB32);
                        image.setDevicePixelRatio(ratio);
                        host.render(&image);
                        return image;
                    };
                    const QImage a = shown(labels), b = shown(table);
                    QPoint first;
                    EXPECT_EQ(DifferentPixels(a, b, &first), 0)
                        << pixels << " px, ratio " << ratio << ", cells " << w << " x " << h << ", "
                        << row.join(u'|').toStdString() << ", first at " << first.x() << "," << first.y();
                }
            }
        }
    };
    for (int pixels = 6; pixels <= 48; ++pixels) compare(pixels);
    // As the windows show on the screen, painted by the event loop into their backing stores.
    {
        for (QWidget* host : {&labels, &table}) {
            host->show();
            for (int i = 0; i < 20 && !host->windowHandle()->isExposed(); ++i) QCoreApplication::processEvents();
            host->repaint();
        }
        const auto shown = [](QWidget& w) { return w.screen()->grabWindow(w.winId()).toImage(); };
        QPoint first;
        EXPECT_EQ(DifferentPixels(shown(labels), shown(table), &first), 0) << first.x() << "," << first.y();
        for (QWidget* host : {&labels, &table}) host->hide();
    }
    labels.setPalette(shaded);
    table.setPalette(shaded);
    for (int pixels : {9, 16, 30}) compare(pixels);
    // The font here gives the values' characters one glyph and advance each: the kept glyphs
    // draw them; else the comparison above would not have tried them. The renders at other
    // ratios took the text drawing over the kept empty cell.
    EXPECT_GT(values->TextCells(), 0);
    EXPECT_EQ(fromGlyphs, sizes);
    // (At other ratios of the screen the cells' texts are drawn over the kept empty cell.)
    EXPECT_GT(values->devicePixelRatioF() == 1.0 ? values->GlyphCells() : values->TextCells(), 0);
}

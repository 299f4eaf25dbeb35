#include "views/common/chart2d.h"

#include <QAbstractTextDocumentLayout>
#include <QBrush>
#include <QCoreApplication>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLegendMarker>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPen>
#include <QStyleOptionGraphicsItem>
#include <QResizeEvent>
#include <QRegion>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

// ---------------------------------------------------------------- samples

namespace {
// Revisions are unique across every series, so a series that takes another's place (moved
// into, or made at the address of one destroyed) never looks unchanged.
std::uint64_t NextRevision() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

CChartSeries::CChartSeries() : m_nRevision(NextRevision()) {}

CChartSeries::CChartSeries(CChartSeries&& other) noexcept
    : m_blocks(std::move(other.m_blocks)), m_nStored(other.m_nStored), m_nRevision(NextRevision()) {
    other.m_blocks.clear();
    other.m_nStored = 0;
    other.m_nRevision = NextRevision();
}

CChartSeries& CChartSeries::operator=(CChartSeries&& other) noexcept {
    if (this != &other) {
        m_blocks = std::move(other.m_blocks);
        m_nStored = other.m_nStored;
        other.m_blocks.clear();
        other.m_nStored = 0;
        other.m_nRevision = NextRevision();
    }
    m_nRevision = NextRevision();
    return *this;
}

void CChartSeries::Set(std::size_t i, float v) {
    while (i >= m_blocks.size() * kBlock) {
        m_blocks.push_back(std::make_unique<float[]>(kBlock)); // zeroed
    }
    if (i < m_nStored) m_nRevision = NextRevision();
    m_blocks[i / kBlock][i % kBlock] = v;
    m_nStored = std::max(m_nStored, i + 1);
}

float CChartSeries::At(std::size_t i) const { return i < m_nStored ? m_blocks[i / kBlock][i % kBlock] : 0.0f; }

void CChartSeries::Clear() {
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_nStored = 0;
    m_nRevision = NextRevision();
}

std::size_t CChartSeries::MemoryBytes() const {
    return m_blocks.size() * kBlock * sizeof(float) + m_blocks.capacity() * sizeof(m_blocks[0]);
}

QList<QPointF> DecimateMinMax(const CChartSeries& series, std::size_t count, double x0, double dx, double xMin,
                              double xMax, int columns) {
    CMinMaxDecimation d;
    d.Update(series, count, x0, dx, xMin, xMax, columns);
    return d.Points();
}

CMinMaxDecimation::CMinMaxDecimation() : m_generation(NextRevision()) {}

void CMinMaxDecimation::Reset() { *this = CMinMaxDecimation(); }

QPointF CMinMaxDecimation::Point(std::size_t i) const {
    return QPointF(m_x0 + double(i) * m_dx, double(m_series->At(i)));
}

// The open column's points: its first, lowest, highest and last sample in their order.
void CMinMaxDecimation::Close(QList<QPointF>& to) const {
    to.append(Point(m_first));
    const std::size_t a = std::min(m_lo, m_hi), b = std::max(m_lo, m_hi);
    if (a != m_first && a != m_last) to.append(Point(a));
    if (b != a && b != m_first && b != m_last) to.append(Point(b));
    if (m_last != m_first) to.append(Point(m_last));
}

bool CMinMaxDecimation::Take(std::size_t i, float v) {
    const double x = m_x0 + double(i) * m_dx;
    const long long c =
        std::clamp<long long>(static_cast<long long>(std::floor((x - m_xMin) * m_scale)), -1, m_columns);
    if (c != m_column) {
        if (m_column != LLONG_MIN) Close(m_closed);
        m_column = c;
        m_first = m_last = m_lo = m_hi = i;
        m_vlo = m_vhi = v;
        return true;
    }
    m_last = i;
    if (v < m_vlo) {
        m_vlo = v;
        m_lo = i;
    }
    if (v > m_vhi) {
        m_vhi = v;
        m_hi = i;
    }
    return false;
}

bool CMinMaxDecimation::Update(const CChartSeries& series, std::size_t count, double x0, double dx, double xMin,
                               double xMax, int columns) {
    if (count == 0) {
        const bool changed = m_started || !m_out.isEmpty();
        Reset();
        return changed;
    }
    if (!(dx > 0.0) || !std::isfinite(dx)) dx = 1.0;
    if (!std::isfinite(x0)) x0 = 0.0;
    if (!(xMax > xMin) || !std::isfinite(xMin) || !std::isfinite(xMax)) {
        xMin = x0;
        xMax = x0 + double(count) * dx;
    }
    columns = std::max(columns, 1);
    const double last = double(count - 1);
    // One sample beyond each edge, so the line runs to the border of the plot.
    const double from = std::max(std::floor((xMin - x0) / dx), 0.0);
    const double f0 = std::min(from, last);
    const double f1 = std::clamp(std::ceil((xMax - x0) / dx), 0.0, last);
    const std::size_t i0 = static_cast<std::size_t>(f0);
    const std::size_t i1 = static_cast<std::size_t>(f1);
    const std::size_t n = i1 >= i0 ? i1 - i0 + 1 : 0;
    const bool decimated = n > static_cast<std::size_t>(columns) * 4;
    // What was taken in still holds when only samples were added after it, the first sample
    // drawn is where it was, and the few points did not become too many.
    const bool holds = m_started && &series == m_series && series.Revision() == m_revision && x0 == m_x0 &&
                       dx == m_dx && xMin == m_xMin && xMax == m_xMax && columns == m_columns && count >= m_count &&
                       i0 == m_i0 && decimated == m_decimated;
    const bool hadPoints = !m_out.isEmpty();
    if (!holds) {
        Reset();
        m_started = true;
        m_series = &series;
        m_revision = series.Revision();
        m_x0 = x0;
        m_dx = dx;
        m_xMin = xMin;
        m_xMax = xMax;
        m_columns = columns;
        m_scale = double(columns) / (xMax - xMin);
        m_i0 = m_next = i0;
        m_decimated = decimated;
        if (decimated) m_closed.reserve(columns * 4 + 8);
        if (n == 0) {
            m_count = count;
            return hadPoints;
        }
    }
    m_count = count;
    if (n == 0 || i1 < m_next) return !holds;
    if (!decimated) {
        for (std::size_t i = m_next; i <= i1; ++i) m_out.append(Point(i));
        m_next = i1 + 1;
        return true;
    }
    // Only the last point moved when no column opened and the open one's other points stayed
    // (and it had a last point of its own before).
    const auto inside = [this] {
        const std::size_t a = std::min(m_lo, m_hi), b = std::max(m_lo, m_hi), none = SIZE_MAX;
        return std::array<std::size_t, 4>{m_first, a != m_first && a != m_last ? a : none,
                                          b != a && b != m_first && b != m_last ? b : none,
                                          m_last != m_first ? 1u : 0u};
    };
    const auto before = inside();
    bool moved = !holds;
    for (std::size_t i = m_next; i <= i1; ++i) moved = Take(i, series.At(i)) || moved;
    moved = moved || inside() != before;
    m_next = i1 + 1;
    // The closed columns and the open one (copied: the chart may share the last list).
    m_out.clear();
    m_out.append(m_closed);
    Close(m_out);
    return moved;
}

// ---------------------------------------------------------------- markers

QImage ChartMarkerImage(int code, int size, const QColor& color) {
    if (code == CHART_POINT_NONE || size < 1) return {};
    // Odd sides keep the marker's middle on a pixel.
    const int s = std::max(3, size | 1);
    QImage img(s, s, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    const double c = (s - 1) / 2.0;
    const QPen pen(color, 1);
    switch (code) {
    case CHART_POINT_DOT:
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(0, 0, s, s));
        break;
    case CHART_POINT_BOX: p.fillRect(0, 0, s, s, color); break;
    case CHART_POINT_SQUARE:
        p.setPen(pen);
        p.drawRect(0, 0, s - 1, s - 1);
        break;
    case CHART_POINT_CIRCLE:
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(pen);
        p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
        break;
    case CHART_POINT_TRIANGLE: {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const QPointF tri[3] = {{c + 0.5, 0}, {double(s), double(s)}, {0, double(s)}};
        p.drawPolygon(tri, 3);
        break;
    }
    case CHART_POINT_DIAMOND: {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const QPointF d[4] = {{c + 0.5, 0}, {double(s), c + 0.5}, {c + 0.5, double(s)}, {0, c + 0.5}};
        p.drawPolygon(d, 4);
        break;
    }
    case CHART_POINT_CROSS: {
        // An upright cross: one pixel wide strokes through the middle row and column.
        const int m = s / 2;
        p.fillRect(0, m, s, 1, color);
        p.fillRect(m, 0, 1, s, color);
        break;
    }
    case CHART_POINT_STAR: {
        const int m = s / 2;
        p.fillRect(0, m, s, 1, color);
        p.fillRect(m, 0, 1, s, color);
        p.setPen(pen);
        p.drawLine(0, 0, s - 1, s - 1);
        p.drawLine(0, s - 1, s - 1, 0);
        break;
    }
    default: return {};
    }
    return img;
}

// ---------------------------------------------------------------- the chart window

namespace {
Qt::PenStyle PenStyleOf(int pattern) {
    switch (pattern) {
    case CHART_PATTERN_NONE: return Qt::NoPen;
    case CHART_PATTERN_DASH: return Qt::DashLine;
    case CHART_PATTERN_DOT: return Qt::DotLine;
    case CHART_PATTERN_DASHDOT: return Qt::DashDotLine;
    default: return Qt::SolidLine;
    }
}
} // namespace

// The chart's view: it shows the chart's frame from a kept picture, made again whenever the
// scene reports a change (a new range, size, font, style, label or layout; the sets and the
// text block are not in the scene while this window draws them), and the window's sets over it.
class CChartCanvas : public QChartView {
public:
    CChartCanvas(QChart* chart, CChart2D* owner) : QChartView(chart, owner), m_owner(owner) {
        connect(scene(), &QGraphicsScene::changed, this, [this] {
            m_bStale = true;
            if (!m_bTaking) viewport()->update();
        });
        // The picture covers the whole viewport: nothing to fill under it.
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent, true);
    }

    void SetOwnDrawing(bool on) {
        m_bOwn = on;
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent, on);
        m_bStale = true;
        m_picture = QImage();
        viewport()->update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!m_bOwn) {
            QChartView::paintEvent(event);
            return;
        }
        // What the chart still has to do and tell (a layout it asked for, the notice of its
        // changed items) is taken first: a picture made before that notice would be made again
        // for changes it already shows.
        m_bTaking = true;
        QCoreApplication::sendPostedEvents(chart(), QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(scene(), QEvent::MetaCall);
        m_bTaking = false;
        const qreal dpr = viewport()->devicePixelRatioF();
        const QSize pixels = (QSizeF(viewport()->size()) * dpr).toSize();
        const bool frameNew = m_bStale || m_picture.size() != pixels || m_picture.devicePixelRatio() != dpr;
        if (frameNew) MakePicture(pixels, dpr);
        QPainter p(viewport());
        m_owner->PaintSets(p, m_picture, frameNew, event->region());
        // The painter as the view sets it up for the scene's items.
        p.setRenderHints(p.renderHints(), false);
        p.setRenderHints(renderHints(), true);
        m_owner->PaintText(p, event->region());
    }

    void resizeEvent(QResizeEvent* event) override {
        QChartView::resizeEvent(event);
        m_bStale = true;
    }

private:
    // The scene drawn whole into the picture, as the view draws it: on the viewport's own
    // background, with the view's render hints, the scene's region the viewport shows.
    void MakePicture(QSize pixels, qreal dpr) {
        // The memory of the last picture is drawn over when the size holds: a new one would be
        // fresh pages from the system, which cost more to touch than the drawing.
        if (m_picture.size() != pixels) m_picture = QImage(pixels, QImage::Format_RGB32);
        m_picture.setDevicePixelRatio(dpr);
        m_picture.fill(viewport()->palette().color(viewport()->backgroundRole()));
        QPainter p(&m_picture);
        p.setRenderHints(p.renderHints(), false);
        p.setRenderHints(renderHints(), true);
        const QSizeF size(viewport()->size());
        scene()->render(&p, QRectF(QPointF(0, 0), size), QRectF(mapToScene(QPoint(0, 0)), size), Qt::IgnoreAspectRatio);
        m_bStale = false;
    }

    CChart2D* m_owner;
    QImage m_picture; // the chart's frame, in device pixels
    bool m_bStale = true;
    bool m_bOwn = true;
    bool m_bTaking = false; // taking the chart's pending events in a paint
};

// The plot fills its window and takes its mouse buttons: a right-button release on it goes to
// the window, as one on the window itself does, so that the window's Options menu opens.
bool CChart2D::eventFilter(QObject* watched, QEvent* event) {
    QWidget* owner = parentWidget();
    if (event->type() != QEvent::MouseButtonRelease || !owner || watched != m_view->viewport())
        return QWidget::eventFilter(watched, event);
    const auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() != Qt::RightButton) return QWidget::eventFilter(watched, event);
    const QPointF at = owner->mapFromGlobal(e->globalPosition());
    QMouseEvent forwarded(QEvent::MouseButtonRelease, at, e->globalPosition(), e->button(), e->buttons(),
                          e->modifiers());
    QCoreApplication::sendEvent(owner, &forwarded);
    return true;
}

CChart2D::CChart2D(QWidget* parent) : QWidget(parent) {
    m_chart = new QChart;
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setBackgroundRoundness(0);
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);
    m_x = new QValueAxis;
    m_chart->addAxis(m_x, Qt::AlignBottom);
    for (int a = 0; a < 2; ++a) {
        m_y[a] = new QValueAxis;
        m_chart->addAxis(m_y[a], a == 0 ? Qt::AlignLeft : Qt::AlignRight);
    }
    m_y[1]->setVisible(false);
    m_view = new CChartCanvas(m_chart, this);
    m_view->setRenderHint(QPainter::Antialiasing, false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_nTopMargin = m_chart->margins().top();
    m_text = std::make_unique<QGraphicsTextItem>();
    m_text->setZValue(10);
    m_text->hide();
    SetGrid(false);
    SetXRange(0.0, 10.0);
    SetYRange(0, 0.0, 1.0);
    SetYRange(1, 0.0, 1.0);
    // A new plot width changes the decimation; it is made again once the layout has settled.
    connect(m_chart, &QChart::plotAreaChanged, this, [this] {
        if (PlotColumns() != m_nColumns) QTimer::singleShot(0, this, [this] { Changed(); });
        PlaceTextBlock();
    });
}

CChart2D::~CChart2D() = default;

void CChart2D::SetRepaint(bool on) {
    // Batches nest: the chart redraws when the outermost one ends.
    m_nHold = on ? std::max(0, m_nHold - 1) : m_nHold + 1;
    m_bRepaint = m_nHold == 0;
    // The held changes are this window's own (the sets are drawn here once the batch ends); the
    // view's updates stay on, since switching them on again marks the whole view for a repaint.
    if (m_bRepaint && m_bDirty) Refresh();
}

void CChart2D::Changed() {
    if (m_bRepaint) Refresh();
    else m_bDirty = true;
}

int CChart2D::PlotColumns() const { return std::max(1, static_cast<int>(m_chart->plotArea().width())); }

void CChart2D::SetSetCount(int obj, int count) {
    auto& sets = m_sets[static_cast<std::size_t>(obj & 1)];
    count = std::max(count, 0);
    while (static_cast<int>(sets.size()) > count) {
        if (sets.back().line) {
            m_chart->removeSeries(sets.back().line);
            delete sets.back().line;
        }
        sets.pop_back();
    }
    while (static_cast<int>(sets.size()) < count) {
        Set s;
        s.line = new QLineSeries;
        m_chart->addSeries(s.line);
        s.line->attachAxis(m_x);
        s.line->attachAxis(m_y[static_cast<std::size_t>(obj & 1)]);
        sets.push_back(std::move(s));
        ApplyStyle(sets.back());
        ApplyLabel(sets.back());
    }
    Changed();
}

int CChart2D::SetCount(int obj) const { return static_cast<int>(m_sets[static_cast<std::size_t>(obj & 1)].size()); }

CChart2D::Set& CChart2D::At(int obj, int set) {
    auto& sets = m_sets[static_cast<std::size_t>(obj & 1)];
    if (set >= static_cast<int>(sets.size())) SetSetCount(obj, set + 1);
    return sets[static_cast<std::size_t>(std::max(set, 0))];
}

const CChart2D::Set* CChart2D::Find(int obj, int set) const {
    const auto& sets = m_sets[static_cast<std::size_t>(obj & 1)];
    return set >= 0 && set < static_cast<int>(sets.size()) ? &sets[static_cast<std::size_t>(set)] : nullptr;
}

void CChart2D::SetSeriesData(int obj, int set, const CChartSeries* series, std::size_t count, double x0, double dx) {
    Set& s = At(obj, set);
    s.kind = series ? Set::Series : Set::Empty;
    s.series = series;
    s.count = count;
    s.x0 = x0;
    s.dx = dx;
    Changed();
}

void CChart2D::SetConstant(int obj, int set, double y, std::size_t count, double x0, double dx) {
    Set& s = At(obj, set);
    s.kind = Set::Constant;
    s.y = y;
    s.count = count;
    s.x0 = x0;
    s.dx = dx;
    Changed();
}

void CChart2D::SetPoints(int obj, int set, QList<QPointF> points) {
    Set& s = At(obj, set);
    s.kind = Set::Points;
    s.points = std::move(points);
    Changed();
}

void CChart2D::ClearSet(int obj, int set) {
    Set& s = At(obj, set);
    s.kind = Set::Empty;
    s.points.clear();
    Changed();
}

void CChart2D::SetStyle(int obj, int set, const ChartSetStyle& style) {
    Set& s = At(obj, set);
    s.style = style;
    ApplyStyle(s);
    // The set's lines are drawn here, in the new pen.
    Changed();
}

void CChart2D::ApplyStyle(Set& s) {
    QPen pen(s.style.lineColor);
    pen.setWidth(std::max(1, s.style.lineWidth));
    pen.setStyle(PenStyleOf(s.style.pattern));
    s.line->setPen(pen);
    s.line->setColor(s.style.lineColor);
    const QImage marker = ChartMarkerImage(s.style.pointStyle, s.style.pointSize, s.style.pointColor);
    s.line->setLightMarker(marker);
    if (!marker.isNull()) s.line->setMarkerSize(marker.width());
}

void CChart2D::SetLabel(int obj, int set, const QString& label) {
    Set& s = At(obj, set);
    s.label = label;
    ApplyLabel(s);
}

QString CChart2D::Label(int obj, int set) const {
    const Set* s = Find(obj, set);
    return s ? s->label : QString();
}

void CChart2D::ApplyLabel(Set& s) {
    s.line->setName(s.label);
    for (QLegendMarker* m : m_chart->legend()->markers(s.line)) m->setVisible(!s.label.isEmpty());
}

void CChart2D::SetXRange(double min, double max) {
    if (!std::isfinite(min) || !std::isfinite(max)) return;
    if (!(max > min)) max = min + 1.0;
    // Every new sample sets the range again: the same one changes nothing, not even the ticks
    // (they follow the range, and the switch of their kind sets them itself).
    if (min == m_xMin && max == m_xMax && m_x->min() == min && m_x->max() == max) return;
    m_xMin = min;
    m_xMax = max;
    // The axis makes an item for every tick its range holds at the step it has, so it gets the
    // step of a wider range before that range and that of a narrower one after it: it never
    // holds a range at the step of a far narrower one (0 to a million at a step of 2).
    const bool wider = m_bXWholeTicks && WholeTickStep(max - min) > m_x->tickInterval();
    if (wider) ApplyXTicks();
    m_x->setRange(min, max);
    if (m_bXWholeTicks && !wider) ApplyXTicks();
    Changed();
}

void CChart2D::GetXRange(double* min, double* max) const {
    if (min) *min = m_xMin;
    if (max) *max = m_xMax;
}

void CChart2D::SetYRange(int axis, double min, double max) {
    const std::size_t a = static_cast<std::size_t>(axis & 1);
    if (!std::isfinite(min) || !std::isfinite(max)) return;
    // A flat range still needs a height to draw in.
    if (!(max > min)) max = min + 1.0;
    m_yMin[a] = min;
    m_yMax[a] = max;
    if (!m_bAutoY[a]) m_y[a]->setRange(min, max);
}

void CChart2D::SetAutoY(int axis, bool on) {
    const std::size_t a = static_cast<std::size_t>(axis & 1);
    m_bAutoY[a] = on;
    if (on) ApplyAutoY(axis);
    else m_y[a]->setRange(m_yMin[a], m_yMax[a]);
}

void CChart2D::GetYRange(int axis, double* min, double* max) {
    const std::size_t a = static_cast<std::size_t>(axis & 1);
    if (m_bAutoY[a]) ApplyAutoY(axis);
    if (min) *min = m_y[a]->min();
    if (max) *max = m_y[a]->max();
}

void CChart2D::SetAutoYTogether(bool on) {
    m_bAutoYTogether = on;
    for (int a = 0; a < 2; ++a)
        if (m_bAutoY[static_cast<std::size_t>(a)]) ApplyAutoY(a);
}

void CChart2D::ApplyAutoY(int axis) {
    const std::size_t a = static_cast<std::size_t>(axis & 1);
    const bool together = m_bAutoYTogether && m_bAutoY[0] && m_bAutoY[1];
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t obj = 0; obj < 2; ++obj) {
        if (obj != a && !together) continue;
        for (const Set& s : m_sets[obj])
            for (const QPointF& p : Drawn(s)) {
                lo = std::min(lo, p.y());
                hi = std::max(hi, p.y());
            }
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) return;
    if (hi - lo < 1e-9) {
        const double pad = std::max(std::abs(hi) * 0.1, 1.0);
        lo -= pad;
        hi += pad;
    }
    m_y[a]->setRange(lo, hi);
    m_y[a]->applyNiceNumbers();
    // The nice numbers depend on the axis' tick count, which they change: the other axis takes
    // the outcome as it is, ticks included, so the two grids stay one.
    if (together) {
        QValueAxis* other = m_y[1 - a];
        other->setTickCount(m_y[a]->tickCount());
        other->setRange(m_y[a]->min(), m_y[a]->max());
    }
}

void CChart2D::SetYAxisShown(int axis, bool on) { m_y[static_cast<std::size_t>(axis & 1)]->setVisible(on); }

void CChart2D::SetAxisTitle(int which, const QString& title) {
    QValueAxis* a = which == 0 ? m_x : m_y[static_cast<std::size_t>(which == 2 ? 1 : 0)];
    a->setTitleText(title);
}

QString CChart2D::AxisTitle(int which) const {
    const QValueAxis* a = which == 0 ? m_x : m_y[static_cast<std::size_t>(which == 2 ? 1 : 0)];
    return a->titleText();
}

namespace {
QString TextBlockHtml(const QStringList& lines) {
    if (lines.isEmpty()) return {};
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"1\">");
    for (const QStringList& row : CChart2D::TextBlockColumns(lines)) {
        html += QStringLiteral("<tr>");
        for (qsizetype i = 0; i < row.size(); ++i)
            html += QStringLiteral("<td align=\"%1\" style=\"padding-right:12px\">%2</td>")
                        .arg(i == 0 ? QStringLiteral("left") : QStringLiteral("right"), row[i].toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    return html;
}
} // namespace

void CChart2D::SetChartFont(const QString& face, int pointSize, bool bold) {
    QFont f(face);
    f.setPointSize(std::clamp(pointSize, 1, 200));
    f.setBold(bold);
    m_font = f;
    m_x->setLabelsFont(f);
    m_x->setTitleFont(f);
    for (QValueAxis* y : m_y) {
        y->setLabelsFont(f);
        y->setTitleFont(f);
    }
    m_chart->legend()->setFont(f);
    m_text->setFont(f);
    // The table is laid out again in the new font: its cells are taken from it anew.
    if (!m_textLines.isEmpty()) {
        m_text->setHtml(TextBlockHtml(m_textLines));
        m_textHtmlLines = m_textLines;
        TakeTextCells();
    }
    PlaceTextBlock();
}

void CChart2D::SetGrid(bool on, const QColor& color) {
    m_bGrid = on;
    m_gridColor = color;
    for (QValueAxis* a : {m_x, m_y[0]}) {
        a->setGridLineVisible(on);
        a->setGridLinePen(QPen(color, 1));
        a->setMinorGridLineVisible(false);
    }
    m_y[1]->setGridLineVisible(false);
}

void CChart2D::SetBackground(const QColor& color) {
    m_chart->setPlotAreaBackgroundBrush(color);
    m_chart->setPlotAreaBackgroundVisible(true);
}

QList<QStringList> CChart2D::TextBlockColumns(const QStringList& lines) {
    static const QRegularExpression kGap(QStringLiteral(" {2,}"));
    QList<QStringList> rows;
    for (const QString& line : lines) rows.append(line.trimmed().split(kGap, Qt::SkipEmptyParts));
    return rows;
}

namespace {
// `text` laid out as one line of `like`'s width and place, in a layout at `at`.
std::shared_ptr<QTextLayout> LineOn(const QString& text, const QFont& font, const QTextOption& option,
                                    const QTextLine& like, QPointF at) {
    auto layout = std::make_shared<QTextLayout>(text, font);
    // Shaped once: the line is drawn with every paint that reaches it.
    layout->setCacheEnabled(true);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(like.width());
    line.setPosition(like.position());
    layout->endLayout();
    layout->setPosition(at);
    return layout;
}
} // namespace

void CChart2D::SetTextBlock(const QStringList& lines) {
    if (lines == m_textLines) return;
    m_textLines = lines;
    const bool shown = !lines.isEmpty();
    // The block's geometry (where each cell's line stands) comes from the text item's own layout
    // of the table; it is laid out again only when a cell's line would measure otherwise (its
    // width or height) or the table's rows and columns change. Otherwise each cell's new line
    // is laid out alone, on the place the table gave the old one: the same pixels, without
    // parsing and laying out the whole table for every new line of figures.
    if (m_bChartsDrawing || !shown || !RelayTextCells()) {
        m_text->setHtml(TextBlockHtml(lines));
        m_textHtmlLines = lines;
        TakeTextCells();
    }
    m_text->setVisible(shown);
    PlaceTextBlock();
    // The block is drawn over the kept picture: the viewport shows it again.
    Changed();
}

void CChart2D::TakeTextCells() {
    m_textCells.clear();
    QTextDocument* doc = m_text->document();
    const auto* table = qobject_cast<QTextTable*>(doc->rootFrame()->childFrames().value(0));
    if (!table) return;
    const QList<QStringList> rows = TextBlockColumns(m_textLines);
    for (int r = 0; r < table->rows() && r < rows.size(); ++r) {
        for (int c = 0; c < table->columns() && c < rows[r].size(); ++c) {
            const QTextBlock block = table->cellAt(r, c).firstCursorPosition().block();
            const QTextLayout* laid = block.layout();
            if (!laid || laid->lineCount() != 1) {
                m_textCells.clear();
                return;
            }
            TextCell cell;
            cell.row = r;
            cell.column = c;
            cell.text = rows[r][c];
            const QTextLine line = laid->lineAt(0);
            cell.width = line.naturalTextWidth();
            cell.ascent = line.ascent();
            cell.descent = line.descent();
            // Where the table draws the cell's block: its layout at the cell's offset.
            cell.at = doc->documentLayout()->blockBoundingRect(block).topLeft() - laid->position();
            // In the document's own font: a block's layout takes its font from the document.
            cell.layout = LineOn(cell.text, doc->defaultFont(), laid->textOption(), line, laid->position());
            m_textCells.push_back(std::move(cell));
        }
    }
}

bool CChart2D::RelayTextCells() {
    if (m_textCells.empty() || m_textHtmlLines.isEmpty()) return false;
    const QList<QStringList> rows = TextBlockColumns(m_textLines);
    std::size_t count = 0;
    for (const QStringList& row : rows) count += std::size_t(row.size());
    if (count != m_textCells.size() || rows.size() != TextBlockColumns(m_textHtmlLines).size()) return false;
    std::vector<std::shared_ptr<QTextLayout>> laid(m_textCells.size());
    for (std::size_t i = 0; i < m_textCells.size(); ++i) {
        const TextCell& cell = m_textCells[i];
        if (cell.row >= rows.size() || cell.column >= rows[cell.row].size()) return false;
        const QString& text = rows[cell.row][cell.column];
        if (text == cell.text) continue;
        const QTextLayout& old = *cell.layout;
        const QTextLine oldLine = old.lineAt(0);
        auto layout = LineOn(text, old.font(), old.textOption(), oldLine, old.position());
        const QTextLine line = layout->lineAt(0);
        // Measured otherwise: the table would stand otherwise.
        if (line.naturalTextWidth() != cell.width || line.ascent() != cell.ascent || line.descent() != cell.descent)
            return false;
        laid[i] = std::move(layout);
    }
    for (std::size_t i = 0; i < m_textCells.size(); ++i)
        if (laid[i]) {
            m_textCells[i].layout = std::move(laid[i]);
            m_textCells[i].text = rows[m_textCells[i].row][m_textCells[i].column];
        }
    return true;
}

void CChart2D::PlaceTextBlock() {
    // The block takes its own strip above the plot: the plot area shrinks by its height.
    const int room = m_text->isVisible() ? int(std::ceil(m_text->boundingRect().height())) : 0;
    if (m_chart->margins().top() != m_nTopMargin + room) {
        QMargins margins = m_chart->margins();
        margins.setTop(m_nTopMargin + room);
        m_chart->setMargins(margins);
    }
    m_text->setPos(m_chart->plotArea().left(), m_nTopMargin / 2.0);
}

double CChart2D::WholeTickStep(double span) {
    if (!(span > 0.0) || !std::isfinite(span)) return 1.0;
    const double rough = span / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (double f : {1.0, 2.0, 5.0, 10.0}) {
        step = f * power;
        if (step >= rough) break;
    }
    return std::max(1.0, std::round(step));
}

void CChart2D::SetXWholeTicks(bool on) {
    m_bXWholeTicks = on;
    ApplyXTicks();
}

void CChart2D::ApplyXTicks() {
    // The axis lays the whole chart out again for each of these it is given, even one it has
    // already; every new sample sets the same ones, so only a change is handed over.
    const QValueAxis::TickType type = m_bXWholeTicks ? QValueAxis::TicksDynamic : QValueAxis::TicksFixed;
    const QString format = m_bXWholeTicks ? QStringLiteral("%.0f") : QString();
    // The step first: dynamic ticks at a step left from another range could be far too many.
    if (m_bXWholeTicks) {
        const double step = WholeTickStep(m_xMax - m_xMin);
        if (m_x->tickAnchor() != 0.0) m_x->setTickAnchor(0.0);
        if (m_x->tickInterval() != step) m_x->setTickInterval(step);
    }
    if (m_x->tickType() != type) m_x->setTickType(type);
    if (m_x->labelFormat() != format) m_x->setLabelFormat(format);
}

int CChart2D::DrawnPointCount(int obj, int set) const {
    const Set* s = Find(obj, set);
    return s ? static_cast<int>(Drawn(*s).size()) : 0;
}

QList<QPointF> CChart2D::DrawnPoints(int obj, int set) const {
    const Set* s = Find(obj, set);
    return s ? Drawn(*s) : QList<QPointF>();
}

const QList<QPointF>& CChart2D::Drawn(const Set& s) {
    static const QList<QPointF> kNone;
    switch (s.kind) {
    case Set::Series: return s.decimation.Points();
    case Set::Constant: return s.line2;
    case Set::Points: return s.points;
    default: return kNone;
    }
}

void CChart2D::RefreshSet(Set& s) {
    if (s.kind != Set::Series) s.decimation.Reset();
    if (s.kind != Set::Constant) s.line2.clear();
    switch (s.kind) {
    case Set::Empty: break;
    case Set::Series: s.decimation.Update(*s.series, s.count, s.x0, s.dx, m_xMin, m_xMax, m_nColumns); break;
    case Set::Constant: {
        s.line2.clear();
        if (s.count == 0 || !std::isfinite(s.y)) break;
        const double dx = (s.dx > 0.0 && std::isfinite(s.dx)) ? s.dx : 1.0;
        s.line2 = {{s.x0, s.y}, {s.x0 + double(s.count - 1) * dx, s.y}};
        break;
    }
    case Set::Points: break;
    }
    if (m_bChartsDrawing) s.line->replace(Drawn(s));
}

QRectF CChart2D::TextBlockRect() const {
    if (!m_text->isVisible()) return {};
    return QRectF(m_text->pos(), m_text->boundingRect().size());
}

void CChart2D::SetChartsDrawing(bool on) {
    if (on == m_bChartsDrawing) return;
    m_bChartsDrawing = on;
    if (on) {
        // Qt Charts draws the item itself: it holds the lines shown now.
        if (m_textHtmlLines != m_textLines) {
            m_text->setHtml(TextBlockHtml(m_textLines));
            m_textHtmlLines = m_textLines;
            TakeTextCells();
        }
        m_text->setParentItem(m_chart);
    } else {
        m_text->setParentItem(nullptr);
        if (QGraphicsScene* scene = m_text->scene()) scene->removeItem(m_text.get());
        for (auto& sets : m_sets)
            for (Set& s : sets) s.line->clear();
    }
    static_cast<CChartCanvas*>(m_view)->SetOwnDrawing(!on);
    Changed();
}

CChart2D::SetsPlacement CChart2D::PlacementNow(QSize pixels, qreal dpr) const {
    SetsPlacement at;
    at.size = pixels;
    at.dpr = dpr;
    at.plot = m_chart->plotArea();
    at.at = m_chart->mapToScene(at.plot.topLeft());
    at.view = m_view->viewportTransform();
    at.minX = m_x->min();
    at.maxX = m_x->max();
    for (std::size_t a = 0; a < 2; ++a) {
        at.minY[a] = m_y[a]->min();
        at.maxY[a] = m_y[a]->max();
    }
    return at;
}

namespace {
// Room on each side of a set's points that its strokes and markers may touch.
double StrokeMargin(const QPen& pen, const QImage& marker, qreal markerSize) {
    return std::max(1.0, pen.widthF()) + (marker.isNull() ? 0.0 : markerSize / 2.0) + 2.0;
}
const QList<QPointF> kNoPoints;
} // namespace

std::uint64_t CChart2D::SettledGeneration(const Set& s) {
    return s.kind == Set::Series && s.line->isVisible() && s.line->pen().style() == Qt::SolidLine
               ? s.decimation.Generation()
               : 0;
}

namespace {
// Joins every two boxes that meet, or whose bounds add little to them, into their bounds: the
// list stays short, and every stroke is tested against each box.
void JoinNear(std::vector<QRect>& rects, double dpr) {
    const auto area = [](const QRect& r) { return qint64(r.width()) * r.height(); };
    const qint64 little = qint64(4096.0 * dpr * dpr);
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < rects.size() && !joined; ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j)
                if (rects[i].intersects(rects[j]) ||
                    area(rects[i] | rects[j]) <= area(rects[i]) + area(rects[j]) + little) {
                    rects[i] |= rects[j];
                    rects.erase(rects.begin() + std::ptrdiff_t(j));
                    joined = true;
                    break;
                }
    }
}
} // namespace

bool CChart2D::ChangedArea(const SetsPlacement& now, const SetsRecord& record, Set::Snapshot Set::*snapshot,
                           std::size_t until, std::vector<QRect>* area) const {
    area->clear();
    if (!record.valid || !(now == record.at) || !(now.dpr > 0.0) || now.view.type() > QTransform::TxTranslate ||
        until != record.until)
        return false;
    for (std::size_t obj = 0; obj < 2; ++obj)
        if (m_sets[obj].size() != record.sets[obj]) return false;
    // A set whose first p points stayed draws its strokes before point p - 1 as before (a
    // patterned pen runs its pattern from the first point: all of it). What its changed strokes
    // cover, before and after, is the box of their points widened by what a pen or a marker
    // reaches; strokes are drawn only inside the plot (widened by the part of a pixel its
    // corner and size leave). The boxes are of device pixels: the window's coordinates times the
    // ratio, taken outwards to whole device pixels.
    const double k = now.dpr;
    const double dx = now.plot.width() / (now.maxX - now.minX);
    const double shiftX = now.at.x() + now.view.dx(), shiftY = now.at.y() + now.view.dy();
    const QRect picture(QPoint(0, 0), now.size);
    const QRect inside =
        QRectF(QPointF(shiftX - 1.0, shiftY - 1.0) * k, (now.plot.size() + QSizeF(2.0, 2.0)) * k).toAlignedRect() &
        picture;
    std::size_t drawn = 0; // sets before this one in the order they are drawn
    for (std::size_t obj = 0; obj < 2; ++obj) {
        const double dy = now.plot.height() / (now.maxY[obj] - now.minY[obj]);
        for (const Set& s : m_sets[obj]) {
            if (drawn++ >= until) break;
            const Set::Snapshot& then = s.*snapshot;
            const QList<QPointF>& points = s.line->isVisible() ? Drawn(s) : kNoPoints;
            const QPen pen = s.line->pen();
            const QImage& marker = s.line->lightMarker();
            if (pen != then.pen || marker.cacheKey() != then.marker || s.line->markerSize() != then.markerSize)
                return false;
            // The old points kept begin at `base`; those before `then.settled` are known to stay.
            const bool settledKept = then.generation != 0 && then.generation == SettledGeneration(s);
            if (then.generation != 0 && !settledKept) return false;
            const qsizetype base = settledKept ? std::max<qsizetype>(then.settled - 1, 0) : 0;
            const qsizetype thenSize = base + then.points.size();
            if (points.size() < base) return false;
            const qsizetype n = std::min(points.size(), thenSize);
            qsizetype same = settledKept ? std::min(then.settled, n) : 0;
            while (same < n && points[same].x() == then.points[same - base].x() &&
                   points[same].y() == then.points[same - base].y())
                ++same;
            if (same == points.size() && same == thenSize) continue;
            const qsizetype from = pen.style() == Qt::SolidLine ? std::max<qsizetype>(same - 1, 0) : 0;
            if (from < base) return false;
            const double margin = StrokeMargin(pen, marker, s.line->markerSize());
            // The box of points `list[first ..]`, false when one is not a number.
            const auto box = [&](const QList<QPointF>& list, qsizetype first) {
                double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
                for (qsizetype i = first; i < list.size(); ++i) {
                    const double x = (list[i].x() - now.minX) * dx + shiftX;
                    const double y = now.plot.height() - (list[i].y() - now.minY[obj]) * dy + shiftY;
                    if (!std::isfinite(x) || !std::isfinite(y)) return false;
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
                if (x0 > x1) return true;
                const QRect r =
                    QRect(QPoint(int(std::floor(std::max((x0 - margin) * k, -1.0))),
                                 int(std::floor(std::max((y0 - margin) * k, -1.0)))),
                          QPoint(int(std::ceil(std::min((x1 + margin) * k, double(picture.right() + 1)))),
                                 int(std::ceil(std::min((y1 + margin) * k, double(picture.bottom() + 1)))))) &
                    inside;
                if (!r.isEmpty()) area->push_back(r);
                return true;
            };
            if (!box(points, from) || !box(then.points, from - base)) return false;
        }
    }
    JoinNear(*area, k);
    // Most of the picture: all of it again.
    double covered = 0;
    for (const QRect& r : *area) covered += double(r.width()) * double(r.height());
    return covered < 0.5 * double(picture.width()) * double(picture.height());
}

void CChart2D::Record(const SetsPlacement& now, SetsRecord& record, Set::Snapshot Set::*snapshot, std::size_t until) {
    for (std::size_t obj = 0; obj < 2; ++obj) {
        for (Set& s : m_sets[obj]) {
            Set::Snapshot& then = s.*snapshot;
            const QList<QPointF>& points = s.line->isVisible() ? Drawn(s) : kNoPoints;
            then.generation = SettledGeneration(s);
            if (then.generation != 0) {
                // A copy of the last points only: the series' own list is not shared, so adding
                // to it copies nothing.
                then.settled = s.decimation.Settled();
                then.points = points.mid(std::max<qsizetype>(then.settled - 1, 0));
            } else {
                then.settled = 0;
                then.points = points;
            }
            then.pen = s.line->pen();
            then.marker = s.line->lightMarker().cacheKey();
            then.markerSize = s.line->markerSize();
        }
        record.sets[obj] = m_sets[obj].size();
    }
    record.at = now;
    record.until = until;
    record.valid = true;
}

std::size_t CChart2D::SetsDrawn() const { return m_sets[0].size() + m_sets[1].size(); }

std::size_t CChart2D::LinesFrom() const {
    std::size_t from = SetsDrawn();
    for (std::size_t obj = 2; obj-- > 0;)
        for (std::size_t i = m_sets[obj].size(); i-- > 0;) {
            if (m_sets[obj][i].kind != Set::Constant) return from;
            --from;
        }
    return from;
}

namespace {
// Box `box` of `from`'s device pixels copied into `to` (of the same size and format), row by row.
void CopyBox(const QImage& from, QImage& to, const QRect& box) {
    const QRect r = box & from.rect() & to.rect();
    if (r.isEmpty()) return;
    const std::size_t bytes = std::size_t(r.width()) * 4;
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(to.scanLine(y) + std::size_t(r.left()) * 4, from.constScanLine(y) + std::size_t(r.left()) * 4,
                    bytes);
}

// Where the boxes of a picture are drawn again: a picture at least as large, shared by every
// chart (they all draw on the one thread that paints), so windows of other sizes painted one
// after the other do not each make it anew. A stroke is drawn there as on the picture: the
// plot's clip, which it is drawn in, lies inside both.
QImage& Scratch(const QImage& like) {
    static QImage scratch;
    if (scratch.width() < like.width() || scratch.height() < like.height() || scratch.format() != like.format())
        scratch = QImage(like.size().expandedTo(scratch.size()), like.format());
    scratch.setDevicePixelRatio(like.devicePixelRatio());
    return scratch;
}

// The boxes of device pixels that the boxes of window pixels `region` cover, each taken outwards.
std::vector<QRect> DeviceBoxes(const QRegion& region, qreal dpr, const QRect& picture) {
    std::vector<QRect> boxes;
    const auto add = [&](const QRect& r) {
        const QRect d =
            QRect(QPoint(int(std::floor(r.left() * dpr)), int(std::floor(r.top() * dpr))),
                  QPoint(int(std::ceil((r.right() + 1) * dpr)) - 1, int(std::ceil((r.bottom() + 1) * dpr)) - 1)) &
            picture;
        if (!d.isEmpty()) boxes.push_back(d);
    };
    // A region of many boxes is drawn as its bounds.
    if (region.rectCount() > 16) add(region.boundingRect());
    else
        for (const QRect& r : region) add(r);
    return boxes;
}
} // namespace

void CChart2D::Compose(const QImage& frame, bool frameNew, std::size_t until) {
    const SetsPlacement now = PlacementNow(frame.size(), frame.devicePixelRatio());
    std::vector<QRect> area;
    const bool full = frameNew || m_layer.size() != frame.size() ||
                      m_layer.devicePixelRatio() != frame.devicePixelRatio() ||
                      !ChangedArea(now, m_composed, &Set::composed, until, &area);
    if (full) {
        if (m_layer.size() != frame.size()) m_layer = QImage(frame.size(), frame.format());
        m_layer.setDevicePixelRatio(frame.devicePixelRatio());
        DrawSets(m_layer, frame, {m_layer.rect()}, 0, until, true);
    } else if (!area.empty()) {
        QImage& scratch = Scratch(frame);
        DrawSets(scratch, frame, area, 0, until, false);
        for (const QRect& box : area) CopyBox(scratch, m_layer, box);
    }
    Record(now, m_composed, &Set::composed, until);
}

void CChart2D::DrawSets(QImage& into, const QImage& under, const std::vector<QRect>& boxes, std::size_t from,
                        std::size_t until, bool whole) const {
    for (const QRect& box : boxes) CopyBox(under, into, box);
    QPainter p(&into);
    const qreal dpr = into.devicePixelRatio();
    std::vector<QRectF> within;
    if (!whole)
        for (const QRect& box : boxes) within.emplace_back(QPointF(box.topLeft()) / dpr, QSizeF(box.size()) / dpr);
    StrokeSets(p, within, from, until);
}

void CChart2D::StrokeSets(QPainter& p, const std::vector<QRectF>& within, std::size_t from, std::size_t until) const {
    // Every stroke that reaches a box is drawn once, whole, in the clip a drawing of the whole
    // chart gives it (the plot's): the raster engine cuts a line at its clip before it steps
    // along it, so a line cut at a box's edge would set other pixels than the same line drawn
    // whole.
    // The painter as the view sets it up for the scene's items.
    p.setRenderHints(p.renderHints(), false);
    p.setRenderHints(m_view->renderHints(), true);
    std::size_t drawn = 0;
    for (int obj = 0; obj < 2; ++obj)
        for (const Set& s : m_sets[static_cast<std::size_t>(obj)]) {
            if (drawn >= from && drawn < until) PaintSet(p, s, obj, within);
            ++drawn;
        }
}

void CChart2D::PaintSets(QPainter& p, const QImage& frame, bool frameNew, const QRegion& region) {
    // The statistic lines drawn last (the sets of constant value at the end of the order) move
    // with nearly every sample, across the whole plot: the sets under them are kept as a
    // picture of their own, so that a line's rows are put back from it and only the lines are
    // drawn again there, not every stroke of a series that crosses them.
    const std::size_t all = SetsDrawn(), lines = LinesFrom();
    const bool layered = lines > 0 && lines < all;
    if (layered) Compose(frame, frameNew, lines);
    else m_layer = QImage();
    const QImage& under = layered ? m_layer : frame;
    const std::size_t from = layered ? lines : 0;
    const qreal dpr = frame.devicePixelRatio();
    const std::vector<QRect> boxes = DeviceBoxes(region, dpr, frame.rect());
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (boxes.size() == 1 && boxes[0] == frame.rect()) {
        // All of it: drawn where it is shown.
        p.drawImage(QPointF(0, 0), under);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.save();
        StrokeSets(p, {}, from, all);
        p.restore();
        return;
    }
    // Drawn aside and shown from there as whole device pixels.
    QImage& scratch = Scratch(frame);
    DrawSets(scratch, under, boxes, from, all, false);
    for (const QRect& box : boxes)
        p.drawImage(QRectF(QPointF(box.topLeft()) / dpr, QSizeF(box.size()) / dpr), scratch, QRectF(box));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

QRect CChart2D::TextBlockPixels() const {
    const QRectF r = TextBlockRect();
    if (r.isEmpty()) return {};
    return m_view->viewportTransform().mapRect(r.translated(m_chart->pos())).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void CChart2D::PaintText(QPainter& p, const QRegion& within) const {
    if (!m_text->isVisible()) return;
    // As the scene draws the item: at its place, within its own bounds, in its text colour,
    // each cell's line where the table put it.
    const QTransform toView = QTransform::fromTranslate(m_text->pos().x(), m_text->pos().y()) *
                              QTransform::fromTranslate(m_chart->pos().x(), m_chart->pos().y()) *
                              m_view->viewportTransform();
    p.save();
    p.setWorldTransform(toView);
    if (m_textCells.empty()) {
        // A block that is not a table of one-line cells: the item draws itself.
        QStyleOptionGraphicsItem option;
        option.exposedRect = m_text->boundingRect();
        option.rect = option.exposedRect.toAlignedRect();
        m_text->paint(&p, &option, m_view->viewport());
        p.restore();
        return;
    }
    p.setClipRect(m_text->boundingRect(), Qt::IntersectClip);
    p.setPen(m_text->defaultTextColor());
    for (const TextCell& cell : m_textCells)
        if (within.intersects(toView.mapRect(CellInk(cell)).toAlignedRect())) cell.layout->draw(&p, cell.at);
    p.restore();
}

QRectF CChart2D::CellInk(const TextCell& cell) {
    // The line's box, widened by half a line on each side for the ink that leaves it.
    const QTextLine line = cell.layout->lineAt(0);
    const double pad = (cell.ascent + cell.descent) / 2.0 + 2.0;
    return QRectF(cell.at + cell.layout->position() + line.position(), QSizeF(line.width(), line.height()))
        .adjusted(-pad, -pad, pad, pad);
}

QRegion CChart2D::TextChanges() const {
    const QRect text = TextBlockPixels();
    if (text != m_askedText || m_askedCells.size() != static_cast<qsizetype>(m_textCells.size()))
        return QRegion(m_askedText) + text;
    QRegion region;
    if (m_textLines == m_askedLines) return region;
    const QTransform toView = QTransform::fromTranslate(m_text->pos().x(), m_text->pos().y()) *
                              QTransform::fromTranslate(m_chart->pos().x(), m_chart->pos().y()) *
                              m_view->viewportTransform();
    for (std::size_t i = 0; i < m_textCells.size(); ++i)
        if (m_textCells[i].text != m_askedCells[i])
            region += toView.mapRect(CellInk(m_textCells[i])).toAlignedRect() & text;
    return region;
}

// A set drawn as the chart's line series draws its points: mapped into the plot area by the
// axes' ranges, clipped to the plot area (widened by the part of a pixel the plot's corner and
// size leave, so a line along an edge shows), segment by segment with a solid pen or as one
// path with a patterned pen (the pattern runs on across the points), then the marker picture
// at every point.
void CChart2D::PaintSet(QPainter& p, const Set& s, int obj, const std::vector<QRectF>& within) const {
    const QList<QPointF>& points = Drawn(s);
    if (points.isEmpty() || !s.line->isVisible()) return;
    const QValueAxis* yAxis = m_y[static_cast<std::size_t>(obj)];
    const QRectF plot = m_chart->plotArea();
    const QPointF at = m_chart->mapToScene(plot.topLeft());
    const double minX = m_x->min(), maxX = m_x->max(), minY = yAxis->min(), maxY = yAxis->max();
    if (!(maxX - minX != 0.0) || !(maxY - minY != 0.0)) return;
    const double w = plot.width(), h = plot.height();
    const double deltaX = w / (maxX - minX), deltaY = h / (maxY - minY);
    const QTransform toView = QTransform::fromTranslate(at.x(), at.y()) * m_view->viewportTransform();
    const QPen pen = s.line->pen();
    const QImage& marker = s.line->lightMarker();
    // Which strokes reach a box: their ends' box widened by what a pen or a marker covers
    // around them.
    const bool everything = within.empty();
    QRectF bounds;
    for (const QRectF& box : within) bounds |= box;
    const double lo = bounds.left(), hi = bounds.right();
    const double margin = StrokeMargin(pen, marker, s.line->markerSize());
    const double shift = toView.dx(), scale = toView.m11(), shiftY = toView.dy(), scaleY = toView.m22();
    // A series' points run along x: only those from the last one before the box to the first
    // one after it can reach it.
    qsizetype first = 0, end = points.size();
    if (!everything && s.kind == Set::Series && pen.style() == Qt::SolidLine && scale > 0.0 && deltaX > 0.0) {
        const double xLo = minX + (lo - margin - shift) / scale / deltaX;
        const double xHi = minX + (hi + margin - shift) / scale / deltaX;
        const auto byX = [](const QPointF& a, double x) { return a.x() < x; };
        first = std::lower_bound(points.begin(), points.end(), xLo, byX) - points.begin();
        first = std::max<qsizetype>(first - 1, 0);
        end = std::upper_bound(points.begin() + first, points.end(), xHi,
                               [](double x, const QPointF& a) { return x < a.x(); }) -
              points.begin();
        end = std::min<qsizetype>(end + 1, points.size());
    }
    QList<QPointF> mapped;
    mapped.resize(end - first);
    for (qsizetype i = first; i < end; ++i) {
        const double x = (points[i].x() - minX) * deltaX;
        const double y = (points[i].y() - minY) * deltaY;
        mapped[i - first] = QPointF(x, h - y);
    }
    if (mapped.isEmpty()) return;
    QRectF clip(QPointF(0, 0), plot.size());
    const double x1 = at.x() - int(at.x()), y1 = at.y() - int(at.y());
    const double x2 = (clip.width() + 0.5) - int(clip.width() + 0.5);
    const double y2 = (clip.height() + 0.5) - int(clip.height() + 0.5);
    clip.adjust(-x1, -y1, std::max(x1, x2), std::max(y1, y2));

    const auto reaches = [&](const QPointF& a, const QPointF& b) {
        if (everything) return true;
        const double from = std::min(a.x(), b.x()) * scale + shift - margin;
        const double to = std::max(a.x(), b.x()) * scale + shift + margin;
        const double above = std::min(a.y(), b.y()) * scaleY + shiftY - margin;
        const double below = std::max(a.y(), b.y()) * scaleY + shiftY + margin;
        for (const QRectF& box : within)
            if (to >= box.left() && from <= box.right() && below >= box.top() && above <= box.bottom()) return true;
        return false;
    };
    // What reaches the box is found before the painter is set up: a set far from it costs no
    // change of the painter's state.
    QPainterPath path;
    QList<QLineF> segments;
    if (pen.style() != Qt::SolidLine) {
        // The pattern runs on across the points: the path is drawn whole or not at all.
        bool any = everything;
        for (qsizetype i = 1; i < mapped.size() && !any; ++i) any = reaches(mapped[i - 1], mapped[i]);
        if (any) {
            path.moveTo(mapped[0]);
            for (qsizetype i = 1; i < mapped.size(); ++i) path.lineTo(mapped[i]);
        }
    } else {
        // One call for all segments: the raster engine strokes each as drawLine would, each on
        // its own, so a stroke left out changes no pixel of another.
        segments.reserve(mapped.size() - 1);
        for (qsizetype i = 1; i < mapped.size(); ++i)
            if (reaches(mapped[i - 1], mapped[i])) segments.append(QLineF(mapped[i - 1], mapped[i]));
    }
    QList<QPointF> markers;
    if (!marker.isNull())
        for (const QPointF& m : mapped)
            if (reaches(m, m)) markers.append(m);
    if (path.isEmpty() && segments.isEmpty() && markers.isEmpty()) return;
    p.save();
    p.setWorldTransform(toView);
    p.setPen(pen);
    p.setClipRect(clip);
    if (!path.isEmpty()) p.drawPath(path);
    if (!segments.isEmpty()) p.drawLines(segments);
    // Centred on the point, in a square of the series' marker size.
    const double size = s.line->markerSize(), half = size / 2.0;
    for (const QPointF& m : markers) p.drawImage(QRectF(m.x() - half, m.y() - half, size, size), marker);
    p.restore();
}

void CChart2D::Refresh() {
    m_bDirty = false;
    m_nColumns = PlotColumns();
    for (auto& sets : m_sets)
        for (Set& s : sets) RefreshSet(s);
    for (int a = 0; a < 2; ++a)
        if (m_bAutoY[static_cast<std::size_t>(a)]) ApplyAutoY(a);
    PlaceTextBlock();
    // The viewport is asked to show again only the boxes the sets changed in and the text block
    // (where it was and where it is); all of it when more changed. A change of the
    // chart's frame asks for all of it by itself.
    QWidget* viewport = m_view->viewport();
    const qreal dpr = viewport->devicePixelRatioF();
    const SetsPlacement now = PlacementNow((QSizeF(viewport->size()) * dpr).toSize(), dpr);
    std::vector<QRect> area;
    const QRect text = TextBlockPixels();
    if (m_bChartsDrawing || !ChangedArea(now, m_asked, &Set::asked, SetsDrawn(), &area)) {
        viewport->update();
    } else {
        // The device pixels' boxes, as the window pixels that cover them.
        QRegion region;
        for (const QRect& box : area)
            region += QRect(
                QPoint(int(std::floor(box.left() / dpr)), int(std::floor(box.top() / dpr))),
                QPoint(int(std::ceil((box.right() + 1) / dpr)) - 1, int(std::ceil((box.bottom() + 1) / dpr)) - 1));
        region += TextChanges();
        if (!region.isEmpty()) viewport->update(region);
    }
    Record(now, m_asked, &Set::asked, SetsDrawn());
    m_askedText = text;
    m_askedLines = m_textLines;
    m_askedCells.clear();
    for (const TextCell& cell : m_textCells) m_askedCells.append(cell.text);
}

void CChart2D::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceTextBlock();
}

#include "document/propagation/peakgauge.h"

#include "framework/zelkframe.h"
#include "platform/core/settings.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMoveEvent>
#include <QProgressBar>
#include <QScreen>
#include <QGuiApplication>
#include <algorithm>

namespace {
const char kPositionKey[] = "WNDRECT";

QColor ColourOf(GaugeColour c) {
    switch (c) {
    case GaugeColour::Red: return QColor(255, 0, 0);
    case GaugeColour::Yellow: return QColor(255, 255, 0);
    default: return QColor(0, 128, 0);
    }
}

void Paint(QFrame* f, GaugeColour c) {
    QPalette p = f->palette();
    p.setColor(QPalette::Window, ColourOf(c));
    f->setPalette(p);
}

QFrame* MakeIndicator() {
    auto* f = new QFrame;
    f->setAutoFillBackground(true);
    f->setFrameShape(QFrame::Box);
    f->setFixedSize(18, 12);
    return f;
}
} // namespace

GaugeColour SaturatedColour(int peak, const GaugeLevels& l) {
    if (peak >= l.nFullScale) return GaugeColour::Red;
    if (peak >= l.nNearSaturation) return GaugeColour::Yellow;
    return GaugeColour::Green;
}

GaugeColour NoBeamColour(int peak, const GaugeLevels& l) {
    if (peak < l.nNoBeam) return GaugeColour::Red;
    if (peak < l.nLowSignal) return GaugeColour::Yellow;
    return GaugeColour::Green;
}

std::optional<QPoint> ParseGaugePosition(const QString& text) {
    const QStringList parts = text.split(u',');
    if (parts.size() != 2) return std::nullopt;
    bool okX = false, okY = false;
    const int x = parts[0].trimmed().toInt(&okX), y = parts[1].trimmed().toInt(&okY);
    if (!okX || !okY) return std::nullopt;
    return QPoint(x, y);
}

namespace {
// The main window's workspace on the screen, or the screen without one.
QRect Workspace(QWidget* parent) {
    if (CZelkFrame* frame = CZelkFrame::Main())
        if (QMdiArea* mdi = frame->GetMdiClient(); mdi && mdi->isVisible())
            return QRect(mdi->mapToGlobal(QPoint(0, 0)), mdi->size());
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}
} // namespace

QPoint DefaultGaugePlace(QSize size, const QRect& workspace, const QRect& beside) {
    constexpr int kGap = 8;
    QPoint p(workspace.left() + workspace.width() - kGap - size.width(), workspace.top() + kGap);
    if (!beside.isNull()) {
        p = {beside.left() - kGap - size.width(), beside.top()};
        if (p.x() < workspace.left()) p.setX(beside.left() + beside.width() + kGap);
    }
    // Inside the workspace, its top-left corner kept there when the gauge is the larger.
    p.setX(std::max(workspace.left(), std::min(p.x(), workspace.left() + workspace.width() - size.width())));
    p.setY(std::max(workspace.top(), std::min(p.y(), workspace.top() + workspace.height() - size.height())));
    return p;
}

QPoint PlaceOnScreen(QPoint stored, QSize size, const QList<QRect>& available) {
    if (available.isEmpty()) return stored;
    const QRect window(stored, size);
    QRect screen = available.front();
    for (const QRect& a : available)
        if (a.intersects(window)) {
            screen = a;
            break;
        }
    // Inside the screen, the top-left corner kept visible when the window is the larger.
    const int x = std::max(screen.left(), std::min(stored.x(), screen.left() + screen.width() - size.width()));
    const int y = std::max(screen.top(), std::min(stored.y(), screen.top() + screen.height() - size.height()));
    return {x, y};
}

CPeakGaugeDlg::CPeakGaugeDlg(int spots, const GaugeLevels& levels, std::function<void()> onClose, QWidget* parent,
                             const QWidget* beside)
    : QDialog(parent), m_nSpots(spots), m_levels(levels), m_onClose(std::move(onClose)) {
    setModal(false);
    setWindowTitle(spots == 0 ? QStringLiteral(" Peak") : QString::fromUtf8(" Peak (M\u00b2)"));
    auto* grid = new QGridLayout(this);
    const int count = spots == 0 ? 1 : spots + 1;
    for (int i = 0; i < count; ++i) {
        Bar b;
        b.bar = new QProgressBar;
        b.bar->setOrientation(Qt::Vertical);
        b.bar->setRange(0, levels.nFullScale);
        b.bar->setTextVisible(false);
        b.bar->setMinimumHeight(160);
        b.saturated = MakeIndicator();
        b.noBeam = MakeIndicator();
        const QString name = spots == 0 ? QString() : i == 0 ? QStringLiteral("Global") : QString::number(i);
        int row = 0;
        if (!name.isEmpty()) grid->addWidget(new QLabel(name), row++, i, Qt::AlignHCenter);
        grid->addWidget(b.saturated, row++, i, Qt::AlignHCenter);
        grid->addWidget(b.bar, row++, i, Qt::AlignHCenter);
        grid->addWidget(b.noBeam, row++, i, Qt::AlignHCenter);
        m_bars.push_back(b);
    }
    if (spots == 0) {
        grid->addWidget(new QLabel(QStringLiteral("Saturated")), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("No Beam")), 2, 1);
    }
    for (int i = 0; i < count; ++i) SetBar(i, 0);

    adjustSize();
    const std::optional<QPoint> stored = ParseGaugePosition(
        vantrel::GetProfileString(Section(), QString::fromLatin1(kPositionKey), QStringLiteral("0 0")));
    if (stored) {
        QList<QRect> screens;
        for (QScreen* s : QGuiApplication::screens()) screens.push_back(s->availableGeometry());
        m_placed = PlaceOnScreen(*stored, frameGeometry().size(), screens);
    } else {
        m_placed =
            DefaultGaugePlace(frameGeometry().size(), Workspace(parent), beside ? beside->frameGeometry() : QRect());
        // A gauge opened with the document at start-up comes before the main window: it takes
        // its place in the workspace once the main window is shown.
        if (CZelkFrame* frame = CZelkFrame::Main(); frame && !frame->isVisible()) {
            m_pBeside = beside;
            m_bPlaceWithMain = true;
            frame->installEventFilter(this);
        }
    }
    m_written = m_placed;
    move(m_placed);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

CPeakGaugeDlg::~CPeakGaugeDlg() { RememberPosition(); }

bool CPeakGaugeDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched == CZelkFrame::Main()) {
        watched->removeEventFilter(this);
        // After the main window's layout has given the workspace its place on the screen.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_bPlaceWithMain && pos() == m_placed) { // not put somewhere by the user yet
                    m_placed = DefaultGaugePlace(frameGeometry().size(), Workspace(parentWidget()),
                                                 m_pBeside ? m_pBeside->frameGeometry() : QRect());
                    m_written = m_placed;
                    move(m_placed);
                }
                m_bPlaceWithMain = false;
                if (m_bShowWithMain) {
                    m_bShowWithMain = false;
                    QDialog::setVisible(true);
                    raise();
                }
            },
            Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void CPeakGaugeDlg::setVisible(bool visible) {
    CZelkFrame* frame = CZelkFrame::Main();
    if (visible && frame && parentWidget() == frame && !frame->isVisible()) {
        if (!m_bShowWithMain && !m_bPlaceWithMain) frame->installEventFilter(this);
        m_bShowWithMain = true;
        return;
    }
    if (!visible) m_bShowWithMain = false;
    QDialog::setVisible(visible);
}

void CPeakGaugeDlg::RememberPosition() {
    // Written only when the user moved it (from where it was placed or last written): a gauge
    // of a document that a failed load discarded writes nothing.
    const QPoint p = pos();
    if (p == m_written) return;
    m_written = p;
    vantrel::WriteProfileString(Section(), QString::fromLatin1(kPositionKey), QString::asprintf("%d,%d", p.x(), p.y()));
}

void CPeakGaugeDlg::moveEvent(QMoveEvent* e) {
    QDialog::moveEvent(e);
    // Remembered as soon as the user has put it somewhere: the gauge of a data file's document,
    // made while this one is still open, comes up where this one stands.
    if (isVisible()) RememberPosition();
}

QString CPeakGaugeDlg::Section() const {
    return m_nSpots == 0 ? QStringLiteral("SaturationMsg") : QStringLiteral("SaturationMsgSummary");
}

void CPeakGaugeDlg::SetBar(int i, int peak) {
    Bar& b = m_bars[std::size_t(i)];
    b.bar->setValue(std::clamp(peak, 0, m_levels.nFullScale));
    b.sat = SaturatedColour(peak, m_levels);
    b.beam = NoBeamColour(peak, m_levels);
    Paint(b.saturated, b.sat);
    Paint(b.noBeam, b.beam);
}

void CPeakGaugeDlg::OnNewData(int framePeak, const std::uint16_t* spotPeaks) {
    SetBar(0, framePeak);
    if (spotPeaks)
        for (int i = 0; i < m_nSpots; ++i) SetBar(i + 1, spotPeaks[i]);
    if (isVisible()) repaint();
}

int CPeakGaugeDlg::BarValue(int i) const { return i >= 0 && i < BarCount() ? m_bars[std::size_t(i)].bar->value() : 0; }

GaugeColour CPeakGaugeDlg::Indicator(int bar, bool saturated) const {
    const Bar& b = m_bars[std::size_t(std::clamp(bar, 0, BarCount() - 1))];
    return saturated ? b.sat : b.beam;
}

void CPeakGaugeDlg::closeEvent(QCloseEvent* e) {
    // The document takes the window down through its toggle.
    e->ignore();
    reject();
}

void CPeakGaugeDlg::reject() {
    if (m_bClosing || !m_onClose) return;
    m_bClosing = true;
    // The toggle deletes this window, so it runs after this handler has returned (and not at
    // all when the window is gone by then).
    QMetaObject::invokeMethod(this, m_onClose, Qt::QueuedConnection);
}

#pragma once
// The two modeless peak gauges: the highest pixel of the frame (and, in beam-propagation mode,
// of each of the ten spots) as vertical bars, each with a Saturated and a No Beam indicator
// that turn red, yellow or green at the document's levels. They remember where they stood.
#include <QDialog>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QFrame;
class QProgressBar;

enum : unsigned {
    ID_PEAK_GAUGE = 33092,
    ID_PEAK_GAUGE_M2 = 33093,
    IDD_PEAK_GAUGE = 401,
    IDD_PEAK_GAUGE_M2 = 402,
};

// The levels of the indicators (the document's constants, read once when a gauge is made).
struct GaugeLevels {
    int nFullScale = 4095;
    int nNearSaturation = 4000;
    int nLowSignal = 400;
    int nNoBeam = 32;
};

enum class GaugeColour { Red, Yellow, Green };
GaugeColour SaturatedColour(int peak, const GaugeLevels& l);
GaugeColour NoBeamColour(int peak, const GaugeLevels& l);

// The stored "left,top" of a gauge; none when it does not parse (nothing stored yet).
std::optional<QPoint> ParseGaugePosition(const QString& text);
// Where a gauge of `size` opens when no place is stored: inside the workspace, at its top right,
// or, when the other gauge stands at `beside` (a null rectangle when it is not open), beside
// it (to its left, else to its right), so that the two neither cover each other nor the main
// window's menus.
QPoint DefaultGaugePlace(QSize size, const QRect& workspace, const QRect& beside);
// A window of `size` at `stored` moved, if need be, so that it lies on one of the available
// screen areas (the first when it touches none): a screen that was unplugged or a smaller one
// never leaves the gauge out of reach.
QPoint PlaceOnScreen(QPoint stored, QSize size, const QList<QRect>& available);

class CPeakGaugeDlg : public QDialog {
    Q_OBJECT
public:
    // `spots`: 0 for the frame gauge, 10 for the beam-propagation gauge. `onClose` runs when
    // the user closes the window (Esc or its close box): the document's toggle. `beside`: the
    // other gauge when it is open, which a gauge without a stored place opens next to.
    CPeakGaugeDlg(int spots, const GaugeLevels& levels, std::function<void()> onClose, QWidget* parent,
                  const QWidget* beside = nullptr);
    ~CPeakGaugeDlg() override;

    // A new frame: the frame peak and the spot peaks (null for the frame gauge).
    void OnNewData(int framePeak, const std::uint16_t* spotPeaks);

    int BarCount() const { return int(m_bars.size()); }
    int BarValue(int i) const;
    GaugeColour Indicator(int bar, bool saturated) const;
    // The section of its position: "SaturationMsg" or "SaturationMsgSummary".
    QString Section() const;

    // Esc: the document's toggle takes the window down.
    void reject() override;
    // A gauge shown before the main window is (opened with the document at start-up) comes up
    // with it, above it: shown earlier it would belong to no window, be covered by the main
    // window once that shows, and stay unpainted until activated.
    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void SetBar(int i, int peak);
    void RememberPosition();

    struct Bar {
        QProgressBar* bar = nullptr;
        QFrame* saturated = nullptr;
        QFrame* noBeam = nullptr;
        GaugeColour sat = GaugeColour::Green, beam = GaugeColour::Red;
    };
    int m_nSpots = 0;
    GaugeLevels m_levels;
    std::function<void()> m_onClose;
    std::vector<Bar> m_bars;
    bool m_bClosing = false;
    bool m_bPlaceWithMain = false; // takes its default place once the main window shows
    bool m_bShowWithMain = false;  // shown, waiting for the main window to show
    QPoint m_placed;
    QPoint m_written;
    QPointer<const QWidget> m_pBeside; // the other gauge, for the place taken once the main window shows
};

#pragma once
// A widget's own painting kept as a picture for as long as nothing that could change it has
// happened: a header or a label that looks the same frame after frame is then painted by
// copying the picture instead of asking the style to draw it again. The picture is dropped
// after any event the widget receives other than a paint (a resize, a font, palette or style
// change, the mouse entering, focus, activation, a show ...), and whenever the key the owner
// gives (a digest of its texts and sizes) differs from the one it was made for; the widget
// then paints itself, and the picture is made again once that paint is over.
#include <QEvent>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QTransform>
#include <QWidget>
#include <cmath>
#include <cstddef>
#include <functional>
#include <utility>

class CPaintCache : public QObject {
public:
    // A digest of what the picture shows besides the look: texts, sizes, places.
    using Key = std::function<std::size_t()>;

    // Keeps `target`'s painting (its own, without its children's or its background) while
    // `key` answers the same. The cache belongs to `owner`, or else to the widget. (An item
    // view's viewport takes the objects below it for its editors: a cache of one belongs to
    // the window.)
    explicit CPaintCache(QWidget* target, Key key = {}, QObject* owner = nullptr)
        : QObject(owner ? owner : target), m_target(target), m_key(std::move(key)) {
        target->installEventFilter(this);
        connect(target, &QObject::destroyed, this, [this] { m_target = nullptr; });
    }

    void Invalidate() { m_valid = false; }
    QWidget* Target() const { return m_target; }
    // How often the picture was made (the widget painted itself): for tests.
    int RenderCount() const { return m_nRenders; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_target || watched != m_target) return false;
        switch (event->type()) {
        case QEvent::Paint: return Paint(static_cast<QPaintEvent*>(event));
        // Requests to paint and deferred work leave the look as it is.
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
        case QEvent::Timer:
        case QEvent::MetaCall:
        case QEvent::DeferredDelete: return false;
        default: m_valid = false; return false;
        }
    }

private:
    bool Paint(QPaintEvent* event) {
        // While the picture is made, the widget paints itself into it.
        if (m_bRendering) return false;
        if (!IsCurrent()) {
            // The widget paints itself this time; the picture is made once the paint is over
            // (a widget cannot be rendered from inside its own paint).
            m_valid = false;
            if (!m_bScheduled) {
                m_bScheduled = true;
                QMetaObject::invokeMethod(
                    this, [this] { Render(); }, Qt::QueuedConnection);
            }
            return false;
        }
        QPainter p(m_target);
        // The picture is the widget's painting with its corners on device pixels: where one
        // falls between device pixels (at ratios such as 1.5), or the painter scales otherwise,
        // the widget paints itself.
        const QTransform t = p.deviceTransform();
        const qreal dpr = m_image.devicePixelRatio();
        const QSizeF pixels = QSizeF(m_target->size()) * dpr;
        if (t.type() > QTransform::TxScale || t.m11() != dpr || t.m22() != dpr || t.dx() != std::floor(t.dx()) ||
            t.dy() != std::floor(t.dy()) || pixels.width() != std::floor(pixels.width()) ||
            pixels.height() != std::floor(pixels.height())) {
            p.end();
            return false;
        }
        // Whole device pixels of the picture onto the device's, within the parts asked for.
        p.setClipRegion(event->region());
        p.drawImage(QPoint(0, 0), m_image);
        return true;
    }

    bool IsCurrent() const {
        return m_valid && m_size == m_target->size() && m_dpr == m_target->devicePixelRatioF() &&
               (m_key ? m_key() : 0) == m_madeFor;
    }

    void Render() {
        m_bScheduled = false;
        if (!m_target || !m_target->isVisible() || m_target->size().isEmpty()) return;
        const qreal dpr = m_target->devicePixelRatioF();
        const QSize size = m_target->size();
        const std::size_t key = m_key ? m_key() : 0;
        // Every device pixel the widget covers, the last partly covered ones too.
        m_image = QImage(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)),
                         QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(dpr);
        m_image.fill(Qt::transparent);
        m_bRendering = true;
        m_target->render(&m_image, QPoint(), QRegion(), QWidget::RenderFlags());
        m_bRendering = false;
        m_size = size;
        m_dpr = dpr;
        m_madeFor = key;
        m_valid = true;
        ++m_nRenders;
    }

    QWidget* m_target;
    Key m_key;
    QImage m_image;
    QSize m_size;
    qreal m_dpr = 0;
    std::size_t m_madeFor = 0;
    bool m_valid = false;
    bool m_bRendering = false;
    bool m_bScheduled = false;
    int m_nRenders = 0;
};

/*
 * Workspace that, with the logo on, paints its viewport grey with the logo centred. SetLogo
 * switches modes, and resizeEvent repaints the whole viewport so the logo moves back to the
 * centre.
 */
#include "shell/mymdi.h"

#include <QPainter>
#include <QResizeEvent>
#include <QSvgRenderer>

namespace {
const QColor kLogoGrey(192, 192, 192);
}

CMyMdi::CMyMdi(QWidget* parent) : QMdiArea(parent) {
    QSvgRenderer renderer(QStringLiteral(":/icons/logo.svg"));
    if (renderer.isValid()) {
        // An SVG that fails to load leaves m_logo null, and the workspace is then plain grey.
        m_logo = QPixmap(renderer.defaultSize());
        m_logo.fill(Qt::transparent);
        QPainter p(&m_logo);
        renderer.render(&p);
    }
}

void CMyMdi::SetLogo(bool on) {
    m_bLogo = on;
    viewport()->update();
}

QPoint CMyMdi::LogoOrigin(QSize client, QSize logo) {
    // For example, a client of 800×600 and a logo of 300×100 give (250, 250).
    return {(client.width() - logo.width()) >> 1, (client.height() - logo.height()) >> 1};
}

void CMyMdi::paintEvent(QPaintEvent* event) {
    if (!m_bLogo) {
        QMdiArea::paintEvent(event);
        return;
    }
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), kLogoGrey);
    if (!m_logo.isNull()) p.drawPixmap(LogoOrigin(viewport()->size(), m_logo.size()), m_logo);
}

void CMyMdi::resizeEvent(QResizeEvent* event) {
    QMdiArea::resizeEvent(event);
    const QSize size = viewport()->size();
    // The whole workspace is painted again so the logo stays in the middle.
    if (!m_lastSize.isEmpty() && size != m_lastSize) viewport()->update();
    m_lastSize = size;
}

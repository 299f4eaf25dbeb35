#include "shell/splash.h"

#include "framework/commandline.h"
#include "platform/core/msclock.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QScreen>

CSplashWnd::CSplashWnd(const QPixmap& bitmap, int firstDelayMs, unsigned longestMs, std::uint16_t flags,
                       std::function<bool()> mainWindowExists)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_bitmap(bitmap),
      m_nLongest(longestMs), m_nFlags(flags), m_nStart(vantrel::NowMs()),
      m_mainWindowExists(std::move(mainWindowExists)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(m_bitmap.size() / m_bitmap.devicePixelRatio());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CSplashWnd::Check);
    if (firstDelayMs != -1) m_timer.start(firstDelayMs);
}

bool CSplashWnd::ShouldClose(std::uint32_t elapsedMs, unsigned longestMs, std::uint16_t flags, bool mainWindowExists) {
    const bool keepWaiting = elapsedMs <= longestMs && !(flags & SPLASH_CLOSE_AT_FIRST_CHECK) && !mainWindowExists;
    return !keepWaiting;
}

void CSplashWnd::Check() {
    const bool exists = m_mainWindowExists && m_mainWindowExists();
    if (ShouldClose(vantrel::NowMs() - m_nStart, m_nLongest, m_nFlags, exists)) close();
    else m_timer.start(100);
}

void CSplashWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, m_bitmap);
}

bool CSplashWnd::event(QEvent* e) {
    if ((m_nFlags & SPLASH_CLOSE_ON_INPUT) &&
        (e->type() == QEvent::KeyPress || e->type() == QEvent::MouseButtonPress)) {
        close();
        return true;
    }
    return QWidget::event(e);
}

QPointer<CSplashWnd> CSplash::Start(const QString& bitmapPath, int firstDelayMs, unsigned longestMs,
                                    std::uint16_t flags, const CCommandLineInfo& cmd,
                                    std::function<bool()> mainWindowExists) {
    if (!(flags & SPLASH_IGNORE_COMMAND_LINE) && (cmd.bRunEmbedded || cmd.bRunAutomated)) return nullptr;
    const QPixmap bitmap = QIcon(bitmapPath).pixmap(QSize(420, 260));
    if (bitmap.isNull()) return nullptr;
    auto* wnd = new CSplashWnd(bitmap, firstDelayMs, longestMs, flags, std::move(mainWindowExists));
    wnd->show();
    wnd->raise();
    return wnd;
}

#include "shell/splash.h"

#include "framework/commandline.h"
#include "platform/core/msclock.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QScreen>

CSplashWnd::CSplashWnd(const QPixmap& bitmap, int firstDelayMs, unsigned longestMs, std::uint16_t flags,
                       std::function<QWidget*()> mainWindow)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_bitmap(bitmap),
      m_nLongest(longestMs), m_nFlags(flags), m_nStart(vantrel::NowMs()), m_mainWindow(std::move(mainWindow)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(m_bitmap.size() / m_bitmap.devicePixelRatio());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CSplashWnd::Check);
    if (firstDelayMs != -1) m_timer.start(firstDelayMs);
    // Watches for the start-up's questions, which must not wait under a window that stays on top.
    qApp->installEventFilter(this);
}

bool CSplashWnd::ShouldClose(std::uint32_t elapsedMs, unsigned longestMs, std::uint16_t flags, bool mainWindowExists) {
    const bool keepWaiting = elapsedMs <= longestMs && !(flags & SPLASH_CLOSE_AT_FIRST_CHECK) && !mainWindowExists;
    return !keepWaiting;
}

void CSplashWnd::Check() {
    const bool exists = m_mainWindow && m_mainWindow();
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

bool CSplashWnd::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Show && watched != this && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && w->isModal()) close();
    }
    return false;
}

void CSplashWnd::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    qApp->removeEventFilter(this);
    // The window the user works in comes to the front: a question that is open, else the main window.
    QWidget* front = QApplication::activeModalWidget();
    if (!front && m_mainWindow) front = m_mainWindow();
    if (front && front->isVisible()) {
        front->raise();
        // The windows it owns (a peak gauge opened with the document) stay above it: without a
        // window manager to keep them there, the raise alone would bury them under it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != front && w->isVisible() && w->parentWidget() && w->parentWidget()->window() == front) w->raise();
        front->activateWindow();
    }
}

QPointer<CSplashWnd> CSplash::Start(const QString& bitmapPath, int firstDelayMs, unsigned longestMs,
                                    std::uint16_t flags, const CCommandLineInfo& cmd,
                                    std::function<QWidget*()> mainWindow) {
    if (!(flags & SPLASH_IGNORE_COMMAND_LINE) && (cmd.bRunEmbedded || cmd.bRunAutomated)) return nullptr;
    const QPixmap bitmap = QIcon(bitmapPath).pixmap(QSize(420, 260));
    if (bitmap.isNull()) return nullptr;
    auto* wnd = new CSplashWnd(bitmap, firstDelayMs, longestMs, flags, std::move(mainWindow));
    wnd->show();
    wnd->raise();
    return wnd;
}

#pragma once
// The start-up splash: a borderless window with the logo in the middle of the screen. It closes
// itself once the main window exists and the first delay has passed (checked every 100 ms
// after that), or after the longest display, whichever comes first, and then brings the main
// window to the front. A question of the start-up (a modal dialog or message box) never waits
// under it: the splash closes the moment one shows. Widgets live on the GUI thread here, so the
// application lets it paint while it starts up.
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

struct CCommandLineInfo;

enum : std::uint16_t { SPLASH_CLOSE_ON_INPUT = 1, SPLASH_IGNORE_COMMAND_LINE = 2, SPLASH_CLOSE_AT_FIRST_CHECK = 4 };

class CSplashWnd : public QWidget {
    Q_OBJECT
public:
    // `mainWindow` is asked at every check: the main window once it exists, else nullptr.
    CSplashWnd(const QPixmap& bitmap, int firstDelayMs, unsigned longestMs, std::uint16_t flags,
               std::function<QWidget*()> mainWindow);

    // The decision of one check: close, or look again in 100 ms.
    static bool ShouldClose(std::uint32_t elapsedMs, unsigned longestMs, std::uint16_t flags, bool mainWindowExists);

    // Runs one check now (the timer's work).
    void Check();

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPixmap m_bitmap;
    unsigned m_nLongest;
    std::uint16_t m_nFlags;
    std::uint32_t m_nStart;
    QTimer m_timer;
    std::function<QWidget*()> m_mainWindow;
};

class CSplash {
public:
    // Shows the splash unless the command line starts the program for a client (or flag 2 is
    // set); a bitmap that cannot be loaded shows nothing. A first delay of -1 sets no timer.
    static QPointer<CSplashWnd> Start(const QString& bitmapPath, int firstDelayMs, unsigned longestMs,
                                      std::uint16_t flags, const CCommandLineInfo& cmd,
                                      std::function<QWidget*()> mainWindow);
};

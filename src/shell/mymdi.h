#pragma once
// The workspace of the main window. With the logo on it is light grey with the program's logo
// in the middle; with it off it has the system's colour.
#include <QMdiArea>
#include <QPixmap>

class CMyMdi : public QMdiArea {
    Q_OBJECT
public:
    explicit CMyMdi(QWidget* parent = nullptr);

    void SetLogo(bool on);
    bool GetLogo() const { return m_bLogo; }
    QSize LogoSize() const { return m_logo.size(); }
    // Where the logo's top left corner lies in a client area of `client` (negative when the
    // logo is the larger: it is clipped evenly on both sides).
    static QPoint LogoOrigin(QSize client, QSize logo);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPixmap m_logo;
    QSize m_lastSize{0, 0};
    bool m_bLogo = true;
};

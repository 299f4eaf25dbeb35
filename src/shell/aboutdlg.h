#pragma once
// The About box and its link label.
#include <QDialog>
#include <QLabel>
#include <QUrl>

// A label that shows its caption as an underlined blue link and opens its target when the
// caption is clicked; the pointer becomes a hand over the caption only.
class CHyperlinkStatic : public QLabel {
    Q_OBJECT
public:
    explicit CHyperlinkStatic(const QString& caption, QWidget* parent = nullptr);
    void SetLink(const QUrl& target) { m_target = target; }
    QUrl Link() const { return m_target; }

signals:
    void opened(const QUrl& target);

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    bool OverCaption(const QPoint& pos) const;
    QUrl m_target;
};

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    CHyperlinkStatic* LinkLabel() const { return m_link; }

private:
    CHyperlinkStatic* m_link;
};

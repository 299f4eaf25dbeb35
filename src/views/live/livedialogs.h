#pragma once
// The video window's dialogs: the colour-scale choice and the View Finder, which shows the
// whole picture while the window itself may show only part of it.
#include <QDialog>
#include <QImage>
#include <QRect>

class QButtonGroup;

// "Select Colors": one of the five colour scales.
class CSelectColors : public QDialog {
    Q_OBJECT
public:
    explicit CSelectColors(int index, QWidget* parent = nullptr);
    int GetIndex() const { return m_nIndex; }
    QButtonGroup* Buttons() const { return m_pGroup; }

private:
    int m_nIndex;
    QButtonGroup* m_pGroup;
};

// "View Finder": a modeless window that stretches the source rectangle of the picture over its
// whole area, or shows black without a picture. Closing it only sets the closed flag; the
// video window notices that on its next command update.
class CViewFinder : public QDialog {
    Q_OBJECT
public:
    explicit CViewFinder(QWidget* owner);
    void Open();
    void Close();
    bool IsClosed() const { return m_bClosed; }
    void SetSource(const QImage& image, const QRect& source);

protected:
    void paintEvent(QPaintEvent* event) override;
    void reject() override;

private:
    bool m_bClosed = true;
    QImage m_image;
    QRect m_source;
};

#pragma once
// The video window's dialogs: the colour-scale choice and the View Finder, which shows the
// whole picture while the window itself may show only part of it.
#include <QDialog>
#include <QImage>
#include <QRect>

#include "platform/types/geometry.h"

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

class CLiveView;
class QLabel;
class QLineEdit;

// The size dialog of a region edit (beam area or energy ROI): the region's left, top, width
// and height in micrometres. "Redraw" puts typed values on the screen, "Close" hands the region
// to the document, "Cancel" ends the edit without changes. Square and circle show one size.
class CSizeObjectDlg : public QDialog {
    Q_OBJECT
public:
    enum : unsigned {
        IDD_SIZE_OBJECT = 380,
        IDC_TOP = 2008,
        IDC_LEFT = 2009,
        IDC_HEIGHT = 2010,
        IDC_WIDTH = 2011,
        IDC_REDRAW = 2012,
        IDC_HEIGHT_LABEL = 2013,
        IDC_WIDTH_LABEL = 2014,
        IDC_CLOSE = 8,
        IDC_CANCEL = 2,
    };

    // `region` and `bounds` in frame pixels (right and bottom exclusive).
    CSizeObjectDlg(CLiveView* owner, const RECT& region, const RECT& bounds, float pixelX, float pixelY, int shape,
                   const QString& caption, QWidget* parent);

    const RECT& GetRegion() const { return m_rcRegion; }
    // Shows `region` (frame pixels) in the fields.
    void ShowRegion(const RECT& region);
    // Reads the fields; false (after the range message) when one is not a number in its range.
    bool ReadValues();
    // "Redraw": the typed values become the region, and the video window shows it.
    void OnRedraw();
    QLineEdit* Field(unsigned id) const;

protected:
    void reject() override;

private:
    void FillFields();

    CLiveView* m_pOwner;
    RECT m_rcRegion;
    RECT m_rcBounds;
    float m_fPixelX, m_fPixelY;
    int m_nShape;
    float m_fTop = 0, m_fLeft = 0, m_fHeight = 0, m_fWidth = 0;
    QLineEdit* m_pTop;
    QLineEdit* m_pLeft;
    QLineEdit* m_pHeight;
    QLineEdit* m_pWidth;
    QLabel* m_pHeightLabel;
};

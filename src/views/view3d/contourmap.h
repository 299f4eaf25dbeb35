#pragma once
// The contour map of the 2D role and the level legend of both roles, drawn with QPainter: iso
// lines found by marching squares over the sampled height field, or the field filled in the
// colour bands of the levels.
#include "views/view3d/beamsurface.h"

#include <QImage>
#include <QLineF>
#include <QWidget>
#include <vector>

// The iso lines at each value, in grid coordinates (the surface's x and y).
struct ContourLines {
    float value = 0.0f;
    QRgb colour = 0;
    std::vector<QLineF> segments;
};

// Marching squares: the segments where the field crosses `level` (a saddle cell is decided by
// the mean of its corners).
void IsoLines(const BeamSurface& s, float level, std::vector<QLineF>* out);
// The lines of every value of `iso`, coloured by `bands`.
std::vector<ContourLines> ComputeContours(const BeamSurface& s, const std::vector<float>& iso,
                                          const std::vector<LevelBand>& bands);
// The field filled in band colours, interpolated between the grid points, `width` × `height`
// pixels covering the grid from its first to its last point, top row the grid's last row.
QImage RenderBands(const BeamSurface& s, const std::vector<LevelBand>& bands, int width, int height);

class CContourMap : public QWidget {
    Q_OBJECT
public:
    explicit CContourMap(QWidget* parent = nullptr);
    // New data: the lines (and, when filling, the band picture) are made here, not in paint.
    void SetData(const BeamSurface& s, const std::vector<float>& iso, const std::vector<LevelBand>& bands, bool fill);
    void SetBackground(const QColor& c);
    const std::vector<ContourLines>& Lines() const { return m_lines; }
    bool IsFilled() const { return m_bFill; }
    bool HasData() const { return m_nX > 1; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF PlotRect() const;

    std::vector<ContourLines> m_lines;
    QImage m_bands;
    bool m_bFill = false;
    int m_nX = 0, m_nY = 0;
    float m_x0 = 0, m_x1 = 1, m_y0 = 0, m_y1 = 1;
    QColor m_background = Qt::black;
};

class CLevelLegend : public QWidget {
    Q_OBJECT
public:
    explicit CLevelLegend(QWidget* parent = nullptr);
    void SetEntries(const QString& title, std::vector<LegendEntry> entries);
    void SetBackground(const QColor& c);
    const QString& Title() const { return m_title; }
    const std::vector<LegendEntry>& Entries() const { return m_entries; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    std::vector<LegendEntry> m_entries;
    QColor m_background = Qt::black;
};

#pragma once
// The pointing window's value cells as one widget: a grid of cells, each with a one-pixel box
// and its text centred, looking as a bordered, centred label with that text looks. A new value
// repaints its own cell; the cells share one paint, and a text written only with characters the
// font gives one glyph and one advance each, whatever stands beside them, is placed from the
// glyphs kept for the font instead of being laid out again at every update.
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QPainter;

// The glyph and advance of each character of a value's text in one font, as the text layout
// places them. Usable only when each character is one glyph of the font itself (no other font
// stands in for it), always the same glyph, and its advance the same whatever character comes
// before or after it (no kerning pair or ligature among them): a text of those characters is then
// placed as the layout places it, glyph after glyph.
class CValueGlyphs {
public:
    // The characters values are written with: digits, point, signs, space, degrees, minutes and
    // seconds.
    static constexpr char16_t kChars[] = u"0123456789.-+ \u00B0'\"";
    static constexpr std::size_t kCount = sizeof kChars / sizeof kChars[0] - 1;

    void Build(const QFont& font, const QPaintDevice* device);
    bool IsValid() const { return m_valid; }
    // A text's glyphs as the painter's text drawing places them, centred in a rect in one line:
    // each character's place in the table and its glyph's origin.
    static constexpr int kLongest = 32;
    struct Line {
        int count = 0;
        std::array<int, kLongest> chars{};
        std::array<quint32, kLongest> glyphs{};
        std::array<QPointF, kLongest> at{};
    };
    // False where that cannot be shown to hold: a character outside the table, a text ending in
    // a space, a text too large for the rect (the text drawing clips that one to it).
    bool Place(const QRect& rect, QStringView text, Line* line) const;
    // The glyphs of a placed line, or the one glyph of character `k` with its origin at `at`.
    void Draw(QPainter& p, const Line& line) const;
    void Draw(QPainter& p, int k, QPointF at) const;

private:
    static int Index(char16_t c);
    bool m_valid = false;
    QRawFont m_font;
    std::array<quint32, kCount> m_glyph{};
    std::array<qreal, kCount> m_advance{};
    std::array<bool, kCount> m_have{};
    qreal m_ascent = 0, m_height = 0;
};

class CValueTable : public QWidget {
    Q_OBJECT
public:
    explicit CValueTable(int columns, int rows, QWidget* parent = nullptr);

    // Each cell `cell` in size; the table is as large as its cells.
    void SetCellSize(QSize cell);
    QSize CellSize() const { return m_cell; }
    // The text of cell `i` (row by row); a new text repaints that cell alone.
    void SetText(int i, const QString& text);
    const QString& Text(int i) const { return m_text[std::size_t(i)]; }
    // What assistive technology calls cell `i` (its row's and column's headings, which the
    // window owns): each cell is a read-only text of its own there, its value the cell's text.
    void SetNames(std::function<QString(int)> names) { m_names = std::move(names); }
    QString CellName(int i) const { return m_names ? m_names(i) : QString(); }
    int Count() const { return m_columns * m_rows; }
    QRect CellRect(int i) const;
    // Whether the cells' texts are drawn from the kept glyphs in the present font (for tests).
    bool DrawsFromGlyphs();
    // How many cells were painted by drawing their glyphs, and by drawing their text over the
    // kept empty cell (for tests).
    int GlyphCells() const { return m_glyphCells; }
    int TextCells() const { return m_textCells; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void PaintCell(QPainter& p, int i);
    // The cell as a bordered, centred label with that text draws it.
    void PaintLabel(QPainter& p, const QRect& cell, const QString& text);
    bool PlainBackground() const;
    const CValueGlyphs& Glyphs();

    int m_columns, m_rows;
    QSize m_cell;
    std::vector<QString> m_text;
    std::function<QString(int)> m_names;
    CValueGlyphs m_glyphs;
    bool m_glyphsMade = false;
    QLabel* m_label = nullptr;
    // An empty cell as the direct drawing paints it (background and box), copied under each new
    // text: made for the cell size, look and background it was painted with.
    QImage m_empty;
    QRgb m_emptyBackground = 0, m_emptyBox = 0;
    const QStyle* m_emptyStyle = nullptr;
    int m_glyphCells = 0, m_textCells = 0;
};

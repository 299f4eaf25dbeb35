#include "views/target/valuetable.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPointer>
#include <QStyle>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

int CValueGlyphs::Index(char16_t c) {
    for (std::size_t i = 0; i < kCount; ++i)
        if (kChars[i] == c) return int(i);
    return -1;
}

void CValueGlyphs::Build(const QFont& font, const QPaintDevice* device) {
    m_valid = false;
    m_have.fill(false);
    // Every ordered pair of the characters once (each character followed by each, itself
    // too): laid out in one line, it shows any advance that depends on a neighbour, any glyph
    // that changes with its context and any character another font stands in for. The
    // characters a font cannot give that way are left out and the rest tried again.
    QString chars = QString::fromUtf16(kChars, qsizetype(kCount));
    while (chars.size() > 1) {
        QString probe;
        for (qsizetype i = 0; i < chars.size(); ++i) {
            probe += chars[i];
            for (qsizetype j = i + 1; j < chars.size(); ++j) {
                probe += chars[i];
                probe += chars[j];
            }
        }
        probe += chars[0];
        QTextLayout layout(probe, font, const_cast<QPaintDevice*>(device));
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QChar bad;
        bool ok = line.isValid() && runs.size() == 1 && runs[0].glyphIndexes().size() == probe.size();
        if (ok) {
            const QList<quint32> glyphs = runs[0].glyphIndexes();
            const QList<QPointF> at = runs[0].positions();
            std::array<quint32, kCount> glyph{};
            std::array<qreal, kCount> advance{};
            std::array<bool, kCount> seen{};
            for (qsizetype i = 0; i + 1 < probe.size() && bad.isNull(); ++i) {
                const std::size_t k = std::size_t(Index(probe[i].unicode()));
                const qreal a = at[i + 1].x() - at[i].x();
                if (at[i].y() != at[0].y() || (seen[k] && (glyph[k] != glyphs[i] || advance[k] != a))) bad = probe[i];
                seen[k] = true;
                glyph[k] = glyphs[i];
                advance[k] = a;
            }
            // The line's advance is the sum of its characters' advances.
            if (bad.isNull() &&
                at.last().x() + advance[std::size_t(Index(probe[0].unicode()))] != line.horizontalAdvance())
                bad = probe[0];
            if (bad.isNull()) {
                for (qsizetype i = 0; i < chars.size(); ++i) {
                    const std::size_t k = std::size_t(Index(chars[i].unicode()));
                    m_glyph[k] = glyph[k];
                    m_advance[k] = advance[k];
                    m_have[k] = true;
                }
                m_font = runs[0].rawFont();
                m_ascent = line.ascent();
                m_height = line.ascent() + line.descent();
                m_valid = true;
                return;
            }
        }
        // A line that did not come out as one run of one glyph per character: without the
        // characters beyond the digits, point, signs and space, or else not at all.
        if (bad.isNull()) {
            if (chars.size() <= 14) return;
            chars.truncate(14);
        } else {
            chars.remove(bad);
        }
    }
}

bool CValueGlyphs::Place(const QRect& rect, QStringView text, Line* line) const {
    if (!m_valid || text.isEmpty() || text.size() > kLongest || text.back() == u' ') return false;
    std::array<qreal, kLongest> advance{};
    qreal width = 0;
    line->count = 0;
    for (QChar c : text) {
        const int k = Index(c.unicode());
        if (k < 0 || !m_have[std::size_t(k)]) return false;
        const std::size_t i = std::size_t(line->count++);
        line->chars[i] = k;
        line->glyphs[i] = m_glyph[std::size_t(k)];
        advance[i] = width;
        width += m_advance[std::size_t(k)];
    }
    if (width > rect.width() || m_height > rect.height()) return false;
    // As the centred line is placed: its origin half the room left over from the rect's
    // corner, the baseline one ascent below it.
    const qreal x = rect.x() + (rect.width() - width) / 2;
    const qreal y = rect.y() + (rect.height() - m_height) / 2 + m_ascent;
    for (int i = 0; i < line->count; ++i) line->at[std::size_t(i)] = QPointF(x + advance[std::size_t(i)], y);
    return true;
}

void CValueGlyphs::Draw(QPainter& p, const Line& line) const {
    QGlyphRun run;
    run.setRawFont(m_font);
    run.setRawData(line.glyphs.data(), line.at.data(), line.count);
    p.drawGlyphRun(QPointF(0, 0), run);
}

void CValueGlyphs::Draw(QPainter& p, int k, QPointF at) const {
    QGlyphRun run;
    run.setRawFont(m_font);
    run.setRawData(&m_glyph[std::size_t(k)], &at, 1);
    p.drawGlyphRun(QPointF(0, 0), run);
}

namespace {

// A value cell as assistive technology sees it: a read-only text named by its headings.
class CellAccessible : public QAccessibleInterface {
public:
    CellAccessible(CValueTable* table, int i) : m_table(table), m_i(i) {}
    bool isValid() const override { return m_table; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_table ? m_table->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_table); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!m_table) return {};
        if (t == QAccessible::Name) return m_table->CellName(m_i);
        if (t == QAccessible::Value) return m_table->Text(m_i).trimmed();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!m_table) return {};
        const QRect cell = m_table->CellRect(m_i);
        return QRect(m_table->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        if (!m_table || !m_table->isVisible()) s.invisible = true;
        return s;
    }

private:
    QPointer<CValueTable> m_table;
    int m_i;
};

// The table as a group of its cells, which it makes as they are asked for and lets go of with
// itself.
class TableAccessible : public QAccessibleWidget {
public:
    explicit TableAccessible(CValueTable* table) : QAccessibleWidget(table, QAccessible::Grouping) {}
    ~TableAccessible() override {
        for (const QAccessible::Id id : m_cells)
            if (id) QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return Table()->Count(); }
    QAccessibleInterface* child(int i) const override {
        if (i < 0 || i >= childCount()) return nullptr;
        if (m_cells.size() != std::size_t(childCount())) m_cells.resize(std::size_t(childCount()), 0);
        QAccessible::Id& id = m_cells[std::size_t(i)];
        if (!id) id = QAccessible::registerAccessibleInterface(new CellAccessible(Table(), i));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* cell) const override {
        for (int i = 0; i < childCount(); ++i)
            if (child(i) == cell) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = Table()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i)
            if (Table()->CellRect(i).contains(at)) return child(i);
        return nullptr;
    }

private:
    CValueTable* Table() const { return static_cast<CValueTable*>(widget()); }
    mutable std::vector<QAccessible::Id> m_cells;
};

QAccessibleInterface* TableFactory(const QString&, QObject* object) {
    if (auto* table = qobject_cast<CValueTable*>(object)) return new TableAccessible(table);
    return nullptr;
}

} // namespace

CValueTable::CValueTable(int columns, int rows, QWidget* parent)
    : QWidget(parent), m_columns(std::max(1, columns)), m_rows(std::max(1, rows)),
      m_text(std::size_t(m_columns * m_rows)) {
    // Every cell paints the whole of itself, its background too: a new value repaints that
    // cell alone, not the window under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    static const bool factory = (QAccessible::installFactory(TableFactory), true);
    (void)factory;
}

bool CValueTable::PlainBackground() const {
    const QBrush& background = palette().brush(backgroundRole());
    return background.style() == Qt::SolidPattern && background.color().alpha() == 255;
}

void CValueTable::SetCellSize(QSize cell) {
    m_cell = cell.expandedTo(QSize(0, 0));
    setFixedSize(cell.width() * m_columns, cell.height() * m_rows);
    update();
}

QRect CValueTable::CellRect(int i) const {
    return QRect(QPoint((i % m_columns) * m_cell.width(), (i / m_columns) * m_cell.height()), m_cell);
}

void CValueTable::SetText(int i, const QString& text) {
    if (i < 0 || i >= Count()) return;
    QString& kept = m_text[std::size_t(i)];
    if (kept == text) return;
    kept = text;
    update(CellRect(i));
    if (QAccessible::isActive())
        if (QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this))
            if (QAccessibleInterface* cell = table->child(i)) {
                QAccessibleEvent changed(cell, QAccessible::ValueChanged);
                QAccessible::updateAccessibility(&changed);
            }
}

void CValueTable::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) m_glyphsMade = false;
    QWidget::changeEvent(event);
}

const CValueGlyphs& CValueTable::Glyphs() {
    if (!m_glyphsMade) {
        m_glyphs.Build(font(), this);
        m_glyphsMade = true;
    }
    return m_glyphs;
}

bool CValueTable::DrawsFromGlyphs() { return Glyphs().IsValid(); }

void CValueTable::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRegion& region = event->region();
    for (int i = 0; i < Count(); ++i)
        if (region.intersects(CellRect(i))) PaintCell(p, i);
}

void CValueTable::PaintLabel(QPainter& p, const QRect& cell, const QString& text) {
    if (!m_label) {
        m_label = new QLabel(this);
        m_label->hide();
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setFrameStyle(QFrame::Box | QFrame::Plain);
        m_label->setAutoFillBackground(true);
    }
    m_label->resize(cell.size());
    m_label->setText(text);
    p.save();
    p.setClipping(false);
    p.translate(cell.topLeft());
    m_label->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    p.restore();
}

void CValueTable::PaintCell(QPainter& p, int i) {
    const QRect cell = CellRect(i);
    const QString& text = m_text[std::size_t(i)];
    const QRect inside = cell.adjusted(1, 1, -1, -1);
    // Enabled on a plain background, a cell whose corner lies on a device pixel with a text the
    // kept glyphs can draw (or none) is drawn here: the picture of an empty cell at the device's
    // resolution (the label's own drawing of no text: background and box), and inside it the
    // text centred: at one device pixel a pixel as a run of the kept glyphs, at other ratios (where
    // the text drawing places glyphs its own way) drawn as the label draws it.
    const qreal dpr = p.device()->devicePixelRatioF();
    const QTransform t = p.deviceTransform();
    const QPointF corner = t.map(QPointF(cell.topLeft()));
    if (isEnabled() && PlainBackground() && t.type() <= QTransform::TxScale && t.m11() == dpr && t.m22() == dpr &&
        corner.x() == std::floor(corner.x()) && corner.y() == std::floor(corner.y())) {
        const QColor background = palette().color(backgroundRole());
        const QRgb box = palette().color(QPalette::WindowText).rgba();
        if (m_empty.size() != (QSizeF(cell.size()) * dpr).toSize() || m_empty.devicePixelRatio() != dpr ||
            m_emptyBackground != background.rgba() || m_emptyBox != box || m_emptyStyle != style()) {
            m_empty = QImage((QSizeF(cell.size()) * dpr).toSize(), QImage::Format_RGB32);
            m_empty.setDevicePixelRatio(dpr);
            m_empty.fill(background);
            QPainter q(&m_empty);
            PaintLabel(q, QRect(QPoint(0, 0), cell.size()), QString());
            m_emptyBackground = background.rgba();
            m_emptyBox = box;
            m_emptyStyle = style();
        }
        CValueGlyphs::Line line;
        if (text.isEmpty() || Glyphs().Place(inside, text, &line)) {
            p.drawImage(cell.topLeft(), m_empty);
            if (text.isEmpty()) return;
            // Drawn as the text drawing draws them, with the pen a label's text is drawn with,
            // within the cell as a label's.
            p.setClipRect(cell);
            if (dpr == 1.0) {
                p.setPen(QPen(palette().brush(QPalette::WindowText), 1));
                Glyphs().Draw(p, line);
                ++m_glyphCells;
            } else {
                style()->drawItemText(&p, inside, Qt::AlignCenter, palette(), true, text, QPalette::WindowText);
                ++m_textCells;
            }
            p.setClipping(false);
            return;
        }
    }
    // Any other cell is painted by a label of its own, kept hidden for that: a text too wide for
    // its cell, one with other characters, a font without the glyphs' conditions, a background
    // of more than one colour (which a label lays out from its own corner).
    PaintLabel(p, cell, text);
}

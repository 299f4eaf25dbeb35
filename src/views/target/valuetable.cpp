#include "views/target/valuetable.h"

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

QString FixedText(float v, int decimals, int width) {
    static constexpr double kScale[] = {1.0, 10.0, 100.0, 1000.0};
    static constexpr std::uint64_t kDivide[] = {1, 10, 100, 1000};
    const int d = std::clamp(decimals, 0, 3);
    // A float times 1000 is a double exactly (24 + 10 bits), and so is adding one half below
    // 2^52: the rounding is of the exact value. Larger values and the non-finite ones are left
    // to the formatting itself.
    const double x = std::fabs(double(v)) * kScale[d];
    if (!(x < 4.0e15)) return QString::asprintf("%*.*f", width, d, double(v));
    const auto n = static_cast<std::uint64_t>(std::floor(x + 0.5));
    char digits[40];
    char* const end = digits + sizeof digits;
    char* p = end;
    std::uint64_t whole = n / kDivide[d], fraction = n % kDivide[d];
    for (int i = 0; i < d; ++i, fraction /= 10) *--p = char('0' + fraction % 10);
    if (d > 0) *--p = '.';
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (v < 0.0f) *--p = '-';
    while (end - p < width && p > digits) *--p = ' ';
    return QString::fromLatin1(p, end - p);
}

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

CValueTable::CValueTable(int columns, int rows, QWidget* parent)
    : QWidget(parent), m_columns(std::max(1, columns)), m_rows(std::max(1, rows)),
      m_text(std::size_t(m_columns * m_rows)) {
    // Every cell paints the whole of itself, its background too: a new value repaints that
    // cell alone, not the window under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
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
}

void CValueTable::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        m_glyphsMade = false;
        m_tiles.clear();
    }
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

const CValueTable::Tile& CValueTable::TileFor(int k, int frac128, qreal baseline) {
    // (A glyph's origin falls on 128ths of a pixel: its text's width is in 64ths, halved.)
    const int key = (k << 8) | frac128;
    auto found = m_tiles.find(key);
    if (found != m_tiles.end()) return *found;
    // (A few hundred arise for one size; the bound is there for a window that never stops
    // changing.)
    if (m_tiles.size() >= 4096) m_tiles.clear();
    Tile& tile = m_tiles[key];
    const int high = m_cell.height() - 2, margin = Margin();
    const QPointF at(margin + frac128 / 128.0, margin + baseline);
    // The glyph alone over nothing, with room around: the columns and rows it inks.
    QImage ink(3 * margin, high + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    ink.fill(Qt::transparent);
    {
        QPainter q(&ink);
        q.setPen(QPen(palette().brush(QPalette::WindowText), 1));
        Glyphs().Draw(q, k, at);
    }
    int left = ink.width(), right = -1, top = ink.height(), bottom = -1;
    for (int y = 0; y < ink.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(ink.constScanLine(y));
        for (int x = 0; x < ink.width(); ++x)
            if (qAlpha(row[x]) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    tile.left = left;
    tile.right = right;
    tile.top = top - margin;
    tile.bottom = bottom - margin;
    tile.usable = right < 0 || (top >= margin && bottom < margin + high && left > 0 && right < ink.width() - 1);
    if (!tile.usable || right < 0) return tile;
    // The same glyph over the cells' background, the inside of a cell high; kept are the
    // pixels of its inked columns and rows.
    QImage over(ink.width(), high, m_empty.format());
    over.fill(m_emptyBackground);
    {
        QPainter q(&over);
        q.setPen(QPen(palette().brush(QPalette::WindowText), 1));
        Glyphs().Draw(q, k, at - QPointF(0, margin));
    }
    tile.image = over.copy(tile.left, tile.top, tile.right - tile.left + 1, tile.bottom - tile.top + 1);
    return tile;
}

bool CValueTable::DrawFromTiles(QPainter& p, const QRect& cell, const CValueGlyphs::Line& line) {
    // The cell put together from the picture of an empty cell and each glyph's inked columns,
    // as long as no two glyphs ink one column and every glyph stays inside the box: the text
    // drawing would have blended the one over the other.
    if (m_picture.size() != m_empty.size() || m_picture.format() != m_empty.format())
        m_picture = QImage(m_empty.size(), m_empty.format());
    uchar* const picture = m_picture.bits();
    const std::size_t stride = std::size_t(m_picture.bytesPerLine());
    std::memcpy(picture, m_empty.constBits(), std::size_t(m_empty.sizeInBytes()));
    const qreal baseline = line.at[0].y() - (cell.y() + 1);
    int previous = 0; // the last column inked so far, in the cell
    for (int i = 0; i < line.count; ++i) {
        const QPointF at = line.at[std::size_t(i)];
        const qreal whole = std::floor(at.x()), fraction = (at.x() - whole) * 128.0;
        const int frac128 = int(fraction);
        if (frac128 != fraction) return false;
        const Tile& tile = TileFor(line.chars[std::size_t(i)], frac128, baseline);
        if (!tile.usable) return false;
        if (tile.right < 0) continue;
        const int offset = int(whole) - cell.x() - Margin();
        const int first = offset + tile.left, last = offset + tile.right;
        if (first <= previous || last >= cell.width() - 1) return false;
        previous = last;
        // Its inked rows (the tile's row 0 is the cell's row 1).
        const std::size_t bytes = std::size_t(last - first + 1) * 4,
                          tileStride = std::size_t(tile.image.bytesPerLine());
        const uchar* src = tile.image.constBits();
        uchar* dst = picture + std::size_t(tile.top + 1) * stride + std::size_t(first) * 4;
        for (int y = tile.top; y <= tile.bottom; ++y, src += tileStride, dst += stride) std::memcpy(dst, src, bytes);
    }
    p.drawImage(cell.topLeft(), m_picture);
    ++m_tiledCells;
    return true;
}

void CValueTable::DrawBox(QPainter& p, const QRect& cell) {
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = cell;
    frame.frameShape = QFrame::Box;
    frame.lineWidth = 1;
    frame.midLineWidth = 0;
    style()->drawControl(QStyle::CE_ShapedFrame, &frame, &p, this);
}

void CValueTable::PaintCell(QPainter& p, int i) {
    const QRect cell = CellRect(i);
    const QString& text = m_text[std::size_t(i)];
    const QRect inside = cell.adjusted(1, 1, -1, -1);
    // Painted at one to one and enabled on a plain background, a text the kept glyphs can draw
    // (or none) is drawn here: over the picture of an empty cell (the background, and the box as
    // a frame of that shape draws it: plain, one pixel), the text centred inside.
    if (isEnabled() && PlainBackground() && p.transform().type() <= QTransform::TxTranslate &&
        p.device()->devicePixelRatioF() == 1.0) {
        const QColor background = palette().color(backgroundRole());
        const QRgb box = palette().color(QPalette::WindowText).rgba();
        if (m_empty.size() != cell.size() || m_emptyBackground != background.rgba() || m_emptyBox != box ||
            m_emptyStyle != style()) {
            m_empty = QImage(cell.size(), QImage::Format_RGB32);
            m_empty.fill(background);
            QPainter q(&m_empty);
            DrawBox(q, QRect(QPoint(0, 0), cell.size()));
            m_emptyBackground = background.rgba();
            m_emptyBox = box;
            m_emptyStyle = style();
            m_tiles.clear();
        }
        CValueGlyphs::Line line;
        if (text.isEmpty() || Glyphs().Place(inside, text, &line)) {
            if (!text.isEmpty() && DrawFromTiles(p, cell, line)) return;
            p.drawImage(cell.topLeft(), m_empty);
            if (text.isEmpty()) return;
            // Glyphs inking one column together are drawn as the text drawing draws them, with
            // the pen a label's text is drawn with, within the cell as a label's.
            p.setClipRect(cell);
            p.setPen(QPen(palette().brush(QPalette::WindowText), 1));
            Glyphs().Draw(p, line);
            p.setClipping(false);
            ++m_glyphCells;
            return;
        }
    }
    // Any other cell is painted by a label of its own, kept hidden for that: a text too wide for
    // its cell, one with other characters, a font without the glyphs' conditions, a background
    // of more than one colour (which a label lays out from its own corner).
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

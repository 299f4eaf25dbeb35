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

bool CValueGlyphs::Draw(QPainter& p, const QRect& rect, QStringView text) const {
    if (!m_valid || text.isEmpty() || text.size() > 32 || text.back() == u' ') return false;
    QVarLengthArray<quint32, 32> glyphs;
    QVarLengthArray<qreal, 32> advances;
    qreal width = 0;
    for (QChar c : text) {
        const int k = Index(c.unicode());
        if (k < 0 || !m_have[std::size_t(k)]) return false;
        glyphs.append(m_glyph[std::size_t(k)]);
        advances.append(width);
        width += m_advance[std::size_t(k)];
    }
    // A text larger than its rect is clipped to it by the text drawing: that one is left to it.
    if (width > rect.width() || m_height > rect.height()) return false;
    // As the centred line is placed: its origin half the room left over from the rect's
    // corner, the baseline one ascent below it.
    const qreal x = rect.x() + (rect.width() - width) / 2;
    const qreal y = rect.y() + (rect.height() - m_height) / 2;
    QVarLengthArray<QPointF, 32> at;
    for (qreal a : advances) at.append(QPointF(x + a, y + m_ascent));
    QGlyphRun run;
    run.setRawFont(m_font);
    run.setRawData(glyphs.constData(), at.constData(), int(glyphs.size()));
    p.drawGlyphRun(QPointF(0, 0), run);
    return true;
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
        }
        p.setClipRect(cell);
        p.drawImage(cell.topLeft(), m_empty);
        if (text.isEmpty()) return;
        // (The pen a label's text is drawn with.)
        p.setPen(QPen(palette().brush(QPalette::WindowText), 1));
        if (Glyphs().Draw(p, inside, text)) return;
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

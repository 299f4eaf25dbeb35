#include "views/notes/noteview.h"

#include "framework/commands.h"
#include "framework/datafile.h"
#include "framework/textexport.h"
#include "platform/core/cp1252.h"
#include "platform/ui/messagebox.h"
#include "platform/core/stringtable.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>

namespace {

// The edit of the notes window. It keeps the note within what one block can hold, and makes
// every line break a plain one, which is what files carry.
class CNoteEdit : public QPlainTextEdit {
public:
    explicit CNoteEdit(QWidget* parent) : QPlainTextEdit(parent) {
        // Five pixels of margin left and right of the text.
        setViewportMargins(5, 0, 5, 0);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (enter) {
            // Shift+Enter would insert a line separator, which the files have no byte for.
            if (!Fits(QStringLiteral("\n"))) return QApplication::beep();
            textCursor().insertText(QStringLiteral("\n"));
            ensureCursorVisible();
            return;
        }
        const QString text = e->text();
        const bool typing = !text.isEmpty() && text.at(0).isPrint() &&
                            !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typing && !Fits(text)) return QApplication::beep();
        QPlainTextEdit::keyPressEvent(e);
    }

    void insertFromMimeData(const QMimeData* source) override {
        if (!source->hasText()) return QPlainTextEdit::insertFromMimeData(source);
        QString text = source->text();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
        text.replace(QChar::LineSeparator, u'\n');
        text.replace(QChar::ParagraphSeparator, u'\n');
        // What does not fit is left out, as an edit with a length limit does.
        const qsizetype room = CNoteView::kMaxStoredLength - StoredLengthWithout();
        qsizetype n = 0, used = 0;
        while (n < text.size() && used + (text.at(n) == u'\n' ? 2 : 1) <= room) used += text.at(n++) == u'\n' ? 2 : 1;
        if (n < text.size()) QApplication::beep();
        textCursor().insertText(text.left(n));
        ensureCursorVisible();
    }

private:
    // The stored length of the note without the selection (which an insertion replaces).
    qsizetype StoredLengthWithout() const {
        return CNoteView::StoredLength(toPlainText()) - CNoteView::StoredLength(textCursor().selection().toPlainText());
    }
    bool Fits(const QString& insert) const {
        return StoredLengthWithout() + CNoteView::StoredLength(insert) <= CNoteView::kMaxStoredLength;
    }
};

QByteArray ToCp1252(const QString& text) {
    QByteArray bytes(text.size() + 1, '\0');
    StringToCp1252(text, bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.truncate(static_cast<qsizetype>(qstrnlen(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    return bytes;
}

} // namespace

CNoteView::CNoteView(QWidget* parent) : CZelkView(WK_EDITNOTE, IDD_ZELKVIEW_FORM, parent) {
    m_bCollect = 0;
    m_pEdit = new CNoteEdit(this);
    m_pEdit->setObjectName(QString::number(IDC_NOTE_EDIT));
    m_pEdit->setGeometry(0, 0, 120, 120);
    m_pEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_pEdit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_pEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusProxy(m_pEdit);
    setWindowTitle(vantrel::LoadString(IDS_NOTES_TITLE));
}

void CNoteView::OnInitialUpdate() {
    setWindowTitle(vantrel::LoadString(IDS_NOTES_TITLE));
    CZelkView::OnInitialUpdate();
}

std::vector<MenuEntry> CNoteView::GetOptionsMenu() const { return {}; }

void CNoteView::resizeEvent(QResizeEvent* event) {
    CZelkView::resizeEvent(event);
    // The edit's border lies just outside the view.
    m_pEdit->setGeometry(-1, -1, width() + 2, height() + 2);
}

QString CNoteView::GetText() const { return m_pEdit->toPlainText(); }

void CNoteView::SetText(const QString& text) { m_pEdit->setPlainText(text); }

qsizetype CNoteView::StoredLength(const QString& text) { return text.size() + text.count(u'\n'); }

QByteArray CNoteView::GetStoredText(bool softBreaks) const {
    QTextDocument* doc = m_pEdit->document();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(doc->documentLayout());
    QString out;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block != doc->begin()) out += QStringLiteral("\r\n");
        const QString text = block.text();
        QTextLayout* lines = softBreaks ? block.layout() : nullptr;
        if (lines && layout) layout->ensureBlockLayout(block);
        if (!lines || lines->lineCount() <= 1) {
            out += text;
            continue;
        }
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            if (i > 0) out += QStringLiteral("\r\r\n");
            out += text.mid(line.textStart(), line.textLength());
        }
    }
    return ToCp1252(out);
}

QString CNoteView::TextFromStored(const QByteArray& bytes) {
    QString text = Cp1252ToString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    text.remove(QStringLiteral("\r\r\n"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

bool CNoteView::SaveSection(DataFileContext* ctx) {
    m_bCollect = 0;
    if (!CZelkView::SaveSection(ctx)) return false;
    QByteArray bytes = GetStoredText();
    // Wrap marks take room; a note that fits only without them is stored without them.
    if (bytes.size() > kMaxStoredLength) bytes = GetStoredText(false);
    if (bytes.size() > kMaxStoredLength) return false;
    if (!bytes.isEmpty())
        return CDataCrc16::WriteBlock(ctx, bytes.constData(), static_cast<std::size_t>(bytes.size())) != 0;
    // An empty note is a block of length 0, which the block writer cannot tell from a failed
    // write: it is written here so that a failure is not taken for success.
    try {
        ctx->pArchive->WriteU16(CDataCrc16::kBlockTag);
        ctx->pArchive->WriteU16(0);
        ctx->pArchive->WriteU16(CDataCrc16::CalcCrc16(nullptr, 0));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {
bool g_noteBufferFails = false;
} // namespace

void SetNoteBufferFailure(bool fail) { g_noteBufferFails = fail; }

std::optional<NoteSection> ReadNoteSection(DataFileContext* ctx, const CZelkViewData& current) {
    NoteSection read;
    if (!ReadViewBase(ctx, current, &read.base)) return std::nullopt;
    CArchive& ar = *ctx->pArchive;
    unsigned char head[sizeof(CrcBlockHeader)];
    if (ar.Read(head, sizeof head) != sizeof head) return std::nullopt;
    const auto tag = static_cast<std::uint16_t>(head[0] | (head[1] << 8));
    const auto length = static_cast<std::uint16_t>(head[2] | (head[3] << 8));
    const auto crc = static_cast<std::uint16_t>(head[4] | (head[5] << 8));
    // No note and no payload: the window still takes the placement the file gives it.
    if (length == 0) return read;
    if (tag != CDataCrc16::kBlockTag) return std::nullopt;
    // The payload is read whatever its length says, so the bytes after the block are the next
    // section's; a block that cannot be read fails the section.
    QByteArray bytes;
    try {
        if (g_noteBufferFails) throw std::bad_alloc();
        bytes.resize(length);
    } catch (const std::bad_alloc&) {
        read.noMemory = true;
        return read;
    }
    if (ar.Read(bytes.data(), length) != length) return std::nullopt;
    if (CDataCrc16::CalcCrc16(bytes.constData(), length) != crc) return std::nullopt;
    // The length of "no note": its bytes are read past, the text stays.
    if (length != 0xFFFF) read.stored = std::move(bytes);
    return read;
}

bool CNoteView::LoadSection(DataFileContext* ctx) {
    const auto read = ReadNoteSection(ctx, *this);
    if (!read) return false;
    if (read->noMemory) {
        vantrel::MessageBox(this, QStringLiteral("Could not allocate memory for buffers"),
                            QStringLiteral("Load file error"), vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
        return false;
    }
    ApplyViewBase(read->base);
    // The window records its placement again from now on.
    RestorePlacement();
    if (read->stored) {
        SetText(TextFromStored(*read->stored));
        Redraw();
    }
    return true;
}

bool CNoteView::ExportText(const QString& path) {
    // The export's file name must have an extension (looked for in the name, not the folders).
    if (!QFileInfo(path).fileName().contains(u'.')) return false;
    const QByteArray bytes = GetStoredText();
    if (bytes.isEmpty()) return true;
    const QByteArray out = QByteArrayLiteral("\r\nNotes view data:\r\n") + bytes + QByteArrayLiteral("\r\n");
    return AppendExportText(*this, path, out);
}

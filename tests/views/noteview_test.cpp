/*
 * Tests the notes window's storage, reading, size cap, export and reopening. A saved section holds
 * a 6-byte header, the view base's block, then the note as a tagged, CRC-checked block. `Save` and
 * `Load` build and read whole sections. `Block` builds a note block by hand so tests can put it
 * after the first `kNoteBlock` bytes of a real section. Damaged blocks and a failed buffer must
 * leave the window's text unchanged. `WideNote` keeps lines from wrapping, so stored bytes carry
 * no wrap marks.
 */
#include "viewsection.h"
#include "views/notes/noteview.h"

#include "framework/framefixture.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The note block starts after the section header (6) and the view base's block (6 + 60).
constexpr qsizetype kNoteBlock = 6 + 6 + 60;

using viewsection::Load;
using viewsection::Save;

// Writes tag, payload length and CRC-16 of the payload as little-endian 16-bit words, then the
// payload; `crcDelta` shifts the CRC so tests can make it wrong. For example, tag 12 with the
// 9-byte payload "\r\n\r\nend\r\n" starts 0C 00 09 00, then the CRC's low and high bytes.
QByteArray Block(std::uint16_t tag, const QByteArray& payload, int crcDelta = 0) {
    const auto crc = static_cast<std::uint16_t>(
        CDataCrc16::CalcCrc16(payload.constData(), static_cast<std::size_t>(payload.size())) + crcDelta);
    QByteArray b;
    for (std::uint16_t v : {tag, static_cast<std::uint16_t>(payload.size()), crc}) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>(v >> 8);
    }
    return b + payload;
}

// A notes window shown wide enough that no test line wraps.
struct WideNote {
    CNoteView view;
    WideNote() {
        // The width matters: a narrow window stores wrap marks in its text, as the wrapped-lines
        // test shows.
        view.resize(900, 300);
        view.show();
    }
};

} // namespace

TEST(NotesFile, StoredBytesAndRoundTrip) {
    struct Case {
        QString text;
        QByteArray block;
    };
    // In the first case the length word is 0x0D: "Beam " 5, three accented bytes, CR LF 2, the
    // euro byte 1 and " 5" 2 make 13, and the 6 header bytes bring the block to 19.
    const Case cases[] = {
        // Windows-1252, one byte per character, CR LF line ends, no terminator.
        {QStringLiteral("Beam µ²°\n€ 5"), QByteArray("\x0C\x00\x0D\x00\x3D\xEC"
                                                     "Beam \xB5\xB2\xB0\r\n\x80 5",
                                                     19)},
        // An empty note: a block of length 0.
        {QString(), QByteArray("\x0C\x00\x00\x00\x00\x00", 6)},
        {QStringLiteral("\n\nend\n"), Block(12, "\r\n\r\nend\r\n")},
    };
    for (const Case& c : cases) {
        WideNote w;
        w.view.SetText(c.text);
        const QByteArray section = Save(w.view);
        // The section header is the same 6 bytes whatever the note holds.
        EXPECT_EQ(section.left(6), QByteArray("\x05\x00\xFF\xFF\xFF\xFF", 6));
        // Comparing hex strings makes a failure show which byte differs.
        EXPECT_EQ(section.mid(kNoteBlock).toHex(' '), c.block.toHex(' ')) << c.text.toStdString();
        WideNote back;
        // Preloaded text lets the empty case show that loading leaves the window's text alone.
        back.view.SetText(QStringLiteral("before"));
        ASSERT_TRUE(Load(back.view, section));
        // An empty note leaves the window's text as it was.
        EXPECT_EQ(back.view.GetText(), c.text.isEmpty() ? QStringLiteral("before") : c.text);
    }
}

TEST(NotesFile, CharactersWithoutAByteBecomeQuestionMarks) {
    WideNote w;
    w.view.SetText(QStringLiteral("Ω=5 Ω"));
    EXPECT_EQ(w.view.GetStoredText(), QByteArray("?=5 ?"));
}

TEST(NotesFile, ReadsTextOfOtherInstallations) {
    struct Case {
        QByteArray stored;
        QString text;
    };
    const Case cases[] = {
        // Their wrap marks go (the text wraps to this window), their line ends become ours.
        {"first line \r\r\nwrapped\r\nsecond", QStringLiteral("first line wrapped\nsecond")},
        {"a\rb\nc", QStringLiteral("a\nb\nc")},
        {QByteArray("upto\0after", 10), QStringLiteral("upto")},
        {"\x93quoted\x94 \xE9", QStringLiteral("\u201Cquoted\u201D é")},
    };
    for (const Case& c : cases) {
        WideNote w;
        // Keeps a real header and view base block from a fresh window and swaps in a hand-made
        // note block, so only the stored note bytes vary.
        QByteArray section = Save(w.view).left(kNoteBlock) + Block(12, c.stored);
        ASSERT_TRUE(Load(w.view, section));
        EXPECT_EQ(w.view.GetText(), c.text);
    }
}

TEST(NotesFile, DamagedBlockFailsTheLoadAndKeepsTheText) {
    WideNote source;
    source.view.SetText(QStringLiteral("measured at 13:05"));
    const QByteArray good = Save(source.view);
    const QByteArray base = good.left(kNoteBlock);
    // The payload starts after the note block's 6-byte header.
    const QByteArray payload = good.mid(kNoteBlock + 6);
    struct Case {
        const char* what;
        QByteArray section;
        bool loads;
    };
    QByteArray flipped = good;
    // The note has 17 characters, so this byte lies inside the payload and the CRC no longer
    // matches.
    flipped[flipped.size() - 3] = 'X';
    const Case cases[] = {
        {"changed byte", flipped, false},
        {"wrong tag", base + Block(11, payload), false},
        {"wrong CRC", base + Block(12, payload, 1), false},
        {"short payload", good.left(good.size() - 1), false},
        {"short header", base + good.mid(kNoteBlock, 4), false},
        {"no block", base, false},
        // Length 0 means no note, whatever the tag says; 0xFFFF means no note too, but its
        // payload must be there to be read past.
        {"length 0", base + QByteArray("\x0B\x00\x00\x00\x00\x00", 6), true},
        {"length 0xFFFF without its payload", base + QByteArray("\x0C\x00\xFF\xFF\x00\x00", 6), false},
    };
    for (const Case& c : cases) {
        WideNote w;
        // Every window starts with "kept", so a partial load of any case would show in the text.
        w.view.SetText(QStringLiteral("kept"));
        EXPECT_EQ(Load(w.view, c.section), c.loads) << c.what;
        EXPECT_EQ(w.view.GetText(), QStringLiteral("kept")) << c.what;
    }
}

// A note whose buffer cannot be had fails the load with its own message; the window keeps its text.
TEST(NotesFile, NoMemoryForTheNoteSaysSoAndKeepsTheText) {
    WideNote source;
    source.view.SetText(QStringLiteral("measured at 13:05"));
    const QByteArray section = Save(source.view);
    WideNote w;
    w.view.SetText(QStringLiteral("kept"));
    vantrel::test::ScriptedMessageBoxes boxes;
    // Switched off again before any assertion, so an `ASSERT` that returns early cannot leave
    // later loads failing.
    SetNoteBufferFailure(true);
    const bool loaded = Load(w.view, section);
    SetNoteBufferFailure(false);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(w.view.GetText(), QStringLiteral("kept"));
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, QStringLiteral("Could not allocate memory for buffers"));
    EXPECT_EQ(boxes.calls[0].caption, QStringLiteral("Load file error"));
    EXPECT_EQ(boxes.calls[0].type, unsigned(vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION));
    // A damaged block says nothing here: the container reports it.
    boxes.calls.clear();
    // One byte short fails the block check instead; unlike the buffer failure, no box is shown.
    EXPECT_FALSE(Load(w.view, section.left(section.size() - 1)));
    EXPECT_TRUE(boxes.calls.empty());
}

TEST(NotesFile, WrappedLinesCarryWrapMarksAndReadBackWhole) {
    const QString text = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda\nmu");
    CNoteView narrow;
    // 140 pixels forces the long first line to wrap.
    narrow.resize(140, 300);
    narrow.show();
    narrow.SetText(text);
    const QByteArray stored = narrow.GetStoredText();
    EXPECT_TRUE(stored.contains("\r\r\n")) << stored.toStdString();
    EXPECT_TRUE(stored.endsWith("\r\nmu"));
    // Removing the wrap marks and turning each \n into \r\n must give the text's bytes, so wrap
    // marks are the only extra bytes stored.
    EXPECT_EQ(QByteArray(stored).replace("\r\r\n", ""), QByteArray(text.toLatin1()).replace("\n", "\r\n"));
    WideNote wide;
    // Loading into a wide window drops the wrap marks, so the text comes back whole.
    ASSERT_TRUE(Load(wide.view, Save(narrow)));
    EXPECT_EQ(wide.view.GetText(), text);
}

TEST(NotesFile, NoteStaysWithinOneBlock) {
    WideNote w;
    QPlainTextEdit* edit = w.view.Edit();
    // Pasted text is cut where the block is full; each line break takes two bytes.
    QApplication::clipboard()->setText(QString(40000, u'x') + u'\n' + QString(40000, u'y'));
    edit->paste();
    // `StoredLength` counts stored bytes, each line break as two, so the paste is cut at exactly
    // the maximum.
    EXPECT_EQ(CNoteView::StoredLength(w.view.GetText()), CNoteView::kMaxStoredLength);
    EXPECT_EQ(w.view.GetText().count(u'\n'), 1);
    // A full note takes no more typing; Enter needs two bytes.
    QTextCursor c = edit->textCursor();
    // Deleting one character frees one byte; Enter then needs two and is refused, leaving max − 1.
    c.deletePreviousChar();
    edit->setTextCursor(c);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(edit, &enter);
    EXPECT_EQ(CNoteView::StoredLength(w.view.GetText()), CNoteView::kMaxStoredLength - 1);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    QApplication::sendEvent(edit, &key);
    // The first z fills the free byte; the second is refused, so the length is back at the
    // maximum.
    QApplication::sendEvent(edit, &key);
    EXPECT_EQ(CNoteView::StoredLength(w.view.GetText()), CNoteView::kMaxStoredLength);
    const QByteArray section = Save(w.view);
    // Header and view base block, the 6-byte block header, then a full payload.
    EXPECT_EQ(section.size(), kNoteBlock + 6 + CNoteView::kMaxStoredLength);
    WideNote back;
    ASSERT_TRUE(Load(back.view, section));
    EXPECT_EQ(back.view.GetText(), w.view.GetText());
}

TEST(NotesExport, AppendsTheNote) {
    QTemporaryDir dir;
    const QString before = QStringLiteral("document lines\r\n");
    struct Case {
        QString text;
        QString name;
        bool ok;
        QByteArray file;
    };
    // Text is appended after a blank line and a "Notes view data:" heading, each line ending CR
    // LF, µ as byte B5. An empty note appends nothing yet succeeds. A name without an extension
    // fails and leaves the file as it was.
    const Case cases[] = {
        {QStringLiteral("line 1\nµm"), "a.txt", true, "document lines\r\n\r\nNotes view data:\r\nline 1\r\n\xB5m\r\n"},
        {QString(), "b.txt", true, "document lines\r\n"},
        {QStringLiteral("x"), "noext", false, "document lines\r\n"},
        // The extension is looked for in the file's name only.
        {QStringLiteral("x"), "sub.d/noext", false, "document lines\r\n"},
    };
    for (const Case& c : cases) {
        vantrel::test::ScriptedMessageBoxes boxes;
        // The directory has a dot in its name, so the last case checks that only the file name's
        // own extension counts.
        QDir(dir.path()).mkpath(QStringLiteral("sub.d"));
        const QString path = dir.filePath(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before.toLatin1());
        f.close();
        WideNote w;
        w.view.SetText(c.text);
        EXPECT_EQ(w.view.ExportText(path), c.ok) << c.name.toStdString();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.file) << c.name.toStdString();
        // None of these cases shows a message box, even those that fail.
        EXPECT_TRUE(boxes.calls.empty());
    }
}

TEST(NotesExport, FileThatCannotBeOpenedIsReported) {
    QTemporaryDir dir;
    vantrel::test::ScriptedMessageBoxes boxes;
    WideNote w;
    w.view.SetText(QStringLiteral("x"));
    // The directory does not exist, so opening fails and the box adds the system's error text
    // after a line break.
    EXPECT_FALSE(w.view.ExportText(dir.filePath(QStringLiteral("missing/a.txt"))));
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "Could not save file\nNo such file or directory");
    EXPECT_EQ(boxes.calls[0].caption, "File Error");
    EXPECT_EQ(boxes.calls[0].type, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
}

TEST(NotesWindow, OpensFromAFileAtItsStoredPlacement) {
    frametest::FrameFixture<> f;
    CZelkMultiDocTemplate notes(
        13, QString(), [] { return std::make_unique<frametest::FakeDoc>(); }, [] { return new CNoteView; });
    f.frame.SetWindowKind(WK_EDITNOTE, &notes, 20, 0);
    // Runs once with an empty note and once with text, opening a fresh document each time.
    for (const QString& text : {QString(), QStringLiteral("note")}) {
        CZelkDoc* doc = f.Open(WK_EDITNOTE);
        auto* view = static_cast<CNoteView*>(f.frame.FindView(WK_EDITNOTE));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(f.Current()->windowTitle(), "Notes - Quorial Inc.");
        // The edit fills the view with its border just outside.
        EXPECT_EQ(view->Edit()->geometry(), QRect(-1, -1, view->width() + 2, view->height() + 2));
        view->SetText(text);
        f.Current()->setGeometry(40, 30, 400, 250);
        QByteArray section = Save(*view);
        // Moving the frame after saving means a matching geometry after the load can only come
        // from the stored placement.
        f.Current()->setGeometry(0, 0, 500, 350);

        QBuffer buf(&section);
        buf.open(QIODevice::ReadOnly);
        // Skips the 6-byte section header so the archive starts at the view base's block, where
        // `CreateViewFromFile` reads.
        buf.seek(6);
        CArchive ar(&buf, CArchive::Load);
        DataFileContext ctx{FILEKIND_DATA, &ar};
        ASSERT_TRUE(f.frame.CreateViewFromFile(doc, WK_EDITNOTE, &ctx));
        CNoteView* loaded = nullptr;
        for (CZelkView* v : doc->GetViews())
            if (v != view) loaded = static_cast<CNoteView*>(v);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetParentFrame()->geometry(), QRect(40, 30, 400, 250)) << text.toStdString();
        EXPECT_EQ(loaded->GetText(), text);
        // From now on resizing records the placement again.
        EXPECT_FALSE(loaded->IsRestoring());
        loaded->GetParentFrame()->setGeometry(10, 20, 420, 260);
        // The placement is left, top, right, bottom: 10 + 420 = 430 and 20 + 260 = 280.
        EXPECT_EQ(loaded->m_wndPlacement.rcNormalPosition, (RECT{10, 20, 430, 280}));
        // Closing everything lets the next pass open a new document with a single view.
        f.frame.CloseAllDocuments();
    }
}

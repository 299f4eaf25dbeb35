#pragma once
// The notes window: free text kept with the measurement in data and configuration files and
// appended to text exports. It has no settings record of its own and takes no updates.
#include "framework/zelkview.h"

#include <QByteArray>
#include <QString>
#include <optional>

class QPlainTextEdit;

enum : unsigned {
    IDC_NOTE_EDIT = 900,
    IDS_NOTES_TITLE = 12101, // "Notes - Quorial Inc."
};

// The notes window's section read with no window: the view base's block and the note's
// stored bytes, or no bytes when the block holds no note (length 0 or 0xFFFF: the window keeps
// its text). Nothing when a block is missing, damaged or cut short.
// `noMemory`: the buffer for the note's bytes could not be had; the load fails with its own
// message.
struct NoteSection {
    CZelkViewData base;
    std::optional<QByteArray> stored;
    bool noMemory = false;
};
std::optional<NoteSection> ReadNoteSection(DataFileContext* ctx, const CZelkViewData& current);
// Tests: the note's buffer fails as it would with the memory used up.
void SetNoteBufferFailure(bool fail);

class CNoteView : public CZelkView {
    Q_OBJECT
public:
    // The longest note a block can hold: its length is 16 bits and 0xFFFF reads as no text.
    static constexpr qsizetype kMaxStoredLength = 0xFFFE;

    explicit CNoteView(QWidget* parent = nullptr);

    void OnInitialUpdate() override;
    // After the view base's block, the note's own block (length 0: no note). A buffer that
    // cannot be had says "Could not allocate memory for buffers" ("Load file error").
    bool LoadSection(DataFileContext* ctx) override;
    bool SaveSection(DataFileContext* ctx) override;
    // Appends "Notes view data:" and the note to the export file; an empty note adds nothing.
    bool ExportText(const QString& path) override;
    std::vector<MenuEntry> GetOptionsMenu() const override;

    QPlainTextEdit* Edit() const { return m_pEdit; }
    // The note as the program holds it: lines separated by '\n'.
    QString GetText() const;
    void SetText(const QString& text);

    // The note as files hold it: Windows-1252 bytes, each line ended by CR LF except the last,
    // and, with `softBreaks`, CR CR LF where the edit wraps a line, as the window shows it.
    QByteArray GetStoredText(bool softBreaks = true) const;
    // The program's text of stored note bytes: up to a NUL, wrap marks dropped (the text wraps
    // to this window again), line ends as '\n'.
    static QString TextFromStored(const QByteArray& bytes);
    // How many bytes `text` takes in a file, without wrap marks.
    static qsizetype StoredLength(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPlainTextEdit* m_pEdit;
};

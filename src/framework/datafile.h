#pragma once
// The data-file container: one format for data files (".zvd"), configuration files (".zvc")
// and the timed backup "Vantrel.bak". The file is a 40-byte header followed by the main
// frame's section, the document's section and one section per view, each participant writing
// and reading its own records.
//
// Saving goes through QSaveFile, so a failed save never costs the previous file. Opening reads
// into a new document, which replaces the open one only when the file was read whole.
//
// The container reaches the main frame, the document and the views through CDataFileHost, so
// it can be driven by fakes.
#include "framework/datacrc16.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

class CZelkDoc;
class QWidget;

constexpr std::uint32_t DATAFILE_VERSION = 0x00040004;
// Views a file header may announce (1 to this many are accepted).
constexpr unsigned MAX_FILE_VIEW_SECTIONS = 50;
// Section kinds with a meaning of their own in the container.
enum : std::uint16_t {
    SECTION_CONTOUR_ROLE = 2, // an old 2D contour section: its next record is skipped
    SECTION_FRAME = 10,       // WK_FRAME
    SECTION_DAQ = 11,         // WK_DAQ
    SECTION_DATA = 12,        // WK_DATA, the tag of every CRC block
    SECTION_MFDAQ = 15,       // WK_MFDAQ
    SECTION_MFCALCS = 16,     // WK_MFCALCS
    SECTION_DOCUMENT = 19,    // WK_FGDAQ
    SECTION_LAST_KIND = 26,
};

// Framework message ids the container shows beside its own.
enum : unsigned {
    AFX_IDP_FAILED_TO_OPEN_DOC = 0xF101,
    AFX_IDP_FAILED_TO_SAVE_DOC = 0xF102,
    AFX_IDP_FAILED_TO_CREATE_DOC = 0xF104,
    IDS_FILE_ERROR = 10320,       // "File Error"
    IDS_COULD_NOT_SAVE = 10321,   // "Could not save file"
    IDS_COULD_NOT_READ = 10322,   // "Could not read file"
    IDS_FILE_CORRUPTED = 10325,   // "Data file has become corrupted"
    IDS_NOT_OUR_FILE = 10326,     // "The selected file is either not a Quorial file..."
    IDS_VERSION_DIFFERS = 10327,  // "File version is different than expected..."
    IDS_BACKUP_FILE_NAME = 11466, // "Vantrel.bak"
};

#pragma pack(push, 1)
struct DataFileHeader {
    char signature[32];      // "ZVD" or "ZVC", zero-padded
    std::uint32_t version;   // DATAFILE_VERSION
    std::uint16_t viewCount; // view sections that follow
    std::uint16_t reserved;  // 0
};
#pragma pack(pop)
static_assert(sizeof(DataFileHeader) == 40);
static_assert(offsetof(DataFileHeader, signature) == 0);
static_assert(offsetof(DataFileHeader, version) == 32);
static_assert(offsetof(DataFileHeader, viewCount) == 36);
static_assert(offsetof(DataFileHeader, reserved) == 38);

// The file kind a save to `path` writes, with its signature: the backup (by its file name, in
// any directory) and ".zvd" are data files, ".zvc" configuration files; any other name gives 0
// and an empty signature.
std::int32_t FileKindFromPath(const QString& path, QByteArray* signature = nullptr);

// The file kind a header's signature names, or 0.
std::int32_t FileKindFromSignature(const char (&signature)[32]);

// The timed backup's file name ("Vantrel.bak").
QString BackupFileName();

// -1 when the file's version is older than DATAFILE_VERSION, 0 when equal, 1 when newer.
// Versions compare byte by byte, lowest byte first: the first byte that differs decides, and
// versions that differ in the highest byte only count as newer.
int CompareDataFileVersion(std::uint32_t fileVersion);

// A section read ahead of the load, into records of its own, with no document or window made:
// what the load of that section will come to.
enum class SectionCheck {
    Read,               // the section reads; the load goes on after it, where the check went on
    Unreadable,         // the load fails there with "Could not read file"
    DocumentUnreadable, // the load fails there with the document's own "Could not read file"
    Undecided,          // only the load can tell: what it reads depends on more than the bytes
};

// A reader's answer as a check: a block that filled only the front of its record left the rest
// at the values the check started from, which need not be those of the window or document the
// load reads into, so such a section is the load's to decide.
inline SectionCheck CheckOfRead(bool read, const DataFileContext& ctx) {
    if (ctx.bShortBlock) return SectionCheck::Undecided;
    return read ? SectionCheck::Read : SectionCheck::Unreadable;
}

// What the container needs of the main frame, the document and the views.
class CDataFileHost {
public:
    virtual ~CDataFileHost() = default;

    // The window that owns the container's messages (may be null).
    virtual QWidget* MessageOwner() { return nullptr; }
    // Shows one of the container's messages; the answer is an ID* value.
    virtual int ShowMessage(const QString& text, const QString& caption, unsigned type);
    // Wait cursor on (true) and off.
    virtual void SetWaitCursor(bool /*on*/) {}

    // ---- saving ----
    // The document being saved: the current document, null while no view window is open.
    virtual CZelkDoc* GetCurrentDocument() = 0;
    // The main frame's section (section header kind 10 and its record).
    virtual bool SaveFrameSection(DataFileContext* ctx) = 0;
    // The views of `doc` in the document's order; each writes its own section.
    virtual int CountViews(CZelkDoc* doc) = 0;
    virtual bool SaveViewSection(CZelkDoc* doc, int index, DataFileContext* ctx) = 0;
    // After a successful save: the path becomes the last data file of the preferences.
    virtual void OnDataFileSaved(const QString& /*path*/) {}

    // ---- opening ----
    // The version word of the file being read.
    virtual void SetFileVersion(std::uint32_t /*version*/) {}
    // A new document (of the profile view's template) without a window; null on failure.
    virtual CZelkDoc* CreateFileDocument() = 0;
    // Closes a document created by CreateFileDocument that did not load, with its windows.
    virtual void DiscardDocument(CZelkDoc* doc) = 0;
    // Closes every document but `doc`, which becomes the program's document.
    virtual void ReplaceDocuments(CZelkDoc* doc) = 0;
    // The main frame's record is kept before its section is read and put back (with the main
    // window's rectangle and the backup timer) when the load fails.
    virtual void KeepFrameState() = 0;
    virtual void RestoreFrameState() = 0;
    virtual bool LoadFrameSection(DataFileContext* ctx) = 0;
    // The window-kind table.
    virtual bool IsWindowKind(int kind) = 0;
    // The most windows of `kind` (0 for no limit), and how many views of `kind` `doc` has.
    virtual int MaxWindowsOfKind(int kind) = 0;
    virtual int CountViewsOfKind(CZelkDoc* doc, int kind) = 0;
    // A view of `kind` for `doc` that reads its section from `ctx`.
    virtual bool CreateViewFromFile(CZelkDoc* doc, int kind, DataFileContext* ctx) = 0;
    virtual void AddToRecentFiles(const QString& /*path*/) {}

    // ---- checking the whole file before anything is made ----
    // Each reads its section as the load will, with nothing behind it changed. The answers let a
    // file that cannot open be refused before a document or a window is made for it.
    virtual SectionCheck CheckFrameSection(DataFileContext* /*ctx*/) { return SectionCheck::Undecided; }
    virtual SectionCheck CheckDocumentSection(DataFileContext* /*ctx*/) { return SectionCheck::Undecided; }
    virtual SectionCheck CheckViewSection(int /*kind*/, DataFileContext* /*ctx*/) { return SectionCheck::Undecided; }

    // ---- progress of a long save or open ----
    // A save or open of `path` starts, about `total` bytes to move (an estimate for a save);
    // Progress is told the bytes moved so far (every 256 KiB) and answers false when the user
    // cancels; EndProgress ends it, on every path. `total` may be moved on with SetProgressTotal.
    virtual void BeginProgress(bool /*saving*/, const QString& /*path*/, std::int64_t /*total*/) {}
    virtual void SetProgressTotal(std::int64_t /*total*/) {}
    virtual bool Progress(std::int64_t /*done*/) { return true; }
    virtual void EndProgress() {}

    // ---- text export ----
    // Each view of `doc` appends its part to `path`.
    virtual bool ExportViewText(CZelkDoc* doc, int index, const QString& path) = 0;
};

// How a save ended.
enum class SaveResult {
    Saved,
    NoDocument,        // no view window open: nothing written, nothing shown
    UnknownKind,       // the name gives no file kind: refused before writing
    OpenFailed,        // the file could not be created
    ParticipantFailed, // a section could not be written
    WriteFailed,       // the device failed while writing or committing
    Cancelled,         // the user cancelled it: the previous file stays, nothing is shown
};

// Writes the container for the host's current document to `path`, and reports a failure to the
// user with the container's messages and the system's reason. On any failure the previous file
// at `path` is unchanged, no partial file is left and the document stays open with its name,
// title and modified flag as they were. A saved data or configuration file becomes the
// document's file (its path name and title); the timed backup leaves both as they were.
SaveResult SaveDataFile(CDataFileHost& host, const QString& path);

// Reads `path` into a new document and returns it once the whole file was read; the new
// document, whose path name and title are the file's, then replaces the open one. On any failure (reported to the user) returns null and
// the open document is untouched. The whole file is first walked through the host's section
// checks: a file they show cannot open is refused with the load's message before a document or
// a window is made.
CZelkDoc* OpenDataFile(CDataFileHost& host, const QString& path);

// The text export: the document writes its part, then every view appends its own, into a new
// file that replaces `path` only when every part was written. Failures are reported.
bool ExportText(CDataFileHost& host, const QString& path);

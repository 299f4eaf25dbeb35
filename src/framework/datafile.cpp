#include "framework/datafile.h"

#include "framework/safefile.h"
#include "platform/core/logging.h"
#include "platform/core/owntempfiles.h"
#include "platform/core/readablefile.h"

#include "framework/zelkdoc.h"
#include "platform/ui/messagebox.h"
#include "platform/core/stringtable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <array>
#include <cstdio>
#include <optional>
#include <cstring>
#include <unistd.h>

namespace {

using vantrel::LoadString;

// No view window opens, from a file either, while the document has this many.
constexpr int kMaxViewWindows = 20;

class WaitCursor {
public:
    explicit WaitCursor(CDataFileHost& host) : m_host(host) { m_host.SetWaitCursor(true); }
    ~WaitCursor() { m_host.SetWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    CDataFileHost& m_host;
};

int ShowFileMessage(CDataFileHost& host, const QString& text,
                    unsigned type = vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION) {
    return host.ShowMessage(text, LoadString(IDS_FILE_ERROR), type);
}

void ShowFileMessage(CDataFileHost& host, unsigned id) { ShowFileMessage(host, LoadString(id)); }

// The framework's failed-to-open/save/create prompts name the file and, when known, the reason.
void ShowFrameworkMessage(CDataFileHost& host, unsigned id, const QString& path, const QString& reason = {}) {
    QString text = LoadString(id);
    if (!path.isEmpty()) text += u'\n' + QDir::toNativeSeparators(path);
    if (!reason.isEmpty()) text += u'\n' + reason;
    ShowFileMessage(host, text);
}

std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The host's progress of a long save or open, for as long as it lives.
class ProgressScope {
public:
    ProgressScope(CDataFileHost& host, CArchive& ar, bool saving, const QString& path, std::int64_t total)
        : m_host(host), m_ar(ar) {
        m_host.BeginProgress(saving, path, total);
        m_ar.SetProgressHook([this](std::int64_t done) { return m_host.Progress(done); });
    }
    ~ProgressScope() {
        m_ar.SetProgressHook({});
        m_host.EndProgress();
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    CDataFileHost& m_host;
    CArchive& m_ar;
};

// The document's path name for a file name as the user gave it.
QString DocumentPath(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

} // namespace

int CDataFileHost::ShowMessage(const QString& text, const QString& caption, unsigned type) {
    return vantrel::MessageBox(MessageOwner(), text, caption, type);
}

QString BackupFileName() {
    const QString name = LoadString(IDS_BACKUP_FILE_NAME);
    return name.isEmpty() ? QStringLiteral("Vantrel.bak") : name;
}

std::int32_t FileKindFromPath(const QString& path, QByteArray* signature) {
    const QString name = QFileInfo(path).fileName();
    std::int32_t kind = 0;
    QByteArray sig;
    if (name == BackupFileName()) {
        kind = FILEKIND_DATA;
    } else {
        // Only the last path component's dot counts.
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString ext = dot >= 0 ? name.mid(dot + 1).toLower() : QString();
        if (ext == u"zvd") kind = FILEKIND_DATA;
        else if (ext == u"zvc") kind = FILEKIND_CONFIG;
    }
    if (kind == FILEKIND_DATA) sig = "ZVD";
    else if (kind == FILEKIND_CONFIG) sig = "ZVC";
    if (signature) *signature = sig;
    return kind;
}

std::int32_t FileKindFromSignature(const char (&signature)[32]) {
    // The text ends at its first NUL; a field without one names no kind.
    const void* nul = std::memchr(signature, 0, sizeof signature);
    if (!nul) return 0;
    if (std::strcmp(signature, "ZVD") == 0) return FILEKIND_DATA;
    if (std::strcmp(signature, "ZVC") == 0) return FILEKIND_CONFIG;
    return 0;
}

int CompareDataFileVersion(std::uint32_t fileVersion) {
    if (fileVersion == DATAFILE_VERSION) return 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const unsigned file = (fileVersion >> shift) & 0xFF, ours = (DATAFILE_VERSION >> shift) & 0xFF;
        if (file != ours) return file < ours ? -1 : 1;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Saving

SaveResult SaveDataFile(CDataFileHost& host, const QString& path) {
    CZelkDoc* doc = host.GetCurrentDocument();
    if (!doc) return SaveResult::NoDocument;

    QByteArray signature;
    const std::int32_t kind = FileKindFromPath(path, &signature);
    if (kind == 0) {
        // A file with no kind could not be opened again: refuse it before anything is written.
        qCWarning(lcFile).noquote() << "save of" << path << "refused: no file kind for its name";
        ShowFileMessage(host, IDS_COULD_NOT_SAVE);
        return SaveResult::UnknownKind;
    }

    CSafeFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcFile).noquote() << "save of" << path << "failed: errno" << file.systemError() << file.errorString();
        ShowFrameworkMessage(host, IDS_COULD_NOT_SAVE, path, file.errorString());
        return SaveResult::OpenFailed;
    }

    WaitCursor wait(host);
    // The document clears its modified flag when its section is written; a save that fails
    // later must not leave the document looking saved.
    const bool wasModified = doc->IsModified();
    CArchive ar(&file, CArchive::Store);
    DataFileContext ctx{kind, &ar};
    const int views = host.CountViews(doc);
    ProgressScope progress(host, ar, true, path,
                           std::int64_t(sizeof(DataFileHeader)) + doc->EstimateSectionBytes(kind));
    const auto failed = [&](SaveResult result, const QString& message) {
        file.cancelWriting();
        if (wasModified) doc->SetModifiedFlag(true);
        if (result == SaveResult::Cancelled) {
            qCInfo(lcFile).noquote() << "save of" << path << "cancelled; the previous file stays";
            return result;
        }
        qCWarning(lcFile).noquote() << "save of" << path << "failed: errno" << file.systemError() << message;
        return result;
    };
    try {
        DataFileHeader header;
        std::memset(&header, 0, sizeof header);
        std::memcpy(header.signature, signature.constData(), static_cast<std::size_t>(signature.size()));
        header.version = DATAFILE_VERSION;
        header.viewCount = static_cast<std::uint16_t>(views);
        header.reserved = 0;
        ar.Write(&header, sizeof header);

        bool ok = host.SaveFrameSection(&ctx) && doc->SaveSection(&ctx);
        for (int i = 0; ok && i < views; ++i) ok = host.SaveViewSection(doc, i, &ctx);
        if (!ok && ar.IsCancelled()) return failed(SaveResult::Cancelled, {});
        // A write that failed on the device (a full disk) gives the system's reason on a line
        // of its own below the program's text, wherever the writes' buffering found it: in a
        // section or when the last bytes went out.
        if (!ok || !file.commit()) {
            QString message = LoadString(IDS_COULD_NOT_SAVE);
            if (file.systemError()) message += u'\n' + file.errorString();
            const SaveResult result = ok ? SaveResult::WriteFailed : SaveResult::ParticipantFailed;
            failed(result, message);
            ShowFileMessage(host, message);
            return result;
        }
    } catch (const CArchiveCancelled&) {
        return failed(SaveResult::Cancelled, {});
    } catch (const std::exception& e) {
        const QString reason = file.systemError() ? file.errorString() : QString::fromUtf8(e.what());
        failed(SaveResult::WriteFailed, reason);
        ShowFrameworkMessage(host, AFX_IDP_FAILED_TO_SAVE_DOC, path, reason);
        return SaveResult::WriteFailed;
    }

    // The timed backup is no file of the user's: the document keeps its name and title, and
    // Save goes on writing to the user's file.
    if (QFileInfo(path).fileName() != BackupFileName()) {
        doc->SetPathName(DocumentPath(path));
        doc->SetTitle(DocumentPath(path));
    }
    host.OnDataFileSaved(path);
    return SaveResult::Saved;
}

// ---------------------------------------------------------------------------------------------
// Opening

namespace {

enum class LoadEnd { Loaded, Failed, Undecided };

// Walks the view sections that follow the document's section as the load reads them: up to
// `viewCount` counted sections, the end of the file ending the list. `limitReached(kind)` tells
// a section whose kind has its most windows (passed over, its blocks skipped as they come);
// `open(kind)` reads a section of a registered kind.
template <class LimitReached, class Open>
LoadEnd WalkViewSections(CDataFileHost& host, CArchive& ar, unsigned viewCount, LimitReached limitReached, Open open) {
    unsigned counted = 0;
    while (counted < viewCount) {
        unsigned char head[6];
        // The end of the file ends the list, however many sections the header announced.
        if (ar.Read(head, sizeof head) != sizeof head) break;
        const std::uint16_t kind = U16(head);
        // A section header (kind, 0xFFFF, 0xFFFF) has no length: its records follow it, and
        // skipping 0xFFFF bytes would swallow the sections after it.
        const bool sectionHeader = U16(head + 2) == 0xFFFF && U16(head + 4) == 0xFFFF;
        const std::uint16_t length = sectionHeader ? 0 : U16(head + 2);

        if (kind == 0 || kind > SECTION_LAST_KIND) {
            if (!ar.Skip(length)) break;
            continue;
        }
        switch (kind) {
        case SECTION_FRAME:
        case SECTION_DATA:
            if (!ar.Skip(length)) return LoadEnd::Loaded;
            continue;
        case SECTION_DAQ:
        case SECTION_MFDAQ:
        case SECTION_DOCUMENT: return LoadEnd::Failed;
        case SECTION_CONTOUR_ROLE: {
            ++counted;
            unsigned char next[6];
            if (ar.Read(next, sizeof next) != sizeof next) return LoadEnd::Loaded;
            const bool nextIsSection = U16(next + 2) == 0xFFFF && U16(next + 4) == 0xFFFF;
            if (!ar.Skip(nextIsSection ? 0 : U16(next + 2))) return LoadEnd::Loaded;
            continue;
        }
        case SECTION_MFCALCS: ++counted; continue;
        default: break;
        }

        ++counted;
        if (!host.IsWindowKind(kind)) continue; // its blocks follow as kind 12 and are skipped
        // The window limits of the New Window commands hold for a file too: a refused section
        // is passed over, its blocks skipped by their lengths as they come.
        if (limitReached(int(kind))) continue;
        const LoadEnd end = open(int(kind));
        if (end != LoadEnd::Loaded) return end;
    }
    return LoadEnd::Loaded;
}

// The window limits of the New Window commands, which hold for a file too: `ofKind` windows of
// `kind` and `windows` in all are already there.
bool AtWindowLimit(CDataFileHost& host, int kind, int ofKind, int windows) {
    const int most = host.MaxWindowsOfKind(kind);
    return (most > 0 && ofKind >= most) || windows >= kMaxViewWindows;
}

// Reads the view sections that follow the document's section into `doc`.
LoadEnd ReadViewSections(CDataFileHost& host, CZelkDoc* doc, DataFileContext& ctx, unsigned viewCount) {
    return WalkViewSections(
        host, *ctx.pArchive, viewCount,
        [&](int kind) { return AtWindowLimit(host, kind, host.CountViewsOfKind(doc, kind), host.CountViews(doc)); },
        [&](int kind) { return host.CreateViewFromFile(doc, kind, &ctx) ? LoadEnd::Loaded : LoadEnd::Failed; });
}

// How the walk of the host's section checks ended: the load may go on (the file may open), or
// it is certain to fail with `messageId` in the file-message style `type`.
struct CheckEnd {
    bool refused = false;
    unsigned messageId = 0;
    unsigned type = vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION;
};

// Walks the file from the frame's section (its header read) as the load will, each section
// through the host's check, until a check is undecided or the load's end is certain. Windows
// are counted as the load would make them, one template per window kind.
CheckEnd CheckSections(CDataFileHost& host, DataFileContext& ctx, unsigned viewCount) {
    const CheckEnd open;
    const CheckEnd unreadable{true, IDS_COULD_NOT_READ};
    CArchive& ar = *ctx.pArchive;

    ctx.bShortBlock = false;
    switch (host.CheckFrameSection(&ctx)) {
    case SectionCheck::Read: break;
    case SectionCheck::Unreadable:
    case SectionCheck::DocumentUnreadable: return unreadable;
    case SectionCheck::Undecided: return open;
    }
    unsigned char head[6];
    if (ar.Read(head, sizeof head) != sizeof head || U16(head) != SECTION_DOCUMENT) return {true, IDS_FILE_CORRUPTED};

    ctx.bShortBlock = false;
    switch (host.CheckDocumentSection(&ctx)) {
    case SectionCheck::Read: break;
    case SectionCheck::Unreadable: return unreadable;
    case SectionCheck::DocumentUnreadable:
        // The document reports it itself, with its own icon, and the container adds nothing.
        return {true, IDS_COULD_NOT_READ, vantrel::MB_OK | vantrel::MB_ICONQUESTION};
    case SectionCheck::Undecided: return open;
    }

    std::array<int, SECTION_LAST_KIND + 1> ofKind{};
    int windows = 0;
    const LoadEnd end = WalkViewSections(
        host, ar, viewCount, [&](int kind) { return AtWindowLimit(host, kind, ofKind[std::size_t(kind)], windows); },
        [&](int kind) {
            ctx.bShortBlock = false;
            switch (host.CheckViewSection(kind, &ctx)) {
            case SectionCheck::Read:
                ++ofKind[std::size_t(kind)];
                ++windows;
                return LoadEnd::Loaded;
            case SectionCheck::Unreadable:
            case SectionCheck::DocumentUnreadable: return LoadEnd::Failed;
            case SectionCheck::Undecided: break;
            }
            return LoadEnd::Undecided;
        });
    return end == LoadEnd::Failed ? unreadable : open;
}

} // namespace

CZelkDoc* OpenDataFile(CDataFileHost& host, const QString& path) {
    QFile file(path);
    // A pipe, a device or a folder under a data file's name is refused at once, never waited on.
    QString why;
    if (!vantrel::OpenReadableFile(file, &why)) {
        qCWarning(lcFile).noquote() << "open of" << path << "failed:" << why;
        ShowFrameworkMessage(host, AFX_IDP_FAILED_TO_OPEN_DOC, path, why);
        return nullptr;
    }
    WaitCursor wait(host);
    CArchive ar(&file, CArchive::Load);
    CZelkDoc* doc = nullptr;
    bool frameTouched = false;

    std::optional<ProgressScope> progress;

    auto fail = [&](unsigned messageId) -> CZelkDoc* {
        // A participant that caught the cancel answers as if its section were unreadable: the
        // user asked for it, and nothing is said.
        if (ar.IsCancelled()) messageId = 0;
        qCWarning(lcFile).noquote() << "open of" << path << "failed at byte" << file.pos() << "with message"
                                    << messageId;
        if (frameTouched) host.RestoreFrameState();
        if (doc) host.DiscardDocument(doc);
        progress.reset();
        if (messageId) ShowFileMessage(host, messageId);
        return nullptr;
    };

    try {
        DataFileHeader header;
        std::memset(&header, 0x01, sizeof header);
        const std::size_t got = ar.Read(&header, sizeof header);
        if (got < sizeof header || header.viewCount < 1 || header.viewCount > MAX_FILE_VIEW_SECTIONS)
            return fail(IDS_NOT_OUR_FILE);
        const std::int32_t kind = FileKindFromSignature(header.signature);
        if (kind == 0) return fail(IDS_NOT_OUR_FILE);

        host.SetFileVersion(header.version);
        if (CompareDataFileVersion(header.version) > 0) {
            const int answer =
                ShowFileMessage(host, LoadString(IDS_VERSION_DIFFERS), vantrel::MB_YESNO | vantrel::MB_ICONSTOP);
            if (answer == vantrel::IDNO) {
                host.AddToRecentFiles(path);
                return nullptr;
            }
        }

        // Shown only once the open has taken a while, so never for the question above.
        progress.emplace(host, ar, false, path, 2 * file.size());
        unsigned char head[6];
        if (ar.Read(head, sizeof head) != sizeof head || U16(head) != SECTION_FRAME) return fail(IDS_FILE_CORRUPTED);

        // The rest of the file is read once through the section checks before anything is made
        // for it: a file that cannot open costs no document and no window, and is refused with
        // the message its load would have ended with.
        const qint64 sections = file.pos();
        DataFileContext check{kind, &ar};
        const CheckEnd checked = CheckSections(host, check, header.viewCount);
        if (ar.IsCancelled()) return fail(0);
        if (checked.refused) {
            qCWarning(lcFile).noquote() << "open of" << path << "refused by its check at byte" << file.pos()
                                        << "with message" << checked.messageId;
            progress.reset();
            ShowFileMessage(host, LoadString(checked.messageId), checked.type);
            return nullptr;
        }
        if (!file.seek(sections)) throw CFileError(file.errorString());
        // The load reads the sections once more.
        host.SetProgressTotal(ar.BytesMoved() + file.size() - sections);

        // Up to here nothing has changed; from here the file is read into a document of its
        // own, and the open one stays until this one has been read whole.
        doc = host.CreateFileDocument();
        if (!doc) {
            ShowFrameworkMessage(host, AFX_IDP_FAILED_TO_CREATE_DOC, {});
            return nullptr;
        }
        doc->SetPathName(DocumentPath(path));
        doc->SetTitle(DocumentPath(path));
        DataFileContext ctx{kind, &ar};

        host.KeepFrameState();
        frameTouched = true;
        if (!host.LoadFrameSection(&ctx)) return fail(IDS_COULD_NOT_READ);

        if (ar.Read(head, sizeof head) != sizeof head || U16(head) != SECTION_DOCUMENT) return fail(IDS_FILE_CORRUPTED);
        const int docResult = doc->LoadSection(&ctx);
        if (docResult == 2) return fail(0); // the document has told the user
        if (docResult != 1) return fail(IDS_COULD_NOT_READ);

        if (ReadViewSections(host, doc, ctx, header.viewCount) != LoadEnd::Loaded) return fail(IDS_COULD_NOT_READ);
    } catch (const CArchiveCancelled&) {
        return fail(0);
    } catch (const std::exception& e) {
        qCWarning(lcFile).noquote() << "open of" << path << "failed: error" << int(file.error()) << e.what();
        if (frameTouched) host.RestoreFrameState();
        if (doc) host.DiscardDocument(doc);
        progress.reset();
        ShowFrameworkMessage(host, AFX_IDP_FAILED_TO_OPEN_DOC, path,
                             file.error() != QFileDevice::NoError ? file.errorString() : QString::fromUtf8(e.what()));
        return nullptr;
    }

    progress.reset();
    host.ReplaceDocuments(doc);
    host.AddToRecentFiles(path);
    return doc;
}

// ---------------------------------------------------------------------------------------------
// Text export

bool ExportText(CDataFileHost& host, const QString& path) {
    CZelkDoc* doc = host.GetCurrentDocument();
    if (!doc) return false;
    WaitCursor wait(host);

    // The parts are put together in a private file of the program's own (the participants
    // append to it by name, and check the target's name ending, which it keeps), then written
    // to the target through an unnamed file once the last part is in: a program killed on the
    // way leaves nothing beside the target, and its own file goes at the next start.
    const QFileInfo target(path);
    const QString suffix = target.fileName().contains(u'.') ? u'.' + target.suffix() : QString();
    std::string temp;
    const int fd = vantrel::CreateOwnTempFile(vantrel::TempDirectory(), "vantrel-export",
                                              QFile::encodeName(suffix).toStdString(), &temp);
    bool ok = fd >= 0;
    if (ok) ::close(fd);
    const QString tempPath = QFile::decodeName(QByteArray::fromStdString(temp));
    if (ok) ok = doc->ExportText(tempPath);
    const int views = ok ? host.CountViews(doc) : 0;
    for (int i = 0; ok && i < views; ++i) ok = host.ExportViewText(doc, i, tempPath);
    if (ok) {
        QFile in(tempPath);
        QSaveFile out(path);
        ok = vantrel::OpenReadableFile(in) && out.open(QIODevice::WriteOnly);
        const QByteArray text = ok ? in.readAll() : QByteArray();
        ok = ok && in.error() == QFileDevice::NoError && out.write(text) == text.size();
        if (ok) ok = out.commit();
        else out.cancelWriting();
    }
    if (!temp.empty()) vantrel::RemoveOwnTempFile(temp);
    if (!ok) ShowFileMessage(host, IDS_COULD_NOT_SAVE);
    return ok;
}

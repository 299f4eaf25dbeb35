// A whole data or configuration file through the container, as File Open reads it: header,
// the main frame's record, the document's section and every view section, each through the
// reader its window or document calls, with no window made.
#include "fuzzsupport.h"
#include "sectionreaders.h"
#include "viewhost.h"

#include "document/files/docfile.h"
#include "framework/datafile.h"
#include "framework/zelkframe.h"
#include "platform/ui/messagebox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

VANTREL_FUZZ_BLOCK_MUTATOR(sizeof(DataFileHeader))

namespace {

// The file's document: its section goes through the document's own reader.
class SectionDoc : public CZelkDoc {
public:
    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    int LoadSection(DataFileContext* ctx) override {
        DocSectionContent content;
        const SectionRead read = ReadDocumentSection(ctx, CVantrelDocLSData(), &content);
        return read == SectionRead::Read ? 1 : read == SectionRead::NoRecord ? 0 : 2;
    }
};

class Host : public CDataFileHost {
public:
    int ShowMessage(const QString&, const QString&, unsigned) override { return vantrel::IDYES; }
    CZelkDoc* GetCurrentDocument() override { return nullptr; }
    bool SaveFrameSection(DataFileContext*) override { return false; }
    bool SaveViewSection(CZelkDoc*, int, DataFileContext*) override { return false; }
    CZelkDoc* CreateFileDocument() override {
        m_doc = std::make_unique<SectionDoc>();
        m_doc->SetDiscarded();
        return m_doc.get();
    }
    void DiscardDocument(CZelkDoc*) override { m_doc.reset(); }
    void ReplaceDocuments(CZelkDoc*) override {}
    void KeepFrameState() override {}
    void RestoreFrameState() override {}
    bool LoadFrameSection(DataFileContext* ctx) override {
        CZelkFrameData record;
        if (CDataCrc16::ReadRecord(ctx, record) == 0) return false;
        (void)CZelkFrame::FitRectToScreen(record.m_rcWindow, QRect(0, 0, 1600, 1000));
        return true;
    }
    bool IsWindowKind(int kind) override { return fuzz::IsOpenedKind(kind); }
    int MaxWindowsOfKind(int) override { return 0; }
    int CountViewsOfKind(CZelkDoc*, int) override { return 0; }
    bool CreateViewFromFile(CZelkDoc*, int kind, DataFileContext* ctx) override {
        ++m_viewsRead;
        return fuzz::ReadViewSection(kind, ctx);
    }
    int CountViews(CZelkDoc* doc) override { return doc ? m_viewsRead : 0; }
    bool ExportViewText(CZelkDoc*, int, const QString&) override { return false; }

private:
    int m_viewsRead = 0;
    std::unique_ptr<SectionDoc> m_doc;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(false);
    // The input goes through a real file, as File Open reads one; in memory where the system
    // has a memory file system, so the disk does not set the pace.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/vantrel-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/vantrel-fuzz-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("input.zvd"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    Host host;
    OpenDataFile(host, path);
    return 0;
}

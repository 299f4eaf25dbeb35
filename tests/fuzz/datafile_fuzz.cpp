// A whole data or configuration file through the container, as File Open reads it: header,
// the main frame's record, the document's section and every view section, into views of the
// program's own kinds.
#include "fuzzsupport.h"
#include "viewhost.h"

#include "document/files/docfile.h"
#include "framework/datafile.h"
#include "framework/zelkframe.h"
#include "platform/ui/messagebox.h"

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
    int CountViews(CZelkDoc* doc) override { return doc ? static_cast<int>(doc->GetViews().size()) : 0; }
    bool SaveViewSection(CZelkDoc*, int, DataFileContext*) override { return false; }
    CZelkDoc* CreateFileDocument() override {
        m_doc = std::make_unique<SectionDoc>();
        m_doc->SetDiscarded();
        return m_doc.get();
    }
    void DiscardDocument(CZelkDoc*) override { Close(); }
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
    bool CreateViewFromFile(CZelkDoc* doc, int kind, DataFileContext* ctx) override {
        CZelkView* view = m_views.Open(kind);
        // The views of the file belong to its document, as the template would make them.
        m_views.Document().RemoveView(view);
        view->SetDocument(doc);
        doc->AddView(view);
        return view->LoadSection(ctx);
    }
    bool ExportViewText(CZelkDoc*, int, const QString&) override { return false; }

    void Close() {
        m_views.CloseAll();
        m_doc.reset();
    }
    ~Host() override { Close(); }

private:
    fuzz::ViewHost m_views;
    std::unique_ptr<SectionDoc> m_doc;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(true);
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.zvd"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    Host host;
    OpenDataFile(host, path);
    return 0;
}

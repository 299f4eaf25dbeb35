// Writes the seed corpora of the fuzz targets with the program's own save code, small: frames
// of 16 x 12 pixels, one or two stored samples. Run by `scripts/fuzz.sh seeds`, which checks
// the result in as tests/fuzz/corpus/<target>/.
//
// The whole files (datafile) are what the simulated camera saves when its sensor is 16 x 12
// (settings group "SimulatedCamera": SensorWidth 16, SensorHeight 12): its model's caption and
// that frame size. The program on that camera opens them without a message, so the fuzzer
// mutates the path of a load that succeeds (reliability_tests opens each one so).
#include "fuzzsupport.h"
#include "viewhost.h"

#include "document/analysis/analysisprefs.h"
#include "document/files/docfile.h"
#include "document/vantreldocdata.h"
#include "framework/datafile.h"
#include "framework/preferences.h"
#include "framework/zelkframe.h"
#include "platform/core/settings.h"
#include "platform/core/stringtable.h"
#include "platform/ui/messagebox.h"
#include "views/view3d/view3d.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QSettings>
#include <QToolBar>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// The corpus directory named on the command line; main sets it before the first Put, and every
// seed goes in a subfolder of it named after its target.
QDir g_root;

// Writes the bytes as <root>/<target>/<name>, making the target's folder first; a file that cannot
// be opened or takes fewer bytes than given ends the process with status 1, so a run that exits 0
// wrote every seed whole.
void Put(const char* target, const char* name, const QByteArray& bytes) {
    g_root.mkpath(QString::fromLatin1(target));
    QFile file(g_root.filePath(QStringLiteral("%1/%2").arg(QLatin1String(target), QLatin1String(name))));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "seeds: cannot write %s/%s\n", target, name);
        std::exit(1);
    }
}

// Bytes written by `write` through an archive in memory.
QByteArray Written(std::int32_t kind, const std::function<bool(DataFileContext*)>& write) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    CArchive ar(&buf, CArchive::Store);
    // The kind reaches `write` only through this context, so one writer makes data or
    // configuration bytes as the caller asks.
    DataFileContext ctx{kind, &ar};
    // A writer that reports failure ends the process with status 1.
    if (!write(&ctx)) {
        std::fprintf(stderr, "seeds: a save failed\n");
        std::exit(1);
    }
    return bytes;
}

CVantrelDocLSData SmallRecord(int samples) {
    CVantrelDocLSData r;
    // The simulated camera's model: a file of another camera is opened as a viewer only.
    r.SetSensor(vantrel::LoadString(IDS_SENSOR_9164));
    // Both rectangles lie inside this 16 x 12 frame.
    r.m_nWidth = 16;
    r.m_nHeight = 12;
    r.m_rcBeamArea = {2, 1, 13, 10};
    r.m_rcEnergyRoi = {0, 0, 11, 9};
    r.m_nSamples = samples;
    // The first `samples` stored samples are numbered in order: 2 gives indices 0 and 1, 0 leaves
    // the table untouched.
    for (int i = 0; i < samples; ++i) r.m_nSampleIndex[i] = i;
    return r;
}

// A small beam: a bright spot in the middle of a dark frame.
std::vector<std::uint16_t> Beam() {
    // 16 x 12 = 192 pixels, all at the dark level 40.
    std::vector<std::uint16_t> f(16 * 12, 40);
    for (int y = 4; y < 8; ++y)
        for (int x = 6; x < 10; ++x) f[std::size_t(y) * 16 + x] = 3000;
    return f;
}

QByteArray DocumentSection(std::int32_t kind, int samples, int energyEntries) {
    const CVantrelDocLSData record = SmallRecord(samples);
    const std::vector<std::uint16_t> frame = Beam();
    // The background matches the frame's dark level, so only the square stands above it.
    const std::vector<std::uint16_t> background(frame.size(), 40);
    std::vector<CEnergyCalibDataLS> energy(static_cast<std::size_t>(energyEntries));
    for (auto& e : energy) {
        e.m_fEnergy = 1.5f;
        // snprintf cuts each text to its field and always ends it with a zero.
        std::snprintf(e.m_szDescriptor, sizeof e.m_szDescriptor, "HeNe");
        std::snprintf(e.m_szUnits, sizeof e.m_szUnits, "mJ");
    }
    DocSectionSource source;
    source.record = &record;
    source.background = background.data();
    source.energy = energy;
    source.current = frame.data();
    // Every stored sample is the same beam frame; the sample number is ignored.
    source.readSample = [&](int, std::uint16_t* dest) {
        std::copy(frame.begin(), frame.end(), dest);
        return true;
    };
    // The source points into this function's locals, which stay alive because the write finishes
    // inside Written.
    return Written(kind, [&](DataFileContext* ctx) { return WriteDocumentSection(ctx, source); });
}

// A view's section without its header (the container reads that), as its window saves it.
QByteArray ViewSection(fuzz::ViewHost& host, int kind) {
    CZelkView* view = host.Open(kind);
    const QByteArray bytes = Written(FILEKIND_DATA, [&](DataFileContext* ctx) { return view->SaveSection(ctx); });
    // The window's save writes its section header first; dropping the first sizeof(SectionHeader)
    // bytes leaves what the container hands to a view's reader.
    return bytes.mid(sizeof(SectionHeader));
}

// The container's save of a document of the small frame with the given view windows.
class SaveHost : public CDataFileHost {
public:
    // A document that only saves: its ticks and auto find do nothing, and its section is the
    // header followed by DocumentSection's blocks of the file's own kind, so a configuration file
    // gets the configuration blocks.
    class Doc : public CZelkDoc {
    public:
        std::int32_t samples = 0;
        void OnCollectTick() override {}
        std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
        void AutoFind() override {}
        bool SaveSection(DataFileContext* ctx) override {
            if (!CDataCrc16::WriteSectionHeader(ctx, SECTION_DOCUMENT)) return false;
            const QByteArray blocks = DocumentSection(ctx->nFileKind, samples, 1);
            ctx->pArchive->Write(blocks.constData(), static_cast<std::size_t>(blocks.size()));
            return true;
        }
    };
    Doc doc;
    // Windows opened by the ViewHost passed to SavedFile; the host closes them once the save is
    // done.
    std::vector<CZelkView*> views;

    // Every message of the save is answered OK, so nothing waits for a user.
    int ShowMessage(const QString&, const QString&, unsigned) override { return vantrel::IDOK; }
    CZelkDoc* GetCurrentDocument() override { return &doc; }
    bool SaveFrameSection(DataFileContext* ctx) override {
        CZelkFrameData record;
        // The same window rectangle as the bare frame record in main.
        record.m_rcWindow = {40, 30, 1240, 930};
        return CDataCrc16::WriteSectionHeader(ctx, SECTION_FRAME) && CDataCrc16::WriteRecord(ctx, record) != 0;
    }
    int CountViews(CZelkDoc*) override { return static_cast<int>(views.size()); }
    bool SaveViewSection(CZelkDoc*, int i, DataFileContext* ctx) override {
        // `i` runs from 0 to CountViews minus one, which is the size of `views`.
        return views[static_cast<std::size_t>(i)]->SaveSection(ctx);
    }
    // The members from here on serve loading and exporting; SaveDataFile is all this host is used
    // for, and they answer with nothing or false.
    CZelkDoc* CreateFileDocument() override { return nullptr; }
    void DiscardDocument(CZelkDoc*) override {}
    void ReplaceDocuments(CZelkDoc*) override {}
    void KeepFrameState() override {}
    void RestoreFrameState() override {}
    bool LoadFrameSection(DataFileContext*) override { return false; }
    bool IsWindowKind(int) override { return false; }
    int MaxWindowsOfKind(int) override { return 0; }
    int CountViewsOfKind(CZelkDoc*, int) override { return 0; }
    bool CreateViewFromFile(CZelkDoc*, int, DataFileContext*) override { return false; }
    bool ExportViewText(CZelkDoc*, int, const QString&) override { return false; }
};

// Opens one window of each kind in `host`, saves the document and those windows to a temporary
// file, reads the file back and deletes it, then closes every window so the next call starts from
// an empty host.
QByteArray SavedFile(fuzz::ViewHost& host, const char* name, std::vector<int> kinds, int samples) {
    SaveHost save;
    save.doc.samples = samples;
    for (int kind : kinds) save.views.push_back(host.Open(kind));
    const QString path = QDir::temp().filePath(QString::fromLatin1(name));
    // Anything but a full save ends the process with status 1.
    if (SaveDataFile(save, path) != SaveResult::Saved) {
        std::fprintf(stderr, "seeds: cannot save %s\n", name);
        std::exit(1);
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    file.remove();
    host.CloseAll();
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the corpus directory; anything else prints the usage and exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus directory>\n");
        return 2;
    }
    // Widgets are needed: the view sections are saved by real windows.
    fuzz::InitProcess(true);
    g_root = QDir(QString::fromLocal8Bit(argv[1]));

    const QByteArray record = Written(FILEKIND_DATA, [](DataFileContext* ctx) { return SmallRecord(0).Save(ctx); });
    const QByteArray frameRecord = Written(FILEKIND_DATA, [](DataFileContext* ctx) {
        CZelkFrameData r;
        r.m_rcWindow = {40, 30, 1240, 930};
        return CDataCrc16::WriteRecord(ctx, r) != 0;
    });
    // The data section has two stored samples and one energy entry, the configuration section none
    // and two.
    const QByteArray data = DocumentSection(FILEKIND_DATA, 2, 1);
    const QByteArray config = DocumentSection(FILEKIND_CONFIG, 0, 2);

    Put("block", "records", record + frameRecord);
    Put("block", "section", data);
    Put("framerecord", "record", frameRecord);
    // The configuration section with its first record.size() bytes swapped for the record written
    // as a data file, the rest of the section kept.
    Put("docrecord", "record-energy", record + config.mid(record.size()));
    // One leading byte, 0 or 1, puts ahead of the section bytes which of the two sections the seed
    // holds.
    Put("docsection", "data", QByteArray(1, '\0') + data);
    Put("docsection", "config", QByteArray(1, '\1') + config);

    {
        fuzz::ViewHost host;
        // Each name's number is both the seed's first byte and its position in kKinds below:
        // "video" is 2, which is WK_LIVE.
        const std::pair<const char*, int> views[] = {{"profile", 0},     {"notes", 1},  {"video", 2},
                                                     {"timestat", 3},    {"target", 4}, {"kfactor", 5},
                                                     {"summarygraph", 6}};
        static constexpr int kKinds[] = {WK_RUDUROVFILE, WK_EDITNOTE, WK_LIVE,        WK_GRAPHSTAT,
                                         WK_TARGET,      WK_M2,       WK_SUMMARYGRAPH};
        for (const auto& [name, index] : views)
            Put("views", name, QByteArray(1, char(index)) + ViewSection(host, kKinds[index]));
        {
            // Made directly on the host's document rather than opened through the host, then saved
            // without its header like the other views.
            C3dView contour(WK_2DCONTOUR);
            contour.SetDocument(&host.Document());
            const QByteArray bytes =
                Written(FILEKIND_DATA, [&](DataFileContext* ctx) { return contour.SaveSection(ctx); });
            Put("view3d", "contour", bytes.mid(sizeof(SectionHeader)));
        }
        // The host must be empty here: each SavedFile opens only the windows it lists.
        host.CloseAll();
        // A data file with one stored sample and three windows, and a configuration file with no
        // sample and one window.
        Put("datafile", "data.zvd", SavedFile(host, "seed.zvd", {WK_RUDUROVFILE, WK_LIVE, WK_EDITNOTE}, 1));
        Put("datafile", "config.zvc", SavedFile(host, "seed.zvc", {WK_RUDUROVFILE}, 0));
    }

    {
        const float defaults[4] = {320.5f, 240.25f, 1.5f, -2.0f};
        // The four floats' raw bytes in the machine's own order, 16 in all.
        Put("targetdefaults", "defaults.TRG", QByteArray(reinterpret_cast<const char*>(defaults), sizeof defaults));
    }
    Put("settings", "window-rect", QByteArray(1, '\0') + "10, 20, 410, 320, 1");
    {
        QMainWindow window;
        auto* bar = new QToolBar(&window);
        bar->setObjectName(QStringLiteral("LocalToolBar4"));
        window.addToolBar(Qt::TopToolBarArea, bar);
        // Byte 1 ahead of the main window's saved state with one toolbar under that object name.
        Put("settings", "bar-state", QByteArray(1, '\1') + window.saveState());
    }
    {
        WritePreferences(Preferences{}, nullptr);
        WriteAnalysisPreferences(CVantrelDocLSData(), GaugePreferences{});
        // Default preferences written into the store InitProcess set up, then the store's file
        // copied whole behind byte 2.
        const QString path = vantrel::OpenSettings()->fileName();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        Put("settings", "store", QByteArray(1, '\2') + file.readAll());
    }
    {
        // The main window's File Open: files with windows of every kind it opens, a few each.
        fuzz::ViewHost host;
        // A fresh host for the File Open seeds, each holding three or four windows of different
        // kinds.
        Put("openfile", "video-notes.zvd", SavedFile(host, "open-video.zvd", {WK_LIVE, WK_EDITNOTE}, 1));
        Put("openfile", "profile-timestat-target.zvd",
            SavedFile(host, "open-profile.zvd", {WK_RUDUROVFILE, WK_GRAPHSTAT, WK_TARGET}, 0));
        Put("openfile", "kfactor-summary-3d-beamdata.zvc",
            SavedFile(host, "open-kfactor.zvc", {WK_M2, WK_SUMMARYGRAPH, WK_OI3DMODEL, WK_BEAMDATA}, 0));
    }
    std::printf("seeds: written to %s\n", argv[1]);
    return 0;
}

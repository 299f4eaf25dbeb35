// The document's section of data and configuration files, the frame exports and the File
// commands of the document.
#include "document/docfixture.h"
#include "framework/archive.h"
#include "framework/commands.h"
#include "framework/datafile.h"
#include "framework/windowtimers.h"
#include "document/files/docfile.h"
#include "document/files/filecommands.h"
#include "document/frame/frameexport.h"
#include "document/vantreldoc.h"
#include "platform/ui/filedialog.h"
#include "document/prefstore.h"
#include "support/testsupport.h"

#include <cmath>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <tiffio.h>

namespace {

using vantrel::test::ScriptedMessageBoxes;
using Grid = std::vector<std::vector<int>>;

using docfixture::NullTimers;
// A document without a camera whose free temporary space the test sets.
class FileDoc : public CVantrelDoc {
public:
    // The default document is 3 wide and 2 high, without rotation.
    FileDoc() { Resize(3, 2); }
    // 2^40 bytes of free temporary space, enough for any sample load unless a test lowers it.
    std::int64_t freeBytes = std::int64_t(1) << 40;

    void Resize(int w, int h, int rotation = 0) {
        m_nWidth = w;
        m_nHeight = h;
        m_nRotation = static_cast<std::int16_t>(rotation);
        AllocateBuffers();
        AllocateBackground();
        m_bFrameTaken = true; // its frame stands for one taken from the camera
    }
    // Fills a frame from display rows, top first.
    void Put(std::uint16_t* frame, const Grid& rows) {
        // Rows and columns are display coordinates, so under a rotation each value lands wherever
        // GetPixelPtr maps it in the buffer.
        for (int r = 0; r < int(rows.size()); ++r)
            for (int c = 0; c < int(rows[r].size()); ++c) *GetPixelPtr(true, r, c, frame) = std::uint16_t(rows[r][c]);
    }
    // Reads a frame back in display order, using the shown width and height from GetFrameSize.
    Grid Display(std::uint16_t* frame) {
        int size[2];
        GetFrameSize(size);
        Grid rows(size[1]);
        for (int r = 0; r < size[1]; ++r)
            for (int c = 0; c < size[0]; ++c) rows[r].push_back(*GetPixelPtr(true, r, c, frame));
        return rows;
    }

protected:
    // Reports no open camera.
    QString OpenCameraFullName() override { return {}; }
    // Lets a test limit the free temporary space that a load of stored samples checks against.
    std::int64_t GetTempFreeBytes() override { return freeBytes; }
};

// The counts exceed 32 bits, so a round trip shows whether both halves survive.
CEnergyCalibDataLS Entry(const char* descriptor, float energy) {
    CEnergyCalibDataLS e;
    std::strcpy(e.m_szDescriptor, descriptor);
    std::strcpy(e.m_szUnits, "mW");
    e.m_fEnergy = energy;
    e.m_nTotalCounts = 123456789012;
    e.m_dtDate = 45000.5;
    e.m_nGain = 6;
    e.m_fExposure = 1.5f;
    return e;
}

class DocFile : public docfixture::DocumentTest {
protected:
    void TearDown() override {
        vantrel::SetFileDialogHook({});
        DocumentTest::TearDown();
    }

    // The document's section (after its section header) as the container writes it.
    static QByteArray Save(CVantrelDoc& doc, std::int32_t kind) {
        // Writes the section through an archive on a memory buffer, so no file is involved.
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        CArchive ar(&buf, CArchive::Store);
        DataFileContext ctx{kind, &ar};
        EXPECT_TRUE(doc.SaveSection(&ctx));
        return buf.data();
    }
    // Loads `bytes` (which start with the section header, as the container has read it).
    static int Load(CVantrelDoc& doc, QByteArray bytes, std::int32_t kind) {
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        CArchive ar(&buf, CArchive::Load);
        // Skips the section header, which the container reads before it hands the section to the
        // document.
        EXPECT_TRUE(ar.Skip(sizeof(SectionHeader)));
        DataFileContext ctx{kind, &ar};
        return doc.LoadSection(&ctx);
    }
    QString Path(const char* name) const { return QDir(tmp.path()).filePath(QString::fromLatin1(name)); }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A 3 x 2 document with a known background, current frame and one energy entry.
    static void Fill(FileDoc& doc) {
        doc.Put(doc.m_pCurrentFrame.get(), {{1, 2, 3}, {4, 5, 4095}});
        doc.Put(doc.m_pBackground.get(), {{7, 8, 9}, {10, 11, 12}});
        doc.m_arrEnergyCalib = {Entry("reference", 2.5f)};
        // After a refused load the gain must still be 9, which shows the file's record was not
        // applied.
        doc.m_nGain = 9;
        doc.SetModifiedFlag(true);
    }
};

} // namespace

// ---- the document's section ----

TEST_F(DocFile, DataSectionStartsWithItsHeaderTheRecordAndTheBackgroundTopRowFirst) {
    FileDoc doc;
    Fill(doc);
    // Saving also clears the modified flag that Fill set.
    const QByteArray bytes = Save(doc, FILEKIND_DATA);
    EXPECT_FALSE(doc.IsModified());
    // Header, record block, 2 background rows, count, one entry, 2 current rows; no samples.
    const int rowBlock = 6 + 3 * 2;
    // Each 3-pixel row block is a 6-byte block head plus 3 two-byte pixels, 12 bytes in all, so
    // the section totals 6 + 2406 + 24 + 10 + 326 + 24 = 2796 bytes.
    ASSERT_EQ(bytes.size(), 6 + (6 + 2400) + 2 * rowBlock + (6 + 4) + (6 + 320) + 2 * rowBlock);
    // The 6-byte section header is followed by the record's block head, whose third and fourth
    // bytes give its length: 0x0960 = 2400.
    EXPECT_EQ(bytes.left(10).toHex(' '), QByteArray("13 00 ff ff ff ff 0c 00 60 09"));
    // The first row written is the background's top display row, 7 8 9, as little-endian 16-bit
    // values.
    const QByteArray row0 = bytes.mid(6 + 6 + 2400, rowBlock);
    const char top[] = {7, 0, 8, 0, 9, 0};
    EXPECT_EQ(row0.left(4).toHex(' '), QByteArray("0c 00 06 00"));
    EXPECT_EQ(row0.mid(6), QByteArray(top, 6));
    // The entry count block has a length of 4 and holds 1.
    const QByteArray count = bytes.mid(6 + 6 + 2400 + 2 * rowBlock, 10);
    EXPECT_EQ(count.left(4).toHex(' '), QByteArray("0c 00 04 00"));
    EXPECT_EQ(count.mid(6).toHex(' '), QByteArray("01 00 00 00"));
}

TEST_F(DocFile, DataSectionRoundTripsRecordFramesAndEnergyEntries) {
    QByteArray bytes;
    {
        FileDoc doc;
        Fill(doc);
        doc.m_fWavelength = 1064.0f;
        bytes = Save(doc, FILEKIND_DATA);
    }
    ScriptedMessageBoxes boxes;
    FileDoc doc;
    doc.SetModifiedFlag(true);
    // Load returns 1 on success, shows no message and clears the modified flag set before it.
    ASSERT_EQ(Load(doc, bytes, FILEKIND_DATA), 1);
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(doc.GetGlobalDataCollection());
    EXPECT_EQ(doc.m_nGain, 9);
    EXPECT_FLOAT_EQ(doc.m_fWavelength, 1064.0f);
    EXPECT_EQ(doc.Display(doc.m_pCurrentFrame.get()), (Grid{{1, 2, 3}, {4, 5, 4095}}));
    EXPECT_EQ(doc.Display(doc.m_pBackground.get()), (Grid{{7, 8, 9}, {10, 11, 12}}));
    ASSERT_EQ(doc.m_arrEnergyCalib.size(), 1u);
    const CEnergyCalibDataLS& e = doc.m_arrEnergyCalib[0];
    EXPECT_STREQ(e.m_szDescriptor, "reference");
    EXPECT_STREQ(e.m_szUnits, "mW");
    EXPECT_FLOAT_EQ(e.m_fEnergy, 2.5f);
    EXPECT_EQ(e.m_nTotalCounts, 123456789012);
    EXPECT_EQ(e.m_nGain, 6);
}

TEST_F(DocFile, TheLoadedBackgroundCountsAsCalibratedOnlyWithAValidDate) {
    // Before each load the flag is set to the opposite of the expected result, so the load must
    // set it in either direction.
    for (const std::int32_t status : {std::int32_t(DATE_VALID), std::int32_t(DATE_INVALID), std::int32_t(DATE_NULL)}) {
        QByteArray bytes;
        {
            FileDoc doc;
            Fill(doc);
            doc.m_dtCalibrationStatus = status;
            bytes = Save(doc, FILEKIND_DATA);
        }
        FileDoc doc;
        doc.m_bCalibrated = status != DATE_VALID; // the opposite of what the file says
        ASSERT_EQ(Load(doc, bytes, FILEKIND_DATA), 1);
        EXPECT_EQ(doc.m_bCalibrated, status == DATE_VALID) << status;
    }
}

TEST_F(DocFile, AFrameOfAnotherSizeOrRotationRebuildsTheBuffersForIt) {
    struct Case {
        int w, h, rotation;
        Grid current;
    };
    // A data file's frame size and rotation replace the document's. The cases are 4 × 1 unrotated,
    // and a 3 × 2 sensor at 90 degrees.
    const Case cases[] = {
        {4, 1, 0, {{1, 2, 3, 4}}}, {3, 2, 90, {{1, 2}, {3, 4}, {5, 6}}}, // a 3 x 2 sensor shown 2 wide, 3 high
    };
    for (const Case& c : cases) {
        QByteArray bytes;
        {
            FileDoc doc;
            doc.Resize(c.w, c.h, c.rotation);
            doc.Put(doc.m_pCurrentFrame.get(), c.current);
            bytes = Save(doc, FILEKIND_DATA);
        }
        FileDoc doc; // 3 x 2, no rotation
        ASSERT_EQ(Load(doc, bytes, FILEKIND_DATA), 1) << c.w << "x" << c.h;
        EXPECT_EQ(doc.Display(doc.m_pCurrentFrame.get()), c.current);
        int size[2];
        doc.GetFrameSize(size);
        // The rebuilt buffers hold exactly the shown pixels, and the beam area lies inside the new
        // frame.
        EXPECT_EQ(std::size_t(size[0]) * std::size_t(size[1]), doc.GetPixelCount());
        RECT area{};
        doc.GetBeamAreaRect(&area);
        EXPECT_LE(area.right, size[0]);
        EXPECT_LE(area.bottom, size[1]);
    }
}

TEST_F(DocFile, ADamagedSectionIsRefusedAndTheDocumentStaysAsItWas) {
    QByteArray good;
    {
        FileDoc doc;
        doc.Resize(4, 3);
        doc.m_nGain = 17;
        good = Save(doc, FILEKIND_DATA);
    }
    QByteArray badEnergy;
    {
        FileDoc doc;
        doc.Resize(4, 3);
        doc.m_arrEnergyCalib = {Entry("reference", std::nanf(""))};
        badEnergy = Save(doc, FILEKIND_DATA);
    }
    // In a 4 × 3 document the record ends at 6 + 6 + 2400 = 2412, and each row block is 6 + 4 × 2
    // = 14 bytes.
    const int record = 6 + 6 + 2400, rowBlock = 6 + 8;
    QByteArray badCrc = good;
    // Flips one bit inside the record's data, which its CRC must catch.
    badCrc[6 + 6 + 100] = char(badCrc[6 + 6 + 100] ^ 1);
    QByteArray shortRow = good; // first background row says 7 bytes
    // The low byte of the first background row's length changes from 8 to 7.
    shortRow[record + 2] = 7;
    QByteArray badCount = good; // the count block's length is 3
    // After the record and the 3 background rows, the count block's length byte changes from 4 to
    // 3.
    badCount[record + 3 * rowBlock + 2] = 3;
    struct Case {
        const char* what;
        QByteArray bytes;
        int result;
    };
    // A result of 0 means the record itself was refused, with no message. A result of 2 means a
    // later part failed and "Could not read file" was shown once; "no current frame" cuts the file
    // just after an empty count block. In every case the document keeps Fill's 3 × 2 frame, gain 9
    // and single entry, so a failure part way through applies no part of the section.
    const Case cases[] = {
        {"no record", good.left(6), 0},
        {"record CRC", badCrc, 0},
        {"cut in the background", good.left(record + rowBlock + 3), 2},
        {"row of another length", shortRow, 2},
        {"count of another length", badCount, 2},
        {"energy entry without a number", badEnergy, 2},
        {"no current frame", good.left(record + 3 * rowBlock + 10), 2},
        {"cut in the current frame", good.left(good.size() - 1), 2},
    };
    for (const Case& c : cases) {
        ScriptedMessageBoxes boxes;
        FileDoc doc;
        Fill(doc);
        EXPECT_EQ(Load(doc, c.bytes, FILEKIND_DATA), c.result) << c.what;
        EXPECT_EQ(doc.m_nWidth, 3) << c.what;
        EXPECT_EQ(doc.m_nGain, 9) << c.what;
        EXPECT_EQ(doc.Display(doc.m_pCurrentFrame.get()), (Grid{{1, 2, 3}, {4, 5, 4095}})) << c.what;
        EXPECT_EQ(doc.m_arrEnergyCalib.size(), 1u) << c.what;
        if (c.result == 2) {
            ASSERT_EQ(boxes.calls.size(), 1u) << c.what;
            EXPECT_EQ(boxes.calls[0].text, "Could not read file");
            EXPECT_EQ(boxes.calls[0].caption, "File Error");
        } else {
            EXPECT_TRUE(boxes.calls.empty()) << c.what;
        }
    }
}

TEST_F(DocFile, AConfigurationSectionHoldsNoFramesAndKeepsTheDocumentsFrameAndSamples) {
    QByteArray bytes;
    {
        FileDoc doc;
        Fill(doc);
        doc.m_nSamples = 5; // stored samples are not part of a configuration file
        bytes = Save(doc, FILEKIND_CONFIG);
    }
    // The section has the header, the record, 2 background rows and one entry, but no current
    // frame and no samples: 6 + 2406 + 24 + 10 + 326.
    EXPECT_EQ(bytes.size(), 6 + (6 + 2400) + 2 * 12 + 10 + 326);
    FileDoc doc;
    // The frame set before loading must survive. The background comes from the file, and the
    // sample count is reset to 0.
    doc.Put(doc.m_pCurrentFrame.get(), {{9, 9, 9}, {9, 9, 9}});
    ASSERT_EQ(Load(doc, bytes, FILEKIND_CONFIG), 1);
    EXPECT_EQ(doc.m_nGain, 9);
    EXPECT_EQ(doc.m_nSamples, 0);
    EXPECT_EQ(doc.Display(doc.m_pCurrentFrame.get()), (Grid{{9, 9, 9}, {9, 9, 9}}));
    EXPECT_EQ(doc.Display(doc.m_pBackground.get()), (Grid{{7, 8, 9}, {10, 11, 12}}));
}

TEST_F(DocFile, ACameraOutsideTheSensorTableKeepsItsCaptionAndPixelSizeThroughBothKindsOfFile) {
    // A sensor name unknown to the document still keeps its caption, pixel size and serial through
    // either kind of file, and the maximum update rate afterwards is 10.
    for (const std::int32_t kind : {FILEKIND_DATA, FILEKIND_CONFIG}) {
        QByteArray bytes;
        {
            FileDoc doc;
            doc.SetSensor(QStringLiteral("VX-640M"));
            doc.m_fPixelSize = 5.5f;
            doc.m_nCameraSerial = 40711;
            bytes = Save(doc, kind);
        }
        FileDoc doc;
        ASSERT_EQ(Load(doc, bytes, kind), 1) << kind;
        EXPECT_EQ(doc.GetSensor(), QStringLiteral("VX-640M")) << kind;
        EXPECT_EQ(doc.m_fPixelSize, 5.5f) << kind;
        EXPECT_EQ(doc.GetPixelSizeUm(0), 5.5f) << kind;
        EXPECT_EQ(doc.m_nCameraSerial, 40711) << kind;
        EXPECT_EQ(doc.GetMaxUpdateRate(), 10) << kind;
    }
}

TEST_F(DocFile, StoredSamplesTravelThroughTheFileIntoTheNewTemporaryFile) {
    // Two samples in the buffers' own order (bottom row first).
    const std::uint16_t samples[12] = {1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60};
    QByteArray bytes;
    {
        FileDoc doc;
        QFile f(doc.GetTempFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The samples are written straight into the temporary file, where the document keeps
        // stored samples.
        f.write(reinterpret_cast<const char*>(samples), sizeof samples);
        f.close();
        doc.m_nSamples = 2;
        doc.m_nSampleIndex[1] = 1; // as the run numbers its entries
        bytes = Save(doc, FILEKIND_DATA);
    }
    // Without entries the count block is still 10 bytes. The two samples add 2 frames × 2 rows ×
    // 12 bytes = 48.
    EXPECT_EQ(bytes.size(), 6 + (6 + 2400) + 2 * 12 + 10 + 2 * 12 + 4 * 12);
    {
        FileDoc doc;
        ASSERT_EQ(Load(doc, bytes, FILEKIND_DATA), 1);
        EXPECT_EQ(doc.m_nSamples, 2);
        EXPECT_EQ(Read(doc.GetTempFile()), QByteArray(reinterpret_cast<const char*>(samples), sizeof samples));
        std::uint16_t frame[6];
        // Sample 1 starts with 10, the first value of the array's second half.
        ASSERT_TRUE(doc.ReadSampleFrame(1, frame));
        EXPECT_EQ(frame[0], 10);
    }
    {
        // Room for exactly two frames is not enough.
        ScriptedMessageBoxes boxes;
        FileDoc doc;
        // 24 bytes is exactly the two 12-byte frames, which is not enough. The section still
        // loads, but the samples are dropped with a message and the temporary file stays empty.
        doc.freeBytes = 2 * 12;
        ASSERT_EQ(Load(doc, bytes, FILEKIND_DATA), 1);
        EXPECT_EQ(doc.m_nSamples, 0);
        EXPECT_EQ(boxes.texts(),
                  QStringList{"There is not enough space on your disk to load the multiple sample acquired!"});
        EXPECT_EQ(Read(doc.GetTempFile()), QByteArray());
    }
    {
        // A sample cut short: the load fails, the temporary file is unchanged.
        ScriptedMessageBoxes boxes;
        FileDoc doc;
        // Cutting the last byte falls inside the last sample, so the result is 2 and the temporary
        // file stays empty.
        EXPECT_EQ(Load(doc, bytes.left(bytes.size() - 1), FILEKIND_DATA), 2);
        EXPECT_EQ(doc.m_nSamples, 0);
        EXPECT_EQ(boxes.texts(), QStringList{"Could not read file"});
        EXPECT_EQ(Read(doc.GetTempFile()), QByteArray());
    }
}

TEST_F(DocFile, AFileOfTheOpenCamerasKindAtAnotherFrameSizeIsRefusedWithOneMessage) {
    // The camera of the file's caption is open again, but gives frames of another size.
    class CameraDoc : public FileDoc {
    protected:
        QString OpenCameraFullName() override { return QStringLiteral("mock-camera"); }
        // The reopened camera gives 8 × 4 frames, while the file's frames are 3 × 2.
        bool OpenCamera(const QString&) override {
            m_nWidth = 8;
            m_nHeight = 4;
            return true;
        }
    };
    const std::uint16_t sample[6] = {1, 2, 3, 4, 5, 6};
    QByteArray bytes;
    {
        FileDoc doc;
        QFile f(doc.GetTempFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(sample), sizeof sample);
        f.close();
        doc.m_nSamples = 1;
        bytes = Save(doc, FILEKIND_DATA);
    }
    ScriptedMessageBoxes boxes;
    CameraDoc doc;
    EXPECT_EQ(Load(doc, bytes, FILEKIND_DATA), 2);
    // The samples were read whole: no message of a samples failure.
    EXPECT_EQ(boxes.texts(), QStringList{"Could not read file"});
}

TEST_F(DocFile, ASampleThatCannotBeReadIsReportedAndStoredAsZeros) {
    ScriptedMessageBoxes boxes;
    FileDoc doc;
    // One sample is counted but the temporary file is empty. Saving reports the problem and still
    // writes the sample, as zero pixels.
    doc.m_nSamples = 1; // the temporary file is empty
    const QByteArray bytes = Save(doc, FILEKIND_DATA);
    EXPECT_EQ(boxes.texts(),
              QStringList{"There was a problem with the acquired multiple samples. Contact Quorial Inc."});
    // The last 6 bytes, the sample's last row of three pixels, are zero.
    EXPECT_EQ(bytes.right(6), QByteArray(6, '\0'));
}

// ---- exports ----

TEST_F(DocFile, RawFrameHoldsWidthHeightAndTheRowsTopFirst) {
    FileDoc doc;
    doc.Put(doc.m_pCurrentFrame.get(), {{1, 2, 3}, {0x102, 5, 4095}});
    ASSERT_TRUE(doc.SaveRawFrame(Path("f.kzr")));
    // Width 3 and height 2 come first, then the pixels top row first; 0x102 is stored low byte
    // first.
    EXPECT_EQ(Read(Path("f.kzr")).toHex(' '), QByteArray("03 00 02 00 01 00 02 00 03 00 02 01 05 00 ff 0f"));
    // A folder that does not exist makes the save fail.
    EXPECT_FALSE(doc.SaveRawFrame(Path("missing/f.kzr")));
}

TEST_F(DocFile, TiffReadsBackAsOneSixteenBitGreyImageTopRowFirst) {
    FileDoc doc;
    // A 3 × 2 sensor at 90 degrees is shown 2 wide and 3 high, which must be the image size in the
    // TIFF.
    doc.Resize(3, 2, 90); // 2 wide, 3 high
    const Grid rows{{1, 4095}, {300, 4}, {0, 7}};
    doc.Put(doc.m_pCurrentFrame.get(), rows);
    const QString path = Path("f.tif");
    ASSERT_TRUE(doc.SaveFrameTiff(path));
    // Only the target exists afterwards, with no temporary file beside it.
    EXPECT_EQ(QDir(tmp.path()).entryList({"*.tif*"}, QDir::Files | QDir::Hidden), QStringList{"f.tif"});

    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint32_t w = 0, h = 0, rowsPerStrip = 0;
    // photometric starts at a value other than the expected one, so the check fails if the field
    // is not read.
    std::uint16_t bits = 0, spp = 0, photometric = 9, compression = 0, planar = 0;
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip), 1);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(spp, 1);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(compression, COMPRESSION_NONE);
    EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(rowsPerStrip, 1u);
    // One row per strip gives 3 strips for the 3 rows.
    EXPECT_EQ(TIFFNumberOfStrips(tif), 3u);
    Grid back;
    for (std::uint32_t r = 0; r < h; ++r) {
        std::uint16_t row[2] = {};
        EXPECT_EQ(TIFFReadScanline(tif, row, r), 1);
        back.push_back({row[0], row[1]});
    }
    TIFFClose(tif);
    EXPECT_EQ(back, rows);
}

// An export killed while it writes (here by the file-size limit's signal, half way through)
// leaves the file that was there as it was and nothing beside it: the new file has no name
// until it is whole.
TEST_F(DocFile, AnExportKilledWhileWritingLeavesNothingBesideTheTarget) {
    // 512 × 512 two-byte pixels make 524288 bytes, and 4096 histogram lines of "123456789" plus a
    // line feed make 40960 bytes. Each is well past the child's 16384-byte limit.
    const FrameSize size{512, 512};
    std::vector<std::uint16_t> frame(std::size_t(size.width) * std::size_t(size.height), 1234);
    Histogram histogram{};
    histogram.fill(123456789);
    struct Case {
        const char* name;
        std::function<bool(const QString&)> write;
    };
    const Case cases[] = {
        {"frame.tif", [&](const QString& p) { return WriteFrameTiff(p, frame.data(), size); }},
        {"frame.kzr", [&](const QString& p) { return WriteRawFrame(p, frame.data(), size); }},
        {"histogram.csv", [&](const QString& p) { return WriteHistogram(p, histogram); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(c.name);
        {
            // An earlier export of the same name must survive the interrupted one.
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the earlier export");
        }
        // The export runs in a child process, so the file-size signal ends only the child.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Caps the size of any file the child writes. Writing past the cap raises SIGXFSZ, and
            // its default action ends the process part way through the write rather than returning
            // an error.
            const rlimit limit{16384, 16384};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_DFL);
            c.write(path);
            // _exit leaves without running the test framework's exit handlers in the child.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the export was not stopped half way";
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        // Only the target's name is in the directory, and it still holds the earlier bytes.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{c.name});
        EXPECT_EQ(Read(path), QByteArray("the earlier export"));
    }
}

TEST_F(DocFile, AFailedTiffOrRawExportLeavesNoFileBehind) {
    FileDoc doc;
    EXPECT_FALSE(doc.SaveFrameTiff(Path("missing/f.tif")));
    // The new file cannot take the place of a directory of that name.
    ASSERT_TRUE(QDir(tmp.path()).mkdir("d.tif"));
    ASSERT_TRUE(QDir(tmp.path()).mkdir("d.kzr"));
    // A new file cannot replace a directory of the same name, and neither failure leaves any file
    // matching the export names.
    EXPECT_FALSE(doc.SaveFrameTiff(Path("d.tif")));
    EXPECT_FALSE(doc.SaveRawFrame(Path("d.kzr")));
    EXPECT_EQ(QDir(tmp.path()).entryList({"*.tif*", "*.kzr*"}, QDir::Files | QDir::Hidden), QStringList{});
}

TEST_F(DocFile, HistogramHas4096LinesOfCountsPerValue) {
    const std::uint16_t frame[] = {0, 0, 5, 4095, 4096, 5};
    const Histogram h = CountHistogram(frame, std::size(frame), 4095);
    ASSERT_TRUE(WriteHistogram(Path("h.csv"), h));
    const QList<QByteArray> lines = Read(Path("h.csv")).split('\n');
    // The 4096 lines plus the empty text after the last line feed give 4097 parts.
    ASSERT_EQ(lines.size(), 4097); // the last line ends with its line feed
    EXPECT_EQ(lines[0], "2");
    EXPECT_EQ(lines[5], "2");
    EXPECT_EQ(lines[4095], "1");
    EXPECT_EQ(lines[1], "0");
    EXPECT_EQ(lines[4096], "");

    // Through the document's command, which asks for the name.
    FileDoc doc;
    doc.Put(doc.m_pCurrentFrame.get(), {{1, 1, 1}, {2, 2, 4095}});
    vantrel::FileDialogCall seen;
    // The hook records the dialog's settings and supplies the file name.
    vantrel::SetFileDialogHook([&](const vantrel::FileDialogCall& c) {
        seen = c;
        return Path("d.csv");
    });
    ASSERT_TRUE(doc.OnCommand(ID_SAVE_HISTOGRAM));
    EXPECT_EQ(seen.filters, "CSV Files (*.csv)");
    EXPECT_EQ(seen.defaultSuffix, "csv");
    // The frame 1 1 1 2 2 4095 gives counts 0, 3, 2 and 0 for the values 0 to 3.
    EXPECT_EQ(Read(Path("d.csv")).left(8), QByteArray("0\n3\n2\n0\n"));
}

TEST_F(DocFile, TextExportLines) {
    FileDoc doc;
    doc.m_nGain = 12;
    // An exposure of 251 is written as 5.02 ms, that is 251 / 50.
    doc.m_nExposure = 251;
    // Left 1, top 0, right 2 and bottom 1 are written as a 1 × 1 area at left 1 and top 0.
    RECT area{1, 0, 2, 1};
    ASSERT_TRUE(doc.SetBeamAreaRect(&area));
    ASSERT_TRUE(doc.ExportText(Path("t.asc")));
    EXPECT_EQ(Read(Path("t.asc")), QByteArray("Frame width = 3 pixels, height = 2 pixels\r\n"
                                              "Gain = 12 dB; Exposure = 5.02 ms\r\n"
                                              "Beam Area (pixels): Left =  1; Top = 0; Width = 1; Height = 1\r\n"));
    // With this flag set, the laser line and the lens line follow the first two lines, each number
    // with three decimals.
    doc.m_bRuduRovpagation = 1;
    doc.m_fWavelength = 632.8f;
    doc.m_fLaserPos = 100.0f;
    doc.m_fLensFocal = 200.0f;
    doc.m_fLensPos = 12.5f;
    ASSERT_TRUE(doc.ExportText(Path("t.asc")));
    EXPECT_EQ(Read(Path("t.asc")).split('\n').mid(2).join('\n'),
              QByteArray("Laser: Wavelenth 632.800 nm, Position 100.000 mm\r\n"
                         "Lens: Focal Length 200.000 mm, Position 12.500 mm\r\n"));

    ScriptedMessageBoxes boxes;
    // A name without an extension is refused without a message, while a missing folder is reported
    // as a file error.
    EXPECT_FALSE(doc.ExportText(Path("noextension")));
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_FALSE(doc.ExportText(Path("missing/t.asc")));
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "Could not save file");
    EXPECT_EQ(boxes.calls[0].caption, "File Error");
}

// ---- File commands ----

TEST_F(DocFile, SaveAsOffersTheSixTypesAndActsOnTheChosenOne) {
    FileDoc doc;
    vantrel::FileDialogCall seen;
    QString answer;
    vantrel::SetFileDialogHook([&](const vantrel::FileDialogCall& c) {
        seen = c;
        return answer;
    });

    // The empty answer cancels. The dialog was still offered the six types, with .zvd as default
    // and no initial path, and no update hold is left.
    ASSERT_TRUE(doc.OnCommand(ID_FILE_SAVE_AS)); // cancelled
    EXPECT_EQ(seen.filters, "Data Files (*.zvd);;Configuration Files (*.zvc);;Frame Data - Raw Files (*.kzr);;"
                            "Frame Data - TIFF Files (*.tif);;ASCII Files (*.asc);;"
                            "Screen Capture - Bitmap Files(*.bmp)");
    EXPECT_EQ(seen.defaultSuffix, "zvd");
    EXPECT_EQ(seen.initialPath, "");
    EXPECT_EQ(doc.GetHoldCount(), 0);

    // The initial path drops only the extension and keeps the dot in the folder name.
    doc.SetPathName("/data/run.1/beam.zvd");
    answer = Path("frame.kzr");
    doc.OnCommand(ID_FILE_SAVE_AS);
    EXPECT_EQ(seen.initialPath, "/data/run.1/beam");
    // The raw frame is a 4-byte head plus 3 × 2 two-byte pixels.
    EXPECT_EQ(Read(answer).size(), 4 + 3 * 2 * 2);

    ScriptedMessageBoxes boxes;
    // A failed save shows "Could not save file" with the caption "Process Error", and afterwards
    // one hold remains: the message's timed hold.
    answer = Path("missing/frame.tif");
    doc.OnCommand(ID_FILE_SAVE_AS);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "Could not save file");
    EXPECT_EQ(boxes.calls[0].caption, "Process Error");
    // Only the message's timed hold is left.
    EXPECT_EQ(doc.GetHoldCount(), 1);
    EXPECT_TRUE(doc.IsUpdateHoldTimerRunning());
}

// The file type chosen in the dialog decides what is written; a typed extension that says
// otherwise is replaced, and a name without one gets the type's.
TEST_F(DocFile, SaveAsWritesTheChosenTypeWhateverTheTypedName) {
    FileDoc doc;
    struct Case {
        const char* filter;
        const char* typed;
        const char* written;
        bool tiff; // else the raw frame: a 4-byte head and 3 x 2 pixels
    };
    // The chosen filter wins over a typed extension. A name without an extension, or whose only
    // dot is in a folder name, gets the filter's extension.
    const Case cases[] = {
        {"Frame Data - Raw Files (*.kzr)", "a.tif", "a.kzr", false},
        {"Frame Data - TIFF Files (*.tif)", "b.kzr", "b.tif", true},
        {"Frame Data - TIFF Files (*.tif)", "c", "c.tif", true},
        {"Frame Data - Raw Files (*.kzr)", "run.1/d", "run.1/d.kzr", false},
    };
    ASSERT_TRUE(QDir(Path("")).mkpath(QStringLiteral("run.1")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        vantrel::SetFileDialogHook([&](const vantrel::FileDialogCall& call) {
            // The chosen filter is reported back through selectedFilter when the caller asks for
            // it.
            if (call.selectedFilter) *call.selectedFilter = QString::fromLatin1(c.filter);
            return Path(c.typed);
        });
        ASSERT_TRUE(doc.OnCommand(ID_FILE_SAVE_AS));
        const QByteArray written = Read(Path(c.written));
        if (c.tiff)
            EXPECT_TRUE(written.startsWith("II*") || written.startsWith("MM")) << written.left(4).toHex().constData();
        else EXPECT_EQ(written.size(), 4 + 3 * 2 * 2);
        // When the extension was replaced, no file with the typed name may appear.
        if (QString::fromLatin1(c.typed) != QString::fromLatin1(c.written)) {
            EXPECT_FALSE(QFile::exists(Path(c.typed)));
        }
    }
    vantrel::SetFileDialogHook({});
}

TEST_F(DocFile, FileCommandsAreDisabledWhileSamplesAreAcquired) {
    FileDoc doc;
    // Each File command is enabled only while no samples are being acquired, and saving the
    // histogram stays enabled either way.
    for (const bool sampling : {false, true}) {
        doc.m_bSampling = sampling;
        for (const unsigned id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_CLOSE, ID_FILE_SAVE, ID_FILE_SAVE_AS}) {
            CCmdUI ui{id};
            ASSERT_TRUE(doc.OnUpdateCommand(ui));
            EXPECT_EQ(ui.enabled, !sampling) << id;
        }
        CCmdUI histogram{ID_SAVE_HISTOGRAM};
        ASSERT_TRUE(doc.OnUpdateCommand(histogram));
        EXPECT_TRUE(histogram.enabled);
    }
}

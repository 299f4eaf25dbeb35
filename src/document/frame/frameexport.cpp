/*
 * Writes frames, histograms and text to files through QSaveFile. Each writer opens a save file,
 * writes its data, cancels on the first failed write and commits otherwise, so the target is
 * replaced only when the new file is whole. Frames sit in memory bottom row first, and TopRow
 * hands rows out top first, so every file starts with the top row. CountHistogram fills the fixed
 * bins that WriteHistogram prints one per line, and DocumentTextLines builds the bytes that
 * WriteTextFile stores.
 */
#include "document/frame/frameexport.h"
#include "platform/types/exposure.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace {

// Row r counted from the top of a bottom-up frame: for a frame 4 wide and 3 high, row 0 starts at
// pixel (3 - 1 - 0) * 4 = 8.
const std::uint16_t* TopRow(const std::uint16_t* frame, FrameSize size, int r) {
    return frame + std::size_t(size.height - 1 - r) * std::size_t(size.width);
}

// True only when every byte was accepted, so a short write counts as a failure.
bool Put(QSaveFile& file, const void* data, qint64 bytes) {
    return file.write(static_cast<const char*>(data), bytes) == bytes;
}

bool Usable(const std::uint16_t* frame, FrameSize size) { return frame && size.width > 0 && size.height > 0; }

} // namespace

bool WriteRawFrame(const QString& path, const std::uint16_t* frame, FrameSize size) {
    // The header keeps width and height in 16 bits, where 65536 would wrap to 0, so larger frames
    // are refused before anything is opened.
    if (!Usable(frame, size) || size.width > 0xFFFF || size.height > 0xFFFF) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const std::uint16_t head[2] = {std::uint16_t(size.width), std::uint16_t(size.height)};
    bool ok = Put(file, head, sizeof head);
    const qint64 rowBytes = qint64(size.width) * qint64(sizeof(std::uint16_t));
    // Stops at the first failed row; the cancel below then drops the file instead of committing a
    // truncated one.
    for (int r = 0; ok && r < size.height; ++r) ok = Put(file, TopRow(frame, size, r), rowBytes);
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool WriteFrameTiff(const QString& path, const std::uint16_t* frame, FrameSize size) {
    if (!Usable(frame, size)) return false;
    // Through an unnamed file, as every export: the picture takes the target's name only once
    // it is whole, and a program killed while writing leaves nothing behind.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    // libtiff closes the descriptor it is given; the saved file keeps its own for the commit.
    const int fd = ::dup(out.handle());
    if (fd < 0) return false;
    TIFF* tif = TIFFFdOpen(fd, QFile::encodeName(path).constData(), "w");
    if (!tif) {
        ::close(fd);
        out.cancelWriting();
        return false;
    }
    const auto W = std::uint32_t(size.width), H = std::uint32_t(size.height);
    // Every tag must be set before any strip is written; one failed tag leaves ok false, so no
    // rows are written and the file is cancelled.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, W) == 1 && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, H) == 1 &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16) == 1 && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1 &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1 &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1) == 1;
    const tmsize_t rowBytes = tmsize_t(W) * tmsize_t(sizeof(std::uint16_t));
    std::vector<std::uint16_t> row(W);
    for (std::uint32_t r = 0; ok && r < H; ++r) {
        // libtiff wants a writable buffer.
        const std::uint16_t* src = TopRow(frame, size, int(r));
        std::copy(src, src + W, row.begin());
        ok = TIFFWriteEncodedStrip(tif, r, row.data(), rowBytes) == rowBytes;
    }
    // Flushing before the close lets a failed final write show in ok, since TIFFClose returns
    // nothing.
    ok = ok && TIFFFlush(tif) == 1;
    TIFFClose(tif);
    if (!ok) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

Histogram CountHistogram(const std::uint16_t* frame, std::size_t pixels, std::uint16_t maxCount) {
    Histogram h{};
    if (!frame) return h;
    // Values beyond the last bin cannot be counted: with maxCount 5000, top is 4095; with maxCount
    // 100, only values 0 to 100 are counted.
    const unsigned top = maxCount < HISTOGRAM_BINS ? maxCount : HISTOGRAM_BINS - 1;
    for (std::size_t i = 0; i < pixels; ++i)
        if (frame[i] <= top) ++h[frame[i]];
    return h;
}

bool WriteHistogram(const QString& path, const Histogram& histogram) {
    QByteArray text;
    // About four bytes per line, a guess that the array grows past if the counts are longer.
    text.reserve(HISTOGRAM_BINS * 4);
    for (const std::uint32_t n : histogram) {
        text += QByteArray::number(n);
        text += '\n';
    }
    return WriteTextFile(path, text);
}

QByteArray DocumentTextLines(const DocumentTextInfo& info) {
    QString text =
        QString::asprintf("Frame width = %d pixels, height = %d pixels\r\n", info.size.width, info.size.height);
    text += QString::asprintf("Gain = %d dB; Exposure = %.2f ms\r\n", info.gain, info.exposureRaw * kExposureMsPerRaw);
    // Propagation documents report the laser and the lens; the others report the beam area, its
    // width and height taken as right - left and bottom - top.
    if (info.propagation) {
        text += QString::asprintf("Laser: Wavelenth %.3f nm, Position %.3f mm\r\n", double(info.wavelength),
                                  double(info.laserPos));
        text += QString::asprintf("Lens: Focal Length %.3f mm, Position %.3f mm\r\n", double(info.lensFocal),
                                  double(info.lensPos));
    } else {
        const RECT& a = info.beamArea;
        text += QString::asprintf("Beam Area (pixels): Left = % d; Top = %d; Width = %d; Height = %d\r\n", int(a.left),
                                  int(a.top), int(a.right - a.left), int(a.bottom - a.top));
    }
    return text.toLatin1();
}

bool WriteTextFile(const QString& path, const QByteArray& text, bool* created) {
    QSaveFile file(path);
    const bool opened = file.open(QIODevice::WriteOnly);
    // Reports only whether the open succeeded, so it stays true when a later write fails.
    if (created) *created = opened;
    if (!opened) return false;
    if (!Put(file, text.constData(), text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

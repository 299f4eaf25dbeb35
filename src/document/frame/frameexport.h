#pragma once
// Frame exports that do not go through the data-file container: the raw frame file (*.kzr),
// the 16-bit TIFF file, the histogram file (*.csv) and the document's lines of the text export.
// Frames are bottom-up buffers of W x H pixels; every file stores rows top row first.
//
// Every file is written beside its target and renamed over it only once it was written whole,
// so a failed export leaves no partial file and keeps the previous one.
#include "document/frame/framegeometry.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

enum : int { HISTOGRAM_BINS = 4096 };
using Histogram = std::array<std::uint32_t, HISTOGRAM_BINS>;

// Width and height as uint16, then the rows, little-endian. False on any failure, and for a
// frame too large for the 16-bit width or height.
bool WriteRawFrame(const QString& path, const std::uint16_t* frame, FrameSize size);

// One uncompressed 16-bit grey image, one row per strip, counts as they are. False when any
// libtiff call fails.
bool WriteFrameTiff(const QString& path, const std::uint16_t* frame, FrameSize size);

// Pixels per value 0..maxCount (at most 4095); values above maxCount are not counted.
Histogram CountHistogram(const std::uint16_t* frame, std::size_t pixels, std::uint16_t maxCount);

// 4096 lines "%d\n", one per value in ascending order. False on any failure.
bool WriteHistogram(const QString& path, const Histogram& histogram);

// What the document's lines of the text export say.
struct DocumentTextInfo {
    FrameSize size;
    int gain = 0;        // dB
    int exposureRaw = 0; // units of 0.02 ms
    bool propagation = false;
    float wavelength = 0, laserPos = 0, lensFocal = 0, lensPos = 0;
    RECT beamArea{};
};

// The document's lines, each ended by CR LF.
QByteArray DocumentTextLines(const DocumentTextInfo& info);

// Creates (or replaces) `path` holding `text`; false on any failure. `created` tells whether
// the file could be created at all.
bool WriteTextFile(const QString& path, const QByteArray& text, bool* created = nullptr);

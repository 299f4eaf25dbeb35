/*
 * Writes an uncompressed AVI through the descriptor of a QSaveFile. Open lays down the RIFF
 * header, the 'hdrl' list with 'avih', and the 'strl' list with 'strh' and 'strf' (a bitmap header
 * and 256 colours), then opens the 'movi' list with its size left at zero. WriteFrame appends one
 * '00db' chunk per frame and records the chunk's offset. Finish appends 'idx1', patches the
 * placeholder sizes and counts in place, then commits. Every sequential write goes through Put,
 * which keeps m_nPos at the file's end, so CutTo can truncate back to a chunk boundary.
 */
#include "views/live/aviwriter.h"

#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Offsets of the fields written as placeholders and filled in by Finish.
constexpr std::int64_t kRiffSize = 4;
// The RIFF header (12 bytes) and the 'hdrl' list header (12) and 'avih' header (8) put avih's data
// at 32; dwTotalFrames is its fifth field, so 32 + 16 = 48.
constexpr std::int64_t kTotalFrames = 48;   // avih dwTotalFrames
// The 'avih' data ends at 88, and the 'strl' list header plus the 'strh' header add 20, so strh's
// data starts at 108; dwLength lies 32 bytes into it, at 140.
constexpr std::int64_t kStreamLength = 140; // strh dwLength
// A 40-byte bitmap header followed by 256 four-byte colour entries, 1064 bytes in all.
constexpr std::uint32_t kBitmapInfoSize = 40 + 256 * 4;
constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAviifKeyFrame = 0x10;

// Little-endian byte order, as RIFF requires: 0x12345678 becomes the bytes 78 56 34 12.
void Le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Le16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

} // namespace

CAviWriter::CAviWriter() = default;
CAviWriter::~CAviWriter() { Abort(); }

// Loops until every byte is taken, because write may accept only part of the buffer; a write
// interrupted by a signal is retried. An error or a zero-byte write fails, but m_nPos has already
// advanced over whatever earlier calls wrote, so it still marks the true end of the file.
bool CAviWriter::Put(const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
        m_nPos += n;
    }
    return true;
}

bool CAviWriter::Put32(std::uint32_t v) {
    std::uint8_t b[4];
    Le32(b, v);
    return Put(b, 4);
}

// Only the four characters are written; the literal's terminating zero stays behind.
bool CAviWriter::PutTag(const char tag[4]) { return Put(tag, 4); }

// pwrite writes at the given offset without moving the file position, so later Put calls and
// m_nPos stay correct.
bool CAviWriter::PatchAt(std::int64_t at, std::uint32_t v) {
    std::uint8_t b[4];
    Le32(b, v);
    return ::pwrite(m_fd, b, 4, off_t(at)) == 4;
}

// Truncates the file and moves the position to the new end, so the next Put continues exactly
// there.
bool CAviWriter::CutTo(std::int64_t end) {
    if (::ftruncate(m_fd, off_t(end)) != 0 || ::lseek(m_fd, off_t(end), SEEK_SET) != off_t(end)) return false;
    m_nPos = end;
    return true;
}

// The chunk header (8 bytes) plus the pixels, padded to an even length: a 3×3 frame gives 8 + 9 +
// 1 = 18.
std::uint32_t CAviWriter::ChunkBytes() const {
    const std::uint32_t bytes = std::uint32_t(m_nWidth) * std::uint32_t(m_nHeight);
    return 8 + bytes + (bytes & 1u);
}

// Counts the current end, this frame's chunk, the 'idx1' header (8) and 16 bytes for every index
// entry including the new one. All of this must stay within m_nSizeLimit, so Finish can always
// append the index.
bool CAviWriter::RoomForFrame() const {
    if (!m_file || m_bFailed) return false;
    return std::uint64_t(m_nPos) + ChunkBytes() + 8 + 16 * (m_index.size() + 1) <= m_nSizeLimit;
}

CAviWriter::OpenError CAviWriter::Open(const QString& path, int width, int height, unsigned rate,
                                       const std::array<QRgb, 256>& palette) {
    // Any earlier unfinished recording is discarded before the new file is created.
    Abort();
    // Width and height must also fit the 16-bit frame rectangle written into 'strh'.
    if (width < 1 || height < 1 || width > 32767 || height > 32767) return OpenError::File;
    m_file = std::make_unique<QSaveFile>(path);
    if (!m_file->open(QIODevice::WriteOnly) || m_file->handle() < 0) {
        m_file.reset();
        return OpenError::File;
    }
    m_fd = m_file->handle();
    m_nPos = 0;
    m_nWidth = width;
    m_nHeight = height;
    // Zero would divide by zero in the microseconds per frame below.
    m_nRate = rate == 0 ? 1 : rate;
    m_index.clear();
    m_bFailed = false;
    const std::uint32_t frameBytes = std::uint32_t(width) * std::uint32_t(height);

    // The file's and the stream's headers: frame and byte counts are filled in by Finish.
    std::uint8_t avih[56] = {};
    // Microseconds per frame: a rate of 25 gives 40000. Offset 4 holds the bytes per second, 12
    // the flags, 24 the stream count, and 28 the suggested buffer of one frame.
    Le32(avih + 0, 1000000u / m_nRate);
    Le32(avih + 4, frameBytes * m_nRate);
    Le32(avih + 12, kAvifHasIndex);
    Le32(avih + 24, 1);
    Le32(avih + 28, frameBytes);
    Le32(avih + 32, std::uint32_t(width));
    Le32(avih + 36, std::uint32_t(height));
    // The 'vids' stream has a zero handler. The fields written are scale 1 and rate m_nRate, the
    // suggested buffer and the sample size of one frame, and the frame rectangle's right and
    // bottom. dwLength is left zero for Finish.
    std::uint8_t strh[56] = {};
    std::memcpy(strh, "vids", 4);
    Le32(strh + 20, 1);       // scale
    Le32(strh + 24, m_nRate); // rate
    Le32(strh + 36, frameBytes);
    Le32(strh + 44, frameBytes); // sample size
    Le16(strh + 52, static_cast<std::uint16_t>(width));
    Le16(strh + 54, static_cast<std::uint16_t>(height));
    // strl = 4 + 64 + 1072 = 1140 bytes and hdrl = 4 + 64 + 1148 = 1216 bytes; these are fixed, so
    // they are written final.
    const std::uint32_t strlSize = 4 + (8 + 56) + (8 + kBitmapInfoSize);
    const std::uint32_t hdrlSize = 4 + (8 + 56) + (8 + strlSize);
    // The RIFF size starts as 0 and is patched by Finish.
    bool ok = PutTag("RIFF") && Put32(0) && PutTag("AVI ") && PutTag("LIST") && Put32(hdrlSize) && PutTag("hdrl") &&
              PutTag("avih") && Put32(56) && Put(avih, 56);
    if (!ok) {
        Abort();
        return OpenError::File;
    }
    ok = PutTag("LIST") && Put32(strlSize) && PutTag("strl") && PutTag("strh") && Put32(56) && Put(strh, 56);
    if (!ok) {
        Abort();
        return OpenError::Stream;
    }
    // The format: the picture's bitmap header (top-down: negative height) and its colours.
    std::uint8_t bmi[kBitmapInfoSize] = {};
    Le32(bmi + 0, 40);
    Le32(bmi + 4, std::uint32_t(width));
    // A negative height marks the rows as stored top to bottom.
    Le32(bmi + 8, static_cast<std::uint32_t>(-height));
    // One plane of 8 bits per pixel, followed by the palette in blue, green, red, reserved order.
    Le16(bmi + 12, 1);
    Le16(bmi + 14, 8);
    for (int i = 0; i < 256; ++i) {
        std::uint8_t* q = bmi + 40 + 4 * i;
        q[0] = static_cast<std::uint8_t>(qBlue(palette[std::size_t(i)]));
        q[1] = static_cast<std::uint8_t>(qGreen(palette[std::size_t(i)]));
        q[2] = static_cast<std::uint8_t>(qRed(palette[std::size_t(i)]));
        q[3] = 0;
    }
    ok = PutTag("strf") && Put32(kBitmapInfoSize) && Put(bmi, kBitmapInfoSize);
    if (ok) {
        // The 'movi' size is another placeholder; m_nMoviStart is taken after it, at the tag, so
        // the size field lies at m_nMoviStart - 4.
        ok = PutTag("LIST") && Put32(0);
        m_nMoviStart = m_nPos;
        ok = ok && PutTag("movi");
    }
    if (!ok) {
        Abort();
        return OpenError::Format;
    }
    return OpenError::None;
}

bool CAviWriter::WriteFrame(const std::uint8_t* pixels) {
    // Nothing is written without an open file, after an earlier failure, or for a null buffer.
    if (!m_file || m_bFailed || !pixels) return false;
    // A frame that would pass the size limit ends the recording; from then on every call returns
    // false at once.
    if (!RoomForFrame()) {
        m_bFailed = true;
        return false;
    }
    const std::uint32_t bytes = std::uint32_t(m_nWidth) * std::uint32_t(m_nHeight);
    const std::int64_t start = m_nPos;
    bool ok = PutTag("00db") && Put32(bytes) && Put(pixels, bytes);
    // An odd pixel count gets one pad byte, matching ChunkBytes.
    if (ok && (bytes & 1u)) ok = Put("\0", 1);
    if (!ok) {
        // What the disk took of this frame goes again: the file ends with the frame before.
        m_bFailed = true;
        CutTo(start);
        return false;
    }
    // The offset is taken from the 'movi' tag: the first frame, written right after the tag, gets
    // 4.
    m_index.push_back(static_cast<std::uint32_t>(start - m_nMoviStart));
    return true;
}

// Builds 'idx1' in memory, with 16 bytes per frame: id, key-frame flag, offset and size. If the
// append fails, the file is cut back to the end of the frames, so the caller can drop a frame and
// retry.
bool CAviWriter::WriteIndexAndSizes() {
    const std::uint32_t bytes = std::uint32_t(m_nWidth) * std::uint32_t(m_nHeight);
    const std::int64_t moviEnd = m_nPos;
    std::vector<std::uint8_t> idx(8 + 16 * m_index.size());
    std::memcpy(idx.data(), "idx1", 4);
    Le32(idx.data() + 4, static_cast<std::uint32_t>(16 * m_index.size()));
    for (std::size_t i = 0; i < m_index.size(); ++i) {
        std::uint8_t* e = idx.data() + 8 + 16 * i;
        std::memcpy(e, "00db", 4);
        Le32(e + 4, kAviifKeyFrame);
        Le32(e + 8, m_index[i]);
        Le32(e + 12, bytes);
    }
    if (!Put(idx.data(), idx.size())) {
        CutTo(moviEnd);
        return false;
    }
    const auto frames = static_cast<std::uint32_t>(m_index.size());
    // The 'movi' size counts from its tag to the end of the frames, and the RIFF size is the file
    // length minus its first 8 bytes. The frame count goes into both headers.
    return PatchAt(m_nMoviStart - 4, static_cast<std::uint32_t>(moviEnd - m_nMoviStart)) &&
           PatchAt(kRiffSize, static_cast<std::uint32_t>(m_nPos - 8)) && PatchAt(kTotalFrames, frames) &&
           PatchAt(kStreamLength, frames);
}

bool CAviWriter::Finish() {
    if (!m_file) return false;
    bool ok = true;
    // On a full disk the index may find no room behind the frames: the last frame then gives
    // its place up, until the index fits.
    while (!WriteIndexAndSizes()) {
        // Cuts the file back to the start of the last frame's chunk and forgets that frame, giving
        // the index its space. When no frame is left, or the cut fails, the file is given up.
        if (m_index.empty() || !CutTo(m_nMoviStart + m_index.back())) {
            ok = false;
            break;
        }
        m_index.pop_back();
    }
    // A recording that failed before its first frame holds nothing worth an earlier file.
    if (m_bFailed && m_index.empty()) ok = false;
    // Only a complete file replaces the target; otherwise cancelWriting leaves the earlier file in
    // place.
    ok = ok && m_file->commit();
    if (!ok) m_file->cancelWriting();
    // After this, IsOpen is false whatever the outcome.
    m_file.reset();
    m_fd = -1;
    m_index.clear();
    return ok;
}

// Does nothing without an open file, so the destructor and Open can call it freely.
void CAviWriter::Abort() {
    if (!m_file) return;
    m_file->cancelWriting();
    m_file.reset();
    m_fd = -1;
    m_index.clear();
}

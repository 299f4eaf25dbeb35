#include "views/live/aviwriter.h"

#include <QSaveFile>
#include <cstring>

namespace {

// Offsets of the fields written as placeholders and filled in by Finish.
constexpr std::int64_t kRiffSize = 4;
constexpr std::int64_t kTotalFrames = 48;   // avih dwTotalFrames
constexpr std::int64_t kStreamLength = 140; // strh dwLength
constexpr std::uint32_t kBitmapInfoSize = 40 + 256 * 4;
constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAviifKeyFrame = 0x10;
// The largest RIFF file the 32-bit sizes can describe, with room for the index.
constexpr std::uint64_t kMaxFileSize = 0xF0000000ull;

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

bool CAviWriter::Put32(std::uint32_t v) {
    std::uint8_t b[4];
    Le32(b, v);
    return m_file->write(reinterpret_cast<const char*>(b), 4) == 4;
}

bool CAviWriter::PutTag(const char tag[4]) { return m_file->write(tag, 4) == 4; }

bool CAviWriter::PatchAt(std::int64_t at, std::uint32_t v) {
    const std::int64_t end = m_file->pos();
    std::uint8_t b[4];
    Le32(b, v);
    const bool ok = m_file->seek(at) && m_file->write(reinterpret_cast<const char*>(b), 4) == 4 && m_file->seek(end);
    return ok;
}

CAviWriter::OpenError CAviWriter::Open(const QString& path, int width, int height, unsigned rate,
                                       const std::array<QRgb, 256>& palette) {
    Abort();
    if (width < 1 || height < 1 || width > 32767 || height > 32767) return OpenError::File;
    m_file = std::make_unique<QSaveFile>(path);
    if (!m_file->open(QIODevice::WriteOnly)) {
        m_file.reset();
        return OpenError::File;
    }
    m_nWidth = width;
    m_nHeight = height;
    m_nRate = rate == 0 ? 1 : rate;
    m_index.clear();
    m_bFailed = false;
    const std::uint32_t frameBytes = std::uint32_t(width) * std::uint32_t(height);

    // The file's and the stream's headers: frame and byte counts are filled in by Finish.
    std::uint8_t avih[56] = {};
    Le32(avih + 0, 1000000u / m_nRate);
    Le32(avih + 4, frameBytes * m_nRate);
    Le32(avih + 12, kAvifHasIndex);
    Le32(avih + 24, 1);
    Le32(avih + 28, frameBytes);
    Le32(avih + 32, std::uint32_t(width));
    Le32(avih + 36, std::uint32_t(height));
    std::uint8_t strh[56] = {};
    std::memcpy(strh, "vids", 4);
    Le32(strh + 20, 1);       // scale
    Le32(strh + 24, m_nRate); // rate
    Le32(strh + 36, frameBytes);
    Le32(strh + 44, frameBytes); // sample size
    Le16(strh + 52, static_cast<std::uint16_t>(width));
    Le16(strh + 54, static_cast<std::uint16_t>(height));
    const std::uint32_t strlSize = 4 + (8 + 56) + (8 + kBitmapInfoSize);
    const std::uint32_t hdrlSize = 4 + (8 + 56) + (8 + strlSize);
    bool ok = PutTag("RIFF") && Put32(0) && PutTag("AVI ") && PutTag("LIST") && Put32(hdrlSize) && PutTag("hdrl") &&
              PutTag("avih") && Put32(56) && m_file->write(reinterpret_cast<const char*>(avih), 56) == 56;
    if (!ok) {
        Abort();
        return OpenError::File;
    }
    ok = PutTag("LIST") && Put32(strlSize) && PutTag("strl") && PutTag("strh") && Put32(56) &&
         m_file->write(reinterpret_cast<const char*>(strh), 56) == 56;
    if (!ok) {
        Abort();
        return OpenError::Stream;
    }
    // The format: the picture's bitmap header (top-down: negative height) and its colours.
    std::uint8_t bmi[kBitmapInfoSize] = {};
    Le32(bmi + 0, 40);
    Le32(bmi + 4, std::uint32_t(width));
    Le32(bmi + 8, static_cast<std::uint32_t>(-height));
    Le16(bmi + 12, 1);
    Le16(bmi + 14, 8);
    for (int i = 0; i < 256; ++i) {
        std::uint8_t* q = bmi + 40 + 4 * i;
        q[0] = static_cast<std::uint8_t>(qBlue(palette[std::size_t(i)]));
        q[1] = static_cast<std::uint8_t>(qGreen(palette[std::size_t(i)]));
        q[2] = static_cast<std::uint8_t>(qRed(palette[std::size_t(i)]));
        q[3] = 0;
    }
    ok = PutTag("strf") && Put32(kBitmapInfoSize) &&
         m_file->write(reinterpret_cast<const char*>(bmi), kBitmapInfoSize) == kBitmapInfoSize;
    if (ok) {
        ok = PutTag("LIST") && Put32(0);
        m_nMoviStart = m_file->pos();
        ok = ok && PutTag("movi");
    }
    if (!ok) {
        Abort();
        return OpenError::Format;
    }
    return OpenError::None;
}

bool CAviWriter::WriteFrame(const std::uint8_t* pixels) {
    if (!m_file || m_bFailed || !pixels) return false;
    const std::uint32_t bytes = std::uint32_t(m_nWidth) * std::uint32_t(m_nHeight);
    const std::uint32_t padded = bytes + (bytes & 1u);
    if (std::uint64_t(m_file->pos()) + 8 + padded + 16 * (m_index.size() + 1) > kMaxFileSize) {
        m_bFailed = true;
        return false;
    }
    const std::uint32_t at = static_cast<std::uint32_t>(m_file->pos() - m_nMoviStart);
    bool ok = PutTag("00db") && Put32(bytes) &&
              m_file->write(reinterpret_cast<const char*>(pixels), qint64(bytes)) == qint64(bytes);
    if (ok && padded != bytes) ok = m_file->write("\0", 1) == 1;
    if (!ok) {
        m_bFailed = true;
        return false;
    }
    m_index.push_back(at);
    return true;
}

bool CAviWriter::Finish() {
    if (!m_file) return false;
    bool ok = !m_bFailed;
    const std::uint32_t bytes = std::uint32_t(m_nWidth) * std::uint32_t(m_nHeight);
    const std::int64_t moviEnd = m_file->pos();
    ok = ok && PatchAt(m_nMoviStart - 4, static_cast<std::uint32_t>(moviEnd - m_nMoviStart));
    ok = ok && PutTag("idx1") && Put32(static_cast<std::uint32_t>(16 * m_index.size()));
    for (std::size_t i = 0; ok && i < m_index.size(); ++i)
        ok = PutTag("00db") && Put32(kAviifKeyFrame) && Put32(m_index[i]) && Put32(bytes);
    const std::int64_t end = m_file->pos();
    const auto frames = static_cast<std::uint32_t>(m_index.size());
    ok = ok && PatchAt(kRiffSize, static_cast<std::uint32_t>(end - 8)) && PatchAt(kTotalFrames, frames) &&
         PatchAt(kStreamLength, frames);
    ok = ok && m_file->commit();
    if (!ok) m_file->cancelWriting();
    m_file.reset();
    m_index.clear();
    return ok;
}

void CAviWriter::Abort() {
    if (!m_file) return;
    m_file->cancelWriting();
    m_file.reset();
    m_index.clear();
}

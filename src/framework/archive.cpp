/*
 * Wraps a QIODevice for byte transfers. Write and Read loop until the device has taken or given
 * all it will, and both pass the number of bytes moved to Moved. Moved counts them and calls the
 * progress hook once every step bytes. When the hook answers false the cancelled flag is set, and
 * that call and every later Read or Write throw CArchiveCancelled. The integer helpers build on
 * Write and ReadExact, least significant byte first.
 */
#include "framework/archive.h"

#include <QIODevice>
#include <algorithm>

CFileError::CFileError(const QString& message) : std::runtime_error(message.toStdString()) {}
CArchiveEnd::CArchiveEnd() : std::runtime_error("unexpected end of data") {}
CArchiveCancelled::CArchiveCancelled() : std::runtime_error("cancelled") {}

CArchive::CArchive(QIODevice* device, Mode mode) : m_device(device), m_mode(mode) {}

void CArchive::SetProgressHook(ProgressHook hook, std::int64_t step) {
    m_progress = std::move(hook);
    // A step below 1 would report on every transfer; the first report comes one step after the
    // bytes already moved, so a hook set partway through starts counting from there.
    m_nStep = std::max<std::int64_t>(1, step);
    m_nNextReport = m_nMoved + m_nStep;
}

// With the default step of 262144, a transfer that brings the count to 300000 reports 300000 and
// sets the next report at 562144; the throw comes after the bytes were already moved.
void CArchive::Moved(std::size_t n) {
    m_nMoved += static_cast<std::int64_t>(n);
    if (!m_progress || m_nMoved < m_nNextReport) return;
    m_nNextReport = m_nMoved + m_nStep;
    if (!m_progress(m_nMoved)) m_bCancelled = true;
    if (m_bCancelled) throw CArchiveCancelled();
}

void CArchive::Write(const void* data, std::size_t length) {
    if (m_bCancelled) throw CArchiveCancelled();
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const qint64 n = m_device->write(p, static_cast<qint64>(length));
        // A device that accepts nothing counts as failed, so the loop cannot spin forever.
        if (n <= 0) throw CFileError(m_device->errorString());
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    Moved(static_cast<std::size_t>(p - static_cast<const char*>(data)));
}

std::size_t CArchive::Read(void* data, std::size_t length) {
    if (m_bCancelled) throw CArchiveCancelled();
    char* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < length) {
        const qint64 n = m_device->read(p + done, static_cast<qint64>(length - done));
        if (n < 0) throw CFileError(m_device->errorString());
        // Zero means the data ended: the short count goes back to the caller instead of an error.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    Moved(done);
    return done;
}

void CArchive::ReadExact(void* data, std::size_t length) {
    if (Read(data, length) != length) throw CArchiveEnd();
}

bool CArchive::Skip(std::size_t length) {
    char buf[4096];
    while (length > 0) {
        const std::size_t chunk = length < sizeof buf ? length : sizeof buf;
        const std::size_t n = Read(buf, chunk);
        if (n != chunk) return false;
        length -= n;
    }
    return true;
}

std::int64_t CArchive::BytesLeft() const {
    if (!m_device || m_device->isSequential()) return -1;
    return std::max<std::int64_t>(0, m_device->size() - m_device->pos());
}

void CArchive::WriteU16(std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    Write(b, 2);
}

void CArchive::WriteU32(std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    Write(b, 4);
}

std::uint16_t CArchive::ReadU16() {
    unsigned char b[2];
    ReadExact(b, 2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t CArchive::ReadU32() {
    unsigned char b[4];
    ReadExact(b, 4);
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
}

#pragma once
// A little-endian archive on a QIODevice. Reading tells the end of the data (a short read,
// which the caller treats as a damaged or truncated file) apart from a device error (thrown
// as CFileError, which the data-file container reports).
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

class QIODevice;

// The device failed (read or write error): not the same as running out of data.
class CFileError : public std::runtime_error {
public:
    explicit CFileError(const QString& message);
};

// Thrown by the exact readers when the data ends early.
class CArchiveEnd : public std::runtime_error {
public:
    CArchiveEnd();
};

// Thrown once the user has cancelled a long save or open (the progress hook said so).
class CArchiveCancelled : public std::runtime_error {
public:
    CArchiveCancelled();
};

class CArchive {
public:
    // Told the bytes moved so far, every `step` bytes; answering false cancels: that read or
    // write and every one after it throws CArchiveCancelled.
    using ProgressHook = std::function<bool(std::int64_t moved)>;
    enum Mode { Load, Store };
    CArchive(QIODevice* device, Mode mode);

    bool IsLoading() const { return m_mode == Load; }
    bool IsStoring() const { return m_mode == Store; }
    QIODevice* Device() const { return m_device; }

    // Writes every byte or throws CFileError.
    void Write(const void* data, std::size_t length);
    // Reads up to `length` bytes; returns how many were read (fewer at the end of the data).
    // Throws CFileError on a device error.
    std::size_t Read(void* data, std::size_t length);
    // Reads exactly `length` bytes or throws CArchiveEnd (or CFileError).
    void ReadExact(void* data, std::size_t length);
    // Skips `length` bytes of input; false when the data ended first.
    bool Skip(std::size_t length);
    // The bytes still to be read, or -1 when the device cannot tell (a stream). A size read
    // from the data is checked against it before it sizes a buffer.
    std::int64_t BytesLeft() const;

    void WriteU16(std::uint16_t v);
    void WriteU32(std::uint32_t v);
    void WriteI32(std::int32_t v) { WriteU32(static_cast<std::uint32_t>(v)); }
    std::uint16_t ReadU16();
    std::uint32_t ReadU32();
    std::int32_t ReadI32() { return static_cast<std::int32_t>(ReadU32()); }

    void SetProgressHook(ProgressHook hook, std::int64_t step = std::int64_t(1) << 18);
    // The user cancelled: participants that catch the archive's errors and answer false are
    // told apart from a failed read or write by this.
    bool IsCancelled() const { return m_bCancelled; }
    std::int64_t BytesMoved() const { return m_nMoved; }

private:
    void Moved(std::size_t n);

    QIODevice* m_device;
    Mode m_mode;
    ProgressHook m_progress;
    std::int64_t m_nStep = 0;
    std::int64_t m_nMoved = 0;
    std::int64_t m_nNextReport = 0;
    bool m_bCancelled = false;
};

#pragma once
// An uncompressed AVI file of 8-bit palette frames, as the video window records it: one video
// stream ('vids', no compressor) whose format is the picture's bitmap header with its 256
// colours, rows top row first, every frame a key frame, and an index. The file is written
// under a temporary name beside the target and replaces the target only once it is complete,
// so an abandoned recording leaves the earlier file as it was. A frame that cannot be written
// (a full disk, a file-size limit) ends the recording with the frames written before it: the
// file is cut back to the last complete frame and finished there.
#include <QRgb>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QSaveFile;

class CAviWriter {
public:
    // Where starting a recording failed; each has its own message.
    enum class OpenError { None, File, Stream, Format };

    CAviWriter();
    ~CAviWriter(); // an unfinished file is discarded
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;

    // Starts a file of `width` × `height` frames at `rate` frames per second (0 counts as 1).
    OpenError Open(const QString& path, int width, int height, unsigned rate, const std::array<QRgb, 256>& palette);
    bool IsOpen() const { return m_file != nullptr; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    int FrameCount() const { return static_cast<int>(m_index.size()); }
    unsigned Rate() const { return m_nRate; }

    // Appends one frame of width × height palette indices, top row first. False when it could
    // not be written whole or would take the file beyond its size limit; the frames before it
    // stay and Finish completes the file with them.
    bool WriteFrame(const std::uint8_t* pixels);
    // Whether one more frame and its index entry fit under the size limit.
    bool RoomForFrame() const;
    // The largest file a recording may grow to, in bytes: what 32-bit RIFF sizes describe.
    void SetSizeLimit(std::uint64_t bytes) { m_nSizeLimit = bytes; }
    static constexpr std::uint64_t kMaxFileSize = 0xF0000000ull;
    // Writes the index and the sizes over the complete frames and puts the file in place;
    // when the index finds no room, the last frames give theirs up. False when no file with a
    // frame could be completed (the earlier file then stays).
    bool Finish();
    // Drops the recording; the earlier file stays.
    void Abort();

private:
    bool Put(const void* data, std::size_t size);
    bool Put32(std::uint32_t v);
    bool PutTag(const char tag[4]);
    bool PatchAt(std::int64_t at, std::uint32_t v);
    bool CutTo(std::int64_t end);
    bool WriteIndexAndSizes();
    std::uint32_t ChunkBytes() const;

    // The file is created and put in place by QSaveFile; the bytes go through its descriptor,
    // so a failed write can be cut back and the file still be completed.
    std::unique_ptr<QSaveFile> m_file;
    int m_fd = -1;
    std::int64_t m_nPos = 0; // end of what was written
    std::uint64_t m_nSizeLimit = kMaxFileSize;
    int m_nWidth = 0;
    int m_nHeight = 0;
    unsigned m_nRate = 1;
    std::int64_t m_nMoviStart = 0;      // offset of the 'movi' tag
    std::vector<std::uint32_t> m_index; // offset of each frame's chunk from the 'movi' tag
    bool m_bFailed = false;             // a frame failed: no more are written
};

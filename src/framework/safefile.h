#pragma once
// A file written whole or not at all, like QSaveFile, that keeps the system's reason for a
// failure: the error text of a failed write, sync or rename is the system's own ("No space
// left on device"), never a generic one.
//
// The data goes into an unnamed file in the target's folder (O_TMPFILE; a hidden named one
// where the file system has no unnamed files), which replaces the target only on commit. A
// program killed on the way leaves the target as it was and, with an unnamed file, nothing
// beside it.
#include <QIODevice>
#include <QString>
#include <vector>

class CSafeFile : public QIODevice {
public:
    explicit CSafeFile(const QString& path);
    ~CSafeFile() override;
    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;

    // Opens for writing; false with errorString() and systemError() set.
    bool open(OpenMode mode) override;
    // Writes what is buffered, syncs it and puts the file in the target's place.
    bool commit();
    // Drops what was written; the target stays as it was.
    void cancelWriting();

    bool isSequential() const override { return true; }
    // The errno of the first failure, 0 while there was none.
    int systemError() const { return m_errno; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override;

private:
    bool Fail(int error);
    bool WriteAll(const char* data, std::size_t length);
    bool Flush();
    void Discard();

    QString m_path;
    int m_fd = -1;
    QByteArray m_tempName; // the named file's path, empty for an unnamed file
    std::vector<char> m_buffer;
    int m_errno = 0;
};

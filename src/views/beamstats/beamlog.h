#pragma once
// Where the beam statistics window writes its log: a text file, whose lines it counts (also
// those already in the file), or a terminal device (a serial port, a pseudo-terminal). A line
// is written whole: what a full disk took of a line that did not fit is cut off again, so the
// file ends with its last complete line. A terminal is used with the line settings it has, and
// a write never waits long: what the device does not take within the bound is a failed write.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class CBeamLog {
public:
    CBeamLog();
    ~CBeamLog();
    CBeamLog(const CBeamLog&) = delete;
    CBeamLog& operator=(const CBeamLog&) = delete;

    // The names of the serial ports the system lists, as the Parameters dialog offers them.
    static QStringList PortNames();
    // Replaces the system's list (tests list a pseudo-terminal); an empty hook restores it.
    static void SetPortListHook(std::function<QStringList()> hook);
    // The device a port name stands for: "COM1", "COM2", … are the first serial ports
    // (/dev/ttyS0, …), a bare name is a device in /dev, a path stands for itself.
    static QString PortPath(const QString& name);
    // How long a write may wait for a port to take its bytes.
    static constexpr int kPortWriteWaitMs = 500;

    // Opens the regular file `path` without truncating it (created when missing) and counts
    // the line feeds already in it; new text goes to its end. False when it cannot be opened
    // or read, or is no regular file.
    bool OpenFile(const QString& path);
    // Opens the terminal device `name` stands for (PortPath) for writing, without making it
    // the program's controlling terminal and without changing its line settings. False for
    // anything that is not a terminal and for a device that cannot be opened.
    bool OpenPort(const QString& name);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    bool IsPort() const { return m_fd >= 0 && m_bPort; }

    // Writes every byte or fails; on a file, a failed write leaves the file as it was before.
    bool Write(const QByteArray& bytes);
    // The items of a line gather here and go out whole by Flush.
    void Add(const QByteArray& bytes) { m_line += bytes; }
    bool Flush();
    // The system's reason for the last failure; empty when it gave none.
    QString ErrorText() const;

    int m_nLineCount = 0; // lines of the log file

private:
    bool Fail(int error);
    bool WriteAll(const char* data, qsizetype size);

    int m_fd = -1;
    bool m_bPort = false;
    int m_nError = 0;
    QByteArray m_line;
};

#pragma once
// Where the beam statistics window writes its log: a text file, whose lines it counts (also
// those already in the file), or a terminal device (a serial port, a pseudo-terminal). A line
// is written whole: what a full disk took of a line that did not fit is cut off again, so the
// file ends with its last complete line. A terminal is used with the line settings it has and
// never holds the window: its lines wait in a bounded queue and go out as the device takes
// them, so a receiver that holds back (a full buffer, flow control, a slow logger) loses
// nothing. Only a device that is gone (hang-up, an I/O error) or that takes nothing for
// kPortStallMs is a failed port; when the queue is full, whole lines are left out and counted.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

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
    // How long a port may take nothing of the lines waiting for it before it counts as failed.
    static constexpr std::uint32_t kPortStallMs = 30000;
    // The bytes of whole lines that may wait for a port (minutes of a long table at ten lines
    // a second); a line that would not fit is left out.
    static constexpr qsizetype kPortQueueBytes = qsizetype(4) << 20;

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

    // A file: writes every byte or fails, and a failed write leaves the file as it was before.
    // A port: queues the line whole (or leaves it out when the queue is full) and sends what
    // the device takes now; false only when the port has failed.
    bool Write(const QByteArray& bytes);
    // The items of a line gather here and go out whole by Flush.
    void Add(const QByteArray& bytes) { m_line += bytes; }
    bool Flush();
    // The system's reason for the last failure; empty when it gave none.
    QString ErrorText() const;

    // Called when the port fails while its queue drains between lines (the device hung up,
    // gave an I/O error or took nothing for kPortStallMs); the owner says so and closes.
    void SetFailureHandler(std::function<void()> handler) { m_onFailure = std::move(handler); }
    // Sends what the port takes now and checks the stall bound; false when the port failed
    // (the failure handler has then been called). The port's readiness and a timer call it.
    bool Drain();
    // Bytes of whole lines waiting for the port (the part of a line already sent excluded).
    qsizetype QueuedBytes() const { return m_nQueued - m_nHeadSent; }
    // Lines left out because the queue was full, since the port was opened.
    int DroppedLines() const { return m_nDropped; }
    // True once per opened port, at the first line left out: the owner says it then.
    bool TakeFirstDrop();

    int m_nLineCount = 0; // lines of the log file

private:
    bool Fail(int error);
    bool WriteAll(const char* data, qsizetype size);
    bool WritePort(const QByteArray& bytes);
    bool SendQueued();
    void WatchPort(bool on);

    int m_fd = -1;
    bool m_bPort = false;
    int m_nError = 0;
    QByteArray m_line;
    // The port's queue: whole lines, the first one possibly begun.
    std::deque<QByteArray> m_queue;
    qsizetype m_nQueued = 0;   // bytes of the lines in the queue
    qsizetype m_nHeadSent = 0; // bytes of the first line the device has taken
    std::uint32_t m_nLastTaken = 0;
    int m_nDropped = 0;
    bool m_bDropSaid = false;
    bool m_bFailed = false;
    bool m_bDraining = false;
    std::function<void()> m_onFailure;
    std::unique_ptr<QSocketNotifier> m_pWritable;
    std::unique_ptr<QTimer> m_pStallTimer;
};

#pragma once
// Where the beam statistics window writes its log: a text file, whose lines it counts (also
// those already in the file), or a serial port. A port is opened only when the system lists
// it, and a write never waits long: what the port does not take within the bound is a failed
// write.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QFile;
class QSerialPort;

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
    // How long a write may wait for a port to take its bytes.
    static constexpr int kPortWriteWaitMs = 500;

    // Opens `path` without truncating it (created when missing) and counts the line feeds
    // already in it; new text goes to its end. False when it cannot be opened or read.
    bool OpenFile(const QString& path);
    // Opens the listed port `name` (its name or its device path) for writing. False for a
    // name the system does not list or a port that cannot be opened.
    bool OpenPort(const QString& name);
    void Close();
    bool IsOpen() const;
    bool IsPort() const { return m_pPort != nullptr; }

    // Writes every byte or fails.
    bool Write(const QByteArray& bytes);

    int m_nLineCount = 0; // lines of the log file

private:
    std::unique_ptr<QFile> m_pFile;
    std::unique_ptr<QSerialPort> m_pPort;
};

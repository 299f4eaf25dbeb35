#include "views/beamstats/beamlog.h"

#include <QFile>
#include <QSerialPort>
#include <QSerialPortInfo>

namespace {
std::function<QStringList()>& PortListHook() {
    static std::function<QStringList()> hook;
    return hook;
}

// The listed ports as (name, device path) pairs.
QList<QPair<QString, QString>> ListedPorts() {
    QList<QPair<QString, QString>> ports;
    if (PortListHook()) {
        for (const QString& path : PortListHook()()) ports.append({path, path});
        return ports;
    }
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append({info.portName(), info.systemLocation()});
    return ports;
}
} // namespace

CBeamLog::CBeamLog() = default;
CBeamLog::~CBeamLog() { Close(); }

QStringList CBeamLog::PortNames() {
    QStringList names;
    for (const auto& p : ListedPorts()) names << p.first;
    return names;
}

void CBeamLog::SetPortListHook(std::function<QStringList()> hook) { PortListHook() = std::move(hook); }

bool CBeamLog::OpenFile(const QString& path) {
    Close();
    m_nLineCount = 0;
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: each item reaches the file when it is written, and a failure shows at once.
    if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    } else {
        char chunk[16383];
        for (;;) {
            const qint64 n = file->read(chunk, sizeof chunk);
            if (n < 0) return false;
            if (n == 0) break;
            for (qint64 i = 0; i < n; ++i)
                if (chunk[i] == '\n') ++m_nLineCount;
        }
        if (!file->seek(file->size())) return false;
    }
    m_pFile = std::move(file);
    return true;
}

bool CBeamLog::OpenPort(const QString& name) {
    Close();
    QString path;
    for (const auto& p : ListedPorts())
        if (!name.isEmpty() && (name == p.first || name == p.second)) path = p.second;
    // A name from a file that the system does not list is never opened: it could be any path.
    if (path.isEmpty()) return false;
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(path);
    if (!port->open(QIODevice::WriteOnly)) return false;
    m_pPort = std::move(port);
    return true;
}

void CBeamLog::Close() {
    if (m_pFile) m_pFile->close();
    m_pFile.reset();
    if (m_pPort) m_pPort->close();
    m_pPort.reset();
}

bool CBeamLog::IsOpen() const { return m_pFile || m_pPort; }

bool CBeamLog::Write(const QByteArray& bytes) {
    if (bytes.isEmpty()) return IsOpen();
    if (m_pFile) return m_pFile->write(bytes) == bytes.size();
    if (!m_pPort) return false;
    if (m_pPort->write(bytes) != bytes.size()) return false;
    // The port takes the bytes from the event loop; here they are pushed out within a bound,
    // and what is left after it means the port has stalled.
    while (m_pPort->bytesToWrite() > 0)
        if (!m_pPort->waitForBytesWritten(kPortWriteWaitMs)) return false;
    return true;
}

// The program's command line: arguments separated by NUL bytes, parsed as at start-up; what it
// asks for must agree with itself.
#include "fuzzsupport.h"

#include "framework/commandline.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(false);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList arguments;
    for (const QByteArray& a : bytes.split('\0')) arguments.push_back(QString::fromLocal8Bit(a));
    const CCommandLineInfo info = CCommandLineInfo::Parse(arguments);
    // Started by a client the program opens nothing; a file to open is named, and is no switch.
    if ((info.bRunEmbedded || info.bRunAutomated) && info.nShellCommand != CCommandLineInfo::FileNothing)
        __builtin_trap();
    if (info.nShellCommand == CCommandLineInfo::FileOpen &&
        (info.strFileName.isEmpty() || info.strFileName.startsWith(u'-')))
        __builtin_trap();
    return 0;
}

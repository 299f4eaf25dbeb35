#pragma once
// The command line as the program reads it: a data-file path to open, and the switches by
// which a client starts the program as an automation server or for embedding.
#include <QString>
#include <QStringList>

struct CCommandLineInfo {
    enum ShellCommand { FileNew, FileOpen, FileNothing };
    ShellCommand nShellCommand = FileNew;
    QString strFileName;
    bool bRunEmbedded = false;  // "/Embedding" or "-Embedding"
    bool bRunAutomated = false; // "/Automation" or "-Automation"

    // Parses the arguments after the program name. The two switches are matched without regard
    // to case, with '/' or '-'; other arguments starting with '-' are ignored; the first other
    // argument is the file to open (a path may start with '/'). Started by a client, the
    // program opens no document of its own.
    static CCommandLineInfo Parse(const QStringList& arguments);
};

inline CCommandLineInfo CCommandLineInfo::Parse(const QStringList& arguments) {
    CCommandLineInfo info;
    for (const QString& arg : arguments) {
        const QString lower = arg.toLower();
        if (lower == u"/embedding" || lower == u"-embedding") info.bRunEmbedded = true;
        else if (lower == u"/automation" || lower == u"-automation") info.bRunAutomated = true;
        else if (arg.startsWith(u'-')) continue; // an unknown switch
        else if (info.strFileName.isEmpty() && !arg.isEmpty()) info.strFileName = arg;
    }
    if (info.bRunEmbedded || info.bRunAutomated) info.nShellCommand = FileNothing;
    else if (!info.strFileName.isEmpty()) info.nShellCommand = FileOpen;
    return info;
}

#pragma once
// The recent-file list of the File menu, kept in the settings store under "Recent File List"
// as "File1" (newest) to "FileN".
#include <QString>
#include <QStringList>

class CRecentFileList {
public:
    explicit CRecentFileList(int size = 9);
    // Moves `path` (cut to 260 characters) to the top; the oldest entry beyond the size drops.
    void Add(const QString& path);
    void Remove(const QString& path);
    const QStringList& Files() const { return m_files; }
    int Size() const { return m_nSize; }
    void Load();
    void Save() const;

private:
    int m_nSize;
    QStringList m_files;
};

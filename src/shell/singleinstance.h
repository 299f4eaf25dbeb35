#pragma once
// The single-instance guard: an exclusive lock on a file in the user's runtime directory,
// named by the program's one fixed GUID. The kernel drops the lock when its holder ends, so
// an instance that crashed never blocks the next start.
#include <QString>

// The program's fixed GUID: the single-instance lock's name and the automation identity.
inline constexpr const char* kVantrelGuid = "{6A1F3C52-9B4E-4D87-A2C0-5E8D1B7F4A39}";

class CLimitSingleInstance {
public:
    // Takes the lock named `guid` in `directory` (default: the user's runtime directory).
    explicit CLimitSingleInstance(const QString& guid, const QString& directory = {});
    ~CLimitSingleInstance();
    CLimitSingleInstance(const CLimitSingleInstance&) = delete;
    CLimitSingleInstance& operator=(const CLimitSingleInstance&) = delete;

    // True when another running instance holds the lock.
    bool IsAnotherInstanceRunning() const { return m_bAnotherRunning; }
    QString LockPath() const { return m_path; }

private:
    int m_fd = -1;
    bool m_bAnotherRunning = false;
    QString m_path;
};

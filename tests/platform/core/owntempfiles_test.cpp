#include "platform/core/owntempfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The id of a process that has ended and been reaped.
pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

} // namespace

// At start-up the temporary files of a process that no longer runs go; those of a process that
// runs, this one's, and every name that is not one of the program's own stay.
TEST(OwnTempFiles, OnlyThoseOfEndedProcessesAreRemovedAtStartUp) {
    QTemporaryDir dir;
    const QString ended = QString::number(EndedProcess());
    const QString running = QString::number(getppid()), self = QString::number(getpid());
    struct Case {
        QString name;
        bool removed;
    };
    const Case cases[] = {
        {"Vantrel-" + ended + "-AbC123", true},
        {"vantrel-camera-" + ended + "-x1y2z3.xml", true},
        {"vantrel-export-" + ended + "-qqqqqq.asc", true},
        {"Vantrel-" + running + "-AbC123", false},
        {"Vantrel-" + self + "-AbC123", false},
        {"Vantrel-" + ended + "-short", false},
        {"Vantrel-" + ended + "x-AbC123", false},
        {"VantrelAbC123", false},
        {"Vantrel-{GUID}.lock", false},
        {"other-" + ended + "-AbC123", false},
    };
    for (const Case& c : cases) Touch(dir.filePath(c.name));
    const QString folder = "Vantrel-" + ended + "-folder";
    ASSERT_TRUE(QDir(dir.path()).mkdir(folder));

    EXPECT_EQ(vantrel::RemoveStaleTempFiles(QFile::encodeName(dir.path()).toStdString(), vantrel::OwnTempStems()), 3);
    for (const Case& c : cases) EXPECT_EQ(QFile::exists(dir.filePath(c.name)), !c.removed) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath(folder)).isDir());
}

// A file made as the program's own carries this process's id and is removed with the others at
// exit; one that was handed over (renamed by its owner) is not looked for.
TEST(OwnTempFiles, MadeForThisProcessAndRemovedAtExit) {
    QTemporaryDir dir;
    const std::string d = QFile::encodeName(dir.path()).toStdString();
    std::string a, b;
    const int fa = vantrel::CreateOwnTempFile(d, "Vantrel", {}, &a);
    const int fb = vantrel::CreateOwnTempFile(d, "vantrel-camera", ".xml", &b);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    close(fa);
    close(fb);
    EXPECT_EQ(a.rfind(d + "/" + vantrel::OwnTempPrefix("Vantrel"), 0), 0u) << a;
    EXPECT_EQ(b.substr(b.size() - 4), ".xml");
    EXPECT_EQ(QFileInfo(QString::fromStdString(a)).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    const std::string kept = d + "/kept";
    ASSERT_EQ(std::rename(b.c_str(), kept.c_str()), 0);
    vantrel::ForgetOwnTempFile(b);
    vantrel::RemoveOwnTempFiles();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(a)));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(kept)));
}

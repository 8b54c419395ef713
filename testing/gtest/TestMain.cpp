// Common main of the test executables: a QApplication (offscreen unless told
// otherwise), a fresh temporary core path per process, and a private base for
// the runtime folders (lock files, local sockets) of the process and of the
// programs it starts, and for the core paths of the test programs it starts,
// removed at exit.
#include "platform/core/CorePath.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace {

// Names the runtime base a test program made, for the programs it starts:
// a test program started by another one (a child run of a single test) keeps
// its parent's base, so that both see the same runtime folder for one core
// path, and leaves its removal to the parent.
constexpr char kBaseVariable[] = "ZB_TEST_RUNTIME_BASE";

// Whether a live process other than this one was started with base as its
// runtime base: a program this process started that is still running (its
// environment is the one it inherited).
bool usedElsewhere(const QString &base)
{
    const QByteArray entry = "XDG_RUNTIME_DIR=" + QFile::encodeName(base);
    const QString self = QString::number(::getpid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (pid == self || !pid.front().isDigit())
            continue;
        QFile environ(QStringLiteral("/proc/") + pid + QStringLiteral("/environ"));
        if (!environ.open(QIODevice::ReadOnly))
            continue; // gone meanwhile, or another user's
        const QList<QByteArray> variables = environ.readAll().split('\0');
        if (variables.contains(entry))
            return true;
    }
    return false;
}

// Removes the empty folders of the tree at path, path too when it ends empty.
void removeEmptyFolders(const QString &path)
{
    QDir dir(path);
    for (const QString &sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks))
        removeEmptyFolders(dir.filePath(sub));
    dir.rmdir(path); // only when empty
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);

    // Without a base of their own, every test process would leave a runtime
    // folder per core path in the temporary folder. A short name: socket
    // paths beneath it are limited to about 100 bytes.
    const pid_t owner = ::getpid();
    std::optional<QTemporaryDir> runtime;
    const QString inherited = qEnvironmentVariable(kBaseVariable);
    if (inherited.isEmpty() || inherited != qEnvironmentVariable("XDG_RUNTIME_DIR")
        || !QFileInfo(inherited).isDir()) {
        runtime.emplace(QDir::tempPath() + QStringLiteral("/zr-XXXXXX"));
        if (!runtime->isValid())
            return 3;
        runtime->setAutoRemove(false); // only when no other process uses it
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
        qputenv(kBaseVariable, QFile::encodeName(runtime->path()));
    }

    int rc = 3;
    {
        QApplication app(argc, argv);
        // The core path lies in the base too: a child run that is killed
        // (tests of a crash half-way) leaves its core path to the parent.
        QTemporaryDir core(qEnvironmentVariable(kBaseVariable) + QStringLiteral("/zbtest-XXXXXX"));
        if (core.isValid()) {
            zb::platform::setCorePath(core.path());
            rc = RUN_ALL_TESTS();
        }
    }
    // A forked child that came back here is not the owner. While a program
    // this one started still runs (a browser's helper winding down), only
    // empty folders go: a lock or socket file it may hold stays where it is.
    if (runtime && ::getpid() == owner) {
        if (!usedElsewhere(runtime->path()))
            runtime->remove();
        else
            removeEmptyFolders(runtime->path());
    }
    return rc;
}

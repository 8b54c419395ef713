/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target. The path
 * is open(), then writes through write() or device(), then commit(); sync() and syncAhead() may
 * come between to move disk work forward. The descriptor, the temporary path and the first error
 * live in Impl, and a failing flush, sync or rename goes through fail(), which ends in discard().
 * A helper thread may sync the same descriptor, so it is joined before the descriptor is closed.
 * For the unique naming, a lock on the temporary file tells live writers from dead ones.
 */
#include "platform/files/AtomicFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zb::platform {

// ext brings its own dot.
QString changeFileExt(const QString &path, const QString &ext)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder: "/a.b/c" has its dot at 2 and its slash at
    // 4, so ext is appended. With neither in the path both are -1, which appends too.
    if (dot > slash)
        return path.left(dot) + ext;
    return path + ext;
}

namespace {

// err is passed in because later calls may overwrite errno. The three-argument arg() fills all
// places in one pass, so a "%1" inside a path is left alone.
QString systemError(const QString &what, const QString &path, int err)
{
    return QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
}

// mode matters only with O_CREAT in flags. On failure the result is negative and errno still tells
// why.
int openRetry(const QByteArray &path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// open() spells this mark and the six digits out itself; a change to one side must be made on the
// other, or leftovers are no longer recognised.
const char kTempMark[] = ".tmp-";
constexpr int kTempDigits = 6;
// A writer locks its temporary file right after creating it; a file younger
// than this may be one whose writer has not locked it yet.
constexpr time_t kStaleAfterSeconds = 10;

bool isTempNameOf(const QByteArray &entry, const QByteArray &base)
{
    // sizeof counts the closing zero byte, hence the -1. For base "a.txt" the prefix is 5 + 5 = 10
    // bytes, so only 16-byte entries such as "a.txt.tmp-0f3a9c" go on.
    const qsizetype prefix = base.size() + qsizetype(sizeof kTempMark) - 1;
    if (entry.size() != prefix + kTempDigits || !entry.startsWith(base) || entry.mid(base.size(), prefix - base.size()) != kTempMark)
        return false;
    for (qsizetype i = prefix; i < entry.size(); ++i) {
        // The cast matters: isxdigit is undefined for a negative char, which a byte of a non-ASCII
        // name can be.
        if (!std::isxdigit(static_cast<unsigned char>(entry[i])))
            return false;
    }
    return true;
}

} // namespace

int removeStaleTemporaries(const QString &path)
{
    const QFileInfo target(path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    // Names are compared as the raw bytes readdir delivers, so the target's name is encoded first.
    const QByteArray base = QFile::encodeName(target.fileName());
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    int removed = 0;
    const time_t now = ::time(nullptr);
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (!isTempNameOf(name, base))
            continue;
        const QByteArray full = folder + '/' + name;
        // O_NOFOLLOW makes the open fail on a symbolic link, so the checks below never judge a
        // file elsewhere.
        const int fd = openRetry(full, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
        if (fd < 0)
            continue;
        struct stat st;
        // Unlinked while locked, so a writer that starts now makes a new file.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= kStaleAfterSeconds
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(full.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

struct AtomicFile::Impl
{
    QString path;
    QString tempPath;
    TempNaming naming;
    int fd = -1;
    QFile file;
    QString error;
    // Set by a failed write() and cleared only by open(), so a later successful write cannot let
    // an incomplete file be committed.
    bool failed = false;
    // syncAhead's thread: a sync asked for (due) is made once the one on
    // its way ends; the first that failed leaves its errno.
    struct Ahead
    {
        std::mutex lock;
        std::condition_variable changed;
        bool due = false;
        bool stop = false;
        int error = 0;
        std::thread thread;
    };
    // Null until the first syncAhead() and again after endAhead().
    std::unique_ptr<Ahead> ahead;

    // Ends syncAhead's thread once its sync on the way is made; the errno
    // of one that failed, else 0.
    int endAhead()
    {
        if (!ahead)
            return 0;
        {
            // stop is set under the lock so that the thread cannot miss it between testing its
            // condition and going to sleep.
            std::lock_guard guard(ahead->lock);
            ahead->stop = true;
        }
        ahead->changed.notify_one();
        ahead->thread.join();
        // Needs no lock: the thread has ended. It must be read before reset() frees it.
        const int failed = ahead->error;
        ahead.reset();
        return failed;
    }
};

AtomicFile::AtomicFile(const QString &path, TempNaming naming) : d(std::make_unique<Impl>())
{
    // Made absolute once, so a later change of the working directory does not move the target.
    d->path = QFileInfo(path).absoluteFilePath();
    d->naming = naming;
}

AtomicFile::~AtomicFile()
{
    discard();
}

bool AtomicFile::open()
{
    if (d->fd >= 0)
        return true;
    d->failed = false;
    d->error.clear();
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (d->naming == TempNaming::DollarExtension) {
        d->tempPath = changeFileExt(d->path, QStringLiteral(".$$$"));
        if (d->tempPath == d->path) { // the target itself ends in ".$$$"
            d->error = QStringLiteral("\"%1\" cannot be its own temporary file").arg(d->path);
            return false;
        }
        d->fd = openRetry(QFile::encodeName(d->tempPath), flags | O_TRUNC, 0666);
    } else {
        // Only a name already taken leads to another try, up to 100; any other error would fail
        // the same way again. O_EXCL ensures that the file is this writer's own.
        for (int attempt = 0; attempt < 100 && d->fd < 0; ++attempt) {
            d->tempPath = d->path + QStringLiteral(".tmp-")
                          + QString::number(QRandomGenerator::global()->generate() & 0xFFFFFF, 16)
                                .rightJustified(6, QLatin1Char('0'));
            d->fd = openRetry(QFile::encodeName(d->tempPath), flags | O_EXCL, 0666);
            if (d->fd < 0 && errno != EEXIST)
                break;
        }
        // Held until the file is closed: the mark of a live writer.
        if (d->fd >= 0)
            ::flock(d->fd, LOCK_EX | LOCK_NB);
    }
    if (d->fd < 0) {
        d->error = systemError(QStringLiteral("Cannot create"), d->tempPath, errno);
        // Nothing was created, so the path is forgotten; otherwise discard() could unlink a file
        // belonging to another writer.
        d->tempPath.clear();
        return false;
    }
    // The sweep comes after the own file is made and locked, and passes over it: it is too young
    // and its lock is taken.
    if (d->naming == TempNaming::Unique)
        removeStaleTemporaries(d->path);
    struct stat st;
    // The mask drops the file type: 0100644 becomes 0644. For a new target the mode stays 0666
    // less the umask.
    if (::stat(QFile::encodeName(d->path).constData(), &st) == 0)
        ::fchmod(d->fd, st.st_mode & 07777);
    // DontCloseHandle leaves the descriptor open when the QFile closes, which commit() needs for
    // its fsync.
    if (!d->file.open(d->fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        d->error = d->file.errorString();
        discard();
        return false;
    }
    return true;
}

QIODevice *AtomicFile::device()
{
    return d->fd >= 0 ? &d->file : nullptr;
}

bool AtomicFile::write(const QByteArray &bytes)
{
    if (d->fd < 0)
        return false;
    // A short write counts as failure. The temporary file stays for now; flushed() or the
    // destructor removes it.
    if (d->file.write(bytes) != bytes.size()) {
        d->failed = true;
        if (d->error.isEmpty())
            d->error = d->file.errorString();
        return false;
    }
    return true;
}

bool AtomicFile::fail(const QString &message)
{
    // The first error is kept, as later ones are often just its consequences.
    if (d->error.isEmpty())
        d->error = message;
    discard();
    return false;
}

bool AtomicFile::flushed()
{
    if (d->fd < 0) {
        if (d->error.isEmpty())
            d->error = QStringLiteral("\"%1\" is not open for writing").arg(d->path);
        return false;
    }
    // Writes made through device() bypass the failed flag, so the QFile's own error state is
    // checked as well.
    if (d->failed || d->file.error() != QFileDevice::NoError || !d->file.flush())
        return fail(d->file.errorString());
    return true;
}

bool AtomicFile::syncAhead()
{
    if (!flushed())
        return false;
    if (!d->ahead) {
        auto ahead = std::make_unique<Impl::Ahead>();
        try {
            // The thread holds a plain pointer to the heap object, which stays valid when the
            // unique_ptr moves into Impl.
            ahead->thread = std::thread([a = ahead.get(), fd = d->fd] {
                std::unique_lock guard(a->lock);
                for (;;) {
                    a->changed.wait(guard, [a] { return a->due || a->stop; });
                    // The writer's own sync follows a stop.
                    if (a->stop)
                        return;
                    a->due = false;
                    // Released during the slow sync, so the writer can ask for the next one
                    // without waiting.
                    guard.unlock();
                    const int error = ::fdatasync(fd) == 0 ? 0 : errno;
                    guard.lock();
                    if (error && !a->error)
                        a->error = error;
                }
            });
        } catch (const std::system_error &) {
            // No thread to be had: the writer's own sync does it all.
            return true;
        }
        d->ahead = std::move(ahead);
    }
    {
        std::lock_guard guard(d->ahead->lock);
        // A flag, not a count: three requests during one running sync lead to a single further
        // one.
        d->ahead->due = true;
    }
    d->ahead->changed.notify_one();
    return true;
}

bool AtomicFile::endSyncAhead()
{
    const int error = d->endAhead();
    // The helper's error has to be carried over, because Linux may report a failed write-back once
    // only, and the fsync that follows could then succeed.
    return !error || fail(systemError(QStringLiteral("Cannot write"), d->tempPath, error));
}

bool AtomicFile::sync()
{
    if (!flushed() || !endSyncAhead())
        return false;
    if (::fsync(d->fd) != 0)
        return fail(systemError(QStringLiteral("Cannot write"), d->tempPath, errno));
    return true;
}

bool AtomicFile::commit()
{
    if (!flushed() || !endSyncAhead())
        return false;
    d->file.close();
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on incomplete content.
    if (::fsync(d->fd) != 0)
        return fail(systemError(QStringLiteral("Cannot write"), d->tempPath, errno));
    const int fd = d->fd;
    // Cleared before close(), since Linux frees the descriptor even when close() fails; discard()
    // must not close that number again.
    d->fd = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(QFile::encodeName(d->tempPath).constData());
        d->tempPath.clear();
        return fail(systemError(QStringLiteral("Cannot write"), d->path, err));
    }
    // Both names are in one folder, so a reader sees either the old file or the new one.
    if (::rename(QFile::encodeName(d->tempPath).constData(), QFile::encodeName(d->path).constData()) != 0) {
        const int err = errno;
        ::unlink(QFile::encodeName(d->tempPath).constData());
        d->tempPath.clear();
        return fail(systemError(QStringLiteral("Cannot replace"), d->path, err));
    }
    d->tempPath.clear();
    // Make the rename itself durable.
    const int dir = openRetry(QFile::encodeName(QFileInfo(d->path).absolutePath()), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // The result of the folder's sync does not count: the target has already been replaced.
    return true;
}

void AtomicFile::discard()
{
    // Its thread syncs the descriptor closed below.
    d->endAhead();
    // Closed before the descriptor, because closing the QFile may still write out its buffer.
    if (d->file.isOpen())
        d->file.close();
    if (d->fd >= 0) {
        ::close(d->fd);
        d->fd = -1;
    }
    if (!d->tempPath.isEmpty()) {
        ::unlink(QFile::encodeName(d->tempPath).constData());
        d->tempPath.clear();
    }
}

QString AtomicFile::path() const
{
    return d->path;
}

QString AtomicFile::tempPath() const
{
    return d->tempPath;
}

QString AtomicFile::errorString() const
{
    return d->error;
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes, TempNaming naming, QString *error)
{
    AtomicFile file(path, naming);
    // Stops at the first step that fails; the destructor removes what is left. *error is written
    // only on failure.
    const bool ok = file.open() && file.write(bytes) && file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}

} // namespace zb::platform

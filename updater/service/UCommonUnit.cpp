/*
 * Wraps the file, folder, registry, library and memory calls of the update service so that a
 * failure becomes a question to the user. A typical Retry function hands a lambda to RetryCall,
 * which logs a Begin line, runs it and, on a non-zero error code, asks through ShowServiceMsgBox:
 * Retry runs the lambda again, another answer ends in RaiseUpdateError. Debug lines and questions
 * leave through the callbacks given to setServiceRoutes, so these must be set first; without them
 * lines are dropped and a failure raises at once. The service's folders are worked out on first
 * use and cached until resetServiceDirs.
 */
#include "updater/service/UCommonUnit.h"

#include "updater/service/UpdateError.h"

#include "updater/common/UpdaterSettings.h"

#include "platform/core/VersionRecord.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace zb::updater {

using zb::platform::RegKey;
using zb::platform::RegRoot;

namespace {

// Guards g_routes, and is held just long enough to copy or replace a callback, never while one
// runs.
QMutex g_routesLock;
ServiceRoutes g_routes;

// Guards the two cached folder names below; an empty name means it has not been worked out yet.
QMutex g_dirsLock;
QString g_updatesDir;
QString g_serviceDir;

const QString kCommon = QStringLiteral("Common");
constexpr qint64 kFileTimeEpochOffset = 116444736000000000LL; // 1601 -> 1970 in 100 ns
// Both the buffer size of RetryReadAndAppendFile and its end-of-file test: a piece shorter than
// this is the last one.
constexpr qint64 kPieceSize = 32768;

// Callers take constData() of the returned temporary inside the system call's own expression,
// which keeps the bytes alive until the call returns. Storing that pointer in a variable would
// leave it dangling.
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

qint64 commonToFileTime(const struct timespec &ts)
{
    // Anything finer than 100 ns is cut off: 1 s and 250 ns after 1970 gives 10000000 + 2 plus the
    // offset, so a time saved and restored can differ by up to 99 ns.
    return qint64(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100 + kFileTimeEpochOffset;
}

struct timespec commonFromFileTime(qint64 ft)
{
    const qint64 t = ft - kFileTimeEpochOffset;
    struct timespec ts {};
    ts.tv_sec = t / 10000000LL;
    ts.tv_nsec = long((t % 10000000LL) * 100);
    // C++ division rounds towards zero, so a time before 1970 leaves a negative remainder, which
    // futimens rejects. One second is borrowed: t = -1 gives 0 s and -100 ns, turned into -1 s and
    // 999999900 ns.
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1000000000L;
        --ts.tv_sec;
    }
    return ts;
}

QString timeText(qint64 ft)
{
    // Zero stands for a time that is not known or not to be set, so it is logged as "0" and not as
    // a date in 1601. Dividing by 10000 turns 100 ns units into milliseconds.
    return ft == 0 ? QStringLiteral("0")
                   : QDateTime::fromMSecsSinceEpoch((ft - kFileTimeEpochOffset) / 10000, Qt::UTC)
                         .toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"));
}

// Gives the installation folder without its closing slash, since the callers append parts such as
// "/Updates". It raises when the setting is blank, so nothing gets created relative to the file
// system's root.
QString core()
{
    const QString c = ReadCorePath();
    if (IsBlank(c))
        throw EUpdateError(QStringLiteral("The installation folder is not set (HKEY_CURRENT_USER\\%1).").arg(RegCore),
                           -1);
    return c.endsWith(u'/') ? c.chopped(1) : c;
}

QString keyText(quint32 root, const QString &key)
{
    // For a root RegRootName does not know, the text starts with the backslash. It serves log
    // lines and messages only; the store is addressed by root and key separately.
    return RegRootName(root) + u'\\' + key;
}

// A registry step: 0 or the error code of a store failure.
template<typename F>
int regResult(F call)
{
    // The call answers false for "not there", which becomes ENOENT, and a RegistryError becomes
    // EIO, so RetryCall can treat registry steps like system calls. Other exceptions pass through
    // and end the retry loop without a question.
    try {
        return call() ? 0 : ENOENT;
    } catch (const zb::platform::RegistryError &) {
        return EIO;
    }
}

} // namespace

// ---- Routes ----------------------------------------------------------------

void setServiceRoutes(ServiceRoutes routes)
{
    QMutexLocker lock(&g_routesLock);
    g_routes = std::move(routes);
}

void PutDebugLine(qint32 id, const QString &Name, const QString &Action, const QString &Text)
{
    decltype(g_routes.putDebugLine) put;
    {
        // The callback is copied under the lock and called after its release. It may therefore log
        // again or change the routes itself; with the lock held that would deadlock, as QMutex is
        // not recursive.
        QMutexLocker lock(&g_routesLock);
        put = g_routes.putDebugLine;
    }
    if (put)
        put(id, Name, Action, Text);
}

int ShowServiceMsgBox(const QString &Text, const QString &Caption, qint32 MsgType)
{
    decltype(g_routes.showMsgBox) show;
    {
        QMutexLocker lock(&g_routesLock);
        show = g_routes.showMsgBox;
    }
    // With no message box set, the answer is Cancel, so a failing RetryCall raises at its first
    // error and does not loop for ever.
    return show ? show(Text, Caption, MsgType) : IDCANCEL;
}

// ---- Folders and helpers ---------------------------------------------------

QString GetUpdatesDir()
{
    QMutexLocker lock(&g_dirsLock);
    // core() may throw here; the name is then still empty and the next call tries again. The name
    // is stored only after the folders were asked for.
    if (g_updatesDir.isEmpty()) {
        const QString updates = core() + QStringLiteral("/Updates");
        QDir().mkpath(updates + QStringLiteral("/Log"));
        g_updatesDir = updates;
    }
    return g_updatesDir;
}

QString GetServiceDir()
{
    // Must come before the lock is taken: GetUpdatesDir locks the same non-recursive mutex, and
    // calling it with the lock held would deadlock.
    const QString updates = GetUpdatesDir();
    QMutexLocker lock(&g_dirsLock);
    if (g_serviceDir.isEmpty()) {
        const QString service = updates + QStringLiteral("/Kalumet");
        for (const char *sub : {"/Garbage", "/History", "/Backup"})
            QDir().mkpath(service + QLatin1StringView(sub));
        g_serviceDir = service;
    }
    return g_serviceDir;
}

QString GetUninstallDir()
{
    return core() + QStringLiteral("/Uninstall");
}

void resetServiceDirs()
{
    // Both names are cleared together because the service folder is built from the updates folder;
    // keeping one would mix an old and a new installation folder.
    QMutexLocker lock(&g_dirsLock);
    g_updatesDir.clear();
    g_serviceDir.clear();
}

QString AppendBackslash(const QString &path)
{
    // An empty path stays empty: adding the slash would turn "no folder" into the root folder.
    if (path.isEmpty() || path.endsWith(u'/'))
        return path;
    return path + u'/';
}

bool DeleteFilesTogether(const QStringList &files)
{
    // Freeing a file's blocks mostly waits on the file system (its journal,
    // the device's discards), not on the CPU: a few threads overlap the waits.
    constexpr qsizetype kPerThreadMin = 32;
    constexpr int kThreads = 4;
    // Shared by the threads, hence atomic. It only ever goes from true to false, and a failure
    // does not stop the other files from being deleted; a file that is already gone counts as
    // deleted.
    std::atomic<bool> ok{true};
    const auto unlinkRange = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            if (::unlink(native(files[i]).constData()) != 0 && errno != ENOENT)
                ok = false;
    };
    // A further thread needs 32 files of its own: 63 files give 1 and are deleted right here, 64
    // give 2, 100 give 3, and from 128 on it stays at 4.
    const int threads = int(qMin<qsizetype>(kThreads, files.size() / kPerThreadMin));
    if (threads <= 1) {
        unlinkRange(0, files.size());
        return ok;
    }
    std::vector<std::thread> workers;
    // Rounded up so that the slices cover the whole list. 100 files on 3 threads give slices of
    // 34: this thread takes 0 to 33, the workers 34 to 67 and 68 to 99, the last one cut by qMin.
    const qsizetype slice = (files.size() + threads - 1) / threads;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(unlinkRange, t * slice, qMin(files.size(), (t + 1) * slice));
    unlinkRange(0, qMin(files.size(), slice));
    // The workers refer to this function's locals and to the caller's list, so they must all be
    // joined before the result is read and the function returns.
    for (std::thread &w : workers)
        w.join();
    return ok;
}

bool DeleteDirTree(const QString &folder, bool removeFolder)
{
    struct stat st {};
    // An empty name, a missing folder or something that is not a folder gives false and deletes
    // nothing.
    if (folder.isEmpty() || ::lstat(native(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    DIR *dir = ::opendir(native(folder).constData());
    if (!dir)
        return false;
    bool ok = true;
    const QString base = AppendBackslash(folder);
    // Plain files are gathered first and deleted in one go after the folder is read, so that
    // DeleteFilesTogether can share them out among its threads.
    QStringList files;
    while (dirent *e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name == u"." || name == u"..")
            continue;
        const QString path = base + name;
        struct stat es {};
        // lstat looks at the entry itself: a link to a folder is not a folder here, so it is
        // unlinked like a file and what it points to stays untouched.
        if (::lstat(native(path).constData(), &es) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(es.st_mode))
            ok = DeleteDirTree(path, true) && ok;
        else
            files << path;
    }
    ::closedir(dir);
    ok = DeleteFilesTogether(files) && ok;
    // The folder itself goes last, since rmdir takes only an empty one, and is not tried when
    // something inside could not be deleted. With removeFolder false just the content goes.
    if (removeFolder && ok)
        ok = ::rmdir(native(folder).constData()) == 0;
    return ok;
}

TFileVersion GetFileVersionRecord(const QString &fileName)
{
    TFileVersion v;
    // A file without a version record gives the default TFileVersion, not an error.
    const auto record = zb::platform::readVersionRecord(fileName);
    if (!record)
        return v;
    std::uint32_t ms = 0, ls = 0;
    ParseVersion(record->fileVersion, ms, ls);
    v.dwFileVersionMS = ms;
    v.dwFileVersionLS = ls;
    ParseVersion(record->productVersion, ms, ls);
    v.dwProductVersionMS = ms;
    v.dwProductVersionLS = ls;
    return v;
}

QString FormatFileVersion(const TFileVersion &v)
{
    // Each 32-bit half holds two 16-bit parts, the higher one first: MS 0x00010002 and LS
    // 0x0003FFFF give "1.2.3.65535".
    return QStringLiteral("%1.%2.%3.%4")
        .arg(v.dwFileVersionMS >> 16)
        .arg(v.dwFileVersionMS & 0xFFFF)
        .arg(v.dwFileVersionLS >> 16)
        .arg(v.dwFileVersionLS & 0xFFFF);
}

double FileTimeToDateTime(qint64 fileTime)
{
    // Converts 100 ns units since 1601 into days (864000000000 units each) and moves the zero day
    // to 1899-12-30, which lies 109205 days after 1601-01-01. The start of 1970 is day 134774 from
    // 1601 and so gives 25569.0; the time of day is the fraction.
    return double(fileTime) / 864000000000.0 - 109205.0;
}

bool SameGUID(const QUuid &a, const QUuid &b)
{
    return a.toString(QUuid::WithBraces).toUpper() == b.toString(QUuid::WithBraces).toUpper();
}

QString GetLastErrorText(int code)
{
    // Codes of zero and below are no errno values; this unit itself raises with -1 and -3.
    if (code <= 0)
        return QStringLiteral("Unknown error.");
    const QString text = QString::fromLocal8Bit(std::strerror(code));
    // The C library's own text for an unknown code may carry the number; it is cut to the same
    // fixed sentence, as RetryCall shows the code separately.
    return text.isEmpty() || text.startsWith(QStringLiteral("Unknown error")) ? QStringLiteral("Unknown error.") : text;
}

QString RegRootName(quint32 rootKey)
{
    // Must know the same roots as regRootOf. An unknown one gives an empty name here, because this
    // text also goes into messages, while regRootOf raises.
    switch (rootKey) {
    case 0x80000000u: return QStringLiteral("HKEY_CLASSES_ROOT");
    case 0x80000001u: return QStringLiteral("HKEY_CURRENT_USER");
    case 0x80000002u: return QStringLiteral("HKEY_LOCAL_MACHINE");
    case 0x80000003u: return QStringLiteral("HKEY_USERS");
    case 0x80000005u: return QStringLiteral("HKEY_CURRENT_CONFIG");
    default: return {};
    }
}

std::int32_t ErrorCodeToHResult(int number)
{
    return EUpdateError(QString(), number).hresult();
}

void RaiseUpdateError(const QString &message, int number)
{
    // Logged before the throw, so the log has the error even when a caller catches the exception
    // and goes on.
    PutDebugLine(nextCallId(), kCommon, QStringLiteral("Exception"), QString::number(number) + u' ' + message);
    throw EUpdateError(message, number);
}

// ---- The retry policy -------------------------------------------------------

void RetryCall(const QString &routine, const QString &beginArgs, const QString &message,
               const std::function<int()> &attempt, const std::function<QString()> &endText)
{
    // One id joins the Begin line to its End line, as lines of nested or parallel calls may lie
    // between them. A call that raises writes no End line.
    const qint32 id = nextCallId();
    PutDebugLine(id, kCommon, QStringLiteral("Begin"), beginArgs.isEmpty() ? routine : routine + u' ' + beginArgs);
    for (;;) {
        // The attempt returns 0 or an errno value and may run many times, so it has to be
        // repeatable. What it keeps in captured variables survives from one try to the next, which
        // RetryReadFile and RetryWriteFileAt use to go on where they stopped.
        const int err = attempt();
        if (err == 0)
            break;
        const QString errText = GetLastErrorText(err);
        const int answer = ShowServiceMsgBox(
            message + QStringLiteral("\r\n\r\nError: '%1' (Error code: %2).").arg(errText).arg(err),
            QStringLiteral("Error"), MB_RETRYCANCEL_ERROR);
        // The exception carries the plain error text and the code; the longer message with the
        // file or key name appears only in the question.
        if (answer != IDRETRY)
            RaiseUpdateError(errText, err);
    }
    // Evaluated after success only, so endText may read the results that the attempt has filled
    // in.
    const QString tail = endText ? endText() : QString();
    PutDebugLine(id, kCommon, QStringLiteral("End"), tail.isEmpty() ? routine : routine + u' ' + tail);
}

// ---- Files and folders ------------------------------------------------------

quint32 RetryGetFileAttributes(const QString &FileName)
{
    quint32 attrs = 0;
    RetryCall(QStringLiteral("RetryGetFileAttributes"), FileName,
              QStringLiteral("Cannot get attributes of '%1'.").arg(FileName),
              [&] {
                  struct stat st {};
                  // stat follows a link and reports the mode of its target, unlike nextMatch,
                  // which reports the link itself.
                  const int err = SysResult([&] { return ::stat(native(FileName).constData(), &st) == 0; });
                  // Keeps the permission, set-id and sticky bits and drops the file type, so the
                  // value can be handed back to RetrySetFileAttributes.
                  attrs = st.st_mode & 07777;
                  return err;
              },
              [&] { return QString::number(attrs); });
    return attrs;
}

void RetrySetFileAttributes(const QString &FileName, quint32 Attributes)
{
    RetryCall(QStringLiteral("RetrySetFileAttributes"), FileName + u' ' + QString::number(Attributes),
              QStringLiteral("Cannot set attributes of '%1'.").arg(FileName), [&] {
                  return SysResult([&] { return ::chmod(native(FileName).constData(), Attributes & 07777) == 0; });
              });
}

TFileTimes RetryGetFileTime(const QString &FileName, int fd)
{
    // Creation is not filled in below and keeps its default. The times are read from the open
    // descriptor; FileName serves the log and the question only.
    TFileTimes t;
    RetryCall(QStringLiteral("RetryGetFileTime"), FileName,
              QStringLiteral("Cannot get date and time of '%1'.").arg(FileName),
              [&] {
                  struct stat st {};
                  const int err = SysResult([&] { return ::fstat(fd, &st) == 0; });
                  t.LastAccess = commonToFileTime(st.st_atim);
                  t.LastWrite = commonToFileTime(st.st_mtim);
                  return err;
              },
              [&] { return QStringList{timeText(t.Creation), timeText(t.LastAccess), timeText(t.LastWrite)}.join(u' '); });
    return t;
}

void RetrySetFileTime(const QString &FileName, int fd, const TFileTimes &times)
{
    RetryCall(QStringLiteral("RetrySetFileTime"),
              QStringList{FileName, timeText(times.Creation), timeText(times.LastAccess), timeText(times.LastWrite)}
                  .join(u' '),
              QStringLiteral("Cannot set date and time of '%1'.").arg(FileName), [&] {
                  struct timespec ts[2] = {commonFromFileTime(times.LastAccess), commonFromFileTime(times.LastWrite)};
                  // A zero time means "leave as it is": UTIME_OMIT makes futimens skip that entry
                  // whatever its seconds say. Without it, zero would be written as a date in 1601.
                  // The creation time is only logged.
                  if (times.LastAccess == 0)
                      ts[0].tv_nsec = UTIME_OMIT;
                  if (times.LastWrite == 0)
                      ts[1].tv_nsec = UTIME_OMIT;
                  return SysResult([&] { return ::futimens(fd, ts) == 0; });
              });
}

void RetryCreateDirectory(const QString &Dir)
{
    RetryCall(QStringLiteral("RetryCreateDirectory"), Dir, QStringLiteral("Cannot create folder '%1'.").arg(Dir),
              [&] {
                  const int err = SysResult([&] { return ::mkdir(native(Dir).constData(), 0755) == 0; });
                  // A folder that is already there counts as created, also when it is reached
                  // through a link, as stat follows it. This lets RetryForceDirectories run over
                  // existing parents; a plain file of that name still ends in the question.
                  if (err == EEXIST) {
                      struct stat st {};
                      if (::stat(native(Dir).constData(), &st) == 0 && S_ISDIR(st.st_mode))
                          return 0;
                  }
                  return err;
              });
}

void RetryDeleteDirectory(const QString &Dir)
{
    RetryCall(QStringLiteral("RetryDeleteDirectory"), Dir, QStringLiteral("Cannot delete folder '%1'.").arg(Dir),
              [&] { return SysResult([&] { return ::rmdir(native(Dir).constData()) == 0; }); });
}

void RetryForceDirectories(const QString &Dir)
{
    const qint32 id = nextCallId();
    PutDebugLine(id, kCommon, QStringLiteral("Begin"), QStringLiteral("RetryForceDirectories ") + Dir);
    QString dir = Dir;
    // Without this, "/a/b/" would yield "/a/b" as its own parent, and the folder would be handled
    // twice.
    if (dir.endsWith(u'/') && dir.size() > 1)
        dir.chop(1);
    const qsizetype slash = dir.lastIndexOf(u'/');
    const QString parent = slash > 0 ? dir.left(slash) : QString();
    if (!dir.isEmpty() && dir != u"/") {
        // Parents come first, since mkdir makes one level only. "/a/b" calls itself for "/a",
        // whose only slash is at position 0, so it has no parent and the recursion ends. An empty
        // name or "/" creates nothing. Each level writes its own pair of log lines.
        if (!parent.isEmpty())
            RetryForceDirectories(parent);
        RetryCreateDirectory(dir);
    }
    PutDebugLine(id, kCommon, QStringLiteral("End"), QStringLiteral("RetryForceDirectories"));
}

// One running search: the open folder, its path with the closing slash, and the pattern for names.
// The destructor closes the folder, so a search given up by an exception leaks nothing. Copying an
// object would close the same folder twice; it is shared through FindHandle instead.
class FindState
{
public:
    ~FindState()
    {
        if (dir)
            ::closedir(dir);
    }
    DIR *dir = nullptr;
    QString folder;
    QByteArray pattern;
};

namespace {

QByteArray maskPattern(const QString &lastPart)
{
    // "*.*" is every name, as "*" is.
    return lastPart == u"*.*" ? QByteArray("*") : native(lastPart);
}

// Next matching entry of the search; false at the end. errno set on failure.
bool nextMatch(FindState &s, TFindData &data, int &err)
{
    err = 0;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart; it
        // must be cleared before each call, or an old value would look like a failure.
        errno = 0;
        dirent *e = ::readdir(s.dir);
        if (!e) {
            err = errno;
            return false;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // FNM_PERIOD keeps wildcards from matching a leading dot, so "*.txt" passes over ".a.txt".
        // The second test lifts this for the mask that means every name: "*" and "*.*" also find
        // ".config".
        if (::fnmatch(s.pattern.constData(), e->d_name, FNM_PERIOD) != 0
            && !(s.pattern == "*" && e->d_name[0] == '.'))
            continue;
        data = {};
        data.Name = QFile::decodeName(e->d_name);
        struct stat st {};
        // lstat describes a link itself, so a link to a folder is not reported as a directory and
        // a caller walking the tree does not enter it. When the entry has vanished since readdir,
        // the name is still returned, with the other fields at their defaults.
        if (::lstat(native(s.folder + data.Name).constData(), &st) == 0) {
            data.IsDirectory = S_ISDIR(st.st_mode);
            data.Attributes = st.st_mode & 07777;
            data.Size = st.st_size;
            data.LastWrite = commonToFileTime(st.st_mtim);
        }
        return true;
    }
}

} // namespace

// Starts a search and returns its first match in Data. With no match it returns a null handle and
// sets NothingFound; a folder that cannot be opened is an error and leads to the question. A
// search that found something is continued with RetryFindNextFile and ended with RetryFindClose.
FindHandle RetryFindFirstFile(const QString &Mask, TFindData &Data, bool &NothingFound)
{
    FindHandle handle;
    NothingFound = false;
    RetryCall(QStringLiteral("RetryFindFirstFile"), Mask,
              QStringLiteral("Cannot start searching for files with '%1' mask.").arg(Mask),
              [&] {
                  const qsizetype slash = Mask.lastIndexOf(u'/');
                  // Made anew for each try, so Retry reads the folder from the start. Unless it is
                  // moved into the handle on a match, it closes the folder when the lambda ends.
                  auto s = std::make_shared<FindState>();
                  // A mask without a slash is searched for in the current folder. lastIndexOf then
                  // gives -1, and mid(0) below takes the whole mask as the pattern.
                  s->folder = slash >= 0 ? Mask.left(slash + 1) : QStringLiteral("./");
                  s->pattern = maskPattern(Mask.mid(slash + 1));
                  s->dir = ::opendir(native(s->folder).constData());
                  if (!s->dir)
                      return errno ? errno : EIO;
                  int err = 0;
                  if (nextMatch(*s, Data, err)) {
                      handle = std::move(s);
                      return 0;
                  }
                  if (err)
                      return err;
                  NothingFound = true; // the folder is there, nothing matches
                  return 0;
              },
              [&] { return NothingFound ? QStringLiteral("nothing found") : Data.Name; });
    return handle;
}

void RetryFindNextFile(const QString &Mask, const FindHandle &Handle, TFindData &Data, bool &NoMoreFiles)
{
    NoMoreFiles = false;
    RetryCall(QStringLiteral("RetryFindNextFile"), Mask,
              QStringLiteral("Cannot continue searching for files with '%1' mask.").arg(Mask), [&] {
                  // The null handle of a search that found nothing simply reports the end, so a
                  // caller's loop needs no special case.
                  if (!Handle) {
                      NoMoreFiles = true;
                      return 0;
                  }
                  int err = 0;
                  if (nextMatch(*Handle, Data, err))
                      return 0;
                  // No match with err 0 is the end of the folder; any other code goes to
                  // RetryCall, and Retry reads on from the same place.
                  NoMoreFiles = err == 0;
                  return err;
              });
}

void RetryFindClose(const QString &Mask, FindHandle &Handle)
{
    RetryCall(QStringLiteral("RetryFindClose"), Mask,
              QStringLiteral("Cannot finish searching for files with '%1' masks.").arg(Mask), [&] {
                  // Drops this holder's share; the folder is closed when the last copy of the
                  // handle goes. Closing a null handle does no harm.
                  Handle.reset();
                  return 0;
              });
}

// Answers without RetryCall, so it neither logs nor asks: any failure to look counts as "not
// there". Wildcards in the last part make it ask whether at least one entry matches, and folders
// match as well.
bool RetryFileExists(const QString &FileName)
{
    const qsizetype slash = FileName.lastIndexOf(u'/');
    const QString last = FileName.mid(slash + 1);
    if (!last.contains(u'*') && !last.contains(u'?')) {
        struct stat st {};
        // lstat makes a link count as existing even when its target is gone.
        return ::lstat(native(FileName).constData(), &st) == 0;
    }
    FindState s;
    s.folder = slash >= 0 ? FileName.left(slash + 1) : QStringLiteral("./");
    s.pattern = maskPattern(last);
    s.dir = ::opendir(native(s.folder).constData());
    if (!s.dir)
        return false;
    TFindData data;
    int err = 0;
    return nextMatch(s, data, err);
}

int RetryCreateFile(const QString &FileName, int Access, Disposition disposition, unsigned perms)
{
    // Only the read/write mode is taken from Access, other flags in it are dropped. O_CLOEXEC
    // keeps the descriptor from being inherited by programs the service starts.
    int flags = (Access & O_ACCMODE) | O_CLOEXEC;
    QString message = QStringLiteral("Cannot open or create '%1'.");
    // CreateNew fails with EEXIST when the name is taken, the two "Existing" cases fail when it is
    // missing, and the others accept both. The two truncating cases need write access, because
    // POSIX leaves O_TRUNC with O_RDONLY undefined.
    switch (disposition) {
    case Disposition::CreateNew: flags |= O_CREAT | O_EXCL; message = QStringLiteral("Cannot create '%1'."); break;
    case Disposition::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case Disposition::OpenExisting: message = QStringLiteral("Cannot open '%1'."); break;
    case Disposition::OpenAlways: flags |= O_CREAT; break;
    case Disposition::TruncateExisting: flags |= O_TRUNC; break;
    }
    int fd = -1;
    RetryCall(QStringLiteral("RetryCreateFile"), FileName + u' ' + QString::number(int(disposition)),
              message.arg(FileName), [&] {
                  return SysResult([&] { return (fd = ::open(native(FileName).constData(), flags, perms)) >= 0; });
              });
    // The caller owns the descriptor and gives it back through RetryCloseFile. perms matters only
    // when the file is really created, and is then reduced by the process's umask.
    return fd;
}

qint64 RetryReadFile(const QString &FileName, int fd, char *Buffer, qint64 Count)
{
    // Lives outside the attempt, so Retry goes on after the bytes already read: with Count 100 and
    // an error after 60, the next try reads 40 bytes to Buffer + 60.
    qint64 done = 0;
    RetryCall(QStringLiteral("RetryReadFile"), FileName + u' ' + QString::number(Count),
              QStringLiteral("Cannot read data from '%1' file.").arg(FileName),
              [&] {
                  while (done < Count) {
                      const ssize_t r = ::read(fd, Buffer + done, size_t(Count - done));
                      if (r < 0 && errno == EINTR)
                          continue;
                      if (r < 0)
                          return errno;
                      // Only the end of the file makes the result smaller than Count, as short
                      // reads are repeated; RetryReadAndAppendFile relies on this.
                      if (r == 0)
                          break;
                      done += r;
                  }
                  return 0;
              },
              [&] { return QString::number(done); });
    return done;
}

void RetryWriteFile(const QString &FileName, int fd, const char *Buffer, qint64 Count)
{
    // A negative offset means "at the current file position".
    RetryWriteFileAt(FileName, fd, Buffer, Count, -1);
}

void RetryWriteFileAt(const QString &FileName, int fd, const char *Buffer, qint64 Count, qint64 Offset)
{
    // Kept across tries as in RetryReadFile, so Retry does not write the first part twice.
    qint64 done = 0;
    RetryCall(QStringLiteral("RetryWriteFile"), FileName + u' ' + QString::number(Count),
              QStringLiteral("Cannot write data to '%1'.").arg(FileName), [&] {
                  while (done < Count) {
                      // pwrite leaves the file position alone, so the place is worked out for each
                      // piece: from Offset 1000, after 300 bytes, the next piece goes to 1300. The
                      // plain write moves the position by itself.
                      const ssize_t w = Offset < 0 ? ::write(fd, Buffer + done, size_t(Count - done))
                                                   : ::pwrite(fd, Buffer + done, size_t(Count - done), Offset + done);
                      if (w < 0 && errno == EINTR)
                          continue;
                      if (w < 0)
                          return errno;
                      done += w;
                  }
                  return 0;
              });
}

void RetryFlushFileBuffers(const QString &FileName, int fd)
{
    RetryCall(QStringLiteral("RetryFlushFileBuffers"), FileName,
              QStringLiteral("Cannot flush data from '%1'.").arg(FileName),
              [&] { return SysResult([&] { return ::fsync(fd) == 0; }); });
}

void RetryCloseFile(const QString &FileName, int &fd)
{
    RetryCall(QStringLiteral("RetryCloseFile"), FileName, QStringLiteral("Cannot close '%1'.").arg(FileName), [&] {
        // A descriptor that is already closed (-1) is accepted, so closing twice is harmless as
        // long as the caller passes the same variable.
        if (fd < 0)
            return 0;
        // close() is never repeated on EINTR: the descriptor is gone either way.
        const int r = ::close(fd);
        const int err = r != 0 && errno != EINTR ? errno : 0;
        // The caller's variable is cleared so that the number, which the system may soon give to
        // another file, is not closed again. EBADF is still reported once; on Retry the cleared
        // variable makes the attempt succeed.
        if (err == 0 || err == EBADF)
            fd = -1;
        return err;
    });
}

qint64 RetryGetFileSize(const QString &FileName, int fd)
{
    qint64 size = 0;
    RetryCall(QStringLiteral("RetryGetFileSize"), FileName,
              QStringLiteral("Cannot get the file size for '%1' .").arg(FileName),
              [&] {
                  struct stat st {};
                  // Asks the descriptor and does not seek to the end, so the file position stays
                  // where it was.
                  const int err = SysResult([&] { return ::fstat(fd, &st) == 0; });
                  size = st.st_size;
                  return err;
              },
              [&] { return QString::number(size); });
    return size;
}

// Copies from the source's current position to its end, writing at the target's current position.
// The caller has to set both positions first, with the target at its end if it is to be appended
// to.
void RetryReadAndAppendFile(const QString &SourceName, const QString &TargetName, int Source, int Target)
{
    QByteArray buffer(kPieceSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = RetryReadFile(SourceName, Source, buffer.data(), kPieceSize);
        if (n > 0)
            RetryWriteFile(TargetName, Target, buffer.constData(), n);
        // RetryReadFile fills the buffer unless the file ends, so a short piece is the last. 70000
        // bytes go as 32768, 32768 and 4464; exactly 65536 bytes need a third read, which returns
        // 0 and writes nothing.
        if (n < kPieceSize)
            break;
    }
}

qint64 RetrySetFilePointer(const QString &FileName, int fd, qint64 Distance, int whence)
{
    qint64 pos = 0;
    RetryCall(QStringLiteral("RetrySetFilePointer"), FileName + u' ' + QString::number(Distance) + u' '
                  + QString::number(whence),
              QStringLiteral("Cannot set pointer in '%1' .").arg(FileName),
              [&] { return SysResult([&] { return (pos = ::lseek(fd, Distance, whence)) >= 0; }); });
    // The new position counted from the start of the file, whatever whence was; Distance 0 with
    // SEEK_CUR therefore just asks for it.
    return pos;
}

void RetryDeleteFile(const QString &FileName)
{
    RetryCall(QStringLiteral("RetryDeleteFile"), FileName, QStringLiteral("Cannot delete '%1'.").arg(FileName), [&] {
        struct stat st {};
        // A missing file is what the caller wants, so it is a success, here and again after the
        // unlink in case it disappeared in between. lstat lets a link with a lost target be found
        // and deleted.
        if (::lstat(native(FileName).constData(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        // A file with other names (a backup's link, the engine's unpacked
        // file) keeps its mode: a change would show through those names, and
        // a POSIX unlink needs no write permission on the file anyway.
        if (!S_ISLNK(st.st_mode) && st.st_nlink <= 1)
            ::chmod(native(FileName).constData(), (st.st_mode & 07777) | S_IWUSR);
        const int err = SysResult([&] { return ::unlink(native(FileName).constData()) == 0; });
        return err == ENOENT ? 0 : err;
    });
}

void RetryMoveFile(const QString &OldName, const QString &NewName)
{
    RetryCall(QStringLiteral("RetryMoveFile"), OldName + u' ' + NewName,
              QStringLiteral("Cannot move file '%1' to '%2'.").arg(OldName, NewName), [&] {
                  // Like the system's move, an existing target is not replaced.
                  struct stat st {};
                  if (::lstat(native(NewName).constData(), &st) == 0)
                      return EEXIST;
                  // rename works within one file system only; between two it fails with EXDEV,
                  // which reaches the user like any other error, as nothing is copied here.
                  return SysResult(
                      [&] { return ::rename(native(OldName).constData(), native(NewName).constData()) == 0; });
              });
}

void RetrySetEndOfFile(const QString &FileName, int fd)
{
    RetryCall(QStringLiteral("RetrySetEndOfFile"), FileName, QStringLiteral("Cannot truncate '%1'.").arg(FileName),
              [&] {
                  // The current position becomes the file's length, so the caller seeks first. At
                  // position 100 a file of 250 bytes is cut to 100; at position 300 it grows, and
                  // the gap reads as zeros.
                  const off_t pos = ::lseek(fd, 0, SEEK_CUR);
                  if (pos < 0)
                      return errno;
                  return SysResult([&] { return ::ftruncate(fd, pos) == 0; });
              });
}

// ---- Registry ---------------------------------------------------------------

RegRoot regRootOf(quint32 rootKey)
{
    switch (rootKey) {
    case 0x80000000u: return RegRoot::ClassesRoot;
    case 0x80000001u: return RegRoot::CurrentUser;
    case 0x80000002u: return RegRoot::LocalMachine;
    case 0x80000003u: return RegRoot::Users;
    case 0x80000005u: return RegRoot::CurrentConfig;
    // Called inside the attempts of the registry routines below, where an unknown root leaves as
    // an exception of its own and not as an error code.
    default: RaiseUpdateError(QStringLiteral("Unknown registry root key %1.").arg(rootKey, 0, 16), -1);
    }
}

bool RetryRegKeyExists(quint32 Root, const QString &Key)
{
    bool exists = false;
    RetryCall(QStringLiteral("RetryRegKeyExists"), keyText(Root, Key), QString(),
              [&] {
                  // A store failure is answered with "does not exist" and the attempt always
                  // returns 0. No question can come up, which is why the message given to
                  // RetryCall is empty.
                  try {
                      exists = zb::platform::openRegKey(regRootOf(Root), Key).isValid();
                  } catch (const zb::platform::RegistryError &) {
                      exists = false;
                  }
                  return 0;
              },
              [&] { return flagText(exists); });
    return exists;
}

bool RetryRegKeyValueExists(quint32 Root, const QString &Key, const QString &ValueName)
{
    bool exists = false;
    RetryCall(QStringLiteral("RetryRegKeyValueExists"), keyText(Root, Key) + u' ' + ValueName, QString(),
              [&] {
                  try {
                      const RegKey k = zb::platform::openRegKey(regRootOf(Root), Key);
                      // A missing key is reported as a missing value; as in RetryRegKeyExists,
                      // nothing is asked.
                      exists = k.isValid() && k.valueExists(ValueName);
                  } catch (const zb::platform::RegistryError &) {
                      exists = false;
                  }
                  return 0;
              },
              [&] { return flagText(exists); });
    return exists;
}

RegKey RetryRegCreateKeyEx(quint32 Root, const QString &Key)
{
    RegKey key;
    RetryCall(QStringLiteral("RetryRegCreateKeyEx"), keyText(Root, Key),
              QStringLiteral("Cannot create registry key '%1'.").arg(keyText(Root, Key)), [&] {
                  // The last argument asks the store to create the key when it is missing; this is
                  // the one difference from RetryRegOpenKeyEx.
                  return regResult([&] { return (key = zb::platform::openRegKey(regRootOf(Root), Key, true)).isValid(); });
              });
    return key;
}

RegKey RetryRegOpenKeyEx(quint32 Root, const QString &Key)
{
    RegKey key;
    RetryCall(QStringLiteral("RetryRegOpenKeyEx"), keyText(Root, Key),
              QStringLiteral("Cannot open registry key '%1'.").arg(keyText(Root, Key)), [&] {
                  // A missing key becomes ENOENT and brings up the question. A caller for whom its
                  // absence is normal asks RetryRegKeyExists first.
                  return regResult([&] { return (key = zb::platform::openRegKey(regRootOf(Root), Key)).isValid(); });
              });
    return key;
}

zb::platform::RegKeyInfo RetryGetKeyInfo(const QString &KeyName, const RegKey &key)
{
    zb::platform::RegKeyInfo info;
    RetryCall(QStringLiteral("RetryGetKeyInfo"), KeyName,
              QStringLiteral("Cannot get information about registry key '%1'.").arg(KeyName), [&] {
                  return regResult([&] {
                      // Tested first so that a key deleted since it was opened is reported as
                      // missing and not described by whatever info() would return.
                      if (!key.exists())
                          return false;
                      info = key.info();
                      return true;
                  });
              });
    return info;
}

TRegDataInfo RetryGetDataSizeAndType(const QString &KeyName, const RegKey &key, const QString &ValueName)
{
    TRegDataInfo info;
    RetryCall(QStringLiteral("RetryGetDataSizeAndType"), KeyName + u' ' + ValueName,
              QStringLiteral("Cannot get information about the type and data size of value in registry key '%1'.")
                  .arg(KeyName),
              [&] {
                  return regResult([&] {
                      // Reads the whole value to learn its type and its size in bytes. A missing
                      // value is an error here, so RetryRegKeyValueExists is the one to ask when
                      // it may be absent.
                      const std::optional<zb::platform::RegRawValue> v = key.rawValue(ValueName);
                      if (!v)
                          return false;
                      info = {v->type, qint64(v->bytes.size())};
                      return true;
                  });
              },
              [&] { return QStringLiteral("RetryGetDataSizeAndType %1 %2").arg(int(info.type)).arg(info.size); });
    return info;
}

void RetryRegCloseKey(const QString &KeyName, RegKey &key)
{
    RetryCall(QStringLiteral("RetryRegCloseKey"), KeyName,
              QStringLiteral("Cannot close '%1' registry key.").arg(KeyName), [&] {
                  // Closing a handle that was never opened fails; the handle
                  // of a key deleted meanwhile closes as any other.
                  if (!key.isValid())
                      return EBADF;
                  // The empty key makes the caller's handle invalid, so closing it a second time
                  // fails with EBADF, unlike RetryCloseFile, which accepts a closed descriptor.
                  key = RegKey();
                  return 0;
              });
}

void RetryRegFlushKey(const QString &KeyName, const RegKey &key)
{
    // Every write of the store is its own durable transaction: what is left
    // to check is that the key is still there to hold what was written.
    RetryCall(QStringLiteral("RetryRegFlushKey"), KeyName,
              QStringLiteral("Cannot write '%1' registry key.").arg(KeyName),
              [&] { return regResult([&] { return key.exists(); }); });
}

std::optional<zb::platform::RegRawValue> RetryGetData(const QString &KeyName, const RegKey &key,
                                                      const QString &ValueName)
{
    std::optional<zb::platform::RegRawValue> value;
    RetryCall(QStringLiteral("RetryGetData"), KeyName + u' ' + ValueName,
              QStringLiteral("Cannot get values of '%1' in registry key '%2'.").arg(ValueName, KeyName), [&] {
                  // A missing value counts as a failed try, so when this function returns normally
                  // the optional holds a value; otherwise it has raised.
                  return regResult([&] { return (value = key.rawValue(ValueName)).has_value(); });
              });
    return value;
}

void RetryRegSetValueEx(const QString &KeyName, const RegKey &key, const QString &ValueName,
                        const zb::platform::RegRawValue &Value)
{
    RetryCall(QStringLiteral("RetryRegSetValueEx"),
              KeyName + u' ' + ValueName + u' ' + QString::number(int(Value.type)),
              QStringLiteral("Cannot detect '%1' values of '%2' registry key.").arg(ValueName, KeyName), [&] {
                  // setRawValue returns nothing to test: failure shows only as a RegistryError,
                  // which regResult turns into EIO.
                  return regResult([&] {
                      key.setRawValue(ValueName, Value);
                      return true;
                  });
              });
}

QStringList RetryRegEnumValue(const QString &KeyName, const RegKey &key)
{
    QStringList names;
    RetryCall(QStringLiteral("RetryRegEnumValue"), KeyName,
              QStringLiteral("Cannot get the value name of '%1' registry key.").arg(KeyName), [&] {
                  return regResult([&] {
                      names = key.valueNames();
                      // Checked after the names are read: a key deleted meanwhile could give an
                      // empty list, which would look like a key without values.
                      return key.exists();
                  });
              });
    return names;
}

QStringList RetryRegEnumKeyEx(const QString &KeyName, const RegKey &key)
{
    QStringList names;
    RetryCall(QStringLiteral("RetryRegEnumKeyEx"), KeyName,
              QStringLiteral("Cannot find the name of key in registry key '%1'.").arg(KeyName), [&] {
                  return regResult([&] {
                      names = key.keyNames();
                      // Same order as in RetryRegEnumValue, so that a vanished key is not taken
                      // for one without subkeys.
                      return key.exists();
                  });
              });
    return names;
}

void RetryRegDeleteValue(quint32 Root, const QString &Key, const QString &ValueName)
{
    RetryCall(QStringLiteral("RetryRegDeleteValue"), keyText(Root, Key) + u' ' + ValueName,
              QStringLiteral("Cannot delete '%1' from '%2' registry key.").arg(ValueName, keyText(Root, Key)), [&] {
                  return regResult([&] {
                      const RegKey k = zb::platform::openRegKey(regRootOf(Root), Key);
                      // Deleting what is not there succeeds, be it the value or its whole key, so
                      // the call can be repeated without harm.
                      if (k.isValid() && k.valueExists(ValueName))
                          k.deleteValue(ValueName);
                      return true;
                  });
              });
}

void RetrySHDeleteKey(quint32 Root, const QString &Key)
{
    RetryCall(QStringLiteral("RetrySHDeleteKey"), keyText(Root, Key),
              QStringLiteral("Cannot delete registry key '%1'.").arg(Key), [&] {
                  return regResult([&] {
                      // Opens the root itself, with an empty key name, because deleteKey is called
                      // on a parent with the name of the key to remove. A key that is already
                      // missing is a success.
                      const RegKey root = zb::platform::openRegKey(regRootOf(Root), QString());
                      if (root.keyExists(Key))
                          root.deleteKey(Key);
                      return true;
                  });
              });
}

// ---- Libraries and memory ---------------------------------------------------

namespace {
QString dlText()
{
    // dlerror hands out the last error and clears it in the same step, so the text has to be taken
    // once and kept.
    const char *e = ::dlerror();
    return e ? QString::fromLocal8Bit(e) : QString();
}

// dlopen reports no errno: its own text is the question's, code ENOENT.
void *dlCall(const QString &routine, const QString &args, const QString &message, const std::function<void *()> &call)
{
    void *result = nullptr;
    RetryCall(routine, args, message, [&] {
        ::dlerror();
        // The dlerror call before this drops the text of some earlier failure, so what dlText
        // finds afterwards belongs to this call. A null result is taken as failure, which also
        // holds for a symbol whose address is null.
        result = call();
        if (result)
            return 0;
        const QString detail = dlText();
        // The loader's text goes to the debug log at each failed try; the question itself shows
        // the system's text for ENOENT.
        if (!detail.isEmpty())
            PutDebugLine(nextCallId(), kCommon, QStringLiteral("Exception"), detail);
        return ENOENT;
    });
    return result;
}
} // namespace

void *RetryLoadLibrary(const QString &FileName)
{
    // RTLD_NOW resolves the functions a library needs at once, so a missing one fails here, where
    // it can be asked about, and not at a later call. RTLD_LOCAL keeps its symbols from serving
    // libraries loaded afterwards.
    return dlCall(QStringLiteral("RetryLoadLibrary"), FileName, QStringLiteral("Cannot load library '%1'.").arg(FileName),
                  [&] { return ::dlopen(native(FileName).constData(), RTLD_NOW | RTLD_LOCAL); });
}

void RetryFreeLibrary(const QString &FileName, void *module)
{
    // A null module counts as freed. dlclose sets no errno, so EINVAL stands in for its failure.
    RetryCall(QStringLiteral("RetryFreeLibrary"), FileName, QStringLiteral("Cannot unload library '%1'.").arg(FileName),
              [&] { return module && ::dlclose(module) != 0 ? EINVAL : 0; });
}

void *RetryGetProcAddress(const QString &LibraryName, void *module, const char *FunctionName)
{
    const QString fn = QString::fromLatin1(FunctionName);
    // The address stays usable only while the library is loaded, so it must not be called after
    // the matching RetryFreeLibrary.
    return dlCall(QStringLiteral("RetryGetProcAddress"), LibraryName + u' ' + fn,
                  QStringLiteral("Cannot get the address of '%1' function in library '%2'.").arg(fn, LibraryName),
                  [&] { return ::dlsym(module, FunctionName); });
}

void *RetryGetModuleHandle(const QString &ModuleName)
{
    // RTLD_NOLOAD finds a library only if it is loaded already, but still adds a reference, which
    // the dlclose below gives back. The returned handle is therefore borrowed: passing it to
    // RetryFreeLibrary would take away a reference that belongs to someone else.
    void *module = dlCall(QStringLiteral("RetryGetModuleHandle"), ModuleName,
                          QStringLiteral("Cannot get '%1' module handle.").arg(ModuleName),
                          [&] { return ::dlopen(native(ModuleName).constData(), RTLD_NOW | RTLD_NOLOAD); });
    ::dlclose(module); // the handle does not keep the module loaded, as the system's does not
    return module;
}

void *RetryCoTaskMemAlloc(qint64 size)
{
    // Has its own loop in place of RetryCall, as the question names no error code; a refusal
    // raises with -3. The caller owns the block and releases it with free.
    for (;;) {
        // A size of zero or less still asks for one byte, because malloc(0) may return null, which
        // would be mistaken for a lack of memory.
        if (void *p = std::malloc(size_t(qMax<qint64>(1, size))))
            return p;
        if (ShowServiceMsgBox(QStringLiteral("Out of memory.\r\n\r\nPlease close running applications and press 'Retry'."),
                              QStringLiteral("Error"), MB_RETRYCANCEL_ERROR)
            != IDRETRY)
            RaiseUpdateError(QStringLiteral("Out of memory."), -3);
    }
}

} // namespace zb::updater

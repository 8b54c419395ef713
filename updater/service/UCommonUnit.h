#pragma once
// What every class of the update service stands on, and what the update engine
// links as well: the update folders under the core folder, small helpers, the
// two routes to the debug log and the message box, and the Retry family.
//
// A Retry routine wraps one system call. An update replaces files that other
// programs may hold open, so a failure is never simply an error: the user is
// asked, with the system's explanation and error code, "Retry" or "Cancel",
// and only Cancel raises EUpdateError (HRESULT 0x80040000 | (errno + 512)).
// Every routine writes a "Begin" line before its first attempt and an "End"
// line after success, under one id of the call counter (DebugLine.h):
//
//   qint64 size = RetryGetFileSize(name, fd);   // may ask "Cannot get the file size for '...' ."
//
// Who answers: ShowServiceMsgBox goes through the route set with
// setServiceRoutes (the service module sends it to its UDialog object, which
// asks the dialog policy); without a route the question is answered Cancel,
// so a headless process fails the step instead of waiting for nobody.
//
// Paths use "/"; a file time is 100 ns since 1601-01-01 UTC; attributes are the
// POSIX permission bits. Error codes are errno values. Any thread; a routine
// blocks its thread while its question is open.

#include "updater/service/DebugLine.h"
#include "updater/service/UDialogUnit.h"

#include "platform/registry/Registry.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cerrno>
#include <functional>
#include <memory>

namespace zb::updater {

// ---- Routes ----------------------------------------------------------------

struct ServiceRoutes
{
    // The update's debug log (Put of IUDebugLog). Empty: lines are dropped.
    std::function<void(qint32 id, const QString &Name, const QString &Action, const QString &Text)> putDebugLine;
    // A standard message box (ShowMsgBox of IUDialog): the button code.
    // Empty: answered 2 (Cancel).
    std::function<int(const QString &Text, const QString &Caption, qint32 MsgType)> showMsgBox;
};
void setServiceRoutes(ServiceRoutes routes);

// Both raise what their route raises.
void PutDebugLine(qint32 id, const QString &Name, const QString &Action, const QString &Text);
int ShowServiceMsgBox(const QString &Text, const QString &Caption, qint32 MsgType);

// ---- Folders and helpers ---------------------------------------------------

// "<core>/Updates", with "<core>/Updates/Log", created on first call (creation
// errors ignored) and cached; core is the default value of
// HKEY_CURRENT_USER\Software\Zembra\Core. An empty core raises EUpdateError
// (the folders would otherwise land in the working folder).
QString GetUpdatesDir();
// "<Updates>/Kalumet" with its "Garbage", "History" and "Backup", on first call.
QString GetServiceDir();
// "<core>/Uninstall", read every time, nothing created.
QString GetUninstallDir();
// Forgets the cached folders (the core path changed; tests).
void resetServiceDirs();

// Empty stays empty; a path ending in "/" is unchanged; anything else gets "/".
QString AppendBackslash(const QString &path);
// Unlinks the files (no Retry, no dialog; a missing one is no error), on a
// few threads when they are many; false when any could not be deleted.
bool DeleteFilesTogether(const QStringList &files);
// Deletes every file and folder below folder, dot-files included, and with
// removeFolder the folder itself. False when the folder is missing or anything
// stayed. Symbolic links are removed, never followed. Asks nothing.
bool DeleteDirTree(const QString &folder, bool removeFolder);

struct TFileVersion
{
    quint32 dwFileVersionMS = 0;
    quint32 dwFileVersionLS = 0;
    quint32 dwProductVersionMS = 0;
    quint32 dwProductVersionLS = 0;
};
// The version of a suite binary (its compiled-in record); zeros for any other file.
TFileVersion GetFileVersionRecord(const QString &fileName);
// "%d.%d.%d.%d" of the file version's four words.
QString FormatFileVersion(const TFileVersion &v);
// (fileTime / 864,000,000,000) - 109,205 days since 1899-12-30; no time-zone shift.
double FileTimeToDateTime(qint64 fileTime);
bool SameGUID(const QUuid &a, const QUuid &b);
// errno's text; "Unknown error." for a code without one.
QString GetLastErrorText(int code);
// "HKEY_CLASSES_ROOT" .. "HKEY_CURRENT_CONFIG" for 0x80000000..0x80000005; empty otherwise.
QString RegRootName(quint32 rootKey);
// 0x80040000 | ((number + 512) & 0xFFFF).
std::int32_t ErrorCodeToHResult(int number);
// Writes ("Common", "Exception", "<number> <message>") and throws EUpdateError.
[[noreturn]] void RaiseUpdateError(const QString &message, int number);

// ---- The retry policy -------------------------------------------------------

// One routine's run: the Begin line, attempts until one succeeds or the user
// cancels, the End line. attempt answers 0 on success, else the error code
// (errno). message is the routine's question with its names filled in.
// endText: what follows the routine's name on the End line (may be empty).
void RetryCall(const QString &routine, const QString &beginArgs, const QString &message,
               const std::function<int()> &attempt, const std::function<QString()> &endText = {});

// An attempt of a system call for RetryCall: 0 when call() succeeds, else errno
// (EINTR repeats the call).
template<typename F>
int SysResult(F call)
{
    for (;;) {
        if (call())
            return 0;
        if (errno != EINTR)
            return errno ? errno : EIO;
    }
}

// ---- Files and folders ------------------------------------------------------

quint32 RetryGetFileAttributes(const QString &FileName);
void RetrySetFileAttributes(const QString &FileName, quint32 Attributes);
struct TFileTimes
{
    qint64 Creation = 0; // 0: the file system keeps none
    qint64 LastAccess = 0;
    qint64 LastWrite = 0;
};
TFileTimes RetryGetFileTime(const QString &FileName, int fd);
// Creation is not settable here and is ignored.
void RetrySetFileTime(const QString &FileName, int fd, const TFileTimes &times);
// An existing folder is success without a question.
void RetryCreateDirectory(const QString &Dir);
void RetryDeleteDirectory(const QString &Dir);
// Creates every missing ancestor, outermost first.
void RetryForceDirectories(const QString &Dir);

struct TFindData
{
    QString Name; // the entry's name, no folder
    bool IsDirectory = false;
    quint32 Attributes = 0;
    qint64 Size = 0;
    qint64 LastWrite = 0;
};
class FindState;
using FindHandle = std::shared_ptr<FindState>;
// Mask: a folder path and a last part with "*" and "?" ("*.*" and "*" match
// every name). Nothing matching is success with NothingFound set (and a null
// handle); a folder that cannot be read asks.
FindHandle RetryFindFirstFile(const QString &Mask, TFindData &Data, bool &NothingFound);
void RetryFindNextFile(const QString &Mask, const FindHandle &Handle, TFindData &Data, bool &NoMoreFiles);
void RetryFindClose(const QString &Mask, FindHandle &Handle);
// True when anything matches a name or mask; asks nothing.
bool RetryFileExists(const QString &FileName);

enum class Disposition { CreateNew, CreateAlways, OpenExisting, OpenAlways, TruncateExisting };
// Access: O_RDONLY, O_WRONLY or O_RDWR. The descriptor is close-on-exec.
int RetryCreateFile(const QString &FileName, int Access, Disposition disposition, unsigned perms = 0644);
// Reads up to Count bytes (fewer only at the end of the file).
qint64 RetryReadFile(const QString &FileName, int fd, char *Buffer, qint64 Count);
void RetryWriteFile(const QString &FileName, int fd, const char *Buffer, qint64 Count);
// The same at a file offset (pwrite; the file position stays); Offset < 0: at the position.
void RetryWriteFileAt(const QString &FileName, int fd, const char *Buffer, qint64 Count, qint64 Offset);
void RetryFlushFileBuffers(const QString &FileName, int fd);
// Sets fd to -1 on success.
void RetryCloseFile(const QString &FileName, int &fd);
qint64 RetryGetFileSize(const QString &FileName, int fd);
// Copies the rest of source to target in 32,768-byte pieces; stops at the first short read.
void RetryReadAndAppendFile(const QString &SourceName, const QString &TargetName, int Source, int Target);
// whence: SEEK_SET, SEEK_CUR or SEEK_END; answers the new position.
qint64 RetrySetFilePointer(const QString &FileName, int fd, qint64 Distance, int whence);
// Makes the file writable and deletes it; a missing file counts as deleted.
void RetryDeleteFile(const QString &FileName);
void RetryMoveFile(const QString &OldName, const QString &NewName);
// Cuts the file at the current position.
void RetrySetEndOfFile(const QString &FileName, int fd);

// ---- Registry ---------------------------------------------------------------

zb::platform::RegRoot regRootOf(quint32 rootKey); // raises for an unknown root
bool RetryRegKeyExists(quint32 Root, const QString &Key);
bool RetryRegKeyValueExists(quint32 Root, const QString &Key, const QString &ValueName);
zb::platform::RegKey RetryRegCreateKeyEx(quint32 Root, const QString &Key);
zb::platform::RegKey RetryRegOpenKeyEx(quint32 Root, const QString &Key);
zb::platform::RegKeyInfo RetryGetKeyInfo(const QString &KeyName, const zb::platform::RegKey &key);
// The value's type and size without its data (a missing value asks).
struct TRegDataInfo
{
    zb::platform::RegType type = zb::platform::RegType::None;
    qint64 size = 0;
};
TRegDataInfo RetryGetDataSizeAndType(const QString &KeyName, const zb::platform::RegKey &key,
                                     const QString &ValueName);
std::optional<zb::platform::RegRawValue> RetryGetData(const QString &KeyName, const zb::platform::RegKey &key,
                                                      const QString &ValueName);
// Releases the handle (key becomes invalid); an invalid handle asks "Cannot
// close '%s' registry key.".
void RetryRegCloseKey(const QString &KeyName, zb::platform::RegKey &key);
// Asks "Cannot write '%s' registry key." when the key is no longer in the store.
void RetryRegFlushKey(const QString &KeyName, const zb::platform::RegKey &key);
void RetryRegSetValueEx(const QString &KeyName, const zb::platform::RegKey &key, const QString &ValueName,
                        const zb::platform::RegRawValue &Value);
QStringList RetryRegEnumValue(const QString &KeyName, const zb::platform::RegKey &key);
QStringList RetryRegEnumKeyEx(const QString &KeyName, const zb::platform::RegKey &key);
// A missing key or value counts as deleted.
void RetryRegDeleteValue(quint32 Root, const QString &Key, const QString &ValueName);
void RetrySHDeleteKey(quint32 Root, const QString &Key);

// ---- Libraries and memory ---------------------------------------------------

void *RetryLoadLibrary(const QString &FileName);
void RetryFreeLibrary(const QString &FileName, void *module);
void *RetryGetProcAddress(const QString &LibraryName, void *module, const char *FunctionName);
// The module when it is loaded already; asks otherwise.
void *RetryGetModuleHandle(const QString &ModuleName);
// Memory the caller frees with free(); a failure asks "Out of memory." and Cancel raises -3.
void *RetryCoTaskMemAlloc(qint64 size);

} // namespace zb::updater

#pragma once
// The update list "<core>/Updates/update.lst" and the task lists built from it.
//
// The list is a profile file: "revision.cfg" describes the update, every
// other section is a package (its file, "PATH", "PRIO", "PACK", "UPDATE" and
// "RESTORE" command lists continued by "UPDATE_1".."UPDATE_100"). A command
// list is a sequence of commands such as
//
//   Copy("{upd}\zembrakrnl", "{app}\zembrakrnl", "2") Reg("{app}\libQorvik.so")
//
// each making one action (kinds 1-11). The actions go into four task lists:
// modules to unregister, modules to register, the update list and the restore
// list, stored as one binary block (TaskListsToData / DataToTaskLists) so that
// an interrupted update resumes with exactly the same lists.
//
// File names may use "\" or "/"; "\" becomes "/" after the macros are expanded.
// Every file an action changes must lie inside the installation folder (which
// holds the work and store folders): TConfinement refuses anything else, and
// any name with a ".." part, when the task lists are built.

#include "updater/common/OsFilter.h"
#include "updater/service/DebugLine.h"
#include "updater/service/UpdateArea.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <variant>
#include <vector>

namespace zb::platform {
class ProfileFile;
}

namespace zb::updater {

struct TUPBasicAction
{
    QString Name;
    QString URL;
    qint32 PACK = 0;
    qint32 PRIO = 0;
    QString UPDATE_MSG;
    QString PATH;
    QString UPDATE;
    QString RESTORE;
    qint64 TIMESTAMP = 0;
};

struct TUPActionReReg { QString SourceFileName, DestFileName; };
struct TUPActionReg { QString FileName; };
struct TUPActionUnReg { QString FileName; };
struct TUPActionExec { QString FileName, Params, Dir; quint8 State = 0; };
struct TUPActionCopyFile { QString SourceFileName, DestFileName; qint32 CopyMode = 0; };
struct TUPActionDeleteFiles { QString FileNameMask; bool RecurseSubDir = false, DeleteEmptyDir = false, DeleteUpperDir = false; };
struct TUPActionDeleteRegKey { quint32 RootKey = 0; QString KeyName; };
struct TUPActionDeleteRegKeyValue { quint32 RootKey = 0; QString KeyName, ValueName; };
struct TUPActionRegSetStringValue { quint32 RootKey = 0; QString KeyName, ValueName, Value; };
struct TUPActionRegSetDwordValue { quint32 RootKey = 0; QString KeyName, ValueName; quint32 Value = 0; };
struct TUPActionRegSetBinaryValue { quint32 RootKey = 0; QString KeyName, ValueName; QByteArray Value; };

// Index = Kind - 1.
using TUPActionArgs =
    std::variant<TUPActionReReg, TUPActionReg, TUPActionUnReg, TUPActionExec, TUPActionCopyFile, TUPActionDeleteFiles,
                 TUPActionDeleteRegKey, TUPActionDeleteRegKeyValue, TUPActionRegSetStringValue,
                 TUPActionRegSetDwordValue, TUPActionRegSetBinaryValue>;

struct TUPAction
{
    quint8 Kind() const { return quint8(Args.index() + 1); }
    QString ProgressMsg;
    qint32 Step = 0;
    bool Logged = false;
    TUPActionArgs Args;
};

// The five macros and their values ({cur_phase} is empty while the lists are built).
struct TMacroValues
{
    QString sys, app, tmp, upd, cur_phase;
};

// Every occurrence, without regard to case, in the order {sys} {app} {tmp} {upd} {cur_phase}.
QString ExpandMacros(const QString &text, const TMacroValues &m);
// "HKCR", "HKCU", "HKLM", "HKU", "HKCC" without regard to case; anything else HKEY_CURRENT_USER.
quint32 RootKeyFromName(const QString &name);

struct TUpdateListInfo
{
    qint32 revision = 0;
    QString revision_name;
    bool debug = false;
};

// The packages the system admits, highest "PRIO" first (stable among equals).
QList<TUPBasicAction> ParseUpdateList(const zb::platform::ProfileFile &list, const TSystemInfo &system,
                                      TUpdateListInfo *info = nullptr);

// One command off the front of list: found, the action and the rest; a text
// that is not a known command followed by "(" ends the list.
struct TCommand
{
    bool found = false;
    TUPActionArgs args;
    QString rest;
};
// debug: where the "GetCommand" Begin and End lines go (none: not written).
TCommand GetCommand(const QString &source, const QString &dest, const QString &list, const TMacroValues &m,
                    IDebugLineSink *debug = nullptr);

struct TTaskLists
{
    QStringList UnRegList;
    QStringList RegList;
    std::vector<std::shared_ptr<TUPAction>> UpdateList;
    std::vector<std::shared_ptr<TUPAction>> RestoreList;
};

// Where an update may change files: the installation folder and below, by
// real path (a folder linking outside does not count as inside), never the
// protected paths (the update's own files; see TUpdateArea), and no delete
// of the kept paths (what the next start and update need). Nor may it set or
// delete the registry values the next start and update read
// (StartAndUpdateRegistryConflict).
class TConfinement
{
public:
    explicit TConfinement(QString installDir, QStringList protectedPaths = {}, QStringList keptPaths = {});
    // Inside the installation: what an action may read or run.
    bool admits(const QString &path) const;
    // Inside and not protected: what an action may write or delete.
    bool mayChange(const QString &path) const;
    // Raises EUpdateError (-1) for a file name an action must not touch, for
    // a Delete whose mask reaches a protected or a kept path, and for a
    // registry action on what the next start and update read.
    void check(const TUPAction &action) const;

private:
    QString m_install;
    std::shared_ptr<const TUpdateArea> m_area;
};

// Builds the four lists (update pass: Logged, restore pass: not). dumpDir
// non-empty (debug mode): the passes are appended to "update.tsk" and
// "restore.tsk" there. Every action is checked against the confinement.
// Commands are read in place (no copy of the rest of a package's commands),
// so the work is linear in the list. debug: the Begin and End lines of
// "ArrToList" (each pass) and, in debug mode (dumpDir given), of
// "ProcessUPActionList" (each package and pass) and "GetCommand".
TTaskLists BuildTaskLists(const QList<TUPBasicAction> &packages, const TMacroValues &m, const TConfinement &area,
                          const QString &dumpDir = {}, IDebugLineSink *debug = nullptr);

QByteArray TaskListsToData(const TTaskLists &lists, IDebugLineSink *debug = nullptr);
// Raises EUpdateError for a block that is damaged (a length past its end, an unknown kind).
TTaskLists DataToTaskLists(const QByteArray &data, IDebugLineSink *debug = nullptr);

// The ".tsk" lines of one action.
QStringList DumpAction(const TUPAction &action);

} // namespace zb::updater

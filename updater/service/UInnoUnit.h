#pragma once
// TUInno: the files and modules that updates add, kept so that an uninstall
// removes them too. The update engine adds every destination of a logged copy
// (AddFile) and every module it registers (AddCOM); at the end of an update
// ProcessInno writes each entry that no uninstall log holds yet into
// "<core>/Uninstall/zb_unins000.dat" as a delete-file record (type 130; extra
// data 0 a file, 16 a module, 64 a type library, ".TLB" in that case).
//
// The two lists are process-wide, case-insensitive and without duplicates;
// each change saves the list's comma text as a string backup recorded in its
// history group, and the first object of a process loads them back. The
// removals ProcessInno makes (names the installer's own log or an earlier run
// already holds) stay in memory only.
//
// Errors: EUpdateError. One cross-process lock serialises adds, loading and
// ProcessInno.

#include "updater/service/DebugLine.h"
#include "updater/service/Kalumet_TLB.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

namespace zb::updater {

using Kalumet_TLB::CLASS_UInno;
// {74FDFE03-B649-4E6D-B46D-258E8E1DE17E}, {39C9DB97-4FB6-4503-B370-6F7FA902A17D}
inline constexpr QUuid FileListGroupID{0x74FDFE03, 0xB649, 0x4E6D, 0xB4, 0x6D, 0x25, 0x8E, 0x8E, 0x1D, 0xE1, 0x7E};
inline constexpr QUuid COMListGroupID{0x39C9DB97, 0x4FB6, 0x4503, 0xB3, 0x70, 0x6F, 0x7F, 0xA9, 0x02, 0xA1, 0x7D};

class TUInno
{
public:
    TUInno(const QString &serviceDir, const QString &uninstallDir);
    void setDebugLog(IDebugLineSink *log) { m_debug = log; }

    void AddFile(const QString &FileName);
    // AddFile of each name, with one saved list for all of them.
    void AddFiles(const QStringList &FileNames);
    void AddCOM(const QString &FileName);
    QString GetFileList() const;
    QString GetCOMList() const;
    // Raises when "unins000.dat" is missing or damaged, or "zb_unins000.dat" is damaged.
    void ProcessInno();

    // Forgets the lists of this process (as when the library is unloaded).
    static void forgetLists();

private:
    void add(bool com, const QStringList &names);
    QString m_service;
    QString m_uninstall;
    IDebugLineSink *m_debug = nullptr;
};

} // namespace zb::updater

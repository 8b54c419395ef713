#pragma once
// TUMacro: named text values for the update service's clients. A temporary
// macro lives while the library stays loaded in the process; a permanent one
// is saved after every change and comes back at the next load.
//
//   TUMacro m(serviceDir);
//   m.SetMacro("{app}", "/opt/zembra", false);   // temporary
//   m.SetMacro("{last}", "7.0.1", true);          // permanent
//   m.GetMacro("{APP}");                          // "/opt/zembra": names ignore case
//   m.SetMacro("{app}", "", false);               // an empty value deletes
//
// The lists are process-wide, shared by every TUMacro of the process; the
// permanent list is read from the history once per load (unloadLibrary ends a
// load). Saving: the permanent list's comma text as a string backup whose
// DataID becomes the newest record of the history group MacroGroupID.
// A name is never empty and never holds "=" (the line form is name=value).
// Errors: EUpdateError; the lists keep a change whose save failed.
// Any thread: one process-wide mutex guards the lists.

#include "updater/service/DebugLine.h"
#include "updater/service/Kalumet_TLB.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

namespace zb::updater {

using Kalumet_TLB::CLASS_UMacro;
// {70AAF780-19EE-4A35-B10C-317C985CC6E7}
inline const QUuid MacroGroupID{0x70AAF780, 0x19EE, 0x4A35, 0xB1, 0x0C, 0x31, 0x7C, 0x98, 0x5C, 0xC6, 0xE7};

class TUMacro
{
public:
    // Loads the permanent macros when this is the first object since the load.
    explicit TUMacro(const QString &serviceDir);

    // Where the operations (and the backups and history records they save)
    // write their debug-log lines (not owned; may be null).
    void setDebugLog(IDebugLineSink *log) { m_debug = log; }

    QString GetMacro(const QString &Name) const;
    void SetMacro(const QString &Name, const QString &Value, bool Permanent);
    void DelMacro(const QString &Name);
    bool MacroExists(const QString &Name) const;

    // The library's unload: both lists go; the next object loads the permanent ones again.
    static void unloadLibrary();

    // Lines joined by commas; a line holding a character up to the blank, a
    // comma or a double quote is quoted, with its double quotes doubled.

private:
    void save();

    QString m_serviceDir;
    IDebugLineSink *m_debug = nullptr;
};

} // namespace zb::updater

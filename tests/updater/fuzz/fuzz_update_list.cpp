// The update list and its commands on any bytes, as the update engine reads
// a downloaded list: the packages and their continuation keys, the commands
// of each package made into task lists inside an installation folder that
// confines them, the task lists' stored block and back, and the block
// reader on the raw bytes (a damaged block raises, never crashes).
#include "platform/text/ProfileFile.h"
#include "updater/common/OsFilter.h"
#include "updater/engine/UpdateList.h"
#include "updater/service/UpdateError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zb::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    zb::platform::ProfileFile list;
    list.LoadFromText(text);
    TUpdateListInfo info;
    TSystemInfo system;
    system.Platform = TOsPlatform::NT;
    system.Major = 5;
    system.Minor = 1;
    const QList<TUPBasicAction> packages = ParseUpdateList(list, system, &info);
    TMacroValues m;
    m.app = QStringLiteral("/nonexistent/zembra-fuzz/app");
    m.upd = m.app + QStringLiteral("/Updates/Strovin");
    m.sys = QStringLiteral("/usr/lib");
    m.tmp = QStringLiteral("/tmp");
    try {
        const TTaskLists lists = BuildTaskLists(packages, m, TConfinement(m.app, {m.app + QStringLiteral("/Updates")}),
                                                QString());
        const QByteArray block = TaskListsToData(lists);
        const TTaskLists back = DataToTaskLists(block);
        if (back.UpdateList.size() != lists.UpdateList.size() || back.RestoreList.size() != lists.RestoreList.size()
            || back.RegList != lists.RegList || back.UnRegList != lists.UnRegList)
            std::abort(); // the stored block must give back what was stored
        for (const auto &a : lists.UpdateList)
            (void)DumpAction(*a);
    } catch (const EUpdateError &) {
        // a command outside the installation: refused
    }
    // One command line as a package's UPDATE value.
    TCommand c = GetCommand(QStringLiteral("/src"), QStringLiteral("/dst"), text, m);
    if (c.found && c.rest.size() >= text.size())
        std::abort(); // each command read consumes input
    (void)ExpandMacros(text, m);
    try {
        (void)DataToTaskLists(bytes);
    } catch (const EUpdateError &) {
    }
    return 0;
}

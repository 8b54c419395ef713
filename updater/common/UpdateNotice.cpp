#include "updater/common/UpdateNotice.h"

#include "components/Quibb/MessageJournal.h"
#include "platform/text/DateTime.h"

#include <QtCore/QDateTime>

namespace zb::updater {

bool WriteMessageLog(const QString &coreFolder, const QString &text)
{
    if (coreFolder.isEmpty())
        return false;
    try {
        const QString head = zb::platform::formatDateTime(QStringLiteral("dd\".\"mm\".\"yyyy hh:nn:ss"),
                                                          QDateTime::currentDateTime())
                             + QStringLiteral("  [Error]  ");
        return quibb::TMessageJournal(coreFolder).Append(head, MessageLogSource, QString(), text);
    } catch (...) {
        return false;
    }
}

} // namespace zb::updater

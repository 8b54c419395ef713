// Test child: runs one journal operation and kills itself with SIGKILL when
// the step named by ZB_JOURNAL_KILL_AT is reached (the n-th time with
// ZB_JOURNAL_KILL_AT=step@n). Exit 0 when the operation ends, 2 on an error.
//
//   zbjournalchild put <serviceDir> <code>
//   zbjournalchild rollback <serviceDir> <undoneFile>
//   zbjournalchild hdrop <serviceDir> <groupId>       (history: DeleteLastRecord)
//   zbjournalchild debuglog <logFile> <lines> <tag>  (debug log: that many Puts)
// Undo handler: appends "<code>\n" to undoneFile.

#include "updater/service/CrashPoint.h"
#include "updater/service/UDebugLogUnit.h"
#include "updater/service/UHistoryUnit.h"
#include "updater/service/UTransactionLogUnit.h"
#include "updater/service/UpdateError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <csignal>
#include <cstdio>
#include <cstring>

using namespace zb::updater;

namespace {

QByteArray g_step;
int g_hitsLeft = 1;

void killAt(const char *step)
{
    if (g_step == step && --g_hitsLeft == 0)
        std::raise(SIGKILL);
}

class AppendingUndo final : public IUCanRollback
{
public:
    explicit AppendingUndo(QString file) : m_file(std::move(file)) {}
    void Rollback(qint32 code, const QUuid &) override
    {
        QFile f(m_file);
        if (!f.open(QIODevice::Append))
            throw EUpdateError(QStringLiteral("cannot open ") + m_file, -1);
        f.write(QByteArray::number(code) + '\n');
        f.close();
    }

private:
    QString m_file;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray spec = qgetenv("ZB_JOURNAL_KILL_AT");
    const qsizetype at = spec.indexOf('@');
    g_step = at < 0 ? spec : spec.left(at);
    g_hitsLeft = at < 0 ? 1 : spec.mid(at + 1).toInt();
    if (!g_step.isEmpty())
        setCrashHook(killAt);
    if (argc < 4)
        return 2;
    const QString op = QString::fromLocal8Bit(argv[1]);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    try {
        if (op == QLatin1String("put")) {
            TUTransactionLog log(dir, {});
            log.Put(QUuid(QStringLiteral("{11111111-2222-3333-4444-555555555555}")), std::atoi(argv[3]),
                    QUuid::createUuid());
        } else if (op == QLatin1String("rollback")) {
            auto undo = std::make_shared<AppendingUndo>(QString::fromLocal8Bit(argv[3]));
            TUTransactionLog log(dir, [undo](const QUuid &) { return undo; });
            QUuid cp;
            log.Rollback(false, cp);
        } else if (op == QLatin1String("debuglog") && argc > 4) {
            TUDebugLog log(dir);
            const QString tag = QString::fromLocal8Bit(argv[4]);
            for (int i = 0, n = std::atoi(argv[3]); i < n; ++i)
                log.Put(i, tag, QStringLiteral("Begin"), QStringLiteral("line %1 of %2 %3").arg(i).arg(tag, QString(40, u'x')));
        } else if (op == QLatin1String("hdrop")) {
            TUHistory(dir).DeleteLastRecord(QUuid(QString::fromLocal8Bit(argv[3])));
        } else {
            return 2;
        }
    } catch (const EUpdateError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}

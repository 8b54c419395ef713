/*
 * Checks the debug lines that the transaction log, the macros and the history write to a sink
 * attached with setDebugLog. Each test gets a fresh temporary service folder and a sink that keeps
 * the lines in memory, runs an operation and compares the recorded texts. A call writes a Begin
 * line and, in the cases that reach it, an End line with the same id, with the lines of nested
 * calls between them. Tests that check several operations clear the sink in between, so one
 * comparison never sees the lines of an earlier call.
 */
#include "updater/service/UBackupUnit.h"
#include "updater/service/UHistoryUnit.h"
#include "updater/service/UMacroUnit.h"
#include "updater/service/UTransactionLogUnit.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::updater;

namespace {

struct Line
{
    qint32 id;
    QString name, action, text;
};

class RecordingSink final : public IDebugLineSink
{
public:
    QList<Line> lines;
    void Put(qint32 id, const QString &Name, const QString &Action, const QString &Text) override
    {
        lines.append({id, Name, Action, Text});
    }
    // "Action Text" of every line, in order.
    QStringList texts() const
    {
        // Ids are left out, so the comparisons do not depend on how they are numbered; tests that
        // care read lines directly.
        QStringList out;
        for (const Line &l : lines)
            out.append(l.name + QLatin1Char(' ') + l.action + QLatin1Char(' ') + l.text);
        return out;
    }
};

class DebugLinesTest : public ::testing::Test
{
protected:
    QTemporaryDir m_service;
    RecordingSink m_sink;
    // TearDown runs before the fixture's members are destroyed, so the unload happens while the
    // service folder still exists.
    void TearDown() override { TUMacro::unloadLibrary(); }
};

TEST_F(DebugLinesTest, TransactionLogPairsShareTheirId)
{
    TUTransactionLog log(m_service.path(), {});
    log.setDebugLog(&m_sink);
    const QUuid cp(QStringLiteral("{00000000-0000-0000-0000-0000000000AB}"));
    log.PutCheckPoint(cp);
    const QString g = guidText(cp);
    EXPECT_EQ(m_sink.texts(), (QStringList{
                                  QStringLiteral("UTransactionLog Begin PutCheckPoint ") + g,
                                  QStringLiteral("UTransactionLog Begin Put {B3CD28D1-2FA0-41C6-9A22-4C2E652E4A12} 0 ") + g,
                                  QStringLiteral("UTransactionLog Begin CheckBkp 1"),
                                  QStringLiteral("UTransactionLog End CheckBkp"),
                                  QStringLiteral("UTransactionLog End Put"),
                                  QStringLiteral("UTransactionLog End PutCheckPoint"),
                              }));
    // PutCheckPoint calls Put, which calls CheckBkp, so the six lines nest and pair up from
    // outside in: 0 with 5, 1 with 4, 2 with 3.
    const auto &l = m_sink.lines;
    EXPECT_EQ(l[0].id, l[5].id);
    EXPECT_EQ(l[1].id, l[4].id);
    EXPECT_EQ(l[2].id, l[3].id);
    EXPECT_LT(l[0].id, l[1].id);

    m_sink.lines.clear();
    QUuid out;
    log.Rollback(true, out);
    // The flag true is written as -1, as for SetMacro below.
    EXPECT_EQ(m_sink.texts().first(), QStringLiteral("UTransactionLog Begin Rollback -1"));
    EXPECT_EQ(m_sink.texts().last(), QStringLiteral("UTransactionLog End Rollback ") + g);

    // Without a log file the walk writes no "End" line.
    TUTransactionLog empty(m_service.path() + QStringLiteral("/other"), {});
    empty.setDebugLog(&m_sink);
    m_sink.lines.clear();
    empty.Rollback(false, out);
    EXPECT_FALSE(m_sink.texts().join(QLatin1Char('\n')).contains(QStringLiteral("End Rollback")));
}

TEST_F(DebugLinesTest, MacroAndItsSavesAreLogged)
{
    TUMacro m(m_service.path());
    m.setDebugLog(&m_sink);
    m.SetMacro(QStringLiteral("{app}"), QStringLiteral("/opt"), true);
    const QStringList set = m_sink.texts();
    EXPECT_EQ(set.first(), QStringLiteral("UMacro Begin SetMacro {app} /opt -1"));
    EXPECT_EQ(set.last(), QStringLiteral("UMacro End SetMacro"));
    EXPECT_TRUE(set.contains(QStringLiteral("UBackup Begin BackupString {app}=/opt")));
    m_sink.lines.clear();
    // The macro was set as {app}: the lookup ignores case, while the line shows the name as the
    // caller wrote it.
    m.GetMacro(QStringLiteral("{APP}"));
    m.MacroExists(QStringLiteral("{none}"));
    EXPECT_EQ(m_sink.texts(), (QStringList{QStringLiteral("UMacro Begin GetMacro {APP}"),
                                           QStringLiteral("UMacro End GetMacro /opt"),
                                           QStringLiteral("UMacro Begin MacroExists {none}"),
                                           QStringLiteral("UMacro End MacroExists 0")}));
}

TEST_F(DebugLinesTest, HistoryGetOnAnEmptyGroupWritesNoEnd)
{
    TUHistory h(m_service.path());
    h.setDebugLog(&m_sink);
    const QUuid g(QStringLiteral("{74FDFE03-B649-4E6D-B46D-258E8E1DE17E}"));
    qint32 code = 0;
    QUuid data;
    bool none = false;
    // Get stops after its backup check when the group has no entry, so only the nested CheckBkp
    // has an End line.
    h.Get(g, code, data, none);
    EXPECT_EQ(m_sink.texts(), (QStringList{QStringLiteral("UHistory Begin Get {74FDFE03-B649-4E6D-B46D-258E8E1DE17E}"),
                                           QStringLiteral("UHistory Begin CheckBkp {74FDFE03-B649-4E6D-B46D-258E8E1DE17E} 0"),
                                           QStringLiteral("UHistory End CheckBkp")}));
}

} // namespace

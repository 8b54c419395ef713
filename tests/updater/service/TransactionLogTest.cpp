#include "tests/updater/service/JournalChildRunner.h"
#include "updater/service/ServiceFiles.h"
#include "updater/service/UTransactionLogUnit.h"
#include "updater/service/UpdateError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace zb::updater;

namespace {

const QUuid kOwner(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));

// Undo handler that records the codes it was handed, in a file (shared with the child).
class AppendingUndo final : public IUCanRollback
{
public:
    explicit AppendingUndo(QString file) : m_file(std::move(file)) {}
    void Rollback(qint32 code, const QUuid &) override
    {
        QFile f(m_file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray::number(code) + '\n');
    }

private:
    QString m_file;
};

class TransactionLogTest : public ::testing::Test
{
protected:
    QTemporaryDir m_dir;
    QString dir() const { return m_dir.path(); }
    QString prt() const { return dir() + QStringLiteral("/update.prt"); }
    QString undoneFile() const { return dir() + QStringLiteral("/undone.txt"); }
    QString journal() const { return dir() + QStringLiteral("/Journal/update.prt.jnl"); }

    UndoResolver appending() const
    {
        auto undo = std::make_shared<AppendingUndo>(undoneFile());
        return [undo](const QUuid &) { return undo; };
    }

    void writeLog(const QList<TLogRecord> &recs) const
    {
        QFile f(prt());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const TLogRecord &r : recs)
            f.write(r.toBytes());
    }
    static QList<TLogRecord> plainRecords(int n)
    {
        QList<TLogRecord> out;
        for (int i = 1; i <= n; ++i)
            out.append(TLogRecord{kOwner, i, QUuid::createUuid()});
        return out;
    }
    QList<TLogRecord> readLog() const
    {
        QList<TLogRecord> out;
        QFile f(prt());
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QByteArray all = f.readAll();
        EXPECT_EQ(all.size() % kLogRecordSize, 0);
        for (qsizetype i = 0; i + kLogRecordSize <= all.size(); i += kLogRecordSize)
            out.append(TLogRecord::fromBytes(all, i));
        return out;
    }
    QList<int> undone() const
    {
        QList<int> out;
        QFile f(undoneFile());
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    out.append(line.toInt());
        return out;
    }
    bool runChildKilledAt(const QStringList &args, const QString &killAt) const
    {
        return runJournalChild(args, killAt);
    }
    void expectNoCompanions() const
    {
        EXPECT_FALSE(QFile::exists(prt() + QStringLiteral(".bkp")));
        EXPECT_FALSE(QFile::exists(prt() + QStringLiteral(".undo")));
        EXPECT_FALSE(QFile::exists(journal() + QStringLiteral(".$$$")));
    }
};

TEST_F(TransactionLogTest, RecordIsThirtySixLittleEndianBytes)
{
    const TLogRecord rec{QUuid(QStringLiteral("{01020304-0506-0708-090A-0B0C0D0E0F10}")), 0x11223344,
                         CLASS_UTransactionLog};
    const QByteArray b = rec.toBytes();
    ASSERT_EQ(b.size(), 36);
    EXPECT_EQ(b.left(8).toHex(), QByteArray("0403020106050807"));
    EXPECT_EQ(b.mid(8, 8).toHex(), QByteArray("090a0b0c0d0e0f10"));
    EXPECT_EQ(b.mid(16, 4).toHex(), QByteArray("44332211"));
    EXPECT_EQ(TLogRecord::fromBytes(b), rec);
    EXPECT_EQ(guidText(CLASS_UTransactionLog), QStringLiteral("{B3CD28D1-2FA0-41C6-9A22-4C2E652E4A12}"));
}

TEST_F(TransactionLogTest, PutAppendsAndLeavesNoImage)
{
    TUTransactionLog log(dir(), {});
    const QUuid a = QUuid::createUuid(), cp = QUuid::createUuid();
    log.Put(kOwner, 7, a);
    log.PutCheckPoint(cp);
    log.PutCheckPoint(cp); // check points are not de-duplicated
    const QList<TLogRecord> recs = readLog();
    ASSERT_EQ(recs.size(), 3);
    EXPECT_EQ(recs[0], (TLogRecord{kOwner, 7, a}));
    EXPECT_TRUE(TUTransactionLog::isCheckPoint(recs[1]));
    EXPECT_EQ(recs[2].DataID, cp);
    expectNoCompanions();
}

struct CheckPointCase
{
    const char *name;
    QList<int> layout; // 0: a check point, n > 0: a plain record with code n
    bool onlyToCheckPoint;
    QList<int> expectUndone;
    int expectRemaining;
    int expectCheckPointIndex; // index in layout of the check point returned, -1: none
};

class RollbackWalk : public TransactionLogTest, public ::testing::WithParamInterface<CheckPointCase>
{
};

TEST_P(RollbackWalk, UndoesNewestFirstAndStopsAtCheckPoints)
{
    const CheckPointCase &c = GetParam();
    QList<TLogRecord> recs;
    for (int v : c.layout)
        recs.append(v == 0 ? TLogRecord{CLASS_UTransactionLog, 0, QUuid::createUuid()}
                           : TLogRecord{kOwner, v, QUuid::createUuid()});
    writeLog(recs);
    TUTransactionLog log(dir(), appending());
    const QUuid passedIn = QUuid::createUuid();
    QUuid cp = passedIn;
    log.Rollback(c.onlyToCheckPoint, cp);
    EXPECT_EQ(undone(), c.expectUndone);
    EXPECT_EQ(readLog(), recs.mid(0, c.expectRemaining));
    EXPECT_EQ(cp, c.expectCheckPointIndex < 0 ? passedIn : recs[c.expectCheckPointIndex].DataID);
    EXPECT_EQ(QFile::exists(prt()), c.expectRemaining > 0);
    expectNoCompanions();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RollbackWalk,
    ::testing::Values(CheckPointCase{"NewestIsCheckPoint", {1, 2, 0}, true, {}, 3, 2},
                      CheckPointCase{"NoCheckPointUndoesAll", {1, 2, 3}, true, {3, 2, 1}, 0, -1},
                      CheckPointCase{"StopsAtNewerOfTwo", {1, 0, 2, 0, 3}, true, {3}, 4, 3},
                      CheckPointCase{"FullWalkRemovesCheckPoints", {1, 0, 2, 0, 3}, false, {3, 2, 1}, 0, -1},
                      CheckPointCase{"EmptyLog", {}, false, {}, 0, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TransactionLogTest, SecondWalkToCheckPointStopsThereAgain)
{
    writeLog({TLogRecord{kOwner, 1, QUuid::createUuid()}, TLogRecord{CLASS_UTransactionLog, 0, QUuid::createUuid()}});
    TUTransactionLog log(dir(), appending());
    QUuid a, b;
    log.Rollback(true, a);
    log.Rollback(true, b);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a.isNull());
    EXPECT_EQ(readLog().size(), 2);
    EXPECT_TRUE(undone().isEmpty());
}

TEST_F(TransactionLogTest, FailingOrMissingHandlerKeepsTheRecord)
{
    const QList<TLogRecord> recs = plainRecords(3);
    struct Failing final : IUCanRollback
    {
        void Rollback(qint32, const QUuid &) override { throw EUpdateError(QStringLiteral("refused"), 5); }
    };
    for (const UndoResolver &resolver :
         {UndoResolver{[](const QUuid &) { return std::make_shared<Failing>(); }},
          UndoResolver{[](const QUuid &) { return std::shared_ptr<IUCanRollback>(); }}}) {
        writeLog(recs);
        TUTransactionLog log(dir(), resolver);
        QUuid cp;
        EXPECT_THROW(log.Rollback(false, cp), EUpdateError);
        TUTransactionLog(dir(), {}).Recover();
        EXPECT_EQ(readLog(), recs);
        expectNoCompanions();
    }
}

// A handler that writes to the log on the walk's own thread would wait forever
// for the lock the walk holds: it fails at once, and the record stays.
TEST_F(TransactionLogTest, HandlerWritingToTheLogFailsInsteadOfHanging)
{
    const QList<TLogRecord> recs = plainRecords(2);
    writeLog(recs);
    struct Reentrant final : IUCanRollback
    {
        QString dir;
        void Rollback(qint32, const QUuid &) override { TUTransactionLog(dir, {}).Put(kOwner, 99, QUuid()); }
    };
    auto handler = std::make_shared<Reentrant>();
    handler->dir = dir();
    TUTransactionLog log(dir(), [handler](const QUuid &) { return handler; });
    QUuid cp;
    try {
        log.Rollback(false, cp);
        ADD_FAILURE() << "re-entry was not refused";
    } catch (const EUpdateError &e) {
        EXPECT_EQ(e.code(), -1);
        EXPECT_EQ(static_cast<quint32>(e.hresult()), 0x800401FFu);
    }
    TUTransactionLog(dir(), {}).Recover();
    EXPECT_EQ(readLog(), recs);
}

TEST_F(TransactionLogTest, EmptyImageMeansNoLogBefore)
{
    writeLog(plainRecords(2));
    createEmptyFile(prt() + QStringLiteral(".bkp"));
    TUTransactionLog(dir(), {}).Recover();
    EXPECT_FALSE(QFile::exists(prt()));
    expectNoCompanions();
}

// Files this protocol did not write: a torn tail is no record; an undo note
// that does not describe the log as it stands cuts nothing.
TEST_F(TransactionLogTest, ForeignTailsAndStaleNotesAreDropped)
{
    const QList<TLogRecord> recs = plainRecords(3);
    writeLog(recs);
    {
        QFile f(prt());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(20, 'x'));
    }
    QByteArray note = recs[2].toBytes();
    note.append(QByteArray::fromHex("4800000000000000")); // size 72: the log had two records then
    {
        QFile f(prt() + QStringLiteral(".undo"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(note);
    }
    TUTransactionLog(dir(), {}).Recover();
    EXPECT_EQ(readLog(), recs);
    expectNoCompanions();
}

// Writers in other processes and on other threads share the one lock: every
// append lands whole and none is lost.
TEST_F(TransactionLogTest, ConcurrentWritersKeepEveryRecord)
{
    constexpr int kChildren = 6, kThreads = 4, kPerThread = 25;
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < kChildren; ++i) {
        children.push_back(std::make_unique<QProcess>());
        children.back()->start(QStringLiteral(ZB_BIN_DIR "/zbjournalchild"),
                               {QStringLiteral("put"), dir(), QString::number(1000 + i)});
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            TUTransactionLog log(dir(), {});
            for (int i = 0; i < kPerThread; ++i)
                log.Put(kOwner, t, QUuid::createUuid());
        });
    for (std::thread &t : threads)
        t.join();
    for (auto &c : children) {
        ASSERT_TRUE(c->waitForFinished(60000));
        EXPECT_EQ(c->exitCode(), 0);
    }
    QMap<int, int> counts;
    for (const TLogRecord &r : readLog())
        ++counts[r.code];
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(counts.value(t), kPerThread);
    for (int i = 0; i < kChildren; ++i)
        EXPECT_EQ(counts.value(1000 + i), 1);
    expectNoCompanions();
}

TEST_F(TransactionLogTest, ALogKeptOpenSeesWhatAnotherProcessChangedOrLeftHalfDone)
{
    // This process keeps the log open and its state known between Puts; a
    // child's Put between two of them, whole or cut off, must be seen.
    const struct
    {
        const char *killAt; // "" the child's Put ends
        bool childRecordStays;
    } cases[] = {{"", true}, {"frame.payload", false}, {"frame.written", true}, {"append.partial", true}};
    TUTransactionLog log(dir(), {});
    QList<int> expected;
    int code = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.killAt);
        log.Put(kOwner, ++code, QUuid::createUuid());
        expected << code;
        const int child = 1000 + code;
        EXPECT_EQ(runChildKilledAt({QStringLiteral("put"), dir(), QString::number(child)}, c.killAt), *c.killAt != 0);
        if (c.childRecordStays)
            expected << child;
        log.Put(kOwner, ++code, QUuid::createUuid());
        expected << code;
        QList<int> codes;
        for (const TLogRecord &r : readLog())
            codes << r.code;
        EXPECT_EQ(codes, expected);
    }
    expectNoCompanions();
}

// ---- The crash matrix: a child kills itself (SIGKILL) at a named step. ----

struct CrashCase
{
    const char *name;
    const char *killAt;
    int recordsBefore;
    bool changeSurvives; // the state after recovery is the one after the change
    int checkPointAfter = 0; // rollback cases: a check point above this many records (0: none)
    int undoneAgain = 0; // rollback cases: the code whose undo ran and must run again (0: none)
};

void PrintTo(const CrashCase &c, std::ostream *os)
{
    *os << c.name << " (" << c.killAt << ")";
}

class AppendCrash : public TransactionLogTest, public ::testing::WithParamInterface<CrashCase>
{
};

TEST_P(AppendCrash, RecoveryLeavesWholeRecordsAndNoImage)
{
    const CrashCase &c = GetParam();
    const QList<TLogRecord> before = plainRecords(c.recordsBefore);
    if (!before.isEmpty())
        writeLog(before);
    ASSERT_TRUE(runChildKilledAt({QStringLiteral("put"), dir(), QStringLiteral("77")}, QString::fromLatin1(c.killAt)))
        << "the child never reached " << c.killAt;
    TUTransactionLog log(dir(), {});
    log.Recover();
    const QList<TLogRecord> after = readLog();
    if (c.changeSurvives) {
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(after.mid(0, before.size()), before);
        EXPECT_EQ(after.last().code, 77);
    } else {
        EXPECT_EQ(after, before);
    }
    expectNoCompanions();
    // The recovered log takes the next append normally.
    log.Put(kOwner, 78, QUuid());
    EXPECT_EQ(readLog().size(), after.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, AppendCrash,
    ::testing::Values(CrashCase{"FirstJournalNotYetInPlace", "journal.written", 0, false},
                      CrashCase{"JournalBegunOverForeignLog", "journal.begun", 3, false},
                      CrashCase{"TornInFrameLength", "frame.length", 3, false},
                      CrashCase{"TornInFrameCrc", "frame.crc", 3, false},
                      CrashCase{"TornInFramePayload", "frame.payload", 3, false},
                      CrashCase{"FrameWrittenNotSynced", "frame.written", 3, true},
                      CrashCase{"FrameSynced", "frame.done", 3, true},
                      CrashCase{"HalfARecordWritten", "append.partial", 3, true},
                      CrashCase{"AfterAppend", "append.written", 3, true},
                      CrashCase{"FirstPutHalfWritten", "append.partial", 0, true}),
    [](const auto &info) { return std::string(info.param.name); });

class RollbackCrash : public TransactionLogTest, public ::testing::WithParamInterface<CrashCase>
{
};

TEST_P(RollbackCrash, EveryRecordIsUndoneOnceOrItsUndoRepeated)
{
    const CrashCase &c = GetParam();
    QList<TLogRecord> recs = plainRecords(c.recordsBefore);
    if (c.checkPointAfter > 0)
        recs.insert(c.checkPointAfter, TLogRecord{CLASS_UTransactionLog, 0, QUuid::createUuid()});
    writeLog(recs);
    ASSERT_TRUE(runChildKilledAt({QStringLiteral("rollback"), dir(), undoneFile()}, QString::fromLatin1(c.killAt)))
        << "the child never reached " << c.killAt;
    {
        TUTransactionLog(dir(), {}).Recover();
        if (QFile::exists(prt())) {
            EXPECT_EQ(fileSizeOf(prt()) % kLogRecordSize, 0);
        }
        expectNoCompanions();
    }
    TUTransactionLog log(dir(), appending());
    QUuid cp;
    // The child walks the whole log; here the walk may stop at the check point,
    // which keeps a long log's test short.
    log.Rollback(c.checkPointAfter > 0, cp);
    QList<int> expected;
    for (int code = c.recordsBefore; code > c.checkPointAfter; --code) {
        expected.append(code);
        // Killed after the undo, before its drop was written whole: undone again.
        if (code == c.undoneAgain)
            expected.append(code);
    }
    EXPECT_EQ(undone(), expected);
    EXPECT_EQ(readLog(), recs.mid(0, c.checkPointAfter > 0 ? c.checkPointAfter + 1 : 0));
    expectNoCompanions();
    if (c.checkPointAfter == 0) {
        EXPECT_FALSE(QFile::exists(journal()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, RollbackCrash,
    ::testing::Values(CrashCase{"FirstJournalBegun", "journal.begun", 4, false, 0, 4},
                      CrashCase{"FirstDropTornInLength", "frame.length", 4, false, 0, 4},
                      CrashCase{"SecondDropTornInCrc", "frame.crc@2", 4, false, 0, 3},
                      CrashCase{"ThirdDropTornInPayload", "frame.payload@3", 4, false, 0, 2},
                      CrashCase{"DropWrittenNotSynced", "frame.written@2", 4, false},
                      CrashCase{"DropSyncedLogNotCut", "frame.done@3", 4, false},
                      CrashCase{"AfterTruncation", "truncate.done@2", 4, false},
                      CrashCase{"BetweenPasses", "undo.passdone@2", 4, false},
                      CrashCase{"LastRecordGoneJournalLeft", "empty.deleted", 4, false},
                      CrashCase{"LongLog", "undo.passdone@3", 1000, false, 995},
                      // The journal is begun afresh after kMaxJournalFrames frames: in the 512th pass.
                      CrashCase{"JournalRestartedInWalk", "journal.begun@2", 600, false, 0, 89},
                      CrashCase{"DropAfterJournalRestart", "frame.done@512", 600, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A second crash while recovering from the first still recovers: a
// before-image of an earlier version (the log deleted, the image not yet put
// back), and a replay of the journal cut short.
TEST_F(TransactionLogTest, CrashDuringRecoveryRecoversAgain)
{
    const QList<TLogRecord> before = plainRecords(5);
    writeLog(before);
    QFile::copy(prt(), prt() + QStringLiteral(".bkp"));
    writeLog(before.mid(0, 2));
    ASSERT_TRUE(runChildKilledAt({QStringLiteral("put"), dir(), QStringLiteral("9")}, QStringLiteral("recover.deleted")));
    EXPECT_FALSE(QFile::exists(prt()));
    TUTransactionLog(dir(), {}).Recover();
    EXPECT_EQ(readLog(), before);
    expectNoCompanions();

    ASSERT_TRUE(runChildKilledAt({QStringLiteral("put"), dir(), QStringLiteral("10")}, QStringLiteral("append.partial")));
    ASSERT_TRUE(runChildKilledAt({QStringLiteral("put"), dir(), QStringLiteral("11")}, QStringLiteral("recover.replayed")));
    TUTransactionLog(dir(), {}).Recover();
    const QList<TLogRecord> after = readLog();
    ASSERT_EQ(after.size(), 6);
    EXPECT_EQ(after.mid(0, 5), before);
    EXPECT_EQ(after.last().code, 10);
}

// The journal beside the log: reading stops at the first frame that is not
// whole and sound, and the log is what the frames before it make of it.
struct DamageCase
{
    const char *name;
    int frame;  // 0 is the base frame
    int offset; // in the frame: 0-3 length, 4-7 CRC, 8-55 payload
    int recordsLeft;
};

void PrintTo(const DamageCase &c, std::ostream *os)
{
    *os << c.name;
}

class JournalDamage : public TransactionLogTest, public ::testing::WithParamInterface<DamageCase>
{
};

TEST_P(JournalDamage, ReadingStopsAtTheFirstBadFrame)
{
    const DamageCase &c = GetParam();
    const QList<TLogRecord> recs = plainRecords(4);
    {
        TUTransactionLog log(dir(), {});
        for (const TLogRecord &r : recs)
            log.Put(r.id, r.code, r.DataID);
    }
    const QString jnl = journal();
    ASSERT_EQ(fileSizeOf(jnl), 5 * kJournalFrameSize);
    {
        QFile f(jnl);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(c.frame * kJournalFrameSize + c.offset);
        const char b = f.peek(1).at(0);
        f.write(QByteArray(1, char(b ^ 0x5A)));
    }
    TUTransactionLog(dir(), {}).Recover();
    EXPECT_EQ(readLog(), recs.mid(0, c.recordsLeft));
    if (c.frame > 0) {
        EXPECT_EQ(fileSizeOf(jnl), c.frame * kJournalFrameSize);
    }
    // The log goes on from there.
    TUTransactionLog(dir(), {}).Put(kOwner, 99, QUuid());
    EXPECT_EQ(readLog().size(), c.recordsLeft + 1);
}

INSTANTIATE_TEST_SUITE_P(Matrix, JournalDamage,
                         ::testing::Values(DamageCase{"LastFrameLength", 4, 1, 3},
                                           DamageCase{"LastFrameCrc", 4, 6, 3},
                                           DamageCase{"LastFrameRecord", 4, 40, 3},
                                           DamageCase{"SecondFrameKind", 2, 8, 1},
                                           DamageCase{"SecondFrameSize", 2, 12, 1},
                                           // A damaged base: the journal is no journal of ours; the log stands alone.
                                           DamageCase{"BaseFrame", 0, 9, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

// A frame that does not follow its predecessor (a drop of another record than
// the newest, a size that skips) ends the journal as a bad CRC does.
TEST_F(TransactionLogTest, FramesThatDoNotFollowAreCut)
{
    const QList<TLogRecord> recs = plainRecords(3);
    {
        TUTransactionLog log(dir(), {});
        for (const TLogRecord &r : recs)
            log.Put(r.id, r.code, r.DataID);
    }
    const QString jnl = journal();
    QFile f(jnl);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray frames = f.readAll();
    f.close();
    // Frame 2 (the first record's put) appended again: its size is no longer the next one.
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(frames.mid(kJournalFrameSize, kJournalFrameSize));
    f.close();
    TUTransactionLog(dir(), {}).Recover();
    EXPECT_EQ(readLog(), recs);
    EXPECT_EQ(fileSizeOf(jnl), 4 * kJournalFrameSize);
}

// Writes beside a log of an earlier version (a plain file, an undo note that
// matches it): the note cuts the record it names once, then the journal takes over.
TEST_F(TransactionLogTest, EarlierVersionsUndoNoteCutsItsRecord)
{
    const QList<TLogRecord> recs = plainRecords(3);
    writeLog(recs);
    QByteArray note = recs[2].toBytes();
    note.append(QByteArray::fromHex("6C00000000000000")); // size 108: three records
    {
        QFile f(prt() + QStringLiteral(".undo"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(note);
    }
    TUTransactionLog log(dir(), appending());
    QUuid cp;
    log.Rollback(false, cp);
    EXPECT_EQ(undone(), (QList<int>{2, 1}));
    EXPECT_FALSE(QFile::exists(prt()));
    expectNoCompanions();
}

} // namespace

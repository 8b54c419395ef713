/*
 * Checks the history's stacks of records, kept in one file for each group GUID. Get only looks at
 * the newest record and DeleteLastRecord removes it, so drain alternates the two to read a stack
 * back and leaves the group empty. In the crash cases a child process drops a record in the same
 * service folder and dies by SIGKILL at a named step; the parent's history object must then find
 * whole records in what is left. The last test interleaves two groups inside one JournalSyncGroup.
 */
#include "tests/updater/service/JournalChildRunner.h"
#include "updater/service/UHistoryUnit.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::updater;

namespace {

const QUuid kGroup(QStringLiteral("{74FDFE03-B649-4E6D-B46D-258E8E1DE17E}"));
const QUuid kOther(QStringLiteral("{70AAF780-19EE-4A35-B10C-317C985CC6E7}"));

class HistoryTest : public ::testing::Test
{
protected:
    QTemporaryDir m_service;
    // Must stay declared after m_service: it is built from that folder's path and is destroyed
    // before the folder is removed.
    TUHistory m_history{m_service.path()};

    // Pops the whole group, newest first: (code, check point?) pairs.
    QList<std::pair<int, bool>> drain(const QUuid &group)
    {
        QList<std::pair<int, bool>> out;
        // The bound makes a DeleteLastRecord that removes nothing show up as a wrong list instead
        // of an endless loop.
        for (int guard = 0; guard < 10000; ++guard) {
            qint32 code = -1;
            QUuid data;
            bool none = false;
            const bool cp = m_history.Get(group, code, data, none);
            if (none)
                break;
            out.append({code, cp});
            m_history.DeleteLastRecord(group);
        }
        return out;
    }
    // QDir sorts by name unless told otherwise, so {70AA...} (kOther) comes before {74FD...}
    // (kGroup) whatever the order of the Puts.
    QStringList folder() const { return QDir(m_history.historyDir()).entryList(QDir::Files); }
};

TEST_F(HistoryTest, GroupsAreStacksInFilesNamedByTheirGuid)
{
    const QUuid a = QUuid::createUuid(), cp = QUuid::createUuid();
    m_history.Put(kGroup, 1, a);
    m_history.PutCheckPoint(kGroup, cp);
    m_history.Put(kOther, 9, a);
    EXPECT_EQ(folder(), (QStringList{guidText(kOther), guidText(kGroup)}));
    // Two records of 36 bytes each; a check point takes as much room as a plain record.
    EXPECT_EQ(QFileInfo(m_history.groupPath(kGroup)).size(), 72);

    qint32 code = -1;
    QUuid data;
    bool none = true;
    // Get twice: the same newest record, a check point with code 0 and its identifier.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(m_history.Get(kGroup, code, data, none));
        EXPECT_FALSE(none);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(data, cp);
    }
    EXPECT_EQ(drain(kGroup), (QList<std::pair<int, bool>>{{0, true}, {1, false}}));
    EXPECT_FALSE(QFile::exists(m_history.groupPath(kGroup)));
    EXPECT_EQ(drain(kOther), (QList<std::pair<int, bool>>{{9, false}}));
    EXPECT_TRUE(folder().isEmpty());
}

TEST_F(HistoryTest, EmptyGroupLeavesOutputsAlone)
{
    qint32 code = 42;
    const QUuid before = QUuid::createUuid();
    QUuid data = before;
    bool none = false;
    EXPECT_FALSE(m_history.Get(kGroup, code, data, none));
    EXPECT_TRUE(none);
    EXPECT_EQ(code, 42);
    EXPECT_EQ(data, before);
    // Dropping from an empty group must do nothing, and must not create a file for it.
    m_history.DeleteLastRecord(kGroup);
    EXPECT_TRUE(folder().isEmpty());
}

TEST_F(HistoryTest, ClearAllRemovesFileAndImage)
{
    m_history.Put(kGroup, 1, QUuid());
    QFile::copy(m_history.groupPath(kGroup), m_history.groupPath(kGroup) + QStringLiteral(".bkp"));
    m_history.ClearAll(kGroup);
    EXPECT_TRUE(folder().isEmpty());
}

struct DropCrash
{
    const char *name;
    const char *killAt;
    int remaining; // records in the group after recovery
};

void PrintTo(const DropCrash &c, std::ostream *os)
{
    *os << c.name;
}

class HistoryDropCrash : public HistoryTest, public ::testing::WithParamInterface<DropCrash>
{
};

TEST_P(HistoryDropCrash, RecoveryLeavesWholeRecords)
{
    for (int i = 1; i <= 3; ++i)
        m_history.Put(kGroup, i, QUuid::createUuid());
    // Asserted, because the expected count means nothing if the child never reached the step.
    // Nothing calls for recovery afterwards: the first Get in drain must already see the recovered
    // stack.
    ASSERT_TRUE(runJournalChild({QStringLiteral("hdrop"), m_service.path(), guidText(kGroup)},
                                QString::fromLatin1(GetParam().killAt)));
    QList<std::pair<int, bool>> expected;
    for (int i = GetParam().remaining; i >= 1; --i)
        expected.append({i, false});
    EXPECT_EQ(drain(kGroup), expected);
    EXPECT_TRUE(folder().isEmpty());
}

// The drop counts once its journal frame is written whole. Killed inside the frame, records 3, 2,
// 1 stay; killed from frame.written on, 2 and 1 stay, even where the group file was not yet cut.
INSTANTIATE_TEST_SUITE_P(Matrix, HistoryDropCrash,
                         ::testing::Values(DropCrash{"TornInFrameLength", "frame.length", 3},
                                           DropCrash{"TornInFrameCrc", "frame.crc", 3},
                                           DropCrash{"TornInFramePayload", "frame.payload", 3},
                                           DropCrash{"FrameWritten", "frame.written", 2},
                                           DropCrash{"FrameSyncedGroupNotCut", "frame.done", 2},
                                           DropCrash{"AfterTruncation", "truncate.done", 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// The engine puts records back to back in a sync group: each lands whole, in
// its own group, and the group's end syncs them.
TEST_F(HistoryTest, RecordsPutInASyncGroupAreKept)
{
    {
        JournalSyncGroup group;
        for (int i = 1; i <= 3; ++i) {
            m_history.Put(kGroup, i, QUuid());
            // Codes 11 to 13 against 1 to 3 would reveal a record that landed in the other group's
            // file.
            m_history.Put(kOther, 10 + i, QUuid());
        }
        group.sync();
        // Put after the explicit sync but before the scope ends, so only the end of the group is
        // left to cover it.
        m_history.Put(kGroup, 4, QUuid());
    }
    EXPECT_EQ(drain(kOther), (QList<std::pair<int, bool>>{{13, false}, {12, false}, {11, false}}));
    EXPECT_EQ(drain(kGroup), (QList<std::pair<int, bool>>{{4, false}, {3, false}, {2, false}, {1, false}}));
    EXPECT_TRUE(folder().isEmpty());
}

} // namespace

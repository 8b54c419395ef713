// The URL list model fed in batches: one range insert per batch whatever it
// carries, a record shown once however often it is met, refreshes of shown
// rows as one change, and the record-to-row map kept with the rows.

#include "tools/audit/ui/AuditModels.h"

#include "testing/zbscan/HeadlessScan.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using zb::audit::ScanEvent;

namespace {

class AuditModelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zb::testing::HeadlessScanOptions o;
        o.url = QStringLiteral("http://127.0.0.1:1/");
        o.siteId = QStringLiteral("models");
        o.threads = 1;
        m_scan = std::make_unique<zb::testing::HeadlessScan>(o);
        for (int i = 0; i < 6; ++i) {
            auto *e = static_cast<TEntity *>(m_scan->site().Entities->AddItem());
            e->SetUrl(QStringLiteral("http://127.0.0.1:1/p%1.html").arg(i));
            m_e << e;
        }
    }

    std::unique_ptr<zb::testing::HeadlessScan> m_scan;
    QList<TEntity *> m_e;
};

TEST_F(AuditModelsTest, ABatchInsertsItsNewRecordsOnceAsOneRange)
{
    TUrlListModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.ApplyBatch({{ScanEvent::AddRow, m_e[0]}, {ScanEvent::AddRow, m_e[1]}, {ScanEvent::UpdateRow, m_e[0]},
                      {ScanEvent::AddRow, m_e[1]}, {ScanEvent::AddRow, m_e[2]}});
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(changed.count(), 0); // nothing was shown before the batch
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(model.EntityAt(i), m_e[i]);
        EXPECT_EQ(model.RowOf(m_e[i]), i);
        EXPECT_EQ(model.Text(i, TUrlListModel::colURL), m_e[i]->GetUrl());
    }
    EXPECT_EQ(model.RowOf(m_e[3]), -1);

    // The next batch: refreshes of shown rows become one change of their
    // span; the new record is appended after them.
    m_e[2]->SetTitle(QStringLiteral("Third"));
    model.ApplyBatch({{ScanEvent::UpdateRow, m_e[2]}, {ScanEvent::AddRow, m_e[4]}, {ScanEvent::UpdateRow, m_e[1]}});
    ASSERT_EQ(model.rowCount(), 4);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 2);
    EXPECT_EQ(model.Text(2, TUrlListModel::colTitle), QStringLiteral("Third"));
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(model.RowOf(m_e[4]), 3);
}

TEST_F(AuditModelsTest, ShowingAListKeepsItsOrderAndEachRecordOnce)
{
    TUrlListModel model;
    model.ApplyBatch({{ScanEvent::AddRow, m_e[0]}});
    model.SetEntities({m_e[5], m_e[3], nullptr, m_e[5], m_e[0]});
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.EntityAt(0), m_e[5]);
    EXPECT_EQ(model.EntityAt(1), m_e[3]);
    EXPECT_EQ(model.EntityAt(2), m_e[0]);
    EXPECT_EQ(model.RowOf(m_e[0]), 2);
    EXPECT_EQ(model.EntityAt(3), nullptr);
    EXPECT_EQ(model.Text(7, 0), QString());
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.RowOf(m_e[5]), -1);
}

TEST_F(AuditModelsTest, TheColumnsAreTheScanListsColumns)
{
    TUrlListModel model;
    QStringList headers;
    for (int c = 0; c < model.columnCount(); ++c)
        headers << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headers, (QStringList{"URL", "Status", "Description", "Title", "Last Modified", "Type", "Size"}));
}

} // namespace

// The Qt item model over a dataset.
#include "platform/dataset/DataSetModel.h"

#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace zb::dataset;

TEST(DataSetModel, ShowsFollowsAndEditsTheDataset)
{
    DataSet ds;
    ds.FieldDefs().Add("ID", ftInteger);
    ds.FieldDefs().Add("Name", ftString, 10);
    ds.FieldDefs().Add("Hidden", ftString, 10);
    ds.CreateDataSet();
    // A hidden field takes no column, so three fields give two columns and column 1 is Name.
    ds.FieldByName("Hidden")->Visible = false;
    ds.FieldByName("Name")->SetDisplayLabel("Keyword");
    ds.AppendRecord({2, "b", "x"});
    ds.AppendRecord({1, "a", "y"});
    DataSetModel model(&ds);
    // Listens to the model's signals from here on and aborts at the first inconsistency, so it has
    // to exist before the dataset is sorted, filtered or closed.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy current(&model, &DataSetModel::currentRowChanged);

    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Keyword");
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "b");
    ds.SetIndexFieldNames("ID");
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "a");
    EXPECT_EQ(model.currentRow(), 0); // the cursor stays on "a", now first

    // After sorting by ID, row 0 is the record with ID 1, which is why that record is looked up to
    // verify the edit.
    ASSERT_TRUE(model.setData(model.index(0, 1), "z"));
    ds.Locate("ID", 1);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "z");
    EXPECT_FALSE(model.setData(model.index(0, 0), "not a number"));
    // A refused value must not leave the dataset in the middle of an edit.
    EXPECT_EQ(ds.State(), DataSetState::Browse);

    ds.SetFilter("ID = 2");
    ds.SetFiltered(true);
    EXPECT_EQ(model.rowCount(), 1);
    // Rows count what the filter lets through, so row 0 now means the record with ID 2.
    model.setCurrentRow(0);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
    EXPECT_GT(current.count(), 0);
    ds.Close();
    EXPECT_EQ(model.rowCount(), 0);
}

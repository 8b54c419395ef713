// The list control: column fitting, extended styles, items and their state
// bits, sort glyphs, owner data, label edits, and the type-ahead search popup.
#include "filemanager/controls/uExListView.h"
#include "filemanager/controls/uSTListViews.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>

#include <gtest/gtest.h>

namespace {

// One row of the table below. rules is either empty, which means auNone for each column, or as
// long as widths, since both are read with the same index.
struct FitCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores, and
    // must be unique within the table.
    const char *name;
    bool autoSizeAll;
    std::vector<int> widths;
    std::vector<TSTAutoSizeStyle> rules;
    int clientWidth;
    std::vector<int> expected;
};

class ColumnFitting : public ::testing::TestWithParam<FitCase> {};

TEST_P(ColumnFitting, FitsTheClientWidth)
{
    const FitCase &c = GetParam();
    TSTListView list;
    list.SetViewStyle(vsReport);
    for (size_t i = 0; i < c.widths.size(); ++i) {
        // AddColumn answers the new column's index. The rule is set by that index on the next
        // line, so a mismatch ends the test here.
        ASSERT_EQ(list.Columns->AddColumn(QStringLiteral("c%1").arg(i), c.widths[i], -1), int(i));
        list.Columns->SetAutoSize(int(i), c.rules.empty() ? auNone : c.rules[i]);
    }
    // Chooses between the two ways of fitting: true scales all the columns in proportion to their
    // widths, false follows the rule of each column.
    list.Columns->SetAutoSizeAll(c.autoSizeAll);
    int fitted = 0;
    // Assigned after the columns are set up, so that only the UpdateTo call below is counted.
    list.OnUpdateColumns = [&](TSTCustomListView *) { ++fitted; };
    list.Columns->UpdateTo(c.clientWidth);
    std::vector<int> got;
    for (int i = 0; i < list.Columns->Count; ++i)
        got.push_back(list.Columns->GetWidth(i));
    EXPECT_EQ(got, c.expected);
    // The event comes once for each UpdateTo, even in the cases where no width changes, such as a
    // client width of 0.
    EXPECT_EQ(fitted, 1);
}

// In the first case the second column gets 333 * 50 / 200 = 83 and the last 333 - 166 - 83 = 84,
// so no pixel is lost to truncation. In PerColumnShares 200 / 3 is 66 with 2 left over, hence 68
// for the first sharing column. In PerColumnNegativeSpace 200 - 2 - 300 is below zero, and the
// sharing column is set to 0 instead of a negative width.
INSTANTIATE_TEST_SUITE_P(
    Table, ColumnFitting,
    ::testing::Values(
        // P = 333 * 100 / 200 = 166 (truncated); the last column takes the rest.
        FitCase{"Proportional", true, {100, 50, 50}, {}, 333, {166, 83, 84}},
        // Client width 0 or columns of no width: nothing changes.
        FitCase{"ProportionalZeroClient", true, {100, 50}, {}, 0, {100, 50}},
        FitCase{"ProportionalZeroSum", true, {0, 0}, {}, 300, {0, 0}},
        // Space 302 - 2 - 100 = 200 shared by three: 66 each, the first gets the remainder.
        FitCase{"PerColumnShares", false, {100, 10, 10, 10}, {auNone, auMaximum, auMaximum, auMaximum}, 302, {100, 68, 66, 66}},
        // Fixed columns wider than the client leave nothing to share.
        FitCase{"PerColumnNegativeSpace", false, {300, 40}, {auNone, auMaximum}, 200, {300, 0}},
        // Without a maximum column nothing is resized.
        FitCase{"PerColumnNoMaximum", false, {80, 90}, {auNone, auNone}, 500, {80, 90}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ListColumns, WidthLimitsApplyToGivenWidthsOnly)
{
    TSTListView list;
    list.Columns->AddColumn(QStringLiteral("a"), 50, -1);
    list.Columns->SetWidth(0, 400);
    EXPECT_EQ(list.Columns->GetWidth(0), 400);  // no limits: unchanged
    list.Columns->SetMaxWidth(0, 120);
    list.Columns->SetMinWidth(0, 30);
    // The limits act when a width is given: 400 is cut to the maximum of 120, and 5 below is
    // raised to the minimum of 30.
    list.Columns->SetWidth(0, 400);
    EXPECT_EQ(list.Columns->GetWidth(0), 120);
    list.Columns->SetWidth(0, 5);
    EXPECT_EQ(list.Columns->GetWidth(0), 30);
    // A missing column: neutral answers, writes ignored.
    EXPECT_EQ(list.Columns->GetWidth(3), -1);
    EXPECT_EQ(list.Columns->GetAutoSize(3), auNone);
    EXPECT_EQ(list.Columns->GetAlignment(3), taLeftJustify);
    list.Columns->SetMaxWidth(3, 10);
    EXPECT_EQ(list.Columns->GetMaxWidth(3), 0);
}

TEST(ListColumns, SortGlyphAndAlignment)
{
    TSTListView list;
    list.Columns->AddColumn(QStringLiteral("Name"), 100, -1);
    list.Columns->AddColumn(QStringLiteral("Size"), taRightJustify, 60, -1);
    EXPECT_EQ(list.Columns->GetAlignment(1), taRightJustify);
    EXPECT_EQ(list.Columns->GetSortBitmap(0), hbNone);
    list.Columns->SetSortBitmap(1, hbDown);
    EXPECT_EQ(list.Columns->GetSortBitmap(1), hbDown);
    EXPECT_TRUE(list.header()->isSortIndicatorShown());
    EXPECT_EQ(list.header()->sortIndicatorSection(), 1);
    // The header has a single sort indicator, so giving column 0 a glyph takes it away from column
    // 1. Code that changes the sort column need not clear the old one.
    list.Columns->SetSortBitmap(0, hbUp);
    EXPECT_EQ(list.Columns->GetSortBitmap(0), hbUp);
    EXPECT_EQ(list.Columns->GetSortBitmap(1), hbNone);
    list.Columns->SetSortBitmap(0, hbNone);
    EXPECT_FALSE(list.header()->isSortIndicatorShown());
    // Deleting a column moves the later ones down, so "Size" now answers to index 0. Indexes kept
    // from before the deletion are out of date.
    list.Columns->Delete(0);
    EXPECT_EQ(list.Columns->Count, 1);
    EXPECT_EQ(list.Columns->GetCaption(0), "Size");
}

TEST(ListStyles, HeaderDragDropIsAlwaysInTheExtendedStyle)
{
    TSTListView list;
    EXPECT_EQ(list.ExStyles(), 0x10u);
    // ListStyle is a set with one bit for each enum position, and those positions are not the bits
    // of the extended style: the three members turn into 0x1, 0x20 and 0x4000. The 0x10 bit stays
    // although the set does not name it.
    list.SetListStyle((1u << GridLines) | (1u << FullRowSelect) | (1u << LabelTip));
    EXPECT_EQ(list.ExStyles(), 0x10u | 0x1u | 0x20u | 0x4000u);
    EXPECT_EQ(list.Recreations(), 0);  // ListStyle never re-creates the window
    list.SetMultiSelect(false);
    EXPECT_EQ(list.Recreations(), 0);  // same value: nothing
    list.Items->AddItem(QStringLiteral("a"), 0, 0);
    list.SetMultiSelect(true);
    EXPECT_EQ(list.Recreations(), 1);
    // Setters that re-create the window must therefore run before the list is filled, as the
    // ListItems fixture below does with SetMultiSelect.
    EXPECT_EQ(list.Items->Count, 0);  // a re-creation loses the rows
}

TEST(ListCreation, RealCreateHandleOnceUnlessVisibleWasToggled)
{
    int raised = 0;
    TSTListView list;
    // The event is raised at the first show, not in the constructor, so a handler assigned between
    // the two still gets it.
    list.OnRealCreateHandle = [&](QObject *) { ++raised; };
    list.show();
    EXPECT_EQ(raised, 1);
    list.hide();
    list.show();
    EXPECT_EQ(raised, 1);
    list.SetReadOnly(true);  // a re-creation by a setter reports again
    EXPECT_EQ(raised, 2);

    int other = 0;
    TSTListView toggled;
    toggled.OnRealCreateHandle = [&](QObject *) { ++other; };
    // An explicit setVisible(false) before the first show is enough to suppress the event: the
    // later show() does not raise it.
    toggled.setVisible(false);
    toggled.show();
    EXPECT_EQ(other, 0);
}

class ListItems : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before AddItems, because changing this setting re-creates the list and would lose
        // the rows. The handlers too are assigned before the rows go in, so that inserted records
        // all four.
        list.SetMultiSelect(true);
        list.OnInsertItem = [this](TSTCustomListView *, int i) { inserted << i; };
        list.OnDeleteItem = [this](TSTCustomListView *, int i) { deleted << i; };
        list.OnSelectItem = [this](TSTCustomListView *, const TSTListItemChange &c, bool on) {
            // Logs each change as a sign and a row: "+1" when row 1 is selected, "-1" when it is
            // deselected.
            selections << QStringLiteral("%1%2").arg(on ? '+' : '-').arg(c.Item);
        };
        ASSERT_TRUE(list.Items->AddItems({"alpha", "beta", "Gamma", "delta"}, 3));
    }
    TSTListView list;
    QList<int> inserted, deleted;
    QStringList selections;
};

TEST_F(ListItems, CountFollowsInsertAndDeleteNotifications)
{
    EXPECT_EQ(inserted, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(list.Items->Count, 4);
    EXPECT_EQ(list.Items->GetCaption(2), "Gamma");
    EXPECT_EQ(list.Items->GetImageIndex(1), 3);
    EXPECT_TRUE(list.Items->DeleteItem(1));
    EXPECT_EQ(deleted, QList<int>{1});
    EXPECT_EQ(list.Items->Count, 3);
    EXPECT_FALSE(list.Items->DeleteItem(7));
    // Three rows are left after the deletion, at 0 to 2, so the new one gets index 3. A null text
    // is stored as an empty caption.
    EXPECT_EQ(list.Items->AddItem(nullptr, -1, 42), 3);  // no text
    EXPECT_EQ(list.Items->GetCaption(3), "");
    EXPECT_EQ(list.Items->GetOwnerData(3), 42u);
    list.Items->DeleteAll();
    EXPECT_EQ(list.Items->Count, 0);
}

TEST_F(ListItems, StateOverlayAndSubItems)
{
    list.Items->SetOverlayIndex(0, 2);
    list.Items->SetStateIndex(0, 1);
    EXPECT_EQ(list.Items->GetOverlayIndex(0), 2);
    EXPECT_EQ(list.Items->GetStateIndex(0), 1);
    // Both indexes are stored plus one in their bit field: overlay 2 becomes 3 << 8 and state 1
    // becomes 2 << 12. A field of zero thus means no image, which is why the untouched row 1
    // answers -1.
    EXPECT_EQ(list.Items->GetState(0, LVIS_OVERLAYMASK), 3u << 8);
    EXPECT_EQ(list.Items->GetState(0, LVIS_STATEIMAGEMASK), 2u << 12);
    EXPECT_EQ(list.Items->GetOverlayIndex(1), -1);
    EXPECT_TRUE(list.SubItems->SetSubitems(QStringLiteral("12 KB"), 1, 2, -1));
    EXPECT_EQ(list.SubItems->GetCaption(1, 2), "12 KB");
    // Sub-item 1 was skipped when sub-item 2 was written, and reads as empty. Sub-item 0 is the
    // item's own caption.
    EXPECT_EQ(list.SubItems->GetCaption(1, 1), "");
    EXPECT_EQ(list.SubItems->GetCaption(1, 0), "beta");
}

TEST_F(ListItems, SelectionNotificationsAndSetSelected)
{
    // SetState changes only the bits in its mask and only on this row, so the second call adds to
    // the selection. GetSelected then answers the first selected row, 1.
    list.Items->SetState(1, LVIS_SELECTED, LVIS_SELECTED);
    list.Items->SetState(3, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.Items->GetSelCount(), 2);
    EXPECT_EQ(list.Items->GetSelected(), 1);
    list.Items->SetSelected(2);
    EXPECT_EQ(list.Items->GetSelCount(), 1);
    EXPECT_EQ(list.Items->GetSelected(), 2);
    // SetSelected replaces the selection: the old rows are deselected in row order, each with its
    // own notification, before the new row is reported.
    EXPECT_EQ(selections, (QStringList{"+1", "+3", "-1", "-3", "+2"}));
    list.Items->SetSelected(-1);  // only clears
    EXPECT_EQ(list.Items->GetSelCount(), 0);
    // The selection is also held by Qt's selection model, and the two must agree.
    EXPECT_TRUE(list.selectionModel()->selectedRows().isEmpty());
}

TEST_F(ListItems, ChangingHandlerCanForbidAChange)
{
    // The handler is asked before the change is made. Its refusal for row 2 leaves the selection
    // empty, with no error reported to the caller of SetSelected.
    list.OnChangingItem = [](TSTCustomListView *, const TSTListItemChange &c, bool &ok) { ok = c.Item != 2; };
    list.Items->SetSelected(2);
    EXPECT_EQ(list.Items->GetSelCount(), 0);
    list.Items->SetSelected(0);
    EXPECT_EQ(list.Items->GetSelected(), 0);
}

TEST_F(ListItems, DropTargetFallsBackToTheLastOne)
{
    EXPECT_EQ(list.Items->GetDropTarget(), -1);
    list.Items->SetDropTarget(2);
    EXPECT_EQ(list.Items->GetDropTarget(), 2);
    list.Items->SetDropTarget(-1);
    EXPECT_EQ(list.Items->GetDropTarget(), -1);
}

TEST_F(ListItems, SortByIndexesAndByData)
{
    // SortEx hands the handler row indexes, so it can look up captions by them; Sort, further
    // down, hands it the rows' owner data.
    list.OnCompare = [this](TSTCustomListView *, quintptr a, quintptr b) {
        return list.Items->GetCaption(int(a)).compare(list.Items->GetCaption(int(b)), Qt::CaseInsensitive);
    };
    list.Items->SortEx();
    EXPECT_EQ(list.Items->GetCaption(0), "alpha");
    EXPECT_EQ(list.Items->GetCaption(2), "delta");
    // Ignoring case puts "Gamma" after "delta". A case-sensitive comparison would place the
    // capital letter first.
    EXPECT_EQ(list.Items->GetCaption(3), "Gamma");
    for (int i = 0; i < 4; ++i)
        list.Items->SetOwnerData(i, quintptr(10 - i));
    // The rows alpha, beta, delta and Gamma now hold 10, 9, 8 and 7, so ascending order turns the
    // list round. The data moves with its row: row 0 is "Gamma" and still holds 7.
    list.OnCompare = [](TSTCustomListView *, quintptr a, quintptr b) { return int(a) - int(b); };
    list.Items->Sort();
    EXPECT_EQ(list.Items->GetCaption(0), "Gamma");
    EXPECT_EQ(list.Items->GetOwnerData(0), 7u);
}

TEST_F(ListItems, LabelEditAsksBothHandlers)
{
    QString began;
    // The handler receives the current caption and decides through ok whether an editor opens at
    // all.
    list.OnBeginEdit = [&](TSTCustomListView *, int i, QString &t, bool &ok) { began = t; ok = i != 0; };
    list.OnEndEdit = [&](TSTCustomListView *, int, QString &t, bool &ok) { ok = !t.contains('/'); };
    list.show();
    list.edit(list.model()->index(0, 0));
    EXPECT_EQ(list.GetEditHandle(), nullptr);  // refused for item 0
    list.edit(list.model()->index(1, 0));
    EXPECT_EQ(began, "beta");
    ASSERT_NE(list.GetEditHandle(), nullptr);
    // Writing through the model passes OnEndEdit, as the end of an edit does. The slash makes the
    // handler refuse, so setData answers false; "bravo" is accepted and stored.
    EXPECT_FALSE(list.model()->setData(list.model()->index(1, 0), "a/b"));
    EXPECT_TRUE(list.model()->setData(list.model()->index(1, 0), "bravo"));
    EXPECT_EQ(list.Items->GetCaption(1), "bravo");
}

TEST(ListOwnerData, RowsComeFromTheDisplayRequest)
{
    TSTListView list;
    list.SetOwnerData(true);
    list.OnDispInfo = [](TSTCustomListView *, TSTListDispInfo &d) {
        d.Text = QStringLiteral("row %1").arg(d.Item);
        d.Image = d.Item;
        d.Data = quintptr(100 + d.Item);
    };
    EXPECT_EQ(list.Items->AddItem(QStringLiteral("x"), 0, 0), -1);  // an owner-data list holds no items
    // Only the number of rows is set; their contents are asked for one at a time through
    // OnDispInfo. Items->Count counts inserted items and so stays 0, while the model reports 5
    // rows.
    list.SetItemCount(5);
    EXPECT_EQ(list.model()->rowCount(), 5);
    EXPECT_EQ(list.Items->GetCaption(3), "row 3");
    EXPECT_EQ(list.Items->GetOwnerData(4), 104u);
    EXPECT_EQ(list.Items->Count, 0);
}

TEST(ListException, MessageCarriesTheSystemText)
{
    TSTListException e(QStringLiteral("I can not add \u2116 %d"), 3, 22);
    EXPECT_EQ(e.ErrorCode, 22u);
    // The number replaces %d and the system part follows with no separator. Only the beginning is
    // compared, since the text after it comes from the system.
    EXPECT_TRUE(QString::fromStdString(e.what()).startsWith(QStringLiteral("I can not add \u2116 3System message - ")));
    TSTListException quiet(QStringLiteral("x %d"), 1, 0);
    // Error code 0 gives an empty message, whatever text was passed in.
    EXPECT_STREQ(quiet.what(), "");
}

// ---- search popup ----------------------------------------------------------------

class Search : public ::testing::Test
{
protected:
    void SetUp() override
    {
        list.SetViewStyle(vsReport);
        list.Columns->AddColumn(QStringLiteral("Name"), 150, -1);
        list.Items->AddItems({"index.html", "Images", "logo.gif", "links.htm"}, -1);
        list.resize(300, 200);
        list.show();
        // Row 2 is the selection that the popup must remember on opening and give back on Escape.
        list.Items->SetSelected(2);
    }
    void key(QWidget *w, int k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString &text = QString())
    {
        QKeyEvent e(QEvent::KeyPress, k, m, text);
        QApplication::sendEvent(w, &e);
    }
    // Characters are sent to the list, not to the popup, with key code 0 and only their text. The
    // tests thus depend on the list passing its key input on to the open search.
    void type(const QString &s)
    {
        for (QChar c : s)
            key(&list, 0, Qt::NoModifier, QString(c));
    }
    TSTExListView list;
};

TEST_F(Search, CtrlFOpensAPopupAsWideAsTheFirstColumn)
{
    key(&list, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(list.SearchEdit()->isVisible());
    EXPECT_EQ(list.SearchEdit()->width(), 150);
    EXPECT_EQ(list.SearchEdit()->height(), 18);
    // Saved when the popup opens, before typing moves the selection; Escape goes back to this row.
    EXPECT_EQ(list.SavedSelection(), 2);
}

TEST_F(Search, NarrowFirstColumnGivesAHundredPixels)
{
    // A column of width 0 would give an invisible popup, so a fixed width is used instead.
    list.Columns->SetWidth(0, 0);
    key(&list, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(list.SearchEdit()->width(), 100);
}

TEST_F(Search, TypingSelectsByPrefixAndEnterKeepsIt)
{
    key(&list, Qt::Key_F, Qt::ControlModifier);
    type("i");
    // Rows 0 and 1 both begin with an "i" when case is ignored, and the first match wins. After
    // "im" only row 1 is left.
    EXPECT_EQ(list.Items->GetSelected(), 0);
    type("m");
    EXPECT_EQ(list.Items->GetSelected(), 1);  // "Images", case-insensitive
    type("z");  // matches nothing: dropped
    EXPECT_EQ(list.SearchEdit()->text(), "im");
    EXPECT_EQ(list.Items->GetSelected(), 1);
    key(&list, Qt::Key_Backspace);
    EXPECT_EQ(list.SearchEdit()->text(), "i");
    key(&list, Qt::Key_Return);
    EXPECT_FALSE(list.SearchEdit()->isVisible());
    // Backspace searched again with the shorter text from the top, which moved the selection from
    // row 1 back to row 0. Enter keeps that row, focuses it and empties the search text.
    EXPECT_EQ(list.Items->GetSelected(), 0);
    EXPECT_EQ(list.Items->GetSelCount(), 1);
    EXPECT_TRUE(list.Items->GetState(0, LVIS_FOCUSED));
    EXPECT_TRUE(list.SearchEdit()->text().isEmpty());
}

TEST_F(Search, EscapeRestoresTheSelection)
{
    key(&list, Qt::Key_F, Qt::ControlModifier);
    // "l" alone matches "logo.gif" at row 2 first; the second letter moves the selection on to
    // "links.htm" at row 3, so Escape has something to undo.
    type("li");
    EXPECT_EQ(list.Items->GetSelected(), 3);
    key(&list, Qt::Key_Escape);
    EXPECT_FALSE(list.SearchEdit()->isVisible());
    EXPECT_EQ(list.Items->GetSelected(), 2);
}

TEST_F(Search, OwnerDataListsFindNothing)
{
    list.SetOwnerData(true);
    // The same prefix finds row 0 in a list that holds its items. The search is called directly
    // here, without opening the popup.
    EXPECT_EQ(list.SearchEdit()->FindItem(QStringLiteral("i"), true), -1);
}

} // namespace

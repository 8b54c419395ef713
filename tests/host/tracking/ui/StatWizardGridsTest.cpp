// The keys of the wizard's grids, their cell editors and the column layouts
// kept with the site.
#include "host/tracking/ui/uStatWizard.h"

#include "platform/registry/Registry.h"
#include "tests/host/tracking/TrackingRows.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

// Only the column layout test hands this path to a wizard. That test deletes the whole key before
// and after itself, so the path must stay apart from any key that holds real data.
const QString kProjects = QStringLiteral("Software\\ZembraGridTest\\Projects");

// Builds a wizard for site 7, whose row says statistics are active. The command callback drops
// what it is given, so nothing these tests do is sent anywhere. The site row is captured by copy,
// because the callback lives on in the returned window after this function's locals are gone.
std::unique_ptr<TfrmStatWizard> wizard(bool withProjects = false)
{
    TfrmStatWizard::TSetup s;
    s.SiteID = QStringLiteral("7");
    s.SiteURL = QStringLiteral("http://www.example.com/");
    if (withProjects)
        s.RegProjects = kProjects;
    TStatSite site;
    site.StatActive = 1;
    return std::make_unique<TfrmStatWizard>(s, [](const QString &, const QString &) {},
                                            [site] { return std::optional<TStatSite>(site); });
}

// Gives the cells texts made of row and column, such as "1.0" for row 1, column 0. The row count
// has to be set first, since QTableWidget does not take an item outside its range. The grid owns
// the items and deletes the one a new item replaces.
void fill(QTableWidget *Grid, int Rows)
{
    Grid->setRowCount(Rows);
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Grid->columnCount(); ++c)
            Grid->setItem(r, c, new QTableWidgetItem(QStringLiteral("%1.%2").arg(r).arg(c)));
}

// sendEvent delivers straight away, so the event can live on the stack and its effect can be
// checked as soon as this returns. The key goes to Target itself, whether or not it has the focus.
void key(QObject *Target, QEvent::Type Type, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier,
         const QString &Text = {})
{
    QKeyEvent event(Type, Key, Modifiers, Text);
    QCoreApplication::sendEvent(Target, &event);
}

// Qt counts a row here only when it is selected in full, and promises no order; hence the sort
// before the lists are compared.
QList<int> selectedRows(const QTableWidget *Grid)
{
    QList<int> rows;
    for (const QModelIndex &i : Grid->selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Returns the line edit that is open on the cell, or null when no editor opened or it is of
// another class, which is why callers assert on it. The grid owns the editor, so the pointer is
// good only while that cell is being edited.
QLineEdit *openEditor(QTableWidget *Grid, int Row, int Column)
{
    Grid->setCurrentCell(Row, Column);
    Grid->editItem(Grid->item(Row, Column));
    return qobject_cast<QLineEdit *>(Grid->indexWidget(Grid->model()->index(Row, Column)));
}

// An unmodified press takes the current row, row 1, out of the selection and leaves row 0; the
// release puts row 1 back.
TEST(StatWizardGrids, PagesGridKeysUnselectOnPressAndSelectOnRelease)
{
    auto w = wizard();
    QTableWidget *grid = w->PagesGrid();
    fill(grid, 3);
    grid->selectRow(0);
    // Select without Clear adds row 1 and keeps row 0.
    grid->selectionModel()->select(grid->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current cell alone; the default would let the move change the selection
    // just built.
    grid->setCurrentCell(1, 0, QItemSelectionModel::NoUpdate);
    ASSERT_EQ(selectedRows(grid), (QList<int>{0, 1}));

    // The cases run in order on one grid, so "selected" is the state after the key given the state
    // the case before left. The release case, for instance, needs the plain press before it to
    // have dropped row 1.
    struct Case
    {
        QEvent::Type type;
        Qt::KeyboardModifiers modifiers;
        QList<int> selected;
    } cases[] = {
        {QEvent::KeyPress, Qt::ShiftModifier, {0, 1}}, // with Shift: nothing
        {QEvent::KeyPress, Qt::ControlModifier, {0, 1}},
        {QEvent::KeyPress, Qt::AltModifier, {0, 1}},
        {QEvent::KeyPress, Qt::NoModifier, {0}},         // the current row goes
        {QEvent::KeyRelease, Qt::NoModifier, {0, 1}},    // and comes back on release
        {QEvent::KeyPress, Qt::KeypadModifier, {0}},     // the keypad is no modifier
    };
    for (const Case &c : cases) {
        key(grid, c.type, Qt::Key_F5, c.modifiers);
        EXPECT_EQ(selectedRows(grid), c.selected) << int(c.type) << " " << int(c.modifiers);
    }
}

TEST(StatWizardGrids, EnterInANameMovesToTheNextRow)
{
    auto w = wizard();
    QTableWidget *grid = w->NamesGrid();
    fill(grid, 2);
    QLineEdit *edit = openEditor(grid, 0, 1);
    ASSERT_TRUE(edit);
    edit->setText(QStringLiteral("Home"));
    // The key is sent to the open editor, not to the grid, because the editor is what receives
    // typing while a cell is edited.
    key(edit, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("Home"));
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(grid->currentColumn(), 1);

    // On the last row the name is taken and the row stays.
    edit = openEditor(grid, 1, 1);
    ASSERT_TRUE(edit);
    edit->setText(QStringLiteral("Last"));
    // This is the Enter of the numeric keypad, which Qt reports with its own key code and a keypad
    // modifier. It has to take the name just as Return does above.
    key(edit, QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"));
    EXPECT_EQ(grid->item(1, 1)->text(), QStringLiteral("Last"));
    EXPECT_EQ(grid->currentRow(), 1);
}

// What decides is the character just before the caret, not the end of the text. In "10.1" with the
// caret at 3 that character is the dot, so a second dot is dropped; with the caret at 4 it is the
// "1", and the text becomes "10.1.".
TEST(StatWizardGrids, AnAddressCellIgnoresADotTypedAfterADot)
{
    auto w = wizard();
    struct Case
    {
        QString text;
        // Counts the characters to the left of the caret: 0 is before the first one, and the
        // character looked at is the one at caret - 1.
        int caret;
        QString typed;
        QString after;
    } cases[] = {
        {QStringLiteral("10."), 3, QStringLiteral("."), QStringLiteral("10.")},
        {QStringLiteral("10"), 2, QStringLiteral("."), QStringLiteral("10.")},
        {QStringLiteral("10.1"), 4, QStringLiteral("."), QStringLiteral("10.1.")},
        {QStringLiteral("10.1"), 3, QStringLiteral("."), QStringLiteral("10.1")}, // the caret is after the "."
        {QStringLiteral("."), 0, QStringLiteral("."), QStringLiteral("..")},       // nothing before the caret
        {QStringLiteral("10."), 3, QStringLiteral("5"), QStringLiteral("10.5")},
    };
    for (QTableWidget *grid : {w->IpGrid(), w->RangesGrid()}) {
        fill(grid, 1);
        for (const Case &c : cases) {
            QLineEdit *edit = openEditor(grid, 0, 0);
            ASSERT_TRUE(edit);
            // Setting the text afresh keeps a case free of what the case before typed in the same
            // cell. It also moves the caret to the end, so the caret has to be placed after it.
            edit->setText(c.text);
            edit->setCursorPosition(c.caret);
            // A line edit inserts the text carried by the event, so the typed character must go
            // along with the key code.
            key(edit, QEvent::KeyPress, c.typed == QLatin1String(".") ? Qt::Key_Period : Qt::Key_5, Qt::NoModifier,
                c.typed);
            EXPECT_EQ(edit->text(), c.after) << grid->objectName().toStdString() << " " << c.text.toStdString();
        }
    }
}

// Unlike the pages grid, where a plain key drops the current row only, the address grid loses its
// whole selection. With Ctrl held it stays as it was.
TEST(StatWizardGrids, AnAddressGridKeyWithoutModifiersClearsTheSelection)
{
    auto w = wizard();
    QTableWidget *grid = w->IpGrid();
    fill(grid, 3);
    grid->selectRow(1);
    key(grid, QEvent::KeyPress, Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(selectedRows(grid), QList<int>{1});
    key(grid, QEvent::KeyPress, Qt::Key_F5);
    EXPECT_TRUE(selectedRows(grid).isEmpty());
}

TEST(StatWizardGrids, ColumnLayoutsAreKeptWithTheSite)
{
    // The path is made of the projects key, the site id 7 that wizard() sets, and a fixed tail.
    const QString ui = kProjects + QStringLiteral("\\7\\Core\\UI");
    // A run that was cut short may have left widths behind, and they would be loaded into the
    // first wizard.
    zb::platform::Registry::currentUser().deleteKey(kProjects);
    {
        // The block destroys this wizard before the value is read, so the next one can get the
        // widths from the registry alone.
        auto w = wizard(true);
        w->NamesGrid()->setColumnWidth(1, 171);
        w->NamesGrid()->setColumnWidth(2, 93);
        w->PagesGrid()->setColumnWidth(1, 187);
        EXPECT_TRUE(w->acCloseExecute());
    }
    const auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, ui);
    // The widths are stored in column order, split by commas. The comma before 171 shows that
    // column 0 comes first, and the one after 93 that further columns follow.
    EXPECT_TRUE(key.readString(QStringLiteral("NamesGrid.Columns")).contains(QStringLiteral(",171,93,")));
    {
        auto w = wizard(true);
        EXPECT_EQ(w->NamesGrid()->columnWidth(1), 171);
        EXPECT_EQ(w->NamesGrid()->columnWidth(2), 93);
        EXPECT_EQ(w->PagesGrid()->columnWidth(1), 187);
    }
    // A layout that does not fit the grid is left alone.
    for (const char *stored : {"1,2", "50,x,60,70,80", "50,-3,60,70,80"}) {
        // The three texts fail in different ways: too few values, a value that is no number, and a
        // negative one.
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, ui, true)
            .writeString(QStringLiteral("NamesGrid.Columns"), QLatin1String(stored));
        auto w = wizard(true);
        // Each check catches a layout taken in part. Column 1 would be 2 had "1,2" been applied,
        // and column 2 would be 60 had the good values of the longer texts been used.
        EXPECT_NE(w->NamesGrid()->columnWidth(1), 2) << stored;
        EXPECT_NE(w->NamesGrid()->columnWidth(2), 60) << stored;
    }
    // The checks in this test are EXPECTs, so a failed one still gets here and the key is removed.
    zb::platform::Registry::currentUser().deleteKey(kProjects);
}


// Sorting by the stored group ids would give 502 500 503 501. By name the order is no group,
// alpha, Mid, zoo, that is 502 501 503 500, so the expected lists tell the two apart.
TEST(StatWizardGrids, TheNamesSortByTheClickedColumnAndTheGroupColumnsByGroupName)
{
    const auto datas = zb::host::testing::OpenTrackingDatas();
    TDatas &d = *datas;
    const auto add = zb::host::testing::AppendRow;
    const QString site = QStringLiteral("7");
    // Group ids sort the other way round from their names.
    add(d.PGroupsCDS(), {{"SiteID", site}, {"ID", QStringLiteral("1")}, {"Name", QStringLiteral("zoo")}});
    add(d.PGroupsCDS(), {{"SiteID", site}, {"ID", QStringLiteral("2")}, {"Name", QStringLiteral("Mid")}});
    add(d.PGroupsCDS(), {{"SiteID", site}, {"ID", QStringLiteral("3")}, {"Name", QStringLiteral("alpha")}});
    // Page id, name and group id. The upper-case "C" is there for the case rule: a sort by
    // character code would put it before "a".
    const std::tuple<const char *, const char *, const char *> pages[] = {
        {"500", "b", "1"}, {"501", "C", "3"}, {"502", "a", ""}, {"503", "d", "2"}};
    for (const auto &[id, alias, groups] : pages)
        add(d.PagesCDS(), {{"SiteID", site}, {"PageID", QLatin1String(id)}, {"Alias", QLatin1String(alias)},
                           {"Groups", QLatin1String(groups)}, {"Saved", QStringLiteral("1")}});

    // Made after the datas it is attached to, so it is destroyed before them.
    auto w = wizard();
    w->AttachDatas(d);
    auto order = [&] {
        QStringList ids;
        for (const TPageName &n : w->NameRows())
            ids << n.PageID;
        return ids.join(QLatin1Char(' '));
    };
    // The cases share one wizard, and the last one relies on it: column 3 is empty in the four
    // rows, so a stable sort must keep the order that the case before it produced.
    struct Case
    {
        int column;
        Qt::SortOrder order;
        const char *ids;
    } const cases[] = {
        {1, Qt::AscendingOrder, "502 500 501 503"},  // names, ignoring case
        {1, Qt::DescendingOrder, "503 501 500 502"},
        {2, Qt::AscendingOrder, "502 501 503 500"},  // no group, alpha, Mid, zoo
        {2, Qt::DescendingOrder, "500 503 501 502"},
        {3, Qt::AscendingOrder, "500 503 501 502"},  // all empty: the order stays
    };
    for (const Case &c : cases) {
        w->SortNames(c.column, c.order);
        EXPECT_EQ(order(), QLatin1String(c.ids)) << c.column << " " << int(c.order);
    }
    // The grid shows the sorted rows; a click on a title sorts, a second one turns the order.
    w->SortNames(2, Qt::AscendingOrder);
    // The rows are now 502, 501, 503, 500. Row 1 is therefore page 501 in group alpha, and row 3
    // is page 500 named "b". The group column holds a combo box in its cells, so its text is read
    // from the cell widget.
    EXPECT_EQ(qobject_cast<QComboBox *>(w->NamesGrid()->cellWidget(1, 2))->currentText(), QStringLiteral("alpha"));
    EXPECT_EQ(w->NamesGrid()->item(3, 1)->text(), QStringLiteral("b"));
    // Emitting the header's signal stands for the click. Column 2 is already sorted upwards, so
    // this turns it downwards; the click on column 1 after it starts upwards again because the
    // column is a new one.
    emit w->NamesGrid()->horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(order(), QStringLiteral("500 503 501 502"));
    emit w->NamesGrid()->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(order(), QStringLiteral("502 500 501 503"));
}


TEST(StatWizardGrids, StoppingAPageWithoutAFileDropsItsLocalRow)
{
    const auto datas = zb::host::testing::OpenTrackingDatas();
    TDatas &d = *datas;
    const QString site = QStringLiteral("7");
    // The rows get an id, a name and the saved mark, but no file.
    for (const char *id : {"500", "501"})
        zb::host::testing::AppendRow(d.PagesCDS(), {{"SiteID", site}, {"PageID", QLatin1String(id)},
                                                    {"Alias", QLatin1String(id)}, {"Saved", QStringLiteral("1")}});
    auto w = wizard();
    QStringList asked;
    // Replaces the message box, which would wait for a user: it keeps the question and answers
    // Yes.
    w->Ask = [&](const QString &Text, TMsgDlgType, int) {
        asked << Text;
        return int(mrYes);
    };
    w->AttachDatas(d);
    // Lists the page ids in the local dataset. The master link guard lasts until the lambda
    // returns, so it covers the whole walk. The walk moves the dataset's current record, so the
    // page to stop is picked in the grid afterwards.
    auto localIds = [&] {
        QStringList ids;
        zb::dataset::DataSet &local = d.LocalCDS();
        TMasterLinkOff off(local);
        for (local.First(); !local.Eof(); local.Next())
            ids << local.FieldByName(QStringLiteral("PageID"))->AsString();
        ids.sort();
        return ids;
    };
    EXPECT_EQ(localIds(), (QStringList{QStringLiteral("500"), QStringLiteral("501")}));
    w->SortNames(0, Qt::AscendingOrder); // fills the grid: page 500 first
    w->NamesGrid()->setCurrentCell(0, 1);
    w->acStopTrackingExecute();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Do you want to delete this page ?")});
    EXPECT_EQ(localIds(), QStringList{QStringLiteral("501")});
    // Checked with ASSERT because first() on an empty list is not allowed.
    ASSERT_EQ(w->NameRows().size(), 1);
    EXPECT_EQ(w->NameRows().first().PageID, QStringLiteral("501"));
}

} // namespace

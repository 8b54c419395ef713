// The scroll box that settings pages derive from, the hot-track tree view and
// the delegate of lists whose cells wrap.
#include "components/controls/Boxes.h"
#include "components/controls/HETreeView.h"
#include "components/controls/WrapItemDelegate.h"

#include "tests/shared/zbcommon/QtPrinters.h"
#include "testing/gtest/TestSupport.h"

#include <gtest/gtest.h>

#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// Drives the controls from code and watches them mostly through handlers that write into lists.
// The scroll box tests use small subclasses that log the steps of InitForm(), while a handler
// shared by the boxes collects errors thrown during creation and destruction. Several tree tests
// change a setting and check that nodes already there and nodes added later both follow it. The
// last test waits on the event loop for a new layout. Classes with Q_OBJECT must stand above the
// include of ControlsTest.moc, which needs their definitions.
QStringList texts(QTreeWidgetItem *parent, THETreeView &tree)
{
    QStringList out;
    // A null parent means the top level. Only one level is read, so a test names each parent whose
    // children it wants to check.
    const int n = parent ? parent->childCount() : tree.topLevelItemCount();
    for (int i = 0; i < n; ++i)
        out << (parent ? parent->child(i) : tree.topLevelItem(i))->text(0);
    return out;
}

// Keeps the inherited LoadDesign(), so InitForm() finds no design and throws out of the
// constructor.
class TNoDesign : public TControlScrollBox
{
    Q_OBJECT
public:
    explicit TNoDesign(QWidget *owner) : TControlScrollBox(owner) { InitForm(); }
};

class TWithDesign : public TControlScrollBox
{
    Q_OBJECT
public:
    // InitForm() has to be called from here: while the base class is being built, virtual calls
    // would not reach this class's LoadDesign() and FormCreate(). OnCreate and m_failInCreate must
    // be set before it, because both are used during that call.
    TWithDesign(QWidget *owner, std::function<void(QObject *)> onCreate, bool failInCreate)
        : TControlScrollBox(owner), m_failInCreate(failInCreate)
    {
        OnCreate = std::move(onCreate);
        InitForm();
    }
    QStringList steps;

protected:
    // Puts a layout with a single label into Content(), which a later check looks for. Returning
    // true reports that a design exists.
    bool LoadDesign() override
    {
        steps << "design";
        auto *l = new QVBoxLayout(Content());
        l->addWidget(new QLabel(QStringLiteral("page")));
        return true;
    }
    // Records the step before it may throw. The inherited FormCreate() is not called, and OnCreate
    // fires all the same.
    void FormCreate() override
    {
        steps << "create";
        if (m_failInCreate)
            throw std::runtime_error("creation failed");
    }

private:
    bool m_failInCreate;
};

class ControlScrollBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler is static and serves all boxes. An exception_ptr can be read only by
        // throwing it again, hence the inner try.
        TControlScrollBox::SetExceptionHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception &x) {
                reported << QString::fromUtf8(x.what());
            }
        });
    }
    // The handler captures this, so it must be removed before the fixture is destroyed.
    void TearDown() override { TControlScrollBox::SetExceptionHandler({}); }
    QStringList reported;
    QWidget host;
};

TEST_F(ControlScrollBox, PlainBoxIs320By240AndASubclassNeedsADesign)
{
    // A plain box, built without a call of InitForm() by the test, needs no design.
    TControlScrollBox plain(&host);
    EXPECT_EQ(plain.size(), QSize(320, 240));

    // Caught by hand and not with EXPECT_THROW, because the text is checked as well: it must name
    // the subclass and not the base.
    try {
        TNoDesign box(&host);
        FAIL() << "a box without a design was created";
    } catch (const EResNotFound &e) {
        EXPECT_STREQ(e.what(), "Resource for TNoDesign is not found.");
    }
}

TEST_F(ControlScrollBox, CreationFiresOnCreateAfterTheDesignAndSurvivesItsErrors)
{
    QStringList events;
    auto *box = new TWithDesign(&host, [&](QObject *) { events << "OnCreate"; }, false);
    EXPECT_EQ(box->steps, QStringList({"design", "create"}));
    EXPECT_EQ(events, QStringList{"OnCreate"});
    EXPECT_TRUE(reported.isEmpty());

    // An exception that escaped from a destructor would end the program, so the box has to pass it
    // to the handler. "OnDestroy" is noted before the throw, which is why both lists gain an
    // entry.
    box->OnDestroy = [&](QObject *) {
        events << "OnDestroy";
        throw std::runtime_error("destroy failed");
    };
    delete box;
    EXPECT_EQ(events, QStringList({"OnCreate", "OnDestroy"}));
    EXPECT_EQ(reported, QStringList{"destroy failed"});

    // An error in the creation step is reported and the box exists all the same.
    reported.clear();
    TWithDesign failing(&host, {}, true);
    EXPECT_EQ(reported, QStringList{"creation failed"});
    // The label comes from LoadDesign(), which ran before the failing step: the design is kept.
    EXPECT_EQ(failing.Content()->findChildren<QLabel *>().size(), 1);
}

TEST_F(ControlScrollBox, TitledPagesCarryTheirNameAndTitle)
{
    QStackedWidget book;
    // The name becomes the page's object name, and the label's name adds "Title" to it: "general"
    // gives "generalTitle". An empty title gives no label at all.
    TControlScrollBox::AddTitledPage(&book, "general", "General");
    TControlScrollBox::AddTitledPage(&book, "ftp", QString());
    ASSERT_EQ(book.count(), 2);
    EXPECT_EQ(book.widget(0)->objectName(), "general");
    auto *title = book.widget(0)->findChild<QLabel *>("generalTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "General");
    EXPECT_TRUE(book.widget(1)->findChildren<QLabel *>().isEmpty());
}

TEST(HETreeView, BoldTopLevelFollowsTheSwitchAndLaterNodes)
{
    THETreeView tree;
    auto *a = new QTreeWidgetItem(&tree, {"a"});
    auto *child = new QTreeWidgetItem(a, {"child"});
    tree.SetBoldedZerroLevel(true);
    EXPECT_TRUE(tree.IsNodeBold(a));
    EXPECT_FALSE(tree.IsNodeBold(child));
    // Nodes can join in two ways after the switch is on: the constructor appends "b", and
    // insertTopLevelItem() puts "c" in front. Both must turn bold without another call of the
    // switch.
    auto *b = new QTreeWidgetItem(&tree, {"b"});
    tree.insertTopLevelItem(0, new QTreeWidgetItem(QStringList{"c"}));
    EXPECT_TRUE(tree.IsNodeBold(b));
    EXPECT_TRUE(tree.IsNodeBold(tree.topLevelItem(0)));
    // Its parent is on the top level but the node itself is not, so it stays plain.
    new QTreeWidgetItem(b, {"b child"});
    EXPECT_FALSE(tree.IsNodeBold(b->child(0)));

    tree.SetBoldedZerroLevel(false);
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        EXPECT_FALSE(tree.IsNodeBold(tree.topLevelItem(i))) << i;

    // A single node can be made bold on its own, even below the top level and with the switch off.
    tree.SetNodeBold(child, true);
    EXPECT_TRUE(tree.IsNodeBold(child));
    tree.SetNodeBold(child, false);
    EXPECT_FALSE(tree.IsNodeBold(child));
}

TEST(HETreeView, SortRules)
{
    THETreeView tree;
    auto *beta = new QTreeWidgetItem(&tree, {"beta"});
    new QTreeWidgetItem(&tree, {"Alpha"});
    new QTreeWidgetItem(beta, {"z"});
    new QTreeWidgetItem(beta, {"Y"});
    // Expanded beforehand because a sort that takes items out and puts them back could leave the
    // node collapsed.
    beta->setExpanded(true);

    // By data without a comparison handler: nothing to sort by.
    tree.SetSortType(THETreeView::stData);
    EXPECT_EQ(texts(nullptr, tree), QStringList({"beta", "Alpha"}));

    // By text: every level, without regard to case; expanded nodes stay so.
    tree.SetSortType(THETreeView::stText);
    EXPECT_EQ(texts(nullptr, tree), QStringList({"Alpha", "beta"}));
    EXPECT_EQ(texts(beta, tree), QStringList({"Y", "z"}));
    EXPECT_TRUE(beta->isExpanded());

    // By data with a handler: the handler decides (here: longest first).
    tree.SetSortType(THETreeView::stNone);
    // A negative result puts a first. For "Alpha" and "beta" it is 4 - 5 = -1, so "Alpha" leads.
    tree.OnCompare = [](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        return int(b->text(0).size() - a->text(0).size());
    };
    tree.SetSortType(THETreeView::stData);
    EXPECT_EQ(texts(nullptr, tree), QStringList({"Alpha", "beta"}));
    // Nine characters beat five, so this node moves to the front, whereas sorting by text would
    // put it last. That makes the handler's order visible.
    new QTreeWidgetItem(&tree, {"gamma-ray"});
    tree.SortTree();
    EXPECT_EQ(texts(nullptr, tree), QStringList({"gamma-ray", "Alpha", "beta"}));
}

TEST(HETreeView, CheckBoxesReachEveryNodeAndGoAgain)
{
    THETreeView tree;
    auto *a = new QTreeWidgetItem(&tree, {"a"});
    tree.SetCheckBoxes(true);
    // Added after the switch, so it must get its box on joining the tree, while a was there
    // before.
    auto *later = new QTreeWidgetItem(a, {"later"});
    EXPECT_TRUE(a->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(a->checkState(0), Qt::Unchecked);
    EXPECT_EQ(later->checkState(0), Qt::Unchecked);
    tree.SetCheckBoxes(false);
    EXPECT_FALSE(later->flags() & Qt::ItemIsUserCheckable);
    // Removing the flag is not enough: Qt draws a check box wherever this role holds a value, so
    // the value must go too.
    EXPECT_FALSE(later->data(0, Qt::CheckStateRole).isValid());
}

TEST(HETreeView, RefusedCollapseKeepsTheNodeOpenAndAbsoluteIndexesWalkTheTree)
{
    THETreeView tree;
    auto *a = new QTreeWidgetItem(&tree, {"a"});
    auto *a1 = new QTreeWidgetItem(a, {"a1"});
    auto *b = new QTreeWidgetItem(&tree, {"b"});
    tree.expandAll();
    // allow is passed by reference, and setting it to false keeps the node open. With no handler
    // the same call collapses it.
    tree.OnCollapsing = [](THETreeView *, QTreeWidgetItem *, bool &allow) { allow = false; };
    tree.collapseItem(a);
    EXPECT_TRUE(a->isExpanded());
    tree.OnCollapsing = {};
    tree.collapseItem(a);
    EXPECT_FALSE(a->isExpanded());

    // Indexes count from 0, each node before its children: a, a1, b. Here a is collapsed and a1
    // still counts. A null node gives -1, and index 3, one past the last of three nodes, gives
    // null.
    EXPECT_EQ(tree.AbsoluteIndex(a), 0);
    EXPECT_EQ(tree.AbsoluteIndex(a1), 1); // collapsed or not
    EXPECT_EQ(tree.AbsoluteIndex(b), 2);
    EXPECT_EQ(tree.AbsoluteIndex(nullptr), -1);
    EXPECT_EQ(tree.ItemAtAbsoluteIndex(1), a1);
    EXPECT_EQ(tree.ItemAtAbsoluteIndex(3), nullptr);
}

TEST(HETreeView, OwnerDrawingReplacesTheTreesOwn)
{
    THETreeView tree;
    tree.resize(200, 100);
    new QTreeWidgetItem(&tree, {"drawn"});
    QStringList drawn;
    tree.OnDrawItem = [&](THETreeView *sender, QTreeWidgetItem *node, const QRect &rect, QPainter *canvas,
                          QStyle::State) {
        EXPECT_EQ(sender, &tree);
        EXPECT_FALSE(rect.isEmpty());
        EXPECT_EQ(canvas->font(), tree.font());
        drawn << node->text(0);
    };
    tree.show();
    // grab() paints at once, so no wait is needed. The row may be painted more than once, which is
    // why the check uses contains() and not an exact list.
    tree.grab();
    EXPECT_TRUE(drawn.contains("drawn"));
}

TEST(HETreeView, ChangeNoticesWaitForTheChangeDelay)
{
    THETreeView tree;
    auto *a = new QTreeWidgetItem(&tree, {"a"});
    auto *b = new QTreeWidgetItem(&tree, {"b"});
    QList<QTreeWidgetItem *> changes;
    tree.OnChange = [&](THETreeView *, QTreeWidgetItem *node) { changes << node; };
    tree.setCurrentItem(a);
    EXPECT_EQ(changes, QList<QTreeWidgetItem *>{a}); // no delay: at once

    // With a delay, quick changes give one notice for the last node.
    tree.SetChangeDelay(30);
    changes.clear();
    tree.setCurrentItem(b);
    tree.setCurrentItem(a);
    // No events have been processed since the two changes, so the delay's timer cannot have fired
    // yet.
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return !changes.isEmpty(); }, 5000));
    EXPECT_EQ(changes, QList<QTreeWidgetItem *>{a});
}

} // namespace

#include "ControlsTest.moc"

namespace {

// A cell runs onto as many lines as its column's width needs, between words
// and inside a word too long for it; its row follows the column's width as
// it is dragged narrower and wider again, a level's indentation counted.
TEST(WrapItemDelegate, ARowIsAsHighAsItsCellsLinesAtTheColumnsWidth)
{
    QTreeWidget tree;
    tree.setHeaderLabels({QStringLiteral("Engine"), QStringLiteral("Limitations")});
    // The constructor itself puts the delegate to work on the tree; the test makes no
    // setItemDelegate() call.
    new zb::controls::TWrapItemDelegate(&tree);
    // Otherwise Qt would stretch the last column to fill the view and override the widths set
    // below.
    tree.header()->setStretchLastSection(false);
    auto *top = new QTreeWidgetItem(&tree, {QStringLiteral("Top"), QStringLiteral("Up to five pages a day; resubmit after two weeks.")});
    // This row has text in the first column only and sits one level down, so its indentation takes
    // part of the 150 pixels in the third case.
    auto *path = new QTreeWidgetItem(top, {QStringLiteral("/catalogue/garden-tools-and-spades-for-every-kind-of-garden.html")});
    top->setExpanded(true);
    tree.resize(600, 300);
    tree.show();
    // Heights are measured in lines of the tree's own font, so the limits follow whatever font is
    // in use.
    const int line = tree.fontMetrics().height();
    const auto rowHeight = [&](QTreeWidgetItem *Item) { return tree.visualItemRect(Item).height(); };
    // Wrapped rows get only a lower limit, because the exact breaks depend on the font: 120 pixels
    // must give the description at least three lines. The last case repeats the first, so rows
    // must also shrink back below two lines after they have grown.
    struct
    {
        int descriptions, paths;  // the columns' widths
        int topLines, pathLines;  // at least so many lines in each row
        bool oneLine;             // both rows of one line
    } cases[] = {
        {500, 560, 1, 1, true},
        {120, 560, 3, 1, false},
        // a path without blanks breaks inside its words (its level indented)
        {500, 150, 1, 3, false},
        {500, 560, 1, 1, true},
    };
    for (const auto &c : cases) {
        tree.setColumnWidth(0, c.paths);
        tree.setColumnWidth(1, c.descriptions);
        // laid out again once the header has settled
        EXPECT_TRUE(zb::testing::processEventsUntil(
            [&] { return rowHeight(top) >= c.topLines * line && rowHeight(path) >= c.pathLines * line
                      && (!c.oneLine || (rowHeight(top) < 2 * line && rowHeight(path) < 2 * line)); },
            5000))
            << c.descriptions << "/" << c.paths << ": rows " << rowHeight(top) << ", " << rowHeight(path);
    }
}

} // namespace

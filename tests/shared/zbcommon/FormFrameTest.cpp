// The tool-window frame on a plain plug-in form in an MDI area, without a
// host: what comes back after a close, the smallest splitter pane, stored
// values of another kind, help tables and cut-short headers.
#include "shared/zbcommon/forms/FormFrame.h"
#include "shared/zbcommon/forms/PlugForm.h"

#include "components/controls/SanControlSplitter.h"

#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using zb::common::TFormStorage;
using zb::testing::processEventsUntil;

namespace {

const QString kRoot = QStringLiteral("Software\\ZembraFrameTest");

// A small tool window: a dock of two tool bars, a splitter of two panes and
// a list with a long header.
class Window : public TPluginForm
{
public:
    Window()
    {
        setObjectName(QStringLiteral("Window"));
        auto *layout = new QVBoxLayout(this);
        auto *dock = new QWidget(this);
        auto *row = new QHBoxLayout(dock);
        for (const char *name : {"MainBar", "ProfileBar"}) {
            auto *bar = new QToolBar(dock);
            bar->setObjectName(QLatin1String(name));
            bar->addAction(QStringLiteral("Go"))->setObjectName(QLatin1String(name) + QStringLiteral("Go"));
            row->addWidget(bar);
        }
        // A drop-down box between two buttons of the profile bar, and a
        // button with a caption on the main bar.
        auto *profileBar = dock->findChild<QToolBar *>(QStringLiteral("ProfileBar"));
        box = new QComboBox(profileBar);
        box->setObjectName(QStringLiteral("Box"));
        box->setFixedWidth(177);
        profileBar->insertWidget(profileBar->actions().value(0), box);
        button = new QToolButton(dock);
        button->setObjectName(QStringLiteral("Button"));
        button->setText(QStringLiteral("Check ranks"));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        dock->findChild<QToolBar *>(QStringLiteral("MainBar"))->addWidget(button);
        row->addStretch(1);
        layout->addWidget(dock);
        split = new QSplitter(Qt::Horizontal, this);
        split->setObjectName(QStringLiteral("Splitter1"));
        list = new QTreeView(split);
        list->setObjectName(QStringLiteral("List"));
        model.setHorizontalHeaderLabels({QStringLiteral("No"), QStringLiteral("A rather long column header")});
        list->setModel(&model);
        list->header()->setStretchLastSection(false);
        list->header()->resizeSection(1, 20);
        auto *right = new QLabel(QStringLiteral("right"), split);
        right->setObjectName(QStringLiteral("Right"));
        split->addWidget(right);
        layout->addWidget(split, 1);
        resize(500, 300);
    }
    QSplitter *split;
    QTreeView *list;
    QComboBox *box;
    QToolButton *button;
    QStandardItemModel model;
};

class FormFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zb::platform::Registry::currentUser().deleteKey(kRoot);
        main.resize(1000, 700);
        area = new QMdiArea(&main);
        main.setCentralWidget(area);
        main.show();
    }
    // A window set up as a tool's, in a sub-window of the area as the host
    // adds it, once its storage has been applied.
    Window *open(const zb::common::ToolFrame &Frame)
    {
        auto *w = new Window;
        zb::common::SetupToolFrame(w, Frame, kRoot);
        QMdiSubWindow *sub = area->addSubWindow(w);
        w->show();
        sub->show();
        area->setActiveSubWindow(sub);
        TFormStorage *store = zb::common::PluginFormStorage(w);
        EXPECT_TRUE(processEventsUntil([&] { return store->Applied(); }, 3000));
        return w;
    }
    static bool close(QWidget *w)
    {
        QPointer<QWidget> alive(w);
        return processEventsUntil(
            [&] {
                if (alive)
                    alive->close();
                return alive.isNull();
            },
            3000);
    }
    static QMdiSubWindow *sub(QWidget *w) { return qobject_cast<QMdiSubWindow *>(w->parentWidget()); }
    static int dockIndex(QToolBar *bar) { return bar->parentWidget()->layout()->indexOf(bar); }

    zb::common::ToolFrame frame() const
    {
        zb::common::ToolFrame f;
        f.Tool = QStringLiteral("Tool\\UI");
        f.Splitters = {{QStringLiteral("Splitter1"), 64}};
        f.Columns = {{QStringLiteral("List"), {QStringLiteral("ColNo"), QString()}}};
        f.Help = {{"", 100}, {"MainBar", 110}, {"MainBarGo", 120}, {"Missing", 130}};
        return f;
    }

    QMainWindow main;
    QMdiArea *area = nullptr;
};

} // namespace

TEST_F(FormFrame, PlacementToolBarsSplitterAndColumnsComeBack)
{
    Window *w = open(frame());
    sub(w)->showNormal();
    const QRect placed(31, 27, 600, 380);
    sub(w)->setGeometry(placed);
    TFormStorage::MoveToolBar(w->findChild<QToolBar *>(QStringLiteral("ProfileBar")), 0);
    w->findChild<QToolBar *>(QStringLiteral("MainBar"))->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QCoreApplication::processEvents();
    const int total = w->split->sizes().value(0) + w->split->sizes().value(1);
    w->split->setSizes({total - 150, 150});
    const QList<int> split = w->split->sizes();
    w->list->header()->resizeSection(0, 77);
    ASSERT_TRUE(close(w));

    w = open(frame());
    EXPECT_FALSE(sub(w)->isMaximized());
    EXPECT_EQ(sub(w)->geometry(), placed);
    EXPECT_EQ(dockIndex(w->findChild<QToolBar *>(QStringLiteral("ProfileBar"))), 0);
    EXPECT_EQ(w->findChild<QToolBar *>(QStringLiteral("MainBar"))->toolButtonStyle(), Qt::ToolButtonTextOnly);
    EXPECT_TRUE(processEventsUntil([&] { return w->split->sizes() == split; }, 1000))
        << w->split->sizes().value(0) << "," << w->split->sizes().value(1);
    EXPECT_EQ(w->list->header()->sectionSize(0), 77);
    auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, kRoot + QStringLiteral("\\Tool\\UI"));
    EXPECT_TRUE(key.valueExists(QStringLiteral("Flags")));
    EXPECT_EQ(key.readString(QStringLiteral("ColNo")), QStringLiteral("77"));
    close(w);
}

// A splitter that was not shown while the window was open (its tab never
// opened) keeps the sizes the user gave it last: its own, those of a widget
// never laid out, came back as a pane a few pixels wide.
TEST_F(FormFrame, ASplitterNeverShownKeepsItsStoredSizes)
{
    Window *w = open(frame());
    sub(w)->showNormal();
    sub(w)->resize(600, 380);
    QCoreApplication::processEvents();
    const int total = w->split->sizes().value(0) + w->split->sizes().value(1);
    w->split->setSizes({total - 150, 150});
    const QList<int> split = w->split->sizes();
    ASSERT_TRUE(close(w));

    // Open with the splitter hidden from the start, as on a tab not opened.
    auto *hidden = new Window;
    hidden->split->hide();
    zb::common::SetupToolFrame(hidden, frame(), kRoot);
    area->addSubWindow(hidden);
    hidden->show();
    ASSERT_TRUE(processEventsUntil([&] { return zb::common::PluginFormStorage(hidden)->Applied(); }, 3000));
    ASSERT_TRUE(close(hidden));

    w = open(frame());
    EXPECT_TRUE(processEventsUntil([&] { return w->split->sizes() == split; }, 1000))
        << w->split->sizes().value(0) << "," << w->split->sizes().value(1);
    close(w);
}

TEST_F(FormFrame, FirstStateIsTheWindowsOwnUnlessAnotherWindowIsMaximized)
{
    zb::common::ToolFrame f = frame();
    f.InitialState = Qt::WindowMaximized;
    Window *w = open(f);
    EXPECT_TRUE(sub(w)->isMaximized()) << "nothing stored: the window's first state";
    sub(w)->showNormal();
    ASSERT_TRUE(close(w));

    // Stored normal, but opened beside a maximized window: maximized.
    auto *other = new QWidget;
    QMdiSubWindow *first = area->addSubWindow(other);
    first->showMaximized();
    area->setActiveSubWindow(first);
    QCoreApplication::processEvents();
    w = open(f);
    EXPECT_TRUE(sub(w)->isMaximized());
    close(w);
    // Beside a normal window: normal, as that window (not as stored).
    first->showNormal();
    area->setActiveSubWindow(first);
    QCoreApplication::processEvents();
    w = open(f);
    EXPECT_FALSE(sub(w)->isMaximized());
    close(w);
    delete first;
}

TEST_F(FormFrame, NoSplitterPaneGetsBelowItsSmallestSize)
{
    Window *w = open(frame());
    const int total = w->split->sizes().value(0) + w->split->sizes().value(1);
    // Dragged to leave the right pane 20 pixels: it keeps 64.
    w->split->setSizes({total - 20, 20});
    QCoreApplication::processEvents();
    EXPECT_GE(w->split->sizes().value(1), 64);
    close(w);

    // A stored size below the smallest (a store written by hand) keeps 64 too.
    auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, kRoot + QStringLiteral("\\Tool\\UI"), true);
    key.writeString(QStringLiteral("Splitter1.Sizes"), QStringLiteral("%1,3").arg(total - 3));
    w = open(frame());
    QCoreApplication::processEvents();
    EXPECT_GE(w->split->sizes().value(1), 64);
    close(w);
}

TEST_F(FormFrame, StoredValuesOfAnotherKindOrGarbageLeaveTheDesign)
{
    auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, kRoot + QStringLiteral("\\Tool\\UI"), true);
    key.writeString(QStringLiteral("Flags"), QStringLiteral("0"));
    key.writeString(QStringLiteral("NormPos"), QStringLiteral("10,10,5,5"));   // empty rectangle
    key.writeString(QStringLiteral("ProfileBar.DockPos"), QStringLiteral("x"));
    key.writeString(QStringLiteral("MainBar.DisplayMode"), QStringLiteral("99"));
    key.writeDword(QStringLiteral("ColNo"), 5);                                  // a number, not a text
    key.writeString(QStringLiteral("Splitter1.Sizes"), QStringLiteral("1,2,3"));  // three panes of two
    Window *w = open(frame());
    EXPECT_EQ(dockIndex(w->findChild<QToolBar *>(QStringLiteral("ProfileBar"))), 1);
    EXPECT_EQ(w->findChild<QToolBar *>(QStringLiteral("MainBar"))->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_GE(sub(w)->width(), 100);
    EXPECT_GT(w->list->header()->sectionSize(0), 5);
    close(w);
}

TEST_F(FormFrame, HelpTableAndHeadersCutShort)
{
    auto *w = new Window;
    const QStringList missing = zb::common::SetHelpContexts(
        w, {{"", 100}, {"MainBar", 110}, {"MainBarGo", 120}, {"Missing", 130}});
    EXPECT_EQ(missing, QStringList{QStringLiteral("Missing")});
    EXPECT_EQ(w->property("HelpContext").toInt(), 100);
    EXPECT_EQ(w->findChild<QToolBar *>(QStringLiteral("MainBar"))->property("HelpContext").toInt(), 110);
    EXPECT_EQ(w->findChild<QAction *>(QStringLiteral("MainBarGo"))->property("HelpContext").toInt(), 120);

    // The long header was given 20 pixels: widened to its text; a section
    // wider than its text keeps its width.
    w->list->header()->resizeSection(0, 300);
    zb::common::FitHeaderColumns(w->list->header());
    const int text = w->list->header()->fontMetrics().horizontalAdvance(QStringLiteral("A rather long column header"));
    EXPECT_GE(w->list->header()->sectionSize(1), text);
    EXPECT_EQ(w->list->header()->sectionSize(0), 300);
    delete w;
}

namespace {

// Drags a bar (a splitter's handle or a bar beside a control) by Dx in one
// move; the mouse's path is the screen's, whatever the bar does under it.
void dragBar(QWidget *Bar, int Dx)
{
    const QPoint at = Bar->mapToGlobal(QPoint(Bar->width() / 2, Bar->height() / 2));
    QTest::mousePress(Bar, Qt::LeftButton, {}, Bar->mapFromGlobal(at));
    QTest::mouseMove(Bar, Bar->mapFromGlobal(at + QPoint(Dx, 0)));
    QTest::mouseRelease(Bar, Qt::LeftButton, {}, Bar->mapFromGlobal(at + QPoint(Dx, 0)));
}

zb::common::ToolFrame boxFrame()
{
    zb::common::ToolFrame f;
    f.Tool = QStringLiteral("Tool\\UI");
    f.ControlSplitters = {{QStringLiteral("Box"), QStringLiteral("SplitterBox"), 64}};
    f.Widths = {QStringLiteral("List"), QStringLiteral("Right")};
    f.Buttons = {QStringLiteral("Button")};
    return f;
}

} // namespace

// The box of a tool bar with its splitter bar: the bar sits right of the
// box, a drag sizes the box, never below 64 pixels nor past the room of its
// row, and the width comes back after a reopen.
TEST_F(FormFrame, TheSplitterBesideABoxSizesItAndItsWidthComesBack)
{
    Window *w = open(boxFrame());
    auto *bar = w->findChild<zb::controls::TSanControlSplitter *>(QStringLiteral("SplitterBox"));
    ASSERT_TRUE(bar);
    auto *profileBar = w->findChild<QToolBar *>(QStringLiteral("ProfileBar"));
    ASSERT_EQ(bar->parentWidget(), profileBar);
    EXPECT_EQ(profileBar->widgetForAction(profileBar->actions().value(1)), bar) << "right of the box";
    EXPECT_EQ(w->box->width(), 177);

    dragBar(bar, -200);
    EXPECT_EQ(w->box->width(), 64) << "refused narrower than 64";
    dragBar(bar, 40);
    EXPECT_EQ(w->box->width(), 104);
    // Far right: the box takes the room its row has, the row's bars still
    // show all their controls.
    dragBar(bar, 5000);
    QCoreApplication::processEvents();
    EXPECT_GT(w->box->width(), 104);
    for (QToolBar *b : w->findChildren<QToolBar *>())
        for (QAction *a : b->actions())
            if (QWidget *shown = b->widgetForAction(a)) {
                EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString() << " behind the extension";
            }
    dragBar(bar, -5000);
    dragBar(bar, 90);
    ASSERT_EQ(w->box->width(), 154);
    ASSERT_TRUE(close(w));

    w = open(boxFrame());
    EXPECT_EQ(w->box->width(), 154);
    bar = w->findChild<zb::controls::TSanControlSplitter *>(QStringLiteral("SplitterBox"));
    ASSERT_TRUE(bar);
    dragBar(bar, -20);
    EXPECT_EQ(w->box->width(), 134) << "still sized by its bar";
    close(w);

    // A width stored below the smallest comes back as the smallest.
    auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, kRoot + QStringLiteral("\\Tool\\UI"), true);
    key.writeString(QStringLiteral("Box.Width"), QStringLiteral("20"));
    w = open(boxFrame());
    EXPECT_EQ(w->box->width(), 64);
    close(w);
}

// A window whose bars stand in a row nested in the window's own layout, a
// label among them, as the page analysis window has them.
class NestedRowWindow : public TPluginForm
{
public:
    NestedRowWindow()
    {
        setObjectName(QStringLiteral("Nested"));
        auto *root = new QVBoxLayout(this);
        auto *row = new QHBoxLayout;
        auto *main = new QToolBar(this);
        main->setObjectName(QStringLiteral("MainBar"));
        main->addAction(QStringLiteral("Analyze"))->setObjectName(QStringLiteral("Analyze"));
        main->addAction(QStringLiteral("Recommendations"))->setObjectName(QStringLiteral("Recommendations"));
        row->addWidget(main);
        row->addWidget(new QLabel(QStringLiteral("Project"), this));
        auto *projects = new QToolBar(this);
        projects->setObjectName(QStringLiteral("ProjectsBar"));
        box = new QComboBox(projects);
        box->setObjectName(QStringLiteral("Box"));
        box->setFixedWidth(177);
        projects->addWidget(box);
        row->addWidget(projects, 1);
        root->addLayout(row);
        root->addWidget(new QLabel(QStringLiteral("page"), this), 1);
        resize(700, 300);
    }
    QComboBox *box;
};

// A hand drags the bar beside the box through the window system: every
// move widens the box (its tool bar lays itself out as the box grows), as
// far as the row has room: then the row asks for exactly its width and its
// bars show all their controls. Back left it goes to the smallest width.
TEST_F(FormFrame, AHandDragsTheBarBesideABoxAsFarAsItsRowAllows)
{
    auto *w = new NestedRowWindow;
    zb::common::ToolFrame f;
    f.Tool = QStringLiteral("Nested\\UI");
    f.ControlSplitters = {{QStringLiteral("Box"), QStringLiteral("SplitterBox"), 64}};
    zb::common::SetupToolFrame(w, f, kRoot);
    QMdiSubWindow *window = area->addSubWindow(w);
    w->show();
    window->show();
    TFormStorage *store = zb::common::PluginFormStorage(w);
    ASSERT_TRUE(processEventsUntil([&] { return store->Applied(); }, 3000));
    window->showMaximized();
    QCoreApplication::processEvents();
    auto *bar = w->findChild<zb::controls::TSanControlSplitter *>(QStringLiteral("SplitterBox"));
    ASSERT_TRUE(bar);
    zb::testing::dragAsAHand(bar, 120);
    EXPECT_EQ(w->box->width(), 177 + 120);
    zb::testing::dragAsAHand(bar, 2000);
    auto *row = qobject_cast<QBoxLayout *>(w->layout()->itemAt(0)->layout());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->sizeHint().width(), row->geometry().width()) << "the row is not full";
    for (QToolBar *b : w->findChildren<QToolBar *>())
        for (QAction *a : b->actions())
            if (QWidget *shown = b->widgetForAction(a)) {
                EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString() << " behind the extension";
            }
    zb::testing::dragAsAHand(bar, -3000);
    EXPECT_EQ(w->box->width(), 64);
    close(w);
}

// The panes of a splitter whose widths are kept come back through the
// splitter: after a reopen it still moves them, and a wider window gives
// them the room (no blank strip).
TEST_F(FormFrame, KeptPaneWidthsComeBackThroughTheirSplitter)
{
    Window *w = open(boxFrame());
    sub(w)->showNormal();
    sub(w)->setGeometry(10, 10, 600, 380);
    QCoreApplication::processEvents();
    const int total = w->split->sizes().value(0) + w->split->sizes().value(1);
    w->split->setSizes({total - 200, 200});
    QCoreApplication::processEvents();
    const QList<int> before = w->split->sizes();
    ASSERT_TRUE(close(w));

    w = open(boxFrame());
    QCoreApplication::processEvents();
    const QList<int> back = w->split->sizes();
    ASSERT_EQ(back.size(), 2);
    EXPECT_NEAR(back[1], before[1], 2);
    // the splitter moves its panes
    dragBar(w->split->handle(1), -60);
    EXPECT_NEAR(w->split->sizes().value(1), back[1] + 60, 2);
    // a wider window: the panes fill the splitter
    const QList<int> moved = w->split->sizes();
    sub(w)->resize(sub(w)->width() + 250, sub(w)->height());
    QCoreApplication::processEvents();
    const QList<int> wide = w->split->sizes();
    EXPECT_EQ(wide.value(0) + wide.value(1) + w->split->handleWidth(), w->split->width());
    EXPECT_GT(wide.value(0) + wide.value(1), moved.value(0) + moved.value(1) + 200);
    close(w);
}

// A button whose captions were hidden comes back hidden: its mode, its
// width and the width it keeps for its caption (its Tag).
TEST_F(FormFrame, AButtonComesBackInItsModeWidthAndTag)
{
    Window *w = open(boxFrame());
    w->button->setProperty("Tag", w->button->width());
    const int shownWidth = w->button->width();
    w->button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    w->button->setFixedWidth(22);
    ASSERT_TRUE(close(w));

    w = open(boxFrame());
    EXPECT_EQ(w->button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(w->button->width(), 22);
    EXPECT_EQ(w->button->property("Tag").toInt(), shownWidth);
    // shown again at the kept width: the caption is never cut by it
    w->button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    w->button->setMinimumWidth(30);
    w->button->setMaximumWidth(QWIDGETSIZE_MAX);
    ASSERT_TRUE(close(w));
    w = open(boxFrame());
    EXPECT_EQ(w->button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_GE(w->button->width(), w->button->fontMetrics().horizontalAdvance(w->button->text()));
    close(w);
}

// A normal window stays inside the client area: a placement stored where
// the area is smaller now comes back moved in and, when it must, smaller
// (never below its minimum); so does a window whose area shrinks.
TEST_F(FormFrame, ANormalWindowStaysInsideTheClientArea)
{
    struct Case
    {
        const char *name;
        QRect stored;   // NormPos
        QSize area;     // the main window's size
    };
    const Case cases[] = {
        {"past the right and bottom edges", QRect(700, 500, 400, 300), QSize(1000, 700)},
        {"higher than the area", QRect(10, 10, 500, 1200), QSize(1000, 700)},
        {"left of and above the area", QRect(-50, -40, 400, 300), QSize(1000, 700)},
    };
    for (const Case &c : cases) {
        zb::platform::Registry::currentUser().deleteKey(kRoot);
        auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, kRoot + QStringLiteral("\\Tool\\UI"), true);
        key.writeString(QStringLiteral("Flags"), QStringLiteral("0"));
        key.writeString(QStringLiteral("ShowCmd"), QStringLiteral("1"));
        key.writeString(QStringLiteral("NormPos"), QStringLiteral("%1,%2,%3,%4")
                                                       .arg(c.stored.left())
                                                       .arg(c.stored.top())
                                                       .arg(c.stored.left() + c.stored.width())
                                                       .arg(c.stored.top() + c.stored.height()));
        main.resize(c.area);
        QCoreApplication::processEvents();
        Window *w = open(frame());
        QCoreApplication::processEvents();
        const QRect room = area->viewport()->rect();
        EXPECT_TRUE(room.contains(sub(w)->geometry())) << c.name << ": " << sub(w)->x() << "," << sub(w)->y() << " "
                                                        << sub(w)->width() << "x" << sub(w)->height();
        EXPECT_GE(sub(w)->height(), sub(w)->minimumSizeHint().height()) << c.name;
        close(w);
    }
    // The area shrinks under a normal window: the window moves in.
    main.resize(1000, 700);
    zb::platform::Registry::currentUser().deleteKey(kRoot);
    Window *w = open(frame());
    sub(w)->showNormal();
    sub(w)->setGeometry(500, 300, 400, 300);
    QCoreApplication::processEvents();
    main.resize(800, 500);
    EXPECT_TRUE(processEventsUntil([&] { return area->viewport()->rect().contains(sub(w)->geometry()); }, 1000))
        << sub(w)->x() << "," << sub(w)->y();
    close(w);
}

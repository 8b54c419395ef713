// The tool-window frame on a plain plug-in form in an MDI area, without a
// host: what comes back after a close, the smallest splitter pane, stored
// values of another kind, help tables and cut-short headers.
#include "shared/zbcommon/forms/FormFrame.h"
#include "shared/zbcommon/forms/PlugForm.h"

#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>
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
        layout->addWidget(dock);
        split = new QSplitter(Qt::Horizontal, this);
        split->setObjectName(QStringLiteral("Splitter1"));
        list = new QTreeView(split);
        list->setObjectName(QStringLiteral("List"));
        model.setHorizontalHeaderLabels({QStringLiteral("No"), QStringLiteral("A rather long column header")});
        list->setModel(&model);
        list->header()->setStretchLastSection(false);
        list->header()->resizeSection(1, 20);
        split->addWidget(new QLabel(QStringLiteral("right"), split));
        layout->addWidget(split, 1);
        resize(500, 300);
    }
    QSplitter *split;
    QTreeView *list;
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

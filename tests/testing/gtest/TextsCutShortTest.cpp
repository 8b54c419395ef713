// The shared check for cut texts and controls out of reach: each kind of
// control, given less room than its text needs, is listed with its name;
// given the room, or shortened by the window itself, it is not. So are the
// cells of lists, texts cut by the edge of the part of their window the
// user sees (the host's client area's scroll bars do not bring a tool
// window's parts in, a scroll area of the window does), and controls
// wholly out of sight.
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A button that draws its caption itself, shortened to its room.
class ShorteningButton : public QToolButton
{
    Q_OBJECT
public:
    using QToolButton::QToolButton;
    Q_INVOKABLE QString ShownText() const
    {
        return fontMetrics().elidedText(text(), Qt::ElideRight, width() - 8);
    }
};

const QString kLong = QStringLiteral("Submission date and time of the page");

struct Case
{
    const char *Name;
    // Makes the control under Parent at Width pixels across.
    std::function<QWidget *(QWidget *Parent, int Width)> Make;
};

QWidget *placed(QWidget *W, int Width)
{
    W->setObjectName(QStringLiteral("probe"));
    W->setGeometry(0, 0, Width, std::max(W->sizeHint().height(), 24));
    return W;
}

const std::vector<Case> &cases()
{
    static const std::vector<Case> c = {
        {"label", [](QWidget *p, int w) { return placed(new QLabel(kLong, p), w); }},
        {"push button", [](QWidget *p, int w) { return placed(new QPushButton(kLong, p), w); }},
        {"tool button",
         [](QWidget *p, int w) {
             auto *b = new QToolButton(p);
             b->setToolButtonStyle(Qt::ToolButtonTextOnly);
             b->setText(kLong);
             return placed(b, w);
         }},
        {"check box", [](QWidget *p, int w) { return placed(new QCheckBox(kLong, p), w); }},
        {"line edit", [](QWidget *p, int w) { return placed(new QLineEdit(kLong, p), w); }},
        {"line edit's placeholder",
         [](QWidget *p, int w) {
             auto *e = new QLineEdit(p);
             e->setPlaceholderText(kLong);
             return placed(e, w);
         }},
        // one line high: the words that wrap onto the next lines are cut off
        {"wrapped label",
         [](QWidget *p, int w) {
             auto *l = new QLabel(kLong, p);
             l->setWordWrap(true);
             placed(l, w);
             l->setFixedHeight(l->fontMetrics().height() + 2);
             return l;
         }},
        {"tool button shortening its caption",
         [](QWidget *p, int w) {
             auto *b = new ShorteningButton(p);
             b->setText(kLong);
             return placed(b, w);
         }},
        {"cell",
         [](QWidget *p, int w) {
             auto *t = new QTableWidget(1, 1, p);
             t->setItem(0, 0, new QTableWidgetItem(kLong));
             t->horizontalHeader()->hide();
             t->setColumnWidth(0, w);
             return placed(t, w + 100);
         }},
        {"radio button", [](QWidget *p, int w) { return placed(new QRadioButton(kLong, p), w); }},
        {"drop-down",
         [](QWidget *p, int w) {
             auto *c = new QComboBox(p);
             c->addItem(kLong);
             return placed(c, w);
         }},
        {"group box title", [](QWidget *p, int w) { return placed(new QGroupBox(kLong, p), w); }},
        {"tab",
         [](QWidget *p, int w) {
             auto *t = new QTabBar(p);
             t->setExpanding(false);
             t->setElideMode(Qt::ElideRight);
             t->addTab(kLong);
             return placed(t, w);
         }},
        {"column",
         [](QWidget *p, int w) {
             auto *view = new QTreeView(p);
             auto *model = new QStandardItemModel(1, 2, view);
             model->setHorizontalHeaderLabels({kLong, QStringLiteral("x")});
             view->setModel(model);
             view->header()->setStretchLastSection(false);
             view->header()->resizeSection(0, w);
             return placed(view, w + 200);
         }},
    };
    return c;
}

} // namespace

TEST(TextsCutShort, EachKindOfControlIsListedWhenItsTextHasNoRoom)
{
    for (const Case &c : cases()) {
        for (const bool room : {false, true}) {
            QWidget window;
            window.resize(1400, 200);
            const int width = room ? 1000 : 60;
            c.Make(&window, width);
            window.show();
            QCoreApplication::processEvents();
            const QStringList cut = zb::testing::textsCutShort(&window);
            if (room) {
                EXPECT_TRUE(cut.isEmpty()) << c.Name << ": " << cut.join(QLatin1Char('\n')).toStdString();
            } else {
                ASSERT_EQ(cut.size(), 1) << c.Name << ": " << cut.join(QLatin1Char('\n')).toStdString();
                EXPECT_TRUE(cut[0].contains(kLong)) << cut[0].toStdString();
                EXPECT_TRUE(cut[0].contains(QLatin1String("probe"))) << cut[0].toStdString();
            }
        }
    }
}

TEST(TextsCutShort, ATextCutByItsParentIsListedAndOneInsideAScrollAreaIsNot)
{
    QWidget window;
    window.resize(600, 200);
    // The button has its room, the panel it stands on shows half of it.
    auto *panel = new QWidget(&window);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setGeometry(0, 0, 100, 40);
    auto *button = new QPushButton(QStringLiteral("Disconnect"), panel);
    button->setObjectName(QStringLiteral("probe"));
    button->setGeometry(50, 0, button->sizeHint().width(), 30);
    // A wide label in a narrow scroll area: scrolled to, not cut.
    auto *area = new QScrollArea(&window);
    area->setGeometry(200, 0, 100, 100);
    auto *wide = new QLabel(kLong);
    wide->setObjectName(QStringLiteral("wide"));
    area->setWidget(wide);
    window.show();
    QCoreApplication::processEvents();
    const QStringList cut = zb::testing::textsCutShort(&window);
    ASSERT_EQ(cut.size(), 1) << cut.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(cut[0].contains(QLatin1String("probe \"Disconnect\""))) << cut[0].toStdString();
}

TEST(TextsCutShort, AControlOverlappingAnotherIsListed)
{
    QWidget window;
    window.resize(400, 200);
    auto *button = new QPushButton(QStringLiteral("Queue mgr"), &window);
    button->setObjectName(QStringLiteral("probe"));
    button->setGeometry(0, 0, 100, 30);
    // Left out of any layout: it sits over the button.
    auto *memo = new QLabel(&window);
    memo->setObjectName(QStringLiteral("memo"));
    memo->setGeometry(0, 0, 60, 40);
    window.show();
    QCoreApplication::processEvents();
    QStringList cut = zb::testing::textsCutShort(&window);
    ASSERT_EQ(cut.size(), 1) << cut.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(cut[0].contains(QLatin1String("probe \"Queue mgr\": overlaps QLabel memo"))) << cut[0].toStdString();
    memo->move(0, 50);
    EXPECT_TRUE(zb::testing::textsCutShort(&window).isEmpty());

    // A status laid over a list, above it, is meant to be there; under it,
    // the list hides it.
    for (const bool above : {true, false}) {
        QWidget other;
        other.resize(400, 200);
        QLabel *status = nullptr;
        if (!above)
            status = new QLabel(QStringLiteral("Requesting report..."), &other);
        auto *list = new QTreeView(&other);
        list->setGeometry(0, 0, 400, 200);
        if (above)
            status = new QLabel(QStringLiteral("Requesting report..."), &other);
        status->setObjectName(QStringLiteral("status"));
        status->setGeometry(100, 80, 200, 30);
        other.show();
        QCoreApplication::processEvents();
        const QStringList found = zb::testing::textsCutShort(&other);
        EXPECT_EQ(found.size(), above ? 0 : 1) << found.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(TextsCutShort, ATextTheWindowShortensItselfFitsAndHiddenControlsAreLeftOut)
{
    QWidget window;
    window.resize(400, 200);
    auto *label = new QLabel(&window);
    label->setGeometry(0, 0, 80, 20);
    label->setText(label->fontMetrics().elidedText(kLong, Qt::ElideRight, 80));
    auto *hidden = new QPushButton(kLong, &window);
    hidden->setGeometry(0, 40, 30, 20);
    hidden->hide();
    window.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(zb::testing::textsCutShort(&window).isEmpty());
}

// A tool bar narrower than its controls hides the last ones behind its
// extension button: each is listed by name (the controls that do show, and
// hidden actions, are not); with the room, none is.
TEST(ControlsBehindExtension, EachHiddenControlIsListedAndNoneWithTheRoom)
{
    for (const bool room : {false, true}) {
        QWidget window;
        window.resize(1000, 100);
        auto *bar = new QToolBar(&window);
        bar->setObjectName(QStringLiteral("ReportBar"));
        bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
        for (const char *caption : {"Refresh Report", "Add to Favorites", "Line and bar chart"})
            bar->addAction(QLatin1String(caption))->setObjectName(QLatin1String(caption));
        auto *box = new QComboBox(bar);
        box->setObjectName(QStringLiteral("SchemeBox"));
        box->addItem(QStringLiteral("Default colours"));
        bar->addWidget(box);
        // A hidden action is no control of the bar's.
        bar->addAction(QStringLiteral("Hidden"))->setVisible(false);
        bar->setGeometry(0, 0, room ? 900 : bar->sizeHint().width() / 2, 30);
        window.show();
        QCoreApplication::processEvents();
        const QStringList cut = zb::testing::controlsBehindExtension(&window);
        if (room) {
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        const QString all = cut.join(QLatin1Char('\n'));
        EXPECT_TRUE(all.contains(QLatin1String("SchemeBox \"Default colours\": behind the extension button of ReportBar")))
            << all.toStdString();
        EXPECT_TRUE(all.contains(QLatin1String("\"Line and bar chart\": behind"))) << all.toStdString();
        EXPECT_FALSE(all.contains(QLatin1String("Hidden"))) << all.toStdString();
        EXPECT_FALSE(all.contains(QLatin1String("\"Refresh Report\": behind"))) << all.toStdString();
    }
}

// A list's cells: a text wider than its column is shortened by the view,
// unless its hint shows it whole; a cell past the viewport's right edge is
// cut there when the list cannot scroll across, not when it can; a wrapped
// text in a row too low for its lines is cut off below.
TEST(TextsCutShort, AListsCellsAreSeenAsTheListShowsThem)
{
    QWidget window;
    window.resize(800, 400);
    auto *layout = new QHBoxLayout(&window);
    auto *hinted = new QTableWidget(1, 1);
    hinted->setObjectName(QStringLiteral("hinted"));
    auto *hint = new QTableWidgetItem(kLong);
    hint->setToolTip(kLong);
    hinted->setItem(0, 0, hint);
    hinted->setColumnWidth(0, 60);
    // Two columns, the second past the right edge.
    const auto wide = [](const char *Name, Qt::ScrollBarPolicy Across) {
        auto *tree = new QTreeWidget;
        tree->setObjectName(QLatin1String(Name));
        tree->setColumnCount(2);
        tree->setHeaderLabels({QStringLiteral("Engine"), QStringLiteral("Ready")});
        tree->header()->setStretchLastSection(false);
        tree->setHorizontalScrollBarPolicy(Across);
        tree->setFixedWidth(180);
        tree->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("one"), QStringLiteral("Submitted")}));
        tree->setColumnWidth(0, 150);
        tree->setColumnWidth(1, 150);
        return tree;
    };
    QTreeWidget *fixed = wide("fixed", Qt::ScrollBarAlwaysOff);
    QTreeWidget *scrolled = wide("scrolled", Qt::ScrollBarAsNeeded);
    auto *wrapped = new QTableWidget(1, 1);
    wrapped->setObjectName(QStringLiteral("wrapped"));
    wrapped->setWordWrap(true);
    wrapped->setItem(0, 0, new QTableWidgetItem(kLong));
    wrapped->setColumnWidth(0, 70);
    for (QWidget *w : {static_cast<QWidget *>(hinted), static_cast<QWidget *>(fixed), static_cast<QWidget *>(scrolled),
                       static_cast<QWidget *>(wrapped)})
        layout->addWidget(w);
    window.show();
    QCoreApplication::processEvents();
    const QStringList cut = zb::testing::textsCutShort(&window);
    const QString all = cut.join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QLatin1String("hinted"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("cell QTreeWidget fixed \"Submitted\""))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("column QTreeWidget fixed \"Ready\""))) << all.toStdString();
    EXPECT_FALSE(all.contains(QLatin1String("scrolled"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("cell QTableWidget wrapped \"") + kLong + QLatin1String("\": needs")))
        << all.toStdString();
    EXPECT_EQ(cut.size(), 3) << all.toStdString();
}

// A tool window larger than the host's client area: what lies past the
// area's edge is out of sight, and the area's scroll bars do not count (the
// window must bring its parts in itself); a label half past the edge is
// cut, a button wholly past it out of reach. In a scroll area of the window
// both are in reach; a scroll area that cannot scroll down does not help.
TEST(TextsCutShort, PartsPastTheVisibleAreaAreCutOrOutOfReachUnlessTheWindowScrolls)
{
    enum Holder { Plain, Scrolling, NotScrolling };
    for (const Holder holder : {Plain, Scrolling, NotScrolling}) {
        SCOPED_TRACE(int(holder));
        QWidget host;
        host.resize(600, 300);
        auto *area = new QMdiArea(&host);
        area->setGeometry(host.rect());
        auto *contents = new QWidget;
        contents->setFixedSize(400, 500);
        auto *label = new QLabel(QStringLiteral("Limitations"), contents);
        label->setObjectName(QStringLiteral("Limits"));
        auto *start = new QPushButton(QStringLiteral("Start"), contents);
        start->setObjectName(QStringLiteral("Start"));
        QWidget *form = contents;
        QScrollArea *scroll = nullptr;
        if (holder != Plain) {
            scroll = new QScrollArea;
            scroll->setWidget(contents);
            if (holder == NotScrolling)
                scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setFixedSize(460, 200);
            form = scroll;
        }
        QMdiSubWindow *sub = area->addSubWindow(form);
        host.show();
        sub->show();
        sub->move(0, 0);
        QCoreApplication::processEvents();
        // The label's line halved by the bottom edge of what shows, the
        // button below that edge.
        QWidget *shown = scroll ? scroll->viewport() : area->viewport();
        const int edge = contents->mapFrom(shown, QPoint(0, shown->height())).y();
        const int high = label->sizeHint().height();
        label->setGeometry(10, edge - high / 2, 200, high);
        start->setGeometry(10, edge + 60, 100, 30);
        QCoreApplication::processEvents();
        const QString cut = zb::testing::textsCutShort(&host).join(QLatin1Char('\n'));
        const QString reach = zb::testing::controlsOutOfReach(&host).join(QLatin1Char('\n'));
        if (holder == Scrolling) {
            EXPECT_TRUE(cut.isEmpty()) << cut.toStdString();
            EXPECT_TRUE(reach.isEmpty()) << reach.toStdString();
            continue;
        }
        EXPECT_TRUE(cut.contains(QLatin1String("text QLabel Limits \"Limitations\": "))) << cut.toStdString();
        EXPECT_TRUE(reach.contains(QLatin1String("control QPushButton Start \"Start\": out of reach, wholly below")))
            << reach.toStdString();
        EXPECT_FALSE(cut.contains(QLatin1String("Start"))) << cut.toStdString();
    }
}

// A label lower than its letters cuts them off (a pixel of a descender
// aside); as high as its line, it shows them whole.
TEST(TextsCutShort, ALabelLowerThanItsLettersIsListed)
{
    for (const bool low : {true, false}) {
        QWidget window;
        window.resize(400, 100);
        auto *label = new QLabel(QStringLiteral("Keywords and keyphrases"), &window);
        label->setObjectName(QStringLiteral("probe"));
        const int line = label->sizeHint().height();
        label->setGeometry(0, 0, label->sizeHint().width(), low ? line / 2 : line);
        window.show();
        QCoreApplication::processEvents();
        const QStringList cut = zb::testing::textsCutShort(&window);
        if (!low) {
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        ASSERT_EQ(cut.size(), 1);
        EXPECT_TRUE(cut[0].contains(QLatin1String("probe \"Keywords and keyphrases\": "))) << cut[0].toStdString();
        EXPECT_TRUE(cut[0].contains(QLatin1String("letters cut off"))) << cut[0].toStdString();
    }
}

// A text past the right edge of its own window is cut by that edge.
TEST(TextsCutShort, ATextPastItsWindowsEdgeIsCut)
{
    QWidget window;
    window.resize(300, 100);
    auto *label = new QLabel(kLong, &window);
    label->setObjectName(QStringLiteral("probe"));
    label->setGeometry(250, 10, label->sizeHint().width(), label->sizeHint().height());
    window.show();
    QCoreApplication::processEvents();
    const QStringList cut = zb::testing::textsCutShort(&window);
    ASSERT_EQ(cut.size(), 1) << cut.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(cut[0].contains(QLatin1String("probe"))) << cut[0].toStdString();
    EXPECT_TRUE(zb::testing::controlsOutOfReach(&window).isEmpty());
}

#include "TextsCutShortTest.moc"

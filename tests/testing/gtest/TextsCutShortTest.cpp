// The shared check for cut texts: each kind of control, given less room than
// its text needs, is listed with its name; given the room, or shortened by
// the window itself, it is not.
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace {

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

/*
 * Tests a paged notebook that runs a wizard's Next and Back buttons and its labels, and a split
 * panel that sizes its neighbour by dragging. The notebook tests build a Wizard, change the page
 * by clicks or from code, and check the captions, glyphs and callbacks. The panel tests build a
 * Split and send it mouse events through drag(). Each test makes its own fixture, so no state
 * passes from one to the next.
 */
#include "host/ui/controls/TSplitPanel.h"
#include "host/ui/controls/TWizardNotebook.h"

#include <QtGui/QPixmap>
#include <QtTest/QTest>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {
QIcon glyph(Qt::GlobalColor c)
{
    QPixmap p(8, 8);
    p.fill(c);
    return QIcon(p);
}

// The pages are named by (i + 2) * 10, so three pages are "20", "30" and "40" and a name cannot be
// mistaken for an index. With three pages both caption lists run out before the last one. The
// widgets belong to form and are deleted with it.
struct Wizard
{
    QWidget form;
    TWizardNotebook *book = new TWizardNotebook(&form);
    QPushButton *next = new QPushButton(glyph(Qt::green), QStringLiteral("Next >"), &form);
    QPushButton *back = new QPushButton(QStringLiteral("< Back"), &form);
    QLabel *header = new QLabel(&form);
    QLabel *info = new QLabel(&form);
    explicit Wizard(int pages)
    {
        for (int i = 0; i < pages; ++i)
            book->AddPage(QString::number((i + 2) * 10), new QWidget);
        book->setHeaderCaption({QStringLiteral("H0"), QStringLiteral("H1")});
        book->setInfoCaption({QStringLiteral("I0")});
        book->setFinishGlyph(glyph(Qt::red));
        book->setBtnNext(next);
        book->setBtnBack(back);
        book->setLblHeader(header);
        book->setLblInfo(info);
    }
};
} // namespace

TEST(WizardNotebook, OnePageShowsFinishAndReportsFinalState)
{
    Wizard w(1);
    EXPECT_EQ(w.next->text(), QStringLiteral("Finish"));
    EXPECT_TRUE(w.back->isHidden());
    bool final = false;
    int clicks = 0;
    QObject *from = nullptr;
    w.book->OnButtonNextClick = [&](QObject *sender, bool f) {
        final = f;
        ++clicks;
        from = sender;
    };
    w.next->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(from, w.next);
    EXPECT_TRUE(final);
    // Finish reports the click but does not move the page; closing the wizard is left to the
    // handler.
    EXPECT_EQ(w.book->PageIndex(), 0);
}

TEST(WizardNotebook, NextAndBackWalkThePagesWithCaptionsAndButtons)
{
    Wizard w(3);
    EXPECT_EQ(w.header->text(), QStringLiteral("H0"));
    EXPECT_EQ(w.info->text(), QStringLiteral("I0"));
    QList<bool> finals;
    w.book->OnButtonNextClick = [&](QObject *, bool f) { finals << f; };
    w.next->click();
    EXPECT_EQ(w.book->ActivePage(), QStringLiteral("30"));
    EXPECT_EQ(w.header->text(), QStringLiteral("H1"));
    EXPECT_EQ(w.info->text(), QStringLiteral("I0")); // the short list leaves the label as it was
    EXPECT_FALSE(w.back->isHidden());
    EXPECT_EQ(w.next->text(), QStringLiteral("Next >"));
    w.next->click();
    EXPECT_TRUE(w.book->IsLastPage());
    EXPECT_EQ(w.next->text(), QStringLiteral("Finish"));
    // The finish glyph stands in for the button's own icon on the last page; the green one has to
    // come back after Back, as checked below.
    EXPECT_EQ(w.next->icon().pixmap(8, 8).toImage().pixel(2, 2), QColor(Qt::red).rgb());
    // Index 2 has no entry in the two header captions, so the text of index 1 stays.
    EXPECT_EQ(w.header->text(), QStringLiteral("H1"));
    w.next->click(); // Finish: no page change
    // The flag describes the page the click started from: the second click began on index 1 and
    // reports false, although it ended on the last page.
    EXPECT_EQ(finals, (QList<bool>{false, false, true}));
    int backs = 0;
    w.book->OnButtonBackClick = [&](QObject *) { ++backs; };
    w.back->click();
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(w.next->text(), QStringLiteral("Next >"));
    EXPECT_EQ(w.next->icon().pixmap(8, 8).toImage().pixel(2, 2), QColor(Qt::green).rgb());
}

TEST(WizardNotebook, RefusedChangeLeavesEverythingAsItWas)
{
    Wizard w(2);
    QList<QPair<int, QString>> asked;
    // Runs before the change with the target's index and name, and stops it by clearing allow. The
    // click and the setPageIndex call both ask, which gives two equal entries.
    w.book->OnPageChanging = [&](QObject *, int index, const QString &name, bool &allow) {
        asked << qMakePair(index, name);
        allow = false;
    };
    int clicks = 0;
    w.book->OnButtonNextClick = [&](QObject *, bool) { ++clicks; };
    w.next->click();
    w.book->setPageIndex(1);
    EXPECT_EQ(asked, (QList<QPair<int, QString>>{{1, QStringLiteral("30")}, {1, QStringLiteral("30")}}));
    EXPECT_EQ(w.book->PageIndex(), 0);
    // A refused Next is not reported as a click either.
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(w.next->text(), QStringLiteral("Next >"));
    EXPECT_TRUE(w.back->isHidden());
    w.book->OnPageChanging = nullptr;
    w.book->setActivePage(QStringLiteral("30"));
    EXPECT_EQ(w.next->text(), QStringLiteral("Finish"));
}

TEST(WizardNotebook, FreedButtonIsForgotten)
{
    Wizard w(2);
    // The button is deleted behind the notebook's back, so the stored pointer has to be cleared;
    // otherwise the refresh below would use a dangling one.
    delete w.next;
    EXPECT_EQ(w.book->btnNext(), nullptr);
    w.book->setPageIndex(1); // refresh without a Next button
    EXPECT_FALSE(w.back->isHidden());
}

namespace {
// A row of left (100 wide), the panel and a client that takes the rest. The events are processed
// in the constructor so that the widgets have their places before a drag starts.
struct Split
{
    QWidget parent;
    QWidget *left = new QWidget;
    TSplitPanel *panel = new TSplitPanel;
    QWidget *client = new QWidget;
    Split()
    {
        auto *layout = new QHBoxLayout(&parent);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(left);
        layout->addWidget(panel);
        layout->addWidget(client, 1);
        left->setFixedWidth(100);
        panel->setMinSize(30);
        panel->setResizeStyle(TResizeStyle::rsUpdate);
        parent.resize(400, 200);
        parent.show();
        QCoreApplication::processEvents();
    }
    // Presses, moves by dx and releases. With release false the drag stays open, so that a test
    // can end it in another way.
    void drag(int dx, bool release = true)
    {
        const QPoint start(1, 50);
        QTest::mousePress(panel, Qt::LeftButton, {}, start);
        // Built by hand so that the event carries the left button as held down; the changed button
        // is NoButton, as is usual for a move.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)), panel->mapToGlobal(QPointF(start + QPoint(dx, 0))),
                         Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(panel, &move);
        if (release)
            QTest::mouseRelease(panel, Qt::LeftButton, {}, start + QPoint(dx, 0));
    }
};
} // namespace

TEST(SplitPanel, FindsTheNeighbourAndSizesIt)
{
    Split s;
    EXPECT_EQ(s.panel->FindControl(), s.left);
    int moved = 0;
    s.panel->OnMoved = [&](TSplitPanel *) { ++moved; };
    s.drag(40);
    EXPECT_EQ(s.left->width(), 140);
    EXPECT_GE(moved, 2); // the size change and the end of sizing
    EXPECT_FALSE(s.panel->Sizing());
}

TEST(SplitPanel, BelowMinSizeSnapsOrStops)
{
    for (bool snap : {true, false}) {
        Split s;
        s.panel->setAutoSnap(snap);
        // 100 - 90 = 10 is below the minimum of 30: with auto snap the neighbour closes to 0,
        // without it the width stops at 30.
        s.drag(-90);
        EXPECT_EQ(s.left->width(), snap ? 0 : 30) << snap;
    }
}

TEST(SplitPanel, EscapeEndsTheDragWithoutResizingAndStillReportsMoved)
{
    Split s;
    s.panel->setResizeStyle(TResizeStyle::rsPattern);
    int moved = 0;
    s.panel->OnMoved = [&](TSplitPanel *) { ++moved; };
    s.drag(40, false);
    // The key goes to the parent, not to the panel, so during a drag the panel has to notice
    // Escape sent to another widget.
    QTest::keyClick(&s.parent, Qt::Key_Escape);
    EXPECT_FALSE(s.panel->Sizing());
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(s.left->width(), 100);
}

TEST(SplitPanel, RefusedSizeIsNotApplied)
{
    Split s;
    // Turns down the size through the reference flag, so the drag towards 140 leaves the width at
    // 100.
    s.panel->OnCanResize = [](TSplitPanel *, int &, bool &accept) { accept = false; };
    s.drag(40);
    EXPECT_EQ(s.left->width(), 100);
}

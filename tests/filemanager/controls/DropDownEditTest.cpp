// The drop-down edit: opening and closing the popup, what the close-up event
// gets, popup sizes and placement, and the popup's bar button.
#include "filemanager/controls/uSTComboEdits.h"
#include "tests/filemanager/DropDownOpen.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

class DropDown : public ::testing::Test
{
protected:
    void SetUp() override
    {
        edit.resize(200, 22);
        edit.setText("*.htm");
        arrow = edit.AddButton(cbsDownArrow);
        edit.OnCloseup = [this](QObject *, QString &text, bool &accept) {
            closeups << QStringLiteral("%1:%2").arg(text).arg(accept);
            if (accept)
                text = proposed;
        };
        edit.show();
    }
    void whileOpen(const std::function<void()> &inside) { zb::filemanager::test::whileOpen(edit, arrow, inside); }
    void press(QWidget *w)
    {
        const QPointF p(2, 2);
        QMouseEvent e(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    TSTDropDownEdit edit;
    TSTEditButton *arrow = nullptr;
    QStringList closeups;
    QString proposed = QStringLiteral("*.gif");
};

TEST_F(DropDown, WithoutAControlThePopupHasTheSetSize)
{
    edit.SetPopupWidth(240);
    edit.SetPopupHeight(90);
    QString popped;
    edit.OnPopup = [&](QObject *, const QString &t) { popped = t; };
    whileOpen([&] {
        EXPECT_TRUE(edit.Popup()->isVisible());
        EXPECT_TRUE(edit.Dropping());
        EXPECT_EQ(edit.Popup()->size(), QSize(240, 90));
        edit.Popup()->ClosePopup(false);
    });
    EXPECT_EQ(popped, "*.htm");
    EXPECT_FALSE(edit.Dropping());
}

TEST_F(DropDown, EscapeClosesWithoutAccepting)
{
    // Escape closes whichever window of the application gets it.
    for (QWidget *target : {static_cast<QWidget *>(edit.Popup()), static_cast<QWidget *>(&edit)}) {
        closeups.clear();
        int finally = 0;
        edit.OnFinallyCloseUp = [&](QObject *) { ++finally; };
        whileOpen([&] {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(target, &esc);
        });
        EXPECT_EQ(closeups, QStringList{"*.htm:0"});
        EXPECT_EQ(edit.text(), "*.htm");
        EXPECT_FALSE(edit.Dropping());
        EXPECT_EQ(finally, 1);
    }
}

TEST_F(DropDown, AcceptedCloseTakesTheNewText)
{
    int finally = 0;
    edit.OnFinallyCloseUp = [&](QObject *) { ++finally; };
    whileOpen([&] {
        edit.Popup()->ClosePopup(true);
        // Raised when the loop has ended, not before.
        EXPECT_EQ(finally, 0);
    });
    EXPECT_EQ(edit.text(), "*.gif");
    EXPECT_TRUE(edit.isModified());
    EXPECT_EQ(finally, 1);
}

TEST_F(DropDown, AModalResultClosesAndOnlyOkAccepts)
{
    for (int result : {TCustomPopupControl::mrCancel, TCustomPopupControl::mrOk}) {
        closeups.clear();
        whileOpen([&] { edit.Popup()->SetModalResult(result); });
        EXPECT_EQ(closeups, QStringList{QStringLiteral("*.htm:%1").arg(result == TCustomPopupControl::mrOk)});
    }
    EXPECT_EQ(edit.text(), "*.gif");
}

TEST_F(DropDown, ReadOnlyEditKeepsItsText)
{
    edit.setReadOnly(true);
    whileOpen([&] { edit.Popup()->ClosePopup(true); });
    EXPECT_EQ(edit.text(), "*.htm");
}

TEST_F(DropDown, ArrowWhileOpenClosesAndDoesNotReopen)
{
    whileOpen([&] { arrow->Button()->click(); });
    EXPECT_EQ(closeups.size(), 1);
}

TEST_F(DropDown, APressOnTheEditIsEatenAPressElsewhereCloses)
{
    QWidget other;
    other.resize(50, 50);
    other.show();
    whileOpen([&] {
        press(&edit);
        EXPECT_TRUE(edit.Popup()->isVisible());
        EXPECT_TRUE(closeups.isEmpty());
        press(edit.Popup()->Client());
        EXPECT_TRUE(edit.Popup()->isVisible());
        press(&other);
        EXPECT_FALSE(edit.Popup()->isVisible());
    });
    EXPECT_EQ(closeups, QStringList{"*.htm:0"});
}

// An edit inside the popup opens a popup of its own (a top-level window):
// pressing in it must not close the outer popup, at any depth of nesting.
TEST_F(DropDown, APressInsideANestedPopupKeepsTheOuterOneOpen)
{
    QWidget other;
    other.resize(50, 50);
    other.show();
    QWidget holder;
    auto *middle = new TSTDropDownEdit(&holder);
    TSTEditButton *middleArrow = middle->AddButton(cbsDownArrow);
    QWidget innerHolder;
    auto *inner = new TSTDropDownEdit(&innerHolder);
    TSTEditButton *innerArrow = inner->AddButton(cbsDownArrow);
    middle->SetPopupControl(&innerHolder);
    edit.SetPopupControl(&holder);
    namespace dd = zb::filemanager::test;
    whileOpen([&] {
        dd::whileOpen(*middle, middleArrow, [&] {
            dd::whileOpen(*inner, innerArrow, [&] {
                // While open, each popup holds the edit of the next one.
                EXPECT_TRUE(inner->Popup()->HasAsParent(middle->Popup()));
                EXPECT_TRUE(inner->Popup()->HasAsParent(edit.Popup()));
                EXPECT_FALSE(edit.Popup()->HasAsParent(inner->Popup()));
                EXPECT_FALSE(middle->Popup()->HasAsParent(middle->Popup()));
                EXPECT_FALSE(inner->Popup()->HasAsParent(nullptr));
                press(inner->Popup()->Client());
                EXPECT_TRUE(inner->Popup()->isVisible());
                EXPECT_TRUE(middle->Popup()->isVisible());
                EXPECT_TRUE(edit.Popup()->isVisible());
                // A press in the middle popup closes only the one opened from it.
                press(middle->Popup()->Client());
                EXPECT_FALSE(inner->Popup()->isVisible());
                EXPECT_TRUE(middle->Popup()->isVisible());
            });
            press(middle->Popup()->Client());
            EXPECT_TRUE(middle->Popup()->isVisible());
            EXPECT_TRUE(edit.Popup()->isVisible());
            middle->Popup()->ClosePopup(false);
        });
        EXPECT_TRUE(edit.Popup()->isVisible());
        EXPECT_TRUE(closeups.isEmpty());
        // Outside every popup: the outer one closes as before.
        press(&other);
        EXPECT_FALSE(edit.Popup()->isVisible());
    });
    EXPECT_EQ(closeups, QStringList{"*.htm:0"});
    // Closed, each control is back with the parent it had: the popups
    // never own what they showed.
    EXPECT_EQ(holder.parent(), nullptr);
    EXPECT_EQ(innerHolder.parent(), nullptr);
    EXPECT_FALSE(inner->Popup()->HasAsParent(middle->Popup()));
    innerHolder.setParent(nullptr);
    holder.setParent(nullptr);
}

TEST_F(DropDown, PopupSizesRespectTheMinimums)
{
    edit.SetPopupMinHeight(100);
    edit.SetPopupHeight(50);
    EXPECT_EQ(edit.GetPopupHeight(), 100);
    edit.SetPopupMinWidth(-5);
    EXPECT_EQ(edit.GetPopupMinWidth(), 0);
    // Closing stores the popup's size as the next one.
    edit.SetPopupWidth(150);
    whileOpen([&] {
        edit.Popup()->resize(260, 140);
        edit.Popup()->ClosePopup(false);
    });
    EXPECT_EQ(edit.GetPopupWidth(), 260);
    EXPECT_EQ(edit.GetPopupHeight(), 140);
}

TEST_F(DropDown, PopupControlMovesIntoThePopup)
{
    QListWidget list;
    list.addItems({"*.htm", "*.gif"});
    edit.SetPopupControl(&list);
    whileOpen([&] {
        EXPECT_EQ(list.parentWidget(), edit.Popup()->Client());
        EXPECT_TRUE(list.isVisible());
        edit.Popup()->ClosePopup(false);
    });
    list.setParent(nullptr);
}

// The control only visits the popup: closed (accepted or not) it is back,
// hidden, with the parent that owns it, so that it goes with that owner (a
// panel's folder tree with the panel) and never outlives it as a window of
// its own, nor goes with the popup.
TEST_F(DropDown, ThePopupControlGoesBackToItsOwnerWhenThePopupCloses)
{
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        auto owner = std::make_unique<QWidget>();
        QPointer<QListWidget> list = new QListWidget(owner.get());
        edit.SetPopupControl(list);
        for (int round = 0; round < 2; ++round) {
            whileOpen([&] {
                EXPECT_EQ(list->parentWidget(), edit.Popup()->Client());
                edit.Popup()->ClosePopup(accept);
            });
            ASSERT_TRUE(list);
            EXPECT_EQ(list->parentWidget(), owner.get());
            EXPECT_TRUE(list->isHidden());
            EXPECT_FALSE(list->isWindow());
        }
        owner.reset();
        EXPECT_TRUE(list.isNull());
        edit.SetPopupControl(nullptr);
    }
}

TEST_F(DropDown, AControlHoldingItsEditIsRefused)
{
    QWidget holder;
    TSTDropDownEdit inner(&holder);
    EXPECT_THROW(inner.SetPopupControl(&holder), std::logic_error);
}

TEST_F(DropDown, BarButtonStatesCycle)
{
    TCustomPopupControl *p = edit.Popup();
    p->ButtonStyle = ncbCheck;
    int clicks = 0;
    p->OnButtonClick = [&](QObject *) { ++clicks; };
    for (int i = 0; i < 2; ++i) {
        p->PressBarButton();
        p->ReleaseBarButton();
    }
    EXPECT_EQ(p->GetButtonState(), cbUnchecked);
    EXPECT_EQ(clicks, 2);
    p->ButtonStyle = ncb3State;
    p->PressBarButton();
    p->ReleaseBarButton();
    p->PressBarButton();
    p->ReleaseBarButton();
    EXPECT_EQ(p->GetButtonState(), cbGrayed);
    p->ButtonStyle = ncbPush;
    p->SetButtonState(cbChecked);
    EXPECT_EQ(p->GetButtonState(), cbUnchecked);
}

struct PlaceCase
{
    const char *name;
    QRect edit;
    QSize popup;
    QPoint expected;
};

class PopupPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PopupPlacement, FollowsTheWorkArea)
{
    const QRect work(0, 0, 1000, 800);
    EXPECT_EQ(CalcPopupRect(GetParam().edit, GetParam().popup, work).topLeft(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PopupPlacement,
    ::testing::Values(PlaceCase{"Below", {100, 100, 200, 20}, {300, 100}, {100, 120}},
                      // Near the right edge, nearer that edge than the left: right-aligned.
                      PlaceCase{"RightAligned", {850, 100, 100, 20}, {300, 100}, {650, 120}},
                      // Near the bottom with more room above: above the edit.
                      PlaceCase{"Above", {100, 750, 200, 20}, {200, 100}, {100, 650}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

/*
 * Drives a plugin form through its ways of closing and then checks the list of window handles. A
 * close asks OnCloseQuery; once accepted it runs OnClose, sends one notice and frees the form
 * through the event loop, while a refusal leaves everything in place. The owner may also promise a
 * later close, or end the form with FormTerminate, which skips the questions. As forms delete
 * themselves, the tests watch them or their sub-windows through QPointer and run events until it
 * is null.
 */
#include "shared/zbcommon/forms/PlugForm.h"
#include "shared/zbcommon/uHandlesList.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include "testing/gtest/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>

using namespace zb::platform;

namespace {

// Counts the close notices seen anywhere in the application, as the host's
// application-wide filter sees them.
class NoticeCounter : public QObject
{
public:
    // A filter on the application object sees events for every receiver in its thread, so the
    // notice is counted whichever object it is sent to.
    NoticeCounter() { qApp->installEventFilter(this); }
    ~NoticeCounter() override { qApp->removeEventFilter(this); }
    int notices = 0;
    int wrongParams = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        // The type has to be checked before the static_cast, which would otherwise treat an
        // unrelated event as a MessageEvent.
        if (e->type() == MessageEvent::eventType()) {
            auto *m = static_cast<MessageEvent *>(e);
            if (m->message == 45089) {
                ++notices;
                // Both parameters must carry the same marker; lParam is converted to WPARAM so
                // that the two comparisons use one type.
                if (m->wParam != 0xDEADFACE || WPARAM(m->lParam) != 0xDEADFACE)
                    ++wrongParams;
            }
        }
        // False lets the event go on to its receiver, so counting does not alter what is tested.
        return false;
    }
};

TEST(PluginForm, RefusedWhileTheOwnerSaysSoThenOneNoticeAndFreed)
{
    NoticeCounter counter;
    QPointer<TPluginForm> form = new TPluginForm;
    bool allow = false;
    int asked = 0, closes = 0;
    form->OnCloseQuery = [&](QObject *, bool &canClose) { ++asked; canClose = allow; };
    form->OnClose = [&](QObject *, TCloseAction &action) { ++closes; action = caNone; };
    form->show();

    EXPECT_FALSE(form->close());
    EXPECT_FALSE(form->CloseQuery()); // asks again
    // Runs whatever the refused closes may have posted, so that the zero below means no notice was
    // sent and not merely that none had arrived yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(counter.notices, 0);
    ASSERT_TRUE(form);

    allow = true;
    EXPECT_TRUE(form->CloseQuery());
    EXPECT_TRUE(form->CloseQuery()); // accepted: no question, no second notice
    EXPECT_TRUE(form->close());      // the action caNone does not keep it
    // Two refusals and one acceptance; the calls after the acceptance did not ask again.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return form.isNull(); }));
    // One more round after the form is gone, so that a second notice still in the queue would be
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.notices, 1);
    EXPECT_EQ(counter.wrongParams, 0);
}

// A close that comes later: pending from the owner's promise until the form
// closes; dropped (told once) when the owner gives it up or refuses a later
// query without promising again.
TEST(PluginForm, ACloseThatComesLaterIsPendingUntilItComesOrIsDropped)
{
    QPointer<TPluginForm> form = new TPluginForm;
    // Changed between the calls to play an owner who first promises a later close, then refuses,
    // then agrees.
    enum class Answer { Later, No, Yes } answer = Answer::Later;
    form->OnCloseQuery = [&](QObject *, bool &canClose) {
        canClose = answer == Answer::Yes;
        // The promise is made inside the question itself, with canClose left false; the same
        // refusal without closeLater() drops a pending close.
        if (answer == Answer::Later)
            form->closeLater();
    };
    int dropped = 0;
    QObject::connect(form, &TPluginForm::closeDropped, [&] { ++dropped; });
    form->show();

    EXPECT_FALSE(form->CloseQuery());
    EXPECT_TRUE(form->closePending());
    EXPECT_FALSE(form->CloseQuery()); // promised again: still pending
    EXPECT_TRUE(form->closePending());
    form->dropCloseLater();
    // Nothing is pending any more, so this second call sends no signal and the count stays at one.
    form->dropCloseLater();
    EXPECT_FALSE(form->closePending());
    EXPECT_EQ(dropped, 1);

    EXPECT_FALSE(form->CloseQuery());
    answer = Answer::No; // the later close is refused: dropped
    EXPECT_FALSE(form->CloseQuery());
    EXPECT_FALSE(form->closePending());
    EXPECT_EQ(dropped, 2);

    answer = Answer::Later;
    EXPECT_FALSE(form->CloseQuery());
    answer = Answer::Yes; // the close comes
    EXPECT_TRUE(form->close());
    // A pending close that is fulfilled ends without closeDropped; the two counted drops are the
    // earlier ones.
    EXPECT_EQ(dropped, 2);
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return form.isNull(); }));
}

TEST(PluginForm, TerminateClosesWithoutAskingOrNotice)
{
    NoticeCounter counter;
    QPointer<TPluginForm> form = new TPluginForm;
    int asked = 0, closes = 0, terminated = 0;
    // Refuses on purpose: if FormTerminate asked, the form would stay and the wait below would
    // fail.
    form->OnCloseQuery = [&](QObject *, bool &canClose) { ++asked; canClose = false; };
    form->OnClose = [&](QObject *, TCloseAction &) { ++closes; };
    form->OnPluginTerminate = [&](QObject *) { ++terminated; };
    form->show();
    form->FormTerminate();
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return form.isNull(); }));
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(counter.notices, 0);
}

TEST(PluginForm, InsideTheMdiAreaMinimisingHidesAndClosingTakesTheSubWindow)
{
    QMdiArea area;
    area.resize(400, 300);
    auto *form = new TPluginForm;
    // addSubWindow wraps the form in a sub-window that becomes its parent, so deleting the
    // sub-window deletes the form too.
    QPointer<QMdiSubWindow> sub = area.addSubWindow(form);
    EXPECT_TRUE(form->IsForm());
    int hidden = 0;
    form->OnPluginHide = [&](QObject *) { ++hidden; };
    area.show();
    sub->show();

    sub->showMinimized();
    // Minimising is turned into hiding: the owner is told once, the form becomes invisible and the
    // sub-window does not stay minimised.
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return hidden == 1; }));
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(sub->isMinimized());

    sub->show();
    // The form itself was hidden above, so it is shown explicitly along with its sub-window.
    form->show();
    EXPECT_TRUE(sub->close());
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return sub.isNull(); }));
    EXPECT_TRUE(area.subWindowList().isEmpty());
}

// A window that runs the application's events while it is destroyed (a
// wait for a worker of its own): closed from itself or from its sub-window,
// it is destroyed once.
class EventsInDestructorForm : public TPluginForm
{
public:
    // The counter belongs to the test, because it is read after the form has been destroyed.
    explicit EventsInDestructorForm(int *Destroyed) : m_destroyed(Destroyed) {}
    ~EventsInDestructorForm() override
    {
        // Counted before the events run, so a second destruction started by them would show up as
        // well.
        ++*m_destroyed;
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private:
    int *m_destroyed;
};

TEST(PluginForm, InsideTheMdiAreaAClosedWindowIsFreedOnceEvenWhenItsDestructorRunsEvents)
{
    // Both directions are tried, since the form and its sub-window each take the other along when
    // closed.
    for (const bool fromSubWindow : {false, true}) {
        QMdiArea area;
        area.resize(400, 300);
        int destroyed = 0;
        auto *form = new EventsInDestructorForm(&destroyed);
        QPointer<QMdiSubWindow> sub = area.addSubWindow(form);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        area.show();
        sub->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(fromSubWindow ? sub->close() : form->close());
        EXPECT_TRUE(zb::testing::processEventsUntil([&] { return sub.isNull(); })) << fromSubWindow;
        // Gives a deletion that is still queued the chance to run before the count is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(destroyed, 1) << (fromSubWindow ? "closed from its sub-window" : "closed from itself");
    }
}

TEST(HandlesList, AddFindDeleteAndWalk)
{
    TProjectsHandlesList list;
    // A zero handle is ignored, so the list stays empty. Duplicates are kept: the loop below
    // leaves four entries, 10, 20, 10 and 30.
    list.AddHandle(0);
    EXPECT_EQ(list.Count(), 0);
    for (HWND h : {HWND(10), HWND(20), HWND(10), HWND(30)})
        list.AddHandle(h);
    int index = 0;
    EXPECT_TRUE(list.Find(10, index));
    EXPECT_EQ(index, 0);
    const HWND *entry = nullptr;
    EXPECT_TRUE(list.Find(30, entry));
    EXPECT_EQ(*entry, 30u);
    EXPECT_FALSE(list.Find(99, index));
    // A failed search also resets its output, the index to -1 and the pointer to null, so no
    // earlier result survives in it.
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(list.Find(99, entry));
    EXPECT_EQ(entry, nullptr);

    list.DeleteHandle(99);
    EXPECT_EQ(list.Count(), 4);
    list.DeleteHandle(10); // the first of two
    EXPECT_TRUE(list.Find(10, index));
    // With the first 10 removed the list is 20, 10, 30, so the remaining 10 moves from index 2 to
    // 1.
    EXPECT_EQ(index, 1);

    // A procedure that raises for one window does not stop the others.
    QList<HWND> reached;
    // The trailing 1 is handed to the procedure on each call. The exception for 20 stays inside
    // ForEach, and the walk goes on to 30.
    list.ForEach([&](HWND h, int param) {
        EXPECT_EQ(param, 1);
        if (h == 20)
            throw std::runtime_error("gone");
        reached << h;
    }, 1);
    EXPECT_EQ(reached, (QList<HWND>{10, 30}));

    // This list is shared and not local to the test, so the handle is taken out again at the end;
    // the final count of zero also requires that it was empty before.
    GroupsHandlesList.AddHandle(7);
    int groups = 0;
    GroupsHandlesList.ForEach([&](HWND h) { groups += h == 7; });
    EXPECT_EQ(groups, 1);
    GroupsHandlesList.DeleteHandle(7);
    EXPECT_EQ(GroupsHandlesList.Count(), 0);
}

} // namespace

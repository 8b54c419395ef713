#include "platform/messages/NestedWait.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QObject>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using zb::platform::NestedWait;
using zb::testing::processEventsUntil;

namespace {

// An answer that comes as a plain posted event.
class AnswerTarget : public QObject
{
public:
    static QEvent::Type answerType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    bool event(QEvent *e) override
    {
        if (e->type() != answerType())
            return QObject::event(e);
        if (onAnswer)
            onAnswer();
        return true;
    }
    std::function<void()> onAnswer;
};

// Long enough for any loaded machine, short enough that a wait that missed
// its answer shows as a failure, not as a hung test.
constexpr int kNestedWaitLimitMs = 5000;

} // namespace

// A handler that runs queued (a queued call or signal, a posted event) and
// waits for an answer that was queued behind it before it ran: the answer is
// in the queue already, nothing new comes to wake the loop.
TEST(NestedWait, AWaitStartedFromAQueuedHandlerTakesTheAnswerQueuedBehindIt)
{
    enum class Queued { Call, Signal, Event };
    for (const Queued how : {Queued::Call, Queued::Signal, Queued::Event}) {
        SCOPED_TRACE(int(how));
        NestedWait wait;
        bool waited = false;
        bool answered = false;
        qint64 waitedMs = -1;
        QObject context;
        QMetaObject::invokeMethod(
            &context,
            [&] {
                QElapsedTimer clock;
                clock.start();
                answered = wait.wait(kNestedWaitLimitMs);
                waitedMs = clock.elapsed();
                waited = true;
            },
            Qt::QueuedConnection);
        // the answer, queued behind the handler
        QObject sender;
        AnswerTarget target;
        target.onAnswer = [&] { wait.finish(); };
        switch (how) {
        case Queued::Call:
            QMetaObject::invokeMethod(wait.context(), [&] { wait.finish(); }, Qt::QueuedConnection);
            break;
        case Queued::Signal:
            QObject::connect(&sender, &QObject::objectNameChanged, wait.context(), [&] { wait.finish(); },
                             Qt::QueuedConnection);
            sender.setObjectName(QStringLiteral("answered"));
            break;
        case Queued::Event:
            QCoreApplication::postEvent(&target, new QEvent(AnswerTarget::answerType()));
            break;
        }
        ASSERT_TRUE(processEventsUntil([&] { return waited; }, 4 * kNestedWaitLimitMs));
        EXPECT_TRUE(answered) << "the wait ran to its time-out (" << waitedMs << " ms)";
    }
}

// A window's waits may nest: a handler queued behind the first runs inside
// its wait and waits in turn. Every level must take its answer; the outer
// one ends once the inner one has returned.
TEST(NestedWait, WaitsNestedInEachOtherTakeTheirAnswersQueuedBehindThem)
{
    NestedWait outer;
    NestedWait inner;
    std::vector<std::string> order;
    QObject context;
    QMetaObject::invokeMethod(
        &context,
        [&] {
            const bool ok = outer.wait(kNestedWaitLimitMs);
            order.push_back(ok ? "outer answered" : "outer timed out");
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        &context,
        [&] {
            const bool ok = inner.wait(kNestedWaitLimitMs);
            order.push_back(ok ? "inner answered" : "inner timed out");
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(&context, [&] { outer.finish(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(&context, [&] { inner.finish(); }, Qt::QueuedConnection);
    ASSERT_TRUE(processEventsUntil([&] { return order.size() == 2; }, 4 * kNestedWaitLimitMs));
    EXPECT_EQ(order, (std::vector<std::string>{"inner answered", "outer answered"}));
}

// How a wait ends: an answer given before it runs (synchronously, by the
// call that was to answer later), an answer from a worker thread at any
// moment around the start of the loop, its time-out, and an answer that
// comes after the wait has gone.
TEST(NestedWait, EndsByItsAnswerWhenEverItComesOrByItsTimeOut)
{
    {
        NestedWait wait;
        wait.finish();
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(wait.wait(kNestedWaitLimitMs));
        EXPECT_LT(clock.elapsed(), kNestedWaitLimitMs / 2);
    }
    // The worker answers before, while and after the loop starts; a quit
    // that reached the loop before exec() would be dropped by it.
    for (int round = 0; round < 200; ++round) {
        NestedWait wait;
        QElapsedTimer clock;
        clock.start();
        std::thread worker([answer = wait.finisher()] { answer(); });
        const bool answered = wait.wait(kNestedWaitLimitMs);
        worker.join();
        ASSERT_TRUE(answered) << "round " << round;
        ASSERT_LT(clock.elapsed(), kNestedWaitLimitMs / 2) << "round " << round << " missed its answer";
    }
    {
        NestedWait wait;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(wait.wait(200));
        EXPECT_GE(clock.elapsed(), 150); // a coarse timer may end a little early
        EXPECT_FALSE(wait.isFinished());
    }
    std::function<void()> late;
    {
        NestedWait wait;
        late = wait.finisher();
        EXPECT_FALSE(wait.wait(0));
    }
    late(); // nothing left to end, nothing touched
    std::thread([&] { late(); }).join();
}

// A handler that polls for its condition while it serves the thread's
// events (a window waiting for its jobs to end as it closes): the event
// that meets the condition was queued behind it before it ran.
TEST(NestedWait, APollStartedFromAQueuedHandlerServesTheEventsQueuedBehindIt)
{
    bool met = false;
    qint64 polledMs = -1;
    QObject context;
    QMetaObject::invokeMethod(
        &context,
        [&] {
            QElapsedTimer clock;
            clock.start();
            while (!met && clock.elapsed() < kNestedWaitLimitMs)
                zb::platform::processEventsNested(QEventLoop::AllEvents, 5);
            polledMs = clock.elapsed();
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(&context, [&] { met = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(processEventsUntil([&] { return polledMs >= 0; }, 4 * kNestedWaitLimitMs));
    EXPECT_TRUE(met);
    EXPECT_LT(polledMs, kNestedWaitLimitMs / 2) << "the poll met its condition only when something else woke it";
}

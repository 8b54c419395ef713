// Throughput of the message layer, the kernel objects and the text, CRC and
// regular-expression helpers. Prints "name: value unit" lines.
#include "platform/files/Crc32.h"
#include "platform/kernel/Kernel.h"
#include "platform/messages/Messages.h"
#include "platform/regex/RegExpr.h"
#include "platform/text/Format.h"
#include "platform/text/Mask.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace zb::platform;

namespace {

// Each scoped block in main builds its own objects, starts a timer, repeats one operation a fixed
// number of times and passes the count through perSecond to print. Counter is the receiver in the
// two message blocks, first on the main thread, then moved to a worker's event loop. The blocks
// run one after another, so no load overlaps another's timing. An empty format total or a zero CRC
// ends the program with exit code 1.
class Counter : public QObject
{
public:
    bool event(QEvent *e) override
    {
        // Qt delivers its own events here too, such as the thread change sent by moveToThread;
        // counting those would end the posting loop early.
        if (e->type() != MessageEvent::eventType())
            return QObject::event(e);
        ++count;
        static_cast<MessageEvent *>(e)->result = 1;
        return true;
    }
    std::atomic_int count = 0;
};

void print(const char *name, double value, const char *unit)
{
    std::printf("%s: %.0f %s\n", name, value, unit);
}

double perSecond(qint64 count, const QElapsedTimer &t)
{
    // Nanoseconds become a rate: 200000 operations in 50000000 ns give 4000000 per second. The
    // floor of 1 ns avoids dividing by zero.
    return double(count) * 1e9 / double(std::max<qint64>(t.nsecsElapsed(), 1));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    {
        Counter target;
        const HWND h = handleOf(&target);
        constexpr int n = 200000;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i)
            postMessage(h, WM_USER, WPARAM(i));
        // The clock runs until the handler has counted every message, so the rate covers delivery
        // as well as posting.
        while (target.count < n)
            QCoreApplication::processEvents();
        print("posted_messages_per_s", perSecond(n, t), "msg/s");
    }
    {
        QThread worker;
        worker.start();
        Counter target;
        target.moveToThread(&worker);
        const HWND h = handleOf(&target);
        constexpr int n = 20000;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i)
            sendMessage(h, WM_USER);
        print("sent_roundtrips_per_s", perSecond(n, t), "msg/s");
        // The thread must have finished before the block ends: target is destroyed first, then
        // worker, and destroying a running QThread aborts.
        worker.quit();
        worker.wait();
    }
    {
        constexpr int n = 20000;
        std::atomic_bool done = false;
        int ran = 0;
        QElapsedTimer t;
        t.start();
        std::thread worker([&] {
            for (int i = 0; i < n; ++i)
                synchronize([&] { ++ran; });
            done = true;
        });
        // The main thread keeps handling events while the worker makes its calls; done is set only
        // after the last one returns.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worker.join();
        print("synchronize_per_s", perSecond(ran, t), "calls/s");
    }
    {
        Event ping(QString(), false, false), pong(QString(), false, false);
        constexpr int n = 50000;
        QElapsedTimer t;
        t.start();
        std::thread other([&] {
            for (int i = 0; i < n; ++i) {
                ping.wait();
                pong.set();
            }
        });
        // One handoff is a full round, ping out and pong back, so two signals count as one.
        for (int i = 0; i < n; ++i) {
            ping.set();
            pong.wait();
        }
        other.join();
        print("event_handoffs_per_s", perSecond(n, t), "handoffs/s");
    }
    {
        constexpr int n = 200000;
        qint64 length = 0;
        QElapsedTimer t;
        t.start();
        // The unsigned product wraps modulo 2^32: i = 2 gives 1013904226.
        for (int i = 0; i < n; ++i)
            length += format(QStringLiteral("%s: %d of %.8x, %5.1f%%"), QStringLiteral("page"), i, quint32(i * 2654435761u), i / 7.0).size();
        print("format_per_s", perSecond(n, t), "calls/s");
        if (length == 0)
            return 1;
    }
    {
        QByteArray data(64 * 1024 * 1024, 'z');
        QElapsedTimer t;
        t.start();
        const std::uint32_t crc = crc32Of(data);
        print("crc32_mb_per_s", perSecond(64, t), "MB/s");
        if (crc == 0)
            return 1;
    }
    {
        const QString text = QString(1000, QLatin1Char('x')) + QStringLiteral("<a href=\"/page.html\">link</a>");
        constexpr int n = 20000;
        int hits = 0;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i) {
            // Built anew on each pass, so the rate includes setting up the expression.
            TRegExpr re(QStringLiteral("(?i)<a\\s+href=\"([^\"]*)\""));
            hits += re.Exec(text) ? 1 : 0;
        }
        print("regex_searches_per_s", perSecond(hits, t), "searches/s");
    }
    {
        const Mask mask(QStringLiteral("*.[hH][tT][mM]*"));
        constexpr int n = 500000;
        int hits = 0;
        QElapsedTimer t;
        t.start();
        // The page number repeats after 1024 names, and building each name is part of the measured
        // time.
        for (int i = 0; i < n; ++i)
            hits += mask.matches(QStringLiteral("folder/page-%1.html").arg(i & 1023)) ? 1 : 0;
        print("mask_matches_per_s", perSecond(hits, t), "matches/s");
    }
    return 0;
}

// Helper process for the cross-process tests:
//   zbkernelchild lock <name>             holds the lock, prints "held" (or "busy"), then idles
//   zbkernelchild notify <name> <message> exits 0 when a primary took the message,
//                                         1 when none answered, 2 when it became primary itself
// It inherits the core path (ZEMBRA_HOME) of the test that starts it.
#include "platform/kernel/Kernel.h"
#include "platform/kernel/SingleInstance.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <cstdio>

using namespace zb::platform;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("lock")) {
        CrossProcessLock lock(args[2]);
        std::puts(lock.acquire(0) ? "held" : "busy");
        std::fflush(stdout);
        // Killed by the test long before this ends; bounded all the same.
        for (int i = 0; i < 300; ++i)
            QThread::msleep(100);
        return 0;
    }
    if (args.size() >= 4 && args[1] == QLatin1String("notify")) {
        SingleInstance instance(args[2]);
        if (instance.tryBecomePrimary())
            return 2;
        return instance.notifyPrimary(args[3].toUtf8()) ? 0 : 1;
    }
    return 64;
}

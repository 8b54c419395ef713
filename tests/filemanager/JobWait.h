#pragma once
// Waiting for the background jobs of a tree in tests.

#include "filemanager/nodes/STFilesThread.h"

#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

namespace zb::filemanager::test {

// Runs the interface's events until every job window of Root's tree has
// gone (a detached job's window frees itself when the job ends).
inline void waitForJobs(TSTBaseFilesVNode *Root)
{
    const QList<TSTProgressPanel *> panels = Root->GetListThread();
    for (TSTProgressPanel *p : panels) {
        QPointer<TSTProgressPanel> guard(p);
        if (!guard)
            continue;
        QEventLoop loop;
        QObject::connect(p, &QObject::destroyed, &loop, &QEventLoop::quit);
        // A job that never ends fails the test instead of hanging it.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_TRUE(guard.isNull()) << "the job did not end";
    }
}

} // namespace zb::filemanager::test

// A report job on a real worker: the password dialog, the message-log lines
// and the catalogue merge of a notice come to the main thread while the
// worker waits; the result is posted.
#include "StatFakes.h"

#include "shared/zbcommon/BaseThread.h"
#include "testing/gtest/TestSupport.h"

#include "platform/messages/Messages.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace zb::stat;
using namespace zb::stat::testing;

namespace {

class MainThreadWindow : public RecordingWindow
{
public:
    std::atomic<int> offMain{0};
    std::atomic<bool> done{false};

    void check()
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offMain;
    }
    void PostLogLine(const QString &Text, int Status, const QDateTime &Time) override
    {
        check();
        RecordingWindow::PostLogLine(Text, Status, Time);
    }
    bool AskPassword(int Kind, QString &Password, bool &Save) override
    {
        check();
        return RecordingWindow::AskPassword(Kind, Password, Save);
    }
    void ReloadCatalogues() override
    {
        check();
        RecordingWindow::ReloadCatalogues();
    }
    void ReportResult(bool HasData, const QString &Text) override
    {
        RecordingWindow::ReportResult(HasData, Text);
        done = true;
    }
};

} // namespace

TEST(StatWorkerThread, MainThreadWorkHopsAndTheWorkerWaits)
{
    zb::platform::ensureThreadQueue();
    QTemporaryDir core;
    ScriptedTransport transport;
    MainThreadWindow window;
    zb::common::MainThreadCaller caller;
    TStatClientSettings s;
    s.CorePath = core.path();
    s.SiteId = 5;
    s.FileVersion = QStringLiteral("7.0.0.1");
    TStatClient client(window, transport, caller, s);
    transport.script["get_stat"] = {complete({"check=1"}),
                                    complete({"StatHintMessage=fresh data", "data_empty_reason=1",
                                              "PluginMessage=\"list_reports_local=d005\""})};
    window.dialog = {{true, "pw", true}};

    TReqReport request;
    request.ReportCode = QStringLiteral("1");
    request.Date = QDate(2004, 3, 17);
    auto job = client.NewReportJob(request, {}, 0, 0);
    TBaseThread worker(zb::platform::currentThreadId(), true);
    worker.OnRun = [&](TBaseThread *Self, QVariant &Param) {
        job->BeforeJobRun(Self, Param);
        job->JobRun(Self, Param);
        job->AfterJobRun(Self, Param);
    };
    worker.Start();
    ASSERT_TRUE(::zb::testing::processEventsUntil([&] { return window.done.load(); }, 20000));
    worker.Stop();
    worker.WaitFor();

    EXPECT_EQ(window.offMain.load(), 0);
    EXPECT_EQ(window.dialogs, 1);
    ASSERT_EQ(window.log.size(), 1u);
    EXPECT_EQ(window.log[0].text, QStringLiteral("fresh data"));
    EXPECT_EQ(window.reloads, 1); // the deletion's confirm
    EXPECT_EQ(transport.commands(),
              (QStringList{"get_stat", "check_master", "get_stat", "confirm"}));
}

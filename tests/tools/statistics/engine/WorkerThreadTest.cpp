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

// Counts calls that arrive on a wrong thread before handing them to the recording base class. The
// counter and the flag are atomic because the worker may touch them while the main thread reads.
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
        // Recorded before the flag is raised, so whoever sees done set also finds the result in
        // place.
        RecordingWindow::ReportResult(HasData, Text);
        done = true;
    }
};

} // namespace

TEST(StatWorkerThread, MainThreadWorkHopsAndTheWorkerWaits)
{
    // Comes before the worker is made, as the worker is given this thread's id and its calls are
    // handled here.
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

    // A catalogue with reports 005 and 007, fetched on this thread.
    const QString reports = QStringLiteral(
        "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"code\" fieldtype=\"string\" width=\"9\"/></FIELDS>"
        "</METADATA><ROWDATA><ROW code=\"005\"/><ROW code=\"007\"/></ROWDATA></DATAPACKET>");
    transport.script["get_list_catrep"] = {complete({"list_categories_local=" + reports,
                                                     "list_reports_local=" + reports, "list_reports=" + reports,
                                                     "stdb_rev=1"})};
    auto catalogue = client.NewCatalogueJob({});
    catalogue->BeforeJobRun(nullptr, {});
    catalogue->JobRun(nullptr, {});
    catalogue->AfterJobRun(nullptr, {});
    ASSERT_TRUE(client.LoadCatalogue());
    // Drops the catalogue commands so that the list compared at the end holds the report job's
    // commands alone.
    transport.sent.clear();
    // The window's tables change on the main thread only.
    int changes = 0;
    // Installed after the first load, so only the changes made by the notice are counted. One
    // handler serves both events: a replaced row counts twice, once for the delete and once for
    // the post.
    client.ReportTable().BeforeDelete = client.ReportTable().AfterPost = [&](zb::dataset::DataSet &) {
        window.check();
        ++changes;
    };

    // The first answer asks for a password, which leads to the dialog, check_master and a second
    // get_stat. The second answer brings the hint for the log and a notice in which "d005" deletes
    // report 005 and "007" asks for 007 to be fetched.
    transport.script["get_stat"] = {complete({"check=1"}),
                                    complete({"StatHintMessage=fresh data", "data_empty_reason=1",
                                              "PluginMessage=\"list_reports_local=d005,007\""})};
    transport.script["list_reports_local"] = {complete({"list_reports_local=" + reports, "IDsConfirm=005,007"})};
    window.dialog = {{true, "pw", true}};

    TReqReport request;
    request.ReportCode = QStringLiteral("1");
    request.Date = QDate(2004, 3, 17);
    auto job = client.NewReportJob(request, {}, 0, 0);
    TBaseThread worker(zb::platform::currentThreadId(), true);
    // The same three steps as for the catalogue, now on the worker's own thread.
    worker.OnRun = [&](TBaseThread *Self, QVariant &Param) {
        job->BeforeJobRun(Self, Param);
        job->JobRun(Self, Param);
        job->AfterJobRun(Self, Param);
    };
    worker.Start();
    // This thread has to keep processing events: the worker blocks until the dialog, log and merge
    // calls have run here, so simply waiting for it would leave both stuck. The time limit turns
    // such a hang into a failure.
    ASSERT_TRUE(::zb::testing::processEventsUntil([&] { return window.done.load(); }, 20000));
    worker.Stop();
    // The result can arrive while the worker is still finishing its job, so it is joined before
    // the recorded state is read and before the objects it uses are destroyed.
    worker.WaitFor();

    EXPECT_EQ(window.offMain.load(), 0);
    EXPECT_EQ(window.dialogs, 1);
    ASSERT_EQ(window.log.size(), 1u);
    EXPECT_EQ(window.log[0].text, QStringLiteral("fresh data"));
    EXPECT_EQ(window.reloads, 2); // the confirms of the deletion and of the merge
    EXPECT_EQ(changes, 4); // 005 deleted; the merge appends 005 and replaces 007 (delete, append)
    // The deletion is confirmed before the fetch, and the merged rows after it, hence confirm on
    // both sides of list_reports_local.
    EXPECT_EQ(transport.commands(),
              (QStringList{"get_stat", "check_master", "get_stat", "confirm", "list_reports_local", "confirm"}));
}

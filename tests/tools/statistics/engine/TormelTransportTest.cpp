// The jobs' sessions on the service object: a service stand-in registered as
// the process's running object answers per command.
#include "StatFakes.h"

#include "tools/statistics/engine/TormelTransport.h"

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RunningObjectTable.h"
#include "shared/zbcommon/Tormel_TLB.h"
#include "shared/zbcommon/uOle.h"

#include <gtest/gtest.h>

using namespace zb::com;
using namespace zb::stat;
using namespace zb::stat::testing;

namespace {

// Answers on the caller's thread: the sink is called before Communicate returns, so a job run
// against this object has its reply by the time the call is over. Replies come from the script by
// command name, and each call is recorded for the test to compare.
class ServiceStandIn final : public ComObject<ServiceStandIn, ITormel, IConnectionPointContainer>
{
public:
    HRESULT EnumConnectionPoints(QList<ComPtr<IConnectionPoint>> *out) override { return m_points.enumerate(out); }
    HRESULT FindConnectionPoint(const QUuid &iid, IConnectionPoint **out) override { return m_points.find(iid, out); }
    HRESULT OpenSession(const QString &, const QString &, ITormelEvents *) override { return E_NOTIMPL; }
    HRESULT CloseSession(ITormelEvents *) override { return E_NOTIMPL; }
    HRESULT Communicate(const QString &Command, const QString &Option, ITormelEvents *Sink, bool IsSecure) override
    {
        // Kept as a plain number, the form in which Abort receives it, so the two can be compared
        // without holding a reference to the sink.
        sinks.push_back(reinterpret_cast<std::uintptr_t>(Sink));
        sent.push_back({Command, Option, IsSecure});
        const Reply r = script.next(Command);
        QString name = Command;
        QStringList answer = r.answer;
        // An error reply does not touch the sink. The number travels in the HRESULT, the source
        // and message in the error info, and the job's log line shows all three.
        if (r.kind == Reply::Error)
            return setErrorInfo(ErrorNumberToHResult(r.number), QStringLiteral("Tormel"), r.message);
        return r.kind == Reply::Complete ? Sink->CommandComplete(name, answer) : Sink->CommandAborted(name, answer);
    }
    HRESULT Get_DataEventsEnabled(bool *Value) override { *Value = false; return S_OK; }
    HRESULT Set_DataEventsEnabled(bool) override { return S_OK; }
    HRESULT Abort(std::uintptr_t ASink) override { aborted = ASink; return S_OK; }
    HRESULT Get_Logged(bool *Value) override { *Value = true; return S_OK; }

    ScriptedTransport script; // its replies only
    std::vector<Sent> sent;
    std::vector<std::uintptr_t> sinks;
    std::uintptr_t aborted = 0;

private:
    // Declared before m_points, which keeps its address: members are destroyed in reverse order,
    // so the list goes first and does not outlive the point it refers to.
    ConnectionPoint<ITormelEvents> m_events{this};
    ConnectionPointList m_points{&m_events};
};

// Keeps the service in the running object table for the length of one test. Revoking in the
// destructor keeps the entry from being found by later tests.
struct Registered
{
    ComPtr<ServiceStandIn> service = makeObject<ServiceStandIn>();
    ULONG cookie = 0;
    Registered()
    {
        EXPECT_EQ(RegisterActiveObject(static_cast<ITormel *>(service.get()), CLASS_TormelMain, ACTIVEOBJECT_STRONG,
                                       &cookie),
                  S_OK);
    }
    ~Registered() { RevokeActiveObject(cookie); }
};

} // namespace

TEST(StatTormelTransport, AnswersAndFailuresOfTheService)
{
    // Created first, so it is revoked last, after the client and transport that reach the service
    // through the table are gone.
    Registered r;
    TTormelTransport transport;
    RecordingWindow window;
    zb::common::MainThreadCaller caller;
    QTemporaryDir core;
    TStatClientSettings s;
    s.CorePath = core.path();
    s.SiteId = 5;
    // Bounds the retries of a timed-out command, which the count of sent commands below relies on.
    s.Attempts = 2;
    s.FileVersion = QStringLiteral("7.0.0.1");
    TStatClient client(window, transport, caller, s);

    r.service->script.script["get_stat"] = {complete({"data_empty_reason=1"})};
    TReqReport request;
    request.ReportCode = QStringLiteral("3");
    request.ReportName = QStringLiteral("Pages");
    request.Date = QDate(2004, 1, 2);
    auto job = client.NewReportJob(request, {}, 0, 0);
    // The steps run directly on this thread, with no worker to pass. The order matters: the
    // session is inspected between JobRun and AfterJobRun.
    job->BeforeJobRun(nullptr, {});
    job->JobRun(nullptr, {});
    ASSERT_EQ(window.reportResults.size(), 1u);
    EXPECT_EQ(window.reportResults[0].second,
              QStringLiteral("No data available for this period. Please, check if the date you entered is correct."));
    EXPECT_EQ(job->Session->Handle(), r.service->sinks.back()); // what Stop aborts by
    // The handle is the sink's address as a number, and it must reach the service unchanged, since
    // that number is all Abort is given to tell which call to stop.
    transport.Abort(job->Session->Handle());
    EXPECT_EQ(r.service->aborted, r.service->sinks.back());
    job->AfterJobRun(nullptr, {});

    r.service->script.script["get_stat"] = {failure(100, QStringLiteral("Timeout error."))};
    auto slow = client.NewReportJob(request, {}, 0, 0);
    slow->BeforeJobRun(nullptr, {});
    slow->JobRun(nullptr, {});
    slow->AfterJobRun(nullptr, {});
    EXPECT_EQ(r.service->sent.size(), 3u); // one answered, two timed out
    // Two failed attempts give one line, so a retry is not logged separately. The empty report of
    // the first job went to the window's result and left no line here.
    ASSERT_EQ(window.log.size(), 1u);
    EXPECT_EQ(window.log[0].text, QStringLiteral("Error loading report \"Pages\" (3). \r\nReason: \"Timeout error.\" "
                                                 "(Code=100. Source=Tormel.)"));
}

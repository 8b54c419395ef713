/*
 * Connects the statistics jobs to the online service through COM. NewSession gives each job its
 * own session, whose component forwards the service's answer events to the job's handlers; Abort
 * works from outside, looking up the running service object and naming the session by its handle.
 */
#include "tools/statistics/engine/TormelTransport.h"

#include "platform/com/ErrorInfo.h"
#include "platform/com/RunningObjectTable.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/uOle.h"

namespace zb::stat {

namespace {

// The callbacks capture this and a reference to Events, so the session must stay at one address
// and the handler object must outlive it.
class TormelSession final : public TStatSession
{
public:
    explicit TormelSession(TStatSessionEvents &Events)
    {
        m_tormel.ConnectKind = ckRunningOrNew;
        // The answer lists are in/out for the service; the handlers read copies.
        m_tormel.OnCommandComplete = [this, &Events](QObject *, QString &Command, QStringList &Answer) {
            Events.CommandComplete(*this, Command, Answer);
        };
        m_tormel.OnCommandAborted = [this, &Events](QObject *, QString &Command, QStringList &Answer) {
            Events.CommandAborted(*this, Command, Answer);
        };
    }
    ~TormelSession() override
    {
        // A destructor that lets an exception out ends the program, so a failed disconnect is
        // dropped.
        try {
            m_tormel.Disconnect();
        } catch (...) {
        }
    }

    void Communicate(const QString &Command, const QString &Option, bool Secure) override
    {
        try {
            m_tormel.Communicate(Command, Option, Secure);
        } catch (const zb::com::ComError &e) {
            // Translated here so that callers deal with one error type and need no knowledge of
            // COM.
            throw TStatServiceError{HResultToErrorNumber(e.code()), e.description(), e.source()};
        }
    }
    // The sink's address serves as the handle, so it identifies this session only while the
    // session exists.
    std::uintptr_t Handle() override { return reinterpret_cast<std::uintptr_t>(m_tormel.SinkInterface()); }
    bool Logged() override
    {
        try {
            return m_tormel.Get_Logged();
        } catch (const zb::com::ComError &) {
            // A service that cannot be asked counts as not logged on.
            return false;
        }
    }

private:
    TTormelMain m_tormel;
};

} // namespace

std::unique_ptr<TStatSession> TTormelTransport::NewSession(TStatSessionEvents &Events)
{
    return std::make_unique<TormelSession>(Events);
}

void TTormelTransport::Abort(std::uintptr_t Handle)
{
    zb::com::ComPtr<ITormel> service;
    // Only looks for a running object and starts none, since without one there is no command to
    // end.
    if (zb::com::GetActiveObject(CLASS_TormelMain, service) == S_OK && service)
        service->Abort(Handle);
}

} // namespace zb::stat

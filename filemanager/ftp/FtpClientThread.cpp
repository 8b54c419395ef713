#include "filemanager/ftp/FtpClientThread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include "platform/messages/CloseRequests.h"

#include <optional>

using zb::ftp::FtpClient;
using Request = zb::ftp::FtpClient::Request;

namespace {
// The command thread whose worker runs on this thread, if any.
thread_local const TSTFtpClientThread *t_workerOf = nullptr;
}

std::unique_ptr<TSTFtpClient> TSTFtpClient::Clone() const
{
    auto c = std::make_unique<TSTFtpClient>();
    c->setHostName(hostName());
    c->setPort(port());
    c->setUserName(userName());
    c->setPassword(password());
    c->setPassive(passive());
    c->setTimeout(timeout());
    c->setReconnectIdle(reconnectIdle());
    c->setHostDirName(hostDirName());
    return c;
}

TSTFtpClientThread::TSTFtpClientThread(const QString &EventName)
    : m_eventName(EventName)
    , m_readyEvent(EventName, /*manualReset*/ true, /*initialState*/ true)
    , m_client(std::make_unique<TSTFtpClient>())
{
    SetFTPProperty();
}

TSTFtpClientThread::~TSTFtpClientThread()
{
    // The last request's end is awaited without the application's events:
    // they would run other objects' pending events (deferred deletes among
    // them) while this one's owner is half destroyed. The worker's
    // synchronized calls still run.
    m_closing = true;
    WaitForReady();
    JoinWorker();
    m_readyEvent.set();
}

void TSTFtpClientThread::SetClient(std::unique_ptr<TSTFtpClient> client)
{
    WaitForReady();
    JoinWorker();
    m_client = std::move(client);
    SetFTPProperty();
}

void TSTFtpClientThread::SetFTPProperty()
{
    m_client->onDisplay = [this](const QString &line) { OnFTPClientDisplay(line); };
    m_client->onProgress = [this](qint64 count) { OnFTPClientProgress(count); };
    m_client->onSessionClosed = [this](int error) { OnFTPCloseSession(error); };
}

bool TSTFtpClientThread::IsBusy(const QString &EventName)
{
    auto event = zb::platform::Event::open(EventName);
    return event && event->wait(1) != zb::platform::WaitResult::Signaled;
}

void TSTFtpClientThread::JoinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

bool TSTFtpClientThread::Run(Command command, Request request)
{
    WaitForReady();
    JoinWorker();
    m_terminated.store(false);
    m_client->setStopRequest(false);
    m_client->setSessionAbort(false);
    m_readyEvent.reset();
    m_command = command;
    m_commandRequest = request;
    // A thread without an event loop to keep alive (a job's) runs the
    // request itself: its synchronized events run where they would run
    // anyway, and a stop reaches the client at once (Set_Terminated). A
    // worker thread per command cost every file of a tree a thread start
    // and two hand-overs.
    auto *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        m_inline.store(true);
        Execute();
        m_inline.store(false);
        return WaitForReady();
    }
    m_worker = std::thread([this] {
        t_workerOf = this;
        Execute();
    });
    return WaitForReady();
}

void TSTFtpClientThread::Execute()
{
    try {
        if (m_command)
            (m_client.get()->*m_command)();
    } catch (...) {
        // A failing request leaves its result in the client; nothing escapes the worker.
    }
    m_readyEvent.set();
    // Taking the lock orders the end after a waiter's test of it.
    { std::lock_guard lock(m_syncMutex); }
    m_syncWake.notify_all();
}

void TSTFtpClientThread::Set_Terminated(bool Value)
{
    m_terminated.store(Value);
    // A request running on its issuing thread has no waiting loop to pass
    // the stop on; QUIT completes even after a stop.
    if (Value && m_inline.load() && m_client->request() != Request::Quit) {
        m_client->setSessionAbort(m_transfer.load() || m_client->isTransferRequest());
        m_client->setStopRequest(true);
    }
}

bool TSTFtpClientThread::WaitForReady()
{
    std::optional<zb::platform::CloseRequestGuard> closeRequests;
    auto *app = QCoreApplication::instance();
    if (WatchedWindows && app && QThread::currentThread() == app->thread() && !m_readyEvent.isSet())
        closeRequests.emplace(WatchedWindows(), [this] { _Terminate(); });
    for (;;) {
        {
            // At once for a call of the worker (each reply line is one, so a
            // fixed sleep here cost every command milliseconds) or its end;
            // after 1 ms at the latest, to see a stop and run the events.
            std::unique_lock lock(m_syncMutex);
            m_syncWake.wait_for(lock, std::chrono::milliseconds(1),
                                [this] { return !m_syncCalls.empty() || m_readyEvent.isSet(); });
        }
        const bool finished = m_readyEvent.isSet();
        RunSynchronized();
        OnMessagePump();
        // QUIT completes even after a stop.
        if (m_client->request() == Request::Quit)
            m_terminated.store(false);
        const bool terminated = m_terminated.load();
        if (m_client->isTransferRequest())
            m_transfer.store(true);
        // Session-abort first: the client acts on the stop at once.
        m_client->setSessionAbort(terminated && m_transfer.load());
        if (terminated)
            m_client->setStopRequest(true);
        if (finished)
            break;
    }
    JoinWorker();
    RunSynchronized();
    m_lastCode = m_client->statusCode();
    if (m_terminated.load() && m_transfer.load() && m_client->localStream())
        m_client->freeLocalStream();
    m_transfer.store(false);
    const Request ran = m_commandRequest;
    m_commandRequest = Request::None;
    // A file transfer that the server refused moved nothing, even with a 4xx
    // that other commands pass (450 for the LIST of an empty folder).
    const bool fileTransfer = ran == Request::Get || ran == Request::Put || ran == Request::RestGet
        || ran == Request::RestPut || ran == Request::Append;
    if (fileTransfer && m_lastCode >= 400)
        return false;
    return zb::ftp::ftpReplySucceeded(m_lastCode);
}

void TSTFtpClientThread::OnMessagePump()
{
    if (m_closing)
        return;
    auto *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// The worker hands a call to the issuing thread and waits until it ran
// there (as the class library's Synchronize does).
void TSTFtpClientThread::Synchronize(std::function<void()> call)
{
    if (t_workerOf != this) {
        call();
        return;
    }
    std::unique_lock lock(m_syncMutex);
    m_syncCalls.push_back(std::move(call));
    const quint64 ticket = ++m_syncQueued;
    m_syncWake.notify_all();
    m_syncDone.wait(lock, [&] { return m_syncRun >= ticket; });
}

void TSTFtpClientThread::RunSynchronized()
{
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(m_syncMutex);
            if (m_syncCalls.empty())
                return;
            call = std::move(m_syncCalls.front());
            m_syncCalls.pop_front();
        }
        try {
            call();
        } catch (...) {
        }
        {
            std::lock_guard lock(m_syncMutex);
            ++m_syncRun;
        }
        m_syncDone.notify_all();
    }
}

void TSTFtpClientThread::OnFTPClientDisplay(const QString &line)
{
    if (!OnDisplay)
        return;
    QString msg = line;
    Synchronize([&] { OnDisplay(m_client.get(), msg); });
}

// The handler's Abort answer is not handed back: stopping goes through the
// stop request.
void TSTFtpClientThread::OnFTPClientProgress(qint64 count)
{
    if (!OnProgress)
        return;
    Synchronize([&] {
        bool abort = false;
        OnProgress(m_client.get(), count, abort);
    });
}

void TSTFtpClientThread::OnFTPCloseSession(int error)
{
    if (OnSessionClosed)
        Synchronize([&] { OnSessionClosed(m_client.get(), quint16(error)); });
    // A QUIT by request is not a stop.
    if (m_client->request() != Request::Quit)
        m_terminated.store(true);
}

bool TSTFtpClientThread::Open() { return Run(&FtpClient::open, Request::Connect); }
bool TSTFtpClientThread::User() { return Run(&FtpClient::user, Request::User); }
bool TSTFtpClientThread::Pass() { return Run(&FtpClient::pass, Request::Pass); }
bool TSTFtpClientThread::Quit() { return Run(&FtpClient::quit, Request::Quit); }
bool TSTFtpClientThread::Cwd() { return Run(&FtpClient::cwd, Request::Cwd); }
bool TSTFtpClientThread::Pwd() { return Run(&FtpClient::pwd, Request::Pwd); }
bool TSTFtpClientThread::Dir() { return Run(&FtpClient::dir, Request::Dir); }
bool TSTFtpClientThread::Get() { return Run(&FtpClient::get, Request::Get); }
bool TSTFtpClientThread::Put() { return Run(&FtpClient::put, Request::Put); }
bool TSTFtpClientThread::RestGet() { return Run(&FtpClient::restGet, Request::RestGet); }
bool TSTFtpClientThread::RestPut()
{
    WaitForReady();
    return Run(&FtpClient::restPut, Request::RestPut);
}
bool TSTFtpClientThread::Mkd() { return Run(&FtpClient::mkd, Request::Mkd); }
bool TSTFtpClientThread::Rmd() { return Run(&FtpClient::rmd, Request::Rmd); }
bool TSTFtpClientThread::Dele() { return Run(&FtpClient::dele, Request::Dele); }
bool TSTFtpClientThread::Ren() { return Run(&FtpClient::ren, Request::Ren); }
bool TSTFtpClientThread::Quote() { return Run(&FtpClient::quote, Request::Quote); }
bool TSTFtpClientThread::Size() { return Run(&FtpClient::size, Request::Size); }
bool TSTFtpClientThread::Feat() { return Run(&FtpClient::feat, Request::Feat); }
bool TSTFtpClientThread::Mfmt() { return Run(&FtpClient::mfmt, Request::Mfmt); }
bool TSTFtpClientThread::MfmtAhead() { return Run(&FtpClient::mfmtAhead, Request::Mfmt); }
bool TSTFtpClientThread::Settle() { return Run(&FtpClient::settle, Request::Mfmt); }
bool TSTFtpClientThread::Mlsd() { return Run(&FtpClient::mlsd, Request::Dir); }
bool TSTFtpClientThread::TypeAscii() { return Run(&FtpClient::typeAscii, Request::TypeAscii); }
bool TSTFtpClientThread::TypeBinary() { return Run(&FtpClient::typeBinary, Request::TypeBinary); }

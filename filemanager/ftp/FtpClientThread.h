#pragma once
// TSTFtpClientThread: runs each FTP request of one site tree on a fresh
// worker thread while the issuing thread waits in WaitForReady, running the
// events that the worker hands it (the synchronized calls) and, on the
// application's main thread, Qt's events, so that the window stays
// responsive and the user can stop the request.
//
// The named manual-reset event (EventName) is signalled whenever no request
// runs; other code tests "busy" by opening it and waiting 1 ms. A stop
// (_Terminate, Set_Terminated(true)) ends the running request with
// "426 Timeout"; during a file transfer it aborts the whole session and frees
// the client's local stream. QUIT completes even after a stop.
//
// Calls from one issuing thread at a time; _Terminate from any thread.

#include "filemanager/ftp/FtpClient.h"

#include "platform/kernel/Kernel.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The site's client: the suite's FTP client with the session-abort byte
// (FtpClient::setSessionAbort) that decides between aborting the transfer
// and the session when a stop or time-out ends a request.
class TSTFtpClient : public zb::ftp::FtpClient
{
public:
    // A new client with the same host, port, user, password, passive mode,
    // time-out and remote folder (the settings survive a new connection).
    std::unique_ptr<TSTFtpClient> Clone() const;
};

class TSTFtpClientThread
{
public:
    using TDisplayEvent = std::function<void(TSTFtpClient *Sender, QString &Msg)>;
    using TProgressEvent = std::function<void(TSTFtpClient *Sender, qint64 Count, bool &Abort)>;
    using TSessionClosedEvent = std::function<void(TSTFtpClient *Sender, quint16 Error)>;

    explicit TSTFtpClientThread(const QString &EventName);
    virtual ~TSTFtpClientThread();
    TSTFtpClientThread(const TSTFtpClientThread &) = delete;
    TSTFtpClientThread &operator=(const TSTFtpClientThread &) = delete;

    TSTFtpClient *Client() const { return m_client.get(); }
    // Replaces the client (after waiting for a running request) and routes
    // its callbacks here.
    void SetClient(std::unique_ptr<TSTFtpClient> client);
    void SetFTPProperty();
    QString EventName() const { return m_eventName; }

    bool Open();
    bool User();
    bool Pass();
    bool Quit();
    bool Cwd();
    bool Pwd();
    bool Dir();
    bool Get();
    bool Put();
    bool RestGet();
    bool RestPut();
    bool Mkd();
    bool Rmd();
    bool Dele();
    bool Ren();
    bool Quote();
    bool Size();
    bool Feat();
    bool Mfmt();
    bool MfmtAhead();
    bool Settle();
    bool Mlsd();
    bool TypeAscii();
    bool TypeBinary();

    // Waits for the running request (if any); success by its final reply.
    // On the application's thread, closing one of WatchedWindows (or
    // quitting) meanwhile stops the request, and the window goes after it.
    bool WaitForReady();
    std::function<QList<QObject *>()> WatchedWindows;
    void Set_Terminated(bool Value);
    void _Terminate() { Set_Terminated(true); }
    bool Terminated() const { return m_terminated.load(); }
    // The running request moves data: a stop must abort the session.
    void SetTransfer(bool Value) { m_transfer.store(Value); }
    bool Transfer() const { return m_transfer.load(); }
    int LastCode() const { return m_lastCode; }
    // Is a request running? (the busy test of other code)
    static bool IsBusy(const QString &EventName);

    // Run on the issuing thread (inside WaitForReady).
    TDisplayEvent OnDisplay;
    TProgressEvent OnProgress;
    TSessionClosedEvent OnSessionClosed;

protected:
    // Called by WaitForReady between its waits. On the application's main
    // thread it processes Qt's pending events (not while the thread object
    // is destroyed); elsewhere it does nothing.
    virtual void OnMessagePump();
    virtual void Execute();

private:
    using Command = bool (zb::ftp::FtpClient::*)();
    bool Run(Command command, zb::ftp::FtpClient::Request request);
    void Synchronize(std::function<void()> call);
    void RunSynchronized();
    void JoinWorker();
    void OnFTPClientDisplay(const QString &line);
    void OnFTPClientProgress(qint64 count);
    void OnFTPCloseSession(int error);

    Command m_command = nullptr;
    zb::ftp::FtpClient::Request m_commandRequest = zb::ftp::FtpClient::Request::None;
    QString m_eventName;
    int m_lastCode = 0;
    zb::platform::Event m_readyEvent;
    std::unique_ptr<TSTFtpClient> m_client;
    std::atomic<bool> m_transfer{false};
    // A request runs on the issuing thread itself (one that has no events
    // to run while it waits: a job's thread).
    std::atomic<bool> m_inline{false};
    std::atomic<bool> m_terminated{false};
    // Being destroyed: waits run no application events.
    bool m_closing = false;
    std::thread m_worker;

    std::mutex m_syncMutex;
    std::condition_variable m_syncDone;
    // Wakes the issuing thread for a queued call or the worker's end.
    std::condition_variable m_syncWake;
    std::deque<std::function<void()>> m_syncCalls;
    quint64 m_syncQueued = 0, m_syncRun = 0;
};

#pragma once
// The suite's FTP client: one control connection (RFC 959) with passive
// (EPSV, falling back to PASV) or active (PORT/EPRT) data connections.
//
// Every request is a blocking call that may run on any thread; it needs no
// event loop. requestStop() may be called from any other thread: the running
// request ends at once with status 426 and the text "426 Timeout", after
// aborting either the data transfer (ABOR) or, when the request was the
// connect or sessionAbort is set, the whole session. A time-out (seconds, 0
// = none) counts from the last sign of life of the server, so a long
// transfer that keeps moving never times out; it is handled like a stop that
// aborts the session.
//
// Requests take their arguments from the properties (hostDirName,
// hostFileName, localFileName or localStream, resumeAt) and leave their
// results in statusCode, lastResponse, errorMessage, dirResult and
// sizeResult. One request runs at a time per client.

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QIODevice>
#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace zb::ftp {

// The final reply code of a command counts as success when it is below 500
// and none of 421, 425, 426, 451. 450 passes: some servers answer a LIST of
// an empty folder with it.
bool ftpReplySucceeded(int code);

class FtpClient
{
public:
    enum class Request {
        None, Connect, User, Pass, Quit, Cwd, Pwd, Dir, Get, Put, Append, RestGet, RestPut,
        Mkd, Rmd, Dele, Ren, Quote, Size, TypeAscii, TypeBinary, Abort, Feat, Mfmt
    };

    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    // ---- settings --------------------------------------------------------
    QString hostName() const { return m_hostName; }
    void setHostName(const QString &v) { m_hostName = v; }
    // A number or "ftp" (21); empty means 21.
    QString port() const { return m_port; }
    void setPort(const QString &v) { m_port = v; }
    QString userName() const { return m_userName; }
    void setUserName(const QString &v) { m_userName = v; }
    QString password() const { return m_password; }
    void setPassword(const QString &v) { m_password = v; }
    bool passive() const { return m_passive; }
    void setPassive(bool v) { m_passive = v; }
    int timeout() const { return m_timeoutSec; }
    void setTimeout(int seconds) { m_timeoutSec = seconds < 0 ? 0 : seconds; }
    // Bytes per read or write on data connections.
    void setBufferSize(int bytes) { m_bufferSize = bytes < 4096 ? 4096 : bytes; }
    // A logged-on session that the server closed while it stood idle (its
    // idle limit: a 421, or a close without a word, between two commands) is
    // opened again once, before the next command: connect, log on, the
    // transfer type and the folder of the last CWD or PWD, so that the
    // command goes on as if the session had stayed. onSessionClosed is not
    // called for it; a failed new session is a closed one (onSessionClosed,
    // and the command fails with the reason). Off by default.
    bool reconnectIdle() const { return m_reconnectIdle; }
    void setReconnectIdle(bool v) { m_reconnectIdle = v; }

    // ---- request arguments -----------------------------------------------
    QString hostDirName() const { return m_hostDirName; }
    void setHostDirName(const QString &v) { m_hostDirName = v; }
    QString hostFileName() const { return m_hostFileName; }
    void setHostFileName(const QString &v) { m_hostFileName = v; }
    QString localFileName() const { return m_localFileName; }
    void setLocalFileName(const QString &v) { m_localFileName = v; }
    // A stream that transfers read from or write to in place of localFileName.
    // The client owns it until it is taken back.
    QIODevice *localStream() const;
    void setLocalStream(std::unique_ptr<QIODevice> stream);
    std::unique_ptr<QIODevice> takeLocalStream();
    // Frees the local stream (a stopped transfer must not leave it half used).
    void freeLocalStream();
    qint64 resumeAt() const { return m_resumeAt; }
    void setResumeAt(qint64 v) { m_resumeAt = v < 0 ? 0 : v; }
    // The modification time MFMT gives hostFileName.
    QDateTime modificationTime() const { return m_modificationTime; }
    void setModificationTime(const QDateTime &v) { m_modificationTime = v; }

    // ---- requests: true on success (see ftpReplySucceeded) ---------------
    bool open();       // connect and read the greeting
    bool user();       // USER
    bool pass();       // PASS (nothing to send when USER already logged in)
    bool quit();       // QUIT, then close; completes even after a stop
    bool cwd();        // CWD hostDirName
    bool pwd();        // PWD; dirResult
    bool dir();        // LIST [hostFileName] into the local stream or file
    bool get();        // RETR hostFileName
    bool put();        // STOR hostFileName from localFileName or the stream
    bool append();     // APPE hostFileName
    bool restGet();    // REST (size of the local file, or resumeAt for a stream), RETR
    bool restPut();    // REST resumeAt, STOR; the source is read from resumeAt on
    bool mkd();        // MKD hostFileName
    bool rmd();        // RMD hostFileName
    bool dele();       // DELE hostFileName
    bool ren();        // RNFR hostFileName, RNTO localFileName
    bool quote();      // localFileName sent as the command line
    bool size();       // SIZE hostFileName; sizeResult
    bool feat();       // FEAT; the session's features (hasFeature); with MLST, OPTS MLST for its facts
    bool mfmt();       // MFMT modificationTime hostFileName (RFC 3659 draft form, UTC)
    // MFMT as mfmt() sends it, without waiting for the reply: that is read
    // (and shown) before the next command's, so the server has it while the
    // next command is made ready. False when it could not be sent.
    bool mfmtAhead();
    // Waits for the replies owed to commands sent ahead (the end of a job:
    // what they did is done on the server).
    bool settle();
    bool mlsd();       // MLSD [hostFileName]: the machine listing, as dir() writes LIST
    bool typeAscii();  // TYPE A
    bool typeBinary(); // TYPE I
    // Drops the connections without a word to the server.
    void abortSession();

    // ---- results -----------------------------------------------------------
    int statusCode() const;
    QString lastResponse() const;   // whole text of the last reply
    QString errorMessage() const;   // last failure's text
    QString dirResult() const { return m_dirResult; }
    qint64 sizeResult() const { return m_sizeResult; }
    // What the last FEAT of this session listed (a feature's first word,
    // "MFMT", "MLST", ...; any case); nothing before a FEAT or after the
    // session closed.
    bool hasFeature(const QByteArray &Name) const { return m_features.contains(Name.toUpper()); }
    bool featuresKnown() const { return m_featuresKnown; }
    bool isConnected() const { return m_ctrl.load() >= 0; }
    bool isLoggedIn() const { return m_loggedIn; }
    Request request() const { return m_request.load(); }
    bool isTransferRequest() const;

    // ---- stop (any thread) -------------------------------------------------
    void requestStop();
    void setStopRequest(bool stop);
    bool stopRequested() const { return m_stop.load(); }
    // A stop (or time-out) must abort the whole session, not only the transfer.
    void setSessionAbort(bool v) { m_sessionAbort.store(v); }
    bool sessionAbort() const { return m_sessionAbort.load(); }

    // ---- callbacks (called on the thread that runs the request) ----------
    // Protocol lines: "> COMMAND" sent (PASS shown as "> PASS *"), "< reply" received.
    std::function<void(const QString &line)> onDisplay;
    // Bytes of the current transfer so far (with the resume position).
    std::function<void(qint64 count)> onProgress;
    // The control connection closed (error 0 when by request).
    std::function<void(int error)> onSessionClosed;

private:
    enum class Wait { Ready, Stopped, TimedOut, Failed };
    struct Reply
    {
        int code = 0;
        QByteArray text;
    };

    bool begin(Request r);
    bool finish(bool ok);
    bool simpleCommand(Request r, const QByteArray &line);
    bool sendLine(const QByteArray &line);
    // The replies owed to commands sent ahead first, then the next one.
    bool readReply(Reply &reply, bool ignoreStop = false);
    bool readOneReply(Reply &reply, bool ignoreStop);
    bool sendMfmt(bool ahead);
    // More: replies asked for after the owed ones, stale too should a wait end.
    bool readOwedReplies(bool ignoreStop, int more);
    // Reads the owed replies that have arrived already.
    void readArrivedOwedReplies();
    bool exchange(const QByteArray &line, Reply &reply);
    void setResult(int code, const QByteArray &text);
    void failLocal(int code, const QString &text);
    bool interrupted(Wait w);
    void drainStaleReplies();
    Wait waitFd(int fd, short events, bool ignoreStop = false, int maxMs = -1);
    bool connectTo(const QByteArray &host, quint16 port, int &fd, int &error);
    bool openDataConnection();
    bool acceptDataConnection();
    bool transfer(Request r, const QByteArray &verb, bool upload, qint64 restAt,
                  QIODevice::OpenMode fileMode);
    void abortTransfer();
    void closeData();
    void closeControl(int error, bool notify = true);
    bool idleSessionClosed();
    bool reopenSession(Request r);
    void refreshDeadline();
    qint64 msLeft() const;

    QString m_hostName, m_port, m_userName, m_password;
    bool m_passive = true;
    int m_timeoutSec = 0;
    int m_bufferSize = 256 * 1024;
    QString m_hostDirName, m_hostFileName, m_localFileName;
    std::unique_ptr<QIODevice> m_localStream;
    mutable std::mutex m_streamMutex;
    qint64 m_resumeAt = 0;
    QDateTime m_modificationTime;
    QSet<QByteArray> m_features;
    bool m_featuresKnown = false;

    mutable std::mutex m_resultMutex;
    int m_statusCode = 0;
    QByteArray m_lastResponse;
    QString m_errorMessage;
    QString m_dirResult;
    qint64 m_sizeResult = -1;
    bool m_loggedIn = false;
    bool m_reconnectIdle = false;
    bool m_reopening = false;
    QString m_sessionDir; // the folder of the last CWD (absolute) or PWD
    char m_type = 0;      // the TYPE last agreed, 0 unknown
    int m_epsv = -1;      // -1 untried, 0 refused (use PASV), 1 works
    int m_staleReplies = 0;
    int m_owedReplies = 0;  // of commands sent ahead (mfmtAhead), not yet read

    std::atomic<int> m_ctrl{-1};
    int m_data = -1;
    int m_listen = -1;
    int m_wake = -1;      // eventfd that wakes waits for a stop
    QByteArray m_rx;      // control bytes read, not yet consumed
    std::atomic<Request> m_request{Request::None};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_sessionAbort{false};
    qint64 m_deadline = 0;
};

} // namespace zb::ftp

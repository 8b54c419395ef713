#pragma once
// An FTP server on 127.0.0.1 that answers with declared replies: for what
// real servers do rarely (421/425/426/450/451/5xx answers, stalls, a control
// or data connection dropped in the middle, odd listings). Commands without
// a declared reply get a plain success (USER 331, PASS 230, CWD 250 and
// the folder changes, PWD 257 with it, TYPE 200, QUIT 221 and close, ...). EPSV, PASV and PORT
// work as on a real server; RETR and LIST send the declared data, STOR and
// APPE keep what they receive. Every command line is recorded, and a test
// can wait for one to arrive (a latch, not a sleep).

#include "testing/httpserver/LocalTcpServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>

#include <condition_variable>
#include <mutex>

namespace zb::testing {

class ScriptedFtpServer
{
public:
    struct Reply
    {
        QByteArray text;      // one or more lines, without the last CRLF
        int delayMs = 0;      // pause before it
        bool close = false;   // close the control connection after it (or instead, when text is empty)
    };
    struct Transfer
    {
        // Empty preliminary: the final reply alone answers (a refusal).
        QByteArray preliminary = "150 Opening BINARY mode data connection.";
        QByteArray data;                 // sent by RETR and LIST
        qsizetype stallAfter = -1;       // stop after this many bytes; wait for ABOR or a close
        bool dropData = false;           // at stallAfter close the data connection instead
        bool dropControl = false;        // at stallAfter (or the end) close the control connection
        QByteArray final = "226 Transfer complete.";
        // For ABOR after a stall: the data had all gone, so the transfer's
        // own 226 comes first and ABOR's 226 this much later (no 426).
        int finishedBeforeAborMs = -1;
        // Above data's size: data is sent over and over up to this many
        // bytes (an endless listing that still ends by itself), or until the
        // client closes the data connection; its ABOR is then answered.
        qint64 repeatUpTo = 0;
    };

    ScriptedFtpServer();
    ~ScriptedFtpServer();

    quint16 port() const { return m_server.port(); }
    void setGreeting(const QByteArray &text) { std::lock_guard l(m_mutex); m_greeting = text; }
    // verb in upper case ("CWD"); the reply for every later use of it.
    void setReply(const QByteArray &verb, const Reply &reply);
    // verb ("LIST"), or verb and folder ("LIST /pub") for what it does in
    // that folder only (the folder that CWD made current).
    void setTransfer(const QByteArray &verb, const Transfer &transfer);
    // Refuse EPSV with 500 so that clients fall back to PASV.
    void setEpsvRefused(bool refused) { std::lock_guard l(m_mutex); m_epsvRefused = refused; }

    QList<QByteArray> commands() const;
    // Waits until a command line starting with prefix has arrived (count
    // times in all); false after timeoutMs.
    bool waitForCommand(const QByteArray &prefix, int timeoutMs = 5000, int count = 1);
    QByteArray uploaded(const QByteArray &name) const;
    void stop() { m_server.stop(); }

private:
    void serve(int fd);

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    QByteArray m_greeting = "220 scripted server ready";
    QHash<QByteArray, Reply> m_replies;
    QHash<QByteArray, Transfer> m_transfers;
    QList<QByteArray> m_commands;
    QHash<QByteArray, QByteArray> m_uploads;
    bool m_epsvRefused = false;
    LocalTcpServer m_server;  // last: its threads end before the rest goes
};

} // namespace zb::testing

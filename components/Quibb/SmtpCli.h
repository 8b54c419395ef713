#pragma once
// The support mail's SMTP client over libcurl: one plain-text mail to one
// recipient, without authentication. Send() blocks; the mail flow runs it on
// a worker thread. libcurl ends the session with QUIT whether the mail was
// accepted or refused.

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace quibb {

struct TSmtpResult
{
    bool Connected = false; // the server greeted us
    int ErrorCode = 0;      // 0: sent; else the server's reply code or a socket error number
    QString ErrorText;      // the server's reply line, or the socket error's text
};

class TSmtpCli
{
public:
    QString Host;
    int Port = 25;
    QString HdrFrom;    // "Name <address>"
    QString MailFrom;   // the envelope sender's address
    QString HdrTo;      // the recipient's address
    QString HdrSubject = QStringLiteral("Problems Report");
    int TimeoutSeconds = 120; // for each request
    QString Body;       // plain text; line ends are sent as CR LF

    TSmtpResult Send() const;
    // The message as it goes after DATA: headers, empty line, body.
    QByteArray Message() const;
};

} // namespace quibb

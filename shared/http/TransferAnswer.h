#pragma once
// TransferAnswer: the answer record of the transfer core (CurlTransfer.h),
// which both HTTP clients (THttpCli, HttpCli.h; THTTPSCli, the online
// service's TLS client) read through their accessors.
//
// The core fills what every client fills alike, in its callbacks: the body
// bytes received (counted before the client sees them, unless discardBody is
// set) and the request header as sent (whole, before the client hears of
// it). The client fills the rest in its own callbacks, with beginHeader and
// headerField for the parts of a header that they read alike.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

namespace zb::http {

struct TransferAnswer
{
    int statusCode = 0;
    QString reasonPhrase;
    QStringList rcvdHeader;
    QStringList sentHeader;     // the request header lines as sent, without blank lines
    QString lastResponse;       // the last header line received
    QString location;           // the address of the current hop
    qint64 contentLength = -1;  // -1: not announced
    QString contentType;        // lower case
    QString docName;
    qint64 rcvdCount = 0;       // body bytes received
    qint64 sentCount = 0;       // request body bytes sent
    int requestDoneError = 0;
    bool headerDone = false;    // the answer's header has ended
    bool discardBody = false;   // the answer's body is not wanted (nor counted)
    bool sendBegun = false;     // the request body has begun
    bool sendEnded = false;     // the request body has ended

    // A status line opens a header block: its code and reason; the block's
    // length and type are forgotten.
    void beginHeader(const QString &StatusLine);
    // A header field of the block: Content-Length (a negative or unreadable
    // one is none) and Content-Type (lower case) are kept.
    void headerField(QStringView Name, QStringView Value);
};

} // namespace zb::http

/*
 * Sends one mail through a single libcurl transfer and translates the outcome into a TSmtpResult.
 * Send builds the text with Message, lets readBody feed it to libcurl piece by piece, and lets
 * onDebug note the server's replies in a Transcript. After a failed transfer the Transcript
 * decides whether the caller gets the server's own reply or a socket error. Each call uses its own
 * handle and state, and blocks until the transfer ends.
 */
#include "components/Quibb/SmtpCli.h"

#include "platform/errors/ErrorTable.h"

#include <QtCore/QDateTime>
#include <QtCore/QUuid>

#include <curl/curl.h>

#include <cstring>

namespace quibb {

namespace {

struct Upload
{
    QByteArray data;
    qsizetype offset = 0;
};

// Hands over at most size * count bytes from where the last call stopped. Once everything is sent
// n is 0, which tells libcurl that the upload is complete.
size_t readBody(char *buffer, size_t size, size_t count, void *user)
{
    auto *up = static_cast<Upload *>(user);
    const size_t n = std::min<size_t>(size * count, size_t(up->data.size() - up->offset));
    std::memcpy(buffer, up->data.constData() + up->offset, n);
    up->offset += qsizetype(n);
    return n;
}

struct Transcript
{
    QByteArray refusal; // the server's last reply of 400 or above
    bool greeted = false;
};

// Keeps the server's last refusal (libcurl's own QUIT and its answer follow
// it); a 220 means the server greeted us.
int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto *t = static_cast<Transcript *>(user);
    const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
    if (line.isEmpty())
        return 0;
    // Text that does not start with a number converts to 0 and is ignored. The 221 that answers
    // QUIT is below 400, so it leaves an earlier 550 in place.
    if (line.left(3).toInt() >= 400)
        t->refusal = line;
    if (line.startsWith("220"))
        t->greeted = true;
    return 0;
}

QString normaliseLineEnds(QString text)
{
    // Reducing everything to LF first keeps an existing CR LF from growing into CR CR LF.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

} // namespace

QByteArray TSmtpCli::Message() const
{
    QString head;
    head += QStringLiteral("From: %1\r\n").arg(HdrFrom);
    head += QStringLiteral("To: %1\r\n").arg(HdrTo);
    head += QStringLiteral("Subject: %1\r\n").arg(HdrSubject);
    head += QStringLiteral("Date: %1\r\n").arg(QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date));
    head += QStringLiteral("Message-ID: <%1@zembra>\r\n").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    head += QStringLiteral("MIME-Version: 1.0\r\n");
    head += QStringLiteral("Content-Type: text/plain; charset=utf-8\r\n");
    head += QStringLiteral("Content-Transfer-Encoding: 8bit\r\n\r\n");
    return (head + normaliseLineEnds(Body) + QStringLiteral("\r\n")).toUtf8();
}

TSmtpResult TSmtpCli::Send() const
{
    TSmtpResult result;
    CURL *curl = curl_easy_init();
    if (!curl) {
        result.ErrorCode = zb::platform::WSASYSNOTREADY;
        result.ErrorText = zb::platform::socketErrorText(result.ErrorCode);
        return result;
    }
    // An IPv6 address needs brackets to keep its colons apart from the port's: "::1" becomes
    // "[::1]".
    const QString host = Host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(Host) : Host;
    const QByteArray url = QStringLiteral("smtp://%1:%2").arg(host).arg(Port).toUtf8();
    const QByteArray from = QStringLiteral("<%1>").arg(MailFrom).toUtf8();
    const QByteArray to = QStringLiteral("<%1>").arg(HdrTo).toUtf8();
    curl_slist *rcpt = curl_slist_append(nullptr, to.constData());
    Upload upload{Message(), 0};
    Transcript transcript;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.data.size()));
    // Stops libcurl from using signals for its timeouts, which would not suit a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(TimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(TimeoutSeconds));
    // libcurl calls onDebug only while verbose output is on; without it greeted would stay false
    // and every refusal would be lost.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transcript);
    const CURLcode code = curl_easy_perform(curl);
    long osErrno = 0;
    // Must be read before the cleanup frees the handle.
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    curl_easy_cleanup(curl); // sends QUIT on a connection that is still up
    curl_slist_free_all(rcpt);

    result.Connected = transcript.greeted;
    if (code == CURLE_OK)
        return result;
    if (transcript.greeted && !transcript.refusal.isEmpty()) {
        // Refused by the server: its reply says why.
        result.ErrorCode = transcript.refusal.left(3).toInt();
        result.ErrorText = QString::fromUtf8(transcript.refusal);
    } else {
        result.ErrorCode = zb::platform::socketErrorFromCurl(int(code), osErrno);
        // 0 would tell the caller that the mail was sent, so a failure without a known number gets
        // this one.
        if (result.ErrorCode == 0)
            result.ErrorCode = zb::platform::WSAECONNABORTED;
        result.ErrorText = QStringLiteral("%1 (Error #%2)")
                               .arg(zb::platform::socketErrorText(result.ErrorCode))
                               .arg(result.ErrorCode);
    }
    return result;
}

} // namespace quibb

#pragma once
// The client's side of the service wire form: the escape routine, the request
// address and body, the reading of an answer into its outcome, and the
// failure texts. See docs/service-protocol.md.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace tormel {

// The outcome of one command.
struct TSession
{
    qint32 SessionStatus = 0;
    QString SessionMessage;
    QString SessionRights;
    QString ServerStatus;
    QString ServerMessage;
    QString CommandConfirm;
};

// Session statuses.
namespace status {
inline constexpr int ok = 0;
inline constexpr int networkFailure = 1;
inline constexpr int wrongUser = 2;
inline constexpr int wrongLogin = 3;
inline constexpr int sessionClosed = 6;
inline constexpr int dataChanged = 7;
inline constexpr int okAlso = 91;
inline constexpr int timeout = 100;
inline constexpr int sinkFailed = 101;
inline constexpr int locked = 103;
} // namespace status

// The initial session cookie, sent until the data centre sets its own.
inline const QString kInitialSessionCookie = QStringLiteral("Tormel=ZBK");

inline const QString kTimeoutText = QStringLiteral(
    "Timeout error. Try to repeat the operation. In case it fails again, check your connection settings or "
    "contact your network administrator.");
inline const QString kRepeatAdvice = QStringLiteral(
    "Try to repeat this operation. In case it fails again, check your connection settings or contact your "
    "network administrator.");
inline const QString kNetworkError = QStringLiteral("Network error:");
inline const QString kSslNetworkError = QStringLiteral("SSL Network error:");

// Every byte of the text's UTF-8 form that is a blank, one of * # % < > " { }
// | \ ^ [ ] ` ' +, a control byte, 127 or 128 and above becomes "%XX" (upper
// case); every other byte stays, so a whole address with its query is
// escaped in one pass. A "%" followed by two hexadecimal digits is an escape
// already (an option value percent-encoded by its sender) and stays, so
// every value is encoded exactly once on the wire.
QString EscapeServiceUrl(const QString &Text);

// "BASE?command=NAME&client=soft&language=LLLL&OPTION", escaped.
QString ServiceGetAddress(const QString &BaseUrl, const QString &Name, qint32 Language, const QString &Option);
// "command=NAME&client=soft&language=LLLL&OPTION", as it is.
QByteArray ServicePostBody(const QString &Name, qint32 Language, const QString &Option);

// The body's lines (CR LF or LF), as UTF-8 text.
QStringList AnswerLines(const QByteArray &Body);
// The rest of the first line whose part before its first "=" equals Key
// (letter case ignored); empty when there is none.
QString AnswerValue(const QStringList &Answer, const QString &Key);
// Fills the outcome from the answer; false when SessionStatus is not a
// decimal integer (after trimming).
bool ReadSession(const QStringList &Answer, TSession &Session);

// "%s %s. %s" of the prefix, the text and the repeat advice.
QString NetworkErrorText(bool Secure, const QString &Text);
// "Network error: REASON, CODE. advice".
QString HttpStatusErrorText(const QString &Reason, int Code);

// A proxy field "host:port": the host before the first ":" and the port after
// it (at most 255 characters); without ":" both are empty (no proxy).
void SplitProxy(const QString &Field, QString &Host, QString &Port);

// Text with the values of password fields and of the Authorization headers
// replaced by asterisks, for the traffic log.
QString MaskSecrets(const QString &Text);

} // namespace tormel

#pragma once
// Address helpers of the site audit: resolving a link against the page that
// holds it, splitting an address into its parts and composing one from
// parts. Failures surface as EUrlHandle; CrackUrl stays silent when the
// address is not one it can split.

#include <QtCore/QString>

#include <stdexcept>

// An address cannot be combined, split or composed; carries its message only.
class EUrlHandle : public std::runtime_error
{
public:
    explicit EUrlHandle(const QString &Msg) : std::runtime_error(Msg.toStdString()), m_message(Msg) {}
    QString Message() const { return m_message; }

private:
    QString m_message;
};

// Scheme numbers of MyUrlComponents::SchemeKind.
enum : int {
    SchemeKindPartial = -2,
    SchemeKindUnknown = -1,
    SchemeKindDefault = 0,
    SchemeKindFtp = 1,
    SchemeKindGopher = 2,
    SchemeKindHttp = 3,
    SchemeKindHttps = 4,
    SchemeKindFile = 5,
    SchemeKindNews = 6,
    SchemeKindMailto = 7,
    SchemeKindSocks = 8,
    SchemeKindJavascript = 9,
    SchemeKindVbscript = 10,
    SchemeKindRes = 11,
};

struct MyUrlComponents
{
    QString Scheme;        // without "://"
    int SchemeKind = 0;
    QString HostName;
    int Port = 0;          // the scheme's default when none is written (0 for schemes without one)
    QString UserName;
    QString Password;
    QString UrlPath;
    QString ExtraInfo;     // "?" query and "#" fragment
    QString PathAndExtra;  // UrlPath followed by ExtraInfo
};

// The scheme number of a scheme text (case-insensitive); SchemeKindUnknown else.
int SchemeKindOf(const QString &Scheme);
// JoinUrl; raises EUrlHandle "Can't combine URL: Base: %s; Url: %s" when it raises.
void JoinUrlChecked(const QString &Base, const QString &Url, QString &Result);
// Splits an absolute address (no decoding). An address without a valid
// scheme, or with a port that is not a number up to 65535, leaves the record
// as it was. Raises EUrlHandle "Can't decomposite URL: %s" when splitting raises.
void CrackUrl(const QString &Url, MyUrlComponents &Components);
// The scheme and host name CrackUrl gives Url, as views into it, without
// making the other parts; false where CrackUrl leaves its record as it was.
bool CrackSchemeAndHost(QStringView Url, QStringView &Scheme, QStringView &Host);
// Composes an address from the trimmed parts (no escaping); empty parts are
// left out, SchemeKind and PathAndExtra are not read, the port is written
// when it is not 0 and not the scheme's default. Raises EUrlHandle
// "Can't create URL" when the scheme is missing or not valid.
QString CreateUrl(const MyUrlComponents &Components);

#pragma once
// Text, address and date routines of the cookie and address handling, the
// header record TIdHeaderInfo that a response's header lines fill, and the
// parser of HTTP date texts. Date-time values are days since 1899-12-30
// (zb::platform::TDateTime). The date parsers never raise for bad text: they
// answer 0.

#include "shared/http/uHTTP.h"

#include "platform/text/DateTime.h"

#include <QtCore/QStringList>

#include <stdexcept>

using TDateTime = zb::platform::TDateTime;

class EIdException : public std::runtime_error
{
public:
    explicit EIdException(const QString &Msg) : std::runtime_error(Msg.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

// The class name is spelled so.
class EIdFailedToRetreiveTimeZoneInfo : public EIdException
{
public:
    using EIdException::EIdException;
};

// Header lines "Name: value" with lookup by name (case-insensitive).
class TIdHeaderList
{
public:
    TIdHeaderList() = default;
    explicit TIdHeaderList(const QStringList &Lines) : m_lines(Lines) {}
    const QStringList &Lines() const { return m_lines; }
    int Count() const { return static_cast<int>(m_lines.size()); }
    void Add(const QString &Line) { m_lines << Line; }
    void Clear() { m_lines.clear(); }
    // Index of the first line of that name; -1 when none.
    int IndexOfName(const QString &Name) const;
    // Value of the first line of that name, trimmed; empty when none.
    QString Values(const QString &Name) const;
    // Removes every line of that name.
    void Remove(const QString &Name);

private:
    QStringList m_lines;
};

// The header record of a response.
class TIdHeaderInfo
{
public:
    explicit TIdHeaderInfo(int Tag = 0);
    void Clear();
    // Fills the record from the lines; the known headers are taken out of
    // List, the rest lands in ExtraHeaders. Throws zb::platform::ConvertError
    // when a Content-Range start or end is not a number.
    void ReadHeaders(TIdHeaderList &List);
    void AssignTo(TIdHeaderInfo &Dest) const;
    void SetExtraHeaders(const TIdHeaderList &Value) { ExtraHeaders = Value; }

    QString Accept;
    QString AcceptCharSet;
    QString AcceptEncoding;
    QString AcceptLanguage;
    QString Connection;
    QString ContentEncoding;
    QString ContentLanguage;
    int ContentLength = 0;
    int ContentRangeEnd = 0;
    int ContentRangeStart = 0;
    QString ContentType;
    QString ContentVersion;
    TDateTime Date = 0;
    TDateTime Expires = 0;
    TIdHeaderList ExtraHeaders;
    QString From;
    TDateTime LastModified = 0;
    QString Location;
    QString Password;
    QString ProxyAuthenticate;
    QString ProxyPassword;
    int ProxyPort = 0;
    QString ProxyServer;
    QString ProxyUsername;
    QString Referer;
    QString Server;
    QString UserAgent;
    QString Username;
    QString WWWAuthenticate;

private:
    int m_tag;
    int m_dateMinutes = 0;  // added to every date ReadHeaders reads
};

// Four "."-separated integers 0..255 at the start of the trimmed text;
// text after a fourth "." is not looked at.
bool IsAddressText(const QString &Text);
bool IsHostNameText(const QString &Text);
// From the first "." (included) to the end; the whole text when it has none.
QString DomainPart(const QString &Text);
// 1-based position of the last occurrence of Part that begins at or before
// StartPos (-1: the end), case-insensitive; 0 when none.
int LastPosText(const QString &Part, const QString &Text, int StartPos = -1);
// 0-based index of the first equal entry; -1 when none.
int IndexInTexts(const QString &Text, const QStringList &Texts, bool CaseSensitive);
// 1 ("SUN") .. 7 ("SAT"); 0 when none.
int DayNumber(const QString &Text);
// 1 ("JAN") .. 12 ("DEC"), three-letter forms only; 0 when none.
int MonthNumber(const QString &Text);

// "Sun, 6 Nov 1994 08:49:37 GMT" (with the GMT flag and a zero local offset)
// or "... +0200": the value is written as it is, followed by the zone text
// of the local offset.
QString DateTimeToHttpText(TDateTime Value, bool GMT);
QString ZoneOffsetText(bool GMT, TDateTime Offset);
// Reads a loose date ("[day name] 6 Nov 1994 08:49:37", "06-Nov-94 ...",
// "Nov 6 08:49:37 1994"); what follows (the zone) stays in Value.
TDateTime ParseLooseDate(QString &Value);
// "+hhmm" / "-hhmm" as a date-time offset, positive east of UTC; 0 else.
TDateTime ZoneTextToTime(const QString &Text);
TDateTime LocalUtcOffset();
TDateTime HttpDateToLocal(const QString &Text);
// RFC 1123, RFC 850 and asctime dates, with "GMT" or a numeric zone: UTC
// plus Minutes; 0 when no form matches or a value is out of range.
TDateTime ParseHttpDate(const QString &Text, int Minutes);

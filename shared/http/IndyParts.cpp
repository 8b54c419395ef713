/*
 * Turns header lines into a record, date texts into day counts and back, and answers small
 * questions about names and addresses. ReadHeaders drives the main path: it sorts the lines by
 * known name, then hands the date values to ParseHttpDate, which tries the fixed layout of
 * readServerDate before its regular expressions. HttpDateToLocal takes another way: ParseLooseDate
 * eats the date from the front of a text, ZoneTextToTime reads the zone left behind, and
 * LocalUtcOffset shifts the result to local time. Zero stands for "no date" in these parsers, so
 * the day count 0 itself can't be told from a failure.
 */
#include "shared/http/IndyParts.h"

#include "platform/text/Format.h"
#include "platform/text/TextUtils.h"

#include <QtCore/QRegularExpression>

#include <cmath>

namespace {

// The position is the meaning: DayNumber answers index + 1 and DateTimeToHttpText looks up
// dayOfWeek - 1, so Sunday must stay first.
const char *const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The range is checked after the conversion, so value already holds the number when a text such as
// "256" is refused.
bool readByte(const QString &text, int &value)
{
    return zb::platform::tryStrToInt(text, value) && value >= 0 && value <= 255;
}

int intDef(const QString &text, int fallback) { return zb::platform::strToIntDef(text, fallback); }

// The whole text has to equal a table entry, so "nov" gives 11 but "November" gives 0.
int monthOf(QStringView text)
{
    for (int i = 0; i < 12; ++i) {
        if (text.compare(QLatin1String(kMonthNames[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    return 0;
}

// The date as servers send it, "Sun, 06 Nov 1994 08:49:37 GMT" and nothing
// around it, read field by field; false for any other text (the patterns of
// ParseHttpDate read it then). On true the first of those patterns would
// have matched with the same fields.
bool readServerDate(QStringView t, int &day, int &month, int &year, int &hour, int &minute, int &second)
{
    // The length test comes first because it keeps each fixed position read below inside the text.
    // In the sample date the day is at 5, the month at 8, the year at 12 and the time at 17, 20
    // and 23.
    if (t.size() != 29 || t.at(3) != QLatin1Char(',') || t.mid(26) != QLatin1String("GMT"))
        return false;
    for (const int at : {4, 7, 11, 16, 25}) {
        if (t.at(at) != QLatin1Char(' '))
            return false;
    }
    if (t.at(19) != QLatin1Char(':') || t.at(22) != QLatin1Char(':'))
        return false;
    // One loop covers the day name at 0..2 and the month at 8..10. The day name only has to be
    // letters; it is neither looked up nor compared with the date.
    for (int i = 0; i < 3; ++i) {
        if (!t.at(i).isLetter() || !t.at(8 + i).isLetter())
            return false;
    }
    // Accepts ASCII digits only, so a sign or a blank inside a field fails. "37" builds up as 0 *
    // 10 + 3, then 3 * 10 + 7. On false, out keeps the digits read so far.
    const auto number = [t](int at, int width, int &out) {
        out = 0;
        for (int i = at; i < at + width; ++i) {
            const char16_t c = t.at(i).unicode();
            if (c < u'0' || c > u'9')
                return false;
            out = out * 10 + (c - u'0');
        }
        return true;
    };
    // An unknown month name gives 0 here without making the answer false; the values are judged
    // later, when ParseHttpDate encodes them.
    month = monthOf(t.mid(8, 3));
    return number(5, 2, day) && number(12, 4, year) && number(17, 2, hour) && number(20, 2, minute)
           && number(23, 2, second);
}

} // namespace

// ---------------------------------------------------------------- text and addresses

bool IsAddressText(const QString &Text)
{
    QString rest = zb::platform::trim(Text);
    for (int i = 0; i < 4; ++i) {
        int v = 0;
        if (!readByte(CutField(rest, QLatin1Char('.'), true), v))
            return false;
    }
    return true;
}

// Decides by exclusion: four leading byte fields or a leading "." rule a text out, and anything
// else counts as a host name. "example.com" passes, ".example.com" does not.
bool IsHostNameText(const QString &Text)
{
    return !IsAddressText(Text) && !(Text.contains(QLatin1Char('.')) && Text.startsWith(QLatin1Char('.')));
}

QString DomainPart(const QString &Text)
{
    const qsizetype dot = Text.indexOf(QLatin1Char('.'));
    return dot < 0 ? Text : Text.mid(dot);
}

int LastPosText(const QString &Part, const QString &Text, int StartPos)
{
    // lastIndexOf would find a match for an empty Part, while here an empty Part has no position.
    if (Part.isEmpty() || Part.size() > Text.size())
        return 0;
    const qsizetype last = Text.size() - Part.size();  // 0-based last possible start
    // StartPos counts from 1 and lastIndexOf from 0. Looking for "ab" in "abcab", last is 3:
    // StartPos -1 searches from 3 and answers 4, StartPos 3 searches from 2 and answers 1.
    qsizetype from = StartPos < 0 ? last : std::min<qsizetype>(StartPos - 1, last);
    // StartPos 0 ends up here as -1. Passed on, a negative start would make lastIndexOf count from
    // the end of the text.
    if (from < 0)
        return 0;
    const qsizetype at = Text.lastIndexOf(Part, from, Qt::CaseInsensitive);
    return at < 0 ? 0 : static_cast<int>(at + 1);
}

int IndexInTexts(const QString &Text, const QStringList &Texts, bool CaseSensitive)
{
    for (qsizetype i = 0; i < Texts.size(); ++i) {
        if (Texts.at(i).compare(Text, CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Matches three-letter names only, so a caller with a full day name has to shorten it first, as
// ParseLooseDate does with left(3).
int DayNumber(const QString &Text)
{
    const QString upper = Text.toUpper();
    for (int i = 0; i < 7; ++i) {
        if (upper == QLatin1String(kDayNames[i]).toString().toUpper())
            return i + 1;
    }
    return 0;
}

// Shares monthOf with readServerDate, so the quick path and the patterns of ParseHttpDate agree on
// month names.
int MonthNumber(const QString &Text) { return monthOf(Text); }

// ---------------------------------------------------------------- dates

TDateTime LocalUtcOffset()
{
    // This is the offset in force at the moment of the call, daylight saving included, whatever
    // date the caller is converting.
    const int seconds = QDateTime::currentDateTime().offsetFromUtc();
    const int minutes = std::abs(seconds) / 60;
    // Hours and minutes are taken from the absolute value and the sign is put back afterwards. For
    // -12600 seconds that is 210 minutes, encoded as 3:30 and returned negative.
    const TDateTime span = zb::platform::encodeTime(minutes / 60 % 24, minutes % 60, 0, 0);
    return seconds >= 0 ? span : -span;
}

QString ZoneOffsetText(bool GMT, TDateTime Offset)
{
    if (Offset == 0 && GMT)
        return QStringLiteral("GMT");
    // A fraction of a day is rarely exact in binary, so the minutes are rounded; cutting them off
    // could lose one. Two hours, 0.08333 of a day, gives 120 and so "+0200".
    const qint64 minutes = std::llround(std::fabs(Offset) * 1440.0);
    // The leading blank only holds the place of the sign, which the next line writes over it.
    QString text = QStringLiteral(" %1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    text[0] = Offset >= 0 ? QLatin1Char('+') : QLatin1Char('-');
    return text;
}

QString DateTimeToHttpText(TDateTime Value, bool GMT)
{
    int year, month, day, hour, minute, second, msec;
    zb::platform::decodeDate(Value, year, month, day);
    zb::platform::decodeTime(Value, hour, minute, second, msec);
    // Each arg call fills the lowest marker still open, so the calls must keep the order of the
    // text. The day gets no leading zero, the time fields are padded to two digits.
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 %8")
        .arg(QLatin1String(kDayNames[zb::platform::dayOfWeek(Value) - 1]))
        .arg(day)
        .arg(QLatin1String(kMonthNames[month - 1]))
        .arg(year)
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(second, 2, 10, QLatin1Char('0'))
        .arg(ZoneOffsetText(GMT, LocalUtcOffset()));
}

// Works through Value from front to back, and each step relies on the one before having removed
// its field. If a step throws, the answer is 0 and Value keeps whatever was left at that point.
TDateTime ParseLooseDate(QString &Value)
{
    try {
        Value = zb::platform::trim(Value);
        if (Value.isEmpty())
            return 0;
        // Three letters are enough to recognise the day name, but the cut goes to the first blank,
        // so "Sunday," leaves as a whole, comma included.
        if (DayNumber(Value.left(3)) != 0) {
            CutField(Value, QLatin1Char(' '), true);
            Value = zb::platform::trimLeft(Value);
        }
        const qsizetype dash = Value.indexOf(QLatin1Char('-'));
        const qsizetype blank = Value.indexOf(QLatin1Char(' '));
        QChar delimiter = QLatin1Char(' ');
        // A dash counts only when it comes before the first blank. In "06-Nov-94 08:49:37" it
        // does; in "6 Nov 1994 08:49:37 -0500" the dash belongs to the zone and the blank stays
        // the delimiter.
        if (dash > 0 && (blank < 0 || dash < blank))
            delimiter = QLatin1Char('-');

        int day = 1, month = 0;
        auto readDay = [&] {
            day = intDef(CutField(Value, delimiter, true), 1);
            Value = zb::platform::trimLeft(Value);
        };
        auto readMonth = [&] {
            month = MonthNumber(CutField(Value, delimiter, true));
            Value = zb::platform::trimLeft(Value);
        };
        // Looks at the first field on a copy, so that Value is still whole when the order, month
        // first or day first, has been chosen.
        QString peek = Value;
        if (MonthNumber(CutField(peek, delimiter, false)) != 0) {
            readMonth();
            readDay();
        } else {
            readDay();
            readMonth();
        }
        QString field = CutField(Value, QLatin1Char(' '), true);
        // 1900 doubles as the sign that the field was no number. In "Nov 6 08:49:37 1994" the
        // field is "08:49:37", so the year is read from the remaining "1994" and the time is put
        // back into Value for the step below.
        int year = intDef(field, 1900);
        if (year == 1900) {
            // the time came before the year
            year = intDef(Value, 1900);
            Value = field;
        }
        // Two-digit years turn at 80: 79 becomes 2079, 80 becomes 1980 and 94 becomes 1994.
        if (year < 80)
            year += 2000;
        else if (year < 100)
            year += 1900;
        TDateTime result = zb::platform::encodeDate(year, month, day);
        if (Value.contains(QLatin1Char(':'))) {
            // Cuts only up to the next blank, which leaves the zone in Value for the caller. A
            // part that is missing or not a number counts as 0.
            QString time = CutField(Value, QLatin1Char(' '), true);
            const int h = intDef(CutField(time, QLatin1Char(':'), true), 0);
            const int m = intDef(CutField(time, QLatin1Char(':'), true), 0);
            const int s = intDef(CutField(time, QLatin1Char(':'), true), 0);
            result += zb::platform::encodeTime(h, m, s, 0);
        }
        Value = zb::platform::trimLeft(Value);
        return result;
    } catch (...) {
        return 0;
    }
}

TDateTime ZoneTextToTime(const QString &Text)
{
    // Sign, two hour digits and two minute digits make five characters; what follows them, such as
    // a zone name in brackets, is dropped.
    const QString zone = zb::platform::trim(Text).left(5);
    if (!(zone.startsWith(QLatin1Char('+')) || zone.startsWith(QLatin1Char('-'))))
        return 0;
    const int hours = intDef(zone.mid(1, 2), 0);
    const int minutes = intDef(zone.mid(3, 2), 0);
    // "-0330" gives (3 * 60 + 30) / 1440, about 0.1458 of a day, negated below. The sign has to
    // wait until hours and minutes are added up, or it would apply to the hours alone.
    const TDateTime offset = (hours * 60.0 + minutes) / 1440.0;
    return zone.startsWith(QLatin1Char('-')) ? -offset : offset;
}

TDateTime HttpDateToLocal(const QString &Text)
{
    QString rest = Text;
    const TDateTime parsed = ParseLooseDate(rest);
    // ParseLooseDate has shortened rest to what follows the date. A numeric zone needs five
    // characters, so a shorter rest such as "GMT" counts as UTC.
    const TDateTime zone = rest.size() > 4 ? ZoneTextToTime(rest) : 0;
    // Taking the zone off gives UTC: 10:00 with "+0200" becomes 08:00. The local offset is then
    // added, but not to 0, which would stop meaning "no date".
    TDateTime result = parsed - zone;
    if (result != 0)
        result += LocalUtcOffset();
    return result;
}

TDateTime ParseHttpDate(const QString &Text, int Minutes)
{
    // The flags say how to read the capture groups. Group 1, the day name, goes unused. Day first
    // means 2 day, 3 month, 4 year, 5 to 7 time; month first means 2 month, 3 day, 4 to 6 time, 7
    // year. Group 8 is the zone and exists only where zone is set. A changed pattern must keep
    // this numbering.
    struct Form
    {
        QRegularExpression re;
        bool monthFirst;  // asctime: month, day, time, year
        bool zone;
    };
    // Both asctime forms match a dated text with a numeric zone; the form
    // with the zone is tried first so that the zone is not lost.
    static const Form forms[] = {
        {QRegularExpression(QStringLiteral(R"((\w{3}),\s+(\d{2})\s+(\w{3})\s+(\d{4})\s+(\d{2}):(\d{2}):(\d{2})\s+GMT)")), false, false},
        {QRegularExpression(QStringLiteral(R"((\w+),\s+(\d{2})-(\w{3})-(\d{2})\s+(\d{2}):(\d{2}):(\d{2})\s+GMT)")), false, false},
        {QRegularExpression(QStringLiteral(R"((\w{3})\s+(\w{3})\s+(\d{1,2})\s+(\d{2}):(\d{2}):(\d{2})\s(\d{4})\s+([-+]\d{4}))")), true, true},
        {QRegularExpression(QStringLiteral(R"((\w{3})\s+(\w{3})\s+(\d{1,2})\s+(\d{2}):(\d{2}):(\d{2})\s(\d{4}))")), true, false},
        {QRegularExpression(QStringLiteral(R"((\w{3}),\s+(\d{2})\s+(\w{3})\s+(\d{4})\s+(\d{2}):(\d{2}):(\d{2})\s+([-+]\d{4}))")), false, true},
        {QRegularExpression(QStringLiteral(R"((\w+),\s+(\d{2})-(\w{3})-(\d{2})\s+(\d{2}):(\d{2}):(\d{2})\s+([-+]\d{4}))")), false, true},
    };
    // Most answers carry no Last-Modified or Expires at all.
    if (Text.isEmpty())
        return 0;
    // Two-digit years: below 80 this century's, else the last one's.
    const auto moment = [Minutes](int year, int month, int day, int hour, int minute, int second,
                                  TDateTime &out) {
        if (year < 80)
            year += 2000;
        else if (year < 100)
            year += 1900;
        TDateTime date, time;
        // Uses the try forms, so an impossible date such as 31 February is answered with false
        // rather than an exception; out is then left alone.
        if (!zb::platform::tryEncodeDate(year, month, day, date)
            || !zb::platform::tryEncodeTime(hour, minute, second, 0, time))
            return false;
        // Dividing by 60.0 keeps the fraction: 90 minutes add 0.0625 of a day, where whole-number
        // division would add nothing useful.
        out = date + time + Minutes / 60.0 / 24.0;
        return true;
    };
    {
        int day, month, year, hour, minute, second;
        TDateTime result = 0;
        // Once the fixed layout fits, the answer is final. Values out of range give 0 without a
        // try at the patterns, just as a matching pattern with bad values does below.
        if (readServerDate(Text, day, month, year, hour, minute, second))
            return moment(year, month, day, hour, minute, second, result) ? result : 0;
    }
    try {
        // The first form that matches decides. The patterns are not anchored, so they also find a
        // date inside a longer text.
        for (const Form &form : forms) {
            const QRegularExpressionMatch m = form.re.match(Text);
            if (!m.hasMatch())
                continue;
            int day, month, year, hour, minute, second;
            if (form.monthFirst) {
                month = MonthNumber(m.captured(2));
                day = m.captured(3).toInt();
                hour = m.captured(4).toInt();
                minute = m.captured(5).toInt();
                second = m.captured(6).toInt();
                year = m.captured(7).toInt();
            } else {
                day = m.captured(2).toInt();
                month = MonthNumber(m.captured(3));
                year = m.captured(4).toInt();
                hour = m.captured(5).toInt();
                minute = m.captured(6).toInt();
                second = m.captured(7).toInt();
            }
            TDateTime result = 0;
            if (!moment(year, month, day, hour, minute, second, result))
                return 0;
            if (form.zone) {
                const QString zone = m.captured(8);
                const int hh = zone.mid(1, 2).toInt();
                const int mm = zone.mid(3, 2).toInt();
                const TDateTime offset = hh / 24.0 + mm / 1440.0;
                // Subtracts the signed offset to reach UTC. With "-0500" the offset is negative,
                // so five hours are added and 08:49 becomes 13:49.
                result -= zone.startsWith(QLatin1Char('-')) ? -offset : offset;
            }
            return result;
        }
    } catch (...) {
    }
    return 0;
}

// ---------------------------------------------------------------- header list and record

int TIdHeaderList::IndexOfName(const QString &Name) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString &line = m_lines.at(i);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // The colon must have something before it, so a line that starts with one is never found.
        // Blanks around the name are ignored: "Server : x" answers to "Server".
        if (colon > 0 && QStringView(line).left(colon).trimmed().compare(Name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

QString TIdHeaderList::Values(const QString &Name) const
{
    const int i = IndexOfName(Name);
    if (i < 0)
        return {};
    const QString &line = m_lines.at(i);
    return line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
}

void TIdHeaderList::Remove(const QString &Name)
{
    // Each removal shifts the later lines down, so the search starts afresh. Every round takes one
    // line out, which ends the loop.
    for (int i = IndexOfName(Name); i >= 0; i = IndexOfName(Name))
        m_lines.removeAt(i);
}

TIdHeaderInfo::TIdHeaderInfo(int Tag) : m_tag(Tag) { Clear(); }

// Puts the public fields back to their start values; Accept and UserAgent get default texts
// instead of becoming empty. The tag and the minutes added to dates are left as they are.
void TIdHeaderInfo::Clear()
{
    Accept = QStringLiteral("text/html, */*");
    UserAgent = QStringLiteral("Mozilla/3.0 (compatible; Indy Library)");
    AcceptCharSet.clear();
    AcceptEncoding.clear();
    AcceptLanguage.clear();
    Connection.clear();
    ContentEncoding.clear();
    ContentLanguage.clear();
    ContentLength = 0;
    ContentRangeEnd = 0;
    ContentRangeStart = 0;
    ContentType.clear();
    ContentVersion.clear();
    Date = 0;
    Expires = 0;
    ExtraHeaders.Clear();
    From.clear();
    LastModified = 0;
    Location.clear();
    Password.clear();
    ProxyAuthenticate.clear();
    ProxyPassword.clear();
    ProxyPort = 0;
    ProxyServer.clear();
    ProxyUsername.clear();
    Referer.clear();
    Server.clear();
    Username.clear();
    WWWAuthenticate.clear();
}

void TIdHeaderInfo::ReadHeaders(TIdHeaderList &List)
{
    // List must not be this record's own ExtraHeaders, because it would be emptied here before
    // being read.
    ExtraHeaders.Clear();
    // The known names; the first line of each gives the value, every line of
    // it leaves the list. One pass over the lines: an answer has a dozen.
    enum Known { kLocation, kServer, kConnection, kContentVersion, kWwwAuthenticate, kWwwAuthenticateUnhyphenated,
                 kContentEncoding, kContentLanguage, kContentType, kContentLength, kContentRange, kDate,
                 kLastModified, kExpires, kProxyAuthenticate, kKnownCount };
    // Entries must stand in the order of Known, since the index found here also selects the slot
    // in values and seen.
    static const QLatin1String names[kKnownCount] = {
        QLatin1String("Location"), QLatin1String("Server"), QLatin1String("Connection"),
        QLatin1String("Content-Version"), QLatin1String("WWW-Authenticate"), QLatin1String("WWWAuthenticate"),
        QLatin1String("Content-Encoding"), QLatin1String("Content-Language"), QLatin1String("Content-Type"),
        QLatin1String("Content-Length"), QLatin1String("Content-Range"), QLatin1String("Date"),
        QLatin1String("Last-Modified"), QLatin1String("Expires"), QLatin1String("Proxy-Authenticate")};
    QString values[kKnownCount];
    // Kept apart from values because a first line with an empty value still counts: "Location:"
    // followed by "Location: /a" leaves Location empty.
    bool seen[kKnownCount] = {};
    QStringList rest;
    for (const QString &line : List.Lines()) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        int known = -1;
        if (colon > 0) {
            const QStringView name = QStringView(line).left(colon).trimmed();
            for (int k = 0; k < kKnownCount && known < 0; ++k) {
                if (name.size() == names[k].size() && name.compare(names[k], Qt::CaseInsensitive) == 0)
                    known = k;
            }
        }
        if (known < 0) {
            // Lines without a colon or with an unlisted name stay in their order and end up both
            // in List and in ExtraHeaders.
            rest << line;
        } else if (!seen[known]) {
            seen[known] = true;
            values[known] = QStringView(line).mid(colon + 1).trimmed().toString();
        }
    }
    // Has to wait until the loop is over, as the loop walks the lines that List itself holds.
    List = TIdHeaderList(rest);
    Location = values[kLocation];
    Server = values[kServer];
    Connection = values[kConnection];
    ContentVersion = values[kContentVersion];
    // the header is "WWW-Authenticate"; the name without the hyphen is read too
    WWWAuthenticate = values[kWwwAuthenticate];
    // The other spelling also steps in when the hyphenated header is present but has no value.
    if (WWWAuthenticate.isEmpty())
        WWWAuthenticate = values[kWwwAuthenticateUnhyphenated];
    ContentEncoding = values[kContentEncoding];
    ContentLanguage = values[kContentLanguage];
    ContentType = values[kContentType];
    // A missing or unreadable length becomes 0, so 0 does not prove that the body is empty.
    ContentLength = zb::platform::strToIntDef(values[kContentLength], 0);
    QString range = values[kContentRange];
    if (!range.isEmpty()) {
        // "bytes 0-499/1234" loses its unit here, then gives start 0 and end 499; the total is not
        // kept. Without the header both fields keep their earlier values.
        CutField(range, QLatin1Char(' '), true);
        // When this throws, List is already reduced and the fields above are set, while the dates
        // and ExtraHeaders are not filled yet.
        ContentRangeStart = zb::platform::strToInt(CutField(range, QLatin1Char('-'), true));
        ContentRangeEnd = zb::platform::strToInt(CutField(range, QLatin1Char('/'), true));
    }
    Date = ParseHttpDate(values[kDate], m_dateMinutes);
    LastModified = ParseHttpDate(values[kLastModified], m_dateMinutes);
    Expires = ParseHttpDate(values[kExpires], m_dateMinutes);
    ProxyAuthenticate = values[kProxyAuthenticate];
    for (const QString &line : List.Lines())
        ExtraHeaders.Add(line);
}

void TIdHeaderInfo::AssignTo(TIdHeaderInfo &Dest) const
{
    if (&Dest == this)
        return;
    // The assignment copies every member, so the tag of Dest is saved first and restored after;
    // the minutes added to dates do move over.
    const int tag = Dest.m_tag;
    Dest = *this;
    Dest.m_tag = tag;
}

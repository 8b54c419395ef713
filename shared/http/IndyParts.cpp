#include "shared/http/IndyParts.h"

#include "platform/text/Format.h"
#include "platform/text/TextUtils.h"

#include <QtCore/QRegularExpression>

#include <cmath>

namespace {

const char *const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool readByte(const QString &text, int &value)
{
    return zb::platform::tryStrToInt(text, value) && value >= 0 && value <= 255;
}

int intDef(const QString &text, int fallback) { return zb::platform::strToIntDef(text, fallback); }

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
    if (Part.isEmpty() || Part.size() > Text.size())
        return 0;
    const qsizetype last = Text.size() - Part.size();  // 0-based last possible start
    qsizetype from = StartPos < 0 ? last : std::min<qsizetype>(StartPos - 1, last);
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

int DayNumber(const QString &Text)
{
    const QString upper = Text.toUpper();
    for (int i = 0; i < 7; ++i) {
        if (upper == QLatin1String(kDayNames[i]).toString().toUpper())
            return i + 1;
    }
    return 0;
}

int MonthNumber(const QString &Text)
{
    const QString upper = Text.toUpper();
    for (int i = 0; i < 12; ++i) {
        if (upper == QLatin1String(kMonthNames[i]).toString().toUpper())
            return i + 1;
    }
    return 0;
}

// ---------------------------------------------------------------- dates

TDateTime LocalUtcOffset()
{
    const int seconds = QDateTime::currentDateTime().offsetFromUtc();
    const int minutes = std::abs(seconds) / 60;
    const TDateTime span = zb::platform::encodeTime(minutes / 60 % 24, minutes % 60, 0, 0);
    return seconds >= 0 ? span : -span;
}

QString ZoneOffsetText(bool GMT, TDateTime Offset)
{
    if (Offset == 0 && GMT)
        return QStringLiteral("GMT");
    const qint64 minutes = std::llround(std::fabs(Offset) * 1440.0);
    QString text = QStringLiteral(" %1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    text[0] = Offset >= 0 ? QLatin1Char('+') : QLatin1Char('-');
    return text;
}

QString DateTimeToHttpText(TDateTime Value, bool GMT)
{
    int year, month, day, hour, minute, second, msec;
    zb::platform::decodeDate(Value, year, month, day);
    zb::platform::decodeTime(Value, hour, minute, second, msec);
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

TDateTime ParseLooseDate(QString &Value)
{
    try {
        Value = zb::platform::trim(Value);
        if (Value.isEmpty())
            return 0;
        if (DayNumber(Value.left(3)) != 0) {
            CutField(Value, QLatin1Char(' '), true);
            Value = zb::platform::trimLeft(Value);
        }
        const qsizetype dash = Value.indexOf(QLatin1Char('-'));
        const qsizetype blank = Value.indexOf(QLatin1Char(' '));
        QChar delimiter = QLatin1Char(' ');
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
        QString peek = Value;
        if (MonthNumber(CutField(peek, delimiter, false)) != 0) {
            readMonth();
            readDay();
        } else {
            readDay();
            readMonth();
        }
        QString field = CutField(Value, QLatin1Char(' '), true);
        int year = intDef(field, 1900);
        if (year == 1900) {
            // the time came before the year
            year = intDef(Value, 1900);
            Value = field;
        }
        if (year < 80)
            year += 2000;
        else if (year < 100)
            year += 1900;
        TDateTime result = zb::platform::encodeDate(year, month, day);
        if (Value.contains(QLatin1Char(':'))) {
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
    const QString zone = zb::platform::trim(Text).left(5);
    if (!(zone.startsWith(QLatin1Char('+')) || zone.startsWith(QLatin1Char('-'))))
        return 0;
    const int hours = intDef(zone.mid(1, 2), 0);
    const int minutes = intDef(zone.mid(3, 2), 0);
    const TDateTime offset = (hours * 60.0 + minutes) / 1440.0;
    return zone.startsWith(QLatin1Char('-')) ? -offset : offset;
}

TDateTime HttpDateToLocal(const QString &Text)
{
    QString rest = Text;
    const TDateTime parsed = ParseLooseDate(rest);
    const TDateTime zone = rest.size() > 4 ? ZoneTextToTime(rest) : 0;
    TDateTime result = parsed - zone;
    if (result != 0)
        result += LocalUtcOffset();
    return result;
}

TDateTime ParseHttpDate(const QString &Text, int Minutes)
{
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
    try {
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
            if (year < 80)
                year += 2000;
            else if (year < 100)
                year += 1900;
            TDateTime date, time;
            if (!zb::platform::tryEncodeDate(year, month, day, date)
                || !zb::platform::tryEncodeTime(hour, minute, second, 0, time))
                return 0;
            TDateTime result = date + time + Minutes / 60.0 / 24.0;
            if (form.zone) {
                const QString zone = m.captured(8);
                const int hh = zone.mid(1, 2).toInt();
                const int mm = zone.mid(3, 2).toInt();
                const TDateTime offset = hh / 24.0 + mm / 1440.0;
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
    for (int i = IndexOfName(Name); i >= 0; i = IndexOfName(Name))
        m_lines.removeAt(i);
}

TIdHeaderInfo::TIdHeaderInfo(int Tag) : m_tag(Tag) { Clear(); }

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
    ExtraHeaders.Clear();
    auto take = [&List](const QString &name) {
        const QString value = List.Values(name);
        List.Remove(name);
        return value;
    };
    Location = take(QStringLiteral("Location"));
    Server = take(QStringLiteral("Server"));
    Connection = take(QStringLiteral("Connection"));
    ContentVersion = take(QStringLiteral("Content-Version"));
    // the header is "WWW-Authenticate"; the name without the hyphen is read too
    WWWAuthenticate = take(QStringLiteral("WWW-Authenticate"));
    const QString unhyphenated = take(QStringLiteral("WWWAuthenticate"));
    if (WWWAuthenticate.isEmpty())
        WWWAuthenticate = unhyphenated;
    ContentEncoding = take(QStringLiteral("Content-Encoding"));
    ContentLanguage = take(QStringLiteral("Content-Language"));
    ContentType = take(QStringLiteral("Content-Type"));
    ContentLength = zb::platform::strToIntDef(take(QStringLiteral("Content-Length")), 0);
    QString range = take(QStringLiteral("Content-Range"));
    if (!range.isEmpty()) {
        CutField(range, QLatin1Char(' '), true);
        ContentRangeStart = zb::platform::strToInt(CutField(range, QLatin1Char('-'), true));
        ContentRangeEnd = zb::platform::strToInt(CutField(range, QLatin1Char('/'), true));
    }
    Date = ParseHttpDate(take(QStringLiteral("Date")), m_dateMinutes);
    LastModified = ParseHttpDate(take(QStringLiteral("Last-Modified")), m_dateMinutes);
    Expires = ParseHttpDate(take(QStringLiteral("Expires")), m_dateMinutes);
    ProxyAuthenticate = take(QStringLiteral("Proxy-Authenticate"));
    for (const QString &line : List.Lines())
        ExtraHeaders.Add(line);
}

void TIdHeaderInfo::AssignTo(TIdHeaderInfo &Dest) const
{
    if (&Dest == this)
        return;
    const int tag = Dest.m_tag;
    Dest = *this;
    Dest.m_tag = tag;
}

/*
 * Converts between Qt dates and times and TDateTime doubles, prints them through letter patterns
 * and reads them back from text. Conversions out of a double go through split(), which settles
 * range and rounding in one place; parsing ends in the tryEncode functions. Patterns are walked by
 * DateTimeWriter, which re-enters itself for formats nested in other formats. Text is read by
 * scanDate() and scanTime() over one shared Scanner, so a time continues where the date stopped.
 * The try functions return false on failure; encodeDate, encodeTime and the strTo functions throw
 * ConvertError.
 */
#include "platform/text/DateTime.h"

#include <algorithm>
#include <cmath>

namespace zb::platform {

namespace {

// Bounds for the last check in split(): years 1 to 9999, the same years that tryEncodeDate()
// accepts, so a date that can be encoded can also be decoded.
const qint64 kFirstJulianDay = QDate(1, 1, 1).toJulianDay();
const qint64 kLastJulianDay = QDate(9999, 12, 31).toJulianDay();

// The calendar day and the milliseconds of the day of a value.
bool split(TDateTime value, QDate &date, int &msecs)
{
    // This coarse test must come before the cast to qint64, because converting a NaN or a huge
    // double to an integer is undefined. The limit lies a little past 9999-12-31, which is day
    // 2958465; the exact limits are checked below on the Julian day.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return false;
    // Truncating toward zero and taking the absolute remainder gives the time of day for negative
    // values too: -1.25 splits into day -1 and 0.25, which is 21600000 ms or 06:00. Rounding down
    // instead would give day -2 and 0.75.
    const double whole = std::trunc(value);
    // Banker's rounding of the milliseconds, as the class library rounds.
    qint64 ms = qint64(std::nearbyint(std::fabs(value - whole) * double(kMSecsPerDay)));
    qint64 julian = kDateTimeEpochJulianDay + qint64(whole);
    // Rounding can reach a full day: 1.999999999999 yields 86400000 ms, which has to become day 2
    // at midnight, since a QTime cannot hold 24:00. The range check comes after this step because
    // the carry can move past the last day.
    if (ms >= kMSecsPerDay) {
        ms -= kMSecsPerDay;
        ++julian;
    }
    if (julian < kFirstJulianDay || julian > kLastJulianDay)
        return false;
    // The outputs are assigned only here, so after a false result they still hold what the caller
    // put in.
    date = QDate::fromJulianDay(julian);
    msecs = int(ms);
    return true;
}

} // namespace

TDateTime dateTimeOf(const QDate &date, const QTime &time)
{
    // An invalid date becomes 0, the same value as 1899-12-30 at midnight, so a caller that must
    // tell the two apart has to test the date first.
    if (!date.isValid())
        return 0;
    const double days = double(date.toJulianDay() - kDateTimeEpochJulianDay);
    const double fraction = time.isValid() ? double(time.msecsSinceStartOfDay()) / double(kMSecsPerDay) : 0.0;
    // The fraction moves away from zero: before the epoch it is subtracted, so 1899-12-29 06:00 is
    // -1 - 0.25 = -1.25, the form that split() expects.
    return days >= 0 ? days + fraction : days - fraction;
}

TDateTime dateTimeOf(const QDateTime &dt)
{
    return dateTimeOf(dt.date(), dt.time());
}

QDateTime toQDateTime(TDateTime value, Qt::TimeSpec spec)
{
    QDate date;
    int ms = 0;
    if (!split(value, date, ms))
        return QDateTime();
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms), spec);
}

QDate toQDate(TDateTime value)
{
    QDate date;
    int ms = 0;
    return split(value, date, ms) ? date : QDate();
}

QTime toQTime(TDateTime value)
{
    QDate date;
    int ms = 0;
    return split(value, date, ms) ? QTime::fromMSecsSinceStartOfDay(ms) : QTime();
}

bool tryEncodeDate(int year, int month, int day, TDateTime &value)
{
    // QDate accepts years outside 1 to 9999, hence the separate test. On failure value is left
    // untouched.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    value = double(QDate(year, month, day).toJulianDay() - kDateTimeEpochJulianDay);
    return true;
}

bool tryEncodeTime(int hour, int minute, int second, int msec, TDateTime &value)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0
        || msec > 999)
        return false;
    // The largest input, 23:59:59.999, gives 86399999, which fits an int and stays below one day,
    // so the result is at least 0 and less than 1. For example, 06:00 is 21600000 / 86400000 =
    // 0.25.
    value = double(((hour * 60 + minute) * 60 + second) * 1000 + msec) / double(kMSecsPerDay);
    return true;
}

TDateTime encodeDate(int year, int month, int day)
{
    TDateTime v = 0;
    if (!tryEncodeDate(year, month, day, v))
        throw ConvertError(QStringLiteral("Invalid argument to date encode"));
    return v;
}

TDateTime encodeTime(int hour, int minute, int second, int msec)
{
    TDateTime v = 0;
    if (!tryEncodeTime(hour, minute, second, msec, v))
        throw ConvertError(QStringLiteral("Invalid argument to time encode"));
    return v;
}

void decodeDate(TDateTime value, int &year, int &month, int &day)
{
    QDate date;
    int ms = 0;
    // A value without a calendar date gives three zeros, which no real date has, so callers can
    // recognise it.
    if (!split(value, date, ms)) {
        year = month = day = 0;
        return;
    }
    date.getDate(&year, &month, &day);
}

void decodeTime(TDateTime value, int &hour, int &minute, int &second, int &msec)
{
    QDate date;
    int ms = 0;
    // Unlike in decodeDate(), a value out of range cannot be told from midnight here: all four
    // fields become 0.
    if (!split(value, date, ms))
        ms = 0;
    hour = ms / 3600000;
    minute = ms / 60000 % 60;
    second = ms / 1000 % 60;
    msec = ms % 1000;
}

int dayOfWeek(TDateTime value)
{
    const QDate d = toQDate(value);
    // Qt numbers Monday 1 to Sunday 7. The remainder turns Sunday into 0, and adding 1 gives
    // Sunday 1, Monday 2 and Saturday 7; 0 is left to mean an invalid value.
    return d.isValid() ? d.dayOfWeek() % 7 + 1 : 0;
}

std::uint32_t packedFileDateTime(const QDateTime &localTime)
{
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    // The day takes the low five bits, the month the next four and the year the rest. 2024-03-15
    // gives 44 << 9 | 3 << 5 | 15 = 0x586F.
    const std::uint32_t date = (std::uint32_t(std::max(0, d.year() - 1980)) << 9) | (std::uint32_t(d.month()) << 5)
                               | std::uint32_t(d.day());
    // Seconds have only five bits, so they are stored in steps of two and an odd second is lost.
    // 10:30:20 gives 0x53CA, and with the date above the result is 0x586F53CA.
    const std::uint32_t time = (std::uint32_t(t.hour()) << 11) | (std::uint32_t(t.minute()) << 5)
                               | std::uint32_t(t.second() / 2);
    return (date << 16) | time;
}

TDateTime now()
{
    return dateTimeOf(QDateTime::currentDateTime());
}

TDateTime today()
{
    return dateTimeOf(QDate::currentDate());
}

// ---- Formatting -----------------------------------------------------------------------

namespace {

bool startsWithNoCase(const QString &s, qsizetype at, QLatin1String what)
{
    // A remainder shorter than the wanted text simply does not match, so callers need not check
    // the length first.
    return QStringView(s).mid(at).startsWith(what, Qt::CaseInsensitive);
}

QString twoDigits(int v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

// Walks a pattern from left to right and appends to m_out. The value is split once, in the
// constructor, so that all fields come from the same rounded instant. Nested formats append to the
// same output; result() is read after the outermost write().
class DateTimeWriter
{
public:
    DateTimeWriter(TDateTime value, const FormatSettings &s) : m_s(s)
    {
        // A value that cannot be split is printed as day 0 at midnight, so write() can rely on a
        // valid date.
        if (!split(value, m_date, m_ms)) {
            m_date = QDate(1899, 12, 30);
            m_ms = 0;
        }
    }

    void write(const QString &f, int depth)
    {
        // Only letters update this, so in "hh:mm" the m still counts as following the h. It is
        // local to the call, so a nested format starts with no hour before it.
        QChar lastToken = QLatin1Char(' ');
        const qsizetype n = f.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar starter = f[i];
            QChar token = starter.toUpper();
            if (token.unicode() >= 'A' && token.unicode() <= 'Z') {
                // The run is recorded as N, not M, so the minute meaning is used up once: in
                // "hh:mm mm" the second run is a month again.
                if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                    token = QLatin1Char('N');
                lastToken = token;
            }
            const qsizetype count = countOf(f, i, starter);
            switch (token.unicode()) {
            case 'Y':
                i += count;
                m_out += count <= 2 ? twoDigits(m_date.year() % 100)
                                    : QString::number(m_date.year()).rightJustified(4, QLatin1Char('0'));
                break;
            case 'M':
                i += count;
                if (count <= 2)
                    m_out += count == 1 ? QString::number(m_date.month()) : twoDigits(m_date.month());
                else if (count == 3)
                    m_out += m_s.shortMonthNames.value(m_date.month() - 1);
                else
                    m_out += m_s.longMonthNames.value(m_date.month() - 1);
                break;
            case 'D':
                i += count;
                switch (count) {
                case 1: m_out += QString::number(m_date.day()); break;
                case 2: m_out += twoDigits(m_date.day()); break;
                // Qt's Sunday is 7, so the remainder makes it 0 and matches name lists that start
                // with Sunday.
                case 3: m_out += m_s.shortDayNames.value(m_date.dayOfWeek() % 7); break;
                case 4: m_out += m_s.longDayNames.value(m_date.dayOfWeek() % 7); break;
                case 5: nested(m_s.shortDateFormat, depth); break;
                default: nested(m_s.longDateFormat, depth); break;
                }
                break;
            case 'H': {
                i += count;
                int h = m_ms / 3600000;
                // The search begins after this run of h, since another h would end it. With a
                // specifier, 00:30 shows hour 12, 13:00 shows 1, and 12:00 stays 12.
                if (twelveHourClock(f, i)) {
                    if (h == 0)
                        h = 12;
                    else if (h > 12)
                        h -= 12;
                }
                m_out += count == 1 ? QString::number(h) : twoDigits(h);
                break;
            }
            case 'N': {
                i += count;
                const int m = m_ms / 60000 % 60;
                m_out += count == 1 ? QString::number(m) : twoDigits(m);
                break;
            }
            case 'S': {
                i += count;
                const int sec = m_ms / 1000 % 60;
                m_out += count == 1 ? QString::number(sec) : twoDigits(sec);
                break;
            }
            case 'Z':
                i += count;
                m_out += count <= 2 ? QString::number(m_ms % 1000)
                                    : QString::number(m_ms % 1000).rightJustified(3, QLatin1Char('0'));
                break;
            case 'T':
                i += count;
                nested(count == 1 ? m_s.shortTimeFormat : m_s.longTimeFormat, depth);
                break;
            case 'C':
                i += count;
                nested(m_s.shortDateFormat, depth);
                // The test uses the rounded milliseconds, so a value less than half a millisecond
                // after midnight prints without a time.
                if (m_ms != 0) {
                    m_out += QLatin1Char(' ');
                    nested(m_s.longTimeFormat, depth);
                }
                break;
            case 'A': {
                const bool pm = m_ms >= 12 * 3600000;
                // The chosen half is copied out of the pattern, so its case survives: "AM/PM" at
                // 15:00 takes the two characters at i + 3 and gives "PM". An a that begins none of
                // the three specifiers is plain text.
                if (startsWithNoCase(f, i, QLatin1String("am/pm"))) {
                    m_out += f.mid(pm ? i + 3 : i, 2);
                    i += 5;
                } else if (startsWithNoCase(f, i, QLatin1String("a/p"))) {
                    m_out += f.mid(pm ? i + 2 : i, 1);
                    i += 3;
                } else if (startsWithNoCase(f, i, QLatin1String("ampm"))) {
                    m_out += pm ? m_s.timePMString : m_s.timeAMString;
                    i += 4;
                } else {
                    m_out += starter;
                    ++i;
                }
                break;
            }
            case '/':
                m_out += m_s.dateSeparator;
                ++i;
                break;
            case ':':
                m_out += m_s.timeSeparator;
                ++i;
                break;
            case '\'':
            case '"': {
                qsizetype j = i + 1;
                // Only the same kind of quote closes the text, so an apostrophe can stand inside
                // double quotes. Without a closing quote the literal runs to the end of the
                // pattern.
                while (j < n && f[j] != starter)
                    ++j;
                m_out += f.mid(i + 1, j - i - 1);
                i = j < n ? j + 1 : n;
                break;
            }
            default:
                m_out += starter;
                ++i;
                break;
            }
        }
    }

    QString result() const { return m_out; }

private:
    // How many times c repeats from i (letters compared without case).
    static qsizetype countOf(const QString &f, qsizetype i, QChar c)
    {
        const QChar u = c.toUpper();
        qsizetype j = i;
        while (j < f.size() && f[j].toUpper() == u)
            ++j;
        return j - i;
    }

    // An am/pm specifier before the next h, outside quotes.
    static bool twelveHourClock(const QString &f, qsizetype from)
    {
        // A null QChar means that the scan is outside quotes.
        QChar quote;
        for (qsizetype k = from; k < f.size(); ++k) {
            const QChar c = f[k];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                quote = c;
            } else if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
                return false;
            } else if (c == QLatin1Char('a') || c == QLatin1Char('A')) {
                // The first unquoted a settles the matter, whether or not it begins a specifier.
                return startsWithNoCase(f, k, QLatin1String("am/pm"))
                       || startsWithNoCase(f, k, QLatin1String("a/p"))
                       || startsWithNoCase(f, k, QLatin1String("ampm"));
            }
        }
        return false;
    }

    void nested(const QString &f, int depth)
    {
        // Stops formats that refer to themselves, such as a short date format containing "ddddd".
        // The caller's pattern runs at depth 0 and nested ones at 1 and 2; a deeper reference adds
        // nothing.
        if (depth < 2)
            write(f, depth + 1);
    }

    // Held by reference, so the settings must outlive the writer.
    const FormatSettings &m_s;
    QDate m_date;
    int m_ms = 0;
    QString m_out;
};

} // namespace

QString formatDateTime(const QString &pattern, TDateTime value, const FormatSettings &settings)
{
    DateTimeWriter w(value, settings);
    w.write(pattern.isEmpty() ? QStringLiteral("c") : pattern, 0);
    return w.result();
}

QString formatDateTime(const QString &pattern, const QDateTime &value, const FormatSettings &settings)
{
    return formatDateTime(pattern, dateTimeOf(value), settings);
}

QString dateTimeToStr(TDateTime value, const FormatSettings &settings)
{
    return formatDateTime(QStringLiteral("c"), value, settings);
}

QString dateToStr(TDateTime value, const FormatSettings &settings)
{
    return formatDateTime(QStringLiteral("ddddd"), value, settings);
}

QString timeToStr(TDateTime value, const FormatSettings &settings)
{
    return formatDateTime(QStringLiteral("tt"), value, settings);
}

// ---- Parsing ------------------------------------------------------------------------

namespace {

// A cursor over the text. number(), character() and word() skip blanks first, then either consume
// their item and return true, or return false with nothing but blanks consumed. That lets callers
// try one alternative after another.
class Scanner
{
public:
    explicit Scanner(const QString &text) : m_t(text) {}

    void skipBlanks()
    {
        while (m_pos < m_t.size() && m_t[m_pos].unicode() <= ' ')
            ++m_pos;
    }
    bool atEnd()
    {
        skipBlanks();
        return m_pos >= m_t.size();
    }
    bool number(int &value, int &digits)
    {
        skipBlanks();
        qsizetype p = m_pos;
        qint64 v = 0;
        // At most nine digits are taken, so the value is no more than 999999999 and fits an int; a
        // tenth digit is left unread.
        while (p < m_t.size() && m_t[p].unicode() >= '0' && m_t[p].unicode() <= '9' && p - m_pos < 9) {
            v = v * 10 + (m_t[p].unicode() - '0');
            ++p;
        }
        if (p == m_pos)
            return false;
        // The length is reported because the value alone cannot tell "05" from "0005", and
        // scanDate() adds a century only to the first.
        digits = int(p - m_pos);
        value = int(v);
        m_pos = p;
        return true;
    }
    bool character(QChar c)
    {
        skipBlanks();
        if (m_pos < m_t.size() && m_t[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool word(const QString &w)
    {
        skipBlanks();
        // An empty word must not match. Otherwise an empty AM text in the settings would be found
        // in front of anything and mark it as morning.
        if (!w.isEmpty() && QStringView(m_t).mid(m_pos).startsWith(w, Qt::CaseInsensitive)) {
            m_pos += w.size();
            return true;
        }
        return false;
    }
    qsizetype pos() const { return m_pos; }
    void setPos(qsizetype p) { m_pos = p; }

private:
    // Held by reference, so the text must outlive the scanner.
    const QString &m_t;
    qsizetype m_pos = 0;
};

enum class DateOrder { MDY, DMY, YMD };

DateOrder dateOrderOf(const QString &shortDateFormat)
{
    // The first d, m or y in the format decides: "dd/mm/yyyy" gives DMY. A format with none of
    // them counts as month first.
    for (QChar c : shortDateFormat) {
        switch (c.toUpper().unicode()) {
        case 'D': return DateOrder::DMY;
        case 'Y': return DateOrder::YMD;
        case 'M': return DateOrder::MDY;
        default: break;
        }
    }
    return DateOrder::MDY;
}

bool scanDate(Scanner &sc, TDateTime &value, const FormatSettings &s)
{
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    if (!sc.number(n1, l1) || !sc.character(s.dateSeparator) || !sc.number(n2, l2))
        return false;
    const DateOrder order = dateOrderOf(s.shortDateFormat);
    int y = 0, m = 0, d = 0, yearDigits = 0;
    if (sc.character(s.dateSeparator)) {
        if (!sc.number(n3, l3))
            return false;
        switch (order) {
        case DateOrder::MDY: m = n1, d = n2, y = n3, yearDigits = l3; break;
        case DateOrder::DMY: d = n1, m = n2, y = n3, yearDigits = l3; break;
        case DateOrder::YMD: y = n1, m = n2, d = n3, yearDigits = l1; break;
        }
        // With a window of 50 in the year 2024, base is 1974 and its century 1900: 80 becomes
        // 1980, while 30 becomes 1930, lies below base and moves on to 2030. With a window of 0
        // the year stays in the current century.
        if (y <= 99 && yearDigits <= 2) {
            const int current = QDate::currentDate().year();
            const int base = current - s.twoDigitYearCenturyWindow;
            y += base / 100 * 100;
            if (s.twoDigitYearCenturyWindow > 0 && y < base)
                y += 100;
        }
    } else {
        // With two numbers there is no year to read, so a year-first order is taken as month and
        // day, like MDY.
        y = QDate::currentDate().year();
        if (order == DateOrder::DMY)
            d = n1, m = n2;
        else
            m = n1, d = n2;
    }
    return tryEncodeDate(y, m, d, value);
}

bool scanTime(Scanner &sc, TDateTime &value, const FormatSettings &s)
{
    auto ampm = [&]() -> int { // 0 none, 1 am, 2 pm
        if (sc.word(s.timeAMString) || sc.word(QStringLiteral("AM")))
            return 1;
        if (sc.word(s.timePMString) || sc.word(QStringLiteral("PM")))
            return 2;
        return 0;
    };
    // The marker may stand before the hour, as in "PM 3:00", or after the time; the second look
    // below happens only when this one finds nothing.
    int half = ampm();
    int h = 0, mi = 0, se = 0, ms = 0, digits = 0;
    if (!sc.number(h, digits))
        return false;
    if (sc.character(s.timeSeparator)) {
        if (!sc.number(mi, digits))
            return false;
        if (sc.character(s.timeSeparator)) {
            if (!sc.number(se, digits))
                return false;
            // The digits here are a plain number of milliseconds, not a decimal fraction:
            // "1:02:03.5" means 5 ms. Values above 999 are refused by tryEncodeTime().
            if (sc.character(s.decimalSeparator)) {
                if (!sc.number(ms, digits))
                    return false;
            }
        }
    }
    if (half == 0)
        half = ampm();
    if (half != 0) {
        // With a marker the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes
        // 15.
        if (h == 0 || h > 12)
            return false;
        if (half == 1 && h == 12)
            h = 0;
        else if (half == 2 && h < 12)
            h += 12;
    }
    return tryEncodeTime(h, mi, se, ms, value);
}

} // namespace

bool tryStrToDate(const QString &text, TDateTime &value, const FormatSettings &settings)
{
    Scanner sc(text);
    TDateTime v = 0;
    // Anything left after the date makes the call fail, and value is written only when the whole
    // text has been used.
    if (!scanDate(sc, v, settings) || !sc.atEnd())
        return false;
    value = v;
    return true;
}

bool tryStrToTime(const QString &text, TDateTime &value, const FormatSettings &settings)
{
    Scanner sc(text);
    TDateTime v = 0;
    if (!scanTime(sc, v, settings) || !sc.atEnd())
        return false;
    value = v;
    return true;
}

bool tryStrToDateTime(const QString &text, TDateTime &value, const FormatSettings &settings)
{
    Scanner sc(text);
    TDateTime date = 0, time = 0;
    // After the date the text must either end or hold a time that uses up the rest. If not, the
    // scanner is dropped and the whole text is read again from the start as a time alone.
    if (scanDate(sc, date, settings) && (sc.atEnd() || (scanTime(sc, time, settings) && sc.atEnd()))) {
        // The same sign rule as in dateTimeOf(): before the epoch the time is subtracted.
        value = date >= 0 ? date + time : date - time;
        return true;
    }
    return tryStrToTime(text, value, settings);
}

TDateTime strToDate(const QString &text, const FormatSettings &settings)
{
    TDateTime v = 0;
    if (!tryStrToDate(text, v, settings))
        throw ConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return v;
}

TDateTime strToTime(const QString &text, const FormatSettings &settings)
{
    TDateTime v = 0;
    if (!tryStrToTime(text, v, settings))
        throw ConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
    return v;
}

TDateTime strToDateTime(const QString &text, const FormatSettings &settings)
{
    TDateTime v = 0;
    if (!tryStrToDateTime(text, v, settings))
        throw ConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return v;
}

} // namespace zb::platform

/*
 * Turns one line of a server's directory reply into a TFtpParse entry, with separate ways in for
 * LIST and MLSD lines. FtpParse clears the result, looks at the first characters and hands a
 * borrowed view of the line to one of four family parsers, which fill the entry and return 1, or
 * return 0 when the line doesn't fit. A field that can't be read as a number becomes -1, and Stamp
 * turns such a part into a date of 0 instead of rejecting the line. FtpParseMlsd works alone on
 * "fact=value" pairs and shares none of those helpers.
 */
#include "filemanager/ftp/ftp_parse.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>

using zb::platform::TDateTime;

namespace {

// Positions are 0-based here; a position at or past the end reads as NUL.
struct Line
{
    // Borrowed, not copied: the QString behind it must outlive this view, as Line_ does in
    // FtpParse and field does in vmsDate.
    const QChar *s;
    int len;
    QChar at(int p) const { return p >= 0 && p < len ? s[p] : QChar(); }
    // False past the end, since NUL is no space. Lookaheads such as blank(i + 5) therefore need no
    // length check.
    bool blank(int p) const { return at(p) == QLatin1Char(' '); }

    // Digits from p up to the first stop character; -1 when something else
    // comes first or the line ends before stop.
    qint64 number(int p, QChar stop) const
    {
        qint64 v = 0;
        int digits = 0;
        for (; p < len; ++p) {
            const QChar c = s[p];
            if (c == stop)
                return v;
            // Eighteen digits at most keep v below 10^18, so the qint64 can't overflow. A sign,
            // comma or letter also ends in -1.
            if (c < QLatin1Char('0') || c > QLatin1Char('9') || ++digits > 18)
                return -1;
            v = v * 10 + (c.unicode() - '0');
        }
        return -1;
    }
    int digitsFrom(int p) const
    {
        int n = 0;
        while (at(p + n).isDigit())
            ++n;
        return n;
    }
    // Without a stop character the text runs to the end of the line, so callers can add its size
    // to a position and still land at most one past the end.
    QString text(int p, QChar stop) const
    {
        int e = p;
        while (e < len && s[e] != stop)
            ++e;
        return p < len ? QString(s + p, e - p) : QString();
    }
    QString rest(int p) const { return p < len ? QString(s + p, len - p) : QString(); }
};

// 1 to 12 for an English three-letter name in either case, else -1; parseUnix and vmsDate use the
// -1 to tell that a field is no month.
int month(const QString &name)
{
    static const char *const names[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (name.size() != 3)
        return -1;
    for (int i = 0; i < 12; ++i)
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    return -1;
}

struct Stamp
{
    qint64 year = 0, month = 0, day = 0, hour = 0, minute = 0;

    // 0 for a negative or impossible part; a year 0 is the current year.
    TDateTime build() const
    {
        // The -1 of number() or month() arrives here, so one unreadable part voids the whole date.
        if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || year > 9999)
            return 0;
        const int y = year == 0 ? QDate::currentDate().year() : int(year);
        TDateTime d = 0, t = 0;
        if (!zb::platform::tryEncodeDate(y, int(month), int(day), d)
            || !zb::platform::tryEncodeTime(int(hour), int(minute), 0, 0, t))
            return 0;
        // Whole days plus a fraction of a day: 12:00 adds 0.5.
        return d + t;
    }
};

// Cuts at the first arrow: "a -> b" gives Name "a" and Link "b", both trimmed. A name without an
// arrow is kept as it is, trailing blanks included.
void splitLink(TFtpParse &p, const QString &name)
{
    const int arrow = name.indexOf(QLatin1String("->"));
    if (arrow < 0) {
        p.Name = name;
        return;
    }
    p.Link = Strunc(name.mid(arrow + 2));
    p.Name = Strunc(name.left(arrow));
}

int parseEplf(TFtpParse &p, const Line &l)
{
    for (int i = 0; i < l.len; ++i) {
        const QChar c = l.s[i];
        // The tab ends the facts, and the name after it may hold commas or plus signs. That is why
        // it is tested before the separators and returns at once.
        if (c == QLatin1Char('\t')) {
            splitLink(p, l.text(i + 1, QLatin1Char('\r')));
            return 1;
        }
        if (c != QLatin1Char(',') && c != QLatin1Char('+'))
            continue;
        const QChar fact = l.at(i + 1);
        if (fact == QLatin1Char('/')) {
            p.TryCwd = true;
        } else if (fact == QLatin1Char('r')) {
            p.TryRetr = true;
        } else if (fact == QLatin1Char('s')) {
            p.Size = l.number(i + 2, QLatin1Char(','));
        } else if (fact == QLatin1Char('m')) {
            const qint64 secs = l.number(i + 2, QLatin1Char(','));
            // Seconds since 1 January 1970 become days, and 25569 is that day's number in
            // TDateTime: m86400 gives 1 + 25569 = 25570.
            p.Date = secs < 0 ? 0 : double(secs) / 60 / 60 / 24 + 25569;
        } else if (fact == QLatin1Char('i')) {
            p.Id = l.text(i + 2, QLatin1Char(','));
        }
    }
    return 0;
}

int parseUnix(TFtpParse &p, const Line &l)
{
    const QChar kind = l.at(0);
    // The line doesn't tell whether a link leads to a folder or a file, so "l" sets both flags.
    // Devices, pipes and sockets set neither.
    p.TryCwd = kind == QLatin1Char('d') || kind == QLatin1Char('l');
    p.TryRetr = kind == QLatin1Char('-') || kind == QLatin1Char('l');
    Stamp st;
    int state = 0;
    for (int i = 1; i < l.len; ++i) {
        // Only the first character of a field passes, so each state handles one field however many
        // blanks pad the columns. The first field has no blank before it and is read in state 0,
        // when the second one starts.
        if (l.blank(i) || !l.blank(i - 1))
            continue;
        switch (state) {
        case 0: {
            // The nine permission characters after the type letter. The first
            // field may be followed by fewer than three blanks (link counts of
            // three digits) or carry an ACL mark: it ends at its first blank.
            int end = 1;
            while (end < l.len && !l.blank(end))
                ++end;
            p.Attr = QString(l.s + 1, std::min(end - 1, 9));
            state = 1;
            break;
        }
        case 1:
            state = l.at(i) == QLatin1Char('f') && l.blank(i + 6) ? 3 : 2;
            break;
        case 2:
            state = 3;
            break;
        case 3:
            p.Size = l.number(i, QLatin1Char(' '));
            state = 4;
            break;
        case 4:
            st.month = month(QString(l.s + i, std::min(3, l.len - i)));
            // Size is provisional until a month turns up, and the last field before the month
            // wins. In "1 bob domain users 1234 Jan", "users" first gives -1, then "1234" replaces
            // it and "Jan" moves on to the day.
            if (st.month == -1)
                p.Size = l.number(i, QLatin1Char(' '));
            else
                state = 5;
            break;
        case 5:
            st.day = l.number(i, QLatin1Char(' '));
            state = 6;
            break;
        case 6:
            // The forms are "9:05", "12:30" and "2023". The colon must be tested before the plain
            // year, because "9:05" and "2023" both have their blank at i + 4. With a time the year
            // stays 0, which build() reads as the current year.
            if (l.blank(i + 4) && l.at(i + 1) == QLatin1Char(':')) {
                st.hour = l.number(i, QLatin1Char(':'));
                st.minute = l.number(i + 2, QLatin1Char(' '));
            } else if (l.blank(i + 5) && l.at(i + 2) == QLatin1Char(':')) {
                st.hour = l.number(i, QLatin1Char(':'));
                st.minute = l.number(i + 3, QLatin1Char(' '));
            } else if (l.blank(i + 4)) {
                st.year = l.number(i, QLatin1Char(' '));
            } else {
                return 0;
            }
            p.Date = st.build();
            state = 7;
            break;
        case 7:
            // The name runs to the end of the line, blanks included.
            splitLink(p, l.rest(i));
            return 1;
        }
    }
    // The line ended before a name. The entry may already hold flags, Attr or Size, so only the
    // result tells that it is no entry.
    return 0;
}

// The date and time fields that follow a VMS name: the first field of the
// form day-MON-year and the field after it as hours:minutes.
TDateTime vmsDate(const Line &l, int from)
{
    int i = from;
    while (i < l.len) {
        while (i < l.len && l.blank(i))
            ++i;
        const int start = i;
        while (i < l.len && !l.blank(i))
            ++i;
        const QString field(l.s + start, i - start);
        const QStringList parts = field.split(QLatin1Char('-'));
        // Numbers, owners and other fields are passed over until one splits into three parts with
        // a month in the middle, such as "5-JAN-2024".
        if (parts.size() != 3 || month(parts[1]) < 0)
            continue;
        Stamp st;
        const Line f{field.constData(), int(field.size())};
        st.day = f.number(0, QLatin1Char('-'));
        st.month = month(parts[1]);
        st.year = parts[2].toInt();
        // toInt gives 0 for unreadable text, and build() would take that 0 for the current year.
        if (st.year <= 0)
            return 0;
        while (i < l.len && l.blank(i))
            ++i;
        st.hour = l.number(i, QLatin1Char(':'));
        const int colon = l.text(i, QLatin1Char(':')).size() + i;
        const int mstart = colon + 1;
        int mend = mstart;
        while (l.at(mend).isDigit())
            ++mend;
        // The minutes may end at a blank, at the seconds' colon or at the end of the line, so
        // number() with its single stop doesn't fit. "10:05:30" gives 5.
        st.minute = mend > mstart ? QString(l.s + mstart, mend - mstart).toInt() : -1;
        return st.build();
    }
    return 0;
}

int parseVms(TFtpParse &p, const Line &l)
{
    int semi = -1;
    // A ";" in the last place doesn't count, since no version number could follow it.
    for (int i = 0; i < l.len - 1; ++i)
        if (l.s[i] == QLatin1Char(';')) {
            semi = i;
            break;
        }
    if (semi < 0)
        return 0;
    const QString upTo(l.s, semi);
    // "SRC.DIR;1" becomes the folder "SRC"; any other name keeps its extension and loses only the
    // version.
    if (semi >= 4 && upTo.endsWith(QLatin1String(".DIR"))) {
        splitLink(p, upTo.left(upTo.indexOf(QLatin1Char('.'))));
        p.TryCwd = true;
    } else {
        splitLink(p, upTo);
    }
    if (!p.TryCwd)
        p.TryRetr = true;
    // Past the version number to the fields.
    int i = semi + 1;
    while (i < l.len && !l.blank(i))
        ++i;
    p.Date = vmsDate(l, i);
    return 1;
}

int parseDos(TFtpParse &p, const Line &l)
{
    Stamp st;
    st.month = l.number(0, QLatin1Char('-'));
    int i = l.text(0, QLatin1Char('-')).size() + 1;
    st.day = l.number(i, QLatin1Char('-'));
    i += l.text(i, QLatin1Char('-')).size() + 1;
    const int yearDigits = l.digitsFrom(i);
    st.year = l.number(i, QLatin1Char(' '));
    // Two digits: 80-99 are 19xx, 00-79 20xx. Four digits are the year itself.
    if (st.year >= 0 && yearDigits <= 2)
        st.year = st.year + 1900 < 1980 ? st.year + 2000 : st.year + 1900;
    // Both helpers move the shared position i, so the calls below must follow the column order:
    // date, time, size or tag, name.
    auto skipToBlank = [&] { while (i < l.len && !l.blank(i)) ++i; };
    auto skipBlanks = [&] { while (i < l.len && l.blank(i)) ++i; };
    skipToBlank();
    skipBlanks();
    st.hour = l.number(i, QLatin1Char(':'));
    while (i < l.len && l.s[i] != QLatin1Char(':'))
        ++i;
    // The character after two minute digits: "P" or "A" on a 12-hour clock, a blank on a 24-hour
    // one. It also serves as the stop for the minutes.
    const QChar after = l.at(i + 3);
    st.minute = l.number(i + 1, after);
    // A 12-hour clock: 12:xxAM is just after midnight, 12:xxPM just after noon.
    if (st.hour >= 0 && (after == QLatin1Char('P') || after == QLatin1Char('p')) && st.hour < 12)
        st.hour += 12;
    else if ((after == QLatin1Char('A') || after == QLatin1Char('a')) && st.hour == 12)
        st.hour = 0;
    skipToBlank();
    skipBlanks();
    if (l.at(i) == QLatin1Char('<')) {
        p.TryCwd = true;
    } else {
        p.TryRetr = true;
        // A size that isn't plain digits, such as "1,234", counts as 0.
        p.Size = std::max<qint64>(0, l.number(i, QLatin1Char(' ')));
    }
    skipToBlank();
    skipBlanks();
    splitLink(p, l.rest(i));
    p.Date = st.build();
    return 1;
}

} // namespace

QString Strunc(const QString &S)
{
    qsizetype b = 0, e = S.size();
    while (b < e && S[b] == QLatin1Char(' '))
        ++b;
    while (e > b && S[e - 1] == QLatin1Char(' '))
        --e;
    return S.mid(b, e - b);
}

int FtpParse(TFtpParse &Parse, const QString &Line_, int Len)
{
    Parse = TFtpParse{};
    const int len = Len < 0 || Len > Line_.size() ? int(Line_.size()) : Len;
    if (len < 2)
        return 0;
    const Line l{Line_.constData(), len};
    const QChar c = l.at(0);
    if (c == QLatin1Char('+'))
        return parseEplf(Parse, l);
    switch (c.unicode()) {
    case '-': case 'b': case 'c': case 'd': case 'l': case 'p': case 's':
        return parseUnix(Parse, l);
    case '0': case '1':
        // A DOS line never goes on to the VMS rules: a ";" in its name would
        // cut the name at the start of the line.
        if (l.at(1).isDigit() && l.at(2) == QLatin1Char('-'))
            return parseDos(Parse, l);
        return 0;
    default:
        return parseVms(Parse, l);
    }
}

int FtpParseMlsd(TFtpParse &Parse, const QString &Line)
{
    Parse = TFtpParse();
    QString line = Line;
    while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    // Needs at least one character of facts before the first blank and one of name after it. The
    // name is everything past that blank, further blanks included.
    if (space <= 0 || space + 1 >= line.size())
        return 0;
    Parse.Name = line.mid(space + 1);
    QString type;
    for (const QString &fact : QStringView(line).left(space).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = fact.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = fact.left(eq).toLower();
        const QString value = fact.mid(eq + 1);
        if (key == QLatin1String("type")) {
            type = value.toLower();
            // The type is compared in lower case, but the target is cut from the untouched value
            // because paths can depend on case: "OS.unix=slink:/Pub" gives "/Pub".
            if (type.startsWith(QLatin1String("os.unix=slink:")) || type.startsWith(QLatin1String("os.unix=symlink:")))
                Parse.Link = value.mid(value.indexOf(QLatin1Char(':')) + 1);
        } else if (key == QLatin1String("size")) {
            bool ok = false;
            const qint64 v = value.toLongLong(&ok);
            Parse.Size = ok && v > 0 ? v : 0;
        } else if (key == QLatin1String("modify")) {
            // YYYYMMDDHHMMSS[.sss], UTC.
            QDateTime t = QDateTime::fromString(value.left(14), QStringLiteral("yyyyMMddHHmmss"));
            if (t.isValid()) {
                // Relabels the digits as UTC without shifting them, so it must come before
                // toLocalTime: 12:30 shows as 14:30 two hours east of UTC.
                t.setTimeSpec(Qt::UTC);
                Parse.Date = zb::platform::dateTimeOf(t.toLocalTime());
            }
        } else if (key == QLatin1String("unix.mode")) {
            // Octal, with or without a "0o" (some servers write it so).
            bool ok = false;
            const int mode = (value.startsWith(QLatin1String("0o"), Qt::CaseInsensitive) ? value.mid(2) : value).toInt(&ok, 8);
            if (ok) {
                // A fact written twice: the last one holds.
                static const char rwx[] = "rwxrwxrwx";
                QString attr(9, QLatin1Char('-'));
                for (int i = 0; i < 9; ++i)
                    if (mode & (0400 >> i))
                        attr[i] = QLatin1Char(rwx[i]);
                Parse.Attr = attr;
            }
        }
    }
    if (type == QLatin1String("cdir") || type == QLatin1String("pdir") || type.isEmpty())
        return 0;
    if (type == QLatin1String("dir")) {
        Parse.TryCwd = true;
    } else if (!Parse.Link.isEmpty()) {
        Parse.TryCwd = Parse.TryRetr = true;
    } else {
        // Any other type lands here as something to fetch, including a link given without a
        // target.
        Parse.TryRetr = true;
    }
    return 1;
}

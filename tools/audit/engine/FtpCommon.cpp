/*
 * Each listing line is blanked of control characters, trimmed, matched by its look to one of four
 * rule sets and then eaten word by word from the left into an Entry. An Entry with a name is
 * copied back at the line's own index; a line without one is emptied, and a last backward pass
 * drops the emptied rows. The VMS style holds for the whole listing, whereas the other three are
 * chosen anew for each line. The rule sets share the word, date and time helpers further down,
 * which expect text that is already trimmed.
 */
#include "tools/audit/engine/FtpCommon.h"

#include "filemanager/ftp/ftp_parse.h"

#include <QtCore/QDate>
#include <QtCore/QFileInfo>

#include <limits>

namespace FtpCommon {

namespace {

const char *const kMonths[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                               "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

// Works on a copy, because NextWord eats its input. The dash for a missing word gives the caller a
// text that cannot start with a star.
QString SecondWord(const QString &S)
{
    QString s = S, w;
    NextWord(s, w);
    NextWord(s, w);
    return w.isEmpty() ? QStringLiteral("-") : w;
}

QString FifthWord(const QString &S)
{
    QString s = S, w;
    for (int i = 0; i < 5; ++i)
        NextWord(s, w);
    return w.isEmpty() ? QStringLiteral("-") : w;
}

// The file-name part of S without its extension.
QString NameWithoutExtension(const QString &S)
{
    return QFileInfo(S).completeBaseName();
}

// Fields[k-1], Fields[k] ... Fields[19] for the first field k that names a
// month: this tolerates a missing group column.
QString FromSizeField(const QStringList &Fields)
{
    // With a group column the fields are "staff", "1024", "Jan", "5", ... and k stops at 2;
    // without it they are "1024", "Jan", "5", ... and k stops at 1. Both give "1024 Jan 5 ...", so
    // UnixRules can read on from the size in either case.
    for (int k = 0; k < 20; ++k) {
        if (MonthIndex(Fields[k].toUpper()) > 0) {
            QString r = (k == 0 ? Fields[0].toUpper() : Fields[k - 1]) + QLatin1Char(' ');
            for (int j = k; j < 20; ++j)
                r += Fields[j] + QLatin1Char(' ');
            return r;
        }
    }
    // These three words fill size, month and day in UnixRules and leave nothing for the name, so
    // the line is dropped from the listing.
    return QStringLiteral("BAD INPUT LINE!");
}

bool IsUnixPermissions(const QString &S)
{
    // Only the first eight characters are tested, so the "t" that ends "drwxrwxrwt" does not
    // matter. The length test must come first, as the loop indexes without a check.
    if (S.size() < 8)
        return false;
    for (int i = 0; i < 8; ++i)
        if (!QStringLiteral("cldwrx-").contains(S[i]))
            return false;
    return true;
}

// What one line yields. An empty Name is the sign that the line is no entry; fields a rule set
// does not fill stay empty.
struct Entry
{
    QString Name, Size, Type, Attributes, LinkTarget, Date, Time;
};

void UnixRules(QString S, Entry &e)
{
    NextWord(S, e.Attributes);
    if (e.Attributes.startsWith(QLatin1Char('d')))
        e.Type = QStringLiteral("<DIR>");
    QString w;
    NextWord(S, w);  // link count
    NextWord(S, w);  // owner
    // Five single words, then the whole rest in fields[5]; the others stay empty, and MonthIndex
    // finds no month in those. Cutting further would lose nothing but runs of blanks in the name.
    QStringList fields(21);
    for (int i = 0; i < 5; ++i)
        NextWord(S, fields[i]);
    fields[5] = S;
    S = FromSizeField(fields);
    QString month, day;
    NextWord(S, e.Size);
    NextWord(S, month);
    NextWord(S, day);
    e.Date = day + QLatin1Char('/') + month;
    NextWord(S, w);
    // This column holds either a clock time or a year: "2023" is shorter than six characters, so
    // NormalizeTime hands it back as it is, and the missing colon tells the two apart.
    e.Time = NormalizeTime(w);
    if (e.Time.contains(QLatin1Char(':'))) {
        // A recent file: the year is this one, or the last one when the day
        // has not come yet this year.
        const QDate today = QDate::currentDate();
        int year = today.year();
        const QDate d(year, MonthIndex(month.toUpper()), int(TextToInt(day)));
        if (d.isValid() && d > today)
            --year;
        // "5/Jan/2024" becomes "01/05/2024".
        e.Date = NormalizeDate(e.Date + QLatin1Char('/') + QString::number(year));
    } else {
        e.Date = NormalizeDate(e.Date + QLatin1Char('/') + e.Time);
        e.Time = QStringLiteral("00:00");
    }
    // Changes nothing in a date already in order: its second part starts with a digit, so the
    // parts keep their places.
    e.Date = NormalizeDate(e.Date);
    e.Name = S;
    const int arrow = e.Name.indexOf(QLatin1String("->"));
    if (arrow >= 0) {
        e.LinkTarget = TrimSpaces(e.Name.mid(arrow + 2));
        e.Name = TrimSpaces(e.Name.left(arrow));
    }
}

// The third word decides: in angle brackets it is a type such as "<DIR>" and there is no size,
// otherwise it is the size. The rest of the line is the name, inner blanks included.
void DosRules(QString S, Entry &e)
{
    QString w;
    NextWord(S, w);
    e.Date = DosDate(w);
    NextWord(S, w);
    e.Time = NormalizeTime(w);
    NextWord(S, w);
    if (!w.isEmpty() && !w.startsWith(QLatin1Char('<')))
        e.Size = w;
    else
        e.Type = w;
    e.Name = TrimSpaces(S);
}

void As400Rules(QString S, Entry &e)
{
    QString w;
    NextWord(S, w);  // owner
    NextWord(S, e.Size);
    // A member line has "*MEM" where the size would be and the name right after it, so reading
    // date, time and type here would eat the name.
    if (e.Size != QLatin1String("*MEM")) {
        NextWord(S, e.Date);
        NextWord(S, e.Time);
        NextWord(S, e.Type);
    } else {
        e.Size = e.Date = e.Time = QStringLiteral("N/A");
        e.Type = QStringLiteral("*MEM");
    }
    e.Name = S;
    static const QStringList known = {
        QStringLiteral("*DDIR"), QStringLiteral("*DIR"),   QStringLiteral("*LIB"),  QStringLiteral("*MEM"),
        QStringLiteral("*FLR"),  QStringLiteral("*BLKSF"), QStringLiteral("*DOC"),  QStringLiteral("*DSTMF"),
        QStringLiteral("*FILE"), QStringLiteral("*PGM"),   QStringLiteral("*STMF")};
    // An unknown type means the line was no entry; clearing the name makes the caller drop it.
    // This has to be tested before e.Type is reduced to "<DIR>" or empty.
    if (!known.contains(e.Type))
        e.Name.clear();
    const bool folder = e.Type == QLatin1String("*DIR") || e.Type == QLatin1String("*DDIR")
        || e.Type == QLatin1String("*LIB") || e.Type == QLatin1String("*FLR");
    e.Type = folder ? QStringLiteral("<DIR>") : QString();
}

void VmsRules(QString S, Entry &e, QStringList &Lines, int i)
{
    NextWord(S, e.Name);
    // Emptying the borrowed line keeps the caller's loop, which reaches it next, from taking it
    // for an entry of its own. Lines is therefore changed ahead of index i.
    if (S.isEmpty() && i + 1 < Lines.size()) {
        // A long name: the entry goes on on the next line.
        S = TrimSpaces(Lines[i + 1]);
        Lines[i + 1].clear();
    }
    QString w;
    NextWord(S, w);
    // Blocks of 512 bytes; a count whose bytes do not fit a 64-bit size is
    // not a size this server can mean.
    const qint64 blocks = TextToInt(w);
    // TextToInt can return up to 18 digits, more than this bound, so the product is formed only
    // after the test. A count of 12 gives "6144".
    constexpr qint64 kMaxBlocks = std::numeric_limits<qint64>::max() / 512;
    e.Size = blocks > kMaxBlocks || blocks < -kMaxBlocks ? QStringLiteral("N/A") : QString::number(blocks * 512);
    NextWord(S, e.Date);
    NextWord(S, w);
    e.Time = NormalizeTime(w);
    e.Date = NormalizeDate(e.Date);
    NextBracketWord(S, w);
    NextWord(S, w);
    const int semi = e.Name.indexOf(QLatin1Char(';'));
    // "SUB.DIR;1" loses its version and then its extension and becomes "SUB". Other names need the
    // version mark: "A.TXT;3" gives "A.TXT", while a heading or a total without a semicolon gets
    // an empty name and is dropped.
    if (e.Name.toUpper().contains(QLatin1String(".DIR"))) {
        e.Type = QStringLiteral("<DIR>");
        e.Name = NameWithoutExtension(semi >= 0 ? e.Name.left(semi) : e.Name);
    } else {
        e.Name = semi >= 0 ? e.Name.left(semi) : QString();
    }
}

} // namespace

// Words are split at blanks alone, so a tab has to become one before a line is cut.
QString ControlsToSpaces(const QString &S)
{
    QString r = S;
    for (QChar &c : r)
        if (c.unicode() < 28)
            c = QLatin1Char(' ');
    return r;
}

QString TrimSpaces(const QString &S)
{
    return Strunc(S);  // the same rule: spaces only
}

// Moves the first word of S to W and leaves the rest trimmed, so calls can be chained. S must not
// start with a blank: the first cut would then give an empty word. Once S is used up, W comes back
// empty.
void NextWord(QString &S, QString &W)
{
    if (S.isEmpty()) {
        W.clear();
        return;
    }
    // The added blank ends the last word too, so indexOf finds a place to cut in any case.
    if (!S.endsWith(QLatin1Char(' ')))
        S += QLatin1Char(' ');
    const qsizetype sp = S.indexOf(QLatin1Char(' '));
    W = S.left(sp);
    S = TrimSpaces(S.mid(sp));
}

// Like NextWord, but a word runs up to and including the first "]", so "[A, B] X" gives "[A, B]"
// and leaves "X". Without a bracket it ends before the first blank.
void NextBracketWord(QString &S, QString &W)
{
    if (S.isEmpty()) {
        W.clear();
        return;
    }
    if (!S.endsWith(QLatin1Char(' ')))
        S += QLatin1Char(' ');
    qsizetype end = S.indexOf(QLatin1Char(']'));
    if (end < 0)
        end = S.indexOf(QLatin1Char(' ')) - 1;
    W = S.left(end + 1);
    S = TrimSpaces(S.mid(end + 1));
}

qint64 TextToInt(const QString &S)
{
    qsizetype i = 0;
    while (i < S.size() && S[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < S.size() && (S[i] == QLatin1Char('-') || S[i] == QLatin1Char('+')))
        negative = S[i++] == QLatin1Char('-');
    qint64 v = 0;
    // Eighteen digits stay below 10^18 and cannot overflow 64 bits; digits after them are ignored.
    for (int digits = 0; i < S.size() && S[i].isDigit() && digits < 18; ++i, ++digits)
        v = v * 10 + S[i].digitValue();
    return negative ? -v : v;
}

QString TwoDigits(qint64 N)
{
    const QString s = QString::number(N);
    return s.size() < 2 ? QLatin1Char('0') + s : s;
}

// S must be in upper case and may be any part of a name: "MAR" gives 3. The first match in
// calendar order wins, so "JU" gives 6.
int MonthIndex(const QString &S)
{
    // Every string contains the empty one, so without this test an empty word would count as
    // January.
    if (S.isEmpty())
        return 0;  // an empty word names no month
    for (int i = 0; i < 12; ++i)
        if (QLatin1String(kMonths[i]).contains(S))
            return i + 1;
    return 0;
}

// Reads two separators, a dash before a slash at each step. A middle part that starts with a digit
// keeps the order; otherwise it is taken for the month and moved to the front: "26-MAY-1995" gives
// "05/26/1995". Text with fewer than two separators comes back unchanged.
QString NormalizeDate(const QString &S)
{
    auto separator = [](const QString &t) {
        const qsizetype dash = t.indexOf(QLatin1Char('-'));
        return dash >= 0 ? dash : t.indexOf(QLatin1Char('/'));
    };
    const qsizetype p1 = separator(S);
    if (p1 < 0)
        return S;
    const QString a = TwoDigits(TextToInt(S.left(p1)));
    const QString r = S.mid(p1 + 1);
    const qsizetype p2 = separator(r);
    if (p2 < 0)
        return S;
    QString b = r.left(p2).toUpper();
    const QString c = r.mid(p2 + 1);
    if (!b.isEmpty() && b[0].isDigit())
        return a + QLatin1Char('/') + b + QLatin1Char('/') + c;
    if (MonthIndex(b) > 0)
        b = TwoDigits(MonthIndex(b));
    return b + QLatin1Char('/') + a + QLatin1Char('/') + c;
}

// "1:05PM" is padded to "01:05PM" and gives "13:05"; "12:30AM" gives "00:30"; "14:05:33" is cut to
// "14:05". The padding puts the hour in the first two places, which the lines below rely on.
QString NormalizeTime(const QString &S)
{
    QString u = S.toUpper();
    if (u.size() < 6)
        return u;
    if (u[1] == QLatin1Char(':'))
        u.prepend(QLatin1Char('0'));  // "1:05PM"
    // 12:xxPM is just after noon and 12:xxAM just after midnight.
    const qint64 h = TextToInt(u.left(2));
    if (u.contains(QLatin1String("PM")))
        return TwoDigits(h > 11 ? h : h + 12) + u.mid(2, 3);
    if (u.contains(QLatin1String("AM")) && h == 12)
        return QStringLiteral("00") + u.mid(2, 3);
    return u.left(5);
}

// Goes by fixed places: month, day and their separators take the first six characters. Two-digit
// years turn at 30, so "05-26-95" gives "05/26/1995" and a year of 05 gives 2005.
QString DosDate(const QString &S)
{
    QString d = S;
    d.replace(QLatin1Char('-'), QLatin1Char('/'));
    // A four-digit year ("05-26-1995") is the year itself.
    const QString yearPart = d.mid(6);
    if (yearPart.size() >= 4 && yearPart[0].isDigit() && yearPart[1].isDigit() && yearPart[2].isDigit()
        && yearPart[3].isDigit())
        return d.left(6) + yearPart.left(4);
    const qint64 y = TextToInt(d.mid(6, 2));
    return d.left(6) + QString::number(y >= 30 ? 1900 + y : 2000 + y);
}

} // namespace FtpCommon

void DetectListingFormat(const QString &CurrentFolder, quint8 &Format)
{
    Format = CurrentFolder.contains(QLatin1String(":[")) ? 3 : 0;
}

void ParseFtpListing(QStringList &Lines, QStringList &Sizes, QStringList &Types, quint8 &Format,
                     QStringList &Attributes, QStringList &LinkTargets, QStringList &Times,
                     QStringList &Dates)
{
    using namespace FtpCommon;
    const int n = int(Lines.size());
    if (n == 0)
        return;
    // Only the first line that is not empty is looked at. A heading such as "Directory
    // DISK:[USER]" switches the whole listing to VMS; the heading itself has no version mark and
    // falls out later.
    for (const QString &line : std::as_const(Lines)) {
        if (line.isEmpty())
            continue;
        const QString first = TrimSpaces(line);
        const qsizetype colon = first.indexOf(QLatin1Char(':'));
        if (colon >= 0 && colon + 1 < first.size() && first[colon + 1] == QLatin1Char('[')
            && first.endsWith(QLatin1Char(']')))
            Format = 3;
        break;
    }
    // Gives each column a row per line up front, so that index i means the same line in all of
    // them.
    for (QStringList *list : {&Sizes, &Types, &LinkTargets, &Dates, &Times, &Attributes})
        for (int i = 0; i < n; ++i)
            list->append(QString());

    for (int i = 0; i < n; ++i) {
        try {
            const QString S = TrimSpaces(ControlsToSpaces(Lines[i]));
            Entry e;
            if (!S.isEmpty()) {
                const QString w5 = FifthWord(S), w2 = SecondWord(S);
                // The order of the tests matters: "-r--r--r--" has dashes at places 2 and 5 just
                // as a DOS date has, so permissions must be tried before dates. A line that fits
                // no style, such as "total 12", leaves the Entry unnamed.
                if (Format == 3) {
                    VmsRules(S, e, Lines, i);
                } else if (IsUnixPermissions(S)) {
                    Format = 1;
                    UnixRules(S, e);
                } else if (S.size() >= 6
                           && ((S[2] == QLatin1Char('-') && S[5] == QLatin1Char('-'))
                               || (S[2] == QLatin1Char('/') && S[5] == QLatin1Char('/')))) {
                    Format = 2;
                    DosRules(S, e);
                } else if (w5.startsWith(QLatin1Char('*')) || w2.startsWith(QLatin1Char('*'))) {
                    Format = 4;
                    As400Rules(S, e);
                }
            }
            if (!e.Name.isEmpty()) {
                Lines[i] = e.Name;
                Sizes[i] = e.Size;
                Types[i] = e.Type;
                LinkTargets[i] = e.LinkTarget;
                Dates[i] = e.Date;
                Times[i] = e.Time;
                Attributes[i] = e.Attributes;
            } else {
                Lines[i].clear();
            }
        } catch (...) {
            // The entry stays as it was: its line, no values.
        }
    }
    // Goes backwards so that a removal does not shift rows still to be visited, and takes the same
    // index out of all seven lists to keep them parallel.
    for (int i = n - 1; i >= 0; --i) {
        if (!TrimSpaces(ControlsToSpaces(Lines[i])).isEmpty())
            continue;
        for (QStringList *list : {&Lines, &Sizes, &Types, &LinkTargets, &Dates, &Times, &Attributes})
            list->removeAt(i);
    }
}

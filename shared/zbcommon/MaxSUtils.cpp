/*
 * Gathers independent helpers for text, line lists, files, registry keys and page links; none
 * keeps state between calls, and results come back as return values or through reference
 * arguments. The placeholder and break-hint routines are chains of MaxStringReplace passes, each
 * working on the output of the one before, so the order of passes is part of the result. The line
 * helpers use 0-based indexes, but their range ends differ: IsText leaves both ends out, while
 * DeleteText and CopyToTextBuf include them.
 */
#include "shared/zbcommon/MaxSUtils.h"

#include "platform/regex/RegExpr.h"
#include "platform/text/StringList.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <stdexcept>

QString MaxStringReplace(const QString &Text, const QString &Old, const QString &New)
{
    if (Old.isEmpty() || Text.isEmpty())
        return Text;
    QString result;
    result.reserve(Text.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = Text.indexOf(Old, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        result += QStringView(Text).mid(from, at - from);
        result += New;
        // Continues behind the match, not one character on, which rules out overlaps: "aaa" with
        // "aa" replaced by "b" gives "ba".
        from = at + Old.size();
    }
    result += QStringView(Text).mid(from);
    return result;
}

QString SetVar(const QString &Name, const QString &Value, const QString &Text)
{
    return MaxStringReplace(Text, Name, Value);
}

void SetVariables(QString &Text, const QStringList *List)
{
    if (!List)
        return;
    auto nameOf = [](const QString &line) {
        const qsizetype eq = line.indexOf(u'=');
        return eq < 0 ? QString() : line.left(eq);
    };
    // Each line works on the Text left by the lines before it, so values can be expanded in turn:
    // "A=B" followed by "B=C" turns "A" into "C".
    for (const QString &line : *List) {
        const QString name = nameOf(line);
        // Skips lines without "=" and lines that begin with it, as both give an empty name.
        if (name.isEmpty())
            continue;
        // The value of the first line of that name, as a name lookup finds it.
        for (const QString &candidate : *List) {
            if (nameOf(candidate).compare(name, Qt::CaseInsensitive) == 0) {
                // The search in Text uses this line's own spelling, with case, while the value
                // comes from the first line of that name: "x=1" and "X=2" turn "x X" into "1 1".
                Text = MaxStringReplace(Text, name, candidate.mid(candidate.indexOf(u'=') + 1));
                break;
            }
        }
    }
}

QString SetParValues(const QString &Min, const QString &Max, const QString &Aver,
                     const QString &Real, const QString &Text)
{
    // A value that itself holds a later placeholder is expanded by the later pass: "%%MIN%%"
    // inside Max becomes Min.
    QString s = MaxStringReplace(Text, PV_MAX, Max);
    s = MaxStringReplace(s, PV_MIN, Min);
    s = MaxStringReplace(s, PV_AVER, Aver);
    return MaxStringReplace(s, PV_REAL, Real);
}

QString TextFormater(const QString &Text)
{
    return MaxStringReplace(MaxStringReplace(Text, QStringLiteral(","), QStringLiteral(",<wbr>")),
                            QStringLiteral("."), QStringLiteral(".<wbr>"));
}

QString LongUrlFormater(const QString &Text)
{
    // The inserted tag holds none of the three characters, so no pass splits a tag set by an
    // earlier one: "a/b.c" becomes "a/<wbr>b.<wbr>c".
    QString s = MaxStringReplace(Text, QStringLiteral("\\"), QStringLiteral("\\<wbr>"));
    s = MaxStringReplace(s, QStringLiteral("/"), QStringLiteral("/<wbr>"));
    return MaxStringReplace(s, QStringLiteral("."), QStringLiteral(".<wbr>"));
}

namespace {

// Trims blanks and control characters (everything up to ' ') at both ends.
QString trimControls(const QString &s)
{
    // The second loop stops at b, so a text of blanks alone gives an empty string; blanks inside
    // the text stay.
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= u' ')
        ++b;
    while (e > b && s.at(e - 1).unicode() <= u' ')
        --e;
    return s.mid(b, e - b);
}

} // namespace

QString PrepareCommaText(const QString &Text)
{
    // Quotes must go first, because removing them can bring commas together: a,"",b becomes a,,b
    // and then a,b.
    QString s = MaxStringReplace(Text, QStringLiteral("\""), QString());
    s = MaxStringReplace(s, QStringLiteral(",,"), QStringLiteral(","));
    if (!trimControls(s).isEmpty() && s.endsWith(u','))
        s.chop(1);
    return trimControls(s);
}

QString DelHttpInUrl(const QString &URL)
{
    return URL.contains(STR_HTTP, Qt::CaseSensitive) ? URL.mid(7) : URL;
}

bool BoolRes(const QString &Text)
{
    // Leading blanks are allowed, as the class library's integer reading does.
    qsizetype i = 0;
    while (i < Text.size() && Text.at(i) == u' ')
        ++i;
    bool ok = false;
    const int v = QStringView(Text).mid(i).toInt(&ok);
    return ok && v == 1;
}

QString Load_fileToStr(const QString &FileName)
{
    if (FileName.isEmpty())
        return {};
    QFile f(FileName);
    // A file that cannot be opened gives the same empty text as an empty file, so callers cannot
    // tell the two apart.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

ArrBuf IntArSort(ArrBuf &A)
{
    std::sort(A.begin(), A.end());
    return A;
}

bool IsText(const QStringList &List, int From, int To)
{
    const int last = std::min<qsizetype>(To, List.size());
    for (int i = std::max(From + 1, 0); i < last; ++i)
        if (!List.at(i).isEmpty())
            return true;
    return false;
}

void DeleteText(QStringList &List, int From, int To)
{
    const int last = std::min<qsizetype>(To, List.size() - 1);
    // Runs from the bottom up so that the indexes still to be deleted do not shift. With five
    // lines, From 1 and To 3 remove 3, 2 and 1.
    for (int i = last; i >= From && i >= 0; --i)
        List.removeAt(i);
}

void InsertText(QStringList &List, const QStringList &Source, int At)
{
    // The growing offset keeps Source's order; a fixed At would reverse it. Source must be a
    // different list from List, because its size is read again on each pass.
    for (qsizetype i = 0; i < Source.size(); ++i)
        List.insert(At + i, Source.at(i));
}

bool CopyToTextBuf(const QStringList *List, QStringList *Buffer, int From, int To)
{
    if (!List || !Buffer || From >= To)
        return false;
    // Checked before the first append, so Buffer is unchanged when this throws. The message names
    // From when it is negative, otherwise To.
    if (From < 0 || To >= List->size())
        throw std::out_of_range(QStringLiteral("List index out of bounds (%1)")
                                    .arg(From < 0 ? From : To).toStdString());
    for (int i = From; i <= To; ++i)
        Buffer->append(List->at(i));
    return true;
}

bool InsertFromTextBuf(QStringList *List, const QStringList *Buffer, int At)
{
    if (!List || !Buffer || Buffer->isEmpty())
        return false;
    InsertText(*List, *Buffer, At);
    return true;
}

void GetFoldersList(const QString &Mask, QStringList &List)
{
    // Splits the mask into folder and name pattern. A mask ending in a slash has no pattern, and
    // the empty filter list then admits each folder name.
    const QFileInfo maskInfo(Mask);
    QDir dir = maskInfo.dir();
    const QString pattern = maskInfo.fileName();
    const QFileInfoList entries =
        dir.entryInfoList(pattern.isEmpty() ? QStringList() : QStringList{pattern},
                          QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &e : entries) {
        if (e.isSymLink() || e.fileName().startsWith(u'.'))
            continue;
        List.append(e.fileName());
    }
}

int DataExists(const zb::platform::RegKey &Registry, const QString &ValueName, bool &Missing)
{
    // An invalid key is treated like a missing value. A value without data gives 0, which stays
    // distinct from -1.
    const std::optional<zb::platform::RegRawValue> raw =
        Registry.isValid() ? Registry.rawValue(ValueName) : std::nullopt;
    const int size = raw ? int(raw->bytes.size()) : -1;
    // Missing is never cleared here, so a caller can set it to false once, read several values and
    // test it at the end.
    if (size == -1)
        Missing = true;
    return size;
}

bool DeleteRegKey(const QString &Key)
{
    using namespace zb::platform;
    const RegKey key = openRegKey(RegRoot::CurrentUser, Key, false);
    return key.isValid() && key.deleteKey(QString());
}

QString ParsRe(const QString &Spec, QString &Text)
{
    const QString separator = QStringLiteral("\",\"");
    const QStringList parts = Spec.split(separator);
    if (parts.size() < 2)
        return Spec;
    const QString &start = parts.at(1);
    if (!start.isEmpty()) {
        zb::platform::TRegExpr re(start);
        // Match positions count from 1, hence the -1. Without a match Text stays whole.
        if (re.Exec(Text))
            Text = Text.mid(re.MatchPos(0) - 1);
    }
    if (parts.size() > 2 && !parts.at(2).isEmpty()) {
        // Searches the already shortened Text, so an end match before the start does not count.
        // With start "<b>" and end "</b>", "x<b>y</b>z" first becomes "<b>y</b>z" and then "<b>y".
        zb::platform::TRegExpr re(parts.at(2));
        if (re.Exec(Text))
            Text = Text.left(re.MatchPos(0) - 1);
    }
    return parts.at(0);
}

QString GetPagesList(const QString &Text, const QString &Host)
{
    // The host is taken literally: a name is no expression.
    zb::platform::TRegExpr re(STR_BEGIN_LINK_RE + QRegularExpression::escape(Host) + STR_END_LINK_RE);
    QStringList pages;
    auto collect = [&pages](QString path) {
        if (path.isEmpty() || path == u"." || path == u"../")
            return;
        const qsizetype up = path.indexOf(QStringLiteral("../"));
        if (up >= 0)
            path.remove(up, 3);
        // Tested after the removal, so a path reduced to nothing is dropped and duplicates are
        // compared in their final form: "../a" and "a" give one entry.
        if (!path.isEmpty() && !pages.contains(path))
            pages << path;
    };
    for (bool found = re.Exec(Text); found; found = re.ExecNext()) {
        collect(re.Match(3));
        const QString relative = re.Match(7);
        // In href="mailto:x" group 7 is "mailto", at position 7 with length 6, so end is 12, the
        // index of the colon.
        const int end = re.MatchPos(7) + re.MatchLen(7) - 1; // 0-based index after the group
        const bool scheme = re.MatchPos(7) > 0 && end < Text.size() && Text.at(end) == u':';
        if (!scheme && relative.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
            collect(relative);
    }
    return zb::platform::commaText(pages);
}

QString BeginJobSignal(std::uint32_t A, std::int32_t B, std::unique_ptr<zb::platform::Event> &Event)
{
    const QString name = QString::number(A) + QString::number(B);
    // The caller owns the new event through Event; an event held there before is released. A 12
    // and B 3 give the name "123".
    Event = std::make_unique<zb::platform::Event>(name, false, false);
    return name;
}

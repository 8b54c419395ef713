#include "tools/searchengine/RetPage.h"

#include "platform/files/AtomicFile.h"
#include "platform/regex/RegExpr.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QIODevice>

#include <algorithm>
#include <mutex>

using zb::platform::ERegExpr;
using zb::platform::TRegExpr;

namespace {

std::mutex cacheFolderLock;
QString cacheFolder;

const QString kHttp = QStringLiteral("http://");
const QString kHtmlEnd = QStringLiteral("</html>");

bool isAsciiLetter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool hasHtmlEnd(const QString &Text)
{
    return Text.contains(kHtmlEnd, Qt::CaseInsensitive);
}

// The address with a closing "/" when its path (after the host) is not
// empty, holds no "." and does not end with "/".
QString withClosingSlash(const QString &Address)
{
    const qsizetype scheme = Address.indexOf(QStringLiteral("://"));
    const qsizetype slash = Address.indexOf(QLatin1Char('/'), scheme >= 0 ? scheme + 3 : 0);
    if (slash < 0)
        return Address;
    const QStringView path = QStringView(Address).mid(slash);
    if (path.contains(QLatin1Char('.')) || path.endsWith(QLatin1Char('/')))
        return Address;
    return Address + QLatin1Char('/');
}

// Where markup that the entry address drops ("<b>", "</b>", "&nbsp;", any
// case) starts at At: its length, else 0.
qsizetype markupAt(QStringView Text, qsizetype At)
{
    for (const char16_t *markup : {u"<b>", u"</b>", u"&nbsp;"}) {
        const QStringView m(markup);
        if (Text.mid(At, m.size()).compare(m, Qt::CaseInsensitive) == 0)
            return m.size();
    }
    return 0;
}

// Case folding with the ASCII letters done inline: result pages are mostly
// ASCII, and this runs over every character of a page.
inline char16_t fold(char16_t c)
{
    if (c < 128)
        return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
    return QChar(c).toCaseFolded().unicode();
}

// Where Site starts at Start in Text, letters compared without case and
// the markup above skipped inside it: the end of the occurrence, else -1.
// Joined tells whether markup was skipped.
qsizetype siteEndAt(QStringView Text, qsizetype Start, QStringView Site, bool &Joined)
{
    const char16_t *text = Text.utf16();
    const qsizetype size = Text.size();
    qsizetype i = Start;
    Joined = false;
    for (qsizetype j = 0; j < Site.size(); ++j) {
        while (j > 0 && i < size && (text[i] == '<' || text[i] == '&')) {
            const qsizetype skip = markupAt(Text, i);
            if (!skip)
                break;
            i += skip;
            Joined = true;
        }
        if (i >= size || fold(text[i]) != fold(Site[j].unicode()))
            return -1;
        ++i;
    }
    return i;
}

struct SiteHit
{
    qsizetype start;
    qsizetype end;
    bool joined;
};

// Every occurrence of Site in Text, in order of their starts. The starts
// are found by a plain search for the first letter in both cases.
std::vector<SiteHit> siteHits(QStringView Text, QStringView Site)
{
    std::vector<SiteHit> hits;
    if (Site.isEmpty())
        return hits;
    const QChar lower(fold(Site.front().unicode()));
    const QChar upper = lower.toUpper();
    qsizetype nextLower = Text.indexOf(lower);
    qsizetype nextUpper = upper == lower ? -1 : Text.indexOf(upper);
    while (nextLower >= 0 || nextUpper >= 0) {
        qsizetype start;
        if (nextUpper < 0 || (nextLower >= 0 && nextLower < nextUpper)) {
            start = nextLower;
            nextLower = Text.indexOf(lower, start + 1);
        } else {
            start = nextUpper;
            nextUpper = Text.indexOf(upper, start + 1);
        }
        bool joined = false;
        const qsizetype end = siteEndAt(Text, start, Site, joined);
        if (end >= 0)
            hits.push_back({start, end, joined});
    }
    return hits;
}

} // namespace

void SetResultCacheFolder(const QString &Folder)
{
    std::lock_guard guard(cacheFolderLock);
    cacheFolder = Folder;
}

QString ResultCacheFolder()
{
    std::lock_guard guard(cacheFolderLock);
    return cacheFolder;
}

QString EncodeQuery(const QString &Words)
{
    static const char hex[] = "0123456789ABCDEF";
    QStringList encoded;
    for (const QString &word : Words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString out;
        for (const char byte : word.toUtf8()) {
            const auto c = static_cast<unsigned char>(byte);
            if (c == '+' || c == '.' || isAsciiLetter(c)) {
                out += QLatin1Char(char(c));
            } else {
                out += QLatin1Char('%');
                out += QLatin1Char(hex[c >> 4]);
                out += QLatin1Char(hex[c & 15]);
            }
        }
        encoded << out;
    }
    return encoded.join(QLatin1Char('+'));
}

QString EncodeCacheName(const QString &Text)
{
    QString out;
    for (const char32_t c : Text.toUcs4()) {
        if (c == '+')
            out += QLatin1Char('-');
        else if (c == '/')
            out += QLatin1Char('_');
        else if (c == '\\')
            out += QLatin1Char('=');
        else if (c >= 'A' && c <= 'Z')
            out += QLatin1Char('^') + QLatin1Char(char(c));
        else if (c >= 'a' && c <= 'z')
            out += QLatin1Char(char(c));
        else
            out += QString::number(c) + QLatin1Char(' ');
    }
    return out;
}

// ---- TRetPage ------------------------------------------------------------

TRetPage::TRetPage(const QString &EngineName) : EngineName(EngineName) {}

void TRetPage::ParseTemplate(const QString &Template, const QString &Encoded, QString &FirstAddress)
{
    FirstAddress.clear();
    const QStringList parts = Template.split(kTemplateSeparator);
    BaseAddress = parts.value(0);
    const QString path = parts.value(1);
    NextPageExpression = parts.size() > 2 ? parts.mid(2).join(kTemplateSeparator) : QString();
    if (parts.size() != 3)
        return;
    if (path.contains(QStringLiteral("@@@")))
        FirstAddress = BaseAddress + QString(path).replace(QStringLiteral("@@@"), Encoded);
    else
        FirstAddress = BaseAddress + path + Encoded;
}

QString TRetPage::NextPageAddress(const QString &Text, bool &Found) const
{
    Found = true;
    if (NextPageExpression.isEmpty() || Text.isEmpty())
        return QString();
    try {
        TRegExpr re(NextPageExpression);
        if (re.Exec(Text)) {
            QString next = BaseAddress + re.Match(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            return next.replace(QLatin1Char(' '), QStringLiteral("%20"));
        }
    } catch (const ERegExpr &) {
        // A broken expression finds no next page.
    }
    Found = false;
    return QString();
}

QString TRetPage::CacheFileName(const QString &Encoded, int Index) const
{
    const QString folder = ResultCacheFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + EncodeCacheName(EngineName) + QLatin1Char('/') + EncodeCacheName(Encoded)
         + QLatin1Char('.') + QString::number(Index);
}

QString TRetPage::ReadCache(const QString &Encoded, int Index) const
{
    const QString name = CacheFileName(Encoded, Index);
    if (name.isEmpty())
        return QString();
    const QFileInfo info(name);
    if (!info.exists())
        return QString();
    if (info.lastModified().date() != QDate::currentDate()) {
        QFile::remove(name);
        return QString();
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void TRetPage::WriteCache(const QString &Encoded, int Index, const QString &Text) const
{
    const QString name = CacheFileName(Encoded, Index);
    if (name.isEmpty())
        return;
    QDir().mkpath(QFileInfo(name).absolutePath());
    zb::platform::AtomicFile file(name);
    if (!file.open())
        return;
    file.device()->write(Text.toUtf8());
    (void)file.commit();
}

void TRetPage::CollectResults(const QString &QueryWords, const QString &QueryTemplate)
{
    Stop = false;
    EncodedQuery = EncodeQuery(QueryWords);
    ParseTemplate(QueryTemplate, EncodedQuery, PageAddress);
    // Without a page method the walk could never end; there is nothing to
    // hand the pages to anyway.
    if (!OnPage)
        return;
    while (PageIndex <= PageLimit && !Stop) {
        bool fromCache = false;
        if (OnFetch) {
            PageText = ReadCache(EncodedQuery, PageIndex);
            if (hasHtmlEnd(PageText)) {
                fromCache = true;
            } else {
                PageText.clear();
                OnFetch(this, PageAddress, PageText);
            }
        }
        bool found = true;
        PageAddress = NextPageAddress(PageText, found);
        if (!found)
            Stop = true;
        OnPage(this, PageText, Stop, PageIndex);
        if (!fromCache && !PageText.isEmpty() && hasHtmlEnd(PageText))
            WriteCache(EncodedQuery, PageIndex, PageText);
        ++PageIndex;
        // No next address (an empty page, no next-page expression): there is
        // nothing more to read.
        if (PageAddress.isEmpty())
            Stop = true;
    }
}

// ---- TRancAnaliser ---------------------------------------------------------

void TRancAnaliser::SetSite(const QString &Site)
{
    FSite = QString(Site).remove(kHttp);
}

template<typename Visit>
void TRancAnaliser::walkEntries(Visit visit) const
{
    TRegExpr re(EntryExpression);
    re.setInputString(PageText);
    if (!re.ExecPos(1))
        return;
    const qsizetype size = PageText.size();
    for (;;) {
        const qsizetype matchStart = re.MatchPos(0) - 1;
        const qsizetype matchEnd = matchStart + re.MatchLen(0);
        // An empty match must not be found again at the same place.
        const qsizetype from = std::max(matchEnd, matchStart + 1);
        const bool more = from <= size && re.ExecPos(int(from) + 1);
        const qsizetype entryEnd = more ? std::max<qsizetype>(re.MatchPos(0) - 1, matchEnd) : size;
        if (!visit(QStringView(PageText).mid(matchEnd, entryEnd - matchEnd), matchEnd) || !more)
            return;
    }
}

QString TRancAnaliser::ExtractUrl(const QString &Text)
{
    static const QString withScheme =
        QStringLiteral(R"((?i)(FTP|HTTP)://([_a-z\d\-]+(\.[_a-z\d\-]+)+)(:\d{1,5})?((/[_a-z\?\=\%\&\d\-\\\./]+)+)*)");
    static const QString bare = QStringLiteral(R"((?i)([_a-z\d\-]+(\.[_a-z\d\-]+)+)(:\d{1,5})?((/[_a-z\?\=\%\&\d\-\\\./]+)+)*)");
    try {
        TRegExpr re(withScheme);
        if (re.Exec(Text))
            return re.Match(0);
        re.setExpression(bare);
        if (re.Exec(Text))
            return kHttp + re.Match(0);
    } catch (const ERegExpr &) {
    }
    return QString();
}

QString TRancAnaliser::EntryAddress(QStringView Entry) const
{
    QString text = Entry.toString().toLower();
    text.remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>")).remove(QStringLiteral("&nbsp;"));
    QString address = ExtractUrl(text);
    if (!address.isEmpty() || FSite.isEmpty())
        return address;
    try {
        TRegExpr re(QStringLiteral("(?i)((FTP|HTTP)://){0,1}") + zb::platform::QuoteRegExprMetaChars(FSite)
                    + QStringLiteral(R"(((/{0,1}[_a-z\?\=\%\&\d\-\\\./]+)+)*)"));
        if (!re.Exec(text))
            return QString();
        address = re.Match(0);
    } catch (const ERegExpr &) {
        return QString();
    }
    if (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    if (!address.startsWith(kHttp) && !address.startsWith(QStringLiteral("ftp://")))
        address.prepend(kHttp);
    return address;
}

int TRancAnaliser::FindSiteEntries(int &PageIndex, int &Total, bool &Stop, QStringList *FoundList,
                                   int &EntriesOnPage)
{
    int count = 0;
    int result = 0;
    try {
        const std::vector<SiteHit> hits = siteHits(PageText, FSite);
        size_t nextHit = 0;
        walkEntries([&](QStringView entry, qsizetype offset) {
            ++count;
            // The site as the entry shows it (at), or joined by markup that
            // the entry's address drops; an entry without either cannot give
            // an address with the site.
            qsizetype at = -1;
            bool joined = false;
            while (nextHit < hits.size() && hits[nextHit].start < offset)
                ++nextHit;
            for (size_t h = nextHit; h < hits.size() && hits[h].start < offset + entry.size(); ++h) {
                if (hits[h].end > offset + entry.size())
                    continue;
                if (!hits[h].joined) {
                    at = hits[h].start - offset;
                    break;
                }
                joined = true;
            }
            if (at >= 0 || joined) {
                QString work = entry.toString();
                if (at >= 0) {
                    const qsizetype http = work.indexOf(kHttp, 0, Qt::CaseInsensitive);
                    if (http >= 0 && at < http)
                        work.insert(at, kHttp);
                }
                const QString address = EntryAddress(work);
                const qsizetype siteAt = address.indexOf(FSite, 0, Qt::CaseInsensitive);
                if (siteAt >= 0 && siteAt <= 8) {
                    if (FoundList) {
                        const QString line = QStringLiteral("%1,%2,%3")
                                                 .arg(Total + count)
                                                 .arg(PageIndex + 1)
                                                 .arg(withClosingSlash(address));
                        if (!FoundList->contains(line, Qt::CaseInsensitive))
                            FoundList->append(line);
                    }
                    if (FirstFind) {
                        result = Total + count;
                        Position = result;
                        Stop = true;
                        return false;
                    }
                }
            }
            Position = Total + count;
            if (Cap > 0 && Position >= Cap) {
                Stop = true;
                return false;
            }
            return true;
        });
    } catch (const ERegExpr &) {
        // A broken entry expression reads no (further) entries.
    }
    EntriesOnPage = count;
    return result;
}

int TRancAnaliser::CountEntries() const
{
    int count = 0;
    try {
        walkEntries([&](QStringView, qsizetype) {
            ++count;
            return true;
        });
    } catch (const ERegExpr &) {
    }
    return count;
}

void TRancAnaliser::ParsePositions(const QString &Text)
{
    Positions.clear();
    if (Text.trimmed().isEmpty())
        return;
    const QStringList pieces = Text.split(QLatin1Char(','));
    Positions.assign(size_t(pieces.size()), 0);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        bool ok = false;
        const int value = pieces[i].trimmed().toInt(&ok);
        if (!ok)
            return;
        Positions[size_t(i)] = value;
    }
    std::sort(Positions.begin(), Positions.end());
}

QString TRancAnaliser::FormatPositions() const
{
    QStringList pieces;
    for (int p : Positions)
        pieces << QString::number(p);
    return pieces.join(QLatin1Char(','));
}

void TRancAnaliser::ExtractAtPositions(int &EntryCount, int &NextPlace, bool &Stop, QStringList *FoundList)
{
    if (NextPlace >= int(Positions.size())) {
        Stop = true;
        return;
    }
    bool any = false;
    try {
        walkEntries([&](QStringView entry, qsizetype) {
            any = true;
            ++EntryCount;
            if (EntryCount == Positions[size_t(NextPlace)]) {
                if (FoundList)
                    FoundList->append(ExtractUrl(entry.toString()));
                if (++NextPlace >= int(Positions.size())) {
                    Stop = true;
                    return false;
                }
            }
            return true;
        });
    } catch (const ERegExpr &) {
    }
    if (!any)
        Stop = true;
}

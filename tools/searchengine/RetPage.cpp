/*
 * Walks a search engine's result pages for one query and finds where a site stands among their
 * entries. CollectResults builds the first address from a template, takes each page from today's
 * cache or from OnFetch, works out the next address and hands the page to OnPage. TRancAnaliser
 * cuts a page into entries with walkEntries, and its finding, counting and extracting methods
 * differ in what they do with an entry. Pages are searched as UTF-8, so offsets are in bytes. The
 * caller carries the running counts from page to page. A broken expression is caught and gives no
 * result instead of an error.
 */
#include "tools/searchengine/RetPage.h"

#include "tools/searchengine/PageRegex.h"
#include "platform/files/AtomicFile.h"
#include "platform/regex/RegExpr.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QIODevice>

#include <algorithm>
#include <cstring>
#include <mutex>


using zb::platform::ERegExpr;

namespace {

// Guards cacheFolder; the getter returns a copy made under the lock, so no reference to the shared
// string gets out.
std::mutex cacheFolderLock;
QString cacheFolder;

const QString kHttp = QStringLiteral("http://");
const QString kHtmlEnd = QStringLiteral("</html>");

bool isAsciiLetter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The test for a complete page: a page without the closing tag is neither taken from the cache nor
// stored in it.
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

inline char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// ASCII text in lower case, eight letters at a time.
void lowerAscii(QByteArray &Text)
{
    // Needs bytes below 128, which callers check with isAscii: then no sum passes 255 and no carry
    // reaches the next byte.
    constexpr quint64 ones = 0x0101010101010101ull;
    char *p = Text.data();
    const qsizetype size = Text.size();
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, sizeof w);
        // The top bit of each byte: at least "A", above "Z" (bytes below 128).
        const quint64 atLeastA = w + ones * (0x80 - 'A');
        // Worked for one byte: "A" is 0x41, and 0x41 + 0x3F = 0x80 sets the top bit. "Z" is 0x5A,
        // and 0x5A + 0x25 = 0x7F leaves it clear, while "[" gives 0x80 and is ruled out.
        const quint64 aboveZ = w + ones * (0x7F - 'Z');
        // Shifting the marker 0x80 right by two gives 0x20, the bit that turns a capital into its
        // small letter.
        w |= ((atLeastA & ~aboveZ) & ones * 0x80) >> 2;
        std::memcpy(p + i, &w, sizeof w);
    }
    for (; i < size; ++i)
        p[i] = lowerAscii(p[i]);
}

bool isAscii(QByteArrayView Text)
{
    return QtPrivate::isAscii(QLatin1StringView(Text.data(), Text.size()));
}

// Removes every occurrence of Markup from Text: the occurrences are those of
// the text as it was (left to right, not overlapping), as QString::remove
// finds them.
void removeAll(QByteArray &Text, QByteArrayView Markup)
{
    // Works in place: out does not run ahead of from, so kept text moves towards the front. Markup
    // must not be empty, since its first byte drives the search. Markup that a removal joins
    // together stays: taking "<b>" out of "<<b>b>" leaves "<b>".
    char *const begin = Text.data();
    const char *const end = begin + Text.size();
    char *out = begin;
    const char *from = begin;
    for (const char *hit = from; (hit = static_cast<const char *>(std::memchr(hit, Markup[0], size_t(end - hit))));) {
        if (end - hit < Markup.size() || std::memcmp(hit, Markup.data(), size_t(Markup.size())) != 0) {
            ++hit;
            continue;
        }
        std::memmove(out, from, size_t(hit - from));
        out += hit - from;
        hit += Markup.size();
        from = hit;
    }
    std::memmove(out, from, size_t(end - from));
    out += end - from;
    Text.truncate(out - begin);
}

// The markup an entry's address drops, removed in this order.
constexpr QByteArrayView kDroppedMarkup[] = {"<b>", "</b>", "&nbsp;"};

// Where "http://" starts in Text, letters compared without case; else -1.
qsizetype indexOfHttp(QByteArrayView Text)
{
    static constexpr QByteArrayView http("http://");
    for (qsizetype at = Text.indexOf(':'); at >= 0; at = Text.indexOf(':', at + 1)) {
        if (at < 4 || Text.size() - at < 3 || Text[at + 1] != '/' || Text[at + 2] != '/')
            continue;
        bool same = true;
        for (qsizetype k = 0; k < 4 && same; ++k)
            same = lowerAscii(Text[at - 4 + k]) == http[k];
        if (same)
            return at - 4;
    }
    return -1;
}

// The expressions of an address, with its scheme and without; compiled once.
const PageRegex &addressExpression(bool WithScheme)
{
    static const auto withScheme = PageRegex::get(
        QStringLiteral(R"((?i)(FTP|HTTP)://([_a-z\d\-]+(\.[_a-z\d\-]+)+)(:\d{1,5})?((/[_a-z\?\=\%\&\d\-\\\./]+)+)*)"));
    static const auto bare =
        PageRegex::get(QStringLiteral(R"((?i)([_a-z\d\-]+(\.[_a-z\d\-]+)+)(:\d{1,5})?((/[_a-z\?\=\%\&\d\-\\\./]+)+)*)"));
    return WithScheme ? *withScheme : *bare;
}

// The first address in UTF-8 Text (see TRancAnaliser::ExtractUrl).
QString extractUrl(QByteArrayView Text)
{
    thread_local PageMatch match;
    try {
        if (addressExpression(true).match(Text, 0, match))
            return QString::fromUtf8(match.captured(0));
        if (addressExpression(false).match(Text, 0, match))
            return kHttp + QString::fromUtf8(match.captured(0));
    } catch (const ERegExpr &) {
    }
    return QString();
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

// Works on UTF-8 bytes and joins the words with "+", so runs of blanks count as one. Digits are
// escaped too: "top 10" becomes "top+%31%30".
QString EncodeQuery(const QString &Words)
{
    static const char hex[] = "0123456789ABCDEF";
    QStringList encoded;
    for (const QString &word : Words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString out;
        for (const char byte : word.toUtf8()) {
            // Without the unsigned type a byte above 127 could be negative, and the shift below
            // would index outside the hex table.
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

// Capitals get a "^" so that names differing in case stay apart where the file system ignores
// case. Other characters become their decimal code and a blank: "Ab/1" gives "^Ab_49 ". A dot is
// coded as well, so the one CacheFileName puts before the page index stands alone.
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

// The parts are the base address, the path and the next-page expression. A path of "/s?q=@@@&n=5"
// with the query "a+b" gives "/s?q=a+b&n=5"; a path without "@@@" gets the query at its end. With
// other than three parts FirstAddress stays empty, though the members are still set.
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
    // Found stays true when there is nothing to search with or in; the empty address is then what
    // ends the walk in CollectResults.
    Found = true;
    if (NextPageExpression.isEmpty() || Text.isEmpty())
        return QString();
    m_text.assign(Text);
    return NextPageAddress(m_text, Found);
}

QString TRetPage::NextPageAddress(const Utf8Page &Page, bool &Found) const
{
    Found = true;
    if (NextPageExpression.isEmpty() || Page.isEmpty())
        return QString();
    try {
        PageMatch match;
        // The expression must capture the link in its first group, and the link is taken as
        // relative to BaseAddress. "&amp;" is decoded and blanks are escaped to make the address
        // fit for a request.
        if (m_nextExpression.get(NextPageExpression).match(Page.bytes(), 0, match)) {
            QString next = BaseAddress
                         + QString::fromUtf8(match.captured(1)).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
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
    // A cached page is good for the calendar day it was written on, in local time; an older file
    // is removed when it is next asked for.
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
    // The engine's own folder may not exist before its first page is stored.
    QDir().mkpath(QFileInfo(name).absolutePath());
    zb::platform::AtomicFile file(name);
    if (!file.open())
        return;
    file.device()->write(Text.toUtf8());
    (void)file.commit();
}

// PageIndex is not reset here, so the walk goes on from the value it has. PageLimit is included:
// from 0 with a limit of 2 up to three pages are read.
void TRetPage::CollectResults(const QString &QueryWords, const QString &QueryTemplate)
{
    Stop = false;
    CachedPages = 0;
    EncodedQuery = EncodeQuery(QueryWords);
    ParseTemplate(QueryTemplate, EncodedQuery, PageAddress);
    // Without a page method the walk could never end; there is nothing to
    // hand the pages to anyway.
    if (!OnPage)
        return;
    while (PageIndex <= PageLimit && !Stop) {
        bool fromCache = false;
        // Without OnFetch the cache is not consulted either, and PageText is used as it stands.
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
        // Worked out before OnPage runs, so that when no next link is found the page method is
        // already given Stop as true.
        PageAddress = NextPageAddress(PageText, found);
        if (!found)
            Stop = true;
        // Cleared before the call because OnPage may set it through the object it is given. A
        // rejected page is removed from the cache, or not stored if it was just fetched.
        PageRejected = false;
        if (fromCache)
            ++CachedPages;
        OnPage(this, PageText, Stop, PageIndex);
        if (PageRejected) {
            if (fromCache)
                QFile::remove(CacheFileName(EncodedQuery, PageIndex));
        } else if (!fromCache && !PageText.isEmpty() && hasHtmlEnd(PageText)) {
            WriteCache(EncodedQuery, PageIndex, PageText);
        }
        // Raised after the cache calls above, which need the index of the page just handled for
        // its file name.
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
    // The plain and the folded form belong together: the folded one finds the site in the page
    // bytes, the plain one checks the address made from an entry.
    FSite = QString(Site).remove(kHttp);
    m_siteFolded = FoldedSite(FSite);
}

void TRancAnaliser::SetPage(const Utf8Page &Page)
{
    // A null PageText is the sign for page() to use the given bytes. Text assigned later, even an
    // empty but not null one, takes over from them.
    PageText = QString();
    m_page = Page;
    m_pageFrom = QString();
    m_pageFromBytes = true;
}

const Utf8Page &TRancAnaliser::page() const
{
    if (PageText.isNull() && m_pageFromBytes)
        return m_page;
    // The text itself is compared by address: a caller's new text is a new
    // buffer, since m_pageFrom holds on to the old one.
    if (m_pageFromBytes || PageText.constData() != m_pageFrom.constData() || PageText.size() != m_pageFrom.size()) {
        if (m_pageFromBytes)
            m_page = Utf8Page();  // the caller's bytes are not written to
        m_page.assign(PageText);
        m_pageFrom = PageText;
        m_pageFromBytes = false;
    }
    return m_page;
}

// An entry runs from the end of one match to the start of the next, the last one to the end of the
// page; text before the first match belongs to none. With "<li>" the page "x<li>a<li>b" has
// matches at 1 and 6 and the entries "a" and "b". Visit gets the entry and its byte offset, and
// ends the walk by returning false.
template<typename Visit>
void TRancAnaliser::walkEntries(Visit visit) const
{
    const PageRegex *const re = &m_entryExpression.get(EntryExpression);
    const QByteArrayView text = page().bytes();
    // Plain text is found all at once: one pass over the page.
    m_starts.clear();
    if (const qsizetype length = re->plainMatches(text, 0, m_starts); length > 0) {
        for (size_t k = 0; k < m_starts.size(); ++k) {
            const qsizetype entryStart = m_starts[k] + length;
            const qsizetype entryEnd = k + 1 < m_starts.size() ? m_starts[k + 1] : text.size();
            if (!visit(text.sliced(entryStart, entryEnd - entryStart), entryStart))
                return;
        }
        return;
    }
    PageMatch match;
    if (!re->match(text, 0, match))
        return;
    const auto *bytes = reinterpret_cast<const uchar *>(text.data());
    const qsizetype size = text.size();
    for (;;) {
        const qsizetype matchStart = match.start(0);
        const qsizetype matchEnd = match.end(0);
        // An empty match must not be found again at the same place: the
        // search goes on one character further.
        qsizetype from = matchEnd;
        if (matchEnd == matchStart && from < size) {
            ++from;
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so the next search does not
            // start inside one.
            while (from < size && (bytes[from] & 0xC0) == 0x80)
                ++from;
        } else if (matchEnd == matchStart) {
            // An empty match at the end of the page moves from past size, which makes the test
            // below false and ends the loop.
            ++from;
        }
        // This overwrites match, which is why the bounds of the current one were copied
        // beforehand.
        const bool more = from <= size && re->match(text, from, match);
        const qsizetype entryEnd = more ? std::max(match.start(0), matchEnd) : size;
        if (!visit(text.sliced(matchEnd, entryEnd - matchEnd), matchEnd) || !more)
            return;
    }
}
QString TRancAnaliser::ExtractUrl(const QString &Text)
{
    return extractUrl(Text.toUtf8());
}

QString TRancAnaliser::EntryAddress(QStringView Entry) const
{
    QByteArray text = Entry.toString().toLower().toUtf8();
    return loweredEntryAddress(text);
}

QString TRancAnaliser::entryAddress(QByteArrayView Entry, qsizetype InsertAt) const
{
    QByteArray &text = m_work;
    const auto take = [&](QByteArrayView Part) {
        text.resize(0);
        // A window that ends before InsertAt is taken as it stands.
        if (InsertAt >= 0 && InsertAt <= Part.size()) {
            text.append(Part.first(InsertAt));
            text.append("http://");
            text.append(Part.sliced(InsertAt));
        } else {
            text.append(Part);
        }
    };
    // An entry mostly shows its address near its start: a beginning of the
    // entry, made ready alone, answers when an address with a scheme stands
    // whole in it. Its last bytes are left out, since markup cut there could
    // still be dropped (at most 2 + 3 + 5 bytes of "<b>", "</b>", "&nbsp;"
    // that the three removals leave). Lower case beyond ASCII is done on the
    // whole entry below.
    constexpr qsizetype unsettled = 10;
    // Tries the first 512, 2048, 8192 and so on bytes while they are fewer than the entry has. If
    // no window answers, the whole entry is worked through below.
    for (qsizetype window = 512; window < Entry.size(); window *= 4) {
        const QByteArrayView part = Entry.first(window);
        if (!isAscii(part))
            break;
        take(part);
        lowerAscii(text);
        for (const QByteArrayView markup : kDroppedMarkup)
            removeAll(text, markup);
        if (text.size() <= unsettled)
            continue;
        try {
            thread_local PageMatch match;
            if (addressExpression(true).matchBeginning(QByteArrayView(text).chopped(unsettled), 0, match))
                return QString::fromUtf8(match.captured(0));
        } catch (const ERegExpr &) {
            break;
        }
    }
    take(Entry);
    if (isAscii(text)) {
        lowerAscii(text);
    } else {
        // Lower case beyond ASCII may change a character's length ("İ").
        text = QString::fromUtf8(text).toLower().toUtf8();
    }
    return loweredEntryAddress(text);
}

QString TRancAnaliser::loweredEntryAddress(QByteArray &Text) const
{
    for (const QByteArrayView markup : kDroppedMarkup)
        removeAll(Text, markup);
    QString address = extractUrl(Text);
    if (!address.isEmpty() || FSite.isEmpty())
        return address;
    try {
        PageMatch match;
        // The site is quoted so that its dots match dots and not just any character.
        const auto re = PageRegex::get(QStringLiteral("(?i)((FTP|HTTP)://){0,1}") + zb::platform::QuoteRegExprMetaChars(FSite)
                                       + QStringLiteral(R"(((/{0,1}[_a-z\?\=\%\&\d\-\\\./]+)+)*)"));
        if (!re->match(Text, 0, match))
            return QString();
        address = QString::fromUtf8(match.captured(0));
    } catch (const ERegExpr &) {
        return QString();
    }
    if (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    if (!address.startsWith(kHttp) && !address.startsWith(QStringLiteral("ftp://")))
        address.prepend(kHttp);
    return address;
}

// Total is the number of entries before this page, so positions run on across pages. The result is
// the position of the find when FirstFind is set, else 0. With Total 20 and PageIndex 2, a find in
// the third entry is listed as "23,3," and the address.
int TRancAnaliser::FindSiteEntries(int &PageIndex, int &Total, bool &Stop, QStringList *FoundList,
                                   int &EntriesOnPage)
{
    int count = 0;
    int result = 0;
    try {
        FindSiteOccurrences(page().bytes(), m_siteFolded, m_hits);
        size_t nextHit = 0;
        walkEntries([&](QByteArrayView entry, qsizetype offset) {
            ++count;
            // The site as the entry shows it (at), or joined by markup that
            // the entry's address drops; an entry without either cannot give
            // an address with the site.
            qsizetype at = -1;
            bool joined = false;
            // Entries come in page order, so hits that start before this one are dropped for good.
            // This relies on m_hits being ordered by start.
            while (nextHit < m_hits.size() && m_hits[nextHit].start < offset)
                ++nextHit;
            for (size_t h = nextHit; h < m_hits.size() && m_hits[h].start < offset + entry.size(); ++h) {
                // A hit reaching past the end of the entry spans two entries and counts for
                // neither.
                if (m_hits[h].end > offset + entry.size())
                    continue;
                if (!m_hits[h].joined) {
                    at = m_hits[h].start - offset;
                    break;
                }
                joined = true;
            }
            if (at >= 0 || joined) {
                qsizetype insertAt = -1;
                if (at >= 0) {
                    const qsizetype http = indexOfHttp(entry);
                    if (http >= 0 && at < http)
                        insertAt = at;
                }
                const QString address = entryAddress(entry, insertAt);
                const qsizetype siteAt = address.indexOf(FSite, 0, Qt::CaseInsensitive);
                if (siteAt >= 0 && siteAt <= 8) {
                    if (FoundList) {
                        const QString line = QString::number(Total + count) + QLatin1Char(',')
                                           + QString::number(PageIndex + 1) + QLatin1Char(',')
                                           + withClosingSlash(address);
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
            // Cap limits the position over all pages, and 0 or less means no limit. With Cap 50
            // and Total 40 the walk ends at the tenth entry.
            if (Cap > 0 && Position >= Cap) {
                Stop = true;
                return false;
            }
            return true;
        });
    } catch (const ERegExpr &) {
        // A broken entry expression reads no (further) entries.
    }
    // Counts the entries visited, so after an early stop it can be lower than the number on the
    // page.
    EntriesOnPage = count;
    return result;
}

int TRancAnaliser::CountEntries() const
{
    int count = 0;
    try {
        walkEntries([&](QByteArrayView, qsizetype) {
            ++count;
            return true;
        });
    } catch (const ERegExpr &) {
    }
    return count;
}

// A piece that is not a number ends the reading and leaves zeros from there on, unsorted: "3,x,5"
// gives 3, 0, 0.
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
    // ExtractAtPositions goes through the entries once and waits for one position at a time, so
    // they must ascend.
    std::sort(Positions.begin(), Positions.end());
}

QString TRancAnaliser::FormatPositions() const
{
    QStringList pieces;
    for (int p : Positions)
        pieces << QString::number(p);
    return pieces.join(QLatin1Char(','));
}

// EntryCount and NextPlace carry on from page to page. With positions 2 and 12 and ten entries a
// page, the first page ends with EntryCount 10 and NextPlace 1, and the second page's second entry
// is the other hit.
void TRancAnaliser::ExtractAtPositions(int &EntryCount, int &NextPlace, bool &Stop, QStringList *FoundList)
{
    if (NextPlace >= int(Positions.size())) {
        Stop = true;
        return;
    }
    bool any = false;
    try {
        walkEntries([&](QByteArrayView entry, qsizetype) {
            any = true;
            ++EntryCount;
            if (EntryCount == Positions[size_t(NextPlace)]) {
                // The entry is searched as it stands, so the address keeps its letter case. An
                // entry without an address adds an empty string.
                if (FoundList)
                    FoundList->append(extractUrl(entry));
                if (++NextPlace >= int(Positions.size())) {
                    Stop = true;
                    return false;
                }
            }
            return true;
        });
    } catch (const ERegExpr &) {
    }
    // A page without entries brings no position nearer, so the walk is ended.
    if (!any)
        Stop = true;
}

#pragma once
// Reading search-engine result pages.
//
// TRetPage walks the result pages of one query: the first address comes
// from the engine's query template (base address, path template with "@@@"
// for the query, next-page expression, joined by the three characters
// quote, comma, quote), then each page's next-page link. Pages come from the
// owner's fetch method or, when a complete copy was stored today, from the
// page cache; each page goes to the owner's page method.
//
//   TRetPage reader(engineName);
//   reader.OnFetch = [&](TRetPage *, const QString &url, QString &text) { text = get(url); };
//   reader.OnPage = [&](TRetPage *, const QString &text, bool &stop, int index) { ... };
//   reader.CollectResults("car parts", searchUrl);
//
// TRancAnaliser cuts one page into entries with the engine's entry
// expression (each entry runs from the end of one match to the start of the
// next) and records the entries that link to the site.
//
// Work is linear in the page: entries are walked by offsets, one search of
// the expression per entry. Pages are matched as UTF-8 bytes (Utf8Page) by
// expressions compiled once per process (PageRegex); a page given as text
// is turned into UTF-8 once. Query words are UTF-8 in the address. Both
// classes belong to one thread at a time; the cache folder setting is
// process-wide and may be set from any thread.

#include "tools/searchengine/PageRegex.h"
#include "tools/searchengine/SiteScan.h"
#include "tools/searchengine/Utf8Page.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <string>
#include <vector>

// The cache folder of the result pages; empty (no cache) until a tool sets it.
void SetResultCacheFolder(const QString &Folder);
QString ResultCacheFolder();

// The query words as they go into an address: words split at blanks (empty
// ones skipped), every byte of a word's UTF-8 form that is not "+", ".",
// "A".."Z" or "a".."z" written "%XX" (upper-case hex), words joined by "+".
QString EncodeQuery(const QString &Words);
// One name part of a cache file: "+" -> "-", "/" -> "_", "\" -> "=",
// "A".."Z" -> "^" and the letter, "a".."z" unchanged, any other character its
// decimal code and a blank.
QString EncodeCacheName(const QString &Text);

// The separator of query templates and entry masks.
inline const QString kTemplateSeparator = QStringLiteral("\",\"");

class TRetPage
{
public:
    using TFetchMethod = std::function<void(TRetPage *Reader, const QString &Address, QString &Text)>;
    using TPageMethod = std::function<void(TRetPage *Reader, const QString &Text, bool &Stop, int PageIndex)>;

    explicit TRetPage(const QString &EngineName);

    // The walk: at most PageLimit + 1 pages; it ends when the page method
    // sets Stop, when a page has no next-page link, or when there is no
    // next address. Without a page method nothing is fetched.
    void CollectResults(const QString &QueryWords, const QString &QueryTemplate);

    // Splits Template into BaseAddress, the path template and
    // NextPageExpression; FirstAddress is empty unless there are exactly two
    // separators.
    void ParseTemplate(const QString &Template, const QString &EncodedQuery, QString &FirstAddress);
    // The address of the page after Text: BaseAddress + the expression's first
    // group ("&amp;" as "&", blanks as "%20"). Empty with Found false when the
    // expression does not match; empty with Found true when there is no
    // expression or no text.
    QString NextPageAddress(const QString &Text, bool &Found) const;
    QString NextPageAddress(const Utf8Page &Page, bool &Found) const;
    // The cache file of a page of the encoded query.
    QString CacheFileName(const QString &EncodedQuery, int Index) const;
    // Today's copy of the page, or empty (an older copy is deleted).
    QString ReadCache(const QString &EncodedQuery, int Index) const;
    // Writes the page text; failures are ignored.
    void WriteCache(const QString &EncodedQuery, int Index, const QString &Text) const;

    QString EngineName;
    int PageIndex = 0;
    int PageLimit = 1000;
    QString BaseAddress;
    QString NextPageExpression;
    bool Stop = false;
    QString EncodedQuery;
    QString PageAddress;
    QString PageText;
    // Set by the page method when the page is no result page (a check for
    // robots): it never enters the cache, and a cached copy is deleted.
    bool PageRejected = false;
    // Pages of this walk that came from today's cache.
    int CachedPages = 0;
    TPageMethod OnPage;
    TFetchMethod OnFetch;

private:
    mutable Utf8Page m_text;  // the last page given as text, as UTF-8
    mutable PageRegexSlot m_nextExpression;
};

class TRancAnaliser
{
public:
    TRancAnaliser() = default;

    // Site := the text without any "http://".
    void SetSite(const QString &Site);
    // The page as UTF-8 bytes (no conversion): read while PageText is null,
    // and SetPage makes it null; a text assigned to PageText is read instead.
    void SetPage(const Utf8Page &Page);
    QString Site() const { return FSite; }

    // Reads the entries of the page (PageText, or the bytes SetPage gave).
    // Total: entries of the earlier pages.
    // A line "position,page,address" goes to FoundList (when given) for every
    // entry whose address holds the site right after its scheme (or at its
    // start), once per line (letter case ignored). EntriesOnPage: the entries
    // read. Answers the position of the site's first entry when FirstFind is
    // set (0 otherwise, or when none).
    int FindSiteEntries(int &PageIndex, int &Total, bool &Stop, QStringList *FoundList, int &EntriesOnPage);
    // The first address in Text ("http://" put before one without scheme);
    // empty when none.
    static QString ExtractUrl(const QString &Text);
    // Matches of the entry expression in the page.
    int CountEntries() const;
    // "1,5,10": one element per piece; at the first piece that is not a number
    // the rest stay 0 and the array is left unsorted; otherwise sorted.
    void ParsePositions(const QString &Text);
    QString FormatPositions() const;
    // Takes the address of the entries whose running numbers are the wanted
    // places. EntryCount goes on across pages; NextPlace indexes Positions.
    void ExtractAtPositions(int &EntryCount, int &NextPlace, bool &Stop, QStringList *FoundList);

    QString PageText;
    QString EntryExpression;
    bool FirstFind = false;
    int Position = 0;
    int Cap = 0;
    std::vector<int> Positions;

    // The address of one entry for the site (see FindSiteEntries).
    QString EntryAddress(QStringView Entry) const;

private:
    // The page being read as UTF-8: PageText's, converted once per text.
    const Utf8Page &page() const;
    // Calls Visit(entry, offset) for every entry of the page (byte views and
    // offsets) until it answers false.
    template<typename Visit>
    void walkEntries(Visit visit) const;
    // EntryAddress of an entry's bytes with "http://" put in at byte
    // InsertAt (none when negative).
    QString entryAddress(QByteArrayView Entry, qsizetype InsertAt) const;
    // EntryAddress of lower-cased UTF-8 text; strips the markup in place.
    QString loweredEntryAddress(QByteArray &Text) const;

    QString FSite;
    std::u16string m_siteFolded;  // the site's UTF-16 units, letter case folded
    mutable Utf8Page m_page;
    mutable QString m_pageFrom;   // the PageText that m_page was made of
    mutable bool m_pageFromBytes = false; // m_page came from SetPage
    mutable std::vector<SiteOccurrence> m_hits;
    mutable std::vector<qsizetype> m_starts;  // matches of a plain entry expression
    mutable PageRegexSlot m_entryExpression;
    mutable QByteArray m_work;
};

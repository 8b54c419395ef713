#pragma once
// What the local search-engine stand-in serves, read from a scenario file:
// its engines with their result-page styles, the test sites at chosen
// positions, per-query result counts, link-popularity figures, directory
// listings and the failures to play per engine and query.
//
// The file is plain text: "# comment" lines, "[section]" lines that start a
// record, and "key = value" lines inside a record. Every record of the same
// section name is one more entry (several [place] records, ...):
//
//   [engine]  key, name, style (list | table | div | bare), per_page,
//             results, total, linkpop, confirm, accept (yes | no), head (yes | no),
//             delay_ms (each result and link page is answered after it)
//   [place]   engine, query, position, url, title
//   [query]   engine, query, results, total
//   [linkpop] engine, host, count
//   [listing] host, title, description, category
//   [fail]    engine, query, kind (search | links | submit | *), page, mode,
//             status, seconds, times
//
// "engine" names an engine by key or name (letter case ignored) or is "*";
// "query" is compared without regard to case or runs of blanks, or is "*".
// Failure modes: a status code from 400 to 599, "stall" (answer after
// `seconds`), "drop" (close without an answer), "truncated" (an HTML page
// without "</html>"), "redirect" (one relative 302, then the page),
// "redirect-loop" (relative 302s without end), "captcha" (a page that
// matches no engine expression). "page" is a 0-based result-page index or
// "*"; "times" is how many matching requests fail before the rule stops
// applying (-1 or absent: all).
//
// Parsing is bounded: a file above 4 MiB, an unknown section or key, or a
// value out of range is an error naming the line.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

namespace zb::testing::searchengine {

enum class PageStyle { List, Table, Div, Bare };

struct EngineScenario
{
    QString key;   // the first path segment of the engine's addresses
    QString name;  // the engine's name in the engine database
    PageStyle style = PageStyle::List;
    int perPage = 10;
    int results = 1000;  // entries a query has, unless a [query] record says otherwise
    qint64 total = -1;   // the total-results figure shown; -1: derived from the query
    qint64 linkPop = -1; // link-popularity figure of a host without [linkpop]; -1: derived
    QString confirm;     // the text of an accepted submission's answer
    bool accept = true;  // submissions are answered with the confirm text
    bool head = true;    // answers to submissions carry a <head> element
    int delayMs = 0;     // result and link pages wait this long, so that queries overlap
};

struct Placement
{
    QString engine;
    QString query;
    int position = 0;
    QString url;
    QString title;
};

struct QueryRule
{
    QString engine;
    QString query;
    int results = -1;
    qint64 total = -1;
};

struct LinkPopRule
{
    QString engine;
    QString host;
    qint64 count = 0;
};

struct Listing
{
    QString host;
    QString title;
    QString description;
    QString category;
};

enum class RequestKind { Any, Search, Links, Submit };

enum class FailMode { Status, Stall, Drop, Truncated, Redirect, RedirectLoop, Captcha };

struct FailRule
{
    QString engine;
    QString query;
    RequestKind kind = RequestKind::Any;
    int page = -1;  // -1: every page
    FailMode mode = FailMode::Status;
    int status = 0;
    int seconds = 60;
    int times = -1;
};

class Scenario
{
public:
    // Empty on success; otherwise "line N: what".
    static QString parse(const QByteArray &text, Scenario &out);
    // The file's error, or one of parse's.
    static QString load(const QString &fileName, Scenario &out);

    QList<EngineScenario> engines;
    QList<Placement> placements;
    QList<QueryRule> queries;
    QList<LinkPopRule> linkPops;
    QList<Listing> listings;
    QList<FailRule> failures;

    // By key or name, letter case ignored; null when unknown.
    const EngineScenario *engine(const QString &keyOrName) const;
    // The test sites placed for the query: position -> placement (a rule for
    // this query wins over a "*" rule at the same position).
    QMap<int, Placement> placed(const EngineScenario &engine, const QString &query) const;
    int results(const EngineScenario &engine, const QString &query) const;
    qint64 total(const EngineScenario &engine, const QString &query) const;
    qint64 linkPop(const EngineScenario &engine, const QString &host) const;

    // Both helpers used by the rules' matching.
    static bool engineMatches(const QString &pattern, const EngineScenario &engine);
    static bool queryMatches(const QString &pattern, const QString &query);
    static QString normalisedQuery(const QString &query);
};

// A stable 32-bit hash (FNV-1a over UTF-8) for figures derived from texts.
quint32 stableHash(const QString &text);

} // namespace zb::testing::searchengine

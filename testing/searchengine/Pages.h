#pragma once
// The pages the search-engine stand-in serves, one markup per engine style.
// The engine database's expressions (data/searchengines) are written for
// exactly these markups:
//
//   style  entries start with        region (start / end)           next page link                    total text
//   list   <li class="hit">          <!-- results --> / <!-- /results -->  <a class="next" href="...">Next</a>   of about <b>1,234</b>
//   table  <td class="n">7.</td>     <table class="results"> / </table>     <a href="...">Next &gt;&gt;</a>       Web pages 1-20 of 1,234 for
//   div    <div class="g">           <div id="res"> / <!--/res-->           <a id="pnnext" href="...">Next</a>    About 1.234 results
//   bare   <p class="result">        (none: the whole page)                 <a href="...">more results</a>        of 1234 pages
//
// Next-page links are paths ("/finder/search?q=seo+tools&amp;p=1"): the
// reader puts them after the engine's base address. The "div" style shows
// each entry's address without its scheme before the link. Positions are
// 1-based and run on across pages; page k (0-based) holds positions
// k * perPage + 1 up to (k + 1) * perPage.

#include "testing/searchengine/Scenario.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace zb::testing::searchengine {

struct ResultEntry
{
    int position = 0;
    QString url;
    QString title;
    QString snippet;
};

struct ResultPage
{
    const EngineScenario *engine = nullptr;
    QString query;
    QString path;      // the page's path without its query ("/finder/search")
    int pageIndex = 0;
    int perPage = 10;
    int num = 0;       // a "num" parameter of the request, carried into the next link
    int results = 0;   // entries the query has in all
    qint64 total = 0;  // the figure shown as the total
    QList<ResultEntry> entries;
    bool hasNext = false;
};

// The page's entries from the scenario: the placed test sites, invented
// addresses elsewhere.
ResultPage buildResultPage(const Scenario &scenario, const EngineScenario &engine, const QString &path,
                           const QString &query, int pageIndex, int num);
QByteArray renderResultPage(const ResultPage &page);
// A 200 page that asks the visitor to prove being human: no region marker,
// entry, next link or total of any style.
QByteArray renderCaptchaPage(const EngineScenario &engine);
QByteArray renderHomePage(const EngineScenario &engine);
// The engine's "add your site" page, whose form posts to its submit address.
QByteArray renderAddPage(const EngineScenario &engine);
QByteArray renderSubmissionAnswer(const EngineScenario &engine, bool accepted, const QString &url);
// Directory search for a host: the categories from firstCategory and the
// sites from firstSite (1-based; 0 leaves that block out).
QByteArray renderDirectoryPage(const Scenario &scenario, const QString &host, int firstCategory, int firstSite);
QByteArray renderErrorPage(int status, const QByteArray &reason);

// The query as result-page links carry it: UTF-8, blanks as "+", every other
// byte but letters, digits, "-", "." and "_" percent-encoded.
QByteArray encodeQueryValue(const QString &text);
// "1234567" with a separator every three digits.
QString groupedNumber(qint64 value, QChar separator);

inline constexpr int kDirectoryPageSize = 20;

} // namespace zb::testing::searchengine

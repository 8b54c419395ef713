#include "testing/searchengine/Pages.h"

#include <QtCore/QUrl>

namespace zb::testing::searchengine {

namespace {

// Double quotes are escaped too, so the result also fits inside the quoted attribute values below.
QString esc(const QString &text) { return text.toHtmlEscaped(); }

// The filler function picks from these lists by hash modulo the list size, so adding, removing or
// reordering an entry changes the invented addresses and titles.
const char *const kWords[] = {"amber",  "birch",  "cobalt", "delta",  "ember", "fjord",  "garnet", "harbor",
                              "indigo", "juniper", "kestrel", "lumen", "maple", "nectar", "onyx",   "pebble",
                              "quartz", "raven",  "saffron", "tundra", "umber", "violet", "willow", "zephyr"};
const char *const kZones[] = {"test", "web.test", "shop.test", "info.test"};

// An invented entry: an address no test site's address is part of, and
// no other entry of the same query has.
ResultEntry filler(const EngineScenario &engine, const QString &query, int position)
{
    // The bars keep neighbouring parts from running together: without them the query "top" at
    // position 15 and "top1" at position 5 would hash the same text. Normalising the query gives
    // "SEO  Tools" and "seo tools" the same addresses.
    const quint32 h = stableHash(engine.key + QLatin1Char('|') + Scenario::normalisedQuery(query) + QLatin1Char('|')
                                 + QString::number(position));
    const QString word = QLatin1String(kWords[h % std::size(kWords)]);
    const QString host = QStringLiteral("www.%1%2.%3").arg(word).arg(h % 997).arg(QLatin1String(kZones[(h >> 12) % std::size(kZones)]));
    // The position in the path keeps the addresses of one query apart.
    const QString path = (h >> 20) % 3 == 0 ? QStringLiteral("/%1/").arg(position)
                                            : QStringLiteral("/%1-%2.html").arg(word).arg(position);
    ResultEntry e;
    e.position = position;
    e.url = QStringLiteral("http://") + host + path;
    // The query goes in last, so a "%1" typed in it is not taken for a placeholder.
    e.title = QStringLiteral("%1 %2: %3").arg(word.at(0).toUpper() + word.mid(1)).arg(h % 997).arg(query);
    return e;
}

// The result is finished markup with the query already escaped. The renderers therefore insert
// snippets as they are, while an entry's url and title are raw text that they must escape.
QString snippetFor(const QString &query, int position)
{
    return QStringLiteral("Entry %1 about <b>%2</b>, with more on the subject.").arg(position).arg(esc(query));
}

// Page 0 of "/finder/search" for "seo tools" with num 20 gives
// "/finder/search?q=seo+tools&amp;p=1&amp;num=20", or plain "&" when escapeAmpersand is false. The
// query is encoded first, so an "&" inside it cannot start a new parameter.
QString nextHref(const ResultPage &page, bool escapeAmpersand)
{
    const QString amp = escapeAmpersand ? QStringLiteral("&amp;") : QStringLiteral("&");
    QString href = page.path + QStringLiteral("?q=") + QString::fromLatin1(encodeQueryValue(page.query)) + amp
        + QStringLiteral("p=") + QString::number(page.pageIndex + 1);
    // A num of 0 means the request set no page size, and the link then leaves it out so that the
    // engine's own perPage stays in force.
    if (page.num > 0)
        href += amp + QStringLiteral("num=") + QString::number(page.num);
    return href;
}

// An address without "://" comes back unchanged.
QString withoutScheme(const QString &url)
{
    const qsizetype at = url.indexOf(QLatin1String("://"));
    return at < 0 ? url : url.mid(at + 3);
}

// The title is escaped here, so callers pass it raw; the body must already be markup.
QByteArray page(const QString &title, const QString &body)
{
    return (QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") + esc(title)
            + QStringLiteral("</title></head>\n<body>\n") + body + QStringLiteral("</body></html>\n"))
        .toUtf8();
}

// The engine key goes in unescaped because Scenario::parse accepts just lower-case letters, digits
// and hyphens in it. The same holds for the other pages that print the key.
QString searchForm(const EngineScenario &engine, const QString &query)
{
    return QStringLiteral("<form action=\"/%1/search\"><input name=\"q\" value=\"%2\"><input type=\"submit\" value=\"Search\"></form>\n")
        .arg(engine.key, esc(query));
}

} // namespace

// Blanks are exempted from the encoding and then turned into "+". A "+" in the text has become
// "%2B" by then, so the two stay distinct: "c++ faq" gives "c%2B%2B+faq".
QByteArray encodeQueryValue(const QString &text)
{
    return text.toUtf8().toPercentEncoding(" ").replace(' ', '+');
}

// Works from the right, so an inserted separator does not shift the places still to come: 1234567
// becomes "1234,567" at i = 4 and "1,234,567" at i = 1. Up to three digits stay as they are.
QString groupedNumber(qint64 value, QChar separator)
{
    QString digits = QString::number(value);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, separator);
    return digits;
}

ResultPage buildResultPage(const Scenario &scenario, const EngineScenario &engine, const QString &path,
                           const QString &query, int pageIndex, int num)
{
    ResultPage p;
    // The page keeps a pointer to the caller's engine, which must live until the page has been
    // rendered.
    p.engine = &engine;
    p.query = query;
    p.path = path;
    p.pageIndex = pageIndex;
    p.num = num;
    // A positive num from the request replaces the engine's page size, for the slice below as well
    // as for the numbering.
    p.perPage = num > 0 ? num : engine.perPage;
    p.results = scenario.results(engine, query);
    p.total = scenario.total(engine, query);
    const QMap<int, Placement> placed = scenario.placed(engine, query);
    // With 10 entries per page and 15 results, page 1 covers first = 11 to last = 15. Page 5
    // starts at 51 while last stays 15, so the loop does not run and the page has no entries. The
    // 64-bit product keeps a large page index from overflowing.
    const qint64 first = qint64(pageIndex) * p.perPage + 1;
    const qint64 last = qMin<qint64>(first + p.perPage - 1, p.results);
    for (qint64 pos = first; pos <= last; ++pos) {
        const auto it = placed.find(int(pos));
        ResultEntry e;
        if (it != placed.end()) {
            e.position = int(pos);
            e.url = it->url;
            // A placement without a title shows its address instead, so that the link has some
            // text.
            e.title = it->title.isEmpty() ? withoutScheme(it->url) : it->title;
        } else {
            e = filler(engine, query, int(pos));
        }
        e.snippet = snippetFor(query, int(pos));
        p.entries.append(e);
    }
    // Paging follows the number of entries, not the displayed total: with 15 results and a total
    // of 1234 the links still end at position 15.
    p.hasNext = last < p.results;
    return p;
}

// The body grows by finished pieces, and text from outside enters each piece in its last arg call.
// A percent sign in a query, title or link is thus not read as a placeholder.
QByteArray renderResultPage(const ResultPage &p)
{
    const EngineScenario &engine = *p.engine;
    // A page without entries reports the range 0 to 0.
    const int first = p.entries.isEmpty() ? 0 : p.entries.first().position;
    const int last = p.entries.isEmpty() ? 0 : p.entries.last().position;
    QString body = searchForm(engine, p.query);
    switch (engine.style) {
    case PageStyle::List:
        body += QStringLiteral("<p class=\"stats\">Results <b>%1</b> - <b>%2</b> of about <b>%3</b> for <b>%4</b>.</p>\n"
                               "<!-- results -->\n<ol start=\"%1\">\n")
                    .arg(first)
                    .arg(last)
                    .arg(groupedNumber(p.total, QLatin1Char(',')), esc(p.query));
        for (const ResultEntry &e : p.entries)
            body += QStringLiteral("<li class=\"hit\"><a href=\"%1\">%2</a><br>%3<br><span class=\"url\">%4</span></li>\n")
                        .arg(esc(e.url), esc(e.title), e.snippet, esc(withoutScheme(e.url)));
        body += QStringLiteral("</ol>\n<!-- /results -->\n");
        if (p.hasNext)
            body += QStringLiteral("<p class=\"nav\"><a class=\"next\" href=\"%1\">Next</a></p>\n").arg(nextHref(p, true));
        break;
    case PageStyle::Table:
        body += QStringLiteral("<div class=\"summary\">Web pages %1-%2 of %3 for &quot;%4&quot;</div>\n<table class=\"results\">\n")
                    .arg(first)
                    .arg(last)
                    .arg(groupedNumber(p.total, QLatin1Char(',')), esc(p.query));
        for (const ResultEntry &e : p.entries)
            body += QStringLiteral("<tr><td class=\"n\">%1.</td><td><a href=\"%2\">%3</a><br>%4<br><font color=\"green\">%5</font></td></tr>\n")
                        .arg(e.position)
                        .arg(esc(e.url), esc(e.title), e.snippet, esc(withoutScheme(e.url)));
        body += QStringLiteral("</table>\n");
        if (p.hasNext)
            body += QStringLiteral("<p><a href=\"%1\">Next &gt;&gt;</a></p>\n").arg(nextHref(p, true));
        break;
    // This markup prints neither the range nor the positions, so an entry's place shows just in
    // its order. The total is grouped with dots.
    case PageStyle::Div:
        body += QStringLiteral("<div id=\"stats\">About %1 results</div>\n<div id=\"res\">\n")
                    .arg(groupedNumber(p.total, QLatin1Char('.')));
        for (const ResultEntry &e : p.entries)
            body += QStringLiteral("<div class=\"g\"><h3>%1</h3><cite>%2</cite><div class=\"s\">%3</div><a class=\"open\" href=\"%4\">Open</a></div>\n")
                        .arg(esc(e.title), esc(withoutScheme(e.url)), e.snippet, esc(e.url));
        body += QStringLiteral("</div><!--/res-->\n");
        if (p.hasNext)
            body += QStringLiteral("<a id=\"pnnext\" href=\"%1\">Next</a>\n").arg(nextHref(p, true));
        break;
    // The plain variant: an ungrouped total, no address line under the entries, and a next link
    // with a bare "&".
    case PageStyle::Bare:
        body += QStringLiteral("<p>Showing %1 to %2 of %3 pages</p>\n").arg(first).arg(last).arg(p.total);
        for (const ResultEntry &e : p.entries)
            body += QStringLiteral("<p class=\"result\">%1. <a href=\"%2\">%3</a> %4</p>\n")
                        .arg(e.position)
                        .arg(esc(e.url), esc(e.title), e.snippet);
        if (p.hasNext)
            body += QStringLiteral("<p><a href=\"%1\">more results</a></p>\n").arg(nextHref(p, false));
        break;
    }
    return page(engine.name + QStringLiteral(": ") + p.query, body);
}

QByteArray renderCaptchaPage(const EngineScenario &engine)
{
    return page(engine.name,
                QStringLiteral("<h1>Our systems have detected unusual traffic</h1>\n"
                               "<p>Please type the characters you see to continue.</p>\n"
                               "<form action=\"/%1/sorry\" method=\"post\"><img src=\"/%1/sorry.png\" alt=\"\">"
                               "<input name=\"captcha\"><input type=\"submit\" value=\"Continue\"></form>\n")
                    .arg(engine.key));
}

QByteArray renderHomePage(const EngineScenario &engine)
{
    return page(engine.name, QStringLiteral("<h1>%1</h1>\n").arg(esc(engine.name)) + searchForm(engine, {})
                                 + QStringLiteral("<p><a href=\"/%1/add\">Add your site</a></p>\n").arg(engine.key));
}

QByteArray renderAddPage(const EngineScenario &engine)
{
    return page(engine.name + QStringLiteral(": add your site"),
                QStringLiteral("<h1>Add your site to %1</h1>\n<form action=\"/%2/submit\" method=\"post\">"
                               "<input name=\"url\"><input name=\"email\"><input type=\"submit\" value=\"Add\"></form>\n")
                    .arg(esc(engine.name), engine.key));
}

// The address is echoed back on acceptance alone; a refusal has a fixed text.
QByteArray renderSubmissionAnswer(const EngineScenario &engine, bool accepted, const QString &url)
{
    const QString text = accepted ? QStringLiteral("<h1>%1</h1>\n<p>%2 will be visited soon.</p>\n")
                                        .arg(esc(engine.confirm), esc(url))
                                  : QStringLiteral("<h1>Your submission could not be processed.</h1>\n"
                                                   "<p>Please try again later.</p>\n");
    if (engine.head)
        return page(engine.name + QStringLiteral(": submission"), text);
    // Some engines answer without a head element.
    return (QStringLiteral("<html><body>\n") + text + QStringLiteral("</body></html>\n")).toUtf8();
}

QByteArray renderDirectoryPage(const Scenario &scenario, const QString &host, int firstCategory, int firstSite)
{
    QList<const Listing *> sites;
    QStringList categories;
    const QString bare = host.startsWith(QLatin1String("www.")) ? host.mid(4) : host;
    for (const Listing &l : scenario.listings) {
        const QString h = l.host.startsWith(QLatin1String("www.")) ? l.host.mid(4) : l.host;
        if (h.compare(bare, Qt::CaseInsensitive) != 0)
            continue;
        // These pointers refer into scenario.listings, which must stay unchanged until the page is
        // built.
        sites.append(&l);
        if (!l.category.isEmpty() && !categories.contains(l.category))
            categories.append(l.category);
    }
    QString body = QStringLiteral("<h1>Directory search: %1</h1>\n").arg(esc(host));
    // Both ends are 1-based and inclusive: with 45 sites, starting at 21 gives 21 to 40 and
    // starting at 41 gives 41 to 45.
    auto range = [](int from, qsizetype count) {
        const int last = int(qMin<qsizetype>(from + kDirectoryPageSize - 1, count));
        return std::pair<int, int>{from, last};
    };
    if (firstCategory > 0) {
        const auto [from, last] = range(firstCategory, categories.size());
        // With no categories, from = 1 and last = 0; the smaller of the two is printed, so the
        // line reads "0-0 of 0" and the loop adds nothing.
        body += QStringLiteral("<!--categories-->\n<p class=\"count\">Categories %1-%2 of %3</p>\n<ul>\n")
                    .arg(qMin(from, last))
                    .arg(last)
                    .arg(categories.size());
        for (int i = from; i <= last; ++i)
            body += QStringLiteral("<li class=\"cat\"><a href=\"/dir/category/%1\">%2</a></li>\n")
                        .arg(i)
                        .arg(esc(categories[i - 1]));
        body += QStringLiteral("</ul>\n");
    }
    if (firstSite > 0) {
        const auto [from, last] = range(firstSite, sites.size());
        body += QStringLiteral("<!--sites-->\n<p class=\"count\">Sites %1-%2 of %3</p>\n<ul>\n")
                    .arg(qMin(from, last))
                    .arg(last)
                    .arg(sites.size());
        for (int i = from; i <= last; ++i) {
            const Listing &l = *sites[i - 1];
            body += QStringLiteral("<li class=\"site\"><a href=\"http://%1/\">%2</a> - %3</li>\n")
                        .arg(esc(l.host), esc(l.title), esc(l.description));
        }
        body += QStringLiteral("</ul>\n");
    }
    body += QStringLiteral("<!--end-->\n");
    return page(QStringLiteral("Directory search: ") + host, body);
}

QByteArray renderErrorPage(int status, const QByteArray &reason)
{
    const QString title = QString::number(status) + QLatin1Char(' ') + QString::fromLatin1(reason);
    return page(title, QStringLiteral("<h1>%1</h1>\n").arg(esc(title)));
}

} // namespace zb::testing::searchengine

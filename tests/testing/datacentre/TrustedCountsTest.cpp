// Figures a web master can trust: a generated access log (LogGenerator.h)
// imported through the admin verb gives, report by report, period by period
// and for each counting kind, what a counter written here from the
// generator's own knowledge computes: crawlers and robot files apart, visits
// split at 30 minutes and counted where they start, phrases only from the
// engines of the engine database and of the web (the installed list, read
// by the counter on its own). Also: the import's summary and its resumption,
// an import that waits for a writer, days after today, and "searchq" kept
// within the session's account.
#include "testing/datacentre/Admin.h"
#include "testing/datacentre/AgentRules.h"
#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/StatisticsPacket.h"
#include "testing/datacentre/StatisticsStore.h"
#include "testing/datacentre/Store.h"
#include "tests/testing/datacentre/DataCentreSupport.h"
#include "tests/testing/datacentre/LogGenerator.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <httplib.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <map>

#include <future>
#include <thread>

using namespace zb::testing;
using namespace zb::testing::logs;

namespace {

// ---- the independent counter

struct CountedView
{
    // Seconds since 1970 in UTC, the unit utc() gives for the period bounds, so the two compare
    // directly.
    qint64 time;
    QString visitor;
    // Numbered from 1 across all visitors, not per visitor, so the number alone identifies a visit
    // in the sets of expected().
    qint64 visit;
    // True for the first view of a visit. A visit is counted at this view alone, which is why its
    // later views may fall in an hour or a day that gets no visit.
    bool starts;
    QString page, referrer, browser, system;
};

struct Counted
{
    // Grouped by visitor, not in the order of time. expected() sorts a copy before it relies on
    // the order.
    QList<CountedView> views;
    QList<std::pair<qint64, QString>> robots; // time, visitor
};

// The query is cut off before a path is compared, so "/a.css?v=2" is judged as "/a.css" and
// "/list?page=1" and "/list?page=2" are one page. Percent codes are left as they stand.
QString pathOf(const QByteArray &target)
{
    QByteArray p = target;
    const qsizetype cut = p.indexOf('?');
    if (cut >= 0)
        p.truncate(cut);
    return QString::fromUtf8(p);
}

// Exact, case-sensitive names at the root of the site; below "/.well-known/" any file matches.
// Asking for one of these puts the request among the robots even when the agent is a person's
// browser.
bool robotFile(const QString &path)
{
    static const QSet<QString> files = {QStringLiteral("/robots.txt"), QStringLiteral("/sitemap.xml"),
                                        QStringLiteral("/sitemap_index.xml"), QStringLiteral("/favicon.ico"),
                                        QStringLiteral("/ads.txt")};
    return files.contains(path) || path.startsWith(QLatin1String("/.well-known/"));
}

// Files that a page pulls in are not views. The ending is compared in lower case, so "/Logo.PNG"
// is left out as well. The path must come from pathOf(), since a query behind the name would hide
// the ending.
bool furniture(const QString &path)
{
    const QString lower = path.toLower();
    for (const char *type : {".css", ".js", ".png", ".jpg", ".gif", ".ico", ".svg"}) {
        if (lower.endsWith(QLatin1String(type)))
            return true;
    }
    return false;
}

// Sorts the log's lines into page views, robot requests and lines left out, then cuts each
// visitor's views into visits. The views of one visitor must come in order of time, because gaps
// are measured between neighbours in the list; callers therefore pass the whole log in its
// original order, whatever order it was imported in.
Counted count(const QList<Line> &lines)
{
    Counted c;
    QMap<QString, QList<CountedView>> byVisitor;
    for (const Line &l : lines) {
        // A line given as raw text is dropped before any other field of it is read, so it is
        // neither a view nor a robot request.
        if (!l.raw.isEmpty())
            continue;
        const QString path = pathOf(l.target);
        // A visitor is the address and the full agent text together: two browsers behind one
        // address are two visitors. The tab keeps the two parts distinct.
        const QString visitor = QString::fromLatin1(l.address) + QLatin1Char('\t') + QLatin1String(l.agent->text);
        // Tested before method, status and file type, so a crawler's request for a missing page or
        // a picture still counts as a robot request. The import's "crawlers" figure is compared
        // with the length of this list.
        if (l.agent->crawler || robotFile(path)) {
            c.robots.append({l.time, visitor});
            continue;
        }
        // A view needs a GET answered with 200 to 299, or with 304, where the visitor saw the page
        // from the cache. A redirect such as 301 is no view.
        if (l.method != "GET" || furniture(path) || !((l.status >= 200 && l.status < 300) || l.status == 304))
            continue;
        // Visit number and start flag are placeholders until the second loop sets them. The log's
        // "-" for no referrer becomes an empty string, which later gives no host and no engine.
        byVisitor[visitor].append({l.time, visitor, 0, false, path,
                                   l.referrer == "-" ? QString() : QString::fromLatin1(l.referrer),
                                   QLatin1String(l.agent->browser), QLatin1String(l.agent->system)});
    }
    // Not reset between visitors, which keeps visit numbers unique over the whole log.
    qint64 visits = 0;
    for (auto &list : byVisitor) {
        // Far enough back that a visitor's first view always starts a visit. Half of the minimum
        // is used because subtracting the minimum itself would overflow.
        qint64 last = std::numeric_limits<qint64>::min() / 2;
        for (CountedView &v : list) {
            // The gap is measured from the previous view, not from the start of the visit, so a
            // visit can last for hours. For views at 09:00:00, 09:29:59, 09:59:59 and 10:30:00 the
            // gaps are 1799, 1800 and 1801 seconds: the second view joins the first, the third and
            // fourth each start a visit.
            v.starts = v.time - last >= 30 * 60;
            if (v.starts)
                ++visits;
            v.visit = visits;
            last = v.time;
            c.views.append(v);
        }
    }
    return c;
}

struct Engine
{
    QString name, phrase;
};

// The web's engines as the installed list (ruby-referer-parser's
// referers.yml) names them, read here on its own: host -> (path, engine
// name, query fields).
struct ListedDomain
{
    // Empty when the list names a bare host; otherwise it begins with a slash, as in "/search".
    std::string path;
    std::string name;
    std::vector<std::string> fields;
};

// Reads the list once, on the first call, and keeps it for the life of the process, so pointers
// into the map stay valid. Without an installed list the map is empty, and
// expectEveryReportMatches() stops on that.
const std::map<std::string, std::vector<ListedDomain>> &webEngines()
{
    static const std::map<std::string, std::vector<ListedDomain>> engines = [] {
        std::map<std::string, std::vector<ListedDomain>> out;
        const QDir gems(QStringLiteral("/usr/share/rubygems-integration/all/gems"));
        // Entries come sorted by name; when several are installed the last one is read.
        const QStringList found = gems.entryList({QStringLiteral("referer-parser-*")}, QDir::Dirs);
        if (found.isEmpty())
            return out;
        const YAML::Node root =
            YAML::LoadFile(gems.filePath(found.last() + QStringLiteral("/data/referers.yml")).toStdString());
        for (const auto &engine : root["search"]) {
            std::vector<std::string> fields;
            for (const auto &f : engine.second["parameters"])
                fields.push_back(f.as<std::string>());
            // An engine without query fields is not entered at all, so its referrals count as
            // plain referring sites and not as "(not provided)".
            if (fields.empty())
                continue;
            for (const auto &d : engine.second["domains"]) {
                std::string domain = d.as<std::string>();
                std::transform(domain.begin(), domain.end(), domain.begin(), ::tolower);
                // A listed domain may carry a path: "example.com/search" is stored under host
                // "example.com" with path "/search". One host can thus hold several engines, told
                // apart by path.
                const size_t slash = domain.find('/');
                auto &paths = out[domain.substr(0, slash)];
                const std::string path = slash == std::string::npos ? std::string() : domain.substr(slash);
                // The list spells one engine "DuckDuckGoL"; reports name it as people do.
                std::string name = engine.first.as<std::string>();
                if (name == "DuckDuckGoL")
                    name = "DuckDuckGo";
                // The first engine to claim a host and path keeps it; a later one with the same
                // pair is ignored.
                if (std::none_of(paths.begin(), paths.end(), [&](const ListedDomain &l) { return l.path == path; }))
                    paths.push_back({path, name, fields});
            }
        }
        return out;
    }();
    return engines;
}

// Decodes one query value to bytes: "blue+widgets" gives "blue widgets" and "%C3%BC" gives the two
// UTF-8 bytes of one letter, which the caller then reads as UTF-8. A percent sign without two hex
// digits behind it, as in "50%" or "%zz", stays as text.
std::string percentDecoded(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() + 0 && std::isxdigit(uchar(text[i + 1]))
                   && std::isxdigit(uchar(text[i + 2]))) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Takes the referrer apart by hand, finds the listed engine with the longest fitting path, then
// looks for its phrase. It returns nothing when no engine fits, but an engine named "(not
// provided)" as phrase when the engine fits and the phrase is absent.
std::optional<Engine> webEngineOf(const std::string &referrer)
{
    const size_t scheme = referrer.find("://");
    // The text before "://" must be exactly "http" or "https"; an empty referrer ends here too.
    if (scheme == std::string::npos
        || (referrer.compare(0, scheme, "http") != 0 && referrer.compare(0, scheme, "https") != 0))
        return std::nullopt;
    const size_t hostAt = scheme + 3;
    const size_t hostEnd = referrer.find_first_of(":/?#", hostAt);
    std::string host = referrer.substr(hostAt, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostAt);
    const size_t pathAt = referrer.find_first_of("/?#", hostAt);
    const size_t queryAt = referrer.find('?', hostAt);
    std::string path = pathAt == std::string::npos || referrer[pathAt] != '/'
        ? std::string("/")
        : referrer.substr(pathAt, (queryAt == std::string::npos ? referrer.size() : queryAt) - pathAt);
    const std::string query = queryAt == std::string::npos ? std::string() : referrer.substr(queryAt + 1);
    // Listed domains were put in lower case with their paths, so the path must be too. The query
    // keeps its case here; the phrase is lowered at the end.
    std::transform(path.begin(), path.end(), path.begin(), ::tolower);
    const ListedDomain *best = nullptr;
    const std::string twin = host.rfind("www.", 0) == 0 ? host.substr(4) : "www." + host;
    for (const std::string &h : {host, twin}) {
        const auto it = webEngines().find(h);
        if (it == webEngines().end())
            continue;
        for (const ListedDomain &d : it->second) {
            // A listed path fits whole segments: "/search" takes "/search" and "/search/images"
            // but not "/searching".
            const bool inside = d.path.empty()
                || (path.rfind(d.path, 0) == 0 && (path.size() == d.path.size() || path[d.path.size()] == '/'));
            if (inside && (!best || d.path.size() > best->path.size()))
                best = &d;
        }
    }
    if (!best)
        return std::nullopt;
    // Fields are tried in the list's order, not the query's, and a field that is present but blank
    // is passed over: "q=&q=blue+widgets" still gives "blue widgets".
    for (const std::string &field : best->fields) {
        size_t at = 0;
        // With no further "&" the item ends at the end of the query, and the next start lies one
        // past it, which ends the loop. An empty query makes one pass and finds nothing.
        while (at <= query.size()) {
            const size_t end = std::min(query.find('&', at), query.size());
            const std::string item = query.substr(at, end - at);
            // The item must begin with the field's name and "=", so "aq=x" is not taken for "q".
            if (item.rfind(field + "=", 0) == 0) {
                const QString phrase = QString::fromStdString(percentDecoded(item.substr(field.size() + 1))).simplified();
                if (!phrase.isEmpty())
                    return Engine{QString::fromStdString(best->name), phrase.toLower()};
            }
            at = end + 1;
        }
    }
    return Engine{QString::fromStdString(best->name), QStringLiteral("(not provided)")};
}

std::optional<Engine> engineOf(const QString &referrer)
{
    const QUrl url(referrer);
    if (url.host() != QLatin1String("127.0.0.1") || url.port() != 8432)
        return webEngineOf(referrer.toStdString());
    QString query = url.query(QUrl::FullyEncoded);
    // QUrlQuery does not read "+" as a space, so it is rewritten first. The query is taken fully
    // encoded for this: a plus sign the visitor typed is still "%2B" at this point and survives.
    query.replace(QLatin1Char('+'), QLatin1String("%20"));
    const QString q = QUrlQuery(query).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).simplified().toLower();
    const QString name = url.path().startsWith(QLatin1String("/finder/")) ? QStringLiteral("Finder")
                                                                          : QStringLiteral("Googlex");
    return Engine{name, q.isEmpty() ? QStringLiteral("(not provided)") : q};
}

// Addresses and Engines are the second tables of the Referrers and Phrases reports. Entries and
// Exits have one item per visit, the others work view by view.
enum class Kind { Series, Hours, Pages, Entries, Exits, Referrers, Addresses, Phrases, Engines, Browsers, Systems };

struct Period
{
    // Sent as the request's "period" field and also used by expected() to choose the row labels of
    // a series.
    const char *name;
    // The end is the first day outside: the month of March runs from 1 March to 1 April.
    QDate first, end; // site days (UTC: the site's bias is 0)
};

// Expected rows (label -> value) and the total of one report.
struct Expected
{
    QMap<QString, qint64> rows;
    qint64 total = 0;
};

// Works out one report for one period. It gathers views, visitors and visits per row label side by
// side, then lets the counting kind pick one of them. Only views of the period make rows, but
// exits first look at the whole log to know where each visit ended.
Expected expected(const Counted &c, Kind kind, const Period &p, const QString &type)
{
    const qint64 from = utc(p.first, 0, 0), to = utc(p.end, 0, 0);
    // In time rows a visit belongs to the one row it starts in. In other reports it counts in each
    // row it touches: a visit to two pages adds 1 to both page rows and 1 to the total.
    const bool timeRows = kind == Kind::Series || kind == Kind::Hours;
    QMap<QString, QSet<QString>> visitors;
    QMap<QString, QSet<qint64>> visits;
    QMap<QString, qint64> views;
    QSet<QString> allVisitors;
    QSet<qint64> allVisits, started;
    qint64 allViews = 0;
    QList<CountedView> sorted = c.views;
    // Stable, so views of one visitor within the same second keep the log's order. That decides
    // which page is the exit, and guarantees that a visit's starting view comes before its others.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.time < b.time; });
    const QString period = QLatin1String(p.name);
    // Visits that began in the period by their first page; visits that
    // ended in it (their last view in it, wherever they began) by their last.
    struct Ends
    {
        QString visitor, first, last;
    };
    QMap<qint64, Ends> ends;
    if (kind == Kind::Exits) {
        QMap<qint64, CountedView> lastViews;
        // Each insert replaces the one before for that visit, so the latest view is what remains.
        for (const CountedView &v : sorted)
            lastViews.insert(v.visit, v);
        for (const CountedView &v : lastViews) {
            // Filtered after the last view is known. Doing it before would report a visit that
            // goes on past midnight as ending at its last page before midnight.
            if (v.time >= from && v.time < to)
                ends.insert(v.visit, {v.visitor, v.page, v.page});
        }
    }
    for (const CountedView &v : sorted) {
        if (v.time < from || v.time >= to)
            continue;
        if (v.starts)
            started.insert(v.visit);
        // False for a visit that began before the period. Its views and its visitor still count
        // here, its visit does not. The starting view was seen earlier in the loop if it lies in
        // the period at all.
        const bool ofPeriod = started.contains(v.visit);
        ++allViews;
        allVisitors.insert(v.visitor);
        if (v.starts)
            allVisits.insert(v.visit);
        const QDateTime t = QDateTime::fromSecsSinceEpoch(v.time, Qt::UTC);
        QStringList keys;
        switch (kind) {
        case Kind::Series:
            // Labels are two digits counted from 01. For 14:20 on 17 March: "15" in the day, "02"
            // in the week from the 16th, "17" in the month and "03" in the year.
            keys << QStringLiteral("%1").arg(period == QLatin1String("day")    ? t.time().hour() + 1
                                             : period == QLatin1String("year") ? t.date().month()
                                                                               : int(p.first.daysTo(t.date())) + 1,
                                             2, 10, QLatin1Char('0'));
            break;
        case Kind::Hours: keys << QStringLiteral("%1").arg(t.time().hour() + 1, 2, 10, QLatin1Char('0')); break;
        case Kind::Pages: keys << v.page; break;
        case Kind::Entries:
            if (v.starts)
                ends.insert(v.visit, {v.visitor, v.page, v.page});
            break;
        case Kind::Exits: break;
        case Kind::Referrers:
        case Kind::Addresses: {
            const QUrl url(v.referrer);
            // QUrl gives -1 when the address names no port, so the port is added only where it is
            // written out.
            const QString host = url.port() > 0 ? url.host() + QStringLiteral(":%1").arg(url.port()) : url.host();
            // Views without a referrer and those coming from the site itself make no row, yet they
            // remain in the Referrers total, which counts all views of the period.
            if (!host.isEmpty() && url.host() != QLatin1String(kSiteHost))
                keys << (kind == Kind::Referrers ? host : v.referrer);
            break;
        }
        case Kind::Phrases:
        case Kind::Engines:
            if (const auto e = engineOf(v.referrer))
                keys << (kind == Kind::Phrases ? e->phrase : e->name);
            break;
        case Kind::Browsers: keys << v.browser; break;
        case Kind::Systems: keys << v.system; break;
        }
        for (const QString &k : keys) {
            ++views[k];
            visitors[k].insert(v.visitor);
            if (timeRows ? v.starts : ofPeriod)
                visits[k].insert(v.visit);
            else
                visits[k]; // the row is there
        }
    }
    // Filled for Entries and Exits alone. Each visit adds one to its page, so under "surf" the
    // rows of these two hold visits, while the total still counts all views.
    for (auto it = ends.cbegin(); it != ends.cend(); ++it) {
        const QString k = kind == Kind::Entries ? it->first : it->last;
        ++views[k];
        visitors[k].insert(it->visitor);
        visits[k].insert(it.key());
    }
    Expected e;
    auto value = [&](const QString &k) -> qint64 {
        if (type == QLatin1String("surf"))
            return views.value(k);
        if (type == QLatin1String("visit"))
            return visits.value(k).size();
        return visitors.value(k).size();
    };
    for (auto it = views.cbegin(); it != views.cend(); ++it)
        e.rows.insert(it.key(), value(it.key()));
    // A series shows its empty slots too: each missing label gets a row with 0, and existing
    // values are put back unchanged. March gives 31 rows.
    if (kind == Kind::Series) {
        const int n = period == QLatin1String("day")    ? 24
            : period == QLatin1String("week")           ? 7
            : period == QLatin1String("month")          ? p.first.daysInMonth()
                                                        : 12;
        for (int i = 1; i <= n; ++i)
            e.rows.insert(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')),
                          e.rows.value(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'))));
    }
    if (kind == Kind::Hours) {
        for (int i = 1; i <= 24; ++i)
            e.rows.insert(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')),
                          e.rows.value(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'))));
    }
    // The second tables total their rows, so a visitor who came through two engines counts twice
    // there. In the other reports the total counts each visitor or visit once, and can be smaller
    // than the sum of the rows.
    if (kind == Kind::Engines || kind == Kind::Addresses) {
        for (qint64 v : std::as_const(e.rows))
            e.total += v;
    } else {
        // Visits are those begun in the period, for Exits as well, although the Exits rows hold
        // visits that ended in it.
        e.total = type == QLatin1String("surf") ? allViews
            : type == QLatin1String("visit")    ? allVisits.size()
                                                : allVisitors.size();
    }
    return e;
}

// ---- the data centre's answers

// label -> count of a report table; the totals row apart.
Expected tableOf(const QString &packet, const QString &label, const QString &count)
{
    const PacketTable t = readPacket(packet);
    Expected e;
    for (qsizetype i = 0; i < t.rows.size(); ++i) {
        const QString l = t.value(i, label);
        const qint64 v = t.value(i, count).toLongLong();
        // The totals row must be both last and labelled "Total"; a "Total" anywhere else is kept
        // as an ordinary row.
        if (i + 1 == t.rows.size() && l == QLatin1String("Total"))
            e.total = v;
        else
            e.rows.insert(l, v);
    }
    return e;
}

class TrustedCountsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes the test framework skip the test's body, so tests can use
        // dc without asking again.
        dc = startedDataCentre();
        ASSERT_TRUE(dc);
        ps = std::make_unique<ProjectsStore>(dc->store());
        account = addAccount(QStringLiteral("web@master.test"));
        site = addSite(account, QStringLiteral("http://one.test/"));
        session = dc->store().openSession(account);
    }

    qint64 addAccount(const QString &email)
    {
        Account a;
        a.email = email;
        a.password = QStringLiteral("pw");
        return dc->store().addAccount(a);
    }

    qint64 addSite(qint64 owner, const QString &url)
    {
        Site s;
        s.accountId = owner;
        s.folderId = ps->addFolder(owner, QStringLiteral("Sites"));
        s.url = url;
        s.statAction = 1;
        const qint64 id = ps->addSite(s);
        ps->takeAnnouncement(owner);
        return id;
    }

    // Posts one command as the desktop client would. An empty token sends no cookie at all, which
    // is how a request without a session is made. A failed request is reported and yields an empty
    // Answer, so callers can go on reading fields. The option text must already be form-encoded.
    Answer send(const QString &command, const QString &option, const QByteArray &token)
    {
        httplib::Client c("127.0.0.1", dc->port());
        httplib::Headers h;
        if (!token.isEmpty())
            h.insert({"Cookie", "Tormel=" + token.toStdString()});
        const QString fields = QStringLiteral("command=%1&client=soft&language=0409&%2").arg(command, option);
        auto res = c.Post("/service", h, fields.toStdString(), "application/x-www-form-urlencoded");
        EXPECT_TRUE(res);
        return res ? Answer::of(QByteArray::fromStdString(res->body)) : Answer();
    }

    // Always asks about the fixture's site with the fixture's session. The date may be any day of
    // the wanted period: the case day serves for its week, month and year as well.
    Answer report(int code, const QDate &date, const QString &period, const QString &type)
    {
        return send(QStringLiteral("get_stat"),
                    QStringLiteral("&id_site=%1&date_day=%2&date_month=%3&date_year=%4&id_report=%5&period=%6"
                                   "&report_type=%7&representation=usual")
                        .arg(site)
                        .arg(date.day())
                        .arg(date.month())
                        .arg(date.year())
                        .arg(code)
                        .arg(period, type),
                    session);
    }

    // Imports the lines through the admin verb; answers what it printed.
    QByteArray import(const QList<Line> &lines, qint64 into, QByteArray *errors = nullptr,
                      const QString &name = QStringLiteral("access.log"))
    {
        // Truncated on opening, so importing under a name used before replaces the file. The
        // resumption test uses this to let "access.log" grow.
        QFile log(dir.filePath(name));
        EXPECT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const Line &l : lines)
            log.write(format(l));
        // Closed before the import runs, as buffered lines might otherwise not have reached the
        // disk.
        log.close();
        QByteArray out(4096, 0), err(4096, 0);
        FILE *o = fmemopen(out.data(), out.size(), "w"), *e = fmemopen(err.data(), err.size(), "w");
        const int rc = runAdmin(dc->store(), {QStringLiteral("import-log"), log.fileName(), QString::number(into)}, o, e);
        // Closing flushes the stream into its buffer, so this has to come before either buffer is
        // read.
        std::fclose(o);
        std::fclose(e);
        EXPECT_EQ(rc, 0) << err.constData();
        if (errors)
            *errors = QByteArray(err.constData());
        // Built from the C string, so it ends at the first zero byte and leaves the buffer's
        // unused tail behind.
        return QByteArray(out.constData());
    }

    // Every report kind of the case day's day, week, month and year, for
    // every counting kind, against the independent count.
    void expectEveryReportMatches(const Counted &counted)
    {
        // The four periods around the case day. The week is Monday 16 to Sunday 22 March.
        const Period periods[] = {
            {"day", kCaseDay, kCaseDay.addDays(1)},
            {"week", QDate(2026, 3, 16), QDate(2026, 3, 23)},
            {"month", QDate(2026, 3, 1), QDate(2026, 4, 1)},
            {"year", QDate(2026, 1, 1), QDate(2027, 1, 1)},
        };
        struct ReportCase
        {
            int code;
            Kind kind;
            const char *label;
            // Marks the second table of a report's answer, found under the same field name with
            // "_sub_report_1" added. Codes 20 and 21 are therefore listed twice.
            bool sub = false;
        };
        const ReportCase reports[] = {
            {1, Kind::Series, "Period"},       {2, Kind::Hours, "Hour"},       {10, Kind::Pages, "Page"},
            {11, Kind::Entries, "Entry"},      {12, Kind::Exits, "Exit"},
            {20, Kind::Referrers, "Referrer"}, {20, Kind::Addresses, "Address", true},
            {21, Kind::Phrases, "Phrase"},     {21, Kind::Engines, "Engine", true},
            {30, Kind::Browsers, "Browser"},   {31, Kind::Systems, "System"},
        };
        const struct
        {
            // The value sent as "report_type", and the heading of the column that then holds the
            // figures.
            const char *type, *column;
        } types[] = {{"visitor", "Visitors"}, {"visit", "Visits"}, {"surf", "Views"}};
        // The log's referrals of the web's engines, as the counter reads them.
        ASSERT_FALSE(webEngines().empty()) << "the list of the web's engines is not installed (ruby-referer-parser)";
        // Makes sure the log holds a referral from each of these engines within the year. Without
        // it, two tables that both lack an engine would agree and prove nothing.
        const Expected engines = expected(counted, Kind::Engines, periods[3], QStringLiteral("surf"));
        for (const char *name : {"Google", "Bing", "Yahoo!", "Yandex", "Baidu", "Ecosia", "DuckDuckGo", "Finder"})
            EXPECT_GT(engines.rows.value(QLatin1String(name)), 0) << name;
        EXPECT_GT(expected(counted, Kind::Phrases, periods[3], QStringLiteral("surf")).rows.value(QStringLiteral("(not provided)")),
                  0);
        // Four periods, three counting kinds and eleven tables make 132 comparisons, besides
        // twelve of the Robots report.
        for (const Period &p : periods) {
            for (const auto &t : types) {
                for (const ReportCase &r : reports) {
                    const Answer a = report(r.code, kCaseDay, QLatin1String(p.name), QLatin1String(t.type));
                    const QString suffix = r.sub ? QStringLiteral("_sub_report_1") : QString();
                    const Expected got = tableOf(a[("statistic_html_table_data" + suffix).toUtf8().constData()],
                                                 QLatin1String(r.label), QLatin1String(t.column));
                    const Expected want = expected(counted, r.kind, p, QLatin1String(t.type));
                    // Compares labels as well as values, so a row too many or too few fails just
                    // as a wrong number does.
                    EXPECT_EQ(got.rows, want.rows) << "report " << r.code << (r.sub ? " sub" : "") << ", " << p.name << ", "
                                                   << t.type;
                    EXPECT_EQ(got.total, want.total) << "report " << r.code << (r.sub ? " sub" : "") << ", " << p.name
                                                     << ", " << t.type;
                }
                // Requests recorded apart: the Robots report's totals.
                const Answer a = report(32, kCaseDay, QLatin1String(p.name), QLatin1String(t.type));
                const Expected got = tableOf(a["statistic_html_table_data"], QStringLiteral("Robot"), QLatin1String(t.column));
                QSet<QString> visitors;
                qint64 requests = 0;
                for (const auto &[time, visitor] : counted.robots) {
                    if (time >= utc(p.first, 0, 0) && time < utc(p.end, 0, 0)) {
                        ++requests;
                        visitors.insert(visitor);
                    }
                }
                // Only distinct visitors are counted differently; for robots, "visit" and "surf"
                // both mean requests. The rows are not compared, because the counter keeps no
                // robot names.
                EXPECT_EQ(got.total, QLatin1String(t.type) == QLatin1String("visitor") ? visitors.size() : requests)
                    << "robots, " << p.name << ", " << t.type;
            }
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<DataCentre> dc;
    std::unique_ptr<ProjectsStore> ps;
    qint64 account = 0, site = 0;
    QByteArray session;
};

TEST_F(TrustedCountsTest, EveryReportKindMatchesAnIndependentCountForDayWeekMonthAndYear)
{
    // If the agent rules did not load, the test ends here with their own error text, before any
    // figures are compared.
    ASSERT_TRUE(AgentRules::shared().loaded()) << qPrintable(AgentRules::shared().error());
    const QList<Line> lines = generate();
    const Counted counted = count(lines);
    const QByteArray summary = import(lines, site);

    // The summary names what was left out and why.
    EXPECT_TRUE(summary.startsWith(QByteArray("lines " + QByteArray::number(lines.size()) + " views "
                                              + QByteArray::number(counted.views.size()) + " malformed 2 ")))
        << summary.constData();
    EXPECT_TRUE(summary.contains(QByteArray("crawlers " + QByteArray::number(counted.robots.size())))) << summary.constData();
    EXPECT_TRUE(summary.contains("1 with a field over 20000 characters")) << summary.constData();
    EXPECT_TRUE(summary.contains("not a page")) << summary.constData();
    EXPECT_TRUE(summary.contains("error status")) << summary.constData();

    expectEveryReportMatches(counted);
}

// The same log as rotated logs imported newest first, as a shell's
// "access.log*" names them, and a log
// interleaved in two logs imported one after the other (as two imports at
// once take turns): the same figures.
TEST_F(TrustedCountsTest, EveryReportKindMatchesTheIndependentCountWhateverOrderTheLogsComeIn)
{
    ASSERT_TRUE(AgentRules::shared().loaded()) << qPrintable(AgentRules::shared().error());
    {
        const QList<Line> lines = generate(12000);
        // The later half goes in first. A visit that spans the cut then has its end recorded
        // before its beginning, and must still come out as one visit.
        const qsizetype half = lines.size() / 2;
        import(lines.mid(half), site, nullptr, QStringLiteral("access.log"));
        import(lines.mid(0, half), site, nullptr, QStringLiteral("access.log.1"));
        expectEveryReportMatches(count(lines));
    }
    // Replaces the data centre, account, site and session, so nothing of the first part is counted
    // again. The directory for the logs stays, hence the different file names below.
    SetUp(); // a data centre of its own
    const QList<Line> lines = generate();
    QList<Line> odd, even;
    // Each log keeps its order of time, but neighbouring views of a visitor can land in different
    // logs. With odd.log alone the gaps look longer than they are; the second import has to close
    // them.
    for (qsizetype i = 0; i < lines.size(); ++i)
        (i % 2 ? odd : even).append(lines[i]);
    import(odd, site, nullptr, QStringLiteral("odd.log"));
    import(even, site, nullptr, QStringLiteral("even.log"));
    expectEveryReportMatches(count(lines));
}

// The hand-made cases one by one, where a fault shows plainly.
TEST_F(TrustedCountsTest, GapsMidnightHourEnginesAndBrowsersOfTheCaseDay)
{
    import(generate(0), site);
    // Reads one table of the case day's report; the suffix picks the second table.
    auto rows = [&](int code, const char *period, const char *type, const char *label, const char *column,
                    const QString &suffix = {}) {
        const Answer a = report(code, kCaseDay, QLatin1String(period), QLatin1String(type));
        return tableOf(a[("statistic_html_table_data" + suffix).toUtf8().constData()], QLatin1String(label),
                       QLatin1String(column));
    };
    // 29:59 joins, 30:00 and 30:01 part: of the /gap/ views at 09:00:00,
    // 09:29:59, 09:59:59 and 10:30:00 two visits start in hour 9, one in
    // hour 10 (with four others). The visit across the hour is one of 14:00,
    // the one across midnight one of the 17th: its view of the 18th counts,
    // its visit does not.
    const struct
    {
        // Row labels are the hour plus one, so "10" is 09:00 to 09:59 and "24" is the hour before
        // midnight. Row "10" has three views but two visits, since 09:29:59 joins 09:00:00.
        const char *type, *column, *row;
        qint64 value;
    } hourCases[] = {
        {"visit", "Visits", "10", 2}, {"surf", "Views", "10", 3},  {"visit", "Visits", "11", 5},
        {"visit", "Visits", "15", 1}, {"visit", "Visits", "16", 0}, {"surf", "Views", "16", 1},
        {"visit", "Visits", "24", 1}, {"surf", "Views", "24", 2},
    };
    for (const auto &c : hourCases) {
        const Expected hours = rows(1, "day", c.type, "Period", c.column);
        EXPECT_EQ(hours.rows.value(QLatin1String(c.row)), c.value) << c.type << " " << c.row;
    }
    EXPECT_EQ(rows(1, "day", "visit", "Period", "Visits").total, 11);
    const Answer next = report(1, kCaseDay.addDays(1), QStringLiteral("day"), QStringLiteral("visit"));
    EXPECT_EQ(tableOf(next["statistic_html_table_data"], QStringLiteral("Period"), QStringLiteral("Visits")).total, 0);
    const Answer nextViews = report(1, kCaseDay.addDays(1), QStringLiteral("day"), QStringLiteral("surf"));
    EXPECT_EQ(tableOf(nextViews["statistic_html_table_data"], QStringLiteral("Period"), QStringLiteral("Views")).total, 1);
    // A month's day rows add up to the month.
    const Expected month = rows(1, "month", "visit", "Period", "Visits");
    // Visits can be added up over the days because each is counted on the day it starts. Visitors
    // could not: one who returns on another day is in two rows but once in the total.
    qint64 sum = 0;
    for (qint64 v : month.rows)
        sum += v;
    EXPECT_EQ(sum, month.total);
    EXPECT_EQ(month.total, 11);
    // Engines: a phrase, and "(not provided)" under its engine; the forum's
    // and the site's own search are no phrases.
    const Expected phrases = rows(21, "day", "surf", "Phrase", "Views");
    // The whole map is compared, so a phrase from the forum or from the site's own search would
    // fail here as an extra row.
    EXPECT_EQ(phrases.rows, (QMap<QString, qint64>{{QStringLiteral("blue widgets"), 1},
                                                   {QStringLiteral("(not provided)"), 1}}));
    const Expected engines = rows(21, "day", "surf", "Engine", "Views", QStringLiteral("_sub_report_1"));
    EXPECT_EQ(engines.rows, (QMap<QString, qint64>{{QStringLiteral("Finder"), 1}, {QStringLiteral("Googlex"), 1}}));
    // Referring sites by host, their addresses below; the site itself apart.
    const Expected hosts = rows(20, "day", "surf", "Referrer", "Views");
    // The two views are one each from the two addresses checked below, "/links.html" and
    // "/friends/".
    EXPECT_EQ(hosts.rows.value(QStringLiteral("partner.example.com")), 2);
    EXPECT_EQ(hosts.rows.value(QStringLiteral("forum.example.net")), 1);
    EXPECT_FALSE(hosts.rows.contains(QStringLiteral("one.test")));
    const Expected addresses = rows(20, "day", "surf", "Address", "Views", QStringLiteral("_sub_report_1"));
    EXPECT_EQ(addresses.rows.value(QStringLiteral("http://partner.example.com/links.html")), 1);
    EXPECT_EQ(addresses.rows.value(QStringLiteral("http://partner.example.com/friends/")), 1);
    // iOS and Samsung browsers by their own names.
    const Expected browsers = rows(30, "day", "surf", "Browser", "Views");
    for (const char *name : {"Mobile Safari", "Chrome Mobile iOS", "Firefox iOS", "Samsung Internet"})
        EXPECT_TRUE(browsers.rows.contains(QLatin1String(name))) << name;
    EXPECT_FALSE(browsers.rows.contains(QStringLiteral("Googlebot")));
}

// A month or week read today ends today: no zero rows for the days to come,
// the last row (today, partial) marked as the series' last.
TEST_F(TrustedCountsTest, ReportsEndAtTheSitesToday)
{
    // Read once, so that the expected day and hour come from the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDate today = now.date();
    StatisticsStore stats(dc->store());
    PageView v;
    v.siteId = site;
    v.time = now.toSecsSinceEpoch() - 60;
    v.visitorKey = "10.9.9.9\tagent";
    v.page = QStringLiteral("/");
    v.userAgent = QLatin1String(kAgents[0].text);
    // Put straight into the store: this test needs a view of the current day, which the generated
    // log with its fixed dates does not give.
    stats.record({v});
    const Answer month = report(1, today, QStringLiteral("month"), QStringLiteral("surf"));
    const PacketTable t = readPacket(month["statistic_html_table_data"]);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.rows.size(), today.day() + 1); // the days so far and the totals row
    EXPECT_EQ(month["max_stat_period"], QString::number(today.day()));
    // Rows count from 0, so today's row is day() - 1 and the totals row follows it.
    EXPECT_EQ(t.value(today.day() - 1, QStringLiteral("Views")), QStringLiteral("1"));
    const Answer day = report(1, today, QStringLiteral("day"), QStringLiteral("surf"));
    // At 14:20 there are 15 hour rows, 00 to 14, and the totals row: 16, which is hour() + 2.
    EXPECT_EQ(readPacket(day["statistic_html_table_data"]).rows.size(), now.time().hour() + 2);
}

// A log imported twice counts once; a log that was cut short (or grew) goes
// on after the line the earlier import reached; a writer holding the store
// makes the import wait, not fail halfway.
TEST_F(TrustedCountsTest, AnImportIsRecordedOnceAndGoesOnWhereItStopped)
{
    const QList<Line> lines = generate(30000, 7);
    const qint64 views = count(lines).views.size();
    // All views of 2026, read through the report itself, so the imports are judged by what a user
    // would see.
    auto total = [&] {
        const Answer a = report(1, QDate(2026, 3, 1), QStringLiteral("year"), QStringLiteral("surf"));
        return tableOf(a["statistic_html_table_data"], QStringLiteral("Period"), QStringLiteral("Views")).total;
    };
    // The first half, as if the import had stopped there.
    QByteArray first = import(lines.mid(0, lines.size() / 2), site);
    ASSERT_TRUE(first.startsWith("lines ")) << first.constData();
    // The counter runs on the same half, since the views need not be spread evenly over the lines.
    const qint64 half = count(lines.mid(0, lines.size() / 2)).views.size();
    EXPECT_EQ(total(), half);
    // The whole log: only the rest is read and recorded; again: nothing.
    QByteArray errors;
    // Written under the same name as the first half, which is now its beginning. The note about
    // lines already recorded goes to the error stream, not to the summary.
    const QByteArray rest = import(lines, site, &errors);
    EXPECT_TRUE(rest.contains("were recorded by an earlier import")) << rest.constData();
    EXPECT_EQ(total(), views);
    import(lines, site);
    EXPECT_EQ(total(), views);

    // Another site, while a second connection holds the store's write lock
    // for longer than one busy wait: the import waits and completes.
    QTemporaryDir fileDir;
    // A store on disk, because the second connection has to open the same database.
    const QString file = fileDir.filePath(QStringLiteral("dc.db"));
    Store store(file);
    const qint64 fileSite = addTrackedSite(store, QStringLiteral("x@y.test"), QStringLiteral("http://two.test/"));
    StatisticsStore fileStats(store);
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &holder), SQLITE_OK);
    // IMMEDIATE takes the write lock at once. A plain BEGIN would wait for the first write, and
    // the import would meet no lock.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QByteArray text;
    for (const Line &l : lines)
        text += format(l);
    // The async policy is needed: a deferred task would run only at get(), after the lock is gone.
    // The lambda uses text, fileStats and fileSite by reference, so they are left alone until
    // get() returns.
    auto done = std::async(std::launch::async, [&] {
        QBuffer buffer(&text);
        buffer.open(QIODevice::ReadOnly);
        return fileStats.importLog(buffer, fileSite);
    });
    // A timeout here means the import is still waiting; had it given up on the lock, the future
    // would be ready.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(6500)), std::future_status::timeout);
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    const LogImport r = done.get();
    EXPECT_EQ(r.views, views);
    // The store keeps robot requests beside the views, so its count is the sum of both, while the
    // import's own figure above has the views alone.
    EXPECT_EQ(fileStats.viewCount(fileSite), views + count(lines).robots.size());
}

// "searchq" needs a live session and answers from the demo set and the
// phrases of the session's own account, never another account's.
TEST_F(TrustedCountsTest, KeywordSearchStaysWithinTheSessionsAccount)
{
    const qint64 other = addAccount(QStringLiteral("other@master.test"));
    const qint64 otherSite = addSite(other, QStringLiteral("http://two.test/"));
    StatisticsStore stats(dc->store());
    // Records one view that came from the engine at kFinder with this phrase. The phrase is
    // written as in a query, with "+" for the space; the search answers with "zzmine widgets".
    auto referred = [&](qint64 into, const char *phrase) {
        PageView v;
        v.siteId = into;
        v.time = utc(kCaseDay, 10, 0);
        v.visitorKey = QByteArray("visitor-") + phrase;
        v.page = QStringLiteral("/");
        v.referrer = QLatin1String(kFinder) + QLatin1String(phrase);
        v.userAgent = QLatin1String(kAgents[0].text);
        stats.record({v});
    };
    referred(site, "zzmine+widgets");
    referred(otherSite, "zztheirs+widgets");

    // Without a session the count field is missing altogether. With a session and no match it is
    // "0", as the last check shows.
    const Answer none = send(QStringLiteral("searchq"), QStringLiteral("&Request=zzmine"), {});
    EXPECT_EQ(none["SessionStatus"].trimmed(), QStringLiteral("6"));
    EXPECT_TRUE(none["RECC"].isEmpty());

    // "widgets" occurs in the phrases of both accounts, so only the limit to the session's account
    // can keep the other one out.
    const Answer mine = send(QStringLiteral("searchq"), QStringLiteral("&Request=widgets"), session);
    EXPECT_EQ(mine["SessionStatus"].trimmed(), QStringLiteral("0"));
    QStringList phrases;
    // RECC is the number of phrases; they follow as P1, P2 and so on, counted from 1.
    for (int i = 1; i <= mine["RECC"].toInt(); ++i)
        phrases << mine[QStringLiteral("P%1").arg(i).toUtf8().constData()];
    EXPECT_TRUE(phrases.contains(QStringLiteral("zzmine widgets"))) << qPrintable(phrases.join(QLatin1Char(',')));
    EXPECT_FALSE(phrases.contains(QStringLiteral("zztheirs widgets"))) << qPrintable(phrases.join(QLatin1Char(',')));

    // The same limit from the other side: a phrase that exists, but in the first account, gives no
    // results here.
    const QByteArray otherSession = dc->store().openSession(other);
    const Answer theirs = send(QStringLiteral("searchq"), QStringLiteral("&Request=zzmine"), otherSession);
    EXPECT_EQ(theirs["RECC"], QStringLiteral("0"));
}

} // namespace

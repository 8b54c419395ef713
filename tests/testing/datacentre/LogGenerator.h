#pragma once
// An access log written for the statistics tests, with what each line is
// known to be: the generator decides whether a line is a crawler's, which
// browser and system wrote it and which engine referred it, so that a
// counter in the test can compute the expected figures without the data
// centre's code.
//
// Every hand-made case comes first (crawlers of several kinds, robots.txt,
// sitemap and favicon fetches, gaps of 29:59, 30:00 and 30:01, a visit across
// midnight and one across the hour, a forum's and the site's own search, an
// engine referral with and without a phrase (the web's engines in the
// background traffic), iOS and Samsung browsers, page
// furniture, error statuses, a POST, a malformed line and a line with an
// over-long field), then background traffic from a fixed seed.

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QRandomGenerator>
#include <QtCore/QString>

#include <algorithm>

namespace zb::testing::logs {

struct Agent
{
    const char *text;
    const char *browser; // the name the reports give, "" for crawlers
    const char *system;
    bool crawler;
};

// Browsers, each with the family the shared identification data names.
inline const Agent kAgents[] = {
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
     "Chrome", "Windows", false},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox", "Windows", false},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 "
     "Mobile/15E148 Safari/604.1",
     "Mobile Safari", "iOS", false},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "CriOS/120.0.6099.119 Mobile/15E148 Safari/604.1",
     "Chrome Mobile iOS", "iOS", false},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) FxiOS/121.0 "
     "Mobile/15E148 Safari/605.1.15",
     "Firefox iOS", "iOS", false},
    {"Mozilla/5.0 (Linux; Android 13; SM-S911B) AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/23.0 "
     "Chrome/115.0.0.0 Mobile Safari/537.36",
     "Samsung Internet", "Android", false},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 "
     "Safari/605.1.15",
     "Safari", "Mac OS X", false},
};

// Crawlers of several kinds: search engines' spiders, an SEO crawler, an
// uptime monitor, a feed reader.
inline const Agent kCrawlers[] = {
    {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", "", "", true},
    {"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", "", "", true},
    {"Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)", "", "", true},
    {"Mozilla/5.0 (compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)", "", "", true},
    {"Feedly/1.0 (+http://www.feedly.com/fetcher.html; 3 subscribers; like FeedFetcher-Google)", "", "", true},
};

struct Line
{
    qint64 time = 0; // UTC
    QByteArray address;
    const Agent *agent = nullptr;
    QByteArray method = "GET";
    QByteArray target = "/";
    int status = 200;
    QByteArray referrer = "-";
    QByteArray raw; // when set: the line as it stands (malformed cases)
};

inline QByteArray logTimeText(qint64 utc)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime t = QDateTime::fromSecsSinceEpoch(utc, Qt::UTC);
    return QStringLiteral("%1/%2/%3:%4 +0000")
        .arg(t.date().day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[t.date().month() - 1]))
        .arg(t.date().year())
        .arg(t.time().toString(QStringLiteral("HH:mm:ss")))
        .toLatin1();
}

inline QByteArray format(const Line &l)
{
    if (!l.raw.isEmpty())
        return l.raw + '\n';
    return l.address + " - - [" + logTimeText(l.time) + "] \"" + l.method + ' ' + l.target + " HTTP/1.1\" "
        + QByteArray::number(l.status) + " 512 \"" + l.referrer + "\" \"" + l.agent->text + "\"\n";
}

inline qint64 utc(const QDate &day, int h, int m, int s = 0)
{
    return QDateTime(day, QTime(h, m, s), Qt::UTC).toSecsSinceEpoch();
}

// The site the log is of (its own search is no engine's), the engines of the
// engine database the referrals come from.
inline const char *const kSiteHost = "one.test";
inline const char *const kFinder = "http://127.0.0.1:8432/finder/search?q=";
inline const char *const kGooglex = "http://127.0.0.1:8432/googlex/";

// The first day of the hand-made cases: a Tuesday.
inline const QDate kCaseDay(2026, 3, 17);

inline QList<Line> generate(int background = 3000, quint32 seed = 61)
{
    QList<Line> out;
    const Agent *chrome = &kAgents[0];
    auto add = [&](qint64 t, const char *ip, const Agent *a, const char *target, int status = 200,
                   const char *referrer = "-", const char *method = "GET") {
        Line l;
        l.time = t;
        l.address = ip;
        l.agent = a;
        l.target = target;
        l.status = status;
        l.referrer = referrer;
        l.method = method;
        out.append(l);
    };
    const QDate d = kCaseDay;
    // Gaps: 29:59 joins, 30:00 and 30:01 start new visits.
    qint64 t = utc(d, 9, 0);
    add(t, "10.1.0.1", chrome, "/gap/a.html");
    add(t += 29 * 60 + 59, "10.1.0.1", chrome, "/gap/b.html");
    add(t += 30 * 60, "10.1.0.1", chrome, "/gap/c.html");
    add(t += 30 * 60 + 1, "10.1.0.1", chrome, "/gap/d.html");
    // Across midnight (a visit of the 17th) and across the hour (a visit of 14:00).
    add(utc(d, 23, 50), "10.1.0.2", &kAgents[1], "/night/1.html");
    add(utc(d, 23, 58), "10.1.0.2", &kAgents[1], "/night/2.html");
    add(utc(d.addDays(1), 0, 10), "10.1.0.2", &kAgents[1], "/night/3.html");
    add(utc(d, 14, 55), "10.1.0.3", &kAgents[6], "/hour/1.html");
    add(utc(d, 15, 5), "10.1.0.3", &kAgents[6], "/hour/2.html");
    // Referrals: an engine with a phrase and without, a forum's search, the
    // site's own search, a plain referring site with two addresses.
    add(utc(d, 10, 0), "10.1.0.4", &kAgents[2], "/", 200,
        "http://127.0.0.1:8432/finder/search?q=Blue+Widgets&start=10");
    add(utc(d, 10, 5), "10.1.0.5", &kAgents[3], "/", 200, kGooglex);
    add(utc(d, 10, 10), "10.1.0.6", &kAgents[4], "/forum-visit.html", 200,
        "http://forum.example.net/search.php?q=cheap+widgets");
    add(utc(d, 10, 12), "10.1.0.6", &kAgents[4], "/next.html", 200, "http://one.test/search?q=widgets");
    add(utc(d, 10, 20), "10.1.0.7", &kAgents[5], "/", 200, "http://partner.example.com/links.html");
    add(utc(d, 11, 20), "10.1.0.8", &kAgents[5], "/", 200, "http://partner.example.com/friends/");
    // Crawlers and robot files: never visitors.
    add(utc(d, 3, 0), "66.249.66.1", &kCrawlers[0], "/robots.txt");
    add(utc(d, 3, 1), "66.249.66.1", &kCrawlers[0], "/");
    add(utc(d, 3, 2), "66.249.66.1", &kCrawlers[0], "/sitemap.xml");
    add(utc(d, 3, 3), "40.77.167.1", &kCrawlers[1], "/sitemap_index.xml");
    add(utc(d, 3, 4), "40.77.167.1", &kCrawlers[1], "/gap/a.html");
    add(utc(d, 4, 0), "54.36.148.1", &kCrawlers[2], "/prices.html");
    add(utc(d, 5, 0), "216.144.250.150", &kCrawlers[3], "/");
    add(utc(d, 6, 0), "52.1.1.1", &kCrawlers[4], "/feed.xml");
    add(utc(d, 12, 0), "10.1.0.9", chrome, "/index.html");
    add(utc(d, 12, 0, 1), "10.1.0.9", chrome, "/favicon.ico");
    add(utc(d, 12, 0, 2), "10.1.0.9", chrome, "/.well-known/security.txt", 404);
    add(utc(d, 12, 1), "10.1.0.9", chrome, "/ads.txt");
    // Not pages: furniture, errors, other methods.
    add(utc(d, 12, 0, 3), "10.1.0.9", chrome, "/style.css");
    add(utc(d, 12, 0, 4), "10.1.0.9", chrome, "/img/Logo.PNG");
    add(utc(d, 12, 2), "10.1.0.9", chrome, "/missing.html", 404);
    add(utc(d, 12, 3), "10.1.0.9", chrome, "/moved.html", 301);
    add(utc(d, 12, 4), "10.1.0.9", chrome, "/contact.html", 200, "-", "POST");
    // Malformed: no log line, a field over 20,000 characters.
    Line bad;
    bad.time = utc(d, 12, 5);
    bad.raw = "this is no log line";
    out.append(bad);
    Line longField;
    longField.time = utc(d, 12, 6);
    longField.raw = "10.1.0.9 - - [" + logTimeText(longField.time) + "] \"GET /long.html HTTP/1.1\" 200 5 \"-\" \""
        + QByteArray(21000, 'x') + "\"";
    out.append(longField);

    // Background: visitors over February and March, in visits of a few views.
    QRandomGenerator rng(seed);
    const qint64 start = utc(QDate(2026, 2, 1), 0, 0);
    const qint64 span = utc(QDate(2026, 4, 1), 0, 0) - start;
    static const char *const pages[] = {"/", "/index.html", "/prices.html", "/about.html", "/news/", "/blog/1.html"};
    static const char *const referrers[] = {"-", "-", "-", "http://partner.example.com/links.html",
                                            "http://news.example.org/item?id=7",
                                            "http://127.0.0.1:8432/finder/search?q=widgets",
                                            "http://127.0.0.1:8432/finder/search?q=blue+widgets",
                                            "http://127.0.0.1:8432/googlex/search?q=gadget+shop", kGooglex,
                                            // The web's engines, each with its own query field, and
                                            // without a phrase as most send today.
                                            "https://www.google.com/", "https://www.google.co.uk/search?q=Blue+Widgets",
                                            "https://www.bing.com/search?q=widget%20shop&form=QBLH",
                                            "https://duckduckgo.com/?q=blue+widgets&ia=web",
                                            "https://search.yahoo.com/search?p=cheap+widgets&fr=yfp",
                                            "https://yandex.ru/search/?text=widgets&lr=213",
                                            "https://www.baidu.com/s?ie=utf-8&wd=widgets",
                                            "https://www.ecosia.org/search?q=Widgets", "https://www.bing.com/",
                                            // A forum's search and a help page of an engine's company:
                                            // referring sites.
                                            "https://forum.example.net/search.php?q=widgets",
                                            "https://support.google.com/websearch/answer/1?q=x"};
    for (int n = 0; n < background;) {
        const QByteArray ip = "10.2." + QByteArray::number(rng.bounded(8)) + '.' + QByteArray::number(rng.bounded(60));
        const bool crawler = rng.bounded(10) == 0;
        const Agent *a = crawler ? &kCrawlers[rng.bounded(int(std::size(kCrawlers)))]
                                 : &kAgents[rng.bounded(int(std::size(kAgents)))];
        qint64 when = start + qint64(rng.generate64() % quint64(span - 4 * 3600));
        const int views = 1 + rng.bounded(5);
        for (int v = 0; v < views && n < background; ++v, ++n) {
            add(when, ip.constData(), a, pages[rng.bounded(int(std::size(pages)))], rng.bounded(20) == 0 ? 404 : 200,
                v == 0 ? referrers[rng.bounded(int(std::size(referrers)))] : "-");
            // Mostly within a visit, sometimes just over the gap.
            when += rng.bounded(6) == 0 ? 1800 + rng.bounded(3) - 1 : 5 + rng.bounded(1200);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Line &a, const Line &b) { return a.time < b.time; });
    return out;
}

} // namespace zb::testing::logs

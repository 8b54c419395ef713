// The data centre's access-log import against goaccess on the same file in
// the same run: a generated log of 10^6 lines in the combined format with a
// realistic mix (pages and their furniture, browsers of many versions,
// crawlers and robot files, engine and site referrals, errors, a few broken
// lines), imported by "zbdatacentre --admin import-log" into a new data file
// and read by "goaccess --process-and-exit". Each runs as a child; wall time
// and peak resident memory come from wait4. Prints "name: value unit" lines;
// the goals are ratio_to_goaccess >= 1 (goaccess's time over ours) and
// ours_peak_rss < 200 MB.
//
//   bench_stat_import [LINES] [--rounds N]
//
// Each import may take a minute and a millisecond a line (on a loaded
// machine an import runs at a fraction of its quiet rate); one that takes
// longer is told on stderr.
#include "bench/crawl/CrawlBench.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <random>

namespace {

// Three decimals suit seconds and megabytes; the final ratio bypasses this helper because it is
// printed with two.
void line(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    // A piped stdout is block buffered, so without the flush the first figures would stay unseen
    // while the rounds run, which can take minutes.
    std::fflush(stdout);
}

// Returns the parent's variables as NAME=value strings in the local 8-bit encoding. Both programs
// are started with this one list, so neither runs under different settings.
std::vector<QByteArray> environment()
{
    std::vector<QByteArray> env;
    for (const QString &e : QProcessEnvironment::systemEnvironment().toStringList())
        env.push_back(e.toLocal8Bit());
    return env;
}

// A realistic day-by-day log of a small busy site.
bool writeLog(const QString &file, qint64 lines)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The fixed seed makes repeated runs with the same line count import the same log. All values
    // come from this one sequence, so adding or removing a single draw changes everything
    // generated after it, and figures taken before and after such a change no longer compare.
    std::mt19937_64 rng(61);
    // Gives 0 to n - 1; n must be positive, as it is the divisor.
    auto pick = [&rng](int n) { return int(rng() % quint64(n)); };
    QList<QByteArray> agents;
    // 21 versions times five browsers give 105 entries. The iPhone entry depends on v % 6 alone,
    // so it yields just six different strings, each listed three or four times: 90 distinct agents
    // in all. For v = 100 the Samsung version is 100 / 5 = 20 and the iPhone one 100 % 6 = 4.
    for (int v = 100; v < 121; ++v) {
        agents << "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/"
                + QByteArray::number(v) + ".0.0.0 Safari/537.36";
        agents << "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:" + QByteArray::number(v) + ".0) Gecko/20100101 Firefox/"
                + QByteArray::number(v) + ".0";
        agents << "Mozilla/5.0 (Linux; Android 13; SM-S911B) AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/"
                + QByteArray::number(v / 5) + ".0 Chrome/" + QByteArray::number(v) + ".0.0.0 Mobile Safari/537.36";
        agents << "Mozilla/5.0 (iPhone; CPU iPhone OS 17_" + QByteArray::number(v % 6)
                + " like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17." + QByteArray::number(v % 6)
                + " Mobile/15E148 Safari/604.1";
        agents << "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/"
                + QByteArray::number(v) + ".0.0.0 Safari/537.36 Edg/" + QByteArray::number(v) + ".0.0.0";
    }
    const QList<QByteArray> crawlers = {
        "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
        "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
        "Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)",
        "Mozilla/5.0 (compatible; SemrushBot/7~bl; +http://www.semrush.com/bot.html)",
        "Mozilla/5.0 (compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)",
    };
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const qint64 start = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    // About 60 days: a line every five seconds on average.
    qint64 t = start;
    QByteArray text;
    text.reserve(1 << 22);
    for (qint64 n = 0; n < lines; ++n) {
        // A step of 0 to 10 seconds keeps the log in time order, though neighbouring lines may
        // share a second. A million lines cover about 5,000,000 seconds, near 58 days; a longer
        // log covers more days at the same density.
        t += qint64(rng() % 11);
        if (n % 100000 == 99999) {
            text += "garbage that is no log line\n";
            continue;
        }
        const QDateTime when = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
        const bool crawler = pick(10) == 0;
        const QByteArray &agent = crawler ? crawlers[pick(int(crawlers.size()))] : agents[pick(int(agents.size()))];
        // Crawlers share at most 4 * 250 = 1,000 addresses. The others draw from 200 * 250 * 250 *
        // 250, about three billion, so nearly every such line brings a new address and the number
        // of distinct visitors grows with the log.
        const QByteArray ip = crawler
            ? QByteArray("66.249." + QByteArray::number(pick(4)) + '.' + QByteArray::number(pick(250)))
            : QByteArray(QByteArray::number(10 + pick(200)) + '.' + QByteArray::number(pick(250)) + '.'
                         + QByteArray::number(pick(250)) + '.' + QByteArray::number(pick(250)));
        QByteArray target;
        // One draw from 0 to 99 picks the target and, further down, the status. The crawler test
        // has to come first in the chain, since kind < 35 would otherwise swallow the robot files.
        // For ordinary visitors the shares are 35% pages, 10% blog, 15% styles and scripts, 25%
        // images, 5% icon, 7% search and 3% missing pages.
        const int kind = pick(100);
        if (crawler && kind < 10)
            target = kind < 5 ? "/robots.txt" : "/sitemap.xml";
        else if (kind < 35)
            target = "/page" + QByteArray::number(pick(400)) + ".html";
        else if (kind < 45)
            target = "/blog/" + QByteArray::number(2020 + pick(6)) + "/post-" + QByteArray::number(pick(300)) + "/";
        else if (kind < 60)
            target = "/static/site." + QByteArray(pick(2) ? "css" : "js") + "?v=" + QByteArray::number(pick(9));
        else if (kind < 85)
            target = "/img/photo" + QByteArray::number(pick(500)) + ".jpg";
        else if (kind < 90)
            target = "/favicon.ico";
        else if (kind < 97)
            target = "/search?q=item+" + QByteArray::number(pick(1000));
        else
            target = "/old/missing" + QByteArray::number(pick(100)) + ".html";
        // The bound 97 must stay equal to the last one in the chain above, so that exactly the
        // /old/missing targets answer 404. Of the rest, one in fifty is a 304.
        const int status = kind >= 97 ? 404 : pick(50) == 0 ? 304 : 200;
        QByteArray referrer = "-";
        // Of 20 values, 0 is a finder search, 1 is Google, 2 and 3 are the forum, 4 to 9 the
        // site's own pages; 10 to 19 leave "-", as do all crawler lines.
        const int from = pick(20);
        if (!crawler && from == 0)
            referrer = "http://127.0.0.1:8432/finder/search?q=blue+widgets+" + QByteArray::number(pick(200));
        else if (!crawler && from == 1)
            referrer = "https://www.google.com/";
        else if (!crawler && from < 4)
            referrer = "http://forum.example.net/thread/" + QByteArray::number(pick(80));
        else if (!crawler && from < 10)
            referrer = "http://bench.test/page" + QByteArray::number(pick(400)) + ".html";
        // The month comes from the English table, indexed from 0 while month() counts from 1. The
        // clock time is UTC, which is what the fixed +0000 states.
        text += ip + " - - [" + QByteArray::number(when.date().day()).rightJustified(2, '0') + '/'
            + months[when.date().month() - 1] + '/' + QByteArray::number(when.date().year()) + ':'
            + when.time().toString(QStringLiteral("HH:mm:ss")).toLatin1() + " +0000] \""
            + (pick(100) == 0 ? "POST " : "GET ") + target + " HTTP/1.1\" " + QByteArray::number(status) + ' '
            + QByteArray::number(200 + pick(40000)) + " \"" + referrer + "\" \"" + agent + "\"\n";
        // Text goes out in chunks of about 4 MB, so memory does not grow with the length of the
        // log.
        if (text.size() > (1 << 22) - 4096) {
            out.write(text);
            text.clear();
        }
    }
    out.write(text);
    return out.error() == QFileDevice::NoError;
}

} // namespace

// The exit code is 0 once every round has been measured, whether or not the goals are met; a
// missing tool, a failed run or a timeout ends the benchmark with 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The line count is recognised only as the first argument; placed after --rounds it is ignored
    // and the default applies.
    const qint64 lines = args.size() > 1 && !args[1].startsWith(QLatin1String("--")) ? args[1].toLongLong() : 1000000;
    // At least one round is needed: the maxima at the end dereference max_element, which is
    // invalid on an empty list.
    const int rounds = std::max(1, zb::bench::argValue(args, QStringLiteral("--rounds"), 3));
    const QString goaccess = QStandardPaths::findExecutable(QStringLiteral("goaccess"));
    const QString datacentre = QStringLiteral(ZB_BIN_DIR "/zbdatacentre");
    if (goaccess.isEmpty()) {
        std::fprintf(stderr, "bench_stat_import: goaccess is missing (scripts/setup.sh installs it)\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("access.log"));
    if (!writeLog(log, lines)) {
        std::fprintf(stderr, "bench_stat_import: cannot write %s\n", qPrintable(log));
        return 1;
    }
    line("lines", double(lines), "count");
    // The size is complete here because writeLog's file object closed the file when it returned.
    line("log_mb", double(QFileInfo(log).size()) / 1048576.0, "MB");
    const std::vector<QByteArray> env = environment();
    // Each run's limit grows with the log: a minute, and a millisecond a line
    // (a loaded machine may import at a tenth of its quiet rate).
    const int limitS = int(60 + lines / 1000);

    std::vector<double> ours, theirs, oursRss, theirsRss;
    for (int round = 0; round < rounds; ++round) {
        // A new data file each round: the log is new to it.
        const QString data = dir.filePath(QStringLiteral("data%1").arg(round));
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        // Each verb is a separate process, so the account, folder and site reach the import only
        // through the data file.
        auto admin = [&](const QStringList &verb) {
            return zb::bench::run(datacentre, QStringList{QStringLiteral("--data"), data, QStringLiteral("--admin")} + verb,
                                  out, env, limitS);
        };
        admin({QStringLiteral("add-account"), QStringLiteral("bench@zembra.test"), QStringLiteral("pw")});
        admin({QStringLiteral("add-folder"), QStringLiteral("bench@zembra.test"), QStringLiteral("Bench")});
        // Read before the next verb runs, as that one uses the same output file. The trimmed text
        // is the folder argument of add-site.
        const QString folder = zb::bench::readAll(out).trimmed();
        // The address matches the host in writeLog's internal referrers; change both together.
        admin({QStringLiteral("add-site"), QStringLiteral("bench@zembra.test"), folder, QStringLiteral("http://bench.test/"),
               QStringLiteral("Bench")});
        // Only this run is measured; the setup verbs stay out of the figures. For a million lines
        // its limit is 60 + 1000 = 1060 s.
        const zb::bench::RunResult us = admin({QStringLiteral("import-log"), log});
        // Tested before the exit code, so that an overlong run is reported as such and not as a
        // failed import.
        if (us.timedOut) {
            std::fprintf(stderr, "bench_stat_import: the import did not end within its limit of %d s\n", limitS);
            return 1;
        }
        if (us.exitCode != 0) {
            std::fprintf(stderr, "bench_stat_import: the import failed: %s\n%s\n",
                         qPrintable(zb::bench::readAll(out)), qPrintable(zb::bench::readAll(out + QStringLiteral(".err"))));
            return 1;
        }
        if (round == 0)
            std::printf("%s", qPrintable(zb::bench::readAll(out)));
        ours.push_back(us.seconds);
        oursRss.push_back(us.peakRssMb);

        const QString report = dir.filePath(QStringLiteral("report.json"));
        // Running goaccess straight after the import exposes both to similar machine load. Its
        // limit is never under 600 s: 100,000 lines would give 160, so 600 applies.
        const zb::bench::RunResult peer =
            zb::bench::run(goaccess,
                           {log, QStringLiteral("--log-format=COMBINED"), QStringLiteral("--process-and-exit"),
                            QStringLiteral("--no-global-config"), QStringLiteral("-o"), report},
                           dir.filePath(QStringLiteral("goaccess.txt")), env, std::max(600, limitS));
        if (peer.timedOut) {
            std::fprintf(stderr, "bench_stat_import: goaccess did not end within its limit of %d s\n", std::max(600, limitS));
            return 1;
        }
        if (peer.exitCode != 0) {
            std::fprintf(stderr, "bench_stat_import: goaccess failed: %s\n",
                         qPrintable(zb::bench::readAll(dir.filePath(QStringLiteral("goaccess.txt.err")))));
            return 1;
        }
        theirs.push_back(peer.seconds);
        theirsRss.push_back(peer.peakRssMb);
        // Dropping the data file each round keeps disk use from growing with the number of rounds.
        QDir(data).removeRecursively();
    }
    // The median keeps one disturbed round from shifting the times, while memory is reported as
    // the worst round.
    const double us = zb::bench::median(ours), them = zb::bench::median(theirs);
    line("ours_s", us, "s");
    line("ours_lines_per_s", double(lines) / us, "lines/s");
    line("ours_peak_rss", *std::max_element(oursRss.begin(), oursRss.end()), "MB");
    line("goaccess_s", them, "s");
    line("goaccess_lines_per_s", double(lines) / them, "lines/s");
    line("goaccess_peak_rss", *std::max_element(theirsRss.begin(), theirsRss.end()), "MB");
    // With 3 s for goaccess and 2 s for the import this prints 1.50.
    std::printf("ratio_to_goaccess: %.2f x\n", them / us);
    return 0;
}

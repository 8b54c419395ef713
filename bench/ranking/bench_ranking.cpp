// bench_ranking: the ranking engine's two costs.
//
// (a) Runs of 100 and of 1,000 phrases x 5 engines x 10 result pages
//     against the search-engine stand-in, in process on 127.0.0.1, each in
//     a process of its own (so that each peak RSS is its run's): wall time,
//     pages a second and peak RSS, with the job manager's workers
//     (MaxConnections). The 1,000-phrase run beside the 100-phrase one:
//     "run_time_growth" (goal <= 11 x for ten times the phrases) and the
//     memory each further engine and phrase costs, "mb_per_phrase_engine"
//     (goal under 10 KB).
// (b) The reports and the history merge of a run of 100 phrases x 5 engines
//     with 20 found pages each, after a history of N daily runs (365 unless
//     --days says otherwise): the real time of run N's reports, both built
//     and the history merged once, as the user waits for them after the
//     run's rows ("report_build_s", goal < 1 s) and its ratio to run 1
//     ("report_growth", goal <= 1.2 x), each the median of five runs (--repeats) from
//     the same files. A run reads the history while it asks the engines
//     (THistoryPreload), so the build is timed once that read has ended;
//     "report_build_cold_s" and "report_growth_cold" are the same figures
//     for a build that reads the history itself (by turns with the others).
//
//     --keep DIR keeps the files of days 1 to N-1 (history, archive,
//     journal) in DIR; --from DIR takes them from there instead of making
//     them (the measured days are the same, the year between is skipped).
// (c) With --read-history, the read of a history file alone (the median of
//     --rounds reads, "history_read_s"), e.g. of the year's history that
//     --keep left, for a profiler.
//
//   bench_ranking [--days N] [--workers N] [--phrases N,N] [--skip-run] [--keep DIR | --from DIR]
//                 [--repeats N]
//   bench_ranking --run-only PHRASES [--workers N]   (one run, in this process)
//   bench_ranking --read-history FILE [--rounds N]
//
// Prints "name: value unit" lines.
#include "testing/searchengine/SearchServer.h"
#include "testing/zbrank/HeadlessRank.h"
#include "tools/ranking/engine/PosHistory.h"
#include "tools/ranking/engine/RankReports.h"
#include "tools/ranking/engine/RancingThread.h"

#include "platform/com/ComObject.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>

using namespace zb::testing::searchengine;

namespace {

constexpr int kPhrases = 100;  // of the reports
constexpr int kPagesPerQuery = 10;
constexpr int kFoundPerSubTask = 20;
int repeats = 5;  // runs of a measured day, each way (--repeats)

// The resident size now, from /proc/self/statm.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

void line(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

QString binFile(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromLatin1(name);
}

// The core folder the runs read: the built engine database, the reports
// configuration and the templates of the build folder.
bool makeCore(const QString &core)
{
    for (const char *name : {"SeData.cds", "SeParams.cds", "ParDescr.cds", "ErrorCodes.htm"})
        if (!QFile::copy(binFile(name), core + QString::fromLatin1(name)))
            return false;
    WriteRankReportsConfig(core + kReportsConfigFile);
    QDir().mkpath(core + QStringLiteral("Ranker/ReportTemplates"));
    for (const QString &name : {kSearchPosTemplate, kPageKwTemplate})
        if (!QFile::copy(binFile("Ranker/") + name, core + QStringLiteral("Ranker/") + name))
            return false;
    return true;
}

QByteArray runScenario()
{
    QByteArray s;
    const struct
    {
        const char *key, *name, *style;
        int perPage;
    } engines[] = {{"finder", "Finder", "list", 10},
                   {"googlex", "Googlex", "div", 10},
                   {"seekwell", "Seekwell", "table", 20},
                   {"plainsearch", "Plainsearch", "bare", 10},
                   {"finder2", "Finder Two", "list", 10}};
    for (const auto &e : engines)
        s += QStringLiteral("[engine]\nkey = %1\nname = %2\nstyle = %3\nper_page = %4\nresults = %5\n\n")
                 .arg(QString::fromLatin1(e.key), QString::fromLatin1(e.name), QString::fromLatin1(e.style))
                 .arg(e.perPage)
                 .arg(e.perPage * kPagesPerQuery)
                 .toUtf8();
    for (int position : {3, 17, 33, 58, 91})
        s += QStringLiteral("[place]\nengine = *\nposition = %1\nurl = http://site.test/p%1/\n\n").arg(position).toUtf8();
    return s;
}

void benchRun(int workers, int phrases)
{
    Scenario scenario;
    const QString error = Scenario::parse(runScenario(), scenario);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "scenario: %s\n", qPrintable(error));
        return;
    }
    // The stand-in keeps connections open as real engines do, with a worker
    // for each connection a run may keep.
    ServerOptions serverOptions;
    serverOptions.keepAlive = true;
    serverOptions.workers = 256;
    SearchServer server(scenario, serverOptions);
    QString startError;
    if (!server.start(&startError)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(startError));
        return;
    }
    QTemporaryDir dir;
    const QString core = dir.path() + QLatin1Char('/');
    if (!makeCore(core)) {
        std::fprintf(stderr, "the build folder lacks the engine database or the ranking templates\n");
        return;
    }
    zb::testing::HeadlessRankOptions o;
    o.core = core;
    o.site = QStringLiteral("http://site.test/");
    o.searchd = server.origin();
    o.engines = {QStringLiteral("Finder"), QStringLiteral("Googlex"), QStringLiteral("Seekwell"),
                 QStringLiteral("Plainsearch"), QStringLiteral("Finder Two=Finder/finder2")};
    for (int i = 0; i < phrases; ++i)
        o.phrases << QStringLiteral("bench phrase %1").arg(i);
    o.depth = 1000;
    o.threads = workers;
    o.keepLog = false;  // as the window: it shows no job log
    o.timeout = 30;
    zb::testing::HeadlessRank rank(o);
    QElapsedTimer timer;
    timer.start();
    QString runError;
    // The resident size while rows are still asked, apart from the peak of
    // the reports and the history merge that follow.
    std::atomic<bool> ended{false};
    std::atomic<double> rowsPeak{0};
    std::thread sampler([&] {
        bool rowsDone = false;
        for (int i = 0; !ended; ++i) {
            if (!rowsDone) {
                rowsPeak = std::max(rowsPeak.load(), residentMb());
                if (i % 10 == 9) {
                    rowsDone = true;
                    for (const zb::testing::HeadlessRow &row : rank.rows())
                        rowsDone = rowsDone && row.state == stDone;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const bool started = rank.start(false, &runError);
    const bool done = started && rank.waitEnded(30 * 60 * 1000);
    ended = true;
    sampler.join();
    if (!done) {
        std::fprintf(stderr, "run: %s\n", qPrintable(runError));
        return;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    qint64 pages = 0;
    int googlePeak = 0;
    const auto counters = server.counters();
    for (auto it = counters.begin(); it != counters.end(); ++it) {
        pages += it->requests;
        if (it.key() == QLatin1String("googlex"))
            googlePeak = it->peak;
    }
    int found = 0, failed = 0;
    for (const zb::testing::HeadlessRow &row : rank.rows()) {
        found += int(row.found.size());
        failed += row.state != stDone;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    line("run_workers", workers, "threads");
    line("run_phrases", phrases, "phrases");
    line("run_subtasks", double(phrases) * 5, "queries");
    line("run_pages", double(pages), "pages");
    line("run_wall_s", seconds, "s");
    line("run_pages_per_s", double(pages) / seconds, "pages/s");
    line("run_found", found, "entries");
    line("run_failed", failed, "subtasks");
    line("run_google_peak", googlePeak, "queries");
    line("run_peak_rss", double(usage.ru_maxrss) / 1024.0, "MB");  // kilobytes on Linux
    line("run_rows_peak_rss", rowsPeak.load(), "MB");
    line("run_system_cpu_s", double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6, "s");
    line("run_user_cpu_s", double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6, "s");
}

// Runs benchRun in a process of its own; its "run_*" lines, by name.
QMap<QString, double> runApart(int workers, int phrases)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--run-only"), QString::number(phrases), QStringLiteral("--workers"),
                 QString::number(workers)});
    QMap<QString, double> values;
    if (!child.waitForFinished(60 * 60 * 1000))
        return values;
    for (const QByteArray &l : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = l.split(' ');
        if (parts.size() >= 2 && parts[0].endsWith(':'))
            values.insert(QString::fromLatin1(parts[0].chopped(1)), parts[1].toDouble());
    }
    return values;
}

void benchRuns(int workers, int small, int large)
{
    const QMap<QString, double> a = runApart(workers, small), b = runApart(workers, large);
    if (a.isEmpty() || b.isEmpty() || a.value(QStringLiteral("run_failed")) > 0 || b.value(QStringLiteral("run_failed")) > 0) {
        std::fprintf(stderr, "a run did not end cleanly\n");
        return;
    }
    for (const auto *m : {&a, &b}) {
        const QByteArray prefix = "run" + QByteArray::number(int(m->value(QStringLiteral("run_phrases")))) + '_';
        for (auto it = m->begin(); it != m->end(); ++it) {
            const QByteArray name = prefix + it.key().mid(4).toLatin1();
            std::printf("%s: %.3f\n", name.constData(), it.value());
        }
    }
    const double growth = b.value(QStringLiteral("run_wall_s")) / a.value(QStringLiteral("run_wall_s"));
    const double phraseEngines = double(large - small) * 5;
    const double mb = (b.value(QStringLiteral("run_peak_rss")) - a.value(QStringLiteral("run_peak_rss"))) / phraseEngines;
    // While the rows are asked (before the reports and the history merge).
    const double rowsMb =
        (b.value(QStringLiteral("run_rows_peak_rss")) - a.value(QStringLiteral("run_rows_peak_rss"))) / phraseEngines;
    line("run_phrase_ratio", double(large) / small, "x");
    line("run_time_growth", growth, "x");
    line("run_time_growth_goal", 1.1 * double(large) / small, "x");
    std::printf("mb_per_phrase_engine: %.5f MB\n", mb);
    line("kb_per_phrase_engine", mb * 1024.0, "KB");
    line("kb_per_phrase_engine_asking", rowsMb * 1024.0, "KB");
    line("kb_per_phrase_engine_goal", 10, "KB");
    std::fflush(stdout);
}

// One day's findings: every engine and phrase finds the same 20 pages of the
// site, at places that move from day to day.
void fillDay(TSubTaskList &list, TSeInfoList &engines, int day)
{
    std::lock_guard guard(list.Lock);
    for (int e = 0; e < engines.Count(); ++e) {
        for (int p = 0; p < kPhrases; ++p) {
            TSubTaskProgress *sub = list.Items[size_t(e * kPhrases + p)];
            sub->FoundList.clear();
            const int shift = (day + e + p) % 5;
            for (int k = 0; k < kFoundPerSubTask; ++k) {
                const int position = k * 5 + 1 + shift;
                sub->FoundList << QStringLiteral("%1,%2,http://site.test/page%3/")
                                      .arg(position)
                                      .arg((position - 1) / 10 + 1)
                                      .arg(k + 20 * (p % 7));
            }
            sub->FoundPrevious.assign(size_t(kFoundPerSubTask), 0);
            sub->FoundCount = kFoundPerSubTask;
            sub->State = stDone;
        }
    }
}

void benchReports(int days, const QString &keep, const QString &from)
{
    QTemporaryDir dir;
    const QString core = dir.path() + QLatin1Char('/');
    if (!makeCore(core)) {
        std::fprintf(stderr, "the build folder lacks the engine database or the ranking templates\n");
        return;
    }
    const QString site = core + QStringLiteral("Ranker/site/");
    QDir().mkpath(site);
    TSeInfoList engines;
    TSubTaskList list;
    for (const char *name : {"Finder", "Googlex", "Seekwell", "Plainsearch", "Finder Two"}) {
        TSearchEngineStru *engine =
            NewSearchEngineStru(QString::fromLatin1(name), QStringLiteral("127.0.0.1/x/"), QString(), QString(), QString());
        engines.Add(engine);
        for (int p = 0; p < kPhrases; ++p) {
            TSubTaskProgress *sub = NewSubTaskProgress(engine->Name, QStringLiteral("phrase %1").arg(p), 100, QString());
            sub->Engine = engine;
            sub->Index = int(list.Items.size());
            engine->SubTasks.push_back(sub);
            list.Items.push_back(sub);
        }
    }
    const QString history = site + kPosDataFile;
    const QString archive = site + kRankArchiveFile;
    const QString journal = TPosHistory::JournalFile(history);
    // ReadAhead: the history is read while "the run" goes on, as a run does
    // from its start; the build is timed once the read has ended (a run's
    // rows, seconds against the engines, outlast it). Without, the build
    // reads the history itself, as a build without a run does.
    bool readAhead = false;
    const auto runDay = [&](int day) {
        auto task = zb::com::makeObject<TRancingThread>();
        task->SeList = &engines;
        task->SubTasks = &list;
        task->Depth = 100;
        task->SiteAddress = QStringLiteral("http://site.test/");
        task->ReportsConfig = core + kReportsConfigFile;
        task->SearchPosTemplate = core + QStringLiteral("Ranker/") + kSearchPosTemplate;
        task->PageKwTemplate = core + QStringLiteral("Ranker/") + kPageKwTemplate;
        task->HistoryFile = history;
        task->ErrorPage = core + QStringLiteral("ErrorCodes.htm");
        task->SiteFolder = site;
        if (readAhead)
            task->PreloadHistory();
        fillDay(list, engines, day);
        task->WaitPreloadedHistory();
        QElapsedTimer timer;
        timer.start();
        task->BuildReports();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (task->FirstReport.isEmpty() || task->SecondReport.isEmpty())
            return -1.0;
        // The archive keeps its entries; the files go, so a year of reports
        // does not fill the disk.
        QFile::remove(task->FirstReport);
        QFile::remove(task->SecondReport);
        return seconds;
    };
    // A measured day runs several times from the same files (history,
    // archive, journal), each way by turns (the history read ahead, and read
    // by the build), so that the shared machine's noise does not decide the
    // figures: the median of each counts.
    const auto measureBoth = [&](int day, double &ahead, double &cold) {
        const qint64 journalSize = QFileInfo(journal).size();
        for (const QString &f : {history, archive}) {
            QFile::remove(f + QStringLiteral(".bench"));
            QFile::copy(f, f + QStringLiteral(".bench"));
        }
        std::vector<double> runs[2];
        for (int i = 0; i < 2 * repeats; ++i) {
            for (const QString &f : {history, archive}) {
                QFile::remove(f);
                QFile::copy(f + QStringLiteral(".bench"), f);
            }
            QFile(journal).resize(journalSize);
            readAhead = i % 2 == 0;
            runs[i % 2].push_back(runDay(day));
        }
        readAhead = true;
        for (std::vector<double> &r : runs)
            std::sort(r.begin(), r.end());
        ahead = runs[0][runs[0].size() / 2];
        cold = runs[1][runs[1].size() / 2];
    };
    double first = 0, firstCold = 0, last = 0, lastCold = 0;
    measureBoth(1, first, firstCold);
    // The files of days 1 to N-1 (history, archive, journal) as --keep left
    // them, or made here.
    const QString kept[] = {history, archive, journal};
    const auto copyFiles = [&](const QString &to, bool out) {
        bool copied = true;
        for (const QString &f : kept) {
            const QString there = to + QLatin1Char('/') + QFileInfo(f).fileName();
            QFile::remove(out ? there : f);
            copied = QFile::copy(out ? f : there, out ? there : f) && copied;
        }
        return copied;
    };
    if (!from.isEmpty()) {
        if (days > 1 && !copyFiles(from, false)) {
            std::fprintf(stderr, "%s lacks a kept history, archive or journal\n", qPrintable(from));
            return;
        }
    } else {
        for (int day = 2; day < days; ++day) {
            if (runDay(day) < 0) {
                std::fprintf(stderr, "day %d: the reports were not built\n", day);
                return;
            }
        }
    }
    if (!keep.isEmpty() && days > 1 && (!QDir().mkpath(keep) || !copyFiles(keep, true)))
        std::fprintf(stderr, "cannot keep the files in %s\n", qPrintable(keep));
    if (days > 1)
        measureBoth(days, last, lastCold);
    else
        last = first, lastCold = firstCold;
    if (first < 0 || last < 0 || firstCold < 0 || lastCold < 0) {
        std::fprintf(stderr, "the reports were not built\n");
        return;
    }
    for (auto &sub : list.Items)
        FreeSubTaskProgress(sub);
    TInfoStorage store;
    TPosHistory::Load(store, site + kPosDataFile);
    line("history_days", days, "runs");
    line("history_items", store.PageItems()->Count(), "pages");
    line("history_file", double(QFileInfo(site + kPosDataFile).size()) / 1048576.0, "MB");
    line("history_journal", double(QFileInfo(TPosHistory::JournalFile(site + kPosDataFile)).size()) / 1048576.0, "MB");
    line("report_rows", double(kPhrases) * 5 * kFoundPerSubTask, "rows");
    // The real time: one run builds both reports and merges the history
    // once, and the user has the report when it is done.
    line("report_run1_s", first, "s");
    line("report_build_s", last, "s");
    line("report_growth", first > 0 ? last / first : 0, "x");
    // The same when the build reads the history itself (no run before it).
    line("report_run1_cold_s", firstCold, "s");
    line("report_build_cold_s", lastCold, "s");
    line("report_growth_cold", firstCold > 0 ? lastCold / firstCold : 0, "x");
}

// Reads a history file Rounds times as the reports do (TPosHistory::Load):
// the median time of a read, for profiling the document reader on a year's
// history (written by --keep-history).
void benchHistoryRead(const QString &file, int rounds)
{
    std::vector<double> times;
    int items = 0;
    for (int i = 0; i < rounds; ++i) {
        TInfoStorage store;
        QElapsedTimer timer;
        timer.start();
        const QString error = TPosHistory::Load(store, file);
        times.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return;
        }
        items = store.PageItems()->Count();
    }
    std::sort(times.begin(), times.end());
    line("history_read_items", items, "pages");
    line("history_read_s", times[times.size() / 2], "s");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int days = 365;
    int workers = 50;  // the delivered general settings' MaxConnections
    int runOnly = 0;
    int small = 100, large = 1000;
    bool skipRun = false;
    QString keep, from, readHistory;
    int rounds = 9;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--days") && i + 1 < args.size())
            days = qBound(1, args[++i].toInt(), 3650);
        else if (args[i] == QLatin1String("--workers") && i + 1 < args.size())
            workers = qBound(1, args[++i].toInt(), 256);
        else if (args[i] == QLatin1String("--run-only") && i + 1 < args.size())
            runOnly = qBound(1, args[++i].toInt(), 100000);
        else if (args[i] == QLatin1String("--phrases") && i + 1 < args.size()) {
            const QStringList two = args[++i].split(QLatin1Char(','));
            small = qBound(1, two.value(0).toInt(), 100000);
            large = qBound(small + 1, two.value(1).toInt(), 100000);
        } else if (args[i] == QLatin1String("--skip-run"))
            skipRun = true;
        else if (args[i] == QLatin1String("--keep") && i + 1 < args.size())
            keep = args[++i];
        else if (args[i] == QLatin1String("--from") && i + 1 < args.size())
            from = args[++i];
        else if (args[i] == QLatin1String("--read-history") && i + 1 < args.size())
            readHistory = args[++i];
        else if (args[i] == QLatin1String("--repeats") && i + 1 < args.size())
            repeats = qBound(1, args[++i].toInt(), 100);
        else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = qBound(1, args[++i].toInt(), 1000);
        else {
            std::fprintf(stderr, "usage: bench_ranking [--days N] [--workers N] [--phrases N,N] [--skip-run]\n"
                                 "                     [--keep DIR | --from DIR] [--repeats N]\n"
                                 "       bench_ranking --run-only PHRASES [--workers N]\n"
                                 "       bench_ranking --read-history FILE [--rounds N]\n");
            return 1;
        }
    }
    if (runOnly) {
        benchRun(workers, runOnly);
        return 0;
    }
    if (!readHistory.isEmpty()) {
        benchHistoryRead(readHistory, rounds);
        return 0;
    }
    if (!skipRun)
        benchRuns(workers, small, large);
    benchReports(days, keep, from);
    return 0;
}

// bench_ranking: the ranking engine's two costs.
//
// (a) A run of 100 phrases x 5 engines x 10 result pages against the
//     search-engine stand-in, in process on 127.0.0.1: wall time, pages a
//     second and peak RSS, with the job manager's workers (MaxConnections).
// (b) The reports and the history merge of a run of 100 phrases x 5 engines
//     with 20 found pages each, after a history of N daily runs (365 unless
//     --days says otherwise): the time of run N per report ("report_build_s",
//     goal < 1 s) and its ratio to run 1 ("report_growth", goal <= 1.2 x),
//     each the median of five runs from the same files.
//
//   bench_ranking [--days N] [--workers N] [--skip-run]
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
#include <QtCore/QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace zb::testing::searchengine;

namespace {

constexpr int kPhrases = 100;
constexpr int kPagesPerQuery = 10;
constexpr int kFoundPerSubTask = 20;
constexpr int kRepeats = 5;  // runs of a measured day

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

void benchRun(int workers)
{
    Scenario scenario;
    const QString error = Scenario::parse(runScenario(), scenario);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "scenario: %s\n", qPrintable(error));
        return;
    }
    SearchServer server(scenario, ServerOptions{});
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
    for (int i = 0; i < kPhrases; ++i)
        o.phrases << QStringLiteral("bench phrase %1").arg(i);
    o.depth = 1000;
    o.threads = workers;
    o.timeout = 30;
    zb::testing::HeadlessRank rank(o);
    QElapsedTimer timer;
    timer.start();
    QString runError;
    if (!rank.start(false, &runError) || !rank.waitEnded(30 * 60 * 1000)) {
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
    line("run_subtasks", double(kPhrases) * 5, "queries");
    line("run_pages", double(pages), "pages");
    line("run_wall_s", seconds, "s");
    line("run_pages_per_s", double(pages) / seconds, "pages/s");
    line("run_found", found, "entries");
    line("run_failed", failed, "subtasks");
    line("run_google_peak", googlePeak, "queries");
    line("run_peak_rss", double(usage.ru_maxrss) / 1024.0, "MB");  // kilobytes on Linux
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

void benchReports(int days)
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
    const auto runDay = [&](int day) {
        fillDay(list, engines, day);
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
    // archive, journal), so that the shared machine's noise does not decide
    // the figure: the median counts.
    const auto measureDay = [&](int day) {
        const qint64 journalSize = QFileInfo(journal).size();
        for (const QString &f : {history, archive}) {
            QFile::remove(f + QStringLiteral(".bench"));
            QFile::copy(f, f + QStringLiteral(".bench"));
        }
        std::vector<double> runs;
        for (int i = 0; i < kRepeats; ++i) {
            for (const QString &f : {history, archive}) {
                QFile::remove(f);
                QFile::copy(f + QStringLiteral(".bench"), f);
            }
            QFile(journal).resize(journalSize);
            runs.push_back(runDay(day));
        }
        std::sort(runs.begin(), runs.end());
        return runs[runs.size() / 2];
    };
    const double first = measureDay(1);
    for (int day = 2; day < days; ++day) {
        if (runDay(day) < 0) {
            std::fprintf(stderr, "day %d: the reports were not built\n", day);
            return;
        }
    }
    const double last = days > 1 ? measureDay(days) : first;
    if (first < 0 || last < 0) {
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
    line("report_run1_s", first / 2, "s");
    // Per report: one run builds both reports and merges the history once.
    line("report_build_s", last / 2, "s");
    line("report_growth", first > 0 ? last / first : 0, "x");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int days = 365;
    int workers = 50;  // the delivered general settings' MaxConnections
    bool skipRun = false;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--days") && i + 1 < args.size())
            days = qBound(1, args[++i].toInt(), 3650);
        else if (args[i] == QLatin1String("--workers") && i + 1 < args.size())
            workers = qBound(1, args[++i].toInt(), 256);
        else if (args[i] == QLatin1String("--skip-run"))
            skipRun = true;
        else {
            std::fprintf(stderr, "usage: bench_ranking [--days N] [--workers N] [--skip-run]\n");
            return 1;
        }
    }
    if (!skipRun)
        benchRun(workers);
    benchReports(days);
    return 0;
}

// A page analysis run end to end: one page of the local site, two keyword
// phrases with five places each (ten competitor pages per engine), on three
// engines of the search-engine stand-in, one comparison task per engine on
// the host's job manager. Prints "name: value unit" lines: the wall time,
// the pages fetched, the distinct pages the reports need, and the pages
// fetched more than once in a run (the analysed page and its linked pages
// are read once per phrase).
#include "tools/analysis/engine/CompareJobs.h"
#include "tools/analysis/ui/ArchiveFiler.h"

#include "host/core/Queue.h"
#include "testing/searchengine/AnalysisStand.h"
#include "testing/zbscan/LocalHost.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMap>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <thread>

using namespace zb::analysis::testsupport;

namespace {

void line(const char *name, double value, const char *unit) { std::printf("%s: %.2f %s\n", name, value, unit); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LocalSite site;
    Stand stand(site.base(), 10);
    if (!stand.error.isEmpty()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(stand.error));
        return 1;
    }
    QTemporaryDir dir;
    if (!WriteCompareReportsConfig(dir.path()))
        return 1;
    zb::host::TJobManager jobs;
    jobs.QueueCreate(8);
    auto host = zb::com::makeObject<zb::testing::LocalHost>(&jobs, [] { return QStringList(); }, nullptr);
    const QStringList engines{QStringLiteral("Finder"), QStringLiteral("Seekwell"), QStringLiteral("Plainsearch")};
    QElapsedTimer wall;
    wall.start();
    int reports = 0, twice = 0, fetched = 0, needed = 0;
    JobGroupId group = 100;
    for (const QString &engine : engines) {
        site.server().clearRequests();
        auto task = zb::com::makeObject<TPlaceCompareThrad>();
        task->Page = site.url("/index.html");
        task->Keywords = QStringLiteral("garden tools_@@@_garden shop");
        task->Places = QStringLiteral("1,2,3,4,5");
        task->EngineName = engine;
        task->SearchURL = stand.field(engine, "SearchURL");
        task->SearchMask = stand.field(engine, "SearchMask");
        task->TotalExpression = stand.field(engine, "LinkPopMask");
        task->LinkQueryTemplate = stand.field(engine, "LinkPopExpr");
        task->EngineMainURL = stand.field(engine, "MainURL").mid(7);
        task->TemplateFile = QStringLiteral(ZB_SOURCE_DIR "/data/analysis/") + kCompareTemplate;
        task->ReportsConfig = dir.filePath(kReportsConfig);
        task->ReportFolder = dir.path() + QStringLiteral("/site/");
        task->OdpFolder = stand.odpFolder();
        task->StopWordsFile = stopWordsFile();
        task->DatabaseFolder = QStringLiteral(ZB_BIN_DIR "/");
        task->Filer = std::make_shared<TArchiveFiler>();
        task->Attempts = 1;
        task->Timeout = 30;
        task->Host = zb::com::ComPtr<IHost2>(static_cast<IHost2 *>(host.get()));
        task->JobManager = zb::com::ComPtr<IJobManager>(static_cast<IJobManager *>(host.get()));
        task->GroupID = ++group;
        auto state = task;
        task->NotifyManager();
        task = nullptr;
        std::int32_t count = 1, running = 0;
        for (int i = 0; i < 30000 && count > 0; ++i) {
            jobs.GetGroupCounts(group, &count, &running);
            if (count > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        reports += state->ReportFile.isEmpty() ? 0 : 1;
        // The pages a report needs: the page, its linked pages and style
        // sheet, and the pages at the places, each once.
        QMap<QByteArray, int> gets;
        for (const auto &r : site.server().requests())
            if (r.method == "GET")
                ++gets[r.path];
        for (auto it = gets.cbegin(); it != gets.cend(); ++it) {
            fetched += it.value();
            twice += it.value() > 1 ? 1 : 0;
            if (it.value() > 1 && qEnvironmentVariableIsSet("ZB_BENCH_VERBOSE"))
                std::fprintf(stderr, "%s: %s fetched %d times\n", qPrintable(engine), it.key().constData(), it.value());
        }
        needed += int(gets.size());
    }
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    jobs.QueueFree();
    line("runs", engines.size(), "runs");
    line("reports", reports, "reports");
    line("wall_time", seconds, "s");
    line("pages_fetched", fetched, "pages");
    line("pages_needed", needed, "pages");
    line("pages_fetched_twice", twice, "pages");
    return reports == engines.size() ? 0 : 1;
}

// zbsubmit: an automatic submission run or a site scan from the command line,
// with the submission engine, jobs and rules of the submission window. For
// tests and benchmarks; never installed for users.
//
//   zbsubmit --site URL --engines NAME[,NAME...] --core DIR [--pages /,/a.html]
//            [--info Name=Value]... [--all-pages] [--max N] [--timeout S]
//            [--engine-origin http://127.0.0.1:PORT] [--stat N]
//   zbsubmit --site URL --scan TYPE [--page-cap N] [--time-limit S] [--timeout S] [--list]
//
// A run takes the engines of DIR/SeData.cds, the rules of
// DIR/Submitter/register.ini and the history of DIR/Submitter/history.cds
// (saved again at the end), the category tables of DIR/Submitter when
// present; the answers go to DIR/Submitter/out. --engine-origin replaces the
// delivered engines' "http://127.0.0.1:8432" (the stand-in's usual address).
// --all-pages clears "Onlymain" and --max sets "MaxVal" for the engines
// named. Prints, in the order of the run, one line per engine and page:
// "ENGINE PAGE-URL Ok|Failed status=N attempts=N", then
// "summary: jobs=N ok=N failed=N seconds=S"; engines the rules leave out
// today get no line. Errors and the log's red lines go to stderr.
//
// --scan scans the site (scan type 1..4) and prints "pages: N", "requests: N",
// "complete: yes|no [why]" and "seconds: S" (with --list, every page path
// first). Exit code 0 when the run or scan ran, 2 on bad arguments, 1 when it
// could not run (a demo project, no engine, files that cannot be read).

#include "tools/submission/engine/Categories.h"
#include "tools/submission/engine/SiteList.h"
#include "tools/submission/engine/Submitter.h"

#include "host/core/Queue.h"
#include "platform/dataset/WrappedData.h"
#include "testing/zbscan/LocalHost.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>

#include <condition_variable>
#include <cstdio>
#include <map>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: zbsubmit --site URL --engines NAME[,NAME...] --core DIR [--pages /,/a.html]\n"
                 "                [--info Name=Value]... [--all-pages] [--max N] [--timeout S]\n"
                 "                [--engine-origin http://127.0.0.1:PORT] [--stat N]\n"
                 "       zbsubmit --site URL --scan TYPE [--page-cap N] [--time-limit S] [--timeout S] [--list]\n");
    return 2;
}

QString option(const QStringList &args, const QString &name, const QString &fallback = QString())
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
}

// Waits for the engine's events; Done decides from each batch when to stop.
class Waiter
{
public:
    void pending()
    {
        std::lock_guard guard(m_lock);
        m_due = true;
        m_wake.notify_one();
    }
    void wait()
    {
        std::unique_lock guard(m_lock);
        m_wake.wait_for(guard, std::chrono::milliseconds(200), [this] { return m_due; });
        m_due = false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_due = false;
};

void printLog(const TSubmitEvent &e)
{
    if (e.Kind == TSubmitEvent::Error || (e.Kind == TSubmitEvent::Log && e.Color == TLogColor::Red && !e.Text.isEmpty()))
        std::fprintf(stderr, "zbsubmit: %s\n",
                     qPrintable(QString(e.Text).remove(QLatin1String("<?")).remove(QLatin1String("/?>"))));
}

int scanSite(const QStringList &args, const QString &site)
{
    TCliDatabase engines;
    TRegisterIni ini;
    TSubmitHistory history;
    TSubmitRules rules(engines, ini, history);
    Waiter waiter;
    TSubmitter submitter(nullptr, 0, engines, history, rules, [&] { waiter.pending(); });
    submitter.Settings.TimeoutMs = option(args, QStringLiteral("--timeout"), QStringLiteral("30")).toInt() * 1000;
    submitter.Settings.ScanPageCap = option(args, QStringLiteral("--page-cap"), QStringLiteral("10000")).toInt();
    submitter.Settings.ScanTimeLimitS = option(args, QStringLiteral("--time-limit"), QStringLiteral("1800")).toInt();
    auto scan = zb::com::makeObject<TSiteList>(&submitter);
    scan->SiteAddress = site.endsWith(QLatin1Char('/')) ? site.chopped(1) : site;
    scan->ScanType = option(args, QStringLiteral("--scan")).toInt();
    QElapsedTimer timer;
    timer.start();
    scan->JobRun(nullptr, QStringLiteral("Scan"));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    bool complete = false;
    QString why;
    const bool list = args.contains(QStringLiteral("--list"));
    for (const TSubmitEvent &e : submitter.Progress.Take()) {
        if (e.Kind == TSubmitEvent::PageFound && list)
            std::printf("%s\n", qPrintable(e.Text));
        if (e.Kind == TSubmitEvent::ScanEnded) {
            complete = e.Flag;
            why = e.Text;
        }
    }
    std::printf("pages: %d\nrequests: %d\ncomplete: %s%s\nseconds: %.3f\n", scan->PagesFound(), scan->Requests(),
                complete ? "yes" : "no", qPrintable(why.isEmpty() ? QString() : QLatin1Char(' ') + why), seconds);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString site = option(args, QStringLiteral("--site"));
    if (site.isEmpty() || !site.contains(QLatin1String("://")))
        return usage();
    if (args.contains(QStringLiteral("--scan")))
        return scanSite(args, site);

    const QString core = option(args, QStringLiteral("--core"));
    const QStringList names = option(args, QStringLiteral("--engines")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (core.isEmpty() || names.isEmpty())
        return usage();
    const QString folder = core + QStringLiteral("/Submitter");

    zb::dataset::DataSet data;
    try {
        if (!zb::dataset::ReadWrappedData(core + QStringLiteral("/SeData.cds"), data))
            throw zb::dataset::EDatabaseError(QStringLiteral("not an engine database"));
        const QString origin = option(args, QStringLiteral("--engine-origin"));
        if (!origin.isEmpty()) {
            for (data.First(); !data.Eof(); data.Next()) {
                data.Edit();
                for (const char *f : {"RegURL", "SubmDescrScr", "MainURL"}) {
                    zb::dataset::Field *field = data.FieldByName(QLatin1String(f));
                    field->SetAsString(field->AsString().replace(QStringLiteral("http://127.0.0.1:8432"), origin));
                }
                data.Post();
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zbsubmit: %s/SeData.cds: %s\n", qPrintable(core), e.what());
        return 1;
    }
    const TCliDatabase engines(data);
    for (const QString &name : names)
        if (engines.IndexOf(name) < 0) {
            std::fprintf(stderr, "zbsubmit: no submission engine \"%s\" in the database\n", qPrintable(name));
            return 1;
        }

    TRegisterIni ini;
    if (!ini.Load(folder + QStringLiteral("/register.ini")))
        std::fprintf(stderr, "zbsubmit: register.ini: %s\n", qPrintable(ini.ErrorText()));
    TSubmitHistory history;
    history.Load(folder + QStringLiteral("/history.cds"), zb::platform::now());
    TSubmitRules rules(engines, ini, history);
    rules.SiteUrl = site.endsWith(QLatin1Char('/')) ? site.chopped(1) : site;
    for (const QString &name : names) {
        if (args.contains(QStringLiteral("--all-pages")))
            rules.WriteRule(name, kRuleOnlyMain, false);
        if (const QString max = option(args, QStringLiteral("--max")); !max.isEmpty())
            rules.SetMaxVal(name, max.toInt());
    }
    TCategoryTables categories;
    const bool haveCategories = QFileInfo::exists(folder + QStringLiteral("/Substitute.cds")) && categories.Load(folder);

    zb::host::TJobManager jobs;
    jobs.QueueCreate(2);
    auto host = zb::com::makeObject<zb::testing::LocalHost>(&jobs, [] { return QStringList(); }, nullptr);
    Waiter waiter;
    int code = 0;
    {
        TSubmitter submitter(host.get(), JobGroupId(1), engines, history, rules, [&] { waiter.pending(); });
        submitter.Settings.SubmitterFolder = folder;
        submitter.Settings.TimeoutMs = option(args, QStringLiteral("--timeout"), QStringLiteral("30")).toInt() * 1000;
        submitter.Categories = haveCategories ? &categories : nullptr;
        QStringList info;
        for (qsizetype i = 0; i + 1 < args.size(); ++i)
            if (args.at(i) == QLatin1String("--info"))
                info.append(args.at(i + 1));
        const QStringList pages = option(args, QStringLiteral("--pages"), QStringLiteral("/")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        QElapsedTimer timer;
        timer.start();
        const TSubmitter::TRunOutcome outcome =
            submitter.StartRun(option(args, QStringLiteral("--stat"), QStringLiteral("1")), names, pages, info);
        std::map<std::pair<QString, QString>, TSubmitEvent> last;
        bool finished = outcome != TSubmitter::TRunOutcome::Started;
        for (;;) {
            for (const TSubmitEvent &e : submitter.Progress.Take()) {
                printLog(e);
                if (e.Kind == TSubmitEvent::Judged)
                    last[{e.Text, e.Page}] = e;
                if (e.Kind == TSubmitEvent::RunFinished)
                    finished = true;
            }
            if (finished)
                break;
            waiter.wait();
        }
        int ok = 0;
        for (const TScheduledJob &job : submitter.LastPlan().Jobs) {
            const auto it = last.find({job.Engine, job.PageUrl});
            if (it == last.end())
                continue;
            ok += it->second.Flag ? 1 : 0;
            std::printf("%s %s %s status=%d attempts=%d\n", qPrintable(job.Engine), qPrintable(job.PageUrl),
                        it->second.Flag ? "Ok" : "Failed", it->second.Code, it->second.Attempt);
        }
        std::printf("summary: jobs=%d ok=%d failed=%d seconds=%.3f\n", int(last.size()), ok, int(last.size()) - ok,
                    double(timer.nsecsElapsed()) / 1e9);
        if (outcome == TSubmitter::TRunOutcome::DemoRefused || outcome == TSubmitter::TRunOutcome::NoEngines)
            code = 1;
    }
    jobs.QueueFree();
    try {
        history.Save(folder + QStringLiteral("/history.cds"), zb::platform::now());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zbsubmit: history.cds: %s\n", e.what());
        code = 1;
    }
    if (!ini.Save(folder + QStringLiteral("/register.ini")))
        std::fprintf(stderr, "zbsubmit: register.ini: %s\n", qPrintable(ini.ErrorText()));
    return code;
}

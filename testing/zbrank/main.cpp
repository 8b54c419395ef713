// zbrank: a ranking run without the window, for tests and benchmarks (never
// installed for users).
//
//   zbrank --site URL --engines A,B --phrases FILE --core DIR [--depth N] [--resume]
//          [--searchd ORIGIN] [--unique TEXT] [--first-find] [--threads N]
//          [--retries N] [--timeout S] [--site-id ID] [--log]
//   zbrank --write-config FILE     writes the reports configuration (raReports.cfg)
//
// Prints one line per engine x phrase, "ENGINE<TAB>PHRASE<TAB>POSITIONS" when
// the site was found, "ENGINE<TAB>PHRASE<TAB>STATUS" otherwise, then
// "report: PATH" for each report written, the host's message log lines as
// "talk: STATUS:TEXT" and, with --log, the task's log as "log: TEXT". The
// rows are kept in the site's folder (zbrank.rows) so that --resume reruns
// only the unfinished ones. Exit code 0 when the run ended, 1 for a wrong
// command line, 2 when the run could not start or did not end.
#include "testing/zbrank/HeadlessRank.h"
#include "tools/ranking/engine/RankReports.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: zbrank --site URL --engines A,B --phrases FILE --core DIR [--depth N] [--resume]\n"
                 "              [--searchd ORIGIN] [--unique TEXT] [--first-find] [--threads N]\n"
                 "              [--retries N] [--timeout S] [--site-id ID] [--log]\n"
                 "       zbrank --write-config FILE\n");
    return 1;
}

void out(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    zb::testing::HeadlessRankOptions options;
    QString phrasesFile;
    bool resume = false;
    bool showLog = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        const auto value = [&] { return args[++i]; };
        const auto number = [&](int &target, int low, int high) {
            bool ok = false;
            const int n = value().toInt(&ok);
            if (!ok || n < low || n > high)
                return false;
            target = n;
            return true;
        };
        if (a == QLatin1String("--write-config") && hasValue) {
            try {
                WriteRankReportsConfig(value());
            } catch (const std::exception &e) {
                std::fprintf(stderr, "zbrank: %s\n", e.what());
                return 2;
            }
            return 0;
        } else if (a == QLatin1String("--site") && hasValue) {
            options.site = value();
        } else if (a == QLatin1String("--engines") && hasValue) {
            options.engines = value().split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (a == QLatin1String("--phrases") && hasValue) {
            phrasesFile = value();
        } else if (a == QLatin1String("--core") && hasValue) {
            options.core = value();
        } else if (a == QLatin1String("--depth") && hasValue) {
            if (!number(options.depth, 1, 1000))
                return usage();
        } else if (a == QLatin1String("--threads") && hasValue) {
            if (!number(options.threads, 1, 256))
                return usage();
        } else if (a == QLatin1String("--retries") && hasValue) {
            if (!number(options.retries, 0, 100))
                return usage();
        } else if (a == QLatin1String("--timeout") && hasValue) {
            if (!number(options.timeout, 1, 3600))
                return usage();
        } else if (a == QLatin1String("--searchd") && hasValue) {
            options.searchd = value();
        } else if (a == QLatin1String("--unique") && hasValue) {
            options.uniqueText = value();
        } else if (a == QLatin1String("--site-id") && hasValue) {
            options.siteId = value();
        } else if (a == QLatin1String("--first-find")) {
            options.firstFind = true;
        } else if (a == QLatin1String("--resume")) {
            resume = true;
        } else if (a == QLatin1String("--log")) {
            showLog = true;
        } else {
            return usage();
        }
    }
    if (options.site.isEmpty() || options.engines.isEmpty() || phrasesFile.isEmpty() || options.core.isEmpty())
        return usage();
    QFile phrases(phrasesFile);
    if (!phrases.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "zbrank: cannot read %s\n", qPrintable(phrasesFile));
        return 2;
    }
    options.phrases = QString::fromUtf8(phrases.readAll()).split(QLatin1Char('\n'));
    for (QString &line : options.phrases)
        line = line.trimmed();

    zb::testing::HeadlessRank rank(options);
    const QString rowsFile = rank.run().ReportFolder() + QStringLiteral("zbrank.rows");
    QString error;
    bool started = false;
    if (resume) {
        if (!rank.loadEngines(&error) || !rank.loadRows(rowsFile)) {
            std::fprintf(stderr, "zbrank: nothing to resume in %s%s%s\n", qPrintable(rowsFile),
                         error.isEmpty() ? "" : ": ", qPrintable(error));
            return 2;
        }
        started = rank.start(true, &error);
    } else {
        started = rank.start(false, &error);
    }
    if (!started) {
        std::fprintf(stderr, "zbrank: %s\n", qPrintable(error));
        return 2;
    }
    // A run's time is bounded by its queries: each of at most 1000 pages,
    // each attempt bounded by the time-out.
    if (!rank.waitEnded(24 * 3600 * 1000)) {
        std::fprintf(stderr, "zbrank: the run did not end\n");
        return 2;
    }
    rank.run().Ended();
    for (const zb::testing::HeadlessRow &row : rank.rows())
        out(row.line());
    rank.saveRows(rowsFile);
    for (const QString &report : {rank.firstReport(), rank.secondReport()})
        if (!report.isEmpty())
            out(QStringLiteral("report: ") + report);
    for (const QString &line : rank.talk())
        out(QStringLiteral("talk: ") + line);
    const QStringList log = rank.log();
    for (const QString &line : log)
        if (showLog || line.startsWith(QLatin1String("Successful task termination")) || line.startsWith(QLatin1String("The task successfully finished")))
            out(QStringLiteral("log: ") + line);
    return 0;
}

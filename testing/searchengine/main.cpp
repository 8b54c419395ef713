// zbsearchd: the local search-engine stand-in as a program (never installed
// for users; scripts/run.sh starts it beside the local data centre).
//
//   zbsearchd [--port N] [--scenario FILE] [--workers N] [--record DIR]
//   zbsearchd --print-scenario      the built-in default scenario
//
// Without --scenario it serves the built-in default scenario, which matches
// the delivered engine database (data/searchengines). Runs until SIGINT or
// SIGTERM.
#include "testing/searchengine/SearchServer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <csignal>
#include <cstdio>
#include <pthread.h>

using namespace zb::testing::searchengine;

namespace {

// Ends with status 2, which sets a wrong command line apart from a scenario or start failure,
// which ends with 1.
int usage()
{
    std::fprintf(stderr, "usage: zbsearchd [--port N] [--scenario FILE] [--workers N] [--record DIR]\n"
                         "       zbsearchd --print-scenario\n"
                         "       zbsearchd --help\n");
    return 2;
}

// Goes to standard output and ends with 0, as help that was asked for is not an error.
int help()
{
    std::printf(
        "usage: zbsearchd [--port N] [--scenario FILE] [--workers N] [--record DIR]\n"
        "       zbsearchd --print-scenario\n"
        "\n"
        "The local search-engine stand-in: result pages in each engine style, link popularity,\n"
        "directory pages and submission endpoints on 127.0.0.1, with failures played per engine\n"
        "and query as a scenario file says (testing/searchengine/Scenario.h describes the file).\n"
        "\n"
        "  --port N          listen on 127.0.0.1:N (default 8432; 0: a free port, printed at start)\n"
        "  --scenario FILE   the scenario (default: the built-in one, which matches the delivered\n"
        "                    engine database)\n"
        "  --workers N       requests served at once (default 64, 1 to 1024)\n"
        "  --record DIR      also write each submission's raw request to DIR/submission-N.txt\n"
        "  --print-scenario  print the built-in scenario and exit\n"
        "  --help, -h        show this text and exit\n"
        "\n"
        "http://127.0.0.1:N/status reports the requests and the peak of concurrent requests per\n"
        "engine; /submissions gives the recorded submissions.\n");
    return 0;
}

// Reads the scenario from the Qt resources built into the program, so no file has to be found on
// disk. The result is empty if the resource cannot be opened.
QByteArray builtInScenario()
{
    QFile file(QStringLiteral(":/searchengine/default.scenario"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char **argv)
{
    // Blocked before any thread starts, so that only sigwait() below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit this mask, so SIGINT and SIGTERM stay pending for the process instead of
    // ending it in a worker.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // No option here sets keepAlive, so this program closes each connection after its answer.
    ServerOptions options;
    options.port = 8432;
    QString scenarioFile;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Acts as soon as it is reached, so a wrong option before it still ends in the usage text.
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return help();
        if (a == QLatin1String("--print-scenario")) {
            const QByteArray text = builtInScenario();
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
            return 0;
        }
        // Every remaining option takes a value, so a name standing last on the line is an error.
        if (i + 1 >= args.size())
            return usage();
        // Steps over the value, whatever it looks like: "--scenario --help" takes "--help" as the
        // file name.
        const QString value = args[++i];
        bool ok = true;
        if (a == QLatin1String("--port")) {
            const uint port = value.toUInt(&ok);
            // Checked on the wide number: 70000 would become 4464 in 16 bits, but ok is false by
            // then and the program ends before it is used.
            ok = ok && port <= 65535;
            options.port = quint16(port);
        } else if (a == QLatin1String("--workers")) {
            options.workers = value.toInt(&ok);
            ok = ok && options.workers >= 1 && options.workers <= 1024;
        } else if (a == QLatin1String("--scenario")) {
            scenarioFile = value;
        } else if (a == QLatin1String("--record")) {
            options.recordDir = value;
            // Creates the folder with its parents now, since recordSubmission() does not create
            // it. A folder that already exists is accepted.
            ok = QDir().mkpath(value);
        } else {
            ok = false;
        }
        if (!ok)
            return usage();
    }

    Scenario scenario;
    // Both calls give back an empty text on success and otherwise a message, printed below with
    // the name of its source.
    const QString problem = scenarioFile.isEmpty() ? Scenario::parse(builtInScenario(), scenario)
                                                   : Scenario::load(scenarioFile, scenario);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "zbsearchd: %s: %s\n",
                     qPrintable(scenarioFile.isEmpty() ? QStringLiteral("built-in scenario") : scenarioFile),
                     qPrintable(problem));
        return 1;
    }
    SearchServer server(std::move(scenario), options);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "zbsearchd: %s\n", qPrintable(error));
        return 1;
    }
    // Printed once the port is bound, so a program that waits for this line can connect at once
    // and also learns the port chosen for "--port 0".
    std::printf("listening: %s\n", qPrintable(server.origin()));
    // Standard output to a pipe is buffered, and the program now sleeps until a signal; without
    // the flush the line would not be seen until the end.
    std::fflush(stdout);

    int sig = 0;
    // Takes the signal as an ordinary return instead of in a handler, so stop() can lock mutexes
    // and join threads, which a signal handler must not do.
    sigwait(&stopSignals, &sig);
    server.stop();
    return 0;
}

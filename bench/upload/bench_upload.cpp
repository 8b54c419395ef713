// The uploader's copies against an FTP mirror client (lftp, the program),
// both on the same trees and the same server on 127.0.0.1 in the same run:
// a tree of 1,000 small files in 10 folders, and one 100 MB file, each
// uploaded and downloaded again; and a real documentation tree (the python3
// documentation that scripts/setup.sh installs, about 1,065 files and 67 MB)
// uploaded, then, after 3 of its files changed, uploaded again with the copy
// of changed files only. Each runs against two servers where both can run:
// pyftpdlib, and vsftpd (scripts/setup.sh installs it without its system
// service; the benchmark starts its own with a private configuration, as
// root only, anonymous upload into the server's "/pub").
//
// Ours goes the way F5 goes in the window: two drive panels, the folder
// selected in one, CopySelectedTo the other's folder (the copy prompt
// answered at once); the changed-only copy is "Upload changed today"
// (hc_Changed) from the folder that holds the tree. lftp runs `mirror -R` up
// (`mirror -R --only-newer` for the second documentation upload) and `mirror`
// down, passive, one file at a time (its default), no TLS.
//
// Like for like: neither side's process start nor log-on is timed. Ours is
// timed from the copy command on a connected panel; lftp logs on first (a
// listing of the root) and its own shell escapes take the time just before
// and just after the mirror command. lftp's whole process time is printed
// beside it (..._process).
//
// The machine is shared, so each figure is the median of its rounds
// (--rounds, 5 unless given), and ours and lftp take turns: in even rounds
// ours goes first, in odd rounds lftp, each copy beside the other's same
// copy. A ratio (lftp's time over ours; above 1: ours is faster) is the
// median of the rounds' own ratios, printed with their range. CPU times are
// printed beside the wall times: ours is this process's (the window's
// threads), lftp's its whole process's (log-on included), and the server's
// during each copy. ratio_to_lftp_small, ratio_to_lftp_big, ratio_to_lftp_doc
// and ratio_to_lftp_doc_changed are the lower of the servers' figures.
//
// Usage: bench_upload [--doc DIR] [--doc-only | --small-only] [--rounds N]
//                     [--server pyftpdlib | vsftpd]

#include "tools/uploader/ui/CustomDrivePanel.h"

#include "bench/support/BenchSupport.h"
#include "filemanager/controls/uSTControlsVNodes.h"
#include "filemanager/nodes/STDesktopVNode.h"
#include "testing/ftpserver/PyFtpServer.h"
#include "testing/ftpserver/VsFtpServer.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using zb::bench::median;

namespace {

constexpr int kFolders = 10;
constexpr int kFilesPerFolder = 100;
constexpr qint64 kBigBytes = 100LL * 1024 * 1024;
int kRounds = 5;

bool makeTrees(const QString &root)
{
    QRandomGenerator gen(42);
    for (int d = 0; d < kFolders; ++d) {
        const QString dir = root + QStringLiteral("/small/d%1").arg(d);
        QDir().mkpath(dir);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            QFile f(dir + QStringLiteral("/page%1.html").arg(i, 3, 10, QLatin1Char('0')));
            const QByteArray b(512 + int(gen.bounded(3584)), char('a' + i % 26));
            if (!f.open(QIODevice::WriteOnly) || f.write(b) != b.size())
                return false;
        }
    }
    QDir().mkpath(root + QStringLiteral("/big"));
    return zb::bench::writeRandomFile(root + QStringLiteral("/big/big.bin"), kBigBytes, gen);
}

// Files and their total size below a folder.
QPair<int, qint64> measure(const QString &dir)
{
    int files = 0;
    qint64 bytes = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
        bytes += it.fileInfo().size();
    }
    return {files, bytes};
}

// One FTP server as the copies see it: where uploads go on the server
// (Path, "" for its root) and where they land here (Dir).
struct Server
{
    QString name;
    quint16 port = 0;
    QString user, password;
    QString path;
    QString dir;
    qint64 pid = 0;

    // Name below the upload folder, on the server and here.
    QString remote(const QString &name) const { return path + QLatin1Char('/') + name; }
    QString local(const QString &name) const { return dir + QLatin1Char('/') + name; }
};

// A running server of either kind, started for one part of the run
// (pyftpdlib's own lifetime is ten minutes).
class RunningServer
{
public:
    RunningServer(const QString &kind, const QString &folder)
    {
        if (kind == QLatin1String("vsftpd")) {
            m_vs = std::make_unique<zb::testing::VsFtpServer>();
            if (!m_vs->isListening()) {
                m_error = m_vs->errorText();
                return;
            }
            s = {kind, m_vs->port(), m_vs->user(), m_vs->password(), m_vs->uploadPath(), m_vs->uploadDir(),
                 m_vs->processId()};
        } else {
            m_py = std::make_unique<zb::testing::PyFtpServer>(folder);
            if (!m_py->isListening()) {
                m_error = m_py->errorText();
                return;
            }
            s = {kind, m_py->port(), m_py->user(), m_py->password(), QString(), folder, m_py->processId()};
        }
    }
    bool ok() const { return s.port != 0; }
    QString errorText() const { return m_error; }
    Server s;

private:
    std::unique_ptr<zb::testing::PyFtpServer> m_py;
    std::unique_ptr<zb::testing::VsFtpServer> m_vs;
    QString m_error;
};

// Answers the copy prompt as soon as it shows (a timer asking every
// millisecond cost ours a thousand wake-ups a second).
class PromptAnswerer : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *dlg = qobject_cast<QDialog *>(watched))
                QTimer::singleShot(0, dlg, [dlg] {
                    if (auto *ok = dlg->findChild<QPushButton *>(QStringLiteral("btOk")))
                        ok->click();
                });
        return false;
    }
};

class Panels
{
public:
    Panels(const QString &localRoot, const Server &server)
    {
        local.OnInit = [localRoot](TCustomDrivePanel *, TSTVirtualNodes *N, TSTBaseVNode *&R) {
            R = new TSTDesktopVNode(N, nullptr, -1, localRoot, true);
        };
        site.OnInit = [&server](TCustomDrivePanel *, TSTVirtualNodes *N, TSTBaseVNode *&R) {
            auto *ftp = new TSTBaseFTPVNode(N, nullptr, true);
            ftp->SetHostName(QStringLiteral("127.0.0.1"));
            ftp->SetFTPPort(QString::number(server.port));
            ftp->SetUserName(server.user);
            ftp->SetPassword(server.password);
            ftp->SetTimeOut(60);
            ftp->SetPassive(true);
            R = ftp;
        };
        local.resize(600, 400);
        site.resize(600, 400);
        local.show();
        site.show();
        local.InitPanel();
        site.InitPanel();
        site.ConnectRoot();
        if (connected() && !server.path.isEmpty())
            site.FtpRoot()->SetCurrentPath({server.path});
        qApp->installEventFilter(&answer);
    }
    ~Panels() { qApp->removeEventFilter(&answer); }
    bool connected() { return site.FtpRoot() && site.FtpRoot()->Connected(); }
    static bool select(TCustomDrivePanel &panel, const QString &caption)
    {
        panel.Refresh();
        for (int i = 0; i < panel.ListView->Items->Count; ++i)
            if (panel.ListView->Items->GetCaption(i) == caption) {
                panel.ListView->Items->SetSelected(i);
                return true;
            }
        return false;
    }
    PromptAnswerer answer;
    TCustomDrivePanel local, site;
};

// One copy's times: wall clock, the copying side's CPU and the server's.
struct Sample
{
    double wall = 0, cpu = 0, serverCpu = 0;
};

// One copy's samples over the rounds, for one side.
struct Series
{
    std::vector<Sample> runs;
    std::vector<double> process; // lftp's whole process, wall clock

    double wall() const { return median(each(&Sample::wall)); }
    double cpu() const { return median(each(&Sample::cpu)); }
    double serverCpu() const { return median(each(&Sample::serverCpu)); }
    std::vector<double> each(double Sample::*field) const
    {
        std::vector<double> v;
        for (const Sample &s : runs)
            v.push_back(s.*field);
        return v;
    }
};

// Ours: Name below LocalRoot (Up) or below the server's upload folder
// copied to the other side from connected panels, HowCopy as the user
// chooses it.
bool oursCopy(const QString &localRoot, const Server &server, bool up, const QString &name, TSTHowCopy howCopy,
              Series &into)
{
    Panels p(localRoot, server);
    if (!p.connected()) {
        std::fprintf(stderr, "%s: cannot connect: %s\n", qPrintable(server.name), qPrintable(p.site.StatusText()));
        return false;
    }
    TCustomDrivePanel &from = up ? p.local : p.site;
    TCustomDrivePanel &to = up ? p.site : p.local;
    const double cpu = zb::bench::processCpuSeconds();
    const double serverCpu = zb::bench::processTreeCpuSeconds(server.pid);
    QElapsedTimer t;
    t.start();
    const double mainCpu = zb::bench::threadCpuSeconds();
    if (!Panels::select(from, name)) {
        std::fprintf(stderr, "%s: no %s to copy\n", qPrintable(server.name), qPrintable(name));
        return false;
    }
    from.CopySelectedTo(to.CurrentNode(), howCopy);
    // ZB_BENCH_TRACE: the copy's span on the monotonic clock (for a
    // profiler's time filter) and the interface thread's part of its CPU.
    if (qEnvironmentVariableIsSet("ZB_BENCH_TRACE")) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double end = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
        std::fprintf(stderr, "%s: ours %s %s: monotonic %.6f to %.6f s, interface thread %.3f s CPU\n",
                     qPrintable(server.name), up ? "up" : "down", qPrintable(name), end - t.nsecsElapsed() / 1e9, end,
                     zb::bench::threadCpuSeconds() - mainCpu);
    }
    into.runs.push_back({t.nsecsElapsed() / 1e9, zb::bench::processCpuSeconds() - cpu,
                         zb::bench::processTreeCpuSeconds(server.pid) - serverCpu});
    return true;
}

// lftp: Command after its log-on; the command's time is what lftp's own
// shell escapes read right before and after it, its CPU the whole
// process's. False when lftp failed.
bool lftpCopy(const Server &server, const QString &command, Series &into)
{
    // A script of one command a line: a shell escape ("!") takes the rest of
    // its line.
    QTemporaryDir marks;
    const QString stamps = marks.filePath(QStringLiteral("t"));
    const QString script = marks.filePath(QStringLiteral("script.lftp"));
    {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QStringLiteral("set ftp:ssl-allow no\nset ftp:passive-mode on\nset net:max-retries 1\n"
                               "set cmd:fail-exit yes\nopen -u %1,%2 -p %3 127.0.0.1\ncls -1 / >/dev/null\n"
                               "!date +%s.%N > %4\n%5\n!date +%s.%N >> %4\nquit\n")
                    .arg(server.user, server.password, QString::number(server.port), stamps, command)
                    .toUtf8());
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const double cpu = zb::bench::childrenCpuSeconds();
    const double serverCpu0 = zb::bench::processTreeCpuSeconds(server.pid);
    QElapsedTimer whole;
    whole.start();
    p.start(QStringLiteral("lftp"), {QStringLiteral("-f"), script});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "lftp failed: %s\n", p.readAll().constData());
        return false;
    }
    const double process = whole.nsecsElapsed() / 1e9;
    const double serverCpu = zb::bench::processTreeCpuSeconds(server.pid) - serverCpu0;
    QFile f(stamps);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> t = f.readAll().split('\n');
    if (t.size() < 2)
        return false;
    const double seconds = t[1].toDouble() - t[0].toDouble();
    into.runs.push_back({seconds, zb::bench::childrenCpuSeconds() - cpu, serverCpu});
    into.process.push_back(process);
    return seconds > 0;
}

// Ours, then lftp in even rounds; lftp, then ours in odd ones.
bool inTurn(int round, const std::function<bool()> &ours, const std::function<bool()> &lftp)
{
    return round % 2 == 0 ? ours() && lftp() : lftp() && ours();
}

// Both sides' copies of one tree, by copy ("up", "down", "first", "changed").
struct Figures
{
    std::map<QString, Series> ours, lftp;
    int oursSent = -1, lftpSent = -1;
};

// lftp's time over ours, round by round, over the copies named: the median
// and the range.
struct Ratio
{
    double median = 0, low = 0, high = 0;
};

Ratio ratio(const Figures &f, const QStringList &copies)
{
    std::vector<double> r;
    const size_t rounds = f.ours.at(copies.first()).runs.size();
    for (size_t i = 0; i < rounds; ++i) {
        double ours = 0, theirs = 0;
        for (const QString &c : copies) {
            ours += f.ours.at(c).runs.at(i).wall;
            theirs += f.lftp.at(c).runs.at(i).wall;
        }
        r.push_back(ours > 0 ? theirs / ours : 0);
    }
    if (r.empty())
        return {};
    return {median(r), *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end())};
}

// One tree ("small" or "big") up and down with both, kRounds times.
bool run(const QString &src, const QString &work, const Server &server, const QString &tree, Figures &f)
{
    const auto expected = measure(src + QLatin1Char('/') + tree);
    const QString lftpTree = QStringLiteral("lftp_") + tree;
    for (int round = 0; round < kRounds; ++round) {
        QDir(server.local(tree)).removeRecursively();
        QDir(server.local(lftpTree)).removeRecursively();
        const QString down = work + QStringLiteral("/down%1").arg(round);
        const QString downLftp = work + QStringLiteral("/down_lftp%1").arg(round);
        QDir().mkpath(down);
        QDir().mkpath(downLftp);
        const bool up = inTurn(
            round, [&] { return oursCopy(src, server, true, tree, hc_Selected, f.ours[QStringLiteral("up")]); },
            [&] {
                return lftpCopy(server, QStringLiteral("mirror -R %1/%2 %3").arg(src, tree, server.remote(lftpTree)),
                                f.lftp[QStringLiteral("up")]);
            });
        if (!up || measure(server.local(tree)) != expected || measure(server.local(lftpTree)) != expected) {
            std::fprintf(stderr, "%s: an upload of %s is incomplete\n", qPrintable(server.name), qPrintable(tree));
            return false;
        }
        const bool downOk = inTurn(
            round, [&] { return oursCopy(down, server, false, tree, hc_Selected, f.ours[QStringLiteral("down")]); },
            [&] {
                return lftpCopy(server, QStringLiteral("mirror %1 %2/%3").arg(server.remote(lftpTree), downLftp, tree),
                                f.lftp[QStringLiteral("down")]);
            });
        if (!downOk || measure(down + QLatin1Char('/') + tree) != expected
            || measure(downLftp + QLatin1Char('/') + tree) != expected) {
            std::fprintf(stderr, "%s: a download of %s is incomplete\n", qPrintable(server.name), qPrintable(tree));
            return false;
        }
        QDir(down).removeRecursively();
        QDir(downLftp).removeRecursively();
    }
    return true;
}

// The files below Dir written since Since (their status changed: a file
// sent again is rewritten even with the same bytes and time).
int rewrittenSince(const QString &dir, const QDateTime &since)
{
    int n = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().metadataChangeTime() >= since)
            ++n;
    }
    return n;
}

// Sets Path's modification time to now and appends a line, as an edit does.
bool touch(const QString &path, int round)
{
    QFile f(path);
    if (!f.open(QIODevice::Append))
        return false;
    f.write(QByteArrayLiteral("\n<!-- edited ") + QByteArray::number(round) + " -->\n");
    f.flush();
    return f.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
}

// A copy of the documentation tree under Work ("doc/html"), links followed
// and times kept, as a site's folder holds it; empty on failure.
QString copyDocumentation(const QString &doc, const QString &work)
{
    const QString src = work + QStringLiteral("/doc");
    QDir(src).removeRecursively();
    QDir().mkpath(src);
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-rL"), QStringLiteral("--preserve=timestamps"),
                                                 doc, src + QStringLiteral("/html")})
        != 0) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(doc));
        return {};
    }
    return src;
}

// The documentation tree: uploaded whole, then 3 files changed and the
// folder uploaded again, changed files only; ours and lftp, kRounds times.
bool runDoc(const QString &src, const Server &server, Figures &f)
{
    const QString html = QStringLiteral("html"), lftpHtml = QStringLiteral("lftp_html");
    QStringList pages;
    for (const char *name : {"index.html", "library/functions.html", "tutorial/index.html"})
        pages << src + QStringLiteral("/html/") + QLatin1String(name);
    for (int round = 0; round < kRounds; ++round) {
        // The tree as the last round's edits left it.
        const auto expected = measure(src + QStringLiteral("/html"));
        QDir(server.local(html)).removeRecursively();
        QDir(server.local(lftpHtml)).removeRecursively();
        const bool first = inTurn(
            round, [&] { return oursCopy(src, server, true, html, hc_Selected, f.ours[QStringLiteral("first")]); },
            [&] {
                return lftpCopy(server, QStringLiteral("mirror -R %1/html %2").arg(src, server.remote(lftpHtml)),
                                f.lftp[QStringLiteral("first")]);
            });
        if (const auto got = measure(server.local(html)); !first || got != expected
                                                           || measure(server.local(lftpHtml)) != expected) {
            std::fprintf(stderr, "%s: an upload of the documentation is incomplete: ours %d files, %lld bytes of %d, "
                                 "%lld\n",
                         qPrintable(server.name), got.first, got.second, expected.first, expected.second);
            return false;
        }
        // The file times' second must change.
        QThread::msleep(1100);
        for (const QString &page : pages)
            if (!touch(page, round)) {
                std::fprintf(stderr, "cannot change %s\n", qPrintable(page));
                return false;
            }
        const auto changed = measure(src + QStringLiteral("/html"));
        QThread::msleep(1100);
        const QDateTime since = QDateTime::currentDateTime();
        const bool again = inTurn(
            round,
            // The folder that holds the tree, whatever row is selected.
            [&] { return oursCopy(src, server, true, html, hc_Changed, f.ours[QStringLiteral("changed")]); },
            [&] {
                return lftpCopy(server,
                                QStringLiteral("mirror -R --only-newer %1/html %2").arg(src, server.remote(lftpHtml)),
                                f.lftp[QStringLiteral("changed")]);
            });
        f.oursSent = rewrittenSince(server.local(html), since);
        f.lftpSent = rewrittenSince(server.local(lftpHtml), since);
        if (!again || measure(server.local(html)) != changed || measure(server.local(lftpHtml)) != changed) {
            std::fprintf(stderr, "%s: a changed-only upload left the site's copy behind\n", qPrintable(server.name));
            return false;
        }
    }
    return true;
}

QString documentationTree(int argc, char **argv)
{
    for (int a = 1; a + 1 < argc; ++a)
        if (QLatin1String(argv[a]) == QLatin1String("--doc"))
            return QString::fromLocal8Bit(argv[a + 1]);
    QStringList found;
    for (const QString &d : QDir(QStringLiteral("/usr/share/doc")).entryList({QStringLiteral("python3*-doc")}, QDir::Dirs))
        if (QFileInfo::exists(QStringLiteral("/usr/share/doc/") + d + QStringLiteral("/html/index.html")))
            found << QStringLiteral("/usr/share/doc/") + d + QStringLiteral("/html");
    return found.isEmpty() ? QString() : found.last();
}

void line(const QString &name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", qPrintable(name), value, unit);
}

// Every copy's medians for one server and tree, both sides.
void print(const QString &server, const QString &tree, const Figures &f)
{
    for (const auto &[side, series] : {std::pair{QStringLiteral("ours"), &f.ours}, {QStringLiteral("lftp"), &f.lftp}})
        for (const auto &[copy, s] : *series) {
            const QString name = QStringLiteral("%1_%2_%3_%4").arg(server, side, tree, copy);
            line(name, s.wall(), "s");
            line(name + QStringLiteral("_cpu"), s.cpu(), "s");
            line(name + QStringLiteral("_server_cpu"), s.serverCpu(), "s");
            if (!s.process.empty())
                line(name + QStringLiteral("_process"), median(s.process), "s");
        }
}

void printRatio(const QString &name, const Ratio &r)
{
    std::printf("%s: %.2f x (rounds %.2f-%.2f)\n", qPrintable(name), r.median, r.low, r.high);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("lftp")).isEmpty()) {
        std::fprintf(stderr, "lftp is not installed (scripts/setup.sh installs it)\n");
        return 1;
    }
    bool docOnly = false, smallOnly = false;
    QStringList kinds{QStringLiteral("pyftpdlib"), QStringLiteral("vsftpd")};
    for (int a = 1; a < argc; ++a) {
        const QLatin1String arg(argv[a]);
        docOnly = docOnly || arg == QLatin1String("--doc-only");
        smallOnly = smallOnly || arg == QLatin1String("--small-only");
        if (arg == QLatin1String("--rounds") && a + 1 < argc)
            kRounds = std::max(1, std::atoi(argv[a + 1]));
        if (arg == QLatin1String("--server") && a + 1 < argc)
            kinds = {QString::fromLocal8Bit(argv[a + 1])};
    }
    QTemporaryDir work;
    const QString src = work.path() + QStringLiteral("/src");
    if (!docOnly && !makeTrees(src)) {
        std::fprintf(stderr, "cannot write the trees\n");
        return 1;
    }
    const QString doc = smallOnly ? QString() : documentationTree(argc, argv);
    const QString docSrc = doc.isEmpty() ? QString() : copyDocumentation(doc, work.path());
    if (!smallOnly && doc.isEmpty())
        std::fprintf(stderr, "no python3 documentation (scripts/setup.sh installs it): generated trees only\n");
    if (!doc.isEmpty() && docSrc.isEmpty())
        return 1;

    // Each server for each tree: pyftpdlib lives ten minutes.
    QStringList trees;
    if (!docOnly)
        trees << QStringLiteral("small");
    if (!docOnly && !smallOnly)
        trees << QStringLiteral("big");
    if (!docSrc.isEmpty())
        trees << QStringLiteral("doc");
    std::map<QString, std::map<QString, Figures>> figures; // tree -> server -> figures
    for (const QString &tree : std::as_const(trees))
        for (const QString &kind : std::as_const(kinds)) {
            QTemporaryDir remote;
            RunningServer server(kind, remote.path());
            if (!server.ok()) {
                std::fprintf(stderr, "%s is not run: %s\n", qPrintable(kind), qPrintable(server.errorText()));
                continue;
            }
            Figures f;
            const bool ok = tree == QLatin1String("doc") ? runDoc(docSrc, server.s, f)
                                                         : run(src, work.path(), server.s, tree, f);
            if (!ok)
                return 1;
            figures[tree][kind] = std::move(f);
        }
    if (figures.empty())
        return 1;

    std::printf("rounds: %d\n", kRounds);
    if (!docOnly) {
        std::printf("small_files: %d files\n", kFolders * kFilesPerFolder);
        std::printf("big_file: %lld MB\n", kBigBytes / (1024 * 1024));
    }
    if (!docSrc.isEmpty()) {
        const auto tree = measure(docSrc + QStringLiteral("/html"));
        std::printf("doc_tree: %d files, %.1f MB\n", tree.first, tree.second / 1048576.0);
    }
    // Per tree: the copies a ratio counts and its headline name.
    const std::vector<std::tuple<QString, QStringList, QString>> ratios{
        {QStringLiteral("small"), {QStringLiteral("up"), QStringLiteral("down")}, QStringLiteral("small")},
        {QStringLiteral("big"), {QStringLiteral("up"), QStringLiteral("down")}, QStringLiteral("big")},
        {QStringLiteral("doc"), {QStringLiteral("first")}, QStringLiteral("doc")},
        {QStringLiteral("doc"), {QStringLiteral("changed")}, QStringLiteral("doc_changed")}};
    for (const auto &[tree, servers] : figures)
        for (const auto &[kind, f] : servers) {
            print(kind, tree, f);
            if (tree == QLatin1String("doc")) {
                std::printf("%s_ours_doc_changed_files_sent: %d files\n", qPrintable(kind), f.oursSent);
                std::printf("%s_lftp_doc_changed_files_sent: %d files\n", qPrintable(kind), f.lftpSent);
            }
        }
    for (const auto &[tree, copies, name] : ratios) {
        if (!figures.count(tree))
            continue;
        double lowest = 1e9;
        for (const auto &[kind, f] : figures.at(tree)) {
            const Ratio r = ratio(f, copies);
            printRatio(kind + QStringLiteral("_ratio_to_lftp_") + name, r);
            double ours = 0, theirs = 0;
            for (const QString &c : copies) {
                ours += f.ours.at(c).cpu();
                theirs += f.lftp.at(c).cpu();
            }
            std::printf("%s_cpu_ratio_to_lftp_%s: %.2f x\n", qPrintable(kind), qPrintable(name),
                        ours > 0 ? theirs / ours : 0.0);
            lowest = std::min(lowest, r.median);
        }
        std::printf("ratio_to_lftp_%s: %.2f x\n", qPrintable(name), lowest);
    }
    return 0;
}

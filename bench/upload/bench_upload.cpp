// The uploader's copies against an FTP mirror client (lftp, the program),
// both on the same trees and the same pyftpdlib server on 127.0.0.1 in the
// same run: a tree of 1,000 small files in 10 folders, and one 100 MB file,
// each uploaded and downloaded again; and a real documentation tree (the
// python3 documentation that scripts/setup.sh installs, about 1,065 files
// and 67 MB) uploaded, then, after 3 of its files changed, uploaded again
// with the copy of changed files only. Ours goes the way F5 goes in the
// window: two drive panels, the folder selected in one, CopySelectedTo the
// other's folder (the copy prompt answered at once); the changed-only copy
// is "Upload changed today" (hc_Changed) from the folder that holds the
// tree. lftp runs `mirror -R` up (`mirror -R --only-newer` for the second
// documentation upload) and `mirror` down, passive, one file at a time (its
// default), no TLS.
//
// Like for like: neither side's process start nor log-on is timed. Ours is
// timed from the copy command on a connected panel; lftp logs on first
// (a listing of the root) and its own shell escapes take the time just
// before and just after the mirror command. lftp's whole process time is
// printed beside it (lftp_..._process). A vsftpd run is made only where a
// vsftpd is installed and configured for it; pyftpdlib otherwise.
//
// Prints seconds per direction for both, the files each side sent on the
// changed-only upload, and ratio_to_lftp_small, ratio_to_lftp_big and
// ratio_to_lftp_doc (lftp's time over ours; above 1: ours is faster) and
// ratio_to_lftp_doc_changed. Each figure is the best of its rounds (--rounds,
// 2 unless given; ours and lftp take turns within a round).
//
// Usage: bench_upload [--doc DIR] [--doc-only | --small-only] [--rounds N]

#include "tools/uploader/ui/CustomDrivePanel.h"

#include "filemanager/controls/uSTControlsVNodes.h"
#include "filemanager/nodes/STDesktopVNode.h"
#include "testing/ftpserver/PyFtpServer.h"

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
#include <functional>

namespace {

constexpr int kFolders = 10;
constexpr int kFilesPerFolder = 100;
constexpr qint64 kBigBytes = 100LL * 1024 * 1024;
int kRounds = 2;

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
    QFile big(root + QStringLiteral("/big/big.bin"));
    if (!big.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qint64 done = 0; done < kBigBytes; done += chunk.size()) {
        for (qsizetype i = 0; i < chunk.size(); i += 4)
            *reinterpret_cast<quint32 *>(chunk.data() + i) = gen.generate();
        if (big.write(chunk) != chunk.size())
            return false;
    }
    return true;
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

class Panels
{
public:
    Panels(const QString &localRoot, const zb::testing::PyFtpServer &server)
    {
        local.OnInit = [localRoot](TCustomDrivePanel *, TSTVirtualNodes *N, TSTBaseVNode *&R) {
            R = new TSTDesktopVNode(N, nullptr, -1, localRoot, true);
        };
        site.OnInit = [&server](TCustomDrivePanel *, TSTVirtualNodes *N, TSTBaseVNode *&R) {
            auto *ftp = new TSTBaseFTPVNode(N, nullptr, true);
            ftp->SetHostName(QStringLiteral("127.0.0.1"));
            ftp->SetFTPPort(QString::number(server.port()));
            ftp->SetUserName(server.user());
            ftp->SetPassword(server.password());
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
        // The copy prompt is answered as soon as it shows.
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                if (auto *ok = dlg->findChild<QPushButton *>(QStringLiteral("btOk")))
                    ok->click();
        });
        answer.start(1);
    }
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
    TCustomDrivePanel local, site;
    QTimer answer;
};

double seconds(const std::function<bool()> &run, bool &ok)
{
    QElapsedTimer t;
    t.start();
    ok = run() && ok;
    return t.nsecsElapsed() / 1e9;
}

// Runs lftp with Command after its log-on; Seconds: the command alone (the
// clock read by lftp's own shell escapes right before and after it),
// Process: the whole process. False when lftp failed.
bool lftpTimed(const zb::testing::PyFtpServer &server, const QString &command, double &Seconds, double &Process)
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
                    .arg(server.user(), server.password(), QString::number(server.port()), stamps, command)
                    .toUtf8());
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer whole;
    whole.start();
    p.start(QStringLiteral("lftp"), {QStringLiteral("-f"), script});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "lftp failed: %s\n", p.readAll().constData());
        return false;
    }
    Process = whole.nsecsElapsed() / 1e9;
    QFile f(stamps);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> t = f.readAll().split('\n');
    if (t.size() < 2)
        return false;
    Seconds = t[1].toDouble() - t[0].toDouble();
    return Seconds > 0;
}

bool lftp(const zb::testing::PyFtpServer &server, const QString &command, double &best, double &bestProcess)
{
    double s = 0, whole = 0;
    if (!lftpTimed(server, command, s, whole))
        return false;
    best = std::min(best, s);
    bestProcess = std::min(bestProcess, whole);
    return true;
}

struct Figures
{
    double oursUp = 1e9, oursDown = 1e9, lftpUp = 1e9, lftpDown = 1e9;
    double lftpUpProcess = 1e9, lftpDownProcess = 1e9;
};

// One tree ("small" or "big") up and down with both, kRounds times.
bool run(const QString &src, const QString &work, const zb::testing::PyFtpServer &server, const QString &remote,
         const QString &tree, Figures &f)
{
    const auto expected = measure(src + QLatin1Char('/') + tree);
    for (int round = 0; round < kRounds; ++round) {
        QDir(remote + QLatin1Char('/') + tree).removeRecursively();
        QDir(remote + QStringLiteral("/lftp_") + tree).removeRecursively();
        const QString down = work + QStringLiteral("/down%1").arg(round);
        const QString downLftp = work + QStringLiteral("/down_lftp%1").arg(round);
        QDir().mkpath(down);
        QDir().mkpath(downLftp);
        bool ok = true;

        {
            Panels p(src, server);
            if (!p.connected()) {
                std::fprintf(stderr, "cannot connect: %s\n", qPrintable(p.site.StatusText()));
                return false;
            }
            f.oursUp = std::min(f.oursUp, seconds([&] {
                if (!Panels::select(p.local, tree))
                    return false;
                p.local.CopySelectedTo(p.site.CurrentNode(), hc_Selected);
                return true;
            }, ok));
        }
        if (measure(remote + QLatin1Char('/') + tree) != expected) {
            std::fprintf(stderr, "our upload of %s is incomplete\n", qPrintable(tree));
            return false;
        }
        {
            Panels p(down, server);
            f.oursDown = std::min(f.oursDown, seconds([&] {
                if (!Panels::select(p.site, tree))
                    return false;
                p.site.CopySelectedTo(p.local.CurrentNode(), hc_Selected);
                return true;
            }, ok));
        }
        if (!ok || measure(down + QLatin1Char('/') + tree) != expected) {
            std::fprintf(stderr, "our download of %s is incomplete\n", qPrintable(tree));
            return false;
        }
        ok = ok && lftp(server, QStringLiteral("mirror -R %1/%2 /lftp_%2").arg(src, tree), f.lftpUp, f.lftpUpProcess);
        ok = ok && lftp(server, QStringLiteral("mirror /lftp_%2 %1/%2").arg(downLftp, tree), f.lftpDown, f.lftpDownProcess);
        if (!ok || measure(downLftp + QLatin1Char('/') + tree) != expected) {
            std::fprintf(stderr, "lftp's copy of %s is incomplete\n", qPrintable(tree));
            return false;
        }
        QDir(down).removeRecursively();
        QDir(downLftp).removeRecursively();
    }
    return true;
}

void print(const char *server, const char *tree, const Figures &f)
{
    std::printf("%s_ours_%s_up: %.3f s\n", server, tree, f.oursUp);
    std::printf("%s_ours_%s_down: %.3f s\n", server, tree, f.oursDown);
    std::printf("%s_lftp_%s_up: %.3f s\n", server, tree, f.lftpUp);
    std::printf("%s_lftp_%s_down: %.3f s\n", server, tree, f.lftpDown);
    std::printf("%s_lftp_%s_up_process: %.3f s\n", server, tree, f.lftpUpProcess);
    std::printf("%s_lftp_%s_down_process: %.3f s\n", server, tree, f.lftpDownProcess);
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

struct DocFigures
{
    double oursFirst = 1e9, oursChanged = 1e9, lftpFirst = 1e9, lftpChanged = 1e9;
    double lftpFirstProcess = 1e9, lftpChangedProcess = 1e9;
    int oursSent = -1, lftpSent = -1, files = 0;
    qint64 bytes = 0;
};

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

// The documentation tree: uploaded whole, then 3 files changed and the
// folder uploaded again, changed files only; ours and lftp, kRounds times.
bool runDoc(const QString &doc, const QString &work, const zb::testing::PyFtpServer &server, const QString &remote,
            DocFigures &f)
{
    const QString src = work + QStringLiteral("/doc");
    QDir(src).removeRecursively();
    QDir().mkpath(src);
    // Links followed, times kept: the tree as a site's folder holds it.
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-rL"), QStringLiteral("--preserve=timestamps"),
                                                 doc, src + QStringLiteral("/html")})
        != 0) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(doc));
        return false;
    }
    const auto original = measure(src + QStringLiteral("/html"));
    f.files = original.first;
    f.bytes = original.second;
    QStringList pages;
    for (const char *name : {"index.html", "library/functions.html", "tutorial/index.html"})
        pages << src + QStringLiteral("/html/") + QLatin1String(name);
    for (int round = 0; round < kRounds; ++round) {
        // The tree as the last round's edits left it.
        const auto expected = measure(src + QStringLiteral("/html"));
        QDir(remote + QStringLiteral("/html")).removeRecursively();
        QDir(remote + QStringLiteral("/lftp_html")).removeRecursively();
        bool ok = true;
        {
            Panels p(src, server);
            if (!p.connected()) {
                std::fprintf(stderr, "cannot connect: %s\n", qPrintable(p.site.StatusText()));
                return false;
            }
            f.oursFirst = std::min(f.oursFirst, seconds([&] {
                if (!Panels::select(p.local, QStringLiteral("html")))
                    return false;
                p.local.CopySelectedTo(p.site.CurrentNode(), hc_Selected);
                return true;
            }, ok));
        }
        if (const auto got = measure(remote + QStringLiteral("/html")); !ok || got != expected) {
            std::fprintf(stderr, "our upload of the documentation is incomplete: %d files, %lld bytes of %d, %lld\n",
                         got.first, got.second, expected.first, expected.second);
            return false;
        }
        ok = ok && lftp(server, QStringLiteral("mirror -R %1/html /lftp_html").arg(src), f.lftpFirst, f.lftpFirstProcess);
        if (!ok || measure(remote + QStringLiteral("/lftp_html")) != expected) {
            std::fprintf(stderr, "lftp's upload of the documentation is incomplete\n");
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
        {
            Panels p(src, server);
            if (!p.connected()) {
                std::fprintf(stderr, "cannot connect: %s\n", qPrintable(p.site.StatusText()));
                return false;
            }
            f.oursChanged = std::min(f.oursChanged, seconds([&] {
                // The folder that holds the tree, whatever row is selected.
                if (!Panels::select(p.local, QStringLiteral("html")))
                    return false;
                p.local.CopySelectedTo(p.site.CurrentNode(), hc_Changed);
                return true;
            }, ok));
        }
        f.oursSent = rewrittenSince(remote + QStringLiteral("/html"), since);
        if (!ok || measure(remote + QStringLiteral("/html")) != changed) {
            std::fprintf(stderr, "our changed-only upload left the site's copy behind\n");
            return false;
        }
        ok = ok && lftp(server, QStringLiteral("mirror -R --only-newer %1/html /lftp_html").arg(src), f.lftpChanged,
                        f.lftpChangedProcess);
        f.lftpSent = rewrittenSince(remote + QStringLiteral("/lftp_html"), since);
        if (!ok || measure(remote + QStringLiteral("/lftp_html")) != changed) {
            std::fprintf(stderr, "lftp's changed-only upload left the site's copy behind\n");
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
    QTemporaryDir work, remote;
    const QString src = work.path() + QStringLiteral("/src");
    if (!makeTrees(src)) {
        std::fprintf(stderr, "cannot write the trees\n");
        return 1;
    }
    zb::testing::PyFtpServer server(remote.path());
    if (!server.isListening()) {
        std::fprintf(stderr, "no FTP server: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    Figures small, big;
    bool docOnly = false, smallOnly = false;
    for (int a = 1; a < argc; ++a) {
        docOnly = docOnly || QLatin1String(argv[a]) == QLatin1String("--doc-only");
        smallOnly = smallOnly || QLatin1String(argv[a]) == QLatin1String("--small-only");
        if (QLatin1String(argv[a]) == QLatin1String("--rounds") && a + 1 < argc)
            kRounds = std::max(1, std::atoi(argv[a + 1]));
    }
    if (!docOnly
        && (!run(src, work.path(), server, remote.path(), QStringLiteral("small"), small)
            || (!smallOnly && !run(src, work.path(), server, remote.path(), QStringLiteral("big"), big))))
        return 1;
    const QString doc = smallOnly ? QString() : documentationTree(argc, argv);
    DocFigures docs;
    if (doc.isEmpty())
        std::fprintf(stderr, "no python3 documentation (scripts/setup.sh installs it): generated trees only\n");
    else if (!runDoc(doc, work.path(), server, remote.path(), docs))
        return 1;
    if (!docOnly) {
        std::printf("small_files: %d files\n", kFolders * kFilesPerFolder);
        std::printf("big_file: %lld MB\n", kBigBytes / (1024 * 1024));
        print("pyftpdlib", "small", small);
        std::printf("ratio_to_lftp_small: %.2f x\n", (small.lftpUp + small.lftpDown) / (small.oursUp + small.oursDown));
        if (!smallOnly) {
            print("pyftpdlib", "big", big);
            std::printf("ratio_to_lftp_big: %.2f x\n", (big.lftpUp + big.lftpDown) / (big.oursUp + big.oursDown));
        }
    }
    if (docs.files > 0) {
        std::printf("doc_tree: %d files, %.1f MB\n", docs.files, docs.bytes / 1048576.0);
        std::printf("pyftpdlib_ours_doc_up: %.3f s\n", docs.oursFirst);
        std::printf("pyftpdlib_lftp_doc_up: %.3f s\n", docs.lftpFirst);
        std::printf("pyftpdlib_lftp_doc_up_process: %.3f s\n", docs.lftpFirstProcess);
        std::printf("pyftpdlib_ours_doc_changed_up: %.3f s\n", docs.oursChanged);
        std::printf("pyftpdlib_lftp_doc_changed_up: %.3f s\n", docs.lftpChanged);
        std::printf("pyftpdlib_lftp_doc_changed_up_process: %.3f s\n", docs.lftpChangedProcess);
        std::printf("ours_doc_changed_files_sent: %d files\n", docs.oursSent);
        std::printf("lftp_doc_changed_files_sent: %d files\n", docs.lftpSent);
        std::printf("ratio_to_lftp_doc: %.2f x\n", docs.lftpFirst / docs.oursFirst);
        std::printf("ratio_to_lftp_doc_changed: %.2f x\n", docs.lftpChanged / docs.oursChanged);
    }
    if (QStandardPaths::findExecutable(QStringLiteral("vsftpd")).isEmpty()
        && !QFileInfo::exists(QStringLiteral("/usr/sbin/vsftpd")))
        std::fprintf(stderr, "vsftpd is not installed: pyftpdlib figures only\n");
    return 0;
}

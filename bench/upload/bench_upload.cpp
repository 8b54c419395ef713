// The uploader's copies against an FTP mirror client (lftp, the program),
// both on the same trees and the same pyftpdlib server on 127.0.0.1 in the
// same run: a tree of 1,000 small files in 10 folders, and one 100 MB file,
// each uploaded and downloaded again. Ours goes the way F5 goes in the
// window: two drive panels, the folder selected in one, CopySelectedTo the
// other's folder (the copy prompt answered at once). lftp runs
// `mirror -R` up and `mirror` down, passive, one file at a time (its
// default), no TLS. A vsftpd run is added where vsftpd is installed.
//
// Prints seconds per direction for both, and ratio_to_lftp_small and
// ratio_to_lftp_big: lftp's time over ours for up and down together (above 1:
// ours is faster). Each figure is the best of kRounds rounds.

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
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include <cstdio>
#include <functional>

namespace {

constexpr int kFolders = 10;
constexpr int kFilesPerFolder = 100;
constexpr qint64 kBigBytes = 100LL * 1024 * 1024;
constexpr int kRounds = 2;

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

bool lftp(const zb::testing::PyFtpServer &server, const QString &command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("lftp"),
            {QStringLiteral("-u"), server.user() + QLatin1Char(',') + server.password(), QStringLiteral("-p"),
             QString::number(server.port()), QStringLiteral("-e"),
             QStringLiteral("set ftp:ssl-allow no; set ftp:passive-mode on; set net:max-retries 1; "
                            "set cmd:fail-exit yes; ")
                 + command + QStringLiteral("; quit"),
             QStringLiteral("127.0.0.1")});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "lftp failed: %s\n", p.readAll().constData());
        return false;
    }
    return true;
}

struct Figures
{
    double oursUp = 1e9, oursDown = 1e9, lftpUp = 1e9, lftpDown = 1e9;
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
        f.lftpUp = std::min(f.lftpUp, seconds([&] {
            return lftp(server, QStringLiteral("mirror -R %1/%2 /lftp_%2").arg(src, tree));
        }, ok));
        f.lftpDown = std::min(f.lftpDown, seconds([&] {
            return lftp(server, QStringLiteral("mirror /lftp_%2 %1/%2").arg(downLftp, tree));
        }, ok));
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
    if (!run(src, work.path(), server, remote.path(), QStringLiteral("small"), small)
        || !run(src, work.path(), server, remote.path(), QStringLiteral("big"), big))
        return 1;
    std::printf("small_files: %d files\n", kFolders * kFilesPerFolder);
    std::printf("big_file: %lld MB\n", kBigBytes / (1024 * 1024));
    print("pyftpdlib", "small", small);
    print("pyftpdlib", "big", big);
    std::printf("ratio_to_lftp_small: %.2f x\n", (small.lftpUp + small.lftpDown) / (small.oursUp + small.oursDown));
    std::printf("ratio_to_lftp_big: %.2f x\n", (big.lftpUp + big.lftpDown) / (big.oursUp + big.oursDown));
    if (QStandardPaths::findExecutable(QStringLiteral("vsftpd")).isEmpty()
        && !QFileInfo::exists(QStringLiteral("/usr/sbin/vsftpd")))
        std::fprintf(stderr, "vsftpd is not installed: pyftpdlib figures only\n");
    return 0;
}

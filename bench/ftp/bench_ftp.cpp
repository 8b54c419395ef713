// Download speed of the suite's FTP client against curl (the program), both
// from one pyftpdlib server on 127.0.0.1 in the same run: 1,000 small files
// of one folder over one control connection, and one 100 MB file. Each
// figure compares both clients in the same mode: passive (ours PASV/EPSV,
// curl's default EPSV) against passive, active (PORT/EPRT, curl -P) against
// active. Each figure is the best of a few alternating rounds (the machine is
// shared). A mode that either client cannot complete gets no figure and a
// line on stderr.
//
// The passive small-file figure is taken over the first 100 files only: curl
// 7.88 waits up to a second before it connects many of its passive data
// connections on a reused control connection (its trace shows the reply to
// EPSV or PASV, then a pause of 1.00 s before "Trying"; about 4 files/s on
// this machine, with EPSV and with PASV alike), so 1,000 files would take it
// minutes a round. Against this curl the passive ratio measures that wait;
// the active one compares the protocol work.

#include "bench/support/BenchSupport.h"
#include "filemanager/ftp/FtpClient.h"
#include "testing/ftpserver/PyFtpServer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kSmallFiles = 1000;
constexpr int kPassiveSmallFiles = 100;
constexpr qint64 kBigBytes = 100LL * 1024 * 1024;
constexpr int kRounds = 3;

QString smallName(int i) { return QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0')); }

bool makeFiles(const QString &root)
{
    QDir(root).mkpath(QStringLiteral("many"));
    QRandomGenerator gen(42);
    for (int i = 0; i < kSmallFiles; ++i) {
        QFile f(root + QStringLiteral("/many/") + smallName(i));
        QByteArray b(512 + int(gen.bounded(3584)), 'x');
        if (!f.open(QIODevice::WriteOnly) || f.write(b) != b.size())
            return false;
    }
    return zb::bench::writeRandomFile(root + QStringLiteral("/big.bin"), kBigBytes, gen);
}

bool logIn(zb::ftp::FtpClient &c, quint16 port, bool passive)
{
    c.setPassive(passive);
    c.setHostName(QStringLiteral("127.0.0.1"));
    c.setPort(QString::number(port));
    c.setUserName(QStringLiteral("user"));
    c.setPassword(QStringLiteral("secret"));
    c.setTimeout(30);
    return c.open() && c.user() && c.pass() && c.typeBinary();
}

// Seconds (the log-in included), or -1 on failure.
int smallFiles(bool passive) { return passive ? kPassiveSmallFiles : kSmallFiles; }

double oursSmall(quint16 port, const QString &out, bool passive)
{
    QDir(out).mkpath(QStringLiteral("."));
    zb::ftp::FtpClient c;
    QElapsedTimer t;
    t.start();
    if (!logIn(c, port, passive))
        return -1;
    c.setHostDirName(QStringLiteral("/many"));
    if (!c.cwd())
        return -1;
    for (int i = 0; i < smallFiles(passive); ++i) {
        c.setHostFileName(smallName(i));
        c.setLocalFileName(out + QLatin1Char('/') + smallName(i));
        if (!c.get()) {
            std::fprintf(stderr, "ours: %s\n", qPrintable(c.errorMessage()));
            return -1;
        }
    }
    c.quit();
    return t.nsecsElapsed() / 1e9;
}

double oursBig(quint16 port, const QString &out, bool passive)
{
    zb::ftp::FtpClient c;
    QElapsedTimer t;
    t.start();
    if (!logIn(c, port, passive))
        return -1;
    c.setHostFileName(QStringLiteral("big.bin"));
    c.setLocalFileName(out);
    if (!c.get()) {
        std::fprintf(stderr, "ours: %s\n", qPrintable(c.errorMessage()));
        return -1;
    }
    c.quit();
    return QFileInfo(out).size() == kBigBytes ? t.nsecsElapsed() / 1e9 : -1;
}

double curlRun(const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("curl"), args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "curl: %s\n", p.readAllStandardError().left(300).constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

// curl's mode options: passive is its default (EPSV, then PASV).
QStringList curlMode(bool passive)
{
    return passive ? QStringList{QStringLiteral("--ftp-pasv")} : QStringList{QStringLiteral("-P"), QStringLiteral("127.0.0.1")};
}

double curlSmall(quint16 port, const QString &out, bool passive)
{
    QDir(out).mkpath(QStringLiteral("."));
    const QString url = QStringLiteral("ftp://user:secret@127.0.0.1:%1/many/f[0000-%2].txt").arg(port).arg(smallFiles(passive) - 1, 4, 10, QLatin1Char('0'));
    const double s = curlRun(QStringList{QStringLiteral("-s"), QStringLiteral("-S")} + curlMode(passive)
                             + QStringList{url, QStringLiteral("-o"), out + QStringLiteral("/f#1.txt")});
    return s > 0 && QDir(out).entryList(QDir::Files).size() == smallFiles(passive) ? s : -1;
}

double curlBig(quint16 port, const QString &out, bool passive)
{
    const double s = curlRun(QStringList{QStringLiteral("-s"), QStringLiteral("-S")} + curlMode(passive)
                             + QStringList{QStringLiteral("ftp://user:secret@127.0.0.1:%1/big.bin").arg(port),
                                           QStringLiteral("-o"), out});
    return s > 0 && QFileInfo(out).size() == kBigBytes ? s : -1;
}

// The best of the rounds; a failed round (-1) leaves the figure without it.
double best(double a, double b) { return a < 0 ? b : (b < 0 ? a : std::min(a, b)); }

// The best seconds of each client for one figure.
struct Figure
{
    double ours = -1;
    double curl = -1;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root, out;
    if (!root.isValid() || !out.isValid() || !makeFiles(root.path())) {
        std::fprintf(stderr, "cannot make the files\n");
        return 1;
    }
    zb::testing::PyFtpServer server(root.path());
    if (!server.isListening()) {
        std::fprintf(stderr, "pyftpdlib did not start: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    const quint16 port = server.port();
    Figure small[2], big[2];  // [0] passive, [1] active
    for (int r = 0; r < kRounds; ++r) {
        for (int m = 0; m < 2; ++m) {
            const bool passive = m == 0;
            const QString tag = QStringLiteral("%1%2").arg(passive ? QStringLiteral("passive") : QStringLiteral("active")).arg(r);
            const QString ourDir = out.path() + QStringLiteral("/ours_") + tag;
            const QString curlDir = out.path() + QStringLiteral("/curl_") + tag;
            small[m].ours = best(small[m].ours, oursSmall(port, ourDir, passive));
            small[m].curl = best(small[m].curl, curlSmall(port, curlDir, passive));
            big[m].ours = best(big[m].ours, oursBig(port, out.path() + QStringLiteral("/ours.bin"), passive));
            big[m].curl = best(big[m].curl, curlBig(port, out.path() + QStringLiteral("/curl.bin"), passive));
            QDir(ourDir).removeRecursively();
            QDir(curlDir).removeRecursively();
        }
    }
    const double mb = double(kBigBytes) / (1024 * 1024);
    bool all = true;
    for (int m = 0; m < 2; ++m) {
        const char *mode = m == 0 ? "passive" : "active";
        if (small[m].ours > 0 && small[m].curl > 0) {
            const int files = smallFiles(m == 0);
            std::printf("small_files_count_%s: %d files\n", mode, files);
            std::printf("small_files_ours_%s: %.0f files/s\n", mode, files / small[m].ours);
            std::printf("small_files_curl_%s: %.0f files/s\n", mode, files / small[m].curl);
            std::printf("ratio_to_curl_small_files_%s: %.2f x\n", mode, small[m].curl / small[m].ours);
        } else {
            std::fprintf(stderr, "small files, %s: %s could not download them\n", mode,
                         small[m].ours > 0 ? "curl" : "our client");
            all = false;
        }
        if (big[m].ours > 0 && big[m].curl > 0) {
            std::printf("big_file_ours_%s: %.0f MB/s\n", mode, mb / big[m].ours);
            std::printf("big_file_curl_%s: %.0f MB/s\n", mode, mb / big[m].curl);
            std::printf("ratio_to_curl_big_file_%s: %.2f x\n", mode, big[m].curl / big[m].ours);
        } else {
            std::fprintf(stderr, "big file, %s: %s could not download it\n", mode, big[m].ours > 0 ? "curl" : "our client");
            all = false;
        }
    }
    return all ? 0 : 1;
}

// Download speed of the suite's FTP client against curl (the program), both
// from one pyftpdlib server on 127.0.0.1 in the same run: 1,000 small files
// of one folder over one control connection, and one 100 MB file. Each
// figure is the best of a few alternating rounds (the machine is shared).
// curl fetches the small files in active mode: in passive mode this curl
// waits 0.2 to 1 s before each data connection of a reused control
// connection, which measures that wait rather than the protocol.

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
    QFile big(root + QStringLiteral("/big.bin"));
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
    for (int i = 0; i < kSmallFiles; ++i) {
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

double oursBig(quint16 port, const QString &out)
{
    zb::ftp::FtpClient c;
    QElapsedTimer t;
    t.start();
    if (!logIn(c, port, true))
        return -1;
    c.setHostFileName(QStringLiteral("big.bin"));
    c.setLocalFileName(out);
    if (!c.get())
        return -1;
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

double curlSmall(quint16 port, const QString &out)
{
    QDir(out).mkpath(QStringLiteral("."));
    const QString url = QStringLiteral("ftp://user:secret@127.0.0.1:%1/many/f[0000-%2].txt").arg(port).arg(kSmallFiles - 1);
    const double s = curlRun({QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-P"),
                              QStringLiteral("127.0.0.1"), url, QStringLiteral("-o"),
                              out + QStringLiteral("/f#1.txt")});
    return s > 0 && QDir(out).entryList(QDir::Files).size() == kSmallFiles ? s : -1;
}

double curlBig(quint16 port, const QString &out)
{
    const double s = curlRun({QStringLiteral("-s"), QStringLiteral("-S"),
                              QStringLiteral("ftp://user:secret@127.0.0.1:%1/big.bin").arg(port),
                              QStringLiteral("-o"), out});
    return s > 0 && QFileInfo(out).size() == kBigBytes ? s : -1;
}

double best(double a, double b) { return a < 0 ? b : (b < 0 ? a : std::min(a, b)); }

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
    double ourSmallS = -1, ourActiveS = -1, curlSmallS = -1, ourBigS = -1, curlBigS = -1;
    for (int r = 0; r < kRounds; ++r) {
        const QString tag = QString::number(r);
        ourSmallS = best(ourSmallS, oursSmall(server.port(), out.path() + QStringLiteral("/ours") + tag, true));
        ourActiveS = best(ourActiveS, oursSmall(server.port(), out.path() + QStringLiteral("/active") + tag, false));
        curlSmallS = best(curlSmallS, curlSmall(server.port(), out.path() + QStringLiteral("/curl") + tag));
        ourBigS = best(ourBigS, oursBig(server.port(), out.path() + QStringLiteral("/ours.bin")));
        curlBigS = best(curlBigS, curlBig(server.port(), out.path() + QStringLiteral("/curl.bin")));
        QDir(out.path() + QStringLiteral("/ours") + tag).removeRecursively();
        QDir(out.path() + QStringLiteral("/active") + tag).removeRecursively();
        QDir(out.path() + QStringLiteral("/curl") + tag).removeRecursively();
    }
    if (ourSmallS < 0 || ourActiveS < 0 || curlSmallS < 0 || ourBigS < 0 || curlBigS < 0) {
        std::fprintf(stderr, "a download failed\n");
        return 1;
    }
    const double mb = double(kBigBytes) / (1024 * 1024);
    std::printf("small_files_ours_passive: %.0f files/s\n", kSmallFiles / ourSmallS);
    std::printf("small_files_ours_active: %.0f files/s\n", kSmallFiles / ourActiveS);
    std::printf("small_files_curl_active: %.0f files/s\n", kSmallFiles / curlSmallS);
    std::printf("ratio_to_curl_small_files_passive: %.2f x\n", curlSmallS / ourSmallS);
    std::printf("ratio_to_curl_small_files_active: %.2f x\n", curlSmallS / ourActiveS);
    std::printf("big_file_ours: %.0f MB/s\n", mb / ourBigS);
    std::printf("big_file_curl: %.0f MB/s\n", mb / curlBigS);
    std::printf("ratio_to_curl_big_file: %.2f x\n", curlBigS / ourBigS);
    return 0;
}

#include "platform/core/CorePath.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/Crc32.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using namespace zb::platform;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writePlain(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Dates a file back by a minute, past the age at which an unlocked temporary counts as stale.
void ageFile(const QString &path)
{
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    utimbuf times{st.st_atime - 60, st.st_mtime - 60};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// A child process that starts an atomic write of path and is killed with
// SIGKILL before it commits.
void killWriterHalfWay(const QString &path)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFile f(path);
        if (f.open() && f.write("half of the new content"))
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
}

} // namespace

TEST(Crc32, KnownValues)
{
    const struct
    {
        QByteArray bytes;
        std::uint32_t crc;
    } cases[] = {
        {"123456789", 0xCBF43926u},
        {"", 0u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(crc32Of(c.bytes), c.crc) << c.bytes.constData();
    // Continuing a CRC equals computing it at once.
    EXPECT_EQ(crc32Update(crc32Of("1234", 4), "56789", 5), 0xCBF43926u);
    EXPECT_EQ(crc32OfUtf16(QStringLiteral("A\u00e9")), crc32Of(QByteArray("A\0\xe9\0", 4)));
    // A megabyte, at once and in two parts (the values zlib gives).
    QByteArray large(1000003, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 % 251);
    EXPECT_EQ(crc32Of(large), 0x1399ED12u);
    EXPECT_EQ(crc32Of(large.left(100003)), 0xF8A4718Au);
    EXPECT_EQ(crc32Update(0xF8A4718Au, large.constData() + 100003, size_t(large.size() - 100003)), 0x1399ED12u);
}

TEST(Crc32, FilesAreReadInBlocks)
{
    QTemporaryDir dir;
    QByteArray big(1024 * 1024 + 7, '\0');
    QRandomGenerator rng(5);
    for (char &c : big)
        c = char(rng.bounded(256));
    const QString bigPath = dir.filePath(QStringLiteral("big.bin"));
    writePlain(bigPath, big);
    EXPECT_EQ(crc32OfFile(bigPath), crc32Of(big));

    const QString empty = dir.filePath(QStringLiteral("empty"));
    writePlain(empty, QByteArray());
    EXPECT_EQ(crc32OfFile(empty), 0u);
    EXPECT_EQ(crc32OfFile(dir.filePath(QStringLiteral("missing"))), 0xFFFFFFFFu);
    EXPECT_EQ(crc32OfFile(dir.path()), 0xFFFFFFFFu); // a folder cannot be read

    QBuffer buffer(&big);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(7);
    EXPECT_EQ(crc32OfDevice(buffer), crc32Of(big.mid(7)));
}

TEST(AtomicFile, ReplacesWholeFileAndKeepsMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("projects.cds"));
    writePlain(path, "old content");
    ::chmod(QFile::encodeName(path).constData(), 0640);

    AtomicFile f(path);
    ASSERT_TRUE(f.open());
    EXPECT_TRUE(f.tempPath().startsWith(path + QStringLiteral(".tmp-")));
    f.device()->write("new ");
    EXPECT_TRUE(f.write("content"));
    EXPECT_EQ(readAll(path), QByteArray("old content")); // nothing visible before commit
    ASSERT_TRUE(f.commit()) << f.errorString().toStdString();
    EXPECT_EQ(readAll(path), QByteArray("new content"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("projects.cds")});

    // Discarding leaves the target alone and removes the temporary file,
    // also once the temporary file is synced, or while a sync is on its way.
    for (const int synced : {0, 1, 2}) {
        AtomicFile g(path);
        ASSERT_TRUE(g.open());
        g.write("half");
        if (synced == 1) {
            EXPECT_TRUE(g.sync());
        }
        if (synced == 2) {
            EXPECT_TRUE(g.syncAhead());
        }
    }
    EXPECT_EQ(readAll(path), QByteArray("new content"));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("projects.cds")});

    // Synced ahead of its commit, in parts while it is written and then
    // whole: the target is replaced only by the commit.
    AtomicFile h(path);
    ASSERT_TRUE(h.open());
    h.write("synced ");
    ASSERT_TRUE(h.syncAhead()) << h.errorString().toStdString();
    h.write("con");
    ASSERT_TRUE(h.syncAhead()) << h.errorString().toStdString();
    h.write("tent");
    ASSERT_TRUE(h.sync()) << h.errorString().toStdString();
    EXPECT_EQ(readAll(path), QByteArray("new content"));
    ASSERT_TRUE(h.commit()) << h.errorString().toStdString();
    EXPECT_EQ(readAll(path), QByteArray("synced content"));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("projects.cds")});
}

TEST(AtomicFile, DollarTemporaryName)
{
    EXPECT_EQ(changeFileExt(QStringLiteral("/a/index.html"), QStringLiteral(".$$$")), QStringLiteral("/a/index.$$$"));
    EXPECT_EQ(changeFileExt(QStringLiteral("/a.b/folders"), QStringLiteral(".$$$")), QStringLiteral("/a.b/folders.$$$"));
    EXPECT_EQ(changeFileExt(QStringLiteral("news.cds"), QStringLiteral(".xml")), QStringLiteral("news.xml"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.html"));
    writePlain(dir.filePath(QStringLiteral("index.$$$")), "stale leftover that is longer");
    AtomicFile f(path, TempNaming::DollarExtension);
    ASSERT_TRUE(f.open());
    EXPECT_EQ(f.tempPath(), dir.filePath(QStringLiteral("index.$$$")));
    f.write("<html>");
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(readAll(path), QByteArray("<html>"));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("index.html")});

    AtomicFile self(dir.filePath(QStringLiteral("x.$$$")), TempNaming::DollarExtension);
    EXPECT_FALSE(self.open());
}

TEST(AtomicFile, FailuresLeaveOldFileWholeAndNoTemporary)
{
    QTemporaryDir dir;
    // The folder does not exist: nothing can be created.
    QString error;
    EXPECT_FALSE(writeFileAtomically(dir.filePath(QStringLiteral("no/such/file")), "x", TempNaming::Unique, &error));
    EXPECT_FALSE(error.isEmpty());

    // The rename fails: the target is a folder.
    const QString folder = dir.filePath(QStringLiteral("target"));
    QDir().mkpath(folder + QStringLiteral("/inside"));
    EXPECT_FALSE(writeFileAtomically(folder, "x", TempNaming::Unique, &error));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("target")});

    // The disk refuses the bytes part way (a file-size limit): the write fails
    // at the limit, the old file stays whole.
    const QString path = dir.filePath(QStringLiteral("data.cds"));
    writePlain(path, "precious");
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = writeFileAtomically(path, QByteArray(100000, 'z'), TempNaming::DollarExtension, &error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path), QByteArray("precious"));
    EXPECT_EQ(entries(dir.path()), QStringList({QStringLiteral("data.cds"), QStringLiteral("target")}));

    AtomicFile never(path);
    EXPECT_FALSE(never.sync()); // not opened
    EXPECT_FALSE(never.syncAhead());
    EXPECT_FALSE(never.commit());
    EXPECT_EQ(readAll(path), QByteArray("precious"));
}

TEST(AtomicFile, TheNextSaveRemovesWhatAKilledWriterLeftAndSparesLiveWriters)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PosData.dbm"));
    writePlain(path, "old");
    killWriterHalfWay(path);
    const QStringList left = entries(dir.path());
    ASSERT_EQ(left.size(), 2) << left.join(QLatin1Char(' ')).toStdString();
    const QString stale = dir.filePath(left.at(1));
    ASSERT_TRUE(left.at(1).startsWith(QLatin1String("PosData.dbm.tmp-")));
    ageFile(stale);
    // Temporaries of another file, and files that only look alike, stay.
    writePlain(dir.filePath(QStringLiteral("Other.dbm.tmp-00abcd")), "x");
    ageFile(dir.filePath(QStringLiteral("Other.dbm.tmp-00abcd")));
    writePlain(dir.filePath(QStringLiteral("PosData.dbm.tmp-notahex")), "x");
    ageFile(dir.filePath(QStringLiteral("PosData.dbm.tmp-notahex")));

    // A writer of the same file that is still at work, however old its file.
    AtomicFile live(path);
    ASSERT_TRUE(live.open());
    ASSERT_TRUE(live.write("live"));
    ageFile(live.tempPath());

    ASSERT_TRUE(writeFileAtomically(path, "new"));
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(live.tempPath()));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Other.dbm.tmp-00abcd"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("PosData.dbm.tmp-notahex"))));
    ASSERT_TRUE(live.commit());
    EXPECT_EQ(readAll(path), QByteArray("live"));
}

TEST(AtomicFile, AFreshUnlockedTemporaryIsNotYetStale)
{
    // Between creating its file and locking it a writer holds no lock; a
    // sweep in that moment must not take the file away.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.cds"));
    writePlain(dir.filePath(QStringLiteral("a.cds.tmp-0a0b0c")), "x");
    EXPECT_EQ(removeStaleTemporaries(path), 0);
    ageFile(dir.filePath(QStringLiteral("a.cds.tmp-0a0b0c")));
    EXPECT_EQ(removeStaleTemporaries(path), 1);
    EXPECT_EQ(entries(dir.path()), QStringList());
}

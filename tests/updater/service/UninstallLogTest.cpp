// The uninstall log format and the list of what updates add to it.
#include "updater/service/UInnoUnit.h"
#include "updater/service/Undo.h"
#include "updater/service/UpdateError.h"

#include "platform/files/Crc32.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

using namespace zb::updater;

namespace {

// Checks the uninstall log at three levels: the bytes TUninstallLog writes and reads back, the
// records TUInno adds in a log beside the installer's own, and the zbunins program run as a child
// process. The tests write logs into a temporary folder and then look at the raw bytes or read the
// file again. The TUInno tests share a fixture that first puts down an installer log, because
// ProcessInno throws without one. TUInno also keeps lists that outlive its objects, so they are
// forgotten around each test and wherever a new process is imitated.
QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The caller must make sure that b holds at least at + 4 bytes. The value is read as little-endian
// on any host, and the offset need not be aligned.
quint32 u32(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(b.constData()) + at);
}

TEST(UninstallLog, LayoutAndRoundTrip)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/unins000.dat";
    TUninstallLog log;
    log.AppId = "Zembra";
    log.AppName = "Zembra suite";
    // The lengths sit at the edges of the string prefix: 252 still fits in the single length byte,
    // 253 is the first that needs a longer form, and 70000 is more than 16 bits can count.
    const QString s252(252, u'a'), s253(253, u'b'), big(70000, u'c');
    log.Add(130, {"/opt/z/zembrakrnl"}, 0);
    log.Add(130, {s252, s253}, 16);
    log.Add(130, {big}, 64); // spans blocks
    log.Write(file);

    const QByteArray bytes = readAll(file);
    EXPECT_EQ(bytes.left(28), "Inno Setup Uninstall Log (b)");
    // The 28 characters are padded with zeros to 64 bytes, which is why AppId starts at offset 64.
    EXPECT_EQ(bytes.mid(28, 36), QByteArray(36, '\0'));
    EXPECT_EQ(bytes.mid(64, 7), QByteArray("Zembra\0", 7));
    EXPECT_EQ(u32(bytes, 320), 4u);
    EXPECT_EQ(u32(bytes, 324), 3u);
    EXPECT_EQ(u32(bytes, 328), quint32(bytes.size()));
    // The checksum covers the 444 bytes in front of it, so a test that edits a header field must
    // store a new one here or the checksum refuses the file first.
    EXPECT_EQ(u32(bytes, 444), zb::platform::crc32Of(bytes.constData(), 444));
    EXPECT_EQ(u32(bytes, 448), 4096u); // first block full
    // A block stores its length and then the bitwise complement of it. Four more bytes follow, so
    // the data of the first block starts at 460.
    EXPECT_EQ(u32(bytes, 452), ~4096u);
    // The first record: type 130, extra 0, its strings with one-byte prefixes and the end byte.
    const QByteArray rec = bytes.mid(460, 10 + 1 + 17 + 1);
    EXPECT_EQ(qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(rec.constData())), 130);
    // The data follows ten bytes of record header; 0x11 is 17, the length of the path, and 0xff is
    // the end byte.
    EXPECT_EQ(rec.mid(10), QByteArray("\x11/opt/z/zembrakrnl\xff", 19));

    TUninstallLog back;
    back.Read(file);
    EXPECT_EQ(back.AppId, "Zembra");
    EXPECT_EQ(back.AppName, "Zembra suite");
    ASSERT_EQ(back.Records.size(), 3);
    EXPECT_EQ(TUninstallLog::Strings(back.Records[1]), QStringList({s252, s253}));
    EXPECT_EQ(TUninstallLog::Strings(back.Records[2]), QStringList({big}));
    EXPECT_EQ(back.Records[2].extra, 64u);
    EXPECT_EQ(quint8(back.Records[1].data[0]), 252);
    // The first string takes bytes 0 to 252, one for the length and 252 for the characters. Byte
    // 253 is therefore the second string's prefix, where 253 marks the longer form.
    EXPECT_EQ(quint8(back.Records[1].data[253]), 253);

    // Appending keeps the header's names and adds to its count.
    TUninstallLog more;
    more.Add(130, {"/opt/z/new.so"}, 16);
    more.Write(file, true);
    // back still holds three records from the first read; a total of 4 and not 7 shows that Read
    // replaces them.
    back.Read(file);
    EXPECT_EQ(back.Records.size(), 4);
    EXPECT_EQ(back.AppId, "Zembra");
}

TEST(UninstallLog, DamageIsRefused)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/log.dat";
    TUninstallLog log;
    log.Add(130, {"/x"}, 0);
    log.Write(file);
    const QByteArray good = readAll(file);
    TUninstallLog r;

    // Puts the bytes on disk and reads them as a log. Only EUpdateError counts as a refusal;
    // another exception would leave the lambda and fail the test.
    const auto refused = [&](QByteArray bytes) {
        writeAll(file, bytes);
        try {
            r.Read(file);
        } catch (const EUpdateError &) {
            return true;
        }
        return false;
    };
    QByteArray b = good;
    b[70] = 'X'; // a changed header byte
    EXPECT_TRUE(refused(b));
    b = good;
    qToLittleEndian<quint32>(0x11111111u, reinterpret_cast<uchar *>(b.data()) + 444);
    b[70] = 'X'; // header CRC "not tested"
    EXPECT_FALSE(refused(b));
    b = good;
    // The data ends with '/', 'x' and the end byte, so this turns "/x" into "Yx". The lengths stay
    // valid and only the block checksum can notice.
    b[b.size() - 3] = 'Y'; // a changed block byte
    EXPECT_TRUE(refused(b));
    // b keeps the damaged block byte from the step above, so acceptance proves that the flag
    // switches the block check off. The flags lie inside the checksummed header, hence the new
    // CRC.
    b[332] = 2; // flags bit 2: block CRCs not tested
    qToLittleEndian<quint32>(zb::platform::crc32Of(b.constData(), 444), reinterpret_cast<uchar *>(b.data()) + 444);
    EXPECT_FALSE(refused(b));
    b = good;
    // With the header CRC renewed, the version is the only reason left to refuse the file.
    qToLittleEndian<quint32>(5, reinterpret_cast<uchar *>(b.data()) + 320); // too new
    qToLittleEndian<quint32>(zb::platform::crc32Of(b.constData(), 444), reinterpret_cast<uchar *>(b.data()) + 444);
    EXPECT_TRUE(refused(b));
    // 400 bytes end inside the 448-byte header, while the next case lacks just the last byte of
    // the block.
    EXPECT_TRUE(refused(good.left(400)));
    EXPECT_TRUE(refused(good.left(good.size() - 1)));

    // A string whose length prefix runs past its record.
    TUninstallLog::Record rec{130, 0, QByteArray("\xfd\xff\x7f" "abc\xff", 7)};
    // The prefix 0xfd announces a two-byte length, here 0x7fff or 32767, but only three characters
    // and the end byte follow.
    EXPECT_THROW(TUninstallLog::Strings(rec), EUpdateError);
    rec.data = QByteArray("\x03" "abc", 4); // no end byte
    EXPECT_THROW(TUninstallLog::Strings(rec), EUpdateError);
}

class InnoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TUInno::forgetLists();
        QDir().mkpath(m_uninstall);
        TUninstallLog installer;
        installer.AppId = "Zembra";
        installer.Add(130, {"/opt/z/zembrakrnl"}, 0);
        installer.Add(130, {"/opt/z/libTavrin.so"}, 16);
        installer.Write(m_uninstall + "/unins000.dat");
    }
    void TearDown() override { TUInno::forgetLists(); }

    // name -> extra data of the records of "zb_unins000.dat"
    QList<QPair<QString, quint32>> ours() const
    {
        TUninstallLog log;
        log.Read(m_uninstall + "/zb_unins000.dat");
        QList<QPair<QString, quint32>> out;
        for (const auto &r : log.Records)
            out.append({TUninstallLog::Strings(r).value(0), r.extra});
        return out;
    }

    // Must stay the first member, because the initializers of both paths below use it.
    QTemporaryDir m_dir;
    QString m_service = m_dir.path() + "/service";
    QString m_uninstall = m_dir.path() + "/Uninstall";
};

TEST_F(InnoTest, WritesWhatNoLogHoldsYetOnce)
{
    {
        // The inner scope ends this object before the lists are forgotten, so the second one can
        // only know what was stored.
        TUInno inno(m_service, m_uninstall);
        inno.AddFile("/opt/z/Help/new.htm");
        inno.AddFile("/opt/z/help/NEW.htm"); // case only: nothing added
        inno.AddFile("/opt/z/libQorvik.so");
        inno.AddCOM("/opt/z/libQorvik.so");   // registered and copied: one module record
        inno.AddCOM("/opt/z/Zembra.TLB");
        inno.AddCOM("/opt/z/other.tlb");
        inno.AddFile("/opt/z/zembrakrnl");    // the installer's own
        inno.AddCOM("/opt/z/libTavrin.so");   // the installer's own
        // The first spelling of a path is kept. The installer's own file is listed too; it is left
        // out only when ProcessInno writes the records.
        EXPECT_EQ(inno.GetFileList(), "/opt/z/Help/new.htm,/opt/z/libQorvik.so,/opt/z/zembrakrnl");
        inno.ProcessInno();
    }
    const QList<QPair<QString, quint32>> expected = {
        {"/opt/z/Help/new.htm", 0}, {"/opt/z/libQorvik.so", 16}, {"/opt/z/Zembra.TLB", 64}, {"/opt/z/other.tlb", 16}};
    EXPECT_EQ(ours(), expected);

    // The lists come back in a new process; a second run writes nothing twice.
    TUInno::forgetLists();
    TUInno again(m_service, m_uninstall);
    EXPECT_TRUE(again.GetCOMList().contains("Zembra.TLB"));
    again.ProcessInno();
    EXPECT_EQ(ours(), expected);
    EXPECT_FALSE(QFile::exists(m_uninstall + "/zb_unins000.dat_"));
}

TEST_F(InnoTest, WithoutTheInstallersLogNothingIsWritten)
{
    QFile::remove(m_uninstall + "/unins000.dat");
    TUInno inno(m_service, m_uninstall);
    inno.AddFile("/opt/z/a");
    EXPECT_THROW(inno.ProcessInno(), EUpdateError);
    EXPECT_FALSE(QFile::exists(m_uninstall + "/zb_unins000.dat"));
}

} // namespace

// The installer step zbunins: asked for its usage it prints it and writes
// nothing (no log named after the option); an unknown option or a wrong
// count of arguments is refused the same way; a log name writes the log.
TEST(UninstallLog, TheInstallerStepWritesItsLogOrExplainsItself)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        QStringList args;
        int exitCode;
        bool usageOnStdout, usageOnStderr;
        int entries; // in the log written; -1: none written
    } cases[] = {
        {"--help", {"--help"}, 0, true, false, -1},
        {"-h", {"-h"}, 0, true, false, -1},
        {"help after a log", {"log.dat", "--help"}, 0, true, false, -1},
        {"unknown option", {"--force"}, 2, false, true, -1},
        {"no log", {}, 2, false, true, -1},
        {"too many", {"log.dat", "a", "b", "c"}, 2, false, true, -1},
        {"a log", {"log.dat", "Zembra"}, 0, false, false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty folder, so the files found afterwards come from this run.
        // This deletes the folder itself, which is why it is made again.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(zb::testing::builtFile(QStringLiteral("zbunins")), c.args);
        ASSERT_TRUE(p.waitForStarted(30000));
        p.write("M /opt/zembra/libTormel.so\n/opt/zembra/zembra\n");
        // Ends the child's input; a child that reads to the end would otherwise wait until the
        // timeout. The two lines written above become the two entries expected in the log.
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        EXPECT_EQ(p.readAllStandardOutput().startsWith("usage: zbunins LOG"), c.usageOnStdout);
        EXPECT_EQ(p.readAllStandardError().contains("usage: zbunins LOG"), c.usageOnStderr);
        // The listing includes hidden files and a file named after an option, so a stray file
        // under another name fails the case too.
        const QStringList written = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(written, c.entries < 0 ? QStringList() : QStringList{QStringLiteral("log.dat")});
        if (c.entries >= 0) {
            TUninstallLog log;
            log.Read(dir.path() + "/log.dat");
            EXPECT_EQ(log.Records.size(), c.entries);
        }
    }
}

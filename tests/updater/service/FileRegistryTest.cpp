// The update service's file, garbage, registration and registry operations,
// with their logged forms undone by the transaction log.
#include "updater/service/CrashPoint.h"
#include "updater/service/LogRecord.h"
#include "updater/service/UBackupUnit.h"
#include "updater/service/UCommonUnit.h"
#include "updater/service/UFileUnit.h"
#include "updater/service/URegistryUnit.h"
#include "updater/service/UTransactionLogUnit.h"
#include "updater/service/UpdateArea.h"
#include "updater/service/UpdateError.h"

#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"
#include "testing/testobject/TestObjectInterfaces.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <utime.h>

using namespace zb::updater;
using zb::platform::RegRoot;

namespace {

// One service folder with its log and backups; rollbacks reach the classes under test.
class ServiceFixture : public ::testing::Test
{
protected:
    // The log gets a function that finds the object for a class id when a rollback needs it. It
    // captures this and takes the addresses of members declared after m_log, which is fine because
    // it is called only once the fixture is complete.
    ServiceFixture()
        : m_service(m_dir.path() + "/service"),
          m_log(m_service, [this](const QUuid &c) -> std::shared_ptr<IUCanRollback> {
              // The fixture owns the object, so the shared pointer has a deleter that does
              // nothing; a normal one would delete a member.
              if (c == CLASS_UFile)
                  return std::shared_ptr<IUCanRollback>(&m_file, [](IUCanRollback *) {});
              if (c == CLASS_URegistry)
                  return std::shared_ptr<IUCanRollback>(&m_registry, [](IUCanRollback *) {});
              if (c == CLASS_UCom)
                  return std::shared_ptr<IUCanRollback>(&m_com, [](IUCanRollback *) {});
              return nullptr;
          }),
          m_backup(m_service, &m_log), m_file(m_backup, m_log), m_com(m_backup, m_log), m_registry(m_backup, m_log)
    {
        QDir().mkpath(m_service + "/Backup");
        // Questions are recorded as "caption|type|text" and answered from the answer member, so no
        // test waits for a user. The text is filled in last, so a percent sign followed by a digit
        // in it is not taken for a placeholder.
        setServiceRoutes({{}, [this](const QString &text, const QString &caption, qint32 type) {
                              questions << QStringLiteral("%1|%2|%3").arg(caption).arg(type).arg(text);
                              return answer;
                          }});
    }
    // The installed function holds this, so it has to go before the fixture does.
    ~ServiceFixture() override { setServiceRoutes({}); }

    QString path(const QString &name) const { return m_dir.path() + u'/' + name; }
    // Makes the folders above the file and replaces old content. The ASSERT needs a function
    // returning void, and its failure leaves only this helper, not the calling test.
    static void write(const QString &file, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The marker text keeps a file that is not there apart from an empty one.
    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Sets access and write time alike, in whole seconds. Call it after write, which would move
    // the time again.
    static void setMtime(const QString &file, time_t t)
    {
        struct utimbuf u {t, t};
        ::utime(QFile::encodeName(file).constData(), &u);
    }
    // The check point handed back is of no interest to the tests.
    void rollback()
    {
        QUuid cp;
        m_log.Rollback(false, cp);
    }

    // Members are built in this order and destroyed in reverse: the folder comes first because the
    // other paths lie in it, and the log and backup precede the three classes that take references
    // to them.
    QTemporaryDir m_dir;
    QString m_service;
    TUTransactionLog m_log;
    TUBackup m_backup;
    TUFile m_file;
    TUCom m_com;
    TURegistry m_registry;
    QStringList questions;
    // A question that a test did not prepare for is cancelled.
    int answer = IDCANCEL;
};

using FileOps = ServiceFixture;

TEST_F(FileOps, CopyModesDecideOverAnExistingDestination)
{
    const QString src = path("src.txt"), dst = path("dst.txt");
    // Mode 0 copies even an older source (1000 over 2000), and mode 1 keeps the destination even
    // against a newer one. Mode 3 copies only a strictly newer source: 2000 over 2000 is kept,
    // 3000 over 2000 is copied. Modes 4 and 5 ask at equal times and follow the answer. Mode 9,
    // beyond the others, copies as mode 0 does.
    const struct
    {
        qint32 mode;
        time_t srcTime, dstTime;
        int answer;
        bool copied;
        bool asks;
    } cases[] = {
        {0, 1000, 2000, IDNO, true, false},  {1, 3000, 2000, IDNO, false, false},
        {2, 3000, 2000, IDNO, false, false}, // no versions on either: equal, kept
        {3, 2000, 2000, IDNO, false, false}, {3, 3000, 2000, IDNO, true, false},
        {5, 2000, 2000, IDNO, false, true},  {5, 2000, 2000, IDYES, true, true},
        {4, 2000, 2000, IDYES, true, true},  {9, 1000, 2000, IDNO, true, false},
    };
    for (const auto &c : cases) {
        // Both files are made anew for each case, since the case before may have replaced the
        // destination, and the times are set after the writes.
        write(src, "new");
        write(dst, "old");
        setMtime(src, c.srcTime);
        setMtime(dst, c.dstTime);
        questions.clear();
        answer = c.answer;
        m_file.CopyFile(src, dst, c.mode);
        EXPECT_EQ(read(dst), c.copied ? "new" : "old") << "mode " << c.mode;
        EXPECT_EQ(questions.size(), c.asks ? 1 : 0) << "mode " << c.mode;
        if (c.asks) {
            EXPECT_TRUE(questions.first().startsWith("Confirmation|36|Overwrite '" + dst + "'\r\n       "))
                << questions.first().toStdString();
        }
    }
}

TEST_F(FileOps, ACopyCarriesAttributesAndTimesAndLeavesNoTemporaryFile)
{
    const QString src = path("tool.sh"), dst = path("copy.sh");
    write(src, "#!/bin/sh\n");
    ::chmod(QFile::encodeName(src).constData(), 0750);
    setMtime(src, 1234567890);
    m_file.CopyFile(src, dst, 0);
    // The access time is checked before anything opens the copy, because reading it could move
    // that time. The mask 07777 drops the file type from the mode and leaves the permission bits.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dst).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(st.st_mtime, 1234567890);
    EXPECT_EQ(st.st_atime, 1234567890);
    EXPECT_FALSE(QFile::exists(dst + TUFile::tempSuffix()));

    // An unlogged copy creates no folders: it fails (after the question).
    EXPECT_THROW(m_file.CopyFile(src, path("none/sub/copy.sh"), 0), EUpdateError);
    EXPECT_FALSE(QDir(path("none")).exists());
}

TEST_F(FileOps, LoggedCopiesAreUndoneByTheLog)
{
    write(path("new/a.txt"), "a2");
    write(path("inst/a.txt"), "a1");
    m_file.CopyFileLogged(path("new/a.txt"), path("inst/a.txt"), 0);     // code 1
    m_file.CopyFileLogged(path("new/a.txt"), path("inst/x/y/b.txt"), 0); // code 3, folders made
    EXPECT_EQ(read(path("inst/a.txt")), "a2");
    EXPECT_EQ(read(path("inst/x/y/b.txt")), "a2");
    // One rollback undoes both entries: the replaced file gets its old content back, the file that
    // was new is removed.
    rollback();
    EXPECT_EQ(read(path("inst/a.txt")), "a1");
    EXPECT_FALSE(QFile::exists(path("inst/x/y/b.txt")));
    EXPECT_TRUE(QDir(path("inst/x/y")).exists()); // folders a copy made stay
}

namespace {

// A file's content, permission bits and last-write time, as one comparable text.
QString fileState(const QString &file)
{
    // lstat describes a link itself and does not follow it to its target.
    struct stat st {};
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0)
        return QStringLiteral("<missing>");
    QFile f(file);
    const QByteArray content = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    // 64 hex digits show the first 32 bytes of the content. A file holding "bee" with mode 0444
    // and write time 1500000100 gives "626565 0444 1500000100.0".
    return QStringLiteral("%1 %2 %3.%4")
        .arg(QString::fromLatin1(content.toHex().left(64)))
        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec);
}

// Every file below root (relative name -> state), with the temporary names a copy or restore uses.
QMap<QString, QString> treeState(const QString &root)
{
    // Names keep their leading slash ("/a.txt" for inst/a.txt), so trees under different roots
    // have comparable keys. Folders are not listed, so an empty one left behind makes no
    // difference.
    QMap<QString, QString> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        out.insert(f.mid(root.size()), fileState(f));
    }
    return out;
}

// Two names with the same inode number on one file system are the same file, which tells a hard
// link from a copy. Returns 0 when there is no such file.
ino_t inodeOf(const QString &file)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : 0;
}

// Name of the step at which stopHook throws; null lets every step pass.
const char *g_stopAt = nullptr;
// A type of its own, so that catching it cannot hide an EUpdateError from the code under test.
struct Stopped
{
};
// Stops once only: the name is cleared before the throw, so a rollback that comes through the same
// step afterwards runs on.
void stopHook(const char *step)
{
    if (g_stopAt && std::strcmp(step, g_stopAt) == 0) {
        g_stopAt = nullptr;
        throw Stopped{};
    }
}

} // namespace

TEST_F(FileOps, ReplacedAndDeletedFilesAreKeptByALinkAndComeBackWhole)
{
    // 100000 bytes is far above the 4096 allowed for the records below, so a backup that stored
    // the content in a record would fail the test.
    write(path("new/a.txt"), QByteArray(100000, 'n'));
    write(path("inst/a.txt"), QByteArray(100000, 'o'));
    write(path("inst/gone/b.txt"), "bee");
    ::chmod(QFile::encodeName(path("inst/a.txt")).constData(), 0444);
    setMtime(path("inst/a.txt"), 1500000000);
    setMtime(path("inst/gone/b.txt"), 1500000100);
    const QMap<QString, QString> before = treeState(path("inst"));
    // Taken before the update, because afterwards the name inst/a.txt belongs to another file and
    // b.txt has none.
    const ino_t oldA = inodeOf(path("inst/a.txt")), oldB = inodeOf(path("inst/gone/b.txt"));

    m_file.CopyFileLogged(path("new/a.txt"), path("inst/a.txt"), 0);
    m_file.DeleteFilesLogged(path("inst/gone/*.*"), false, false, false);
    EXPECT_EQ(read(path("inst/a.txt")), QByteArray(100000, 'n'));
    EXPECT_FALSE(QFile::exists(path("inst/gone/b.txt")));

    // The old contents live on as second names in the backup folder, not as copies.
    QList<ino_t> kept;
    // Names ending in ".file" are the kept originals; what remains are the records describing
    // them, and only their size is added up.
    qint64 recordBytes = 0;
    for (const QFileInfo &fi : QDir(m_service + "/Backup").entryInfoList(QDir::Files)) {
        if (fi.fileName().endsWith(".file"))
            kept << inodeOf(fi.filePath());
        else
            recordBytes += fi.size();
    }
    EXPECT_TRUE(kept.contains(oldA));
    EXPECT_TRUE(kept.contains(oldB));
    EXPECT_LT(recordBytes, 4096);

    rollback();
    EXPECT_EQ(treeState(path("inst")), before);
    // Undone again (a rollback cut off before its records were dropped): the same end.
    const QUuid again = m_backup.BackupFilesToReplace(path("inst/a.txt"), false, false, false);
    // The first call already finds the file in its saved state, and the second repeats it:
    // restoring must not depend on the file having been changed.
    m_backup.RestoreFiles(again);
    m_backup.RestoreFiles(again);
    EXPECT_EQ(treeState(path("inst")), before);
}

TEST_F(FileOps, AnInterruptedUpdateOfTheEarlierBackupLayoutStillRollsBack)
{
    // What the previous version left when it stopped after replacing one file
    // and deleting another: single-file records holding the content (kind 3).
    write(path("inst/a.txt"), "old a");
    write(path("inst/b.txt"), "old b");
    ::chmod(QFile::encodeName(path("inst/a.txt")).constData(), 0750);
    setMtime(path("inst/a.txt"), 1500000000);
    setMtime(path("inst/b.txt"), 1500000100);
    const QMap<QString, QString> before = treeState(path("inst"));

    // Built by hand with BackupFiles, which stores the content, where the current code uses
    // BackupFilesToReplace. Each log entry is put before the change it undoes, so a stop between
    // the two leaves nothing unrecorded.
    const QUuid copied = m_backup.BackupFiles(path("inst/a.txt"), false, false, false);
    m_log.Put(CLASS_UFile, 1, copied);
    // Code 3 undoes by removing the named file. Here that is the temporary name, which the rename
    // below has already taken away, so the undo has to accept that it is not there.
    m_log.Put(CLASS_UFile, 3, m_backup.BackupString(path("inst/a.txt") + TUFile::tempSuffix()));
    write(path("inst/a.txt") + TUFile::tempSuffix(), "new a");
    ::rename(QFile::encodeName(path("inst/a.txt") + TUFile::tempSuffix()).constData(),
             QFile::encodeName(path("inst/a.txt")).constData());
    const QUuid deleted = m_backup.BackupFiles(path("inst/b.txt"), false, false, false);
    m_log.Put(CLASS_UFile, 2, deleted);
    QFile::remove(path("inst/b.txt"));

    // The set names a single-file record with the content inside.
    QFile set(m_backup.recordPath(copied));
    ASSERT_TRUE(set.open(QIODevice::ReadOnly));
    const QByteArray setBytes = set.readAll();
    // Two little-endian 32-bit numbers, 4 and 1, come before the record's guid, which therefore
    // starts at byte 8. The ASSERT ends the test before a guid is read from anything else.
    ASSERT_EQ(setBytes.left(8), QByteArray::fromHex("0400000001000000"));
    QFile single(m_backup.recordPath(guidFromBytes(setBytes.constData() + 8)));
    ASSERT_TRUE(single.open(QIODevice::ReadOnly));
    const QByteArray singleBytes = single.readAll();
    EXPECT_EQ(singleBytes.left(4), QByteArray::fromHex("03000000"));
    EXPECT_TRUE(singleBytes.endsWith("old a"));

    rollback();
    EXPECT_EQ(treeState(path("inst")), before);
    EXPECT_FALSE(QFile::exists(m_service + "/update.prt"));
}

TEST_F(FileOps, ABatchOfCopiesStoppedAtAnyStageRollsBackToTheFilesBefore)
{
    // Stages of a batch; "" runs it through. After the stop, a rollback must
    // give back the installation exactly (content, mode, time; no temporary file).
    const char *const stops[] = {"backup.written", "batch.saved", "frame.done", "batch.logged", "file.written",
                                 "batch.written", "file.renamed", "batch.placed", ""};
    // The hook stays set for all rounds, and g_stopAt picks the step for each.
    setCrashHook(stopHook);
    int n = 0;
    for (const char *stop : stops) {
        SCOPED_TRACE(stop);
        // Every round has its own folders, because a rollback may leave created folders behind.
        // The log and the backups are shared, so each round also relies on the rollback before it
        // having cleared the log.
        const QString inst = path(QStringLiteral("inst%1").arg(++n)), work = path(QStringLiteral("work%1").arg(n));
        write(inst + "/keep.txt", "keep");
        write(inst + "/bin/tool", QByteArray(5000, 'o'));
        write(inst + "/cfg", "v1");
        ::chmod(QFile::encodeName(inst + "/cfg").constData(), 0400);
        setMtime(inst + "/bin/tool", 1500000000);
        setMtime(inst + "/cfg", 1500000100);
        for (const char *f : {"tool", "cfg", "added", "keep"}) {
            write(work + "/" + f, QByteArray("new ") + f);
            setMtime(work + "/" + f, 1600000000);
        }
        ::chmod(QFile::encodeName(work + "/tool").constData(), 0750);
        const QMap<QString, QString> before = treeState(inst);

        // The empty name becomes null, so the last round runs to its end.
        g_stopAt = *stop ? stop : nullptr;
        bool stopped = false;
        try {
            // The batch lives inside the try block, so it is destroyed before the rollback, which
            // has to work from the log and the backups alone.
            TUFileBatch batch(m_file);
            batch.add(work + "/tool", inst + "/bin/tool", 0, true);
            batch.add(work + "/cfg", inst + "/cfg", 0, false);
            batch.add(work + "/added", inst + "/new/dir/added", 0, true);
            batch.add(work + "/keep", inst + "/keep.txt", 1, true); // mode 1: kept, nothing recorded
            // The order is fixed: log records how to undo the batch, write makes the new contents,
            // and place renames them to their final names. Changing a file before its entry is
            // logged would leave a change that no rollback knows of.
            batch.log({});
            batch.write();
            batch.place();
        } catch (const Stopped &) {
            stopped = true;
        }
        // Also proves that the named step was reached; a step that no longer exists would
        // otherwise let the round pass without stopping anywhere.
        EXPECT_EQ(stopped, *stop != 0);
        if (!stopped) {
            EXPECT_EQ(fileState(inst + "/bin/tool"), fileState(work + "/tool"));
            EXPECT_EQ(fileState(inst + "/cfg"), fileState(work + "/cfg"));
            EXPECT_EQ(fileState(inst + "/new/dir/added"), fileState(work + "/added"));
            EXPECT_EQ(read(inst + "/keep.txt"), "keep");
            // bin/tool, cfg, new/dir/added and keep.txt; a fifth entry would be a temporary file
            // left over.
            EXPECT_EQ(treeState(inst).size(), 4);
        }
        rollback();
        QMap<QString, QString> after = treeState(inst);
        EXPECT_EQ(after, before);
        EXPECT_FALSE(QFile::exists(m_service + "/update.prt"));
        // The unpacked files the batch linked from keep their own state.
        EXPECT_EQ(fileState(work + "/tool").section(u' ', 1), QStringLiteral("0750 1600000000.0"));
    }
    setCrashHook(nullptr);
}

TEST_F(FileOps, DeleteFilesWalksSubfoldersAndKeepsTheMaskFolderUnlessAsked)
{
    // Each file holds its own relative name, so a restored file can be told from any other.
    for (const char *f : {"d/a.htm", "d/keep.txt", "d/s1/b.htm", "d/s1/s2/c.htm", "d/s3/d.htm", "d/s3/e.txt"})
        write(path(f), f);
    // In d/s1 every file matches, so s2 and then s1 become empty and go; d/s3 stays because of
    // e.txt. The last flag is false, so d itself is not up for removal.
    m_file.DeleteFilesLogged(path("d/*.htm"), true, true, false);
    EXPECT_FALSE(QFile::exists(path("d/a.htm")));
    EXPECT_FALSE(QDir(path("d/s1")).exists()); // emptied, depth first
    EXPECT_TRUE(QFile::exists(path("d/keep.txt")));
    EXPECT_TRUE(QFile::exists(path("d/s3/e.txt")));
    EXPECT_FALSE(QFile::exists(path("d/s3/d.htm")));
    rollback();
    EXPECT_EQ(read(path("d/s1/s2/c.htm")), "d/s1/s2/c.htm");
    EXPECT_EQ(read(path("d/a.htm")), "d/a.htm");

    // A mask that matches nothing deletes nothing; DeleteUpperDir removes only an empty folder.
    m_file.DeleteFiles(path("d/*.none"), false, false, true);
    EXPECT_TRUE(QDir(path("d")).exists());
    m_file.DeleteFiles(path("d/s1/s2/*.*"), false, false, true);
    EXPECT_FALSE(QDir(path("d/s1/s2")).exists());
    // A mask whose folder is missing is an error.
    EXPECT_THROW(m_file.DeleteFiles(path("gone/*.*"), false, false, false), EUpdateError);
}

TEST_F(FileOps, GarbageRemovesItsListsInOrderAndStaysInTheInstallation)
{
    const QString install = path("inst");
    TUGarbage g(m_service, install);
    write(install + "/old.dll", "x");
    write(install + "/oldfolder/.hidden/f", "x");
    auto root = zb::platform::openRegKey(RegRoot::CurrentUser, "Software\\Zembra Old Key", true);
    // The subkey makes sure that a listed key is removed with everything below it.
    root.openKey("Sub", true).writeString("v", "x");
    auto values = zb::platform::openRegKey(RegRoot::CurrentUser, "Software\\ZembraVals", true);
    values.writeString("old value", "x");
    values.writeString("kept", "x");

    // The Put calls only write to lists in garbageDir; the removal is left to Garbage.
    g.PutFile(install + "/old.dll");
    g.PutDirectory(install + "/oldfolder");
    g.PutRegKey(HKEY_CURRENT_USER_VALUE, "Software\\Zembra Old Key"); // a key name may hold blanks here
    g.PutRegKeyValue(HKEY_CURRENT_USER_VALUE, "Software\\ZembraVals", "old value");
    // Refused are a path outside the installation, one that leaves it through "..", and the
    // installation folder itself. For values, a key name with a blank is refused too, though the
    // value's own name may hold one.
    EXPECT_THROW(g.PutFile(path("elsewhere.txt")), EUpdateError);
    EXPECT_THROW(g.PutDirectory(install + "/../inst2"), EUpdateError);
    EXPECT_THROW(g.PutDirectory(install), EUpdateError);
    EXPECT_THROW(g.PutRegKeyValue(HKEY_CURRENT_USER_VALUE, "Software\\With Blank", "v"), EUpdateError);
    // The root is written as a decimal number: 2147483649 is 0x80000001, the value of
    // HKEY_CURRENT_USER.
    EXPECT_EQ(read(g.garbageDir() + "/RKeys.grb"), "2147483649 Software\\Zembra Old Key\r\n");

    // A list tampered with outside the installation is skipped.
    write(path("victim.txt"), "x");
    // Writing to the list directly goes around the check in PutFile, so Garbage has to check each
    // path again before it deletes.
    QFile files(g.garbageDir() + "/Files.grb");
    ASSERT_TRUE(files.open(QIODevice::Append));
    files.write((path("victim.txt") + "\r\n").toUtf8());
    // Closing flushes the line to disk, where Garbage reads it.
    files.close();

    g.Garbage();
    EXPECT_FALSE(QFile::exists(install + "/old.dll"));
    EXPECT_FALSE(QDir(install + "/oldfolder").exists());
    EXPECT_TRUE(QFile::exists(path("victim.txt")));
    EXPECT_FALSE(zb::platform::openRegKey(RegRoot::CurrentUser, "Software\\Zembra Old Key").isValid());
    EXPECT_FALSE(values.valueExists("old value"));
    EXPECT_TRUE(values.valueExists("kept"));
    // The lists are removed once worked off, which is why the second call below finds nothing.
    EXPECT_TRUE(QDir(g.garbageDir()).isEmpty());
    g.Garbage(); // no lists: nothing to do
}

using RegistryOps = ServiceFixture;

TEST_F(RegistryOps, LoggedWritesAreUndoneAndANewValueGoesAgain)
{
    const QString key = "Software\\Zembra\\UpdTest";
    // This handle stays open for the whole test and sees what m_registry writes and what the
    // rollback undoes.
    auto k = zb::platform::openRegKey(RegRoot::CurrentUser, key, true);
    k.writeString("Existing", "before");
    m_registry.SetStringValueLogged(HKEY_CURRENT_USER_VALUE, key, "Existing", "after");
    m_registry.SetStringValueLogged(HKEY_CURRENT_USER_VALUE, key, "Created", "new");
    m_registry.SetDwordValueLogged(HKEY_CURRENT_USER_VALUE, key, "Count", 7);
    m_registry.SetBinaryValueLogged(HKEY_CURRENT_USER_VALUE, key, "Blob", QByteArray("\x01\x02", 2));
    EXPECT_EQ(k.readString("Existing"), "after");
    EXPECT_EQ(k.readDword("Count"), 7u);
    EXPECT_EQ(k.readBinary("Blob"), QByteArray("\x01\x02", 2));
    rollback();
    EXPECT_EQ(k.readString("Existing"), "before");
    EXPECT_FALSE(k.valueExists("Created"));
    EXPECT_FALSE(k.valueExists("Count"));
    EXPECT_FALSE(k.valueExists("Blob"));

    // An empty text is only its terminating zero.
    m_registry.SetStringValue(HKEY_CURRENT_USER_VALUE, key, "Empty", "");
    // Text is stored as UTF-16, so the single terminating zero takes two bytes.
    EXPECT_EQ(k.rawValue("Empty")->bytes, QByteArray(2, '\0'));
}

TEST_F(RegistryOps, DeletingLoggedKeysAndValues)
{
    const QString key = "Software\\Zembra\\Gone";
    auto k = zb::platform::openRegKey(RegRoot::CurrentUser, key, true);
    k.openKey("Inner", true).writeDword("d", 5);
    k.writeString("s", "text");
    // The value goes first, so it is no longer in the key when the key is saved. Its text can come
    // back only from its own entry, and only once the key exists again, so the undo has to run
    // from the newest entry to the oldest.
    m_registry.DeleteRegKeyValueLogged(HKEY_CURRENT_USER_VALUE, key, "s");
    m_registry.DeleteRegKeyLogged(HKEY_CURRENT_USER_VALUE, key);
    m_registry.DeleteRegKeyLogged(HKEY_CURRENT_USER_VALUE, "Software\\Zembra\\NeverThere"); // nothing logged, no error
    EXPECT_FALSE(zb::platform::openRegKey(RegRoot::CurrentUser, key).isValid());
    rollback();
    const auto back = zb::platform::openRegKey(RegRoot::CurrentUser, key);
    EXPECT_EQ(back.readString("s"), "text");
    EXPECT_EQ(back.openKey("Inner").readDword("d"), 5u);
    EXPECT_TRUE(questions.isEmpty());
}

// While an update list runs, the registry operations refuse again what the
// next start and update read (an update resumed from task lists that were
// built before the refusal existed), before anything is logged; outside an
// update they do as told.
TEST_F(RegistryOps, WhileAnUpdateRunsTheUpdatersValuesAreRefused)
{
    auto core = zb::platform::openRegKey(RegRoot::CurrentUser, "Software\\Zembra\\Core", true);
    core.writeString(QString(), "/opt/zembra");
    // A dump of the whole branch shows any side effect of a refused call, not just a change to the
    // one value.
    const QString before = zb::platform::RegistryStore::instance()->dump(RegRoot::CurrentUser, "Software");
    SetActiveUpdateArea(std::make_shared<TUpdateArea>(m_dir.path(), QStringList()));
    // Ends the active update however the test leaves, because the area is set outside the fixture
    // and would make later tests refuse their writes. Setting null twice, as happens after the
    // explicit call below, does no harm.
    struct Inactive
    {
        ~Inactive() { SetActiveUpdateArea(nullptr); }
    } inactive;
    EXPECT_THROW(m_registry.SetStringValueLogged(HKEY_CURRENT_USER_VALUE, "Software\\Zembra\\Core", "", "/x"),
                 EUpdateError);
    // The lower-case spelling is refused too, as registry names ignore case.
    EXPECT_THROW(m_registry.SetStringValue(HKEY_CURRENT_USER_VALUE, "software\\zembra\\core", "", "/x"), EUpdateError);
    // The parent key is refused because deleting it would take the protected keys with it.
    EXPECT_THROW(m_registry.DeleteRegKeyLogged(HKEY_CURRENT_USER_VALUE, "Software\\Zembra"), EUpdateError);
    EXPECT_THROW(m_registry.DeleteRegKeyValue(HKEY_CURRENT_USER_VALUE, "Software\\Zembra\\Host", "Host"), EUpdateError);
    EXPECT_EQ(zb::platform::RegistryStore::instance()->dump(RegRoot::CurrentUser, "Software"), before);
    rollback(); // nothing was logged to undo
    EXPECT_EQ(zb::platform::RegistryStore::instance()->dump(RegRoot::CurrentUser, "Software"), before);

    // The refusal covers particular keys, not all of Software\Zembra: a sibling key can still be
    // written during an update.
    m_registry.SetStringValueLogged(HKEY_CURRENT_USER_VALUE, "Software\\Zembra\\Dezezev", "Seen", "41");
    EXPECT_EQ(zb::platform::openRegKey(RegRoot::CurrentUser, "Software\\Zembra\\Dezezev").readString("Seen"), "41");
    SetActiveUpdateArea(nullptr);
    m_registry.SetStringValue(HKEY_CURRENT_USER_VALUE, "Software\\Zembra\\Core", "", "/y");
    EXPECT_EQ(core.readString(QString()), "/y");
}

// A logged write into a key that is not there creates it, and maybe keys
// above it: the rollback removes those that hold no value, and only those.
struct KeyCreationCase
{
    // Also becomes the end of the test's name, so only letters, digits and underscores are
    // allowed.
    const char *name;
    QString existing;  // made before the write (empty: none)
    QString written;   // the key of the logged write
    QString addedLater; // a key with a value made after the write, beside the new ones (empty: none)
    QStringList gone;  // keys that must be gone after the rollback
    QStringList kept;  // keys that must still be there
};

// GoogleTest finds this by the argument's type and prints the case name instead of raw bytes; it
// has to stay in the namespace of KeyCreationCase.
void PrintTo(const KeyCreationCase &c, std::ostream *os)
{
    *os << c.name;
}

class KeyCreation : public ServiceFixture, public ::testing::WithParamInterface<KeyCreationCase>
{
};

TEST_P(KeyCreation, RollbackRemovesTheEmptyKeysAWriteCreated)
{
    const KeyCreationCase &c = GetParam();
    const auto user = zb::platform::openRegKey(RegRoot::CurrentUser, "Software\\Zembra", true);
    // Removes what an earlier run may have left, so that only the key named in existing is there
    // before the write.
    user.deleteKey("KeyTest");
    if (!c.existing.isEmpty())
        zb::platform::openRegKey(RegRoot::CurrentUser, c.existing, true);
    // Two writes into one key: only the first can create it, and the rollback has to take out both
    // values before the key counts as empty.
    m_registry.SetStringValueLogged(HKEY_CURRENT_USER_VALUE, c.written, "V", "new");
    m_registry.SetDwordValueLogged(HKEY_CURRENT_USER_VALUE, c.written, "D", 1);
    ASSERT_TRUE(zb::platform::openRegKey(RegRoot::CurrentUser, c.written).valueExists("V"));
    // Written past the log, so the rollback does not know this value and must leave it alone.
    if (!c.addedLater.isEmpty())
        zb::platform::openRegKey(RegRoot::CurrentUser, c.addedLater, true).writeString("mine", "x");
    rollback();
    for (const QString &k : c.gone)
        EXPECT_FALSE(zb::platform::openRegKey(RegRoot::CurrentUser, k).isValid()) << k.toStdString();
    for (const QString &k : c.kept)
        EXPECT_TRUE(zb::platform::openRegKey(RegRoot::CurrentUser, k).isValid()) << k.toStdString();
    EXPECT_TRUE(user.isValid());
    user.deleteKey("KeyTest");
}

// Writing to KeyTest\A\B\C creates four keys, none with a value of its own after the undo, so all
// four go and Software\Zembra stays. With a value added in A\Other, only B goes, since A and
// KeyTest still lead to that value. A key that was already there stays even when empty, because
// the write did not create it.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyCreation,
    ::testing::Values(
        KeyCreationCase{"OneMissingKey", "Software\\Zembra\\KeyTest", "Software\\Zembra\\KeyTest\\New", {},
                        {"Software\\Zembra\\KeyTest\\New"}, {"Software\\Zembra\\KeyTest"}},
        KeyCreationCase{"ChainOfMissingKeys", {}, "Software\\Zembra\\KeyTest\\A\\B\\C", {},
                        {"Software\\Zembra\\KeyTest"}, {"Software\\Zembra"}},
        KeyCreationCase{"KeyThatWasThereStays", "Software\\Zembra\\KeyTest\\Empty",
                        "Software\\Zembra\\KeyTest\\Empty", {}, {}, {"Software\\Zembra\\KeyTest\\Empty"}},
        KeyCreationCase{"KeyThatGotAValueElsewhereStays", {}, "Software\\Zembra\\KeyTest\\A\\B",
                        "Software\\Zembra\\KeyTest\\A\\Other",
                        {"Software\\Zembra\\KeyTest\\A\\B"},
                        {"Software\\Zembra\\KeyTest\\A\\Other"}}),
    [](const auto &info) { return std::string(info.param.name); });

using ComOps = ServiceFixture;

TEST_F(ComOps, ModulesRegisterUnregisterAndRollBack)
{
    const QString module = zb::testing::builtFile("libTestObject.so");
    m_com.RegLogged(module);
    EXPECT_EQ(zb::com::inprocServerPath(CLASS_TestObject), module);
    rollback(); // code 0: unregistered again
    EXPECT_EQ(zb::com::inprocServerPath(CLASS_TestObject), "");

    // A module that refuses.
    qputenv(kTestRefuseRegistrationVar, "1");
    // The variable tells the test module to refuse. It is unset again below, or later
    // registrations in this process would fail as well.
    try {
        m_com.RegServer(module);
        ADD_FAILURE() << "no error";
    } catch (const EUpdateError &e) {
        EXPECT_EQ(e.message(), "Call of DllRegisterServer in '" + module + "' library failed.");
        // An HRESULT is signed and failure codes are negative, hence the cast before comparing
        // with the hex value.
        EXPECT_EQ(quint32(e.hresult()), 0x800401FEu);
    }
    qunsetenv(kTestRefuseRegistrationVar);

    // Unregistering a missing file logs code 1; undoing it skips the missing file.
    m_com.UnRegServerLogged(path("gone.so"));
    EXPECT_NO_THROW(rollback());
}

TEST_F(ComOps, OnlyCapitalTlbIsATypeLibrary)
{
    // The ending is compared with case, unlike registry names: ".TLB" is a type library, ".tlb" is
    // not.
    EXPECT_TRUE(TUCom::isTypeLibrary("/x/Zembra.TLB"));
    EXPECT_FALSE(TUCom::isTypeLibrary("/x/Zembra.tlb"));
    // A missing type library asks; a lower-case one takes the module path.
    EXPECT_THROW(m_com.Reg(path("missing.TLB")), EUpdateError);
    // The fixture answers with cancel, so Reg gives up with an error after asking once, and the
    // recorded question shows which path it took.
    EXPECT_TRUE(questions.last().contains("Cannot load '" + path("missing.TLB") + "' type library."));
    // The file exists, so the failure comes from loading it as a library and not from a file that
    // is not there.
    write(path("plain.tlb"), "not a module");
    EXPECT_THROW(m_com.Reg(path("plain.tlb")), EUpdateError);
    EXPECT_TRUE(questions.last().contains("Cannot load library '" + path("plain.tlb") + "'."));
}

// A registration into a classes root without "CLSID" creates that key too:
// the rollback unregisters the module and removes the key it leaves empty.
TEST_F(ComOps, RollbackRemovesTheParentKeysARegistrationCreated)
{
    const auto classes = zb::platform::RegistryStore::instance()->rootKey(RegRoot::ClassesRoot);
    // Empties the classes root, so that the registration has to create "CLSID" itself; a key left
    // from another test would rightly survive the rollback.
    for (const QString &k : classes.keyNames())
        classes.deleteKey(k);
    m_com.RegLogged(zb::testing::builtFile("libTestObject.so"));
    // Without this check the test would also pass if the registration had written nothing at all.
    ASSERT_TRUE(classes.keyExists("CLSID"));
    rollback();
    EXPECT_EQ(classes.keyNames(), QStringList());
}

} // namespace

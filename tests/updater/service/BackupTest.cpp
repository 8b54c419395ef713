/*
 * Round trips through the backup unit: files and CurrentUser registry entries are backed up,
 * changed or deleted, restored by a Restore method or by Rollback, and compared with what was
 * there before. The tests also read the records as raw bytes and plant handmade ones, which pins
 * down the layout on disk and the refusal of bad input. The fixture's log and backup unit share
 * one temporary service folder, and the files to be backed up live in a second one. A record is
 * reached only through the id that its backup call returned, so a test has to keep that id until
 * it restores.
 */
#include "updater/service/LogRecord.h"
#include "updater/service/UBackupUnit.h"
#include "updater/service/UCommonUnit.h"
#include "updater/service/UTransactionLogUnit.h"
#include "updater/service/UpdateError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace zb::updater;
using zb::platform::RegRawValue;
using zb::platform::RegRoot;
using zb::platform::RegType;

namespace {

class BackupTest : public ::testing::Test
{
protected:
    // The order of these four members matters: both folders must exist before the log and the
    // backup unit take the service path, and m_backup gets the address of m_log. Destruction runs
    // in reverse, so the log outlives the backup unit.
    QTemporaryDir m_service;
    QTemporaryDir m_work;
    TUTransactionLog m_log{m_service.path(), {}};
    TUBackup m_backup{m_service.path(), &m_log};

    QString work(const QString &rel) const { return m_work.path() + QLatin1Char('/') + rel; }
    // Reads a record as raw bytes. EXPECT is used because a fatal ASSERT cannot stand in a
    // function that returns a value; a record that does not open gives a test failure and an empty
    // array.
    QByteArray record(const QUuid &id) const
    {
        QFile f(m_backup.recordPath(id));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(f.fileName());
        return f.readAll();
    }
    // Stores handmade bytes under a fresh id, as if a backup had written them. NewOnly makes the
    // open fail if the file exists, and the destructor of f flushes the bytes before the caller
    // reads the record.
    QUuid plantRecord(const QByteArray &bytes) const
    {
        const QUuid id = QUuid::createUuid();
        QFile f(m_backup.recordPath(id));
        EXPECT_TRUE(f.open(QIODevice::NewOnly));
        f.write(bytes);
        return id;
    }
    // Mode and times are set through the path after the file is closed; a buffered write flushed
    // later would move the modification time again. An ASSERT in here leaves only this helper, not
    // the test that called it.
    static void writeFile(const QString &path, const QByteArray &content, mode_t mode, qint64 mtimeSec)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        // utimensat takes the access time first and the modification time second. They lie 100
        // seconds apart with different fractions, so a restore that swaps them or drops the
        // fraction is noticed. Both fractions are whole multiples of 100 ns and would survive
        // being stored in such units.
        const struct timespec t[2] = {{mtimeSec - 100, 123456700}, {mtimeSec, 987654300}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0);
    }
    static void expectFile(const QString &path, const QByteArray &content, mode_t mode, qint64 mtimeSec)
    {
        // Times first: reading the content moves the access time.
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << qPrintable(path);
        // The mask drops the file type bits from st_mode and keeps the permissions with the
        // setuid, setgid and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, mode) << qPrintable(path);
        EXPECT_EQ(st.st_mtim.tv_sec, mtimeSec);
        EXPECT_EQ(st.st_mtim.tv_nsec, 987654300);
        EXPECT_EQ(st.st_atim.tv_sec, mtimeSec - 100);
        EXPECT_EQ(st.st_atim.tv_nsec, 123456700);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
        EXPECT_EQ(f.readAll(), content) << qPrintable(path);
    }
    // Checks after a restore pass create = false; with the default, the lookup itself would make
    // the key that the restore was meant to bring back.
    static zb::platform::RegKey userKey(const QString &path, bool create = true)
    {
        return zb::platform::RegistryStore::instance()->openKey(RegRoot::CurrentUser, path, create);
    }
};

TEST_F(BackupTest, StringsAndDataRoundTripAsUtf8)
{
    // The text follows the four bytes of kind 1 with no length field and runs to the end of the
    // record. Characters outside ASCII show that UTF-8 is stored, so byte count and character
    // count differ.
    for (const QString &s : {QString(), QStringLiteral("plain"), QStringLiteral("Gr\u00FC\u00DFe \u2713 \u65E5\u672C, \"q\"")}) {
        const QUuid id = m_backup.BackupString(s);
        EXPECT_EQ(record(id), QByteArray::fromHex("01000000") + s.toUtf8());
        EXPECT_EQ(m_backup.RestoreString(id), s);
    }
    // The explicit length of 4 keeps the leading zero byte, at which a C string would end.
    for (const QByteArray &d : {QByteArray(), QByteArray("\0\1\2\xff", 4)}) {
        const QUuid id = m_backup.BackupData(d);
        EXPECT_EQ(record(id).left(4), QByteArray::fromHex("03000000"));
        EXPECT_EQ(m_backup.RestoreData(id), d);
    }
}

TEST_F(BackupTest, RegistryValueRoundTripsEveryType)
{
    const auto key = userKey(QStringLiteral("Software\\ZbBackupTest\\Values"));
    // An empty name addresses the key's default value. The binary and multi-string data hold zero
    // bytes inside and at the end, so a restore that treats them as C strings would cut them
    // short.
    const QList<std::pair<QString, RegRawValue>> values{
        {QStringLiteral(""), {RegType::Sz, QStringLiteral("default").toUtf8()}},
        {QStringLiteral("dw"), {RegType::Dword, QByteArray::fromHex("2a000000")}},
        {QStringLiteral("bin"), {RegType::Binary, QByteArray::fromHex("00ff00")}},
        {QStringLiteral("multi"), {RegType::MultiSz, QByteArray("a\0b\0\0", 5)}}};
    QList<QUuid> ids;
    for (const auto &[name, v] : values) {
        key.setRawValue(name, v);
        ids.append(m_backup.BackupRegKeyValue(HKEY_CURRENT_USER_VALUE, QStringLiteral("Software\\ZbBackupTest\\Values"), name));
        // Kind 2 and the root 0x80000001, both little-endian: 02 00 00 00, then 01 00 00 80.
        EXPECT_EQ(record(ids.last()).left(8), QByteArray::fromHex("0200000001000080"));
    }
    // The whole key goes, not just its values, so the first Rollback has to create the key again
    // before it can set a value.
    userKey(QStringLiteral("Software\\ZbBackupTest")).deleteKey(QStringLiteral("Values"));
    for (const QUuid &id : ids)
        m_backup.Rollback(2, id);
    const auto back = userKey(QStringLiteral("Software\\ZbBackupTest\\Values"), false);
    ASSERT_TRUE(back.isValid());
    for (const auto &[name, v] : values) {
        const auto got = back.rawValue(name);
        ASSERT_TRUE(got.has_value()) << qPrintable(name);
        EXPECT_EQ(got->type, v.type);
        EXPECT_EQ(got->bytes, v.bytes);
    }
}

TEST_F(BackupTest, RegistryKeyTreeComesBackAfterDeletion)
{
    const QString base = QStringLiteral("Software\\ZbBackupTest\\Tree");
    const auto key = userKey(base);
    key.writeString(QStringLiteral("a"), QStringLiteral("1"));
    key.writeString(QStringLiteral("b"), QStringLiteral("2"));
    key.writeDword(QStringLiteral("c"), 3);
    key.openKey(QStringLiteral("Sub1"), true).writeString(QStringLiteral("x"), QStringLiteral("deep"));
    // Sub2 holds no values and Empty holds nothing at all, so they return only if the backup
    // records keys for their own sake.
    key.openKey(QStringLiteral("Sub2\\Empty"), true);

    // Two backups of the same key: flat leaves out the subkeys and is not logged, tree includes
    // them and is the one that the log can undo later.
    const QUuid flat = m_backup.BackupRegKey(HKEY_CURRENT_USER_VALUE, base, false);
    const QUuid tree = m_backup.BackupRegKeyLogged(HKEY_CURRENT_USER_VALUE, base, true);
    // kind, root, name, 3 values (highest index first), subkeys
    const QByteArray rec = record(tree);
    // The 12 bytes are kind, root and name length, four each. The name here has 26 bytes, so the
    // value count is at offset 38, the first value's id at 42 and, after three ids of 16 bytes,
    // the subkey count at 90.
    const qsizetype afterName = 12 + base.toUtf8().size();
    EXPECT_EQ(int32FromBytes(rec.constData() + afterName), 3);
    const QUuid firstValue = guidFromBytes(rec.constData() + afterName + 4);
    EXPECT_TRUE(record(firstValue).contains("c"));
    EXPECT_EQ(int32FromBytes(rec.constData() + afterName + 4 + 48), 2);
    // The flat record has the same three values, so its subkey count sits at the same offset and
    // is 0.
    EXPECT_EQ(int32FromBytes(record(flat).constData() + afterName + 4 + 48), 0);

    userKey(QStringLiteral("Software\\ZbBackupTest")).deleteKey(QStringLiteral("Tree"));
    // The logged backup comes back through the transaction log's walk.
    TUBackup undo(m_service.path());
    // A second log over the same folder shares nothing with m_log except what is on disk. It finds
    // the object that undoes an entry by class id. The pointer has an empty deleter because undo
    // is a local variable, declared before the log so that it outlives it.
    TUTransactionLog log(m_service.path(), [&](const QUuid &cls) {
        return cls == CLASS_UBackup ? std::shared_ptr<IUCanRollback>(&undo, [](IUCanRollback *) {}) : nullptr;
    });
    QUuid cp;
    log.Rollback(false, cp);
    const auto back = userKey(base, false);
    ASSERT_TRUE(back.isValid());
    EXPECT_EQ(back.readDword(QStringLiteral("c")), 3u);
    EXPECT_EQ(back.readString(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(back.openKey(QStringLiteral("Sub1")).readString(QStringLiteral("x")), QStringLiteral("deep"));
    EXPECT_TRUE(back.keyExists(QStringLiteral("Sub2\\Empty")));
}

TEST_F(BackupTest, FilesComeBackWithAttributesAndTimes)
{
    writeFile(work(QStringLiteral("site/index.html")), "<html>1</html>", 0640, 1500000000);
    writeFile(work(QStringLiteral("site/.hidden")), "dot", 0600, 1500000100);
    writeFile(work(QStringLiteral("site/readonly.txt")), "ro", 0444, 1500000200);
    // The length is more than 65,536 and no multiple of 32,768, so a copy made in pieces of that
    // size ends with a partial one.
    writeFile(work(QStringLiteral("site/img/logo.png")), QByteArray(70000, 'p'), 0755, 1500000300);
    QDir().mkpath(work(QStringLiteral("site/img/empty")));

    // The mask *.* also takes in .hidden. The set counts only the files directly in its folder:
    // index.html, .hidden and readonly.txt make three, while logo.png belongs to the subfolder.
    const QUuid id = m_backup.BackupFilesLogged(work(QStringLiteral("site/*.*")), true, true, true);
    const QByteArray set = record(id);
    EXPECT_EQ(set.left(8), QByteArray::fromHex("0400000003000000")); // kind 4, three files
    // The folder's own name comes first among the folder names.
    const QUuid firstName = guidFromBytes(set.constData() + 8 + 48 + 4);
    EXPECT_EQ(m_backup.RestoreString(firstName), work(QStringLiteral("site")));

    writeFile(work(QStringLiteral("site/index.html")), "changed", 0600, 1600000000);
    writeFile(work(QStringLiteral("site/readonly.txt")), "changed", 0444, 1600000000);
    // This also removes logo.png and the empty folder, so Rollback has to make folders again and
    // not just rewrite files.
    QDir(work(QStringLiteral("site/img"))).removeRecursively();
    m_backup.Rollback(4, id);

    expectFile(work(QStringLiteral("site/index.html")), "<html>1</html>", 0640, 1500000000);
    expectFile(work(QStringLiteral("site/.hidden")), "dot", 0600, 1500000100);
    expectFile(work(QStringLiteral("site/readonly.txt")), "ro", 0444, 1500000200);
    expectFile(work(QStringLiteral("site/img/logo.png")), QByteArray(70000, 'p'), 0755, 1500000300);
    EXPECT_TRUE(QFileInfo(work(QStringLiteral("site/img/empty"))).isDir());
}

TEST_F(BackupTest, RecordsAreNeverOverwritten)
{
    writeFile(work(QStringLiteral("a.txt")), "first", 0644, 1500000000);
    const QUuid one = m_backup.BackupFile(work(QStringLiteral("a.txt")));
    const QByteArray oneBytes = record(one);
    writeFile(work(QStringLiteral("a.txt")), "second", 0644, 1500000001);
    const QUuid two = m_backup.BackupFile(work(QStringLiteral("a.txt")));
    EXPECT_NE(one, two);
    // Restoring twice from one record shows that a restore neither uses it up nor changes it.
    m_backup.RestoreFile(one);
    m_backup.RestoreFile(one);
    EXPECT_EQ(record(one), oneBytes);
    expectFile(work(QStringLiteral("a.txt")), "first", 0644, 1500000000);
    // One record for each BackupFile call; the two restores added none.
    EXPECT_EQ(QDir(m_backup.backupDir()).entryList(QDir::Files).size(), 2);
}

TEST_F(BackupTest, MaskWithoutFolderFailsAndWritesNothing)
{
    EXPECT_THROW(m_backup.BackupFiles(QStringLiteral("*.txt"), false, false, false), EUpdateError);
    EXPECT_TRUE(QDir(m_backup.backupDir()).entryList(QDir::Files).isEmpty());
    // An empty match is a set with no files.
    const QUuid id = m_backup.BackupFiles(work(QStringLiteral("*.none")), false, false, false);
    // Kind 4 followed by three counts of zero: files, folder names and subfolder sets.
    EXPECT_EQ(record(id), QByteArray::fromHex("04000000000000000000000000000000"));
}

TEST_F(BackupTest, RollbackIgnoresOtherCodes)
{
    const QUuid s = m_backup.BackupString(QStringLiteral("x"));
    // The readers for values, keys and file sets refuse a string record with an error, so a code
    // wrongly passed on to one of them would throw here.
    for (int code : {0, 1, 5, -1})
        EXPECT_NO_THROW(m_backup.Rollback(code, s));
}

// Wrong kinds and damaged length fields fail with an error; nothing is read
// past a record's end and nothing is written.
TEST_F(BackupTest, DamagedRecordsAreRefused)
{
    // Builds one little-endian field with the same helper that the handmade set record further
    // down uses.
    const auto le = [](qint32 v) {
        QByteArray b;
        appendInt32(b, v);
        return b;
    };
    const QUuid str = m_backup.BackupString(QStringLiteral("s"));
    struct Case
    {
        const char *name;
        QByteArray bytes;
        std::function<void(TUBackup &, const QUuid &)> read;
        QString message; // empty: "The backup record ... is damaged."
    };
    const auto value = [](TUBackup &b, const QUuid &id) { b.RestoreRegKeyValue(id); };
    const auto key = [](TUBackup &b, const QUuid &id) { b.RestoreRegKey(id); };
    const auto file = [](TUBackup &b, const QUuid &id) { b.RestoreFile(id); };
    const auto files = [](TUBackup &b, const QUuid &id) { b.RestoreFiles(id); };
    // The number in each internal error tells which reader refused the kind. The damaged records
    // carry lengths that do not fit: negative, longer than the bytes left, or cut off. In
    // HugeGuidCount, 0x7fffffff ids of 16 bytes need 34,359,738,352 bytes, which wraps to -16 in
    // 32 bits, so a size check done in 32 bits would let it through.
    const QList<Case> cases{
        {"WrongKindValue", record(str), value, QStringLiteral("Internal error #3.")},
        {"WrongKindKey", record(str), key, QStringLiteral("Internal error #4.")},
        {"WrongKindFiles", record(str), files, QStringLiteral("Internal error #6.")},
        {"WrongKindString", le(3), [](TUBackup &b, const QUuid &id) { b.RestoreString(id); },
         QStringLiteral("Internal error #1.")},
        {"WrongKindData", le(1), [](TUBackup &b, const QUuid &id) { b.RestoreData(id); },
         QStringLiteral("Internal error #2.")},
        {"EmptyFile", QByteArray(), value, {}},
        {"NegativeTextLength", le(2) + le(int(0x80000001)) + le(-5), value, {}},
        {"TextLongerThanRecord", le(2) + le(int(0x80000001)) + le(1000) + "abc", value, {}},
        {"DataLongerThanRecord",
         le(2) + le(int(0x80000001)) + le(1) + "K" + le(0) + le(1) + le(1 << 30) + "x", value, {}},
        {"HugeGuidCount", le(4) + le(0x7fffffff), files, {}},
        {"NegativeGuidCount", le(4) + le(-1), files, {}},
        {"TruncatedTimes", le(3) + le(4) + "/tmp" + le(0644) + QByteArray(5, 0), file, {}},
    };
    QStringList boxes;
    // Only the dialog route is set. It notes caption, type and text of each box and answers 1,
    // which is OK.
    setServiceRoutes({{}, [&](const QString &text, const QString &caption, qint32 type) {
                          boxes << QStringLiteral("%1|%2|%3").arg(caption).arg(type).arg(text);
                          return 1;
                      }});
    for (const Case &c : cases) {
        const QUuid id = plantRecord(c.bytes);
        boxes.clear();
        try {
            c.read(m_backup, id);
            // ADD_FAILURE does not leave the function, so the remaining cases still run after one
            // is wrongly accepted.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const EUpdateError &e) {
            // A wrong kind shows the internal-error box first (OK, error icon); damage shows none.
            EXPECT_EQ(boxes, c.message.isEmpty() ? QStringList() : QStringList{"Error|16|" + c.message}) << c.name;
            EXPECT_EQ(e.code(), -1) << c.name;
            EXPECT_EQ(e.message(), c.message.isEmpty()
                                       ? QStringLiteral("The backup record %1 is damaged.").arg(guidText(id))
                                       : c.message)
                << c.name;
        }
    }
    // The dialog route holds a reference to the local boxes and must be gone before the function
    // returns.
    setServiceRoutes({});
}

// A set that names itself would recurse for ever; it ends in an error.
TEST_F(BackupTest, SelfReferringSetEndsInAnError)
{
    // The id is chosen first because the record has to contain it: kind 4, no files, no folder
    // names, one subfolder set, and that set is the record itself.
    const QUuid id = QUuid::createUuid();
    QByteArray rec;
    appendInt32(rec, 4);
    appendInt32(rec, 0);
    appendInt32(rec, 0);
    appendInt32(rec, 1);
    appendGuid(rec, id);
    QFile f(m_backup.recordPath(id));
    ASSERT_TRUE(f.open(QIODevice::NewOnly));
    f.write(rec);
    // Without the close, the bytes could still be in the buffer of f when RestoreFiles opens the
    // record.
    f.close();
    EXPECT_THROW(m_backup.RestoreFiles(id), EUpdateError);
}

} // namespace

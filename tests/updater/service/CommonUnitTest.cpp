// The update service's common routines, debug log and dialogs.
#include "updater/service/UCommonUnit.h"
#include "updater/service/UDebugLogUnit.h"
#include "updater/service/UDialogUnit.h"
#include "updater/service/UpdateError.h"

#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zb::updater;

namespace {

// The root as the number that the registry routines take; RegRootName turns the same number into
// HKEY_CURRENT_USER.
constexpr quint32 HKCU = 0x80000001u;

// Records the debug lines and answers the questions from a script (Cancel when it runs out).
class ServiceRig
{
public:
    // Both routes capture this and stay installed until the destructor clears them, so a rig has
    // to outlive the calls it watches, and a second rig alive at the same time would take the
    // routes away from the first.
    ServiceRig()
    {
        setServiceRoutes({[this](qint32 id, const QString &name, const QString &action, const QString &text) {
                              // A line reads like "5 Common Begin RetryDeleteFile /tmp/x". The
                              // three strings go in through one arg call, so a percent sign with a
                              // digit in a path is not taken for a placeholder.
                              lines << QStringLiteral("%1 %2 %3 %4").arg(id).arg(name, action, text);
                          },
                          [this](const QString &text, const QString &caption, qint32 type) {
                              questions << text;
                              EXPECT_EQ(caption, "Error");
                              // 21 is 5 for the Retry and Cancel buttons plus 16 for the error
                              // icon.
                              EXPECT_EQ(type, 21);
                              // Runs after the call has failed and before the answer is given,
                              // which lets a test remove the cause so that the retry succeeds.
                              if (beforeAnswer)
                                  beforeAnswer();
                              // Running out of answers means Cancel, so an unexpected failure ends
                              // in an exception and not in an endless retry.
                              return answers.isEmpty() ? IDCANCEL : answers.takeFirst();
                          }});
    }
    ~ServiceRig() { setServiceRoutes({}); }

    // "Begin" lines of one routine.
    int begins(const QString &routine) const
    {
        // A routine is logged with arguments after its name or with nothing after it. Both forms
        // are matched, so that a longer name with the same beginning is not counted.
        int n = 0;
        for (const QString &l : lines)
            n += l.contains(QStringLiteral(" Common Begin ") + routine + u' ')
                 || l.endsWith(QStringLiteral(" Common Begin ") + routine);
        return n;
    }

    QStringList lines, questions;
    QList<int> answers;
    std::function<void()> beforeAnswer;
};

class CommonUnitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The core folder is read from the default value of this registry key, so each test works
        // below its own temporary folder.
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Core"), true)
            .writeString(QString(), m_dir.path() + QStringLiteral("/core"));
        // Makes the next folder call read the registry again; otherwise the paths found for an
        // earlier test would still be in use.
        resetServiceDirs();
    }
    // The temporary folder is about to be deleted, so no later test may get a remembered path into
    // it.
    void TearDown() override { resetServiceDirs(); }

    QString path(const QString &name) const { return m_dir.path() + u'/' + name; }
    static void writeFile(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir m_dir;
};

TEST_F(CommonUnitTest, FoldersAreMadeOnFirstUseAndAnEmptyCoreIsRefused)
{
    const QString core = path(QStringLiteral("core"));
    // The first call also creates the folder and its Log subfolder, which the next check relies
    // on.
    EXPECT_EQ(GetUpdatesDir(), core + "/Updates");
    EXPECT_TRUE(QDir(core + "/Updates/Log").exists());
    EXPECT_EQ(GetServiceDir(), core + "/Updates/Kalumet");
    for (const char *sub : {"Garbage", "History", "Backup"})
        EXPECT_TRUE(QDir(core + "/Updates/Kalumet/" + sub).exists()) << sub;
    EXPECT_EQ(GetUninstallDir(), core + "/Uninstall");
    // GetUninstallDir only works out the path and creates nothing, unlike the two calls before it.
    EXPECT_FALSE(QDir(core + "/Uninstall").exists());

    // Without the core value the folders would land in the working folder.
    zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Core"))
        .deleteValue(QString());
    // Needed for the check below: the calls above have already found the folders, and the missing
    // value shows only when the registry is read again.
    resetServiceDirs();
    EXPECT_THROW(GetUpdatesDir(), EUpdateError);
    EXPECT_THROW(GetUninstallDir(), EUpdateError);
}

TEST_F(CommonUnitTest, Helpers)
{
    // An empty path stays empty; with a slash added it would mean the root folder.
    EXPECT_EQ(AppendBackslash(""), "");
    EXPECT_EQ(AppendBackslash("/a/b/"), "/a/b/");
    EXPECT_EQ(AppendBackslash("/a/b"), "/a/b/");

    // The result is 0x80040000 plus the code raised by 512: 2 gives 514, which is 0x202, and -1
    // gives 511, which is 0x1FF. The offset keeps small negative codes out of the upper bits.
    EXPECT_EQ(quint32(ErrorCodeToHResult(2)), 0x80040202u);
    EXPECT_EQ(quint32(ErrorCodeToHResult(-1)), 0x800401FFu);
    EXPECT_EQ(quint32(ErrorCodeToHResult(-3)), 0x800401FDu);

    EXPECT_EQ(RegRootName(0x80000000u), "HKEY_CLASSES_ROOT");
    EXPECT_EQ(RegRootName(0x80000001u), "HKEY_CURRENT_USER");
    EXPECT_EQ(RegRootName(0x80000002u), "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(RegRootName(0x80000003u), "HKEY_USERS");
    EXPECT_EQ(RegRootName(0x80000005u), "HKEY_CURRENT_CONFIG");
    // A root outside the five known ones gives an empty name and no error.
    EXPECT_EQ(RegRootName(0x80000004u), "");

    // 1899-12-30 is day 0; one day later is 1.0.
    EXPECT_DOUBLE_EQ(FileTimeToDateTime(109205LL * 864000000000LL), 0.0);
    // A day has 864,000,000,000 ticks of 100 ns. File times count from 1601-01-01, and 1899-12-30
    // comes 109,205 days after that.
    EXPECT_DOUBLE_EQ(FileTimeToDateTime(109206LL * 864000000000LL), 1.0);

    // Each 32-bit number holds two parts, high half first: 0x00070000 is 7.0 and 0x00020003 is
    // 2.3.
    EXPECT_EQ(FormatFileVersion({0x00070000, 0x00020003, 0, 0}), "7.0.2.3");
    EXPECT_NE(FormatFileVersion(GetFileVersionRecord(zb::testing::builtFile("zbjournalchild"))), "0.0.0.0");
    writeFile(path("plain.txt"), "no version here");
    // A file without version data counts as version zero and does not raise an error.
    EXPECT_EQ(FormatFileVersion(GetFileVersionRecord(path("plain.txt"))), "0.0.0.0");

    EXPECT_TRUE(SameGUID(QUuid("{7455cfc1-002f-4507-8735-4fc3bbad7e2b}"), QUuid("{7455CFC1-002F-4507-8735-4FC3BBAD7E2B}")));
    EXPECT_EQ(GetLastErrorText(0), "Unknown error.");
}

TEST_F(CommonUnitTest, RetryAsksAndRepeatsCancelRaisesTheSystemText)
{
    ServiceRig rig;
    const QString dir = path("full");
    ASSERT_TRUE(QDir().mkpath(dir));
    // One file inside is enough to make the removal of the folder fail with ENOTEMPTY.
    writeFile(dir + "/f", "x");

    // Retry: the same call again, which now succeeds.
    rig.answers = {IDRETRY};
    rig.beforeAnswer = [&] { QFile::remove(dir + "/f"); };
    RetryDeleteDirectory(dir);
    ASSERT_EQ(rig.questions.size(), 1);
    EXPECT_EQ(rig.questions.first(),
              QStringLiteral("Cannot delete folder '%1'.\r\n\r\nError: '%2' (Error code: %3).")
                  .arg(dir, GetLastErrorText(ENOTEMPTY))
                  .arg(ENOTEMPTY));
    EXPECT_FALSE(QDir(dir).exists());
    // The folder removal ran twice, yet there is only one Begin and one End: the retry loop lies
    // inside the logged call.
    ASSERT_EQ(rig.lines.size(), 2);
    EXPECT_TRUE(rig.lines[0].endsWith(" Common Begin RetryDeleteDirectory " + dir)) << rig.lines[0].toStdString();
    EXPECT_TRUE(rig.lines[1].endsWith(" Common End RetryDeleteDirectory")) << rig.lines[1].toStdString();
    EXPECT_EQ(rig.lines[0].section(u' ', 0, 0), rig.lines[1].section(u' ', 0, 0)); // one id per call

    // Cancel: the system's text, its HRESULT, an "Exception" line and no "End".
    rig.lines.clear();
    // No answers are left either, so the rig says Cancel. The folder is already gone, which makes
    // this call fail with ENOENT.
    rig.beforeAnswer = {};
    try {
        RetryDeleteDirectory(dir);
        FAIL() << "no error";
    } catch (const EUpdateError &e) {
        EXPECT_EQ(e.message(), GetLastErrorText(ENOENT));
        // ENOENT is 2, so the expected value is 0x80040202, by the same rule as
        // ErrorCodeToHResult.
        EXPECT_EQ(quint32(e.hresult()), 0x80040000u | quint32(ENOENT + 512));
    }
    ASSERT_EQ(rig.lines.size(), 2);
    EXPECT_TRUE(rig.lines[1].contains(" Common Exception " + QString::number(ENOENT) + " ")) << rig.lines[1].toStdString();
}

// The registry routines of the backups: the type and size of a value, the
// flush and the close of a key; each asks its own question when its call
// fails, and Cancel raises.
TEST_F(CommonUnitTest, RegistryTypeSizeFlushAndClose)
{
    ServiceRig rig;
    const QString path = QStringLiteral("Software\\ZbRetryRegistryTest");
    // The readable name serves the text of the questions; the calls themselves work on the open
    // key.
    const QString name = QStringLiteral("HKEY_CURRENT_USER\\") + path;
    zb::platform::RegKey key = RetryRegCreateKeyEx(HKCU, path);
    key.writeDword(QStringLiteral("dw"), 42);
    key.writeString(QStringLiteral("sz"), QStringLiteral("abc"));
    // The size of a string counts UTF-16 units with the closing zero: "abc" takes 4 units of 2
    // bytes, which makes 8.
    const struct
    {
        const char *value;
        zb::platform::RegType type;
        qint64 size;
    } values[] = {{"dw", zb::platform::RegType::Dword, 4}, {"sz", zb::platform::RegType::Sz, 8}};
    for (const auto &v : values) {
        const TRegDataInfo info = RetryGetDataSizeAndType(name, key, QString::fromLatin1(v.value));
        EXPECT_EQ(info.type, v.type) << v.value;
        EXPECT_EQ(info.size, v.size) << v.value;
    }
    RetryRegFlushKey(name, key);
    EXPECT_TRUE(rig.questions.isEmpty());

    const struct
    {
        const char *what;
        std::function<void()> call;
        QString question;
    } failures[] = {
        {"missing value", [&] { RetryGetDataSizeAndType(name, key, QStringLiteral("none")); },
         QStringLiteral("Cannot get information about the type and data size of value in registry key '%1'.").arg(name)},
        {"flush of a deleted key",
         [&] {
             // Deleting the key behind the open handle makes the flush fail while the handle
             // itself stays open. This case has to come last, as no later call could use the key's
             // values.
             zb::platform::Registry::currentUser().deleteKey(path);
             RetryRegFlushKey(name, key);
         },
         QStringLiteral("Cannot write '%1' registry key.").arg(name)},
    };
    for (const auto &f : failures) {
        rig.questions.clear();
        // No answers are scripted, so the single question gets Cancel and the routine raises.
        EXPECT_THROW(f.call(), EUpdateError) << f.what;
        ASSERT_EQ(rig.questions.size(), 1) << f.what;
        EXPECT_TRUE(rig.questions[0].startsWith(f.question + QStringLiteral("\r\n\r\nError: '"))) << f.what;
    }
    // Close: the handle becomes invalid; closing it again asks.
    rig.questions.clear();
    // Closing works although the key was deleted above, since it concerns only the handle. The
    // routine takes the variable by reference and leaves it invalid.
    RetryRegCloseKey(name, key);
    EXPECT_FALSE(key.isValid());
    EXPECT_TRUE(rig.questions.isEmpty());
    EXPECT_THROW(RetryRegCloseKey(name, key), EUpdateError);
    ASSERT_EQ(rig.questions.size(), 1);
    EXPECT_TRUE(rig.questions[0].startsWith(QStringLiteral("Cannot close '%1' registry key.").arg(name)));
}

TEST_F(CommonUnitTest, RoutinesThatSucceedWithoutAQuestion)
{
    ServiceRig rig;
    // An existing folder, a missing file, a missing key or value, a mask that matches nothing.
    RetryCreateDirectory(m_dir.path());
    RetryDeleteFile(path("missing"));
    RetryRegDeleteValue(HKCU, "Software\\Nowhere", "v");
    RetrySHDeleteKey(HKCU, "Software\\Nowhere");
    TFindData data;
    // Tells an empty result from a failure: with no match the flag becomes true, the handle stays
    // empty and no question is asked.
    bool nothing = false;
    FindHandle h = RetryFindFirstFile(m_dir.path() + "/*.none", data, nothing);
    EXPECT_TRUE(nothing);
    EXPECT_FALSE(h);
    EXPECT_TRUE(rig.questions.isEmpty());

    // A read-only file is deleted; a missing folder of a mask asks.
    writeFile(path("ro"), "x");
    ::chmod(QFile::encodeName(path("ro")).constData(), 0444);
    // On POSIX systems the right to delete comes from the folder's mode, so the file's own 0444
    // does not prevent it.
    RetryDeleteFile(path("ro"));
    EXPECT_FALSE(QFile::exists(path("ro")));
    // The mask is the same kind as before, but its folder does not exist. That is an error and not
    // an empty result.
    EXPECT_THROW(RetryFindFirstFile(path("nofolder/*.*"), data, nothing), EUpdateError);
    EXPECT_EQ(rig.questions.size(), 1);
    EXPECT_TRUE(rig.questions.last().startsWith("Cannot start searching for files with '" + path("nofolder/*.*")
                                                + "' mask."));
}

TEST_F(CommonUnitTest, FindWalksEveryMatchAndForceDirectoriesGoesOutsideIn)
{
    ServiceRig rig;
    for (const char *n : {"a.txt", "b.txt", "c.bin", ".hidden.txt"})
        writeFile(path(n), "x");
    TFindData data;
    bool done = false;
    QStringList names;
    FindHandle h = RetryFindFirstFile(m_dir.path() + "/*.txt", data, done);
    // The first call already fills data, so each entry is used before the next one is fetched. The
    // flag is set once nothing is left, and data must not be used after that.
    while (!done) {
        names << data.Name;
        RetryFindNextFile(m_dir.path() + "/*.txt", h, data, done);
    }
    RetryFindClose(m_dir.path() + "/*.txt", h);
    // A folder is listed in no fixed order, so the names are sorted before they are compared.
    names.sort();
    // The mask search skips .hidden.txt although the name ends in .txt.
    EXPECT_EQ(names, QStringList({"a.txt", "b.txt"}));
    // The existence check accepts a mask and is true as soon as something matches.
    EXPECT_TRUE(RetryFileExists(m_dir.path() + "/*.bin"));
    EXPECT_FALSE(RetryFileExists(m_dir.path() + "/*.exe"));

    // Drops the lines of the search so that only the folder creation is examined.
    rig.lines.clear();
    RetryForceDirectories(path("one/two/three"));
    EXPECT_TRUE(QDir(path("one/two/three")).exists());
    QStringList created;
    // The filter keeps only the folders from "one" downwards. A folder can be made only inside an
    // existing one, so the outermost has to be logged first.
    for (const QString &l : rig.lines)
        if (l.contains(" Common Begin RetryCreateDirectory " + path("one")))
            created << l.section(" RetryCreateDirectory ", 1);
    EXPECT_EQ(created, QStringList({path("one"), path("one/two"), path("one/two/three")}));
}

TEST_F(CommonUnitTest, ReadAndAppendMovesWholePiecesAndStopsAtAShortRead)
{
    ServiceRig rig;
    // Exactly two pieces of 32,768 bytes. The end shows only at a third read, which returns 0
    // bytes and must not lead to a third write.
    writeFile(path("src"), QByteArray(65536, 'z'));
    int src = RetryCreateFile(path("src"), O_RDONLY, Disposition::OpenExisting);
    int dst = RetryCreateFile(path("dst"), O_WRONLY, Disposition::CreateNew);
    RetryReadAndAppendFile(path("src"), path("dst"), src, dst);
    EXPECT_EQ(rig.begins("RetryReadFile"), 3); // 32,768, 32,768, 0
    EXPECT_EQ(rig.begins("RetryWriteFile"), 2);
    RetryCloseFile(path("src"), src);
    RetryCloseFile(path("dst"), dst);
    // Closing sets the caller's variable to -1, so that a closed descriptor is not used again by
    // mistake.
    EXPECT_EQ(src, -1);
    EXPECT_EQ(QFileInfo(path("dst")).size(), 65536);
    // Create-new never overwrites.
    EXPECT_THROW(RetryCreateFile(path("dst"), O_WRONLY, Disposition::CreateNew), EUpdateError);
    EXPECT_TRUE(rig.questions.last().startsWith("Cannot create '" + path("dst") + "'."));
}

TEST_F(CommonUnitTest, DeleteDirTreeTakesDotFilesToo)
{
    const QString root = path("tree");
    ASSERT_TRUE(QDir().mkpath(root + "/.dotted/inner"));
    writeFile(root + "/.dotted/inner/f", "x");
    writeFile(root + "/.profile", "x");
    writeFile(root + "/plain", "x");
    // With false the folder is emptied but stays; with true it goes as well.
    EXPECT_TRUE(DeleteDirTree(root, false));
    EXPECT_TRUE(QDir(root).exists());
    // Without the Hidden flag, isEmpty would overlook dot files that were left behind.
    EXPECT_TRUE(QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(DeleteDirTree(root, true));
    EXPECT_FALSE(QDir(root).exists());
    // By now the folder is missing, and the result is false.
    EXPECT_FALSE(DeleteDirTree(root, true));
}

TEST_F(CommonUnitTest, ManyFilesAreDeletedTogetherAndAMissingOneIsNoError)
{
    // Enough files for the deletion to be shared out over several threads,
    // a count that does not divide evenly, in a tree with a subfolder.
    const QString root = path("many");
    ASSERT_TRUE(QDir().mkpath(root + "/sub"));
    QStringList listed;
    // Only the files directly in the folder are listed for deletion. Those in the subfolder are
    // dot files and are left for DeleteDirTree below.
    for (int i = 0; i < 203; ++i) {
        writeFile(root + QStringLiteral("/f%1").arg(i), "x");
        writeFile(root + QStringLiteral("/sub/.g%1").arg(i), "y");
        listed << root + QStringLiteral("/f%1").arg(i);
    }
    // A file that is already gone counts as deleted, so the result stays true.
    listed << root + QStringLiteral("/never-there");
    EXPECT_TRUE(DeleteFilesTogether(listed));
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden).size(), 0);
    EXPECT_TRUE(DeleteDirTree(root, true));
    EXPECT_FALSE(QDir(root).exists());
    // A file that cannot go (its folder is read-only) is reported.
    ASSERT_TRUE(QDir().mkpath(root));
    // The file has to be made before the folder loses its write permission. Mode 0700 is put back
    // at the end so that the temporary folder can be cleaned up.
    writeFile(root + "/stuck", "z");
    ::chmod(QFile::encodeName(root).constData(), 0500);
    // (root deletes it all the same)
    EXPECT_EQ(DeleteFilesTogether({root + "/stuck"}), ::geteuid() == 0);
    ::chmod(QFile::encodeName(root).constData(), 0700);
}

// ---- Debug log ------------------------------------------------------------------

TEST(DebugLog, OneCallIsOneLine)
{
    const QDateTime when(QDate(2026, 12, 13), QTime(1, 2, 3));
    // Only the pair CR LF is replaced by the marker; a lone CR or LF stays in the text as it is.
    // The line itself ends with CR LF.
    EXPECT_EQ(TUDebugLog::formatLine(when, 17, "UBackup", "Begin", "first\r\nsecond\nthird\rfourth"),
              QByteArray("2026.12.13 01:02:03 17 UBackup Begin first<#NL>second\nthird\rfourth\r\n"));
    // The name is a constant, so separate processes that write the log meet at the same lock.
    EXPECT_EQ(TUDebugLog::lockName(), "{7455CFC1-002F-4507-8735-4FC3BBAD7E2B}");
}

TEST(DebugLog, TwoProcessesNeverInterleave)
{
    QTemporaryDir dir;
    const QString log = dir.path() + "/update.log";
    QProcess a, b;
    // Both children are started before either is waited for, so that their writing overlaps.
    for (auto [p, tag] : {std::pair{&a, "first"}, std::pair{&b, "second"}})
        p->start(zb::testing::builtFile("zbjournalchild"), {"debuglog", log, "10000", tag});
    for (QProcess *p : {&a, &b}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
    }
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Each line ends in CR LF and the split is at LF, so 20,000 lines give 20,000 pieces with a CR
    // at the end plus one empty piece.
    ASSERT_EQ(lines.size(), 20001); // the last piece is what follows the final CR LF
    // The back references require the id and the name at the front to appear again in the text, so
    // a line put together from two writers does not match even if each half looks right.
    const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d (\d+) (first|second) Begin line \1 of \2 x{40}\r$)"));
    QHash<QString, int> perTag;
    for (int i = 0; i < 20000; ++i) {
        const auto m = shape.match(QString::fromUtf8(lines[i]));
        ASSERT_TRUE(m.hasMatch()) << lines[i].constData();
        ++perTag[m.captured(2)];
    }
    // The right total could still hide a lost line of one process and a doubled one of the other;
    // the counts for each name rule that out.
    EXPECT_EQ(perTag.value("first"), 10000);
    EXPECT_EQ(perTag.value("second"), 10000);
}

// Stands in for the real dialogs: it notes what was asked and answers from its fields, so no
// window opens and nothing waits for a user.
class ScriptedPolicy final : public IDialogPolicy
{
public:
    int MessageBox(const QString &text, const QString &caption, qint32 style) override
    {
        // The style is written in hexadecimal, so 21 appears as 15.
        asked << QStringLiteral("%1|%2|%3").arg(text, caption).arg(style, 0, 16);
        return answer;
    }
    QString CustomBox(const TCustomBox &box) override
    {
        lastBox = box;
        // A position outside the list gives an empty string, not an error.
        return box.Buttons.value(press);
    }
    QStringList asked;
    int answer = IDCANCEL;
    TCustomBox lastBox;
    int press = 0;
};

TEST(DebugLog, AFileThatCannotBeOpenedAsksDirectlyAndCancelFails)
{
    // The test keeps its own shared pointer, so it can still read the questions after the policy
    // has been taken out.
    auto policy = std::make_shared<ScriptedPolicy>();
    setDialogPolicy(policy);
    QTemporaryDir dir;
    // The folder "missing" is not created. The constructor stands outside the try block because
    // the file is opened only when Put is called.
    TUDebugLog log(dir.path() + "/missing/update.log");
    try {
        log.Put(1, "Common", "Begin", "x");
        FAIL() << "no error";
    } catch (const EUpdateError &e) {
        // The code is that of -1, 511 or 0x1FF, although the text comes from ENOENT. The Retry
        // routines build their code from the system error instead.
        EXPECT_EQ(quint32(e.hresult()), 0x800401FFu);
        EXPECT_EQ(e.message(), GetLastErrorText(ENOENT));
    }
    // Done before the next ASSERT, which may leave the function and would otherwise leave the
    // policy in place for later tests.
    setDialogPolicy(nullptr);
    ASSERT_EQ(policy->asked.size(), 1);
    EXPECT_TRUE(policy->asked.first().startsWith("Cannot open or create '" + dir.path() + "/missing/update.log'."));
    // 0x2015 is 21, Retry and Cancel with the error icon, plus 0x2000 for a task-modal box.
    EXPECT_TRUE(policy->asked.first().endsWith("|Error|2015"));
}

// ---- Dialogs --------------------------------------------------------------------

TEST(Dialogs, CustomBoxLayout)
{
    TCustomBoxMetrics m;
    m.lineHeight = 13;
    m.iconWidth = m.iconHeight = 32;
    m.captionHeight = 20;
    m.screenWidth = 1000;
    m.screenHeight = 800;

    // 39 is three lines of 13, so the text counts as wrapped and gets the fixed column; the line
    // width of 900 plays no part.
    m.textHeight = 39; // wraps: a 300-pixel column
    m.lineWidth = 900;
    TCustomBoxLayout l = LayoutCustomBox(m, 2);
    EXPECT_EQ(l.textWidth, 300);
    // Icon 32, gap 12, text 300 and margins 24 make 368, which is wider than the two buttons need.
    // Half of it taken from the screen's middle at 500 puts the left edge at 316.
    EXPECT_EQ(l.width, 32 + 12 + 300 + 24);
    EXPECT_EQ(l.height, 20 + 39 + 59);
    EXPECT_EQ(l.left, 500 - l.width / 2);
    EXPECT_EQ(l.buttonsTop, 39 + 24);

    m.textHeight = 13; // one short line: exactly as wide as the text, at least the row of buttons
    m.lineWidth = 40;
    l = LayoutCustomBox(m, 3);
    EXPECT_EQ(l.textWidth, 40);
    // Icon, gap and text need only 84, so the buttons decide: three steps of 107 without the last
    // gap of 7 make 314, and 24 for the margins gives 338.
    EXPECT_EQ(l.width, 3 * 107 - 7 + 24);
    // The icon is 32 high and the text only 13, so the icon sets the height.
    EXPECT_EQ(l.height, 20 + 32 + 59);
    EXPECT_EQ(l.buttonsLeft, 12);
}

TEST(Dialogs, EveryBoxWritesItsLines)
{
    auto policy = std::make_shared<ScriptedPolicy>();
    policy->answer = IDRETRY;
    // Positions count from 0, so this presses the third button.
    policy->press = 2;
    setDialogPolicy(policy);
    struct Sink final : IDebugLineSink
    {
        QStringList lines;
        void Put(qint32, const QString &n, const QString &a, const QString &t) override { lines << n + ' ' + a + ' ' + t; }
    } sink;
    TUDialog d;
    // The dialog keeps a plain pointer to the sink. The sink is declared first and is therefore
    // destroyed last.
    d.setDebugLog(&sink);
    EXPECT_EQ(d.ShowMsgBox("Disk full", "Error", 21), IDRETRY);
    // The button list is split at commas, and quotes keep "Not now" together as one button. The
    // log line shows the list as it was passed, quotes included.
    EXPECT_EQ(d.ShowCustomMsgBox("Replace?", "Update", IDI_QUESTION, "Yes,No,\"Not now\"", "No"), "Not now");
    setDialogPolicy(nullptr);
    EXPECT_EQ(policy->lastBox.Buttons, QStringList({"Yes", "No", "Not now"}));
    EXPECT_EQ(sink.lines, QStringList({
                              "UDialog Begin ShowMsgBox Text=Disk full Caption=Error MsgType=21",
                              "UDialog End ShowMsgBox Result=4",
                              "UDialog Begin ShowCustomMsgBox Text=Replace? Caption=Update MsgType=32514 "
                              "Buttons=Yes,No,\"Not now\" DefButton=No",
                              "UDialog End ShowCustomMsgBox Result=Not now",
                          }));
    // Without a policy a headless process answers at once.
    EXPECT_EQ(d.ShowMsgBox("x", "Error", 21), IDCANCEL);
}

} // namespace

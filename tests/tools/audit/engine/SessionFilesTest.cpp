/*
 * Saves sites into temporary folders, loads them back and checks what survives, what is refused
 * and what is reported. The common pattern is a SessionSiteFake filled by buildSite and saved,
 * then a second fake opened on the same folder that reads the files, with dumpText of the two
 * compared as plain text. Helpers near the top open the wrapped datasets directly, so a test can
 * change rows, stamp or version and put the file back before the load. A hook called at the steps
 * of a save lets other tests make a step fail, or kill a child process in the middle of it.
 * Messages are gathered in the fake's talks list, with "1:" before an error and "2:" before a
 * warning.
 */
#include "tests/tools/audit/engine/SessionFixture.h"

#include "tools/audit/engine/ReadOptions.h"

#include "platform/dataset/WrappedData.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>
#include <unistd.h>

using namespace zb::audit;
using namespace zb::audit::test;
using zb::dataset::DataSet;
using zb::dataset::TWrappedStamp;

namespace {

// The %1 stays open here and is filled with the path of the damaged file when a case is checked.
// One case cuts the text at ". The" and puts another ending after it, so a change of the wording
// has to keep that break.
const QString kNotThisSession = QStringLiteral(
    "File %1 does not belong to the currently loaded session. The session can not be loaded");
// Looked up through hasError, so it carries no "1:" prefix, unlike the texts compared with talks
// directly.
const QString kIncorrect = QStringLiteral("Incorrect version of session files or they are corrupted");

QStringList sessionFiles(const SessionSiteFake &site)
{
    // Sorted by name, so the result can be compared with a fixed list whatever order the file
    // system gives.
    QStringList names = QDir(site.SessionFolderPath()).entryList(QDir::Files, QDir::Name);
    return names;
}

// A site saved into Folder; its dump after the save (a save drops form
// submissions that are not kept).
std::string saveSite(const QString &folder, int variant = 0, bool forms = false)
{
    SessionSiteFake site(folder);
    site.setFormsSaved(forms);
    buildSite(site, variant);
    // An ASSERT cannot stand here: it returns without a value, and this function returns a string.
    // A failed save is therefore recorded and the dump is still taken.
    EXPECT_TRUE(site.session.SaveAndClean()) << site.talks.join(QLatin1Char('\n')).toStdString();
    return dumpText(site);
}

// The dataset of a session file.
void readFile(const QString &name, DataSet &ds)
{
    // The file is local, so it is closed on return and a caller may write to the same name next. A
    // failed ASSERT leaves only this helper, and the caller then goes on with whatever ds holds.
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    zb::dataset::TWrappedHeader header;
    zb::dataset::TWrappedInfo info;
    // The header has to be read first: the body is loaded from the place where the header ends,
    // and needs the checksum, packet size and dataset version found there.
    ASSERT_TRUE(zb::dataset::ReadWrappedHeader(file, header, info));
    zb::dataset::LoadWrappedBody(file, header.DataCRC, info.PacketSize, ds, info.DataSetVersion);
}

// Rewrites one file of a set with another stamp or version.
void rewrite(const QString &name, const TWrappedStamp &stamp, quint16 version)
{
    // The rows pass through memory unchanged, so the rewritten file differs from the saved one in
    // the stamp or version asked for and not in its data.
    DataSet ds;
    readFile(name, ds);
    zb::dataset::WriteWrappedData(name, ds, version, {}, zb::dataset::PacketFormat::Binary, stamp);
}

// Reads the header alone. Writing a file back with its own stamp keeps it a member of its set, so
// the load gets past the stamp comparison and reaches the fault a test is really about.
TWrappedStamp stampOf(const QString &name)
{
    QFile file(name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    zb::dataset::TWrappedHeader header;
    zb::dataset::TWrappedInfo info;
    EXPECT_TRUE(zb::dataset::ReadWrappedHeader(file, header, info));
    return info.Stamp;
}

// A fixed date and time: files written with it agree with each other, which the old version test
// needs, while the cases about another save rely on it differing from the stamp of the saved set.
TWrappedStamp otherStamp() { return zb::dataset::WrappedTimeStamp(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6))); }

} // namespace

TEST(SessionFiles, SaveAndLoadGiveTheSameSite)
{
    QTemporaryDir dir;
    SessionSiteFake saved(dir.path());
    buildSite(saved);
    saved.MakeOrphanFiles();
    saved.config->CheckOrphaned = 2;
    // False is the expected answer for a file that becomes an orphan. The size goes in as text,
    // and the entry is compared further down with the number 2048.
    ASSERT_FALSE(saved.orphans->CheckFile(QStringLiteral("http://www.example.com/old.zip"), QStringLiteral("2048")));
    saved.config->ScanInterrupted = 1;
    ASSERT_TRUE(saved.session.SaveAndClean()) << saved.talks.join(QLatin1Char('\n')).toStdString();
    // A successful save takes the modified mark down, and it must say nothing to the user.
    EXPECT_FALSE(saved.sessionModified);
    EXPECT_TRUE(saved.talks.isEmpty()) << saved.talks.join(QLatin1Char('\n')).toStdString();
    // No formdata here, because that file is written only when the forms option is on.
    EXPECT_EQ(sessionFiles(saved), (QStringList{"links.site1", "orphaned.site1", "pages.site1"}));
    const std::string expected = dumpText(saved);

    SessionSiteFake loaded(dir.path());
    // Set to the opposite of the saved value, so the 1 expected at the end must have been put
    // there by the load.
    loaded.config->ScanInterrupted = 0;
    ASSERT_TRUE(loaded.session.ReadSession()) << loaded.talks.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(loaded.chooserCalls, 0);  // only the current set: loaded without asking
    EXPECT_EQ(dumpText(loaded), expected);
    EXPECT_TRUE(loaded.talks.isEmpty()) << loaded.talks.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(loaded.sessionModified);
    EXPECT_EQ(loaded.counters.ScanDate, saved.counters.ScanDate);
    EXPECT_EQ(loaded.counters.ElapsedSeconds, 77);
    // home, about, logo and the form target are ok; missing.html is in error;
    // the anchor is not checked.
    EXPECT_EQ(loaded.counters.ErrorCount, 1);
    EXPECT_EQ(loaded.counters.CheckedCount, int(loaded.entities.Count()) - 1);
    // The expected number is counted from the saved entities, taking web pages whose state is not
    // an error, so it follows the fixture when that changes.
    int pages = 0;
    for (int i = 0; i < saved.entities.Count(); ++i)
        pages += saved.entities.GetItem(i)->IsWebPage() && !saved.entities.GetItem(i)->SchemeBehavior().IsError() ? 1 : 0;
    EXPECT_EQ(loaded.counters.PageCount, pages);
    // The start link has no parent.
    EXPECT_EQ(loaded.links.GetItem(0)->Parent(), nullptr);
    EXPECT_EQ(loaded.entities.GetItem(0)->Description(), QStringLiteral("The home page"));
    // The snapshot came back from the registry, without the FTP password.
    EXPECT_EQ(loaded.snapshot.ScanDeep, 7);
    EXPECT_EQ(loaded.snapshot.Domains, saved.snapshot.Domains);
    // The saving site's config had 2 and the snapshot is expected to give 1, so the two must not
    // be taken for the same value.
    EXPECT_EQ(loaded.snapshot.CheckOrphaned, 1);
    EXPECT_EQ(loaded.snapshot.LocalTrailSlash, 2);
    EXPECT_TRUE(loaded.snapshot.ftpPassive);
    EXPECT_EQ(loaded.snapshot.ftpPassw, QString());
    EXPECT_EQ(loaded.config->ScanInterrupted, 1);
    EXPECT_EQ(loaded.orphans->GetItem(0)->Size, 2048);
    EXPECT_EQ(loaded.orphans->GetItem(0)->ScanKind(), 1);
}

TEST(SessionFiles, SnapshotDefaultsWhenTheKeyHasNoValues)
{
    QTemporaryDir dir;
    // Nothing is saved before ReadSnapshot, and no other test here uses this second argument, so
    // the values checked below are those the reader fills in by itself.
    SessionSiteFake site(dir.path(), QStringLiteral("fresh-snapshot"));
    site.session.ReadSnapshot();
    const ScanSnapshot &s = site.snapshot;
    EXPECT_TRUE(s.ScanCheckExt);
    EXPECT_TRUE(s.ScanAnch);
    EXPECT_EQ(s.ScanDeep, 10);
    EXPECT_EQ(s.ScanLinks, 100);
    EXPECT_EQ(s.ftpPort, QStringLiteral("21"));
    EXPECT_EQ(s.ftpUser, QStringLiteral("anonymous"));
    EXPECT_EQ(s.ftpStartDir, QStringLiteral("/"));
    EXPECT_TRUE(s.ftpCheckAll);
    EXPECT_EQ(s.locStartFile, QStringLiteral("index.html"));
    EXPECT_TRUE(s.LocalBrowDir);
    EXPECT_FALSE(s.ftpPassive);
}

// Saving a site without links counts as a success and clears the modified mark, yet the folder
// must still hold the earlier session. A third site proves it by loading the dump taken before.
TEST(SessionFiles, AnEmptySessionWritesNothingAndKeepsThePreviousFiles)
{
    QTemporaryDir dir;
    const std::string first = saveSite(dir.path());
    SessionSiteFake empty(dir.path());
    ASSERT_TRUE(empty.session.SaveAndClean());
    EXPECT_FALSE(empty.sessionModified);
    SessionSiteFake loaded(dir.path());
    ASSERT_TRUE(loaded.session.ReadSession());
    EXPECT_EQ(dumpText(loaded), first);
}

// What a save killed on its way leaves (temporary files of every session
// file, whether or not the next save writes that file, and second names of
// backups) goes with the next save; a temporary file a live writer could
// still hold (a fresh one) stays.
TEST(SessionFiles, TheNextSaveRemovesWhatAKilledSaveLeft)
{
    QTemporaryDir dir;
    SessionSiteFake site(dir.path());
    buildSite(site, 0, 20);
    const QString folder = site.SessionFolderPath();
    // The temporary names end in ".tmp-" and six hexadecimal digits. Some belong to files this
    // save has no reason to write, such as formdata, so cleaning up only the names being written
    // would not be enough.
    const QStringList stale = {"links.$$$.tmp-0a1b2c", "pages.$$$.tmp-00ffee", "orphaned.$$$.tmp-123456",
                               "formdata.$$$.tmp-abcdef", "orphaned.site1.tmp-654321", "pages.site1.swap"};
    // Each stays for a reason of its own: the first keeps its fresh time, the second is not built
    // on the name of a session file, and the third has five digits after ".tmp-" where six are
    // needed.
    const QStringList kept = {"links.$$$.tmp-777777", "notes.txt.tmp-0a1b2c", "links.$$$.tmp-12345"};
    // One hour back, which the save is expected to take as too old for a writer still at work.
    const QDateTime past = QDateTime::currentDateTime().addSecs(-3600);
    for (const QString &name : stale + kept) {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("left over");
        // The bytes have to reach the file before its time is set. Left in the buffer, they would
        // be written at close and make the file look fresh again.
        f.flush();
        if (name != kept.first())
            f.setFileTime(past, QFileDevice::FileModificationTime);
    }
    // Taken before the save and used only in the failure message, to show what the folder held.
    const QStringList names = QDir(folder).entryList(QDir::Files);
    ASSERT_TRUE(site.session.SaveAndClean());
    const QStringList after = QDir(folder).entryList(QDir::Files);
    for (const QString &name : stale)
        EXPECT_FALSE(after.contains(name)) << name.toStdString() << " of " << names.join(' ').toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(after.contains(name)) << name.toStdString();
    SessionSiteFake loaded(dir.path());
    ASSERT_TRUE(loaded.session.ReadSession());
    EXPECT_EQ(dumpText(loaded), dumpText(site));
}

// Files of one save that do not belong together, and damaged files.
TEST(SessionFiles, ForeignAndDamagedFilesAreRefused)
{
    struct Case
    {
        const char *name;
        // Runs on the saved site after its files are written, and is expected to spoil just one of
        // them.
        std::function<void(const SessionSiteFake &)> damage;
        bool loads;           // the site is loaded (without the damaged optional file)
        QString message;      // "1:" error or "2:" warning; %1 the damaged file
        QString file;         // base name of the damaged file
    };
    // Changes one byte near the end and keeps the length. An exclusive or with 0x55 cannot leave a
    // byte as it was, so the damage is certain whatever the byte held. The seek is needed because
    // readAll leaves the position at the end, where the write would append a second copy.
    const auto flip = [](const QString &name) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x55);
        f.seek(0);
        f.write(bytes);
    };
    // The cases change one thing at a time. The first keeps version 3 and changes the stamp; the
    // second takes the stamp of links and changes only the version to 0. Faults in links or pages
    // end the load, while faults in formdata or orphaned give a warning and the site still loads
    // without that part.
    const Case cases[] = {
        {"pages of another save", [](const SessionSiteFake &s) { rewrite(s.file("pages"), otherStamp(), 3); }, false,
         QStringLiteral("1:") + kNotThisSession, "pages"},
        {"pages of another version",
         [](const SessionSiteFake &s) { rewrite(s.file("pages"), stampOf(s.file("links")), 0); }, false,
         QStringLiteral("1:File %1 does not belong to the current version. The session can not be loaded"), "pages"},
        {"pages damaged", [&](const SessionSiteFake &s) { flip(s.file("pages")); }, false,
         QStringLiteral("1:Session file %1 is corrupted"), "pages"},
        {"links damaged", [&](const SessionSiteFake &s) { flip(s.file("links")); }, false,
         QStringLiteral("1:Session file %1 is corrupted"), "links"},
        {"links damaged inside a text (rows still readable)",
         [](const SessionSiteFake &s) {
             QFile f(s.file("links"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             QByteArray bytes = f.readAll();
             // Finds the address as plain bytes, which works because the rows of a small site are
             // not deflated. Replacing 'a' by 'A' keeps the length and the row structure whole, so
             // the change does not show while reading the rows and has to be caught by the
             // checksum.
             const qsizetype at = bytes.lastIndexOf("about.html");
             ASSERT_GT(at, 0);
             bytes[at] = 'A';
             f.seek(0);
             f.write(bytes);
         },
         false, QStringLiteral("1:Session file %1 is corrupted"), "links"},
        {"pages missing", [](const SessionSiteFake &s) { QFile::remove(s.file("pages")); }, false,
         QStringLiteral("1:Some session files are missing. The session can not be loaded."), ""},
        {"not a session file",
         [](const SessionSiteFake &s) {
             // Truncating first matters: otherwise the tail of the old container would remain
             // behind the short text.
             QFile f(s.file("pages"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write("plain text, no container");
         },
         false, QStringLiteral("1:Session file %1 is corrupted"), "pages"},
        {"form data of another save",
         [](const SessionSiteFake &s) { rewrite(s.file("formdata"), otherStamp(), 3); }, true,
         QStringLiteral("2:") + kNotThisSession.left(kNotThisSession.indexOf(QLatin1String(". The")))
             + QStringLiteral(". The saved data of the forms will not be used in this session"),
         "formdata"},
        {"orphans damaged", [&](const SessionSiteFake &s) { flip(s.file("orphaned")); }, true,
         QStringLiteral("2:Session file %1 is corrupted. The list of orphaned files will not be used in this session"),
         "orphaned"},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        SessionSiteFake saved(dir.path());
        // Forms and orphans are both turned on for each case, so the optional files exist and a
        // case can damage them.
        saved.setFormsSaved(true);
        buildSite(saved);
        saved.config->CheckOrphaned = 1;
        saved.MakeOrphanFiles().CheckFile(QStringLiteral("http://www.example.com/lost.txt"), QStringLiteral("5"));
        ASSERT_TRUE(saved.session.SaveAndClean()) << c.name;
        // Makes sure there is a stored submission to lose, without which the later check for zero
        // records would prove nothing.
        ASSERT_EQ(saved.datas.FormsData.RecordCount(), 1) << c.name;
        c.damage(saved);

        SessionSiteFake loaded(dir.path());
        EXPECT_EQ(loaded.session.ReadSession(), c.loads) << c.name;
        // The missing files message names no file and has no %1, so it is compared as it stands;
        // calling arg on it would only draw a warning from Qt.
        const QString message = c.message.contains(QLatin1String("%1")) ? c.message.arg(loaded.file(c.file)) : c.message;
        EXPECT_TRUE(loaded.talks.contains(message))
            << c.name << ": " << loaded.talks.join(QLatin1Char('\n')).toStdString() << "\nwanted " << message.toStdString();
        // The required files decide here: with links and pages whole, the site must have links
        // even though an optional file was refused.
        if (c.loads) {
            EXPECT_GT(loaded.links.Count(), 0) << c.name;
        } else {
            // A failed load leaves an empty site.
            EXPECT_EQ(loaded.links.Count(), 0) << c.name;
            EXPECT_EQ(loaded.entities.Count(), 0) << c.name;
            EXPECT_EQ(loaded.counters.ScanDate, 0u) << c.name;
        }
        if (QString(c.file) == QLatin1String("formdata")) {
            EXPECT_EQ(loaded.datas.FormsData.RecordCount(), 0) << c.name;
        }
        // A refused list may leave no orphans object at all or an empty one, and both are
        // accepted.
        if (QString(c.file) == QLatin1String("orphaned")) {
            EXPECT_TRUE(!loaded.orphans || loaded.orphans->Count() == 0) << c.name;
        }
    }
}

// Ids that point nowhere: an error and an empty site, never a crash.
TEST(SessionFiles, IdsThatPointNowhereEndTheLoadWithAnError)
{
    struct Case
    {
        const char *name;
        const char *table;  // "links" or "pages"
        // Edits the rows in memory. The file is then written anew as a whole, so the load meets
        // sound containers with wrong ids in them.
        std::function<void(DataSet &)> edit;
    };
    // Changes one field of the row with the given MemberID. A row that cannot be found fails the
    // test, but the ASSERT leaves only this lambda, so the caller still writes and loads the file.
    const auto setWhere = [](DataSet &ds, int memberId, const char *field, const QVariant &value) {
        ASSERT_TRUE(ds.Locate(QStringLiteral("MemberID"), memberId)) << field;
        ds.Edit();
        ds.FieldByName(QLatin1String(field))->SetValue(value);
        ds.Post();
    };
    // An id list is a comma-separated text of "$" and eight hexadecimal digits.
    // "$00000002,$00abcdef" names one id that exists and one that does not, which shows that a
    // single bad entry is enough; "$zz" cannot be read as a number at all.
    const Case cases[] = {
        {"target id unknown", "links", [&](DataSet &ds) { setWhere(ds, 2, "RefRef", 9999); }},
        {"parent id unknown", "links", [&](DataSet &ds) { setWhere(ds, 3, "Parent", 4242); }},
        {"header row missing", "links",
         [](DataSet &ds) {
             // The row with MemberID -2 is no link: it carries values of the whole scan, such as
             // the elapsed seconds, and a links file without it is refused.
             ASSERT_TRUE(ds.Locate(QStringLiteral("MemberID"), -2));
             ds.Delete();
         }},
        {"child id unknown", "pages", [&](DataSet &ds) { setWhere(ds, 1, "Children", QStringLiteral("$00000002,$00abcdef")); }},
        {"referrer id unknown", "pages", [&](DataSet &ds) { setWhere(ds, 2, "ParentsRef", QStringLiteral("$0000ffff")); }},
        {"parent page unknown", "pages", [&](DataSet &ds) { setWhere(ds, 2, "ParentsEnt", QStringLiteral("$00000777")); }},
        {"id list damaged", "pages", [&](DataSet &ds) { setWhere(ds, 1, "Children", QStringLiteral("$zz")); }},
        {"two pages rows with one id", "pages", [&](DataSet &ds) { setWhere(ds, 3, "MemberID", 2); }},
        {"two links rows with one id", "links", [&](DataSet &ds) { setWhere(ds, 3, "MemberID", 2); }},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        saveSite(dir.path());
        // Never loaded; it only gives the path of the file to edit.
        SessionSiteFake probe(dir.path());
        const QString name = probe.file(QLatin1String(c.table));
        // Kept so that the edited file still matches the other one. With a new stamp the load
        // would stop at the message about another session and never look at the ids.
        const TWrappedStamp stamp = stampOf(name);
        DataSet ds;
        readFile(name, ds);
        // The stored unique index would refuse a repeated id.
        ds.IndexDefs().Clear();
        c.edit(ds);
        zb::dataset::WriteWrappedData(name, ds, 3, {}, zb::dataset::PacketFormat::Binary, stamp);

        SessionSiteFake loaded(dir.path());
        EXPECT_FALSE(loaded.session.ReadSession()) << c.name;
        // The expected text is the one for incorrect files, not "is corrupted", which shows that
        // the checksum passed and the ids themselves were refused.
        EXPECT_TRUE(loaded.hasError(kIncorrect)) << c.name << ": " << loaded.talks.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(loaded.links.Count(), 0) << c.name;
        EXPECT_EQ(loaded.entities.Count(), 0) << c.name;
    }
}

TEST(SessionFiles, FormSubmissionsAreKeptOnlyWithTheOption)
{
    // The same site goes through both settings. Whichever way the option stands, the submission
    // marked DONTSAVE has to be gone after the save.
    for (bool saveForms : {false, true}) {
        QTemporaryDir dir;
        SessionSiteFake site(dir.path());
        site.setFormsSaved(saveForms);
        buildSite(site);
        // An unchecked submission is never stored, and dropped from the results.
        TLink *hidden = site.link(site.entities.GetItem(0), QStringLiteral("http://www.example.com/hidden.cgi"),
                                  QStringLiteral("FORM.ACTION"), QStringLiteral("a=1"));
        *GetSubList(hidden->SubLists(), QStringLiteral("MYATTR")) = QStringList{QStringLiteral("DONTSAVE=true")};
        // A stale form-data file of an earlier save.
        QFile stale(site.file("formdata"));
        // The content is no valid container, so with the option on the save must replace it, and
        // with the option off it must remove it. Leaving it alone would fail in both rounds.
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
        stale.close();
        ASSERT_TRUE(site.session.SaveAndClean());
        // Collected after the save, because the save itself removes links from the site in memory
        // and not only from the files.
        QStringList sources;
        for (int i = 0; i < site.links.Count(); ++i)
            sources << site.links.GetItem(i)->Source();
        EXPECT_EQ(QFileInfo::exists(site.file("formdata")), saveForms) << saveForms;
        if (saveForms) {
            // One, not two: the fixture's own form stays and the hidden one is dropped even though
            // the option is on.
            EXPECT_EQ(sources.count(QStringLiteral("FORM.ACTION")), 1);
            DataSet &forms = site.datas.FormsData;
            ASSERT_EQ(forms.RecordCount(), 1);
            forms.First();
            EXPECT_EQ(forms.FieldByName(QStringLiteral("ParentURL"))->AsString(), QStringLiteral("http://www.example.com/"));
            EXPECT_EQ(forms.FieldByName(QStringLiteral("absURL"))->AsString(),
                      QStringLiteral("http://www.example.com/search.cgi"));
            EXPECT_EQ(forms.FieldByName(QStringLiteral("Post"))->AsString(), QStringLiteral("q=test&x=1"));
            SessionSiteFake loaded(dir.path());
            // The option is set on the loading site too, so that its records and dump can be
            // compared with those of the saving site.
            loaded.setFormsSaved(true);
            ASSERT_TRUE(loaded.session.ReadSession());
            EXPECT_EQ(loaded.datas.FormsData.RecordCount(), 1);
            EXPECT_EQ(dumpText(loaded), dumpText(site));
        } else {
            EXPECT_EQ(sources.count(QStringLiteral("FORM.ACTION")), 0);
            // The target goes as well, not just the link: no address reached only through a
            // dropped form may stay among the entities.
            EXPECT_EQ(site.entities.FindByUrl(QStringLiteral("http://www.example.com/search.cgi")), nullptr);
        }
        EXPECT_EQ(site.entities.FindByUrl(QStringLiteral("http://www.example.com/hidden.cgi")), nullptr);
    }
}

// A large site's links are searched for form submissions in parts: those
// of every part are found, and kept in the links' order.
TEST(SessionFiles, FormSubmissionsOfALargeSiteAreFoundInEveryPart)
{
    QTemporaryDir dir;
    SessionSiteFake site(dir.path());
    site.setFormsSaved(true);
    buildSite(site, 1, 70000);
    // Adds a form link from the first entity, with a submission text made from the name, so
    // "middle.cgi" can be recognised later as "n=middle.cgi". With Saved false it gets the
    // DONTSAVE mark that makes a save drop it.
    const auto form = [&site](const char *Name, bool Saved) {
        TLink *link = site.link(site.entities.GetItem(0), QStringLiteral("http://www.example.com/") + QLatin1String(Name),
                                QStringLiteral("FORM.ACTION"), QStringLiteral("n=") + QLatin1String(Name));
        if (!Saved)
            *GetSubList(link->SubLists(), QStringLiteral("MYATTR")) = QStringList{QStringLiteral("DONTSAVE=true")};
    };
    // Puts two forms halfway through these links and one after the last, so the submissions lie
    // far apart in the list, with the fixture's own form before them all.
    for (int i = 0; i < 70000; ++i) {
        if (i == 35000)
            form("middle.cgi", true), form("hidden.cgi", false);
        site.link(site.entities.GetItem(0), QStringLiteral("http://www.example.com/more%1.html").arg(i));
    }
    form("last.cgi", true);
    // At least 196608 links. Should the fixture shrink, this stops the test rather than letting it
    // pass on a site too small to be searched in parts.
    ASSERT_GE(site.links.Count(), 3 * 65536);
    const int before = site.links.Count();
    ASSERT_TRUE(site.session.SaveAndClean()) << site.talks.join(QLatin1Char('\n')).toStdString();
    // Of the four forms only the hidden one goes, so exactly one link fewer remains and no
    // ordinary link was lost with it.
    EXPECT_EQ(site.links.Count(), before - 1);
    EXPECT_EQ(site.entities.FindByUrl(QStringLiteral("http://www.example.com/hidden.cgi")), nullptr);
    DataSet &forms = site.datas.FormsData;
    QStringList posts;
    for (forms.First(); !forms.Eof(); forms.Next())
        posts << forms.FieldByName(QStringLiteral("Post"))->AsString();
    // The order is part of the check: the fixture's form, then the middle one, then the last.
    // Parts joined in the order they finish would break it.
    EXPECT_EQ(posts, (QStringList{QStringLiteral("q=test&x=1"), QStringLiteral("n=middle.cgi"),
                                  QStringLiteral("n=last.cgi")}));
}

// Each step of a save fails in turn: the message names the state, and the
// previous session or the new one stays loadable.
TEST(SessionFiles, BackupProtocolUnderAFailureAtEachStep)
{
    using Step = TSiteSession::SaveStep;
    // The common ending of two messages below, both about backup files that cannot be deleted.
    const QString readOnly = QStringLiteral(
        "The backup files may be marked read-only or being accessed by another application. Try to delete these files "
        "(files with .$$$ extension).");
    struct Case
    {
        const char *name;
        Step step;
        QString onlyFile;  // fail only for this base name (empty: any)
        // The answer expected from SaveAndClean. It does not tell which session the folder holds:
        // the registry case answers false although the new files are already in place.
        bool saved;
        QString message;
        int loads;  // 0 the previous session, 1 the new one
        int choice; // what the detection finds: 1 current, 3 current and backup, 2 backup only
    };
    // The failures before the swap leave the previous session as the current one. From SwapIn on,
    // the new session is what a load gives: first from the backups alone, later from the current
    // files. A failed CleanBackups still counts as saved, since only leftovers remain, and so the
    // detection finds both sets.
    const Case cases[] = {
        {"stale backup cannot be deleted", Step::DeleteBackups, "", false,
         QStringLiteral("1:Cannot overwrite session backup files .$$$. ") + readOnly, 0, 3},
        {"session backup cannot be written", Step::WriteSession, "", false,
         QStringLiteral("1:Critical error. Cannot save current session files. Backup files have been deleted. Verify "
                        "the free space on your disk."),
         0, 1},
        {"links backup cannot be written nor removed", Step::WriteSession, "links", false,
         QStringLiteral("1:Critical error. Cannot save current session files. Backup files are in undefined "
                        "condition. ")
             + readOnly,
         0, 1},
        {"orphans backup cannot be written", Step::WriteOrphans, "", false,
         QStringLiteral("1:Critical error. Cannot save current orphaned files. Backup file have been deleted. Verify "
                        "the free space on your disk."),
         0, 1},
        {"form data backup cannot be written", Step::WriteForms, "", false,
         QStringLiteral("1:Critical error. Cannot save current file with form's data. Backup file have been deleted. "
                        "Verify the free space on your disk."),
         0, 1},
        {"current files cannot be deleted", Step::DeleteCurrent, "", false,
         QStringLiteral("1:Critical error. Cannot overwrite current session files. Current session files are in "
                        "undefined state. Backup files contain the correctly saved current session. The current "
                        "session files may be marked read-only or being accessed by another application."),
         0, 3},
        {"backup cannot be renamed in", Step::SwapIn, "pages", false,
         QStringLiteral("1:Critical error. Cannot overwrite current session files. Current session files have been "
                        "deleted. Backup files contain the correctly saved current session. Verify the free space on "
                        "your disk."),
         1, 2},
        {"backups cannot be removed after the swap", Step::CleanBackups, "", true,
         QStringLiteral("2:Current session has been successfully saved, but backup files are in undefined condition."),
         1, 3},
        {"registry key cannot be written", Step::WriteRegistry, "", false,
         QStringLiteral("1:Error on access registry key Software\\Zembra\\Projects\\site1\\Dezezev. The register key "
                        "may be absent or corrupted. You may also be unauthorized to read or change the key. The "
                        "session data can be distorted."),
         1, 1},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        // The previous session is variant 0 and the new one variant 1 in the same folder, so the
        // dump tells which of them a load has returned.
        const std::string previous = saveSite(dir.path(), 0, true);
        SessionSiteFake site(dir.path());
        site.setFormsSaved(true);
        buildSite(site, 1);
        site.config->CheckOrphaned = 1;
        site.MakeOrphanFiles().CheckFile(QStringLiteral("http://www.example.com/lost.txt"), QStringLiteral("5"));
        if (c.step == Step::DeleteBackups) {
            // A backup left by an earlier interrupted save.
            QFile::copy(site.file("links"), site.file("links", ".$$$"));
        }
        bool failedOnce = false;
        // Called with the step and the file it is about to touch; answering true makes the save
        // treat that step as failed. Nothing is really locked or write-protected, so the files are
        // left just as the save's own error handling leaves them.
        site.session.FailHook = [&](Step step, const QString &file) {
            // Backups are deleted at the start of a save and again when cleaning up after a failed
            // write. Waiting for failedOnce lets the first deletion pass and stops only the
            // second, which is the state the undefined condition message describes.
            if (step == Step::DeleteBackups && c.step == Step::WriteSession && !c.onlyFile.isEmpty() && failedOnce)
                return true;  // the cleanup after the failure fails too
            // The file name is compared by its beginning, so "links" also matches the backup
            // "links.$$$".
            if (step != c.step || (!c.onlyFile.isEmpty() && !QFileInfo(file).fileName().startsWith(c.onlyFile)))
                return false;
            failedOnce = true;
            return true;
        };
        EXPECT_EQ(site.session.SaveAndClean(), c.saved) << c.name;
        // Guards the table: if the save never reached the step, the other checks could pass
        // without any failure having been tried.
        EXPECT_TRUE(failedOnce) << c.name;
        EXPECT_TRUE(site.talks.contains(c.message))
            << c.name << ": " << site.talks.join(QLatin1Char('\n')).toStdString() << "\nwanted " << c.message.toStdString();
        // Taken after the attempt, so it shows the new site as the save left it in memory, even
        // where the files still hold the previous one.
        const std::string fresh = dumpText(site);

        SessionSiteFake loaded(dir.path());
        loaded.setFormsSaved(true);
        EXPECT_TRUE(loaded.session.ReadSession()) << c.name << loaded.talks.join(QLatin1Char('\n')).toStdString();
        // The chooser is not asked when the current set stands alone, so no call counts as 1, and
        // otherwise the flags it was given are compared.
        EXPECT_EQ(loaded.chooserCalls ? loaded.chooserFlags : 1, c.choice) << c.name;
        EXPECT_EQ(dumpText(loaded), c.loads ? fresh : previous) << c.name;
    }
}

TEST(SessionFiles, DetectionOffersTheSetsFound)
{
    QTemporaryDir dir;
    const std::string first = saveSite(dir.path(), 0);
    SessionSiteFake probe(dir.path());
    // Only backups (a save interrupted after the current files went): the
    // backup set is offered and checked.
    for (const char *base : {"links", "pages"}) {
        // Moves both files, so no current file is left and the folder looks like a save stopped
        // between deleting the old files and renaming the new ones.
        ASSERT_TRUE(QFile::rename(probe.file(base), probe.file(base, ".$$$")));
    }
    {
        SessionSiteFake site(dir.path());
        ASSERT_TRUE(site.session.ReadSession());
        EXPECT_EQ(site.chooserFlags, 2);
        EXPECT_EQ(dumpText(site), first);
    }
    // "Don't load any files": nothing is loaded, and that is no failure.
    {
        SessionSiteFake site(dir.path());
        // Result(false) gives back the flags themselves, a positive number, while a chosen row
        // gives a negative one. That is how the reader tells a refusal from a choice.
        site.chooser = [](int flags) { return TReadOptChoice(flags).Result(false); };
        EXPECT_TRUE(site.session.ReadSession());
        EXPECT_EQ(site.links.Count(), 0);
    }
    // Both sets: the current one is checked; the user may take the backup.
    QTemporaryDir other;
    // Variant 2 comes from a folder of its own, and links and pages are copied together, because
    // their stamps must agree for the set to load.
    saveSite(other.path(), 2);
    SessionSiteFake otherSite(other.path());
    for (const char *base : {"links", "pages"})
        ASSERT_TRUE(QFile::copy(otherSite.file(base), probe.file(base)));
    {
        SessionSiteFake site(dir.path());
        ASSERT_TRUE(site.session.ReadSession());
        EXPECT_EQ(site.chooserFlags, 3);
        // With both sets there, the fixture's default answer takes the current one, so the site
        // must not be the one kept in the backups.
        EXPECT_NE(dumpText(site), first);
    }
    {
        SessionSiteFake site(dir.path());
        // Minus two is the answer for the backup row, whatever row was checked beforehand.
        site.chooser = [](int) { return -2; };
        ASSERT_TRUE(site.session.ReadSession());
        EXPECT_EQ(dumpText(site), first);
    }
}

TEST(SessionFiles, ReadOptionsRowsAndResults)
{
    struct Case
    {
        // One bit for each set found: 1 current, 2 backup, 4 old, 8 old backup. The value 10 is 2
        // + 8, so the second and the fourth rows are enabled.
        int flags;
        std::array<bool, 4> enabled;
        // The first enabled row in the order of the bits: for 12, which is 4 + 8, the old row is
        // checked and not its backup.
        int checked;
        // True as soon as 4 or 8 is among the flags, and the old rows are shown under the same
        // condition.
        bool warning;
        bool oldRows;
        // The answer when the checked row is accepted, from -1 for the current set to -4 for the
        // old backup, so it can never be mistaken for the positive flags.
        int ok;
    };
    const Case cases[] = {
        {2, {false, true, false, false}, TReadOptChoice::rowBackup, false, false, -2},
        {3, {true, true, false, false}, TReadOptChoice::rowActual, false, false, -1},
        {4, {false, false, true, false}, TReadOptChoice::rowOld, true, true, -3},
        {8, {false, false, false, true}, TReadOptChoice::rowOldBackup, true, true, -4},
        {12, {false, false, true, true}, TReadOptChoice::rowOld, true, true, -3},
        {10, {false, true, false, true}, TReadOptChoice::rowBackup, true, true, -2},
        {15, {true, true, true, true}, TReadOptChoice::rowActual, true, true, -1},
    };
    for (const Case &c : cases) {
        const TReadOptChoice choice(c.flags);
        EXPECT_EQ(choice.Enabled, c.enabled) << c.flags;
        EXPECT_EQ(choice.Checked, c.checked) << c.flags;
        EXPECT_EQ(choice.WarningEnabled, c.warning) << c.flags;
        EXPECT_EQ(choice.OldRowsVisible, c.oldRows) << c.flags;
        EXPECT_EQ(choice.Result(true), c.ok) << c.flags;
        EXPECT_EQ(choice.Result(false), c.flags) << c.flags;
    }
    // The second height is 179 times 1.5, the ratio of 144 to 96, with the half dropped: 268.5
    // becomes 268.
    EXPECT_EQ(TReadOptChoice::CompactHeight(100, 25, 96), 179);
    EXPECT_EQ(TReadOptChoice::CompactHeight(100, 25, 144), 268);
}

// The previous version of the set: references between links and pages.
TEST(SessionFiles, OldVersionSetIsReadThroughItsReferences)
{
    QTemporaryDir dir;
    SessionSiteFake site(dir.path());
    // One stamp for all three files, since they have to be accepted as one set.
    const TWrappedStamp stamp = otherStamp();
    const QString home = QStringLiteral("http://www.example.com/");
    const QString about = home + QStringLiteral("about.html");
    const QString anchor = about + QStringLiteral("#team");
    // In this layout links do not name their target page directly. A link holds the id of a
    // references row, 10 to 12, and the last column of that row names the pages row, 100 or 101,
    // or 0 when there is none. The parent of a link is a pages id.
    DataSet links, refs, pages;
    TDatas::DefineLinks(links);
    // The row for the whole scan, not a link; its 33 comes back below as the elapsed seconds.
    links.AppendRecord({-2, QString(), QString(), QString(), QString(), QString(), 0x5A2C6E01, 33, QString(), 0});
    // The start link: -1 stands where the others name a parent page, and it loads with no parent.
    links.AppendRecord({1, home, QString(), QString(), QString(), QStringLiteral("A.HREF"), -1, 10, home, 0});
    links.AppendRecord({2, about, QString(), QString(), QString(), QStringLiteral("A.HREF"), 100, 11, about, 0});
    links.AppendRecord({3, anchor, QString(), QString(), QString(), QStringLiteral("A.HREF"), 101, 12, anchor, 0});
    links.AppendRecord({4, home, QString(), QString(), QString(), QStringLiteral("A.HREF"), 101, 10, home, 0});
    TDatas::DefineRefs(refs);
    refs.AppendRecord({10, home, QString(), QStringLiteral("OK"), 0x40000, 100});
    refs.AppendRecord({11, about, QString(), QStringLiteral("OK"), 0x40000, 101});
    // An anchor has no pages row of its own, so its state comes from the reference flags, which
    // need converting on load.
    refs.AppendRecord({12, anchor, QString(), QStringLiteral("Anchor found"), 0x40000 | 0x200000 | 0x10000, 0});
    TDatas::DefineEnts(pages);
    // The lists are hexadecimal while the ids above are decimal: $00000065 is page 101, the parent
    // of the home page, and $0000000a is reference 10. The children list holds link ids, here 2
    // and 3.
    pages.AppendRecord({100, home, QString(), esOk, QStringLiteral("text/html"), QStringLiteral("Home"), 200, 100,
                        QStringLiteral("100"), 0, 0, 0.0, QStringLiteral("1"), 4, QStringLiteral("$00000002,$00000003"),
                        QStringLiteral("$00000065"), QStringLiteral("$0000000a"), QString(), QStringLiteral("OK"), 0});
    pages.AppendRecord({101, about, QString(), esOk | esWarning, QStringLiteral("text/html"), QStringLiteral("About"),
                        200, 50, QStringLiteral("50"), 0, 1, 0.0, QStringLiteral("1"), 4, QStringLiteral("$00000004"),
                        QStringLiteral("$00000064"), QStringLiteral("$0000000b"), QString(), QStringLiteral("Warn"), 0});
    // Version 0 marks the old layout, and the file named references exists only in it.
    for (auto [ds, base] : {std::pair<DataSet *, const char *>{&links, "links"}, {&refs, "references"}, {&pages, "pages"}})
        zb::dataset::WriteWrappedData(site.file(base), *ds, 0, {}, zb::dataset::PacketFormat::Binary, stamp);

    ASSERT_TRUE(site.session.ReadSession()) << site.talks.join(QLatin1Char('\n')).toStdString();
    // Only the old set is there, which is bit 4 alone.
    EXPECT_EQ(site.chooserFlags, 4);
    // Five rows were written and four links come back, because the scan row is not one of them.
    ASSERT_EQ(site.links.Count(), 4);
    ASSERT_EQ(site.entities.Count(), 3);
    // The loaded entities keep the ids of the references rows, not those of the pages rows, so the
    // home page is found under 10 and not under 100.
    auto *homeE = static_cast<TEntity *>(site.entities.FindById(10));
    auto *aboutE = static_cast<TEntity *>(site.entities.FindById(11));
    auto *anchorE = static_cast<TEntity *>(site.entities.FindById(12));
    ASSERT_TRUE(homeE && aboutE && anchorE);
    EXPECT_EQ(homeE->Title(), QStringLiteral("Home"));
    EXPECT_EQ(aboutE->GetFlags(), esOk | esWarning);  // pages rows are not converted
    EXPECT_EQ(anchorE->GetFlags(), 0x4 | 0x1);         // 0x40000 -> 4, 0x10000 -> 1, 0x200000 cleared
    EXPECT_EQ(anchorE->CondPhrase(), QStringLiteral("Anchor found"));
    EXPECT_EQ(site.links.GetItem(1)->Parent(), homeE);   // pages row 100 -> reference 10
    EXPECT_EQ(site.links.GetItem(0)->Parent(), nullptr);
    EXPECT_EQ(homeE->ParentsEnt(), (QList<TEntity *>{aboutE}));
    // Every link through reference 10 (the start link and about's link home).
    EXPECT_EQ(homeE->ParentsRef(), (QList<TLink *>{site.links.GetItem(0), site.links.GetItem(3)}));
    EXPECT_EQ(homeE->Children().size(), 2);
    EXPECT_EQ(site.counters.ElapsedSeconds, 33);

    // The next save writes the current version and removes the references.
    ASSERT_TRUE(site.session.SaveAndClean());
    EXPECT_FALSE(QFileInfo::exists(site.file("references")));
    SessionSiteFake reloaded(dir.path());
    ASSERT_TRUE(reloaded.session.ReadSession());
    // After the save only the current set is left, so the reload must not ask.
    EXPECT_EQ(reloaded.chooserCalls, 0);
    EXPECT_EQ(dumpText(reloaded), dumpText(site));
}

TEST(SessionFiles, FilesOfStillOlderVersionsAreReportedThenDeleted)
{
    QTemporaryDir dir;
    SessionSiteFake site(dir.path());
    for (const char *suffix : {"-site", "-orphaned"}) {
        QFile f(site.SessionFolderPath() + site.siteId + QLatin1String(suffix));
        // Opening for writing is enough to create the file; it stays empty, since such files are
        // known by name and never read as a session.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Finding only files of these versions is no failure: the read succeeds, gives one warning
    // with the folder and leaves the site empty. The files themselves go with the next save.
    ASSERT_TRUE(site.session.ReadSession());
    ASSERT_EQ(site.talks.size(), 1);
    EXPECT_TRUE(site.talks.first().startsWith(
        QStringLiteral("2:Session files of the old Dezezev's versions are detected.\r\n") + site.SessionFolderPath()));
    EXPECT_EQ(site.links.Count(), 0);
    buildSite(site);
    ASSERT_TRUE(site.session.SaveAndClean());
    EXPECT_FALSE(QFileInfo::exists(site.SessionFolderPath() + site.siteId + QStringLiteral("-site")));
    EXPECT_FALSE(QFileInfo::exists(site.SessionFolderPath() + site.siteId + QStringLiteral("-orphaned")));
}

// --------------------------------------------------------------- kill tests

namespace {

// Run by the child process: saves the first site, then the second,
// announcing each save on stdout; with ZB_SESSION_KILL_STEP it kills
// itself when that step of the second save begins.
constexpr int kChildPages = 400;

// The results 2, 3 and 0 all end in a normal exit, and the parent accepts only an end by a signal.
// A child that fails to save or outlives its time therefore fails the test as well.
int childSave(const QString &folder, int killStep, int killAt)
{
    {
        // The block destroys the first site before the second is made on the same folder, so the
        // second meets nothing but the files.
        SessionSiteFake first(folder);
        buildSite(first, 0, kChildPages);
        if (!first.session.SaveAndClean())
            return 2;
    }
    SessionSiteFake second(folder);
    buildSite(second, 3, kChildPages);
    int seen = 0;
    // Counts only calls for the wanted step, since the increment is skipped when the first
    // comparison fails. The signal comes when the hook is called, so with killAt 2 the first
    // operation of the step is done and the second is not. It answers false throughout, so no
    // failure is simulated on the way.
    second.session.FailHook = [killStep, killAt, &seen](TSiteSession::SaveStep step, const QString &) {
        if (int(step) == killStep && ++seen == killAt)
            ::kill(::getpid(), SIGKILL);
        return false;
    };
    std::fputs("saving\n", stdout);
    // Output to a pipe is buffered. Without the flush the word could stay in the child and the
    // parent would wait for it in vain.
    std::fflush(stdout);
    // Saves again and again until killed: a child killed from outside must
    // still be saving when the parent gets round to it, however fast a save
    // is. Bounded, should the parent never come.
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < 120000) {
        if (!second.session.SaveAndClean())
            return 3;
    }
    return 0;
}

// Builds the site with the same variant and page count as the child, so the text can be compared
// across the two processes.
std::string expectedDump(const QString &folder, int variant)
{
    QTemporaryDir scratch;
    SessionSiteFake site(scratch.path());
    buildSite(site, variant, kChildPages);
    EXPECT_TRUE(site.session.SaveSession());
    Q_UNUSED(folder);
    return dumpText(site);
}

} // namespace

TEST(SessionKillChild, Save)
{
    // In an ordinary run the variable is not set and this test steps aside; only the kill test
    // starts it with a folder.
    const QString folder = qEnvironmentVariable("ZB_SESSION_CHILD_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the child of the kill tests";
    // Leaves the process at once with the result as exit code, so no further test code runs in the
    // child.
    std::exit(childSave(folder, qEnvironmentVariableIntValue("ZB_SESSION_KILL_STEP"),
                        qEnvironmentVariableIntValue("ZB_SESSION_KILL_AT")));
}

// A child process killed with SIGKILL during a save, at each step and at a
// moment of its own: the folder still holds a whole session, the previous
// one or the new one.
TEST(SessionFiles, AKillDuringASaveLeavesASessionLoadable)
{
    using Step = TSiteSession::SaveStep;
    QTemporaryDir scratch;
    const std::string previous = expectedDump(scratch.path(), 0);
    const std::string next = expectedDump(scratch.path(), 3);
    // If the two dumps were alike, accepting either of them at the end would say nothing about
    // which session was found.
    ASSERT_NE(previous, next);
    // Step and which of its file operations; -1: killed from outside while saving.
    const std::pair<int, int> points[] = {
        {int(Step::DeleteBackups), 1}, {int(Step::WriteSession), 1},  {int(Step::WriteSession), 2},
        {int(Step::DeleteForms), 1},   {int(Step::DeleteCurrent), 1}, {int(Step::DeleteCurrent), 2},
        {int(Step::SwapIn), 1},        {int(Step::SwapIn), 2},        {int(Step::CleanBackups), 1},
        {int(Step::CleanBackups), 2},  {int(Step::WriteRegistry), 1}, {-1, 0}};
    // The children run at once: each is a whole process with its own saves.
    struct Child
    {
        int step, at;
        // Each child saves into a folder of its own, as they run side by side. Members are
        // destroyed in reverse order, so the process, which QProcess kills if it still runs, is
        // gone before its folder is removed.
        QTemporaryDir dir;
        QProcess process;
    };
    // Held by pointer because QProcess can be neither copied nor moved, which a vector growing
    // over plain Child objects would need.
    std::vector<std::unique_ptr<Child>> children;
    for (const auto &[step, at] : points) {
        auto child = std::make_unique<Child>();
        child->step = step;
        child->at = at;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZB_SESSION_CHILD_DIR"), child->dir.path());
        env.insert(QStringLiteral("ZB_SESSION_KILL_STEP"), QString::number(step));
        env.insert(QStringLiteral("ZB_SESSION_KILL_AT"), QString::number(at));
        child->process.setProcessEnvironment(env);
        // Starts this same test program again, with a filter that runs only the test made for the
        // child.
        child->process.start(QCoreApplication::applicationFilePath(),
                             {QStringLiteral("--gtest_filter=SessionKillChild.Save")});
        ASSERT_TRUE(child->process.waitForStarted(10000));
        children.push_back(std::move(child));
    }
    for (const auto &child : children) {
        QProcess &process = child->process;
        if (child->step == -1) {
            // Killed from outside as soon as the second save has begun.
            QByteArray out;
            // Output may arrive in pieces and mixed with what the test framework prints, so it is
            // gathered until the word shows up. By then the first session is complete and the
            // second is about to be saved.
            while (!out.contains("saving")) {
                ASSERT_TRUE(process.waitForReadyRead(60000));
                out += process.readAll();
            }
            ::kill(pid_t(process.processId()), SIGKILL);
        }
        ASSERT_TRUE(process.waitForFinished(120000)) << child->step;
        // An end by a signal is reported as a crash. A normal exit would mean that the kill never
        // happened and the point was not tested.
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << child->step << "/" << child->at;

        SessionSiteFake loaded(child->dir.path());
        ASSERT_TRUE(loaded.session.ReadSession()) << child->step << loaded.talks.join(QLatin1Char('\n')).toStdString();
        const std::string got = dumpText(loaded);
        // Either session is right, depending on how far the save had come; a mixture of the two or
        // a partial site is not.
        EXPECT_TRUE(got == previous || got == next) << "step " << child->step << "/" << child->at;
        EXPECT_TRUE(loaded.talks.isEmpty()) << child->step << loaded.talks.join(QLatin1Char('\n')).toStdString();
    }
}

// A links file whose rows do not stand in member id order (a save writes
// them in order; another writer need not) loads the same site.
TEST(SessionFiles, LinksRowsInAnyOrderLoadTheSameSite)
{
    QTemporaryDir dir;
    SessionSiteFake saved(dir.path());
    buildSite(saved, 2, 4);
    ASSERT_TRUE(saved.session.SaveSession());
    const std::string expected = dumpText(saved);
    const QString links = saved.file("links");
    DataSet ds;
    readFile(links, ds);
    DataSet reversed;
    TDatas::DefineLinks(reversed);
    ASSERT_GT(ds.RecordCount(), 3);
    // Walks the rows backwards. Prior sets Bof once it is called on the first row, so that row is
    // still copied.
    for (ds.Last(); !ds.Bof(); ds.Prior()) {
        reversed.Append();
        for (int c = 0; c < ds.FieldCount(); ++c)
            reversed.FieldByName(ds.Fields(c)->FieldName())->SetValue(ds.Fields(c)->Value());
        reversed.Post();
    }
    // The stamp is an argument and so is read before the file is overwritten; it keeps links in
    // one set with the pages file, which is left alone.
    zb::dataset::WriteWrappedData(links, reversed, kSessionVersion, {}, zb::dataset::PacketFormat::Binary,
                                  stampOf(links));
    SessionSiteFake loaded(dir.path());
    ASSERT_TRUE(loaded.session.ReadSession()) << loaded.talks.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dumpText(loaded), expected);
    // The root has to be found by its id and not by its place, as the row that stood first in the
    // file now stands last.
    EXPECT_EQ(loaded.entities.RootID, saved.links.GetItem(0)->MemberID());
}

// Addresses of one byte a character with one character past ASCII, at each
// place of an eight-byte word and past the first words, come back as they
// were (a save that took them for ASCII wrote them as broken UTF-8).
TEST(SessionFiles, AddressesWithACharacterPastAsciiAnywhereComeBack)
{
    QTemporaryDir dir;
    SessionSiteFake saved(dir.path());
    buildSite(saved, 1, 0);
    const QString base = QStringLiteral("http://www.example.com/");
    QStringList urls;
    // The base has 23 characters, so the changed one stands at places 23 to 41 of the address.
    // These are 19 places in a row, which cover each position in an eight-byte word at least
    // twice.
    for (int at = 0; at < 19; ++at) {
        QString path = QStringLiteral("abcdefghijklmnopqrs");
        // The character fits in one byte as Latin-1 but takes two in UTF-8, so bytes copied as if
        // they were ASCII would not read back.
        path[at] = QChar(0xE9);
        urls << base + path;
    }
    // Two more with the special character at the very end: the first as character 24 of the
    // address, the second after 40 plain ones as character 64, which closes the eighth word.
    urls << QStringLiteral("http://www.example.com/\u00e9") << base + QString(40, QLatin1Char('x')) + QChar(0xFC);
    for (const QString &url : std::as_const(urls))
        saved.link(saved.entities.GetItem(0), url);
    ASSERT_TRUE(saved.session.SaveSession()) << saved.talks.join(QLatin1Char('\n')).toStdString();
    // The links file's own addresses, and the site loaded from it.
    DataSet ds;
    readFile(saved.file(QStringLiteral("links")), ds);
    QStringList written;
    for (ds.First(); !ds.Eof(); ds.Next())
        written << ds.FieldByName(QStringLiteral("URL"))->AsString();
    for (const QString &url : std::as_const(urls))
        EXPECT_TRUE(written.contains(url)) << url.toStdString();
    SessionSiteFake loaded(dir.path());
    ASSERT_TRUE(loaded.session.ReadSession()) << loaded.talks.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dumpText(loaded), dumpText(saved));
}

namespace {

const QString kGoldenSession = QStringLiteral(ZB_SOURCE_DIR "/tests/tools/audit/engine/golden/session");

// The fixture site with what takes the encoder's other paths: text beyond
// ASCII, a source longer than its 30-character column, orphans and forms,
// and property lists whose items need quotes, lie past Latin-1 or end with
// their record's address.
void buildRichSite(SessionSiteFake &site)
{
    // What is built here must stay the same from run to run, because its files are compared with
    // stored ones byte by byte. A change to this site needs the golden files written again.
    site.setFormsSaved(true);
    buildSite(site, 2, 3);
    // Mixes characters of one, two and three UTF-8 bytes with one outside the basic plane, which a
    // QString holds as two units.
    site.entities.GetItem(0)->SetTitle(QStringLiteral("Startseite \u00fcber \u65e5\u672c \U0001F600"));
    TEntity *cafe = site.link(site.entities.GetItem(0), QStringLiteral("http://www.example.com/caf\u00e9.html"),
                              QStringLiteral("SCRIPT.SRC.A.SOURCE.LONGER.THAN.ITS.COLUMN"),
                              QStringLiteral("\u00e9t\u00e9"))
                        ->Target();
    // The items with quotes, commas, a tab or no text test the quoting. "OneEmpty" and "None" must
    // not run together: one is a list with a single empty item, the other a list without items.
    // "href=" repeats the end of the entity's own address.
    cafe->PropertyLists().merge(
        {{QStringLiteral("LINKATTR"), std::make_shared<QStringList>(QStringList{
                                          QStringLiteral("href=caf\u00e9.html"), QStringLiteral("class=x y")})},
         {QStringLiteral("Quotes"),
          std::make_shared<QStringList>(QStringList{
              QStringLiteral("say \"hi\""), QStringLiteral("a,b"), QStringLiteral("\"\""), QString(),
              QStringLiteral("tab\there"), QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u65e5\u672c \U0001F600")})},
         {QStringLiteral("OneEmpty"), std::make_shared<QStringList>(QStringList{QString()})},
         {QStringLiteral("None"), std::make_shared<QStringList>()},
         {QStringLiteral("\u00dcber"), std::make_shared<QStringList>(QStringList{QStringLiteral("x")})}},
        cafe->Number(), cafe->GetUrl());
    site.MakeOrphanFiles();
    site.config->CheckOrphaned = 2;
    EXPECT_FALSE(site.orphans->CheckFile(QStringLiteral("http://www.example.com/old.zip"), QStringLiteral("2048")));
}

// A session file with its stamp (bytes 24 to 31) cleared: the rest is the
// same for every save of one site.
QByteArray withoutStamp(const QString &name)
{
    QFile file(name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QByteArray bytes = file.readAll();
    // A file too short to hold a stamp is given back unchanged, so the comparison reports it and
    // nothing is written past its end.
    if (bytes.size() >= 32)
        std::fill(bytes.begin() + 24, bytes.begin() + 32, '\0');
    return bytes;
}

} // namespace

// The golden files were written by the save that filled a whole dataset per
// file before writing it; every later save must write the same bytes, and
// both sets load to the same site.
// A large site's files deflate their rows (packet version 2): they load to
// the same site, are several times smaller than the plain packet, and a
// damaged byte of the stream is refused as a damaged file.
TEST(SessionFiles, LargeSessionsDeflateTheirRowsAndLoadTheSameSite)
{
    QTemporaryDir dir;
    SessionSiteFake site(dir.path());
    buildSite(site, 1, 12000);
    ASSERT_TRUE(site.session.SaveSession()) << site.talks.join(QLatin1Char('\n')).toStdString();
    const std::string expected = dumpText(site);
    // 44 bytes in: 18 of header, 20 of info record and 6 of signature come before the version.
    constexpr qsizetype kVersionAt = 18 + 20 + 6;  // header, info record, packet signature
    for (const char *base : {"links", "pages"}) {
        QFile f(site.file(QLatin1String(base)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ASSERT_GT(bytes.size(), kVersionAt + 2);
        EXPECT_EQ(int(quint8(bytes[kVersionAt])), 2) << base;
        // The same rows as a plain packet.
        DataSet plain;
        readFile(site.file(QLatin1String(base)), plain);
        const QByteArray plainBytes = plain.SaveToBytes(zb::dataset::PacketFormat::Binary);
        // The file must be less than a third of the size of the same rows written plainly.
        EXPECT_LT(bytes.size() * 3, plainBytes.size()) << base;
    }
    SessionSiteFake loaded(dir.path());
    ASSERT_TRUE(loaded.session.ReadSession()) << loaded.talks.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dumpText(loaded), expected);

    for (const char *base : {"links", "pages"}) {
        // A new folder and site for each file, so the refusal can only come from the one damaged
        // here.
        QTemporaryDir again;
        SessionSiteFake saved(again.path());
        buildSite(saved, 1, 12000);
        ASSERT_TRUE(saved.session.SaveSession());
        QFile f(saved.file(QLatin1String(base)));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // The middle of the file lies well inside the deflated rows, past the headers, and
        // flipping one bit always changes the byte.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
        f.seek(0);
        f.write(bytes);
        // The file object is still alive when the load begins, so it is closed by hand; otherwise
        // the damage could still sit in its buffer.
        f.close();
        SessionSiteFake damaged(again.path());
        EXPECT_FALSE(damaged.session.ReadSession()) << base;
        EXPECT_TRUE(damaged.talks.contains(QStringLiteral("1:Session file %1 is corrupted").arg(saved.file(QLatin1String(base)))))
            << base << " " << damaged.talks.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(damaged.links.Count(), 0) << base;
    }
}

// A site of more links than one thread encodes (the save then encodes the
// links' and the pages' rows on several threads, a range at a time) saves
// rows that load to the same site.
TEST(SessionFiles, ASiteOfManyLinksSavedOnSeveralThreadsLoadsTheSameSite)
{
    QTemporaryDir dir;
    SessionSiteFake site(dir.path());
    buildSite(site, 1, 22000);
    // Guards the size the test depends on: with 65536 links or fewer it could pass without the
    // rows being split among threads.
    ASSERT_GT(site.links.Count(), 65536);
    ASSERT_TRUE(site.session.SaveSession()) << site.talks.join(QLatin1Char('\n')).toStdString();
    const std::string expected = dumpText(site);
    SessionSiteFake loaded(dir.path());
    ASSERT_TRUE(loaded.session.ReadSession()) << loaded.talks.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dumpText(loaded), expected);
}

TEST(SessionFiles, SavedFilesAreThoseOfTheWholeDatasetWriterByteForByte)
{
    QTemporaryDir dir;
    SessionSiteFake site(dir.path());
    buildRichSite(site);
    ASSERT_TRUE(site.session.SaveSession()) << site.talks.join(QLatin1Char('\n')).toStdString();
    // With this variable set, the run writes the golden files instead of comparing them, so it
    // proves nothing about the bytes. The load at the end still runs, on the files just written.
    const bool update = qEnvironmentVariableIsSet("ZB_UPDATE_GOLDEN");
    const QStringList bases = {QStringLiteral("links"), QStringLiteral("pages"), QStringLiteral("orphaned"),
                               QStringLiteral("formdata")};
    for (const QString &base : bases) {
        const QByteArray saved = withoutStamp(site.file(base));
        QFile golden(kGoldenSession + QLatin1Char('/') + base);
        if (update) {
            QDir().mkpath(kGoldenSession);
            ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
            golden.write(saved);
            continue;
        }
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << base.toStdString();
        // Compared as a truth value, so a difference names the file and does not print its whole
        // content.
        EXPECT_TRUE(golden.readAll() == saved) << base.toStdString();
    }

    SessionSiteFake streamed(dir.path());
    ASSERT_TRUE(streamed.session.ReadSession()) << streamed.talks.join(QLatin1Char('\n')).toStdString();
    const std::string expected = dumpText(streamed);
    // Makes sure the accented address is really in the dump, since two loads that lost it alike
    // would still agree.
    EXPECT_NE(expected.find("caf\u00e9.html"), std::string::npos);

    // The golden set in place of the saved one (the stamps, all cleared, agree).
    for (const QString &base : bases) {
        // The saved file has to go first, because QFile::copy refuses to overwrite an existing
        // one.
        ASSERT_TRUE(QFile::remove(site.file(base)));
        ASSERT_TRUE(QFile::copy(kGoldenSession + QLatin1Char('/') + base, site.file(base)));
    }
    SessionSiteFake old(dir.path());
    ASSERT_TRUE(old.session.ReadSession()) << old.talks.join(QLatin1Char('\n')).toStdString();
    // The set loads without a message although its stamps were cleared after the files were
    // written, so the checksum must not be extended to cover the stamp without writing the golden
    // files anew.
    EXPECT_TRUE(old.talks.isEmpty()) << old.talks.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dumpText(old), expected);
}

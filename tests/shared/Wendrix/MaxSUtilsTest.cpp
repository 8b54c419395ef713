/*
 * Exercises the report archive, the position history and the engines list through real files in a
 * temporary folder. Most cases share one path: an object is filled in memory, saved to a document
 * file and loaded into a second object, and the two are compared by the document tree they write.
 * Around that path stand the failures: unreadable documents, a lock that cannot be taken, and two
 * processes saving one file at once. An object needs its root and stream name before it saves or
 * loads, since the file is found under the one and its content under the other. The remaining
 * cases check numbering, lookups, deletion and the tree view that lists the reports.
 */
#include "shared/Wendrix/MaxSUtils.h"

#include "platform/core/CorePath.h"
#include "platform/docfile/DocFile.h"
#include "platform/text/DateTime.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using zb::platform::DocFile;
using zb::platform::DocFiler;
using zb::platform::DocObject;

namespace {

// Each test gets a fresh temporary folder, removed together with the fixture, so file names such
// as a.rpa can be used again from test to test without meeting.
class ArchiveTest : public ::testing::Test
{
protected:
    // The trailing slash belongs to the result: file names are appended directly, here and in the
    // tests, and the archive is given its root in the same form.
    QString root() const { return dir.path() + QLatin1Char('/'); }

    // An ASSERT inside a helper leaves only the helper. If the file cannot be opened the failure
    // is recorded, but the calling test goes on.
    void writeFile(const QString &name, const QByteArray &content)
    {
        // The local QFile is closed, and thereby flushed, when the helper returns, so a test can
        // read or load the file straight after the call.
        QFile f(root() + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // A filled archive: two reports, the first with two sub-reports.
    void fill(TRepArcMenager &arc)
    {
        // Nothing here sets RepIndex. Add() numbers the items itself, so the two reports become 1
        // and 2, and the two sub-reports count from 1 again in their own list.
        arc.SetRepStream(QStringLiteral("RankingReports"));
        arc.SetRoot(root());
        arc.SetRepFileMask(QStringLiteral("RankingReportsRep-"));
        TReportItem *first = arc.ReportItems()->Add();
        first->ReportFileName = QStringLiteral("RankingReportsRep-1.htm");
        first->ReportTitle = QStringLiteral("By Search Engine.");
        // The fraction is part of the day: .5 is noon. A save that kept whole days would lose it,
        // and the list test looks for the 12 in the displayed time.
        first->ReportDate = 45123.5;
        first->ProfileName = QStringLiteral("default");
        first->ProfileDescription = QStringLiteral("<default>");
        first->PageUrl = QStringLiteral("http://example.com/");
        first->KeyWords = QStringLiteral("seo, tools");
        for (int i = 0; i < 2; ++i) {
            TReportItem *sub = first->SubReportItems()->Add();
            sub->ReportFileName = QStringLiteral("sub-%1.htm").arg(i);
            sub->ReportTitle = QStringLiteral("Section %1").arg(i);
        }
        // The second report has nothing but a file name, so its other fields go through save and
        // load with their defaults.
        arc.ReportItems()->Add()->ReportFileName = QStringLiteral("RankingReportsRep-2.htm");
    }

    // Turns an object into the tree that a save writes, so comparing two snapshots covers all
    // written fields, nested items included. A field that is not written cannot make a difference
    // here.
    static DocObject snapshot(TDocStre &doc) { return DocFiler::write(doc); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(ArchiveTest, ANewArchiveGetsItsFileMaskAndItsFolder)
{
    TRepArcMenager arc;
    const QString folder = root() + QStringLiteral("site/reports/");
    // The mask is made from the stream name: AnaliseReports plus "Rep-". No document exists yet,
    // so the archive stays empty and the next report is number 1. The folder is two levels deep
    // and neither level exists before the call.
    SetArcMProp(&arc, QStringLiteral("AnaliseReports"), folder, QStringLiteral("AnaliseReports.rpa"));
    EXPECT_EQ(arc.RepFileMask(), QStringLiteral("AnaliseReportsRep-"));
    EXPECT_EQ(arc.GetNextRepFileName(), QStringLiteral("AnaliseReportsRep-1.htm"));
    EXPECT_EQ(arc.RepStream(), QStringLiteral("AnaliseReports"));
    EXPECT_EQ(arc.Root(), folder);
    EXPECT_TRUE(QDir(folder).exists());

    // a folder that cannot be made gives way to the program's folder
    writeFile(QStringLiteral("blocker"), "file");
    TRepArcMenager other;
    // A plain file named blocker stands where the path needs a folder, so creating
    // blocker/reports/ must fail.
    SetArcMProp(&other, QStringLiteral("S"), root() + QStringLiteral("blocker/reports/"), QStringLiteral("a.rpa"));
    EXPECT_EQ(other.Root(), zb::platform::binaryDir() + QLatin1Char('/'));
}

TEST_F(ArchiveTest, TheNextReportNumberIsTheHighestPlusOne)
{
    const struct {
        std::vector<int> numbers;
        int next;
    } cases[] = {{{}, 1}, {{1, 2, 5}, 6}, {{7, 3}, 8}, {{-4}, 1}};
    // Gaps are not filled: 1, 2, 5 gives 6 and not 3. The order of the items does not matter, as
    // 7, 3 gives 8, and a negative number cannot pull the result below 1.
    for (const auto &c : cases) {
        TRepArcMenager arc;
        arc.SetRepFileMask(QStringLiteral("RankingReportsRep-"));
        for (int n : c.numbers)
            arc.ReportItems()->Add()->RepIndex = n;
        // Asking for the name does not use up the number: the Add() that follows gets the same
        // one. The name must be asked for first, because after Add() the highest number has grown.
        EXPECT_EQ(arc.GetNextRepFileName(), QStringLiteral("RankingReportsRep-%1.htm").arg(c.next));
        EXPECT_EQ(arc.ReportItems()->Add()->RepIndex, c.next);
    }
}

TEST_F(ArchiveTest, ReportsAndTheirSubReportsSurviveASaveAndALoad)
{
    TRepArcMenager arc;
    fill(arc);
    arc.SaveToDocFile(QStringLiteral("RancingRepArc.rpa"));

    TRepArcMenager back;
    // This one call sets stream, root and mask and also reads the existing document. No separate
    // load follows, yet the checks below find the two reports.
    SetArcMProp(&back, QStringLiteral("RankingReports"), root(), QStringLiteral("RancingRepArc.rpa"));
    ASSERT_TRUE(back.LastDocError().isEmpty()) << back.LastDocError().toStdString();
    EXPECT_TRUE(snapshot(back) == snapshot(arc));
    ASSERT_EQ(back.ReportItems()->Count(), 2);
    const TReportItem *first = back.ReportItems()->GetItem(0);
    ASSERT_EQ(first->SubReportItems()->Count(), 2);
    EXPECT_EQ(first->SubReportItems()->GetItem(1)->ReportTitle, QStringLiteral("Section 1"));
    // The index was given by Add() inside the sub-list, and the second entry there is number 2,
    // whatever the number of its parent report.
    EXPECT_EQ(first->SubReportItems()->GetItem(1)->RepIndex, 2);
    EXPECT_EQ(first->ReportDate, 45123.5);
    EXPECT_EQ(back.GetNextRepFileName(), QStringLiteral("RankingReportsRep-3.htm"));

    // a copy is a deep one
    TReportItem copy(nullptr);
    // Different addresses for the same sub-report show that the copy holds its own items. With
    // shared ones, a change to the copy would reach the archive.
    copy.Assign(*first);
    EXPECT_EQ(copy.SubReportItems()->Count(), 2);
    EXPECT_NE(copy.SubReportItems()->GetItem(0), first->SubReportItems()->GetItem(0));
}

TEST_F(ArchiveTest, ADocumentThatCannotBeReadLeavesTheArchiveUnchanged)
{
    TRepArcMenager saved;
    fill(saved);
    // The stream name in force at the time of the save decides what the file contains. other.rpa
    // is therefore a sound document that lacks the stream asked for later, while good.rpa has it
    // and serves as the source of the damaged variants.
    saved.SetRepStream(QStringLiteral("OtherStream"));
    saved.SaveToDocFile(QStringLiteral("other.rpa"));
    saved.SetRepStream(QStringLiteral("RankingReports"));
    saved.SaveToDocFile(QStringLiteral("good.rpa"));
    QFile good(root() + QStringLiteral("good.rpa"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    // Dropping the last 9 bytes gives a file that begins correctly but ends too early.
    writeFile(QStringLiteral("truncated.rpa"), bytes.left(bytes.size() - 9));
    QByteArray flipped = bytes;
    // A single bit changes and the length stays the same, so the damage can be noticed only by
    // checking the content.
    flipped[40] = char(flipped[40] ^ 0x20);
    writeFile(QStringLiteral("flipped.rpa"), flipped);
    writeFile(QStringLiteral("text.rpa"), "not a document at all");

    // Each reason is a part of the expected error text. The different wordings matter, as they
    // tell a missing file, a missing stream, a damaged document and a foreign file apart.
    const struct {
        const char *file;
        const char *reason;
    } cases[] = {{"missing.rpa", "cannot open"},
                 {"other.rpa", "has no stream RankingReports"},
                 {"truncated.rpa", "damaged"},
                 {"flipped.rpa", "damaged"},
                 {"text.rpa", "not a document file"}};
    for (const auto &c : cases) {
        TRepArcMenager arc;
        arc.SetRoot(root());
        arc.SetRepStream(QStringLiteral("RankingReports"));
        // The mask and the title differ from those in the files, so a load that took over even
        // some of the content before failing would show in the snapshot.
        arc.SetRepFileMask(QStringLiteral("Mine-"));
        arc.ReportItems()->Add()->ReportTitle = QStringLiteral("kept");
        const DocObject before = snapshot(arc);
        EXPECT_FALSE(arc.LoadFromDocFile(QString::fromLatin1(c.file))) << c.file;
        EXPECT_TRUE(arc.LastDocError().contains(QLatin1String(c.reason))) << c.file << ": " << arc.LastDocError().toStdString();
        EXPECT_TRUE(snapshot(arc) == before) << c.file;
    }
}

TEST_F(ArchiveTest, ASaveReplacesTheWholeFile)
{
    DocFile doc;
    // The file starts with two streams, one bearing the archive's own stream name and one foreign.
    // After the save the foreign one must be gone: the archive writes a new file and does not
    // merge into the old one.
    doc.setStream(QStringLiteral("RankingReports"), DocObject{QStringLiteral("TRepArcMenager"), {}, {}});
    doc.setStream(QStringLiteral("Foreign"), DocObject{QStringLiteral("X"), {}, {}});
    ASSERT_TRUE(doc.save(root() + QStringLiteral("a.rpa")));

    TRepArcMenager arc;
    fill(arc);
    arc.SaveToDocFile(QStringLiteral("a.rpa"));
    DocFile back;
    ASSERT_TRUE(back.load(root() + QStringLiteral("a.rpa")));
    EXPECT_EQ(back.streamNames(), QStringList{QStringLiteral("RankingReports")});
}

TEST_F(ArchiveTest, ASaveWhoseLockCannotBeTakenIsReportedAndWritesNothing)
{
    TRepArcMenager arc;
    fill(arc);
    arc.SaveToDocFile(QStringLiteral("a.rpa"));
    QFile before(root() + QStringLiteral("a.rpa"));
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();

    // Lock files live in the runtime folder of the installation: with a
    // plain file where that folder belongs, no lock can be taken.
    const QString core = zb::platform::corePath();
    // The core path is moved into the temporary folder before anything is removed, so the runtime
    // folder deleted next is not the one of the real installation.
    zb::platform::setCorePath(root() + QStringLiteral("other-core"));
    const QString runtime = zb::platform::runtimeDir();
    ASSERT_TRUE(QDir(runtime).removeRecursively());
    {
        QFile blocker(runtime);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // The archive is emptied first so that it differs from the file. A save that went through in
    // spite of the lock would then change the bytes compared below.
    arc.ReportItems()->Clear();
    // The two directions report the same trouble differently: a save throws, while a load returns
    // false and leaves the text in LastDocError().
    EXPECT_THROW(arc.SaveToDocFile(QStringLiteral("a.rpa")), EDocFileError);
    EXPECT_FALSE(arc.LoadFromDocFile(QStringLiteral("a.rpa")));
    EXPECT_TRUE(arc.LastDocError().contains(QStringLiteral("lock"))) << arc.LastDocError().toStdString();
    // Lock files must work again before the load further down, and the core path is a process-wide
    // setting that later tests rely on as well.
    QFile::remove(runtime);
    zb::platform::setCorePath(core);

    QFile after(root() + QStringLiteral("a.rpa"));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    // The refused load has not brought the two reports back; the same call succeeds right after,
    // now that a lock can be taken.
    EXPECT_EQ(arc.ReportItems()->Count(), 0);
    ASSERT_TRUE(arc.LoadFromDocFile(QStringLiteral("a.rpa")));
    EXPECT_EQ(arc.ReportItems()->Count(), 2);

    // each document has its own lock, named after its path
    using zb::wendrix::documentLockName;
    // The path is normalised before the suffix is added, so x/../a.rpa and a.rpa lead to one lock.
    // Otherwise two spellings of a path could be saved at the same moment.
    EXPECT_EQ(documentLockName(root() + QStringLiteral("x/../a.rpa")), root() + QStringLiteral("a.rpaMAX_MUTEX_ID_32502809"));
    EXPECT_NE(documentLockName(root() + QStringLiteral("a.rpa")), documentLockName(root() + QStringLiteral("b.rpa")));
}

TEST_F(ArchiveTest, TwoProcessesSavingOneDocumentNeverLeaveATornFile)
{
    TRepArcMenager arc;
    fill(arc);
    // The stream must bear the name the writer program uses. The document is saved before the
    // writers start, so the first reads find a valid file with the two reports of fill().
    arc.SetRepStream(QStringLiteral("Shared"));
    arc.SaveToDocFile(QStringLiteral("shared.rpa"));

    QProcess writers[2];
    for (int i = 0; i < 2; ++i) {
        writers[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With the program name these four arguments make the five that the writer insists on;
        // with another number it ends with code 64.
        writers[i].start(zb::testing::builtFile(QStringLiteral("wendrix_doc_writer")),
                         {root(), QStringLiteral("shared.rpa"), QStringLiteral("writer%1").arg(i), QStringLiteral("60")});
        ASSERT_TRUE(writers[i].waitForStarted(10000));
    }
    for (QProcess &w : writers) {
        // Each writer waits for a line on its standard input. Sending it only after both have
        // started lets their saves overlap, instead of one finishing while the other still loads.
        w.write("go\n");
        w.closeWriteChannel();
    }

    // Read while they write: under the lock, and bare (only the rename keeps
    // a bare reader from seeing half a file).
    int reads = 0;
    QDeadlineTimer deadline(60000);
    const auto running = [&] {
        return writers[0].state() != QProcess::NotRunning || writers[1].state() != QProcess::NotRunning;
    };
    // Three limits end the loop: both writers done, 60 seconds gone, or 100000 reads.
    while (running() && !deadline.hasExpired() && reads < 100000) {
        TRepArcMenager seen;
        seen.SetRoot(root());
        seen.SetRepStream(QStringLiteral("Shared"));
        ASSERT_TRUE(seen.LoadFromDocFile(QStringLiteral("shared.rpa"))) << seen.LastDocError().toStdString();
        const int count = seen.ReportItems()->Count();
        // Two counts are possible: 2 from the document saved above, until a writer replaces it,
        // and 40 from any round of a writer.
        ASSERT_TRUE(count == 40 || count == 2) << count;
        if (count == 40) {
            const QString title = seen.ReportItems()->GetItem(0)->ReportTitle;
            // A title contains the writer's id and the round, and a writer gives all 40 items of a
            // round the same one. Two different titles in one document would mean that two saves
            // were mixed.
            for (int i = 1; i < count; ++i)
                ASSERT_EQ(seen.ReportItems()->GetItem(i)->ReportTitle, title);
        }
        DocFile bare;
        QString error;
        ASSERT_TRUE(bare.load(root() + QStringLiteral("shared.rpa"), &error)) << error.toStdString();
        ++reads;
        // QProcess learns of the end of its program through events. Without this call state()
        // would keep reporting running writers and the loop would go on until one of its other
        // limits.
        QCoreApplication::processEvents();
    }
    for (QProcess &w : writers) {
        // waitForFinished() returns false for a process that has already ended, so it is asked
        // only of one still running.
        if (w.state() != QProcess::NotRunning) {
            ASSERT_TRUE(w.waitForFinished(60000));
        }
        EXPECT_EQ(w.exitStatus(), QProcess::NormalExit);
        // The writer returns 2 after an exception, so 0 confirms that its 60 saves went through
        // without one.
        EXPECT_EQ(w.exitCode(), 0);
    }
    EXPECT_GT(reads, 0);
    TRepArcMenager last;
    last.SetRoot(root());
    last.SetRepStream(QStringLiteral("Shared"));
    ASSERT_TRUE(last.LoadFromDocFile(QStringLiteral("shared.rpa")));
    EXPECT_EQ(last.ReportItems()->Count(), 40);
    // Rounds count from 0 to 59. Whichever writer comes last, the final save is its round 59.
    EXPECT_TRUE(last.ReportItems()->GetItem(39)->ReportTitle.endsWith(QStringLiteral("round 59")));
    // no temporary file is left behind
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("shared.rpa")});
}

TEST_F(ArchiveTest, DeletingViewingAndCopyingReports)
{
    TRepArcMenager arc;
    fill(arc);
    // sub-1.htm is deliberately not written, so one of the deletions below meets an item without a
    // file.
    writeFile(QStringLiteral("RankingReportsRep-1.htm"), "one");
    writeFile(QStringLiteral("sub-0.htm"), "sub");
    writeFile(QStringLiteral("RankingReportsRep-2.htm"), "two");
    QTreeWidget view;
    arc.SetArcListView(&view);
    arc.GetArcList();
    ASSERT_EQ(view.topLevelItemCount(), 2);

    // copies replace an existing file; nothing happens for a bad index or name
    writeFile(QStringLiteral("copy.htm"), "old");
    // The index counts from 0, so 1 is the second report, whose file contains "two".
    arc.SaveRepAs(root() + QStringLiteral("copy.htm"), 1);
    arc.SaveRepAs(root() + QStringLiteral("none.htm"), 5);
    arc.SaveRepAs(QString(), 0);
    QFile copy(root() + QStringLiteral("copy.htm"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("two"));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("none.htm")));

    TReportItem *first = arc.ReportItems()->GetItem(0);
    // Removing a sub-report also removes its file from the root folder. The remaining one moves up
    // to index 0, which is why the same index is used again, until the list is empty and the
    // answer is false.
    EXPECT_TRUE(first->DeleteSubReport(0));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("sub-0.htm")));
    EXPECT_TRUE(first->DeleteSubReport(0)); // its file never existed: the item still goes
    EXPECT_FALSE(first->DeleteSubReport(0));
    EXPECT_FALSE(first->DeleteSubReport(-1));

    EXPECT_FALSE(arc.ViewReport(2));
    EXPECT_FALSE(arc.DeleteReport(2));
    EXPECT_FALSE(arc.DeleteReport(-1));
    // The item, its file and its row in the attached view go together; GetArcList() is not called
    // again before the row count is checked.
    EXPECT_TRUE(arc.DeleteReport(0));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("RankingReportsRep-1.htm")));
    EXPECT_EQ(view.topLevelItemCount(), 1);
    EXPECT_EQ(view.topLevelItem(0)->text(2), QStringLiteral("RankingReportsRep-2.htm"));
    QFile::remove(root() + QStringLiteral("RankingReportsRep-2.htm"));
    EXPECT_FALSE(arc.ViewReport(0)); // its file is gone
    // A missing file stops viewing but not deleting, otherwise an entry whose file has vanished
    // could never leave the archive.
    EXPECT_TRUE(arc.DeleteReport(0));
    EXPECT_EQ(arc.ReportItems()->Count(), 0);
    EXPECT_EQ(view.topLevelItemCount(), 0);
    EXPECT_FALSE(arc.DeleteReport(0));
}

TEST_F(ArchiveTest, TheArchiveListShowsThreeColumns)
{
    TRepArcMenager arc;
    QTreeWidget view;
    view.setColumnCount(5);
    arc.SetArcListView(&view);
    arc.GetArcList(); // an empty archive leaves the view alone
    EXPECT_EQ(view.columnCount(), 5);

    fill(arc);
    arc.GetArcList();
    ASSERT_EQ(view.columnCount(), 3);
    const QTreeWidgetItem *header = view.headerItem();
    EXPECT_EQ(header->text(0), QStringLiteral("Report Title."));
    EXPECT_EQ(header->text(1), QStringLiteral("Date of Create."));
    EXPECT_EQ(header->text(2), QStringLiteral("Report file name."));
    EXPECT_EQ(view.columnWidth(0), 150);
    EXPECT_EQ(view.columnWidth(1), 100);
    EXPECT_EQ(view.columnWidth(2), 324);
    ASSERT_EQ(view.topLevelItemCount(), 2);
    EXPECT_EQ(view.topLevelItem(0)->text(0), QStringLiteral("By Search Engine."));
    // The expected text comes from the same conversion function, so the check does not depend on a
    // fixed date format. The next line makes sure that the half day really shows as 12 o'clock.
    EXPECT_EQ(view.topLevelItem(0)->text(1), zb::platform::dateTimeToStr(45123.5));
    EXPECT_TRUE(view.topLevelItem(0)->text(1).contains(QStringLiteral("12"))) << view.topLevelItem(0)->text(1).toStdString();
    EXPECT_EQ(view.topLevelItem(1)->text(2), QStringLiteral("RankingReportsRep-2.htm"));
}

TEST_F(ArchiveTest, ProfilesAndLookups)
{
    TRepArcMenager arc;
    for (const char *d : {"b", "A", "c, d", "a", "0"})
        arc.ReportItems()->Add()->ProfileDescription = QString::fromLatin1(d);
    // sorted before each lookup, so only the last newcomer stands last
    EXPECT_EQ(arc.GetProfList(), QStringLiteral("A,b,\"c, d\",0"));

    arc.ReportItems()->GetItem(0)->ReportFileName = QStringLiteral("Rep-10.htm");
    arc.ReportItems()->GetItem(1)->ReportFileName = QStringLiteral("Rep-1.htm");
    // FindReport() wants the whole name and ignores case. FindReportEx() is content with an
    // incomplete name but minds the case, and the first match in list order wins: "Rep-1" finds
    // Rep-10.htm at index 0.
    EXPECT_EQ(arc.ReportItems()->FindReport(QStringLiteral("REP-1.HTM")), arc.ReportItems()->GetItem(1));
    EXPECT_EQ(arc.ReportItems()->FindReport(QStringLiteral("Rep-1")), nullptr);
    EXPECT_EQ(arc.ReportItems()->FindReportEx(QStringLiteral("Rep-1")), arc.ReportItems()->GetItem(0));
    EXPECT_EQ(arc.ReportItems()->FindReportEx(QStringLiteral("rep-1")), nullptr);
    EXPECT_THROW(arc.ReportItems()->GetItem(5), std::out_of_range);
}

TEST_F(ArchiveTest, ThePositionHistoryKeepsPagesAndDetections)
{
    TInfoStorage store;
    EXPECT_EQ(store.RepStream(), QStringLiteral("InfoStorage"));
    // A new store dates itself. Only a lower bound is checked, as the value depends on the day of
    // the run.
    EXPECT_GT(store.CreateData(), 40000.0);
    store.SetRoot(root());
    store.SetVersion(QStringLiteral("2"));
    for (int i = 0; i < 3; ++i) {
        TPageItem *page = store.PageItems()->Add();
        // Url, engine and keyword form one text with commas, and FindPage() looks up that whole
        // text. The number in it makes the three pages distinct.
        page->P_Url = QStringLiteral("http://example.com/%1,Google,seo").arg(i);
        page->Page = i;
        page->Position = 10 + i;
        page->DetectDate = 45000 + i;
        page->JustFind = true;
        TPageInfoItem *hit = page->PageInfoItems()->Add();
        hit->SeName = QStringLiteral("Google");
        hit->KeyWord = QStringLiteral("seo");
        hit->Position = i;
    }
    store.SaveToDocFile(QStringLiteral("PosData.dbm"));

    TInfoStorage back;
    back.SetRoot(root());
    ASSERT_TRUE(back.LoadFromDocFile(QStringLiteral("PosData.dbm"))) << back.LastDocError().toStdString();
    EXPECT_TRUE(DocFiler::write(back) == DocFiler::write(store));
    // The creation date is left out of the document. The two stores were created at different
    // moments, so writing it would make the comparison above fail.
    EXPECT_EQ(DocFiler::write(back).find(u"CreateData"), nullptr);
    TPageItem *found = back.PageItems()->FindPage(QStringLiteral("HTTP://EXAMPLE.COM/1,google,SEO"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->PageInfoItems()->GetItem(0)->Position, 1);
    EXPECT_EQ(back.PageItems()->FindPage(QStringLiteral("none")), nullptr);

    back.UnmarkAllPages();
    for (int i = 0; i < back.PageItems()->Count(); ++i)
        EXPECT_FALSE(back.PageItems()->GetItem(i)->JustFind);

    TInfoStorage copy;
    // Assign() takes the root and the version along as well as the pages with their inner items,
    // but the mark of a fresh find stays behind.
    copy.Assign(store);
    EXPECT_EQ(copy.Root(), root());
    EXPECT_EQ(copy.Version(), QStringLiteral("2"));
    ASSERT_EQ(copy.PageItems()->Count(), 3);
    EXPECT_EQ(copy.PageItems()->GetItem(2)->PageInfoItems()->Count(), 1);
    EXPECT_FALSE(copy.PageItems()->GetItem(2)->JustFind); // not copied by Assign
}

TEST(EnginesList, EveryEntryOwnsItsList)
{
    TSEnginesList list;
    list.InitSeList(3);
    ASSERT_EQ(list.Count(), 3);
    list.SetStrings(1, QStringLiteral("Google"));
    list.Objects(1)->append(QStringLiteral("seo"));
    EXPECT_EQ(list.IndexOf(QStringLiteral("google")), 1);
    EXPECT_TRUE(list.Objects(0)->isEmpty());
    // Entries must not share a list, or a keyword added for one engine would appear under another.
    EXPECT_NE(list.Objects(0), list.Objects(2));
    // A second call appends to what is there: 3 entries plus 1 make 4, and the keyword stored at
    // entry 1 is kept.
    list.InitSeList(1);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Objects(1)->size(), 1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_THROW(list.Objects(0), std::out_of_range);
}

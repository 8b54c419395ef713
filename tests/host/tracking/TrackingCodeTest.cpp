// The tracking block in a fixture site tree: states, insertion, removal,
// the page list.
#include "host/tracking/uTrackingCode.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QStringEncoder>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace zb::host;

namespace {

// Runs the tracking engine against real files in a temporary site tree. SiteTree writes the
// pages() fixtures to disk before each of its tests and joins the engine to FakePages, which keeps
// page marks and the id reserve in memory. A row is first analysed, which fills in its state;
// EnablePage or DisablePage then stages new page bytes, and WriteStaged puts them on disk. Tests
// compare the files with the fixture bytes, so line ends count as much as text. Others cover the
// pattern parser, the checked script files, the file masks and the page list.
const QByteArray kTemplate = QByteArray(TrackingBeginMarker)
                             + "-->\r\n<script src=\"zembra.js\"></script>\r\n"
                               "<script>zbTrack(\"$SITE_ID$\",\"$PAGE_ID$\",\"Zembra\\'s tracker\",\"0310\");</script>\r\n"
                               "<!--"
                             + TrackingEndMarker;

// Each pattern captures one argument of the zbTrack call and skips those before it. For
// zbTrack("7","12","n","0200") the four give n, 12, 7 and 0200, in that order.
const TTrackingPatterns kPatterns{
    QStringLiteral("zbTrack\\(\"[^\"]*\",\"[^\"]*\",\"([^\"]*)\""),
    QStringLiteral("zbTrack\\(\"[^\"]*\",\"([^\"]*)\""),
    QStringLiteral("zbTrack\\(\"([^\"]*)\""),
    QStringLiteral("zbTrack\\(\"[^\"]*\",\"[^\"]*\",\"[^\"]*\",\"([^\"]*)\""),
};

// The default version equals the one in kTemplate, so such a block counts as current; passing
// "0200" makes an old one. The layout is deliberately unlike kTemplate's, as only the markers and
// the zbTrack arguments matter to the analysis.
QByteArray block(const char *site, const char *page, const char *version = "0310")
{
    return QByteArray(TrackingBeginMarker) + "--><script>zbTrack(\"" + site + "\",\"" + page + "\",\"n\",\"" + version
           + "\");</script><!--" + TrackingEndMarker;
}

// Two bytes per character put a zero byte after each ASCII letter, so a search for the bytes of a
// closing body tag finds nothing. That is why utf16.html is expected in state psNoBodyTag.
QByteArray utf16(const QString &text)
{
    auto enc = QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return enc.encode(text);
}

// The fixture pages by file name.
const QHash<QString, QByteArray> &pages()
{
    // These bytes are also the expected content after a restore or a refused change, so editing a
    // page here alters what several tests demand. A space may follow the name in the closing tag,
    // as in blank.html, but the tab in tab.html makes the tag go unrecognised.
    static const QHash<QString, QByteArray> p = {
        {"index.html", "<html><body>\r\n<p>home</p>\r\n</body></html>\r\n"},
        {"caps.htm", "<HTML><BODY>text</BODY >\r\n</HTML>"},
        {"blank.html", "<body>x</body class=\"a\">"},
        {"tab.html", "<body>x</body\t></html>"},
        {"two.html", "<body>a</body><body>b</body>"},
        {"utf16.html", utf16(QStringLiteral("<html><body>wide</body></html>"))},
        {"old.html", "<body>\r\n" + block("7", "12", "0200") + "\r\n</body>"},
        {"foreign.html", "<body>\r\n" + block("99", "5") + "\r\n</body>"},
        {"nopageid.html", "<body>" + block("7", "") + "</body>"},
        {"enabled.html", "<body>\r\n" + block("7", "41") + "\r\n</body>"},
        {"README", "<body>no extension</body>"},
        {"sub/deep.php", "<body>\n<p>lf</p>\n</body>\n"},
        {"sub/notes.txt", "<body>not a page</body>"},
        {"skip/hidden.html", "<body></body>"},
    };
    return p;
}

// Keeps in memory what the engine asks of ITrackingPages. An unknown page has mark -1, a first
// registration sets 0, and registering with rmRemoved sets 3; registering a known page in another
// mode leaves its mark alone. Log records registrations and deletions in call order for the tests
// to search.
class FakePages : public ITrackingPages
{
public:
    QHash<QString, int> Marks;
    // Ids are handed out from the front, so the first page enabled in a test gets 101. A test that
    // enables more than three pages must add ids or have some returned.
    QStringList Reserve{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")};
    QStringList Log;

    int SavedMark(const QString &, const QString &PageID) override { return Marks.value(PageID, -1); }
    void RegisterPage(const QString &SiteID, const QString &PageID, int Mode, const QString &Name) override
    {
        Log.append(QStringLiteral("register %1 %2 %3 %4").arg(SiteID, PageID).arg(Mode).arg(Name));
        if (!Marks.contains(PageID))
            Marks.insert(PageID, 0);
        if (Mode == rmRemoved)
            Marks[PageID] = 3;
    }
    void DeletePage(const QString &, const QString &PageID) override
    {
        Log.append(QStringLiteral("delete ") + PageID);
        Marks.remove(PageID);
    }
    bool TakeId(QString &Id) override
    {
        if (Reserve.isEmpty())
            return false;
        Id = Reserve.takeFirst();
        return true;
    }
    // Goes back to the front, so the next TakeId gives out the same id again.
    void ReturnId(const QString &Id) override { Reserve.prepend(Id); }
};

// Gives each test its own directory, engine and id reserve, so nothing written, staged or
// registered carries over to the next one. Tests change the engine through its public fields
// before they stage a page.
class SiteTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (auto it = pages().cbegin(); it != pages().cend(); ++it)
            write(it.key(), it.value());
        engine.Template = kTemplate;
        engine.Patterns = kPatterns;
    }
    void write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        // Fixture names such as sub/deep.php need their folder first, as opening a file for
        // writing does not create it.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString &name) const
    {
        QFile f(dir.filePath(name));
        // A page that cannot be opened yields "<missing>", so it cannot be mistaken for an empty
        // page in a comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    TLocalPage row(const QString &name) const
    {
        TLocalPage r;
        r.SiteID = QStringLiteral("7");
        // File names in rows are relative to the site root and start with a slash, the form in
        // which BuildPageList returns them too.
        r.FileName = QLatin1Char('/') + name;
        return r;
    }
    TLocalPage analysed(const QString &name)
    {
        TLocalPage r = row(name);
        engine.AnalysePage(r);
        return r;
    }

    QTemporaryDir dir;
    FakePages fake;
    // Members are initialised in the order of declaration, and this one uses fake and dir.path(),
    // so it must stay below both. It is also destroyed first, while they still exist.
    TTrackingEngine engine{fake, QStringLiteral("7"), dir.path()};
};

TEST_F(SiteTree, StatesFollowTheBlockAndTheClosingBodyTag)
{
    struct Case
    {
        const char *page;
        int state;
        const char *pageId;
    } cases[] = {
        {"index.html", psNoBlock, ""},     {"caps.htm", psNoBlock, ""},
        {"blank.html", psNoBlock, ""},     {"tab.html", psNoBodyTag, ""},
        {"two.html", psNoBlock, ""},       {"utf16.html", psNoBodyTag, ""},
        {"old.html", psOldBlock, ""},      {"foreign.html", psOtherSite, ""},
        {"nopageid.html", psNoBlock, ""},  {"enabled.html", psEnabled, "41"},
        {"README", psNoBlock, ""},
    };
    // NeedIds adds up over all the analysed rows, so the total checked after the loop depends on
    // the whole table. Of eleven pages, the two in psNoBodyTag cannot be enabled and enabled.html
    // has its id, which leaves 8.
    for (const Case &c : cases) {
        const TLocalPage r = analysed(QString::fromLatin1(c.page));
        EXPECT_EQ(r.Script, c.state) << c.page;
        EXPECT_EQ(r.PageID, QLatin1String(c.pageId)) << c.page;
        EXPECT_TRUE(r.Status.isEmpty()) << c.page << r.Status.toStdString();
        EXPECT_NE(r.TimeStamp, 0) << c.page;
    }
    // Old (no page id, state 4), foreign (3), no page id (2) and the plain
    // pages of state 2 need ids; the enabled page registered itself as found.
    EXPECT_EQ(engine.NeedIds, 8);
    EXPECT_TRUE(fake.Log.contains(QStringLiteral("register 7 41 1 n"))) << fake.Log.join('|').toStdString();
}

TEST_F(SiteTree, PatternsEdgeCases)
{
    const QByteArray page = "<body>" + block("7", "3") + "</body>";
    TTrackingPatterns noVersion = kPatterns;
    noVersion.Version = QStringLiteral("nomatch\\((.)\\)");
    // With no version found the block cannot be shown to be current, so it is treated as old
    // although its text says 0310.
    EXPECT_EQ(AnalysePageText(page, QStringLiteral("7"), noVersion).State, psOldBlock);
    TTrackingPatterns noName = kPatterns;
    noName.Name.clear();
    // Without a name pattern even a block with the matching site id 7 is taken as another site's.
    EXPECT_EQ(AnalysePageText(page, QStringLiteral("7"), noName).State, psOtherSite);
    // An end marker before the begin marker is no block.
    const QByteArray reversed = QByteArray("<body>") + TrackingEndMarker + TrackingBeginMarker + "</body>";
    EXPECT_FALSE(HasTrackingBlock(reversed));
    // Placeholders are replaced whatever their letter case, and at each place they occur.
    EXPECT_EQ(FillTemplate("a$site_id$b$PAGE_ID$c$Site_Id$", "7", "9"), QByteArray("a7b9c7"));
    // The name pattern reads "\'" as "'".
    EXPECT_EQ(ParseTrackingBlock(FillTemplate(kTemplate, "7", "3"), kPatterns).Name, QStringLiteral("Zembra's tracker"));
}

TEST_F(SiteTree, InsertionGoesBeforeTheFirstClosingBodyTag)
{
    // Filled with id 101, so each page in the loop has to be enabled with exactly that id.
    const QByteArray code = FillTemplate(kTemplate, "7", "101");
    struct Case
    {
        const char *page;
        const char *before; // bytes that precede the code
        const char *after;  // bytes that follow it
    } cases[] = {
        {"caps.htm", "<HTML><BODY>text\r\n", "\r\n</BODY >\r\n</HTML>"},
        {"blank.html", "<body>x\r\n", "\r\n</body class=\"a\">"},
        {"two.html", "<body>a\r\n", "\r\n</body><body>b</body>"},
        {"README", "<body>no extension\r\n", "\r\n</body>"},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.page);
        TLocalPage r = analysed(name);
        engine.EnablePage(r);
        EXPECT_TRUE(engine.WriteStaged().isEmpty());
        EXPECT_EQ(r.Script, psEnabled) << c.page << r.Status.toStdString();
        // The code is set off by one CR LF on each side, whatever line ends the page uses. In
        // two.html it goes before the first closing tag and the second body is untouched.
        EXPECT_EQ(read(name), c.before + code + c.after) << c.page;
        // The temporary file sits beside the page, so one left over would end up in the site's own
        // folder.
        EXPECT_FALSE(QFile::exists(TempPageName(dir.filePath(name)))) << c.page;
        // The page stays enabled and keeps its id, so 101 is put back by hand; otherwise the next
        // page would get 102 and differ from the prepared code.
        fake.Reserve.prepend(QStringLiteral("101"));
    }
    // The extension is replaced, or the new one appended when the name has none.
    EXPECT_EQ(TempPageName(QStringLiteral("/a/index.html")), QStringLiteral("/a/index.$$$"));
    EXPECT_EQ(TempPageName(QStringLiteral("/a/README")), QStringLiteral("/a/README.$$$"));
}

TEST_F(SiteTree, EnableThenDisableGivesBackEveryPageByteForByte)
{
    const QStringList names = {"index.html", "caps.htm", "blank.html", "two.html", "README", "sub/deep.php"};
    for (const QString &name : names) {
        // Removal must cut exactly what insertion added. In index.html the tag already follows a
        // CR LF, so the enabled page has two before the block; taking one from each side of the
        // block leaves the first in place. The page in sub uses bare LF and must get no CR from
        // the round trip.
        const QByteArray before = read(name);
        TLocalPage r = analysed(name);
        engine.EnablePage(r);
        ASSERT_EQ(r.Script, psEnabled) << name.toStdString() << r.Status.toStdString();
        engine.WriteStaged();
        // Shows that the page really changed on disk, without which the final comparison would
        // hold for an engine that writes nothing.
        EXPECT_NE(read(name), before);
        engine.DisablePage(r);
        engine.WriteStaged();
        EXPECT_EQ(r.Script, psNoBlock) << name.toStdString();
        // The page was registered with mark 0 and nothing raised it, so disabling drops the
        // registration and frees the id. A page with a higher mark is treated differently, as the
        // test with enabled.html shows.
        EXPECT_TRUE(r.PageID.isEmpty()) << name.toStdString();
        EXPECT_EQ(read(name), before) << name.toStdString();
    }
    // The ids went back to the reserve, the page rows that were never sent are gone.
    EXPECT_EQ(fake.Reserve.size(), 3);
    EXPECT_TRUE(fake.Marks.isEmpty());
}

TEST_F(SiteTree, ForeignAndOldBlocksAreReplaced)
{
    for (const QString &name : {QStringLiteral("foreign.html"), QStringLiteral("old.html")}) {
        TLocalPage r = analysed(name);
        engine.EnablePage(r);
        engine.WriteStaged();
        EXPECT_EQ(r.Script, psEnabled) << name.toStdString();
        const QByteArray now = read(name);
        EXPECT_EQ(now.count(TrackingBeginMarker), 1);
        // The CR LF pairs around the replaced block are kept and no further ones are added. The id
        // comes from the reserve, not from the block that was there: the 12 in old.html is not
        // taken over.
        EXPECT_EQ(now, "<body>\r\n" + FillTemplate(kTemplate, "7", r.PageID) + "\r\n</body>");
    }
    // A current block without page id is not rewritten: the row only takes an id.
    const QByteArray before = read(QStringLiteral("nopageid.html"));
    TLocalPage r = analysed(QStringLiteral("nopageid.html"));
    engine.EnablePage(r);
    EXPECT_EQ(r.Script, psEnabled);
    EXPECT_FALSE(r.PageID.isEmpty());
    EXPECT_EQ(read(QStringLiteral("nopageid.html")), before);
}

TEST_F(SiteTree, NoBodyTagEmptyReserveAndKnownPages)
{
    TLocalPage tab = analysed(QStringLiteral("tab.html"));
    engine.EnablePage(tab); // state 5 is left alone
    EXPECT_EQ(tab.Script, psNoBodyTag);

    // Emptied so that TakeId fails. The page then keeps its state and its bytes, and the row's
    // Status carries the reason.
    fake.Reserve.clear();
    TLocalPage r = analysed(QStringLiteral("index.html"));
    engine.EnablePage(r);
    EXPECT_EQ(r.Script, psNoBlock);
    EXPECT_EQ(r.Status, QStringLiteral("Cannot set PAGE_ID"));
    EXPECT_EQ(read(QStringLiteral("index.html")), pages()["index.html"]);

    // A page the data centre knows keeps its id and is marked removed.
    TLocalPage on = analysed(QStringLiteral("enabled.html"));
    // Must follow the analysis, which registers page 41 with mark 0. At 0 the page would count as
    // never sent and lose its id on disabling; with 1 the id stays and the mark moves to 3.
    fake.Marks[QStringLiteral("41")] = 1;
    engine.DisablePage(on);
    engine.WriteStaged();
    EXPECT_EQ(on.Script, psNoBlock);
    EXPECT_EQ(on.PageID, QStringLiteral("41"));
    EXPECT_EQ(fake.Marks[QStringLiteral("41")], 3);
    // One CR LF on each side of the block: cut as insertion would have written it.
    EXPECT_EQ(read(QStringLiteral("enabled.html")), QByteArray("<body></body>"));
}

// Enabling and disabling change nothing on disk: the pages are written
// when the wizard applies, and a close without applying leaves every page
// byte for byte as it was.
TEST_F(SiteTree, PagesAreWrittenOnlyWhenApplied)
{
    const QStringList names = {"index.html", "caps.htm", "foreign.html", "enabled.html"};
    QList<TLocalPage> rows;
    for (const QString &name : names) {
        rows.append(analysed(name));
        if (rows.last().Script == psEnabled)
            engine.DisablePage(rows.last());
        else
            engine.EnablePage(rows.last());
        // Compared right after each change, so a write made by EnablePage or DisablePage itself is
        // noticed at the page that caused it.
        EXPECT_EQ(read(name), pages()[name]) << name.toStdString();
    }
    EXPECT_EQ(engine.StagedPages().size(), names.size());
    // A rescan meanwhile sees the changed pages as changed.
    TLocalPage again = row(QStringLiteral("index.html"));
    // The file on disk has no block yet, so psEnabled can only come from the staged bytes. Reading
    // the disk here would offer the page for enabling a second time.
    engine.AnalysePage(again);
    EXPECT_EQ(again.Script, psEnabled);

    engine.DiscardStaged();
    EXPECT_TRUE(engine.StagedPages().isEmpty());
    EXPECT_TRUE(engine.WriteStaged().isEmpty());
    for (const QString &name : names) {
        EXPECT_EQ(read(name), pages()[name]) << name.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath(name + QStringLiteral(".bak")))) << name.toStdString();
    }

    // Enabled and disabled again before applying: nothing to write.
    TLocalPage back = analysed(QStringLiteral("two.html"));
    engine.EnablePage(back);
    engine.DisablePage(back);
    // Disabling brings the staged bytes back to those on disk, and such a page leaves the staged
    // set instead of being written unchanged with a needless backup.
    EXPECT_TRUE(engine.StagedPages().isEmpty());

    // Applied: written with a backup of the page as it was (the default).
    fake.Reserve << QStringLiteral("201") << QStringLiteral("202");
    TLocalPage r = analysed(QStringLiteral("index.html"));
    engine.EnablePage(r);
    TLocalPage other = analysed(QStringLiteral("caps.htm"));
    engine.EnablePage(other);
    // Changed after staging, so the staged bytes no longer build on what is on disk. Writing them
    // would lose the other edit; the page is refused and its path reported, while index.html in
    // the same run is still written.
    write(QStringLiteral("caps.htm"), "<body>edited elsewhere</body>");
    const auto failed = engine.WriteStaged();
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].first, dir.filePath(QStringLiteral("caps.htm")));
    EXPECT_EQ(read(QStringLiteral("caps.htm")), QByteArray("<body>edited elsewhere</body>"));
    EXPECT_TRUE(read(QStringLiteral("index.html")).contains(TrackingBeginMarker));
    EXPECT_EQ(read(QStringLiteral("index.html.bak")), pages()["index.html"]);
}

TEST_F(SiteTree, BackupKeepsTheOldPage)
{
    // Three writes follow, and the backup holds the page as it stood before the latest one: first
    // the fixture bytes, then the enabled page, then the fixture bytes again, because disabling
    // had restored them.
    engine.Backup = true;
    TLocalPage r = analysed(QStringLiteral("index.html"));
    engine.EnablePage(r);
    engine.WriteStaged();
    EXPECT_EQ(read(QStringLiteral("index.html.bak")), pages()["index.html"]);
    const QByteArray enabled = read(QStringLiteral("index.html"));
    engine.DisablePage(r);
    engine.WriteStaged();
    // Every written page keeps its backup, a removal's too.
    EXPECT_EQ(read(QStringLiteral("index.html.bak")), enabled);
    engine.EnablePage(r);
    engine.WriteStaged();
    // Enabling again overwrites the backup with the page as it was then.
    EXPECT_EQ(read(QStringLiteral("index.html.bak")), pages()["index.html"]);
    EXPECT_EQ(r.Script, psEnabled);
}

TEST_F(SiteTree, ReadOnlyPagesAndFoldersAreReportedAndLeftAlone)
{
    // The check reads the permission bits, so it holds for the super-user too.
    const QString page = dir.filePath(QStringLiteral("index.html"));
    QFile::setPermissions(page, QFile::ReadOwner | QFile::ReadGroup);
    TLocalPage r = analysed(QStringLiteral("index.html"));
    engine.EnablePage(r);
    EXPECT_EQ(r.Script, psNoBlock);
    // The refusal comes already from EnablePage, so nothing is staged and the state in the row
    // still matches the file.
    EXPECT_TRUE(r.Status.contains(QStringLiteral("read-only"))) << r.Status.toStdString();
    EXPECT_EQ(read(QStringLiteral("index.html")), pages()["index.html"]);
    QFile::setPermissions(page, QFile::ReadOwner | QFile::WriteOwner);

    const QString sub = dir.filePath(QStringLiteral("sub"));
    const auto perms = QFile::permissions(sub);
    // The page itself stays writable here; only its folder loses the write bit. Replacing a page
    // needs new files beside it, so that alone must stop the change. Read and execute remain so
    // that the analysis can still open the page.
    QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner);
    TLocalPage d = analysed(QStringLiteral("sub/deep.php"));
    engine.EnablePage(d);
    EXPECT_EQ(d.Script, psNoBlock);
    EXPECT_TRUE(d.Status.contains(QStringLiteral("read-only"))) << d.Status.toStdString();
    // Restored before the test ends, since the temporary directory cannot remove files from a
    // folder without write permission.
    QFile::setPermissions(sub, perms);
    EXPECT_EQ(read(QStringLiteral("sub/deep.php")), pages()["sub/deep.php"]);
}

TEST_F(SiteTree, MissingPageKeepsItsStateAndReportsTheError)
{
    TLocalPage r = analysed(QStringLiteral("index.html"));
    QFile::remove(dir.filePath(QStringLiteral("index.html")));
    engine.AnalysePage(r);
    // psNoBlock is left from the first analysis: a failed read reports through Status and does not
    // reset the row. The time stamp likewise survives the failed EnablePage below.
    EXPECT_EQ(r.Script, psNoBlock);
    EXPECT_FALSE(r.Status.isEmpty());
    const qint32 stamp = r.TimeStamp;
    engine.EnablePage(r);
    EXPECT_FALSE(r.Status.isEmpty());
    EXPECT_EQ(r.TimeStamp, stamp);
}

// A rescan names every page before it reads it (the wait splash shows
// "Analysing %s" with the path), also a page that then fails.
TEST_F(SiteTree, AnalysingAllPagesNamesEachPageFirst)
{
    QList<TLocalPage> rows{row(QStringLiteral("index.html")), row(QStringLiteral("gone.html")),
                           row(QStringLiteral("sub/deep.php"))};
    QStringList heard;
    // Takes heard by reference while the engine outlives this function, so no analysis may run
    // after the test body.
    engine.OnAnalysing = [&](const QString &Path) { heard << Path; };
    engine.AnalysePages(rows);
    EXPECT_EQ(heard, (QStringList{engine.PagePath(rows[0]), engine.PagePath(rows[1]), engine.PagePath(rows[2])}));
    EXPECT_TRUE(heard.value(2).endsWith(QStringLiteral("/sub/deep.php"))) << heard.value(2).toStdString();
    // The missing page in the middle fails on its own row, and the run still goes on to the third.
    EXPECT_FALSE(rows[1].Status.isEmpty());
}

TEST_F(SiteTree, TemplateFailingItsCheckIsNeverUsed)
{
    const QString file = dir.filePath(QStringLiteral("embedded.js"));
    write(QStringLiteral("embedded.js"), "var a;");
    // CRC-32 of "var a;" is not this value; every fetch delivers the same
    // bad file, so no template comes out.
    int fetches = 0;
    // The last argument limits the fetches: after two that do not help, the result is empty, not
    // the bytes that failed the check.
    EXPECT_TRUE(LoadCheckedFile(file, [] { return QStringLiteral("12345678"); }, [&] { ++fetches; }, 2).isEmpty());
    EXPECT_EQ(fetches, 2);
    // A fetch that delivers a good file is read after it.
    QString crc;
    fetches = 0;
    // The expected sum is set only inside the fetch, so this passes only if the sum is asked for
    // again afterwards, together with a new read of the file. One fetch is enough although two are
    // allowed.
    const QByteArray got = LoadCheckedFile(file, [&] { return crc; },
                                           [&] {
                                               ++fetches;
                                               crc = QStringLiteral("fc7d8cb7"); // CRC-32 of "var a;"
                                           },
                                           2);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(got, QByteArray("var a;"));
}

TEST_F(SiteTree, TheSharedScriptIsCopiedOnlyWhenChecked)
{
    const QString external = dir.filePath(QStringLiteral("external.js"));
    const QString target = dir.filePath(QStringLiteral("sub/zembra.js"));
    write(QStringLiteral("external.js"), "var a;");
    int fetches = 0;
    // A file failing its check is never copied: three fetches, then false.
    EXPECT_FALSE(CopyExternalScript(external, dir.filePath(QStringLiteral("sub")), [] { return QStringLiteral("12345678"); },
                                    [&] { ++fetches; }));
    EXPECT_EQ(fetches, 3);
    EXPECT_FALSE(QFile::exists(target));
    // A checked one is copied, and a copy that is already there stays as it is.
    const auto good = [] { return QStringLiteral("FC7D8CB7"); };
    EXPECT_TRUE(CopyExternalScript(external, dir.filePath(QStringLiteral("sub/")), good, [&] { ++fetches; }));
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("var a;"));
    copy.close();
    const QDateTime written = QFileInfo(target).lastModified();
    EXPECT_TRUE(CopyExternalScript(external, dir.filePath(QStringLiteral("sub")), good, [&] { ++fetches; }));
    // An unchanged time stamp shows that the second call wrote nothing. The fetch count is still 3
    // from the failing call, so a file that passes its check is not fetched at all.
    EXPECT_EQ(QFileInfo(target).lastModified(), written);
    EXPECT_EQ(fetches, 3);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("sub/zembra.$$$"))));
}

TEST(PageMasks, NamesAgainstMasks)
{
    const QStringList masks = SplitPageMasks(DefaultPageMasks);
    struct Case
    {
        const char *name;
        const char *masks;
        bool match;
    } cases[] = {
        {"index.html", "", true},          {"INDEX.HTML", "*.html", true}, {"a.shtml", nullptr, true},
        {"a.txt", nullptr, false},         {"README", "*.", true},         {"README", nullptr, false},
        {"a.php", nullptr, true},          {"a1.htm", "a[0-9].htm", true}, {"ab.htm", "a[0-9].htm", false},
    };
    for (const Case &c : cases) {
        // A null pointer picks the default masks, while an empty text is a mask list of its own
        // that lets index.html through. README matches "*.", the mask for names without a dot, but
        // none of the defaults.
        const QStringList m = c.masks ? SplitPageMasks(QString::fromLatin1(c.masks)) : masks;
        EXPECT_EQ(MatchesPageMask(QString::fromLatin1(c.name), m), c.match) << c.name << " " << (c.masks ? c.masks : "default");
    }
}

TEST_F(SiteTree, PageListFollowsTheSelection)
{
    const QString root = dir.path();
    // The root is checked and one folder below it unchecked, so the scan takes in the whole tree
    // except that folder.
    QList<TSelectionEntry> sel = {{root, true}, {dir.filePath(QStringLiteral("SKIP")), false}};
    QStringList masks = SplitPageMasks(DefaultPageMasks);
    // Added so that README is listed, as the default masks do not match it.
    masks.append(QStringLiteral("*."));
    write(QStringLiteral(".hidden.html"), "<body></body>");
    const QStringList list = BuildPageList(dir.filePath(QStringLiteral("index.html")), sel, masks);
    EXPECT_EQ(list.first(), QStringLiteral("/index.html"));
    EXPECT_TRUE(list.contains(QStringLiteral("/README")));
    EXPECT_TRUE(list.contains(QStringLiteral("/sub/deep.php")));
    EXPECT_FALSE(list.contains(QStringLiteral("/sub/notes.txt")));
    EXPECT_FALSE(list.contains(QStringLiteral("/skip/hidden.html"))); // excluded folder (any letter case)
    EXPECT_FALSE(list.contains(QStringLiteral("/.hidden.html")));
    // The start page is put first and is also met by the scan of the root, yet must appear once.
    EXPECT_EQ(list.count(QStringLiteral("/index.html")), 1);

    // A read-only folder is not entered and is matched like a file.
    const QString sub = dir.filePath(QStringLiteral("sub"));
    const auto perms = QFile::permissions(sub);
    QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner);
    const QStringList ro = BuildPageList(dir.filePath(QStringLiteral("index.html")), sel, masks);
    // Restored before the checks, so the folder can be cleaned up whatever their outcome.
    QFile::setPermissions(sub, perms);
    EXPECT_FALSE(ro.contains(QStringLiteral("/sub/deep.php")));
    EXPECT_TRUE(ro.contains(QStringLiteral("/sub"))); // "sub" matches "*."
}

} // namespace

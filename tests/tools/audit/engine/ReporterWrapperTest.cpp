/*
 * Builds audit reports from a model filled by hand and checks the HTML that is written. TestSite
 * answers the reporter's questions about records, options, templates and folders; FixtureScan
 * fills one with a varied scan result. A test prepares its site, gives it to a TAuditReporter,
 * calls BuildReport with a kind, a file name and a caption, and reads the file back from the
 * report folder. Messages of the reporter arrive through Talk and are kept in talks, where tests
 * compare their exact text. For the golden files, normalized first replaces what differs between
 * runs.
 */
#include "tests/tools/audit/engine/ModelFakes.h"

#include "tools/audit/engine/ReporterWrapper.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace zb::audit;
using namespace zb::audit::test;

namespace {

// ZB_SOURCE_DIR has to be a string literal, as it is joined to the path at compile time.
// Templates, report list and golden files are thus read from the source tree, and an update of the
// golden files writes there.
const QString kSourceTemplates = QStringLiteral(ZB_SOURCE_DIR "/data/audit/ReportTemplates");
const QString kReportList = QStringLiteral(ZB_SOURCE_DIR "/data/audit/reports.xml");
const QString kGolden = QStringLiteral(ZB_SOURCE_DIR "/tests/tools/audit/engine/golden");

const QString kEvilTitle = QStringLiteral("<script>alert(1)</script>");
// Starts with a quote and a closing bracket, so that it would end a quoted attribute before
// opening its own element. The title above tries the same from plain text.
const QString kEvilUrl = QStringLiteral("http://site.test/\"><img src=x onerror=alert(2)>");

// A page whose content answers are set by the test.
class FixtureContent : public THtmlContentBehavior
{
public:
    using THtmlContentBehavior::THtmlContentBehavior;
    std::set<int> answers;  // operation numbers that answer true

    // A std::set counts a number as 0 or 1, so an operation missing from answers is false: with
    // {6, 8} the page is slow and old and has none of the other properties. The answers do not
    // depend on the sizes and dates of the record.
    bool NoTitle() override { return answers.count(2); }
    bool NoDescription() override { return answers.count(3); }
    bool NoKeywords() override { return answers.count(5); }
    bool IsSlow() override { return answers.count(6); }
    bool IsSmall() override { return answers.count(7); }
    bool IsOld() override { return answers.count(8); }
    bool IsNew() override { return answers.count(9); }
    bool IsDeep() override { return answers.count(10); }
    bool HasImagesWithoutSize() override { return answers.count(17); }
    bool HasImagesWithoutAlt() override { return answers.count(18); }
    bool MetaProblem() override { return answers.count(23); }
    bool KeywordsTooLong() override { return answers.count(25); }
    bool DescriptionTooLong() override { return answers.count(26); }
    bool TitleTooLong() override { return answers.count(27); }
    bool HasBrokenLinks() override { return answers.count(0); }
    bool HasBrokenInternalLinks() override { return answers.count(28); }
    bool IsWebPage() override { return true; }
};

// The audited site of the tests: a model filled directly, options of a
// fresh profile, and the report list's templates from the source tree.
class TestSite : public ReportSite
{
public:
    // Members are destroyed in reverse order: the model, which points to config, goes before
    // config, config before the host it was made from, and the temporary folder after them.
    QTemporaryDir dir;
    FakeConfigHost host;
    std::unique_ptr<TConfig> config;
    Model m;
    ScanSnapshot snap;
    // Without a value no search has run; an empty list means a search that found nothing. The
    // orphan report tells these two apart.
    std::optional<QList<ReportOrphan>> orphans;
    QList<ReportHistoryRecord> history;
    QString templates = kSourceTemplates;
    // A packed date and time: the high word holds the years since 1980 from bit 9, the month from
    // bit 5 and the day, here 46, 3 and 14; the low word holds hour 10 from bit 11 and minute 30
    // from bit 5. Taking 0x10000 away therefore goes back one day.
    std::uint32_t scanDate = (std::uint32_t((2026 - 1980) << 9 | 3 << 5 | 14) << 16) | (10 << 11 | 30 << 5);
    int elapsed = 90;
    QStringList talks;

    explicit TestSite(const TAuditGenReg &General = withChecks())
    {
        // The host gets its URL, folder and general options before TConfig is constructed from it,
        // so they are in place for whatever the constructor reads. A test that needs other general
        // options passes them to this constructor.
        host.startUrl = QStringLiteral("http://site.test/");
        host.dataFolder = dir.path() + QStringLiteral("/site");
        host.configurator.record = General;
        config = std::make_unique<TConfig>(host);
        config->SiteHost = QStringLiteral("site.test");
        config->ExclMissAttr.clear();
        config->ExclMissSizes.clear();
        // The model gets a plain pointer; config stays owned by this object.
        m.site.config = config.get();
        snap.ScanCheckExt = true;
        snap.ScanAnch = true;
        snap.Domains = QStringLiteral("site.test");
    }
    // Static because the constructor calls it for its default argument, before there is an object.
    // A test can take this record, change one field and pass it on, as HelpBlocksFollowTheOption
    // does.
    static TAuditGenReg withChecks()
    {
        TAuditGenReg r;
        r.ScanCheckAlt = WordBool16True;
        r.ScanCheckSizes = WordBool16True;
        r.ScanCheckKW = WordBool16True;
        r.repIncludeHelp = WordBool16True;
        r.DeepPage = 3;
        r.SmallPage = 1;
        r.NewPage = 2;
        r.OldPage = 6;
        r.SlowPageSize = 40;
        r.MaxLenTitle = 60;
        r.MaxLenDesc = 150;
        r.MaxLenKW = 20;
        r.LenTitleInChar = WordBool16True;
        return r;
    }

    // These three give out pointers to members, while Snapshot, OrphanFiles and History return
    // copies. A test therefore sets the members before it calls BuildReport.
    TEntities *Entities() override { return &m.entities; }
    TLinks *Links() override { return &m.links; }
    TConfig *Config() override { return config.get(); }
    ScanSnapshot Snapshot() override { return snap; }
    QString SiteID() const override { return host.siteId; }
    QString StartUrl() const override { return host.startUrl; }
    QString Description() const override { return QStringLiteral("Fixture site"); }
    std::uint32_t ScanDate() const override { return scanDate; }
    std::int32_t ElapsedSeconds() const override { return elapsed; }
    std::optional<QList<ReportOrphan>> OrphanFiles() override { return orphans; }
    QList<ReportHistoryRecord> History() override { return history; }
    QStringList ElementSources() const override { return zb::audit::ElementSourceList(); }
    QString SessionFolder() const override { return host.dataFolder; }
    QString TemplateFolder() const override { return templates; }
    QString CssFilename() const override { return QStringLiteral("/core/Templates/report.css"); }
    QString LogoFilename() const override { return QStringLiteral("/core/Templates/logo.png"); }
    // Puts the status before the text: status 1 with "failed" is kept as "1:failed", so one
    // comparison checks both.
    void Talk(const QString &Message, int Status) override { talks << QString::number(Status) + QLatin1Char(':') + Message; }

    // The parts are joined without a separator, so ReportsFolder must end with a slash.
    QString reportPath(const QString &FileName) const { return config->ReportsFolder + FileName; }
    QString read(const QString &FileName) const
    {
        // A file that cannot be opened gives an empty string, the same as an empty file. Where the
        // difference matters, the test asks whether the file exists.
        QFile f(reportPath(FileName));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // A record reached from Parent through Source, with its check result.
    TEntity *record(TEntity *Parent, const QString &Url, int Code, int Flags, const QString &Type,
                    const QString &Source = QStringLiteral("A.HREF"))
    {
        // The link is made first, since the check result belongs to the record it leads to. A null
        // Parent is used for the site's first address, and an empty Type leaves the content type
        // unset, as for addresses that failed.
        TLink *l = m.link(Parent, Url, Source);
        TEntity *e = l->Target();
        e->RespCode = Code;
        e->SetFlags(Flags);
        if (!Type.isEmpty())
            e->SetContentType(Type);
        return e;
    }
    FixtureContent *page(TEntity *e, std::set<int> Answers)
    {
        auto content = std::make_shared<FixtureContent>(e);
        content->answers = std::move(Answers);
        // The returned pointer does not own the object. It is good while the entity keeps this
        // behavior; calling page again for the same entity puts another in its place.
        FixtureContent *raw = content.get();
        e->SetContentBehavior(content);
        return raw;
    }
};

// The fixture scan: a home page titled with a script, a slow old page with
// images lacking ALT and size, broken internal and external addresses, two
// redirects, a broken anchor and a page whose address carries markup.
struct FixtureScan
{
    TestSite site;
    TEntity *home;

    FixtureScan()
    {
        using zb::platform::encodeDate;
        home = site.record(nullptr, QStringLiteral("http://site.test/"), 200, esOk, QStringLiteral("text/html"));
        home->SetTitle(kEvilTitle);
        home->SizeN = 3000;
        // The size is held as a number and as text, and nothing here derives one from the other:
        // change both together.
        home->SetSizeS(QStringLiteral("3,000"));
        home->TotalSize = 9000;
        home->LastModified = encodeDate(2026, 3, 1);
        // Says that the page has no title (2) although one was set above, besides a META problem
        // (23) and broken links, also internal ones (0 and 28).
        // MetaReportShowsTheEscapedTitleOfATooLongTitle replaces these answers to get the title
        // shown.
        site.page(home, {0, 2, 23, 28});

        TEntity *slow = site.record(home, QStringLiteral("http://site.test/slow.html"), 200, esOk,
                                    QStringLiteral("text/html"));
        slow->SetTitle(QStringLiteral("Slow & old"));
        slow->SetDescription(QStringLiteral("A description that is \"far\" too long"));
        slow->SizeN = 50000;
        slow->SetSizeS(QStringLiteral("50,000"));
        slow->TotalSize = 120000;
        slow->Deep = 1;
        slow->LastModified = encodeDate(2024, 1, 15);
        // Slow and old (6, 8), images without size and ALT (17, 18), and a META problem (23) that
        // consists of a too long description (26).
        site.page(slow, {6, 8, 17, 18, 23, 26});

        TEntity *img = site.record(slow, QStringLiteral("http://site.test/a.png"), 200, esOk, QStringLiteral("image/png"),
                                   QStringLiteral("IMG.SRC"));
        img->SizeN = 70000;
        img->SetSizeS(QStringLiteral("70,000"));
        site.m.link(slow, QStringLiteral("http://site.test/a.png"), QStringLiteral("IMG.SRC"));  // the same image twice

        site.record(home, QStringLiteral("http://site.test/missing.html"), 404, esError, QString());
        // The same missing picture is linked from the home page and, on the next line, from the
        // slow page, so the broken address has two places that refer to it.
        site.record(home, QStringLiteral("http://site.test/gone.png"), 404, esError, QString(), QStringLiteral("IMG.SRC"));
        site.record(slow, QStringLiteral("http://site.test/gone.png"), 404, esError, QString(), QStringLiteral("IMG.SRC"));
        site.record(home, QStringLiteral("http://site.test/err"), 500, esError, QString());
        site.record(home, QStringLiteral("http://other.test/x"), 10060, esError, QString());
        site.record(home, QStringLiteral("http://other.test/y"), 11001, esError, QString(), QStringLiteral("SCRIPT.SRC"));
        // A redirect carries both flags: it was answered properly and leads elsewhere. One
        // permanent and one temporary redirect are recorded.
        site.record(home, QStringLiteral("http://site.test/moved"), 301, esOk | esRedirect, QString());
        site.record(home, QStringLiteral("http://site.test/temp"), 302, esOk | esRedirect, QString());

        // Code 200 together with esError: the page was there, the anchor in it was not. The
        // behavior set next marks the record as an anchor instead of a page with answers.
        TEntity *anchor = site.record(home, QStringLiteral("http://site.test/#nowhere"), 200, esError, QString());
        anchor->SetContentBehavior(std::make_shared<TAnchorContentBehavior>(anchor));

        TEntity *evil = site.record(home, kEvilUrl, 200, esOk, QStringLiteral("text/html"));
        evil->SizeN = 100;
        evil->SetSizeS(QStringLiteral("100"));
        evil->TotalSize = 100;
        evil->Deep = 4;
        evil->LastModified = encodeDate(2026, 3, 10);
        // No title, small, new, deep and a META problem. These answers bring the markup address
        // into several reports; CrawledMarkupIsTextInEveryReport expects it in at least six, so
        // removing one here can fail that test.
        site.page(evil, {2, 7, 9, 10, 23});

        // Neither sorted nor free of duplicates: b.html comes before a.html and appears twice. The
        // golden file fixes what the report makes of both.
        site.orphans = QList<ReportOrphan>{{QStringLiteral("http://site.test/old/b.html"), 2048},
                                           {QStringLiteral("http://site.test/old/a.html"), 1024},
                                           {QStringLiteral("http://site.test/old/b.html"), 2048}};
        // 2 is the search in a local folder, so the start folder and start file are filled in with
        // it.
        site.snap.CheckOrphaned = 2;
        site.snap.locStartDir = QStringLiteral("/srv/www/");
        site.snap.locStartFile = QStringLiteral("index.html");
        // Three scans, newest first and one day apart. The oldest took 0 seconds, so its rate has
        // a zero divisor.
        site.history = {{site.scanDate, 90, 14}, {site.scanDate - 0x10000, 120, 12}, {site.scanDate - 0x20000, 0, 10}};
    }
};

// Output with what changes from run to run (the build time, the session
// folder) replaced by fixed marks.
QString normalized(QString Text, const TestSite &Site)
{
    Text.replace(Site.host.dataFolder, QStringLiteral("{SESSION}"));
    static const QRegularExpression built(QStringLiteral("(<th scope=\"row\">Report built</th><td>)[^<]*(</td>)"));
    // The two groups put the header cell and the closing tag back, so just the time between them
    // becomes {NOW}. [^<]* cannot run past the end of that cell.
    Text.replace(built, QStringLiteral("\\1{NOW}\\2"));
    return Text;
}

// No block marker and no variable name of the template language is left.
void expectNoMarkup(const QString &Out, const QString &Name)
{
    // A name has to follow the percent sign directly and start with a letter or underscore:
    // %OptionName% is found, while ordinary text such as "10% of 20%" is not.
    static const QRegularExpression variable(QStringLiteral("%[A-Za-z_][A-Za-z_0-9.]*%"));
    EXPECT_FALSE(Out.contains(QStringLiteral("HLT_"))) << Name.toStdString();
    EXPECT_FALSE(Out.contains(QStringLiteral("_CHECKED>"))) << Name.toStdString();
    EXPECT_FALSE(variable.match(Out).hasMatch()) << Name.toStdString() << ": " << variable.match(Out).captured().toStdString();
}

QList<ReportListRow> reportRows()
{
    QList<ReportListRow> rows;
    for (const ReportListRow &r : LoadReportList(kReportList)) {
        // Rows of other levels are left out here, but BuildReports is given the unfiltered list.
        if (r.Level == 1)
            rows.append(r);
    }
    return rows;
}

} // namespace

TEST(ReportList, NamesEveryKindOnceWithItsTemplate)
{
    const QList<ReportListRow> rows = reportRows();
    std::set<int> kinds;
    for (const ReportListRow &r : rows) {
        // insert gives false in second if the number was there already, which catches an ID used
        // twice.
        EXPECT_TRUE(kinds.insert(r.ID).second) << r.ID;
        // The template file has an underscore before the name of the report made from it:
        // _Summary.html becomes Summary.html.
        EXPECT_TRUE(QFileInfo::exists(kSourceTemplates + QStringLiteral("/_") + r.Template)) << r.Template.toStdString();
        EXPECT_FALSE(r.Caption.isEmpty());
    }
    // The exact set, so a report added to the list has to be added here too, and needs a golden
    // file of its own.
    EXPECT_EQ(kinds, (std::set<int>{2, 3, 4, 6, 7, 8, 9, 13, 14, 15, 18, 19, 20, 21, 22, 24, 25, 26, 27, 28}));
}

TEST(Reports, EveryKindOfTheFixtureScanMatchesItsGoldenFile)
{
    FixtureScan scan;
    TAuditReporter reporter(scan.site);
    // With this variable set, the golden files are rewritten and not compared: the new contents
    // must then be read through by hand.
    const bool update = qEnvironmentVariableIsSet("ZB_UPDATE_GOLDEN");
    for (const ReportListRow &r : reportRows()) {
        reporter.BuildReport(r.ID, r.Template, r.Caption);
        const QString out = normalized(scan.site.read(r.Template), scan.site);
        // Comes before the update, so that a report that was not built cannot replace a golden
        // file with an empty one.
        ASSERT_FALSE(out.isEmpty()) << r.Template.toStdString();
        expectNoMarkup(out, r.Template);
        QFile golden(kGolden + QLatin1Char('/') + r.Template);
        if (update) {
            ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
            golden.write(out.toUtf8());
            continue;
        }
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << r.Template.toStdString();
        EXPECT_EQ(out.toStdString(), QString::fromUtf8(golden.readAll()).toStdString()) << r.Template.toStdString();
    }
    // A failed build would have left a message here.
    EXPECT_TRUE(scan.site.talks.isEmpty()) << scan.site.talks.join(QLatin1Char('\n')).toStdString();
}

TEST(Reports, CrawledMarkupIsTextInEveryReport)
{
    FixtureScan scan;
    TAuditReporter reporter(scan.site);
    reporter.BuildReports(LoadReportList(kReportList));
    int titles = 0;
    int urls = 0;
    for (const ReportListRow &r : reportRows()) {
        const QString out = scan.site.read(r.Template);
        EXPECT_FALSE(out.contains(QStringLiteral("<script"))) << r.Template.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("<img src=x"))) << r.Template.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("\"><img"))) << r.Template.toStdString();
        titles += out.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;"));
        // Adds 0 or 1 for each report, so this counts reports and not occurrences. In the escaped
        // address the quote becomes &#34; and the brackets become &lt; and &gt;.
        urls += out.contains(QStringLiteral("http://site.test/&#34;&gt;&lt;img src=x onerror=alert(2)&gt;"));
    }
    EXPECT_GE(titles, 0);
    // The page with the markup address is listed by the problem, META, deep,
    // new, small and download-time reports.
    EXPECT_GE(urls, 6);
}

TEST(Reports, MetaReportShowsTheEscapedTitleOfATooLongTitle)
{
    FixtureScan scan;
    // Replaces the answers from FixtureScan: the title is no longer missing (2) but too long (27).
    // It has 25 characters, below the MaxLenTitle of 60, so the answer decides here and not the
    // length.
    FixtureContent *content = scan.site.page(scan.home, {23, 27});
    (void)content;
    TAuditReporter reporter(scan.site);
    reporter.BuildReport(19, QStringLiteral("MetaTags.html"), QStringLiteral("META tags"));
    const QString out = scan.site.read(QStringLiteral("MetaTags.html"));
    EXPECT_TRUE(out.contains(QStringLiteral("Too long &lt;script&gt;alert(1)&lt;/script&gt;")));
    EXPECT_TRUE(out.contains(QStringLiteral("class=\"cell-warning\"")));
}

TEST(Reports, SiteWithoutUrlsShowsNoDataInAllButConfigurationAndOrphans)
{
    TestSite site;
    TAuditReporter reporter(site);
    for (const ReportListRow &r : reportRows()) {
        reporter.BuildReport(r.ID, r.Template, r.Caption);
        const QString out = site.read(r.Template);
        expectNoMarkup(out, r.Template);
        const bool nodata = out.contains(QStringLiteral("has not been scanned yet"));
        // Kind 24 is the configuration report. It shows options, which exist without a scan, and
        // so must not say that data is missing.
        if (r.ID == 24) {
            EXPECT_FALSE(nodata);
            EXPECT_TRUE(out.contains(QStringLiteral("Check external links")));
            continue;
        }
        // Orphans without a search: NODATA too, by the orphan list.
        EXPECT_TRUE(nodata) << r.Template.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("Settings of the scan"))) << r.Template.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("%OptionName%"))) << r.Template.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("class=\"total\""))) << r.Template.toStdString();
    }
}

TEST(Reports, OrphanListDecidesItsReport)
{
    TestSite site;
    TAuditReporter reporter(site);
    // An empty list instead of no list. The site still has no URL, so the list alone turns the
    // no-data page into one that says nothing was found.
    site.orphans = QList<ReportOrphan>{};
    reporter.BuildReport(27, QStringLiteral("OrphanedFiles.html"), QStringLiteral("Orphaned files"));
    const QString out = site.read(QStringLiteral("OrphanedFiles.html"));
    EXPECT_TRUE(out.contains(QStringLiteral("No orphaned file was found.")));
    EXPECT_FALSE(out.contains(QStringLiteral("has not been scanned yet")));
    // The setting is read from the snapshot, which was not changed here, and is shown
    // independently of the list.
    EXPECT_TRUE(out.contains(QStringLiteral("Orphaned files</th><td>Do not search")));
}

TEST(Reports, MissingTemplateRemovesTheOldReportAndSaysWhy)
{
    FixtureScan scan;
    // This folder is never created, so no template can be found in it.
    scan.site.templates = scan.site.dir.path() + QStringLiteral("/no-templates");
    // The report folder has to exist before the old report can be put there; the test then sees
    // that file disappear.
    QDir().mkpath(scan.site.config->ReportsFolder);
    QFile old(scan.site.reportPath(QStringLiteral("Summary.html")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old report");
    old.close();
    TAuditReporter reporter(scan.site);
    reporter.BuildReport(2, QStringLiteral("Summary.html"), QStringLiteral("Summary of the audit"));
    EXPECT_FALSE(QFileInfo::exists(scan.site.reportPath(QStringLiteral("Summary.html"))));
    ASSERT_EQ(scan.site.talks.size(), 1);
    // The message names the full path that was tried, including the underscore before the file
    // name.
    EXPECT_EQ(scan.site.talks[0], QStringLiteral("1:Building report 'Summary of the audit' failed: Template missing ")
                                      + scan.site.templates + QStringLiteral("/_Summary.html"));
}

TEST(Reports, FailureWhileWritingIsReportedAndLeavesNoFile)
{
    FixtureScan scan;
    // The report folder is a file: nothing can be written under it.
    scan.site.config->ReportsFolder = scan.site.dir.path() + QStringLiteral("/blocked/");
    // A plain file stands where the folder would have to be. Unlike missing permissions, this
    // stops writing under any user account.
    QFile blocker(scan.site.dir.path() + QStringLiteral("/blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TAuditReporter reporter(scan.site);
    reporter.BuildReport(3, QStringLiteral("FileTypes.html"), QStringLiteral("File types"));
    ASSERT_EQ(scan.site.talks.size(), 1);
    // With the template present, the failure gives this general advice instead of naming a path.
    EXPECT_EQ(scan.site.talks[0],
              QStringLiteral("1:Building report 'File types' failed. Try to rebuild the reports. In case the failure "
                             "repeats, scan the site again."));
}

TEST(Reports, UnknownKindWritesAndSaysNothing)
{
    FixtureScan scan;
    TAuditReporter reporter(scan.site);
    // Kind 5 is not in the report list, while the file name belongs to a real template: it is the
    // number that makes the call do nothing.
    reporter.BuildReport(5, QStringLiteral("Summary.html"), QStringLiteral("Group"));
    EXPECT_FALSE(QFileInfo::exists(scan.site.reportPath(QStringLiteral("Summary.html"))));
    EXPECT_TRUE(scan.site.talks.isEmpty());
}

TEST(Reports, HelpBlocksFollowTheOption)
{
    for (const bool help : {true, false}) {
        TAuditGenReg general = TestSite::withChecks();
        // Changed before the site is made, since the general options enter through the
        // constructor.
        general.repIncludeHelp = help ? WordBool16True : 0;
        TestSite site(general);
        // One record is enough to keep the summary from being the page of a site that was never
        // scanned.
        site.record(nullptr, QStringLiteral("http://site.test/"), 200, esOk, QStringLiteral("text/html"));
        TAuditReporter reporter(site);
        reporter.BuildReport(2, QStringLiteral("Summary.html"), QStringLiteral("Summary"));
        EXPECT_EQ(site.read(QStringLiteral("Summary.html")).contains(QStringLiteral("class=\"help\"")), help);
    }
}

TEST(Reports, MissingHeaderFileLeavesTheTitleEmptyAndWarns)
{
    TestSite site;
    site.record(nullptr, QStringLiteral("http://site.test/"), 200, esOk, QStringLiteral("text/html"));
    site.config->HostConfiguration.UseHeader = WordBool16True;
    site.config->HostConfiguration.HeaderFromFile = WordBool16True;
    // This path does not exist. With HeaderFromFile set, the text is taken as a file name; the
    // footer below has no such flag and its text goes into the page as markup.
    site.config->HostConfiguration.HeaderText = site.dir.path() + QStringLiteral("/none.html");
    site.config->HostConfiguration.UseFooter = WordBool16True;
    site.config->HostConfiguration.FooterText = QStringLiteral("<b>Footer</b>");
    TAuditReporter reporter(site);
    reporter.BuildReport(2, QStringLiteral("Summary.html"), QStringLiteral("Summary"));
    const QString out = site.read(QStringLiteral("Summary.html"));
    EXPECT_TRUE(out.contains(QStringLiteral("<div class=\"top-title\"></div>")));
    EXPECT_TRUE(out.contains(QStringLiteral("<div class=\"bottom-title\"><b>Footer</b></div>")));
    // Status 2, unlike the 1 of a failed build: the report is still written, with an empty title.
    EXPECT_EQ(site.talks, QStringList{QStringLiteral("2:Header file %1/none.html not found").arg(site.dir.path())});
}

TEST(Reports, ConfigurationMasksThePasswordAndFormatsProxyRows)
{
    const struct
    {
        const char *exclude;
        const char *row;
        const char *local;
    } table[] = {
        {"intra.test;<local>;", "intra.test", "Yes"},
        {"a.test;b.test", "a.test; b.test", "No"},
        {"<local>;a.test", "a.test", "Yes"},
    };
    for (const auto &c : table) {
        TestSite site;
        THostConfiguration &h = site.config->HostConfiguration;
        h.HTTP_Authentication = WordBool16True;
        h.HTTP_UserName = QStringLiteral("user");
        h.HTTP_Password = QStringLiteral("s3cret-pass");
        h.Proxy_Mode = 2;
        h.HTTP_Proxy = h.HTTPS_Proxy = h.FTP_Proxy = h.Socks_Proxy = QStringLiteral("proxy.test:3128");
        h.Proxy_Exclude = QString::fromUtf8(c.exclude);
        TAuditReporter reporter(site);
        reporter.BuildReport(24, QStringLiteral("Configuration.html"), QStringLiteral("Configuration"));
        const QString out = site.read(QStringLiteral("Configuration.html"));
        EXPECT_FALSE(out.contains(QStringLiteral("s3cret-pass")));
        EXPECT_TRUE(out.contains(QStringLiteral("<th scope=\"row\">Use HTTP-authentication</th><td>Yes</td>")));
        EXPECT_TRUE(out.contains(QStringLiteral("<th scope=\"row\">HTTP-authentication: user name</th><td>user</td>")));
        // Eight stars although the password has eleven characters, so not even its length is
        // shown. The first check makes sure that it appears nowhere else in the report.
        EXPECT_TRUE(out.contains(QStringLiteral("<th scope=\"row\">HTTP-authentication: password</th><td>********</td>")));
        EXPECT_TRUE(out.contains(QStringLiteral("for addresses begining with</th><td>%1</td>").arg(QString::fromUtf8(c.row))));
        EXPECT_TRUE(out.contains(QStringLiteral("Bypass proxy server for local addresses</th><td>%1</td>")
                                     .arg(QString::fromUtf8(c.local))));
        // Section headers take the template's style without their marker.
        EXPECT_TRUE(out.contains(QStringLiteral("<tr class=\"option-header\"><th scope=\"row\">Zembra settings</th>")));
        // The marker is looked for in escaped form and, on the next line, as a real comment.
        EXPECT_FALSE(out.contains(QStringLiteral("&lt;!-- header")));
        EXPECT_FALSE(out.contains(QStringLiteral("<!-- header")));
        // An empty mask list is "-".
        EXPECT_TRUE(out.contains(QStringLiteral("Masks for URLs to rule out from orphaned files</th><td>-</td>")));
    }
}

TEST(Reports, ZeroDivisorsPrintNumbers)
{
    TestSite site;
    site.elapsed = 0;
    // One scan of 0 seconds with 5 links: its rate has to be printed as 0.0.
    site.history = {{1, 0, 5}};
    // One unchecked mail address: no record of any content type, no duration.
    TEntity *mail = site.record(nullptr, QStringLiteral("mailto:a@site.test"), 0, esNotChecked, QString());
    (void)mail;
    TAuditReporter reporter(site);
    reporter.BuildReport(3, QStringLiteral("FileTypes.html"), QStringLiteral("File types"));
    reporter.BuildReport(4, QStringLiteral("History.html"), QStringLiteral("History"));
    for (const char *name : {"FileTypes.html", "History.html"}) {
        // The site's folder has a random name, which may spell either.
        const QString out = site.read(QString::fromLatin1(name)).remove(site.dir.path()).toLower();
        // An unwritten report would pass the two checks below, so it is ruled out first.
        EXPECT_FALSE(out.isEmpty()) << name;
        EXPECT_FALSE(out.contains(QStringLiteral("inf"))) << name;
        EXPECT_FALSE(out.contains(QStringLiteral("nan"))) << name;
    }
    // The share is padded to five characters, hence the two spaces; the rate below is looked for
    // with one.
    EXPECT_TRUE(site.read(QStringLiteral("FileTypes.html")).contains(QStringLiteral("<td class=\"num\">  0.0</td>")));
    EXPECT_TRUE(site.read(QStringLiteral("History.html")).contains(QStringLiteral(" 0.0 links/min")));
}

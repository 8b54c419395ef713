/*
 * Runs the statistics jobs against scripted answers, and checks directly the option strings they
 * send, the answer parsing and the sealing of passwords. A job test queues replies in a
 * ClientFixture, takes one job through its three phases, and then compares what the transport and
 * the window recorded, the client's state, and the files written under a temporary folder. Replies
 * are drawn while the job runs, so the script has to be filled first. Fixtures are local to their
 * test, so nothing carries over between tests, but inside one fixture the recorded counts keep
 * growing from job to job.
 */
#include "StatFakes.h"

#include "tools/statistics/engine/ReportCache.h"
#include "tools/statistics/engine/StatTables.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

using namespace zb::stat;
using namespace zb::stat::testing;

namespace {

// Two rows, which is the record count the catalogue test expects after loading the stored table
// back.
const QString kCategories = QStringLiteral(
    "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"id_category\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"name\" fieldtype=\"string\" width=\"50\"/></FIELDS></METADATA><ROWDATA>"
    "<ROW id_category=\"1\" name=\"Visitors\"/><ROW id_category=\"2\" name=\"Pages\"/></ROWDATA></DATAPACKET>");
const QString kReports = QStringLiteral(
    "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"code\" fieldtype=\"string\" width=\"20\"/>"
    "<FIELD attrname=\"name\" fieldtype=\"string\" width=\"50\"/></FIELDS></METADATA><ROWDATA>"
    "<ROW code=\"005\" name=\"Entry pages\"/><ROW code=\"007\" name=\"Exit pages\"/></ROWDATA></DATAPACKET>");
const QString kRequestRows = QStringLiteral(
    "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"page\" fieldtype=\"string\" width=\"80\"/>"
    "<FIELD attrname=\"hits\" fieldtype=\"i4\"/></FIELDS></METADATA><ROWDATA>"
    "<ROW page=\"/\" hits=\"4\"/></ROWDATA></DATAPACKET>");

// Baseline request that tests copy and then change. The 17th of March 2004 is a Wednesday, so a
// week starting on Monday begins on the 15th, the date seen in the stored file names. Code and
// name also turn up in the failure line, as "Visits by day" (12).
TReqReport request()
{
    TReqReport r;
    r.SiteId = 5;
    r.ReportCode = QStringLiteral("12");
    r.ReportName = QStringLiteral("Visits by day");
    r.Date = QDate(2004, 3, 17);
    r.Period = kPeriodWeek;
    r.Visitors = kCountVisits;
    r.Batch = 1;
    return r;
}

} // namespace

TEST(StatOptions, ReportOptionsInTheirOrder)
{
    TReqReport r = request();
    EXPECT_EQ(BuildReportOptions(r, "5", {}, "7.0.0.1"),
              QStringLiteral("&id_site=5&date_day=17&date_month=3&date_year=2004&id_report=12&period=week"
                             "&report_type=visit&representation=usual&stpv=7.0.0.1"));
    // The same request is changed step by step from here, so a field left alone keeps its earlier
    // value in the next expectation; FullAnalysis, for one, stays true to the end.
    r.Period = kPeriodDay;
    r.Visitors = kCountViews;
    r.FullAnalysis = true;
    r.UseBatch = true;
    r.Batch = 3;
    // Values are encoded one by one while the separators stay: "/a b" becomes %2Fa%20b and "1+1"
    // becomes 1%2B1. The value x%2Fy arrives already encoded and must come out unchanged, not as
    // x%252Fy.
    r.ExtraParams = QStringLiteral("page=/a b&ref=x%2Fy&q=1+1");
    r.PageGroup = QStringLiteral("g&1");
    EXPECT_EQ(BuildReportOptions(r, "5", "st=1&x", "7.0.0.1"),
              QStringLiteral("&id_site=5&date_day=17&date_month=3&date_year=2004&id_report=12&period=day"
                             "&report_type=surf&representation=full_analysis&batch=3"
                             "&page=%2Fa%20b&ref=x%2Fy&q=1%2B1&page_group=g%261&stamp_pgroups=st%3D1%26x&stpv=7.0.0.1"));
    // A period that is not recognised drops the whole period option instead of sending the unknown
    // word. Batch is still 3 here, yet no batch option appears, because UseBatch alone decides
    // that.
    r.Period = QStringLiteral("Decade");
    r.Visitors = kCountVisitors;
    r.UseBatch = false;
    r.ExtraParams.clear();
    r.PageGroup.clear();
    EXPECT_EQ(BuildReportOptions(r, "5", {}, "7"),
              QStringLiteral("&id_site=5&date_day=17&date_month=3&date_year=2004&id_report=12"
                             "&report_type=visitor&representation=full_analysis&stpv=7"));
}

TEST(StatOptions, SiteStateQueryOptionOrder)
{
    // The file version goes out twice, as stpv and as FileVersion, and the site address is encoded
    // as a single value, so its colon and slashes become %3A and %2F.
    EXPECT_EQ(BuildSiteStateOptions("5", "http://shop.test/", "7.0.0.1", "41", "abc"),
              QStringLiteral("&id=5&url=http%3A%2F%2Fshop.test%2F&stpv=7.0.0.1&FileVersion=7.0.0.1&stdb_rev=41"
                             "&stamp_pgroups=abc"));
    // No stamp: no stamp option at all; no revision: the option with an empty value.
    EXPECT_EQ(BuildSiteStateOptions("5", "shop", "7.0.0.1", {}, {}),
              QStringLiteral("&id=5&url=shop&stpv=7.0.0.1&FileVersion=7.0.0.1&stdb_rev="));
}

TEST(StatOptions, CheckMasterOptionsEncodeThePassword)
{
    // The check number picks the form: 1 sends b=b with the password under master, 2 sends it
    // under guest. Without encoding, the & and = in "p&w=1%" would split the password into further
    // options.
    EXPECT_EQ(BuildCheckMasterOptions("5", 1, "p&w=1%", {}), QStringLiteral("&id_res=5&b=b&master=p%26w%3D1%25"));
    EXPECT_EQ(BuildCheckMasterOptions("5", 2, "g", "s"), QStringLiteral("&id_res=5&guest=g&stamp_pgroups=s"));
}

TEST(StatCatalogueJob, AllFourKeysWriteTheCatalogue)
{
    ClientFixture f;
    // The answer is a list of key=value lines. The values contain = signs themselves, inside the
    // XML attributes, so only the first = of a line can separate the key.
    f.transport.script["get_list_catrep"] = {complete({"list_categories_local=" + kCategories,
                                                       "list_reports_local=" + kReports,
                                                       "list_reports=" + kReports, "stdb_rev=41"})};
    auto job = f.client->NewCatalogueJob({});
    f.run(*job);
    ASSERT_EQ(f.transport.sent.size(), 1u);
    EXPECT_EQ(f.transport.sent[0].options, QStringLiteral("&stpv=7.0.0.1"));
    EXPECT_FALSE(f.transport.sent[0].secure);
    EXPECT_EQ(f.window.catalogueResults, std::vector<bool>{true});
    // Reads the catalogue back through the client, so this covers the stored files as well as the
    // result posted to the window.
    EXPECT_TRUE(f.client->LoadCatalogue());
    EXPECT_EQ(f.client->CatalogueRevision(), QStringLiteral("41"));
    EXPECT_EQ(f.client->CategoryTable().RecordCount(), 2);
}

TEST(StatCatalogueJob, AMissingOrDamagedKeyWritesNothing)
{
    const QStringList full = {"list_categories_local=" + kCategories, "list_reports_local=" + kReports,
                              "list_reports=" + kReports, "stdb_rev=41"};
    // Five rounds: 0 to 3 each leave out one of the four keys, and the last, where drop equals the
    // size, keeps all four but damages the first. The bound is therefore <= and not <.
    for (int drop = 0; drop <= full.size(); ++drop) {
        ClientFixture f;
        QStringList answer = full;
        if (drop < full.size())
            answer.removeAt(drop);
        else
            answer[0] = "list_categories_local=<no packet/>"; // present but not a table
        f.transport.script["get_list_catrep"] = {complete(answer)};
        auto job = f.client->NewCatalogueJob({});
        f.run(*job);
        EXPECT_EQ(f.window.catalogueResults, std::vector<bool>{false}) << drop;
        // An incomplete answer must not leave part of a catalogue behind; even the keys that
        // arrived intact are not stored.
        EXPECT_TRUE(QDir(f.root()).entryList(QDir::Files).isEmpty()) << drop;
    }
}

TEST(StatReportJob, AnswersAndTheirResults)
{
    // The result for the window and the stored files are judged separately. A sub-report on its
    // own is still stored, although the window is told there is no data. Reason 7 gives an empty
    // text, while a reason that is not a number falls back to the general sentence.
    const struct
    {
        const char *what;
        QStringList answer;
        bool hasData;
        QString text;
        bool mainStored, subStored;
    } cases[] = {
        {"main and sub", {"statistic_html_table_data=" + kRequestRows, "statistic_html_table_data_sub_report_1=" + kRequestRows,
                          "date_time_spider=2004-3-20 1:2:3"}, true, {}, true, true},
        {"sub only", {"statistic_html_table_data_sub_report_1=" + kRequestRows}, false,
         "There is no information to create the report for this period.", false, true},
        {"reason 1", {"data_empty_reason=1"}, false,
         "No data available for this period. Please, check if the date you entered is correct.", false, false},
        {"reason 7", {"data_empty_reason=7"}, false, {}, false, false},
        {"reason junk", {"data_empty_reason=x"}, false,
         "There is no information to create the report for this period.", false, false},
    };
    for (const auto &c : cases) {
        ClientFixture f;
        f.transport.script["get_stat"] = {complete(c.answer)};
        auto job = f.client->NewReportJob(request(), {}, 0, 0);
        f.run(*job);
        ASSERT_EQ(f.window.reportResults.size(), 1u) << c.what;
        EXPECT_EQ(f.window.reportResults[0].first, c.hasData) << c.what;
        EXPECT_EQ(f.window.reportResults[0].second, c.text) << c.what;
        // The week of 2004-03-17 had not ended by the spider time: partial.
        const QString folder = f.root() + "Partial/5/[]/12/";
        EXPECT_EQ(QFile::exists(folder + "2004031500012wvtn00001.dat"), c.mainStored) << c.what;
        EXPECT_EQ(QFile::exists(folder + "2004031500012wvtn00001SubRep1Add.dat"), c.subStored) << c.what;
    }
}

TEST(StatReportJob, CancelledCommandPostsNothingAndClosingWindowClosesAfterTheJob)
{
    ClientFixture f;
    // Status 102 with an empty message ends the job silently, unlike the aborts with status 5 and
    // 9 further down, which each leave a log line.
    f.transport.script["get_stat"] = {aborted(102)};
    auto job = f.client->NewReportJob(request(), {}, 0, 0);
    f.run(*job);
    EXPECT_TRUE(f.window.reportResults.empty());
    EXPECT_TRUE(f.window.log.empty());

    ClientFixture g;
    // Closing is set before the job starts, so the job sends no command and posts no result; the
    // only trace is the single request to close the window.
    g.client->Closing = true;
    auto closing = g.client->NewReportJob(request(), {}, 0, 0);
    g.run(*closing);
    EXPECT_TRUE(g.transport.sent.empty());
    EXPECT_TRUE(g.window.reportResults.empty());
    EXPECT_EQ(g.window.closes, 1);
}

TEST(StatSiteState, QueryAndWeekStartDay)
{
    // Any number other than zero counts as 1, even 7 and -3; only "0" gives 0.
    const struct
    {
        const char *value;
        int week;
    } weeks[] = {{"7", 1}, {"0", 0}, {"1", 1}, {"-3", 1}};
    for (const auto &w : weeks) {
        const TSiteStateRecord r = ParseSiteStateAnswer({"stat_action_1=2", QStringLiteral("w_day_1=") + w.value});
        EXPECT_TRUE(r.Valid);
        EXPECT_EQ(r.TrackingState, 2);
        EXPECT_EQ(r.WeekStartDay, w.week) << w.value;
    }
    // Text that is not a number falls back differently per key: the week start takes the value of
    // FirstDayOfWeekFlag(), the tracking state becomes 0.
    EXPECT_EQ(ParseSiteStateAnswer({"w_day_1=x"}).WeekStartDay, FirstDayOfWeekFlag());
    EXPECT_EQ(ParseSiteStateAnswer({"stat_action_1=zz"}).TrackingState, 0);
    EXPECT_EQ(TrackingStateText(3), QStringLiteral("active/not running/show data from cache"));
    EXPECT_EQ(TrackingStateText(-1), QStringLiteral("Unknown"));
    EXPECT_TRUE(TrackingStateText(7).isEmpty());
    EXPECT_EQ(NotActiveText("http://a/"), QStringLiteral("Vistrel is not active for http://a/. Before starting Vistrel "
                                                         "choose the site with activated statistics from the 'Projects' "
                                                         "menu."));

    // The full path: the job sends its query over a secure session, the window receives the parsed
    // record, and the client's state changes only when that record is applied. With w_day_1=7 the
    // stored week start is 1, as in the table above.
    ClientFixture f;
    f.transport.script[kStatClassIdText] = {complete({"stat_action_1=1", "w_day_1=7"})};
    auto job = f.client->NewSiteStateJob(QStringLiteral("stamp"));
    f.run(*job);
    ASSERT_EQ(f.transport.sent.size(), 1u);
    EXPECT_TRUE(f.transport.sent[0].secure);
    EXPECT_EQ(f.transport.sent[0].options,
              QStringLiteral("&id=5&url=http%3A%2F%2Fshop.test%2F&stpv=7.0.0.1&FileVersion=7.0.0.1&stdb_rev="
                             "&stamp_pgroups=stamp"));
    ASSERT_EQ(f.window.siteStates.size(), 1u);
    // The return value is the tracking state now in force: 1 from the answer, replacing the -1
    // passed in.
    EXPECT_EQ(f.client->ApplySiteState(f.window.siteStates[0], -1), 1);
    EXPECT_EQ(f.client->StoredWeekStartDay(5), 1);
    EXPECT_TRUE(f.client->SiteStateKnown());
    // A failed query delivers an invalid record: the previous state stays.
    EXPECT_EQ(f.client->ApplySiteState(TSiteStateRecord(), 3), 3);
}

TEST(StatSender, TimeOutsAreRetriedAndReportedOnce)
{
    ClientFixture f(3);
    // One scripted failure is enough for all three attempts, because the last reply of a script
    // repeats.
    f.transport.script["get_stat"] = {failure(100, QStringLiteral("Timeout error."))};
    auto job = f.client->NewReportJob(request(), {}, 0, 0);
    f.run(*job);
    EXPECT_EQ(f.transport.sent.size(), 3u);
    // Three failed attempts give one line, written after the last of them and not once per
    // attempt.
    ASSERT_EQ(f.window.log.size(), 1u);
    EXPECT_EQ(f.window.log[0].text,
              QStringLiteral("Error loading report \"Visits by day\" (12). \r\nReason: \"Timeout error.\" (Code=100. "
                             "Source=Tormel.)"));
    EXPECT_EQ(f.window.log[0].status, mpError);
    EXPECT_EQ(f.client->RunningCommand.load(), 0u);

    EXPECT_EQ(f.window.armed, 0); // logged on: the log-on handler stays as it is

    // No attempts allowed and no log-on: the job has to finish without sending anything.
    ClientFixture none(0);
    none.transport.logged = false;
    // A value other than zero is planted so that the reset to 0 checked below can be told from a
    // field that was never touched.
    none.client->RunningCommand = 9;
    auto idle = none.client->NewReportJob(request(), {}, 0, 0);
    none.run(*idle);
    EXPECT_TRUE(none.transport.sent.empty());
    EXPECT_EQ(none.client->RunningCommand.load(), 0u);
    EXPECT_EQ(none.window.armed, 1); // logged off: resumes on the next log-on
}

TEST(StatSender, FailureLinesAndFormattedServerTexts)
{
    ClientFixture f;
    // A message that begins as RTF is logged exactly as it came, with no introduction, reason or
    // code around it. The plain "busy" below is wrapped in the usual sentence instead.
    f.transport.script["get_list_catrep"] = {aborted(5, QStringLiteral("{\\RTF1 refused}"))};
    auto job = f.client->NewCatalogueJob({});
    f.run(*job);
    ASSERT_EQ(f.window.log.size(), 1u);
    EXPECT_EQ(f.window.log[0].text, QStringLiteral("{\\RTF1 refused}"));

    ClientFixture g;
    g.transport.script["get_list_catrep"] = {aborted(9, QStringLiteral("busy"))};
    auto other = g.client->NewCatalogueJob({});
    g.run(*other);
    ASSERT_EQ(g.window.log.size(), 1u);
    // An aborted command has no Source part in its line; the thrown service error in the time-out
    // test does have one.
    EXPECT_EQ(g.window.log[0].text, QStringLiteral("Cannot load the list of categories and reports. Please, exit "
                                                   "Vistrel and try again. \r\nReason: \"busy\" (Code=9.)"));
}

TEST(StatPasswords, CheckAsksOnceSealsTheCacheAndResends)
{
    ClientFixture f(3, true);
    // The first answer asks for a password check, the second is the report for the repeated
    // command. check_master has no script, so it gets the default success and the password counts
    // as accepted.
    f.transport.script["get_stat"] = {complete({"check=1"}), complete({"statistic_html_table_data=" + kRequestRows})};
    f.window.dialog = {{true, "p&w", true}};
    auto job = f.client->NewReportJob(request(), {}, 0, 0);
    f.run(*job);
    EXPECT_EQ(f.transport.commands(), (QStringList{"get_stat", "check_master", "get_stat"}));
    EXPECT_EQ(f.transport.sent[1].options, QStringLiteral("&id_res=5&b=b&master=p%26w"));
    EXPECT_TRUE(f.transport.sent[1].secure);
    EXPECT_EQ(f.window.dialogs, 1);
    ASSERT_EQ(f.window.reportResults.size(), 1u);
    EXPECT_TRUE(f.window.reportResults[0].first);

    // The cache file: owner only, and neither the password nor its hex form in it.
    const QString file = f.root() + "LastSetups/PwsCache.dat";
    // Tests the read and write bits of group and others; the masked result must be the empty set
    // for both the cache and its key file.
    const auto others = QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    EXPECT_EQ(QFile::permissions(file) & others, QFileDevice::Permissions());
    EXPECT_EQ(QFile::permissions(f.root() + "LastSetups/PwsCache.key") & others, QFileDevice::Permissions());
    QFile cache(file);
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QByteArray bytes = cache.readAll();
    EXPECT_FALSE(bytes.contains("p&w"));
    EXPECT_FALSE(bytes.contains(QByteArray("p&w").toHex()));
    // The dumps never hold the password either.
    for (const QString &name : QDir(f.core.path() + "/Debug/Stat").entryList(QDir::Files)) {
        QFile d(f.core.path() + "/Debug/Stat/" + name);
        ASSERT_TRUE(d.open(QIODevice::ReadOnly));
        // The search is for the encoded form, since p&w travels in the options as p%26w.
        EXPECT_FALSE(d.readAll().contains("p%26w")) << name.toStdString();
    }

    // A later check takes the remembered password without a dialog.
    f.transport.sent.clear();
    // The script is replaced because the last reply, the report, would otherwise repeat and no
    // check would be asked for. The dialog count is not reset, so a value still at 1 proves that
    // no second dialog appeared.
    f.transport.script["get_stat"] = {complete({"check=1"}), complete({"data_empty_reason=1"})};
    auto again = f.client->NewReportJob(request(), {}, 0, 0);
    f.run(*again);
    EXPECT_EQ(f.window.dialogs, 1);
    EXPECT_EQ(f.transport.commands(), (QStringList{"get_stat", "check_master", "get_stat"}));
}

TEST(StatPasswords, RefusedPasswordIsForgottenAndAskedAgainUntilCancel)
{
    ClientFixture f;
    f.transport.script["get_stat"] = {complete({"check=2"})};
    // This failure is not retried with the same password: two passwords give exactly two
    // check_master commands, each followed by an error box and a new dialog.
    f.transport.script["check_master"] = {failure(2102, QStringLiteral("Wrong password."))};
    // The first answer asks to save the password, and the cache must still hold nothing for site 5
    // at the end. The third answer cancels, so the report command is not sent again.
    f.window.dialog = {{true, "one", true}, {true, "two", false}, {false, {}, false}};
    auto job = f.client->NewReportJob(request(), {}, 0, 0);
    f.run(*job);
    EXPECT_EQ(f.window.dialogs, 3);
    EXPECT_EQ(f.transport.commands(), (QStringList{"get_stat", "check_master", "check_master"}));
    EXPECT_EQ(f.transport.sent[1].options, QStringLiteral("&id_res=5&guest=one"));
    EXPECT_EQ(f.window.errorBoxes, (QStringList{"Wrong password.", "Wrong password."}));
    EXPECT_TRUE(f.window.log.empty()); // a cancelled dialog ends the command without a line
    QString remembered;
    EXPECT_FALSE(f.client->Passwords().Find(5, remembered));
}

TEST(StatPasswords, CheckDuringStopIsAnOrdinaryAnswer)
{
    ClientFixture f;
    // During a stop the check=1 key is passed over: no dialog opens, and the single get_stat is
    // neither followed by a check nor repeated.
    f.client->StopRequested = true;
    f.transport.script["get_stat"] = {complete({"check=1", "data_empty_reason=1"})};
    auto job = f.client->NewReportJob(request(), {}, 0, 0);
    f.run(*job);
    EXPECT_EQ(f.window.dialogs, 0);
    EXPECT_EQ(f.transport.commands(), QStringList{"get_stat"});
}

TEST(StatPasswords, SealedEntriesOpenOnlyWithTheirKey)
{
    QTemporaryDir dir;
    TPasswordCache a(dir.filePath("a")), b(dir.filePath("b"));
    a.Load();
    b.Load();
    const QString sealed = a.Seal(QStringLiteral("secret"));
    QString out;
    EXPECT_TRUE(a.Open(sealed, out));
    EXPECT_EQ(out, QStringLiteral("secret"));
    b.Seal(QStringLiteral("x")); // makes b's own key
    EXPECT_FALSE(b.Open(sealed, out));
    QString tampered = sealed;
    // Swapping A for B, or anything else for A, guarantees that the character really changes,
    // whatever the sealed text happens to contain.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == u'A' ? u'B' : u'A';
    EXPECT_FALSE(a.Open(tampered, out));
    EXPECT_FALSE(a.Open(QStringLiteral("736563726574"), out)); // an old plain-hex entry
}

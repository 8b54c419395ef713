/*
 * Drives the statistics client through scripted service answers and checks what it sends back,
 * what it keeps in its tables and which files it leaves on disk. Most tests start from a loaded
 * catalogue, then run a report job whose answer carries a notice; the client reacts with further
 * commands, which the fake transport records in order. Scripts must be in place before the job
 * runs, because the follow-up commands are answered during that run. Expected files are read back
 * from disk, apart from the tables the client holds in memory.
 */
#include "StatFakes.h"

#include "tools/statistics/engine/ReportCache.h"
#include "tools/statistics/engine/StatTables.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <functional>

using namespace zb::stat;
using namespace zb::stat::testing;

namespace {

// Pastes both parts in unescaped, so callers must pass well-formed XML. Empty Rows give a table
// that has fields but no records.
QString packet(const QString &Fields, const QString &Rows)
{
    return "<DATAPACKET><METADATA><FIELDS>" + Fields + "</FIELDS></METADATA><ROWDATA>" + Rows
           + "</ROWDATA></DATAPACKET>";
}
// Categories are keyed by an integer, reports by a string code, which keeps the leading zeros of
// "005" and "007".
const QString kCategoryFields = QStringLiteral("<FIELD attrname=\"id_category\" fieldtype=\"i4\"/>"
                                               "<FIELD attrname=\"name\" fieldtype=\"string\" width=\"50\"/>");
const QString kReportFields = QStringLiteral("<FIELD attrname=\"code\" fieldtype=\"string\" width=\"20\"/>"
                                             "<FIELD attrname=\"name\" fieldtype=\"string\" width=\"50\"/>");

// A client with a loaded catalogue of revision 41: categories 1 and 2,
// reports and report parameters 005 and 007.
struct CatalogueFixture : ClientFixture
{
    CatalogueFixture()
    {
        // The same packet serves as list_reports_local, stored in report.dat, and as list_reports,
        // stored in RepParam.dat. Both files therefore start with the same codes, and a test can
        // tell which of them a later change touched.
        const QString reports = packet(kReportFields, "<ROW code=\"005\" name=\"Entry\"/><ROW code=\"007\" name=\"Exit\"/>");
        transport.script["get_list_catrep"] = {complete(
            {"list_categories_local="
                 + packet(kCategoryFields, "<ROW id_category=\"1\" name=\"A\"/><ROW id_category=\"2\" name=\"B\"/>"),
             "list_reports_local=" + reports, "list_reports=" + reports, "stdb_rev=41"})};
        auto job = client->NewCatalogueJob({});
        run(*job);
        // ASSERT macros return from the function and so cannot be used in a constructor; a failed
        // load is reported, but the test goes on.
        EXPECT_TRUE(client->LoadCatalogue());
        // Forgets the catalogue request, so that the recorded exchange of a test begins with its
        // own get_stat.
        transport.sent.clear();
    }
    // Runs a report job whose answer carries these lines.
    void answerWith(const QStringList &Lines)
    {
        // The report is only the carrier of the lines. Its fields still show up in the get_stat
        // options: site 5, 17 March 2004, report 1, period day and visits give
        // "&id_site=5&date_day=17&date_month=3&date_year=2004&id_report=1&period=day&report_type=visit".
        transport.script["get_stat"] = {complete(Lines)};
        TReqReport r;
        r.SiteId = 5;
        r.ReportCode = QStringLiteral("1");
        r.Date = QDate(2004, 3, 17);
        r.Period = kPeriodDay;
        r.Visitors = kCountVisits;
        auto job = client->NewReportJob(r, {}, 0, 0);
        run(*job);
    }
    // Loads the file afresh and returns its first column in stored order, so the result shows what
    // was written and not what the client has in memory.
    QStringList codes(const QString &File)
    {
        zb::dataset::DataSet t;
        EXPECT_TRUE(LoadTableFile(t, root() + File));
        QStringList out;
        for (t.First(); !t.Eof(); t.Next())
            out << t.Fields(0)->AsString();
        return out;
    }
    // Command and options of each recorded request, in sending order, in a form that compares with
    // one EXPECT_EQ.
    std::vector<std::pair<QString, QString>> exchange() const
    {
        std::vector<std::pair<QString, QString>> out;
        for (const Sent &s : transport.sent)
            out.emplace_back(s.command, s.options);
        return out;
    }
};

using Exchange = std::vector<std::pair<QString, QString>>;

} // namespace

// A catalogue is whole with its revision or not at all: an empty "stdb_rev"
// or a damaged table removes every catalogue file, valid ones included.
TEST(StatCatalogue, AnEmptyRevisionOrABadTableDeletesEveryCatalogueFile)
{
    const QStringList files{"category.dat", "report.dat", "RepParam.dat", "stdb_rev"};
    struct Case
    {
        const char *name;
        // Root is joined to the file names as it is, so it must end with a separator. An ASSERT
        // inside leaves only the lambda, not the test.
        std::function<void(const QString &Root)> spoil;
    } cases[] = {
        {"empty revision", [](const QString &Root) {
             // Truncating leaves an existing file of zero length, a different case from the
             // missing file below.
             QFile f(Root + "stdb_rev");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
         }},
        {"no revision", [](const QString &Root) { QFile::remove(Root + "stdb_rev"); }},
        {"damaged reports", [](const QString &Root) {
             QFile f(Root + "report.dat");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write("not a table");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own fixture, as the failed load deletes the files the next case
        // would spoil.
        CatalogueFixture f;
        ASSERT_EQ(f.client->CatalogueRevision(), QStringLiteral("41"));
        c.spoil(f.root());
        EXPECT_FALSE(f.client->LoadCatalogue());
        EXPECT_TRUE(f.client->CatalogueRevision().isEmpty());
        EXPECT_FALSE(f.client->CategoryTable().Active());
        for (const QString &file : files)
            EXPECT_FALSE(QFile::exists(f.root() + file)) << file.toStdString();
    }
    // Whole: all four stay.
    CatalogueFixture f;
    // The fixture has loaded these files once already; a second load must neither fail nor remove
    // them.
    EXPECT_TRUE(f.client->LoadCatalogue());
    for (const QString &file : files)
        EXPECT_TRUE(QFile::exists(f.root() + file)) << file.toStdString();
}

TEST(StatNotices, DeletionsConfirmedThenChangesFetchedAndMerged)
{
    CatalogueFixture f;
    // Set before the notice arrives, because the client asks for the changed reports while the
    // report job is still running.
    f.transport.script["list_reports_local"] = {
        complete({"list_reports_local=" + packet(kReportFields, "<ROW code=\"007\" name=\"Exit pages\" extra=\"x\"/>"),
                  "IDsConfirm=007"})};
    // In "d005,007" the d marks a deletion and the bare code a change: 005 is removed and
    // confirmed first, then 007 is requested, merged and confirmed. The quotes keep the comma
    // inside one entry.
    f.answerWith({"PluginMessage=\"list_reports_local=d005,007\""});
    EXPECT_EQ(f.exchange(), (Exchange{{"get_stat", "&id_site=5&date_day=17&date_month=3&date_year=2004&id_report=1"
                                                   "&period=day&report_type=visit&representation=usual&stpv=7.0.0.1"},
                                      {"confirm", "&data=list_reports_local&ids=d005"},
                                      {"list_reports_local", "&ids=007"},
                                      {"confirm", "&data=list_reports_local&ids=007"}}));
    EXPECT_EQ(f.codes("report.dat"), QStringList{"007"});
    // The answer replaces the row with the same code instead of adding a second one, so one record
    // is left, under its new name.
    EXPECT_EQ(f.client->ReportTable().RecordCount(), 1);
    f.client->ReportTable().First();
    EXPECT_EQ(f.client->ReportTable().FieldByName("name")->AsString(), QStringLiteral("Exit pages"));
    EXPECT_EQ(f.client->ReportTable().FindField("extra"), nullptr); // a field the table lacks is dropped
    EXPECT_EQ(f.window.reloads, 2);                                   // once per confirm answer
    EXPECT_EQ(f.codes("RepParam.dat"), (QStringList{"005", "007"}));  // other lists untouched
}

TEST(StatNotices, OnlyTheFirstListIsActedOnAndUnknownNamesAreReported)
{
    CatalogueFixture f;
    // The category deletion comes first and is carried out; the report deletion after it is
    // neither applied nor confirmed, so report.dat keeps 005. The unknown foo and bar go out
    // together in one unsupp command, ahead of the confirm.
    f.answerWith({"PluginMessage=foo=1,\"list_categories_local=d2\",\"list_reports_local=d005\",bar=2"});
    EXPECT_EQ(f.exchange(), (Exchange{{"get_stat", f.transport.sent[0].options},
                                      {"unsupp", "&data=foo,bar"},
                                      {"confirm", "&data=list_categories_local&ids=d2"}}));
    EXPECT_EQ(f.codes("category.dat"), QStringList{"1"});
    EXPECT_EQ(f.codes("report.dat"), (QStringList{"005", "007"}));
}

TEST(StatNotices, RevisionConfirmedOnlyWhenTheFileChanged)
{
    // The fixture holds revision 41. A reply of 41 leaves it as it was and nothing is confirmed; a
    // reply of 42 changes it and is confirmed. The request asks for 42 both times, the number in
    // the notice.
    const struct
    {
        const char *reply;
        bool confirm;
    } cases[] = {{"stdb_rev=41", false}, {"stdb_rev=42", true}};
    for (const auto &c : cases) {
        CatalogueFixture f;
        f.transport.script["stdb_rev"] = {complete({c.reply})};
        f.answerWith({"PluginMessage=stdb_rev=42"});
        Exchange expected{{"get_stat", f.transport.sent[0].options}, {"stdb_rev", "&ids=42"}};
        if (c.confirm)
            expected.push_back({"confirm", "&data=stdb_rev&ids=42"});
        EXPECT_EQ(f.exchange(), expected) << c.reply;
    }
}

TEST(StatNotices, SiteStateEntryForgetsTheStateAndConfirms)
{
    CatalogueFixture f;
    // Makes the state known first, so that its loss below can only come from the notice.
    f.client->ApplySiteState({true, 1, 0}, 0);
    ASSERT_TRUE(f.client->SiteStateKnown());
    f.answerWith({"PluginMessage=" + kStatClassIdText + "=17"});
    EXPECT_FALSE(f.client->SiteStateKnown());
    EXPECT_EQ(f.window.forgotten, 1);
    // Just get_stat and the confirm: the entry does not make the client fetch the new state. The
    // size is asserted because the lines below index the list.
    ASSERT_EQ(f.transport.sent.size(), 2u);
    EXPECT_EQ(f.transport.sent[1].command, QStringLiteral("confirm"));
    EXPECT_EQ(f.transport.sent[1].options, "&data=" + kStatClassIdText + "&ids=17");
}

TEST(StatMerges, RevisionAnswerMergesDeletesAndPurges)
{
    CatalogueFixture f;
    // A cached report of code 007 for a site and a page group.
    TReqReport r;
    // Site 9 differs from site 5, whose report brings the notice, so the purge goes by report code
    // and not by the current site. Site, bracketed page group and code form the folder
    // Partial/9/[2]/007.
    r.SiteId = 9;
    r.ReportCode = QStringLiteral("007");
    r.PageGroup = QStringLiteral("2");
    r.Date = QDate(2004, 1, 1);
    r.Period = kPeriodDay;
    r.Visitors = kCountViews;
    StoreReport(f.root(), r, 0,
                {{"statistic_html_table_data", packet("<FIELD attrname=\"a\" fieldtype=\"i4\"/>", "<ROW a=\"1\"/>")}},
                0, 0, 0, QDateTime::currentDateTime());
    ASSERT_TRUE(QDir(f.root() + "Partial/9/[2]/007").exists());

    // One answer mixes three actions: category 3 is added, the parameters of 007 are merged into
    // RepParam.dat, and 005 is deleted from report.dat only, so RepParam.dat still lists it.
    f.transport.script["stdb_rev"] = {complete(
        {"list_categories_local=" + packet(kCategoryFields, "<ROW id_category=\"3\" name=\"C\"/>"),
         "list_reports=" + packet(kReportFields, "<ROW code=\"007\" name=\"Exit 2\"/>"),
         "list_reports_local_delete=005", "stdb_rev=43"})};
    f.answerWith({"PluginMessage=stdb_rev=43"});
    EXPECT_EQ(f.codes("category.dat"), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(f.codes("report.dat"), QStringList{"007"});
    EXPECT_EQ(f.codes("RepParam.dat"), (QStringList{"005", "007"}));
    EXPECT_FALSE(QDir(f.root() + "Partial/9/[2]/007").exists()); // purged with its parameters' merge
    EXPECT_EQ(f.transport.sent.back().options, QStringLiteral("&data=stdb_rev&ids=43"));
}

TEST(StatMerges, EmptyPacketOrClosedTableWritesNothing)
{
    CatalogueFixture f;
    const QString file = f.root() + "category.dat";
    // Removed first, so that its presence afterwards would prove that a merge wrote it.
    QFile::remove(file);
    const QStringList empty = {"list_categories_local=" + packet(kCategoryFields, {})};
    f.client->MergeAnswerPacket(empty, f.client->CategoryTable(), false, file, "id_category", "list_categories_local");
    f.client->MergeAnswerPacket({"list_categories_local="}, f.client->CategoryTable(), false, file, "id_category",
                                "list_categories_local");
    // Never opened, so even a packet with a valid row must not reach the file.
    zb::dataset::DataSet closed;
    f.client->MergeAnswerPacket({"list_categories_local=" + packet(kCategoryFields, "<ROW id_category=\"1\"/>")},
                                closed, false, file, "id_category", "list_categories_local");
    EXPECT_FALSE(QFile::exists(file));
    // The last line of a key wins.
    f.client->MergeAnswerPacket({"k=" + packet(kCategoryFields, "<ROW id_category=\"1\" name=\"old\"/>"),
                                 "k=" + packet(kCategoryFields, "<ROW id_category=\"1\" name=\"new\"/>")},
                                f.client->CategoryTable(), false, file, "id_category", "k");
    // Category 1 is updated in place, so the two categories of the fixture remain two.
    EXPECT_EQ(f.client->CategoryTable().RecordCount(), 2);
    ASSERT_TRUE(f.client->CategoryTable().Locate("id_category", 1));
    EXPECT_EQ(f.client->CategoryTable().FieldByName("name")->AsString(), QStringLiteral("new"));
}

TEST(StatAnswers, MessagesPageGroupBroadcastAndCancelledJobs)
{
    CatalogueFixture f;
    f.transport.script["get_stat"] = {
        {Reply::Complete,
         {"SessionStatus=7", "ServerMessage=\"pgroups=1\"", "StatWarningMessage=careful", "StatHintMessage=hint",
          "data_empty_reason=1"},
         0,
         {}}};
    TReqReport r;
    r.ReportCode = QStringLiteral("1");
    r.Date = QDate(2004, 3, 17);
    auto job = f.client->NewReportJob(r, {}, 0, 0);
    f.run(*job);
    // Only the warning and the hint reach the log, in the order of the answer; the server message
    // is not logged.
    ASSERT_EQ(f.window.log.size(), 2u);
    EXPECT_EQ(f.window.log[0].text, QStringLiteral("careful"));
    EXPECT_EQ(f.window.log[0].status, mpWarning);
    EXPECT_EQ(f.window.log[1].status, mpHint);
    // The pgroups message makes the client broadcast the whole answer as one comma-separated text.
    // A line that contains quotes is wrapped in quotes and its own are doubled:
    // ServerMessage="pgroups=1" becomes "ServerMessage=""pgroups=1""".
    ASSERT_EQ(f.transport.sent.size(), 2u);
    EXPECT_EQ(f.transport.sent[1].command, QStringLiteral("tm:broadcast"));
    EXPECT_EQ(f.transport.sent[1].options,
              QStringLiteral("SessionStatus=7,\"ServerMessage=\"\"pgroups=1\"\"\",StatWarningMessage=careful,"
                             "StatHintMessage=hint,data_empty_reason=1"));

    // A report answer for a job the service reported cancelled is not handed to it.
    auto cancelled = f.client->NewReportJob(r, {}, 0, 0);
    ScriptedTransport::Session session(f.transport, *f.client);
    // The tag ties the session to its job. The answer is then delivered by a direct call, since
    // the job is never run here.
    session.Tag = cancelled.get();
    cancelled->Stopped = true;
    f.client->CommandComplete(session, "get_stat", {"statistic_html_table_data=" + packet(kCategoryFields, {})});
    EXPECT_FALSE(cancelled->HasData);
}

TEST(StatAnswers, LockAndStopOfTheCommandInFlight)
{
    // Uses the bare fixture, because the catalogue request itself is the one refused.
    ClientFixture f;
    f.transport.script["get_list_catrep"] = {aborted(103, QStringLiteral("Locked for maintenance"))};
    auto job = f.client->NewCatalogueJob({});
    f.run(*job);
    EXPECT_TRUE(f.client->Locked());
    EXPECT_EQ(f.client->LockMessage(), QStringLiteral("Locked for maintenance"));
    // The lock text is kept in LockMessage and does not also appear in the log.
    EXPECT_TRUE(f.window.log.empty());
    // No command is really running, so the handle is set by hand. The first stop aborts 77 and
    // must clear it, or the second stop would abort it again.
    f.client->RunningCommand = 77;
    f.client->StopCommand();
    EXPECT_EQ(f.transport.aborted, std::vector<std::uintptr_t>{77});
    EXPECT_TRUE(f.client->StopRequested);
    f.client->StopCommand(); // nothing in flight: no second abort
    EXPECT_EQ(f.transport.aborted.size(), 1u);
}

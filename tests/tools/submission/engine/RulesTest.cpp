/*
 * Tests the rules that decide which pages an engine may be sent and when, from the engine's rule
 * text and stored overrides to the run plan and the texts of the list rows. The fixture joins an
 * engine table, an ini store and a submission history to one rules object whose clock the test
 * controls. A test adds its engines first, then writes attempts at chosen distances from a fixed
 * moment, then asks for allowances, verdicts, plans or rows. These answers must agree, because
 * they draw on the same history and stored rules. The last test plays a month of runs and checks
 * the daily limit over sliding 24-hour windows.
 */
#include "tools/submission/engine/SubmitRules.h"

#include "platform/text/DateTime.h"
#include "platform/text/Format.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// Times are counted in days, so the fraction .5 is noon and adding 1 moves exactly 24 hours on.
// Starting at noon keeps a day's window from coinciding with a calendar day.
constexpr TDateTime kStart = 46000.5;
constexpr TDateTime kHour = 1.0 / 24;
// Has no trailing slash, while the page paths begin with one, so kSite + page gives a full address
// with a single slash between them.
const QString kSite = QStringLiteral("http://www.site.test");

class RulesFixture : public ::testing::Test
{
protected:
    // The rules object is built from engines, ini and history, so those members must stay declared
    // before it.
    RulesFixture() : rules(engines, ini, history)
    {
        rules.SiteUrl = kSite;
        // The clock is read at each call, so a test moves the rules' idea of the present by
        // assigning to clock.
        rules.Now = [this] { return clock; };
    }
    void addEngine(const QString &name, const QString &regRules)
    {
        // The kSub constants number the columns from 1 and Values is indexed from 0, hence the -
        // 1. The rule text is stored unparsed, so a malformed one can be added here and shows its
        // effect only when the rules are read.
        TSubData d;
        d.Values[kSubSEName - 1] = name;
        d.Values[kSubRegRules - 1] = regRules;
        d.Values[kSubPriority - 1] = 0;
        engines.Add(d);
    }
    // Records an attempt of the engine on the page (a path) at the time.
    void record(const QString &engine, const QString &page, bool ok, TDateTime at)
    {
        history.Write(engine, 1, QString(), ok, kSite + page, at);
    }
    // Gives the paths planned for one engine in plan order. It cuts off as many characters as
    // kSite has, so it suits only plans made while SiteUrl is kSite.
    QStringList planned(const TRunPlan &plan, const QString &engine)
    {
        QStringList urls;
        for (const TScheduledJob &j : plan.Jobs)
            if (j.Engine == engine)
                urls.append(j.PageUrl.mid(kSite.size()));
        return urls;
    }

    TCliDatabase engines;
    TRegisterIni ini;
    TSubmitHistory history;
    TSubmitRules rules;
    TDateTime clock = kStart;
    // The order matters: when the allowance is smaller than the number of eligible pages, the
    // expected plans take the earliest ones in this list.
    const QStringList pages{QStringLiteral("/"), QStringLiteral("/a.html"), QStringLiteral("/b.html"),
                            QStringLiteral("/c.html")};
};

TEST(SubmitRulesText, SiteKeyAndRegRules)
{
    // The key drops colons, slashes, dots, backslashes, tildes, spaces and tabs but keeps the
    // hyphen. Addresses that differ only in dropped characters therefore get the same key, as the
    // next line shows.
    EXPECT_EQ(SiteKey(QStringLiteral("http://www.a-b.test:8080/x\\y~z q\t")), QStringLiteral("httpwwwa-btest8080xyzq"));
    EXPECT_EQ(SiteKey(QStringLiteral("http://a.b/")), SiteKey(QStringLiteral("http//ab")));
    EXPECT_EQ(ParseRegRulesText(QStringLiteral("5,0,14,0,0,0,0,0,0"))[0], 5);
    EXPECT_EQ(ParseRegRulesText(QStringLiteral("5,0,-1,0,0,0,0,0,0"))[2], -1);
    // A text with too few fields, or an empty one, gives the default rules without an error. A
    // text of full length with a field that is no number throws instead, so callers have to handle
    // both outcomes.
    EXPECT_EQ(ParseRegRulesText(QStringLiteral("5,0,14")), TRegRules{});
    EXPECT_EQ(ParseRegRulesText(QString()), TRegRules{});
    EXPECT_THROW(ParseRegRulesText(QStringLiteral("5,x,14,0,0,0,0,0,0")), zb::platform::ConvertError);
    EXPECT_TRUE(IsDemoProject(QStringLiteral("4")));
    EXPECT_FALSE(IsDemoProject(QStringLiteral("1")));
}

TEST_F(RulesFixture, DefaultsComeFromRegRulesAndStoredRulesWin)
{
    // The first number is the pages per day and the third the days before a page may go again. A
    // first number of 1 turns the main-page-only rule on by default, and a negative third number
    // turns resubmission off.
    addEngine(QStringLiteral("Five"), QStringLiteral("5,0,14,0,0,0,0,0,0"));
    addEngine(QStringLiteral("One"), QStringLiteral("1,0,-1,0,0,0,0,0,0"));
    addEngine(QStringLiteral("Bad"), QStringLiteral("1,2"));
    EXPECT_FALSE(rules.ReadRule(QStringLiteral("Five"), kRuleOnlyMain));
    EXPECT_TRUE(rules.ReadRule(QStringLiteral("Five"), kRuleCanResubmit));
    EXPECT_TRUE(rules.ReadRule(QStringLiteral("One"), kRuleOnlyMain));
    EXPECT_FALSE(rules.ReadRule(QStringLiteral("One"), kRuleCanResubmit));
    // Two fields are too few, so the defaults with zeros apply: 0 pages a day still means main
    // page only, and a period of 0, not being negative, still permits resubmission.
    EXPECT_TRUE(rules.ReadRule(QStringLiteral("Bad"), kRuleOnlyMain));
    EXPECT_TRUE(rules.ReadRule(QStringLiteral("Bad"), kRuleCanResubmit));
    EXPECT_EQ(rules.MaxVal(QStringLiteral("Bad")), 0);
    // A rule name that is not known reads as false.
    EXPECT_FALSE(rules.ReadRule(QStringLiteral("Five"), QStringLiteral("Other")));
    EXPECT_EQ(rules.MaxVal(QStringLiteral("Five")), 5);
    EXPECT_EQ(rules.ResubmitVal(QStringLiteral("Five")), 14);
    rules.SetMaxVal(QStringLiteral("Five"), 2);
    // A stored 0 must win over the 14 of the rule text, so zero cannot serve as the sign that
    // nothing is stored.
    rules.SetResubmitVal(QStringLiteral("Five"), 0);
    EXPECT_EQ(rules.MaxVal(QStringLiteral("Five")), 2);
    EXPECT_EQ(rules.ResubmitVal(QStringLiteral("Five")), 0);

    // A path with "=" shares the rule of the path without it.
    EXPECT_TRUE(rules.PageChecked(QStringLiteral("Five"), QStringLiteral("/p?a=1")));
    rules.SetPageChecked(QStringLiteral("Five"), QStringLiteral("/p?a=1"), false);
    EXPECT_FALSE(rules.PageChecked(QStringLiteral("Five"), QStringLiteral("/p?a1")));
    // Sites that differ only in removed characters share their sections.
    rules.SiteUrl = QStringLiteral("http://wwwsite.test");
    EXPECT_EQ(rules.MaxVal(QStringLiteral("Five")), 2);
}

TEST_F(RulesFixture, ASubmissionWithinADayCountsAgainstTodaysAllowance)
{
    addEngine(QStringLiteral("E"), QStringLiteral("2,0,30,0,0,0,0,0,0"));
    record(QStringLiteral("E"), QStringLiteral("/a.html"), true, kStart - 23 * kHour);
    EXPECT_EQ(rules.DailyAllowance(QStringLiteral("E"), kStart), 1);
    // One place is left of two. /a.html went 23 hours ago and is inside its 30 days, so the place
    // falls to the first eligible page, the root.
    EXPECT_EQ(planned(rules.ScheduleRun({QStringLiteral("E")}, pages, kStart), QStringLiteral("E")),
              QStringList{QStringLiteral("/")});
    // This write is for the same engine and page, so it takes the place of the 23-hour attempt in
    // the count even though its date is older. Nothing is then left within the day and the
    // allowance returns to 2.
    record(QStringLiteral("E"), QStringLiteral("/a.html"), true, kStart - 25 * kHour);
    EXPECT_EQ(rules.DailyAllowance(QStringLiteral("E"), kStart), 2);
    // A failed attempt of the day was received too: it counts.
    record(QStringLiteral("E"), QStringLiteral("/b.html"), false, kStart - 2 * kHour);
    EXPECT_EQ(rules.DailyAllowance(QStringLiteral("E"), kStart), 1);
}

// The day's count is the engine's history for the site, not the page list:
// pages deleted from the list, or never in it, count all the same.
TEST_F(RulesFixture, TheDaysCountIsTheSitesHistoryWhateverTheListHolds)
{
    addEngine(QStringLiteral("E"), QStringLiteral("3,0,30,0,0,0,0,0,0"));
    addEngine(QStringLiteral("F"), QStringLiteral("3,0,30,0,0,0,0,0,0"));
    // The counts are cumulative, so the order of the rows matters. A row that repeats the count of
    // the row before it is an attempt that must not be counted for E.
    struct
    {
        const char *engine;
        const char *url;  // a full address
        bool ok;
        double hoursBefore;
        int dayCountAfter;  // E's count at kStart once recorded
    } cases[] = {
        {"E", "http://www.site.test/gone.html", true, 3, 1},      // no longer listed
        {"E", "HTTP://WWW.SITE.TEST/Other.html", false, 1, 2},    // letter case of the address
        {"e", "http://www.site.test/third.html", true, 2, 3},     // letter case of the name
        {"E", "http://www.site.test2/x.html", true, 1, 3},        // another site that starts alike
        {"E", "http://www.site.test", true, 1, 3},                // no page of the site
        {"F", "http://www.site.test/a.html", true, 1, 3},         // another engine
        {"E", "http://www.site.test/old.html", true, 24.5, 3},    // more than a day before
        {"E", "http://www.site.test/late.html", true, -0.5, 4},   // clock set back: still the day's
    };
    for (const auto &c : cases) {
        // The addresses are written in full, without record(), because several lie outside kSite
        // or spell it differently. A negative hoursBefore puts the attempt after kStart.
        history.Write(QLatin1String(c.engine), 1, QString(), c.ok, QLatin1String(c.url), kStart - c.hoursBefore * kHour);
        EXPECT_EQ(rules.DayCount(QStringLiteral("E"), kStart), c.dayCountAfter) << c.url;
    }
    // Four attempts against a limit of 3 give 0, not -1: the allowance does not go below zero.
    EXPECT_EQ(rules.DailyAllowance(QStringLiteral("E"), kStart), 0);
    EXPECT_TRUE(rules.ScheduleRun({QStringLiteral("E")}, pages, kStart).Jobs.isEmpty());
    // A deleted record was received by the engine: it still counts.
    history.MarkDeleted(QStringLiteral("E"), QStringLiteral("http://www.site.test/gone.html"));
    EXPECT_EQ(rules.DayCount(QStringLiteral("E"), kStart), 4);
    // The engine's row says so too.
    clock = kStart;
    // EngineRow takes no time argument and works from the rules' clock. F has one attempt of the
    // day, on /a.html, so 3 - 1 = 2 of its three remaining pages are ready.
    EXPECT_EQ(rules.EngineRow(QStringLiteral("E"), pages).Ready, 0);
    EXPECT_EQ(rules.EngineRow(QStringLiteral("F"), pages).Ready, 2);
}

// A page goes to an engine once a day at most, whatever it answered: a page
// refused a minute ago is not sent again at the next Submit.
TEST_F(RulesFixture, AFailedPageWaitsADayBeforeItGoesAgain)
{
    // Nine pages a day leave room for both attempts, so a refusal below comes from the page's own
    // history and not from the daily limit.
    addEngine(QStringLiteral("E"), QStringLiteral("9,0,0,0,0,0,0,0,0"));
    for (bool resubmit : {true, false}) {
        rules.WriteRule(QStringLiteral("E"), kRuleCanResubmit, resubmit);
        record(QStringLiteral("E"), QStringLiteral("/a.html"), false, kStart - 1 * kHour);
        record(QStringLiteral("E"), QStringLiteral("/b.html"), true, kStart - 1 * kHour);
        EXPECT_FALSE(rules.MaySubmitPage(QStringLiteral("E"), kSite + QStringLiteral("/a.html"), kStart));
        EXPECT_FALSE(rules.MaySubmitPage(QStringLiteral("E"), kSite + QStringLiteral("/b.html"), kStart));
        // The attempts were made an hour before kStart, so at kStart + 1.01 they are about 1.05
        // days old and the one-day wait is over. A failed page may then go again under either
        // setting of the resubmission rule.
        EXPECT_TRUE(rules.MaySubmitPage(QStringLiteral("E"), kSite + QStringLiteral("/a.html"), kStart + 1.01));
        // Period 0 with resubmission: the next day; without: never.
        EXPECT_EQ(rules.MaySubmitPage(QStringLiteral("E"), kSite + QStringLiteral("/b.html"), kStart + 1.01), resubmit);
    }
}

TEST_F(RulesFixture, AResubmissionPeriodBlocksUntilItHasPassed)
{
    addEngine(QStringLiteral("E"), QStringLiteral("9,0,7,0,0,0,0,0,0"));
    // The three attempts sit around the limits. Six days is short of the period of 7, exactly 7
    // days is enough, and a failed page ignores the period and needs only its one day, which 1.5
    // days exceeds.
    record(QStringLiteral("E"), QStringLiteral("/a.html"), true, kStart - 6);
    record(QStringLiteral("E"), QStringLiteral("/b.html"), true, kStart - 7);
    record(QStringLiteral("E"), QStringLiteral("/c.html"), false, kStart - 1.5);
    EXPECT_FALSE(rules.MaySubmitPage(QStringLiteral("E"), kSite + QStringLiteral("/a.html")));
    EXPECT_TRUE(rules.MaySubmitPage(QStringLiteral("E"), kSite + QStringLiteral("/b.html")));
    EXPECT_TRUE(rules.MaySubmitPage(QStringLiteral("E"), kSite + QStringLiteral("/c.html")));
    EXPECT_EQ(planned(rules.ScheduleRun({QStringLiteral("E")}, pages, kStart), QStringLiteral("E")),
              (QStringList{QStringLiteral("/"), QStringLiteral("/b.html"), QStringLiteral("/c.html")}));
    // A page still inside its period is not pending. Its last result stays readable, and an
    // attempt six days old does not count as one of today.
    const TPageStatus st = rules.PageStatus(QStringLiteral("/a.html"), QStringLiteral("E"));
    EXPECT_FALSE(st.Pending);
    EXPECT_TRUE(st.LastResult);
    EXPECT_FALSE(st.SubmittedToday);
}

TEST_F(RulesFixture, WithoutResubmissionOnlyFailuresGoAgain)
{
    addEngine(QStringLiteral("E"), QStringLiteral("9,0,30,0,0,0,0,0,0"));
    rules.WriteRule(QStringLiteral("E"), kRuleCanResubmit, false);
    // 400 days is far beyond the period of 30, yet the page stays out: with resubmission off, a
    // success is final whatever its age. The failed /b.html returns, and /c.html is held back by
    // its unchecked mark alone.
    record(QStringLiteral("E"), QStringLiteral("/a.html"), true, kStart - 400);
    record(QStringLiteral("E"), QStringLiteral("/b.html"), false, kStart - 3);
    rules.SetPageChecked(QStringLiteral("E"), QStringLiteral("/c.html"), false);
    EXPECT_EQ(planned(rules.ScheduleRun({QStringLiteral("E")}, pages, kStart), QStringLiteral("E")),
              (QStringList{QStringLiteral("/"), QStringLiteral("/b.html")}));
}

TEST_F(RulesFixture, MainPageOnlyQueuesOneJobForTheSiteRoot)
{
    addEngine(QStringLiteral("E"), QStringLiteral("1,0,30,0,0,0,0,0,0"));
    // The x makes the parsing throw while the plan is built. The plan turns that into an error
    // text that starts with the engine's name and goes on to the next engine, which is why the
    // broken one is passed first.
    addEngine(QStringLiteral("Broken"), QStringLiteral("1,0,x,0,0,0,0,0,0"));
    addEngine(QStringLiteral("Zero"), QStringLiteral("1,0,0,0,0,0,0,0,0"));
    // With the main-page rule switched off, all four pages are candidates for this engine, so the
    // single job expected of it shows the daily limit at work and not the main-page rule.
    rules.WriteRule(QStringLiteral("Zero"), kRuleOnlyMain, false);
    const TRunPlan plan = rules.ScheduleRun({QStringLiteral("Broken"), QStringLiteral("E"), QStringLiteral("Zero")},
                                            pages, kStart);
    EXPECT_EQ(planned(plan, QStringLiteral("E")), QStringList{QStringLiteral("/")});
    ASSERT_EQ(plan.Errors.size(), 1);
    EXPECT_EQ(plan.Errors.first(), QStringLiteral("Broken: 'x' is not a valid integer value"));
    // A period of 0 lifts no daily limit: one page a day.
    EXPECT_EQ(planned(plan, QStringLiteral("Zero")), QStringList{QStringLiteral("/")});
}

TEST_F(RulesFixture, RowsCountPendingReadyAndTheLastSubmission)
{
    addEngine(QStringLiteral("E"), QStringLiteral("3,0,7,0,0,0,0,0,0"));
    record(QStringLiteral("E"), QStringLiteral("/a.html"), true, kStart - 2 * kHour);
    record(QStringLiteral("E"), QStringLiteral("/b.html"), false, kStart - 1 * kHour);
    const TEngineRow row = rules.EngineRow(QStringLiteral("E"), pages);
    // /a.html succeeded and is inside its 7 days, which leaves 3 of the 4 pages pending. The
    // failed /b.html is one of them: pending does not mean that the page can go right now.
    EXPECT_EQ(row.Pages, 4);
    EXPECT_EQ(row.Pending, 3);
    // Both attempts of the day count, the failed one too; of the 3 pages a
    // day, 1 is left, and "/" or c.html may take it (b.html failed within
    // the day and waits).
    EXPECT_EQ(row.SubmittedToday, 2);
    EXPECT_EQ(row.Ready, 1);
    // Ready has to equal the number of jobs a run started at the same moment would plan, so a
    // change to either calculation must be carried over to the other.
    EXPECT_EQ(row.Ready, rules.ScheduleRun({QStringLiteral("E")}, pages, kStart).Jobs.size());
    // The last submission is the latest attempt whatever its result, here the failed one of an
    // hour ago.
    EXPECT_DOUBLE_EQ(row.LastDate, kStart - kHour);
    EXPECT_FALSE(row.LastResult);
    // Nothing pending: nothing ready, whatever is left of the day.
    rules.SetPageChecked(QStringLiteral("E"), QStringLiteral("/"), false);
    rules.SetPageChecked(QStringLiteral("E"), QStringLiteral("/c.html"), false);
    // One place of the day is left, but /a.html waits for its period, /b.html for its day, and the
    // other two are unchecked, so no page can use it.
    EXPECT_EQ(rules.EngineRow(QStringLiteral("E"), pages).Ready, 0);
}

TEST_F(RulesFixture, EngineKindsAndSelectionCounters)
{
    // Engines are addressed by their position in EngineKind, so the order of the add calls fixes
    // the indexes used below: Big is 0, Hand is 2 and Fed1 is 3. The mask tmManual makes an engine
    // manual, and a group naming another engine makes it fed by that engine.
    const auto add = [this](const char *name, const char *mask, const char *group) {
        TSubData d;
        d.Values[kSubSEName - 1] = QLatin1String(name);
        d.Values[kSubRegMask - 1] = QLatin1String(mask);
        d.Values[kSubGrName - 1] = QLatin1String(group);
        d.Values[kSubRegRules - 1] = QStringLiteral("5,0,7,0,0,0,0,0,0");
        engines.Add(d);
    };
    add("Big", "?u=\"Url\"", "");
    add("Alone", "?u=\"Url\"", "");
    add("Hand", "tmManual", "");
    for (const char *fed : {"Fed1", "Fed2", "Fed3"})
        add(fed, "?u=\"Url\"", "Big");
    EXPECT_EQ(EngineKind(engines, 0), TEngineKind::Major);
    EXPECT_EQ(EngineKind(engines, 2), TEngineKind::Manual);
    EXPECT_EQ(EngineKind(engines, 3), TEngineKind::Fed);
    TSelectionCounters c = SelectionCounters(engines, {QStringLiteral("Big")});
    EXPECT_EQ(c.SelEngines, 1);
    // Big stands for the three engines it feeds and is not added to them, so the total is 3 and
    // not 4. Alone feeds none and counts as 1 below, while a manual or fed engine in the selection
    // adds to neither counter.
    EXPECT_EQ(c.SelTotal, 3);
    c = SelectionCounters(engines, {QStringLiteral("Alone"), QStringLiteral("Hand"), QStringLiteral("Fed1")});
    EXPECT_EQ(c.SelEngines, 1);
    EXPECT_EQ(c.SelTotal, 1);
    // Neither a manual engine nor a name missing from the table gives a job.
    EXPECT_TRUE(rules.ScheduleRun({QStringLiteral("Hand"), QStringLiteral("Unknown")}, pages, kStart).Jobs.isEmpty());
}

TEST(SubmitRulesText, RowTextsAndOverrideQuestions)
{
    TEngineRow row;
    row.Pages = 4;
    row.Pending = 3;
    row.Ready = 2;
    // The columns are last date, last result, pages, pending and ready. A row without a date shows
    // dashes in the first two, so an engine not yet used does not appear as failed although
    // LastResult is false.
    EXPECT_EQ(EngineRowTexts(row), (QStringList{QStringLiteral("--"), QStringLiteral("--"), QStringLiteral("4"),
                                                QStringLiteral("3"), QStringLiteral("2")}));
    // 3 December tells day and month apart in the text 03/12/2026, and the seconds are not shown.
    row.LastDate = zb::platform::encodeDate(2026, 12, 3) + zb::platform::encodeTime(9, 5, 0, 0);
    EXPECT_EQ(EngineRowTexts(row).mid(0, 2),
              (QStringList{QStringLiteral("03/12/2026 09:05"), QStringLiteral("Failed. Click to see report")}));
    TStatistic rec;
    EXPECT_EQ(PageRowTexts(rec), (QStringList{QStringLiteral("--"), QStringLiteral("--")}));
    rec.ADate = row.LastDate;
    rec.Result = true;
    EXPECT_EQ(PageRowTexts(rec), (QStringList{QStringLiteral("03/12/2026 09:05"), QStringLiteral("Ok")}));

    // The question comes only when a change crosses the recommended value in the risky direction:
    // more pages a day, or fewer days between submissions. Going from 5 to 6 pages with 5
    // recommended asks; going from 7 to 6 does not, since the old value was already past the
    // limit. An empty text means no question.
    struct
    {
        TRuleValue kind;
        int value, recommended, old;
        bool asks;
    } cases[] = {{TRuleValue::PagesPerDay, 6, 5, 5, true},  {TRuleValue::PagesPerDay, 6, 5, 7, false},
                 {TRuleValue::PagesPerDay, 5, 5, 1, false}, {TRuleValue::ResubmitDays, 6, 7, 7, true},
                 {TRuleValue::ResubmitDays, 6, 7, 3, false}, {TRuleValue::ResubmitDays, 8, 7, 9, false}};
    for (const auto &c : cases)
        EXPECT_EQ(!OverrideQuestion(c.kind, QStringLiteral("Finder"), c.value, c.recommended, c.old).isEmpty(), c.asks)
            << c.value << " " << c.recommended << " " << c.old;
    EXPECT_EQ(OverrideQuestion(TRuleValue::PagesPerDay, QStringLiteral("Finder"), 9, 1, 1),
              QStringLiteral("You are breaking submission rules for Finder search engine! Override search engine "
                             "defaults may get your site banned. Proceed anyway ?"));
}

// A month of runs at uneven hours, several a day, with engines that fail now
// and then: no engine ever gets more distinct pages within any 24 hours than
// its pages-per-day rule.
TEST_F(RulesFixture, AMonthOfRunsNeverExceedsAnyAllowance)
{
    struct Sim
    {
        QString name, regRules;
        double failRate;
    };
    // The engines differ in what drives their plans: a long period without failures, a short
    // period with many failures, no resubmission at all, and the main page alone.
    const Sim sims[] = {{QStringLiteral("Daily5"), QStringLiteral("5,0,14,0,0,0,0,0,0"), 0.0},
                        {QStringLiteral("Flaky3"), QStringLiteral("3,0,2,0,0,0,0,0,0"), 0.5},
                        {QStringLiteral("NoResend4"), QStringLiteral("4,0,-1,0,0,0,0,0,0"), 0.3},
                        {QStringLiteral("MainOnly"), QStringLiteral("1,0,1,0,0,0,0,0,0"), 0.2}};
    QStringList names;
    for (const Sim &s : sims) {
        addEngine(s.name, s.regRules);
        names.append(s.name);
    }
    QStringList site{QStringLiteral("/")};
    for (int i = 0; i < 40; ++i)
        site.append(QStringLiteral("/p%1.html").arg(i));
    // A fixed seed repeats the same month on each run, so a failure can be reproduced.
    std::mt19937 random(36);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::map<QString, std::vector<std::pair<TDateTime, QString>>> sent;
    for (int day = 0; day < 30; ++day) {
        // Three runs a day at shifting hours make the 24-hour windows cut across days. A first run
        // at 0.14 and the next day's at 0.06 are only 0.92 days apart, so the earlier run's
        // attempts must still count.
        for (double at : {0.05 + 0.1 * unit(random), 0.4 + 0.2 * unit(random), 0.9 + 0.09 * unit(random)}) {
            const TDateTime runStart = kStart + day + at;
            clock = runStart;
            const TRunPlan plan = rules.ScheduleRun(names, site, runStart);
            ASSERT_TRUE(plan.Errors.isEmpty());
            int k = 0;
            for (const TScheduledJob &job : plan.Jobs) {
                const Sim &sim = *std::find_if(std::begin(sims), std::end(sims),
                                               [&](const Sim &s) { return s.name == job.Engine; });
                // Attempts are dated one second apart after the start of the run. A run plans at
                // most 5 + 3 + 4 + 1 = 13 jobs, which ends long before the next run begins, so
                // each list in sent stays in order of time.
                const TDateTime when = runStart + (++k) / 86400.0;
                history.Write(job.Engine, 1, QString(), unit(random) >= sim.failRate, job.PageUrl, when);
                sent[job.Engine].push_back({when, job.PageUrl});
            }
        }
    }
    for (const Sim &s : sims) {
        const auto &list = sent[s.name];
        ASSERT_FALSE(list.empty()) << s.name.toStdString();
        const int max = rules.MaxVal(s.name);
        for (size_t i = 0; i < list.size(); ++i) {
            QSet<QString> window;
            // Each attempt opens a window of 24 hours that excludes its end. The lists are in time
            // order, so the loop can stop at the first attempt outside it. The set counts distinct
            // pages, as the limit does.
            for (size_t j = i; j < list.size() && list[j].first < list[i].first + 1; ++j)
                window.insert(list[j].second);
            EXPECT_LE(window.size(), max) << s.name.toStdString() << " from " << i;
        }
    }
    // Sending nothing would satisfy the limit as well, so this makes sure that the month really
    // produced submissions.
    EXPECT_GT(sent[QStringLiteral("Daily5")].size(), 30u);
}

} // namespace

/*
 * Runs the statistics window's server requests: JobRun opens a session, lets the subclass's Run
 * clear its result and send one command, then posts the result as it stands. Answers are not
 * return values; ProcessAnswer fills fields of the job and PostResult reads them afterwards. Run
 * must therefore clear those fields before it sends, because a request that fails or gets no
 * usable answer is posted in that cleared state.
 */
#include "tools/statistics/engine/StatJobs.h"

#include "tools/statistics/engine/ReportCache.h"
#include "tools/statistics/engine/StatClient.h"
#include "tools/statistics/engine/StatTables.h"

#include "platform/files/AtomicFile.h"

namespace zb::stat {

using zb::dataset::DataSet;

namespace {

const QString kSubSuffix = QStringLiteral("_sub_report_1");

} // namespace

TDoBase::TDoBase(TStatClient &Client, const QString &PageGroupsStamp)
    : Client(Client), PageGroupsStamp(PageGroupsStamp), Attempts(Client.Settings().Attempts)
{
}

TDoBase::~TDoBase() = default;

HRESULT TDoBase::BeforeJobRun(TBaseThread *Thread, const QVariant &)
{
    this->Thread = Thread;
    // Left true by an earlier run, Stopped would make JobRun skip the result of this one.
    Stopped = false;
    PasswordTries = 0;
    return S_OK;
}

HRESULT TDoBase::JobRun(TBaseThread *Thread, const QVariant &)
{
    this->Thread = Thread;
    try {
        Session = Client.Transport().NewSession(Client);
        // The session is tied to its job before Run sends, so code that is handed only the session
        // can find the job.
        Session->Tag = this;
        Run();
    } catch (const std::exception &e) {
        // An error is logged and goes no further: control falls through to PostResult, so the
        // window still gets a result.
        Client.PostLogLine(*this, QString::fromUtf8(e.what()), mpError);
    } catch (const TStatServiceError &e) {
        Client.PostLogLine(*this, e.Message, mpError);
    }
    if (!Client.Closing && !Stopped)
        PostResult();
    return S_OK;
}

HRESULT TDoBase::AfterJobRun(TBaseThread *, const QVariant &)
{
    // Released before CloseWindow, so this job's session is gone when the window starts to close.
    Session.reset();
    if (Client.Closing)
        Client.Window().CloseWindow();
    return S_OK;
}

// ---- the catalogue -----------------------------------------------------------------

QString TDoCategoriesAndReports::FailureFirstSentence() const
{
    return QStringLiteral("Cannot load the list of categories and reports. Please, exit Vistrel and try again.");
}

void TDoCategoriesAndReports::Run()
{
    // Stays false after an exception, a missing answer or an incomplete one; only a full save in
    // ProcessAnswer turns it true.
    Succeeded = false;
    Client.SendCommand(*this, *Session, QStringLiteral("get_list_catrep"),
                       QStringLiteral("&stpv=") + EncodeOptionValue(Client.Settings().FileVersion), false, Attempts);
}

void TDoCategoriesAndReports::PostResult() { Client.Window().CatalogueResult(Succeeded); }

void TDoCategoriesAndReports::ProcessAnswer(const QStringList &Answer)
{
    try {
        QString categories, reportsLocal, reports, revision;
        for (const QString &line : Answer) {
            QString name, value;
            SplitNameValue(line, name, value);
            if (name == u"list_categories_local")
                categories = value;
            else if (name == u"list_reports_local")
                reportsLocal = value;
            else if (name == u"list_reports")
                reports = value;
            else if (name == u"stdb_rev")
                revision = value;
        }
        // One missing or empty value rejects the whole answer without a log line here, and no file
        // is touched.
        if (categories.isEmpty() || reportsLocal.isEmpty() || reports.isEmpty() || revision.isEmpty())
            return;
        const QString root = Client.CacheRoot();
        // Every packet is read before any file is written: a damaged one
        // leaves the catalogue as it was.
        DataSet tables[3];
        const QString *packets[3] = {&categories, &reportsLocal, &reports};
        for (int i = 0; i < 3; ++i) {
            if (!LoadXmlPacket(tables[i], *packets[i]))
                throw EStatFileError(QStringLiteral("The list of categories and reports from the server is damaged."));
        }
        zb::platform::writeFileAtomically(root + QStringLiteral("stdb_rev"), revision.toUtf8());
        SaveTableFile(tables[0], root + QStringLiteral("category.dat"));
        SaveTableFile(tables[1], root + QStringLiteral("report.dat"));
        SaveTableFile(tables[2], root + QStringLiteral("RepParam.dat"));
        Succeeded = true;
    } catch (const std::exception &e) {
        // Caught here, so a damaged packet or a failed write does not pass up into the code that
        // delivered the answer.
        Client.PostLogLine(*this, QString::fromUtf8(e.what()), mpError);
    }
}

// ---- one report ----------------------------------------------------------------------

QString TRequestReport::FailureFirstSentence() const
{
    return QStringLiteral("Error loading report \"%1\" (%2).").arg(Request.ReportName, Request.ReportCode);
}

void TRequestReport::Run()
{
    HasData = false;
    Client.SendCommand(*this, *Session, QStringLiteral("get_stat"),
                       BuildReportOptions(Request, QString::number(Client.Settings().SiteId), PageGroupsStamp,
                                          Client.Settings().FileVersion),
                       false, Attempts);
}

void TRequestReport::PostResult()
{
    // ProcessAnswer does not clear FailureText when a report arrives, so the text is sent only
    // without data; an old reason could otherwise travel with a good result.
    Client.Window().ReportResultOf(Serial, HasData, HasData ? QString() : FailureText);
}

// Sorts the lines into a main report and a sub-report and stores each one whose table data is
// found. The lines may come in any order, because nothing is stored or decided until all are read.
void TRequestReport::ProcessAnswer(const QStringList &Answer)
{
    static const QStringList keys = {
        "statistic_html_table_data", "statistic_html_caption_data", "statistic_html_table_caption",
        "statistic_html_all_up",     "statistic_html_all",          "selector_name",
        "selector",                  "count_lines",                 "count_records",
        "min_stat_period",           "max_stat_period",             "bolded_lines",
        "hl_txt"};
    TAnswerValues main, sub;
    QString reason;
    double spider = 0;
    // The suffix is cut off before a sub-report line is kept: selector_sub_report_1 goes into sub
    // as selector, so both parts are read by the same names. A name outside the list is dropped,
    // with or without the suffix.
    for (const QString &line : Answer) {
        QString name, value;
        SplitNameValue(line, name, value);
        if (name == u"data_empty_reason")
            reason = value;
        else if (name == u"date_time_spider")
            spider = ParseSpiderTime(value);
        else if (keys.contains(name))
            main.append({name, value});
        else if (name.endsWith(kSubSuffix) && keys.contains(name.chopped(kSubSuffix.size())))
            sub.append({name.chopped(kSubSuffix.size()), value});
    }
    bool mainData = false, subData = false;
    AnswerValue(main, QStringLiteral("statistic_html_table_data"), &mainData);
    AnswerValue(sub, QStringLiteral("statistic_html_table_data"), &subData);
    // Read once, so both parts are stored with the same time.
    const QDateTime now = QDateTime::currentDateTime();
    const QString root = Client.CacheRoot();
    if (mainData)
        StoreReport(root, Request, 0, main, TimeZoneBias, WeekStartDay, spider, now);
    if (subData)
        StoreReport(root, Request, 1, sub, TimeZoneBias, WeekStartDay, spider, now);
    // Only the main part counts: a sub-report that arrives alone is stored, yet the window is told
    // there is no data.
    HasData = mainData;
    if (!HasData) {
        bool ok = false;
        int code = reason.trimmed().toInt(&ok);
        // A missing or non-numeric reason counts as 0. So "abc" and "0" both give the first text,
        // "1" gives the second, and "2" leaves the text empty.
        if (!ok)
            code = 0;
        FailureText = code == 0   ? QStringLiteral("There is no information to create the report for this period.")
                      : code == 1 ? QStringLiteral("No data available for this period. Please, check if the date you "
                                                   "entered is correct.")
                                  : QString();
    }
}

// ---- the site state ------------------------------------------------------------------

QString TDoRestriction::FailureFirstSentence() const
{
    return QStringLiteral("Cannot read the state of the site's statistics.");
}

void TDoRestriction::Run()
{
    // A fresh record, so a query that fails posts the defaults and not an earlier answer.
    Record = TSiteStateRecord();
    const TStatClientSettings &s = Client.Settings();
    Client.SendCommand(*this, *Session, kStatClassIdText,
                       BuildSiteStateOptions(QString::number(s.SiteId), s.SiteUrl, s.FileVersion, Revision,
                                             PageGroupsStamp),
                       true, Attempts);
}

void TDoRestriction::PostResult() { Client.Window().SiteStateResult(Record); }

void TDoRestriction::ProcessAnswer(const QStringList &Answer) { Record = ParseSiteStateAnswer(Answer); }

QString TrackingStateText(int State)
{
    switch (State) {
    case 1: return QStringLiteral("active/running");
    case 2: return QStringLiteral("active/running/show data from cache");
    case 3: return QStringLiteral("active/not running/show data from cache");
    case -1: return QStringLiteral("Unknown");
    default: return {};
    }
}

QString NotActiveText(const QString &SiteUrl)
{
    return QStringLiteral("Vistrel is not active for %1. Before starting Vistrel choose the site with activated "
                          "statistics from the 'Projects' menu.")
        .arg(SiteUrl);
}

TSiteStateRecord ParseSiteStateAnswer(const QStringList &Answer)
{
    TSiteStateRecord r;
    r.WeekStartDay = FirstDayOfWeekFlag(); // the locale's, also when the reply has no w_day_1
    for (const QString &line : Answer) {
        QString name, value;
        SplitNameValue(line, name, value);
        bool ok = false;
        if (name == u"stat_action_1") {
            // Text that is not a number becomes state 0; with no stat_action_1 line at all, the
            // record's default remains.
            r.TrackingState = value.trimmed().toInt(&ok);
            if (!ok)
                r.TrackingState = 0;
        } else if (name == u"w_day_1") {
            r.WeekStartDay = value.trimmed().toInt(&ok);
            if (!ok)
                r.WeekStartDay = FirstDayOfWeekFlag();
        }
    }
    // Any nonzero number becomes 1, so a reply of 7 ends as 1 and callers can rely on a plain
    // flag.
    if (r.WeekStartDay != 0)
        r.WeekStartDay = 1;
    // Set for every answer, even an empty one: it says that a reply was parsed, not that it held
    // either value.
    r.Valid = true;
    return r;
}

} // namespace zb::stat

/*
 * Stores statistics reports as pairs of table files and finds them again from the request alone.
 * The folder and file name are computed from the request's fields, so storing and loading must go
 * through the same helpers or they miss each other. Reports for a period that has not ended at the
 * site go into a Partial tree, the others into a Complete tree. Free-form parameters cannot be
 * part of a path, so an index table in the report's folder maps each text to a numbered subfolder.
 * The reading functions turn failures into a miss, while storing raises on an invalid name or a
 * folder it cannot create.
 */
#include "tools/statistics/engine/ReportCache.h"

#include "tools/statistics/engine/StatTables.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <cmath>

namespace zb::stat {

using namespace zb::dataset;

namespace {

const QString kIndexFile = QStringLiteral("index.dat");

// An unknown period gives no letter, so the file name is simply one character shorter.
QString periodLetter(const QString &Period)
{
    if (Period == kPeriodDay)
        return QStringLiteral("d");
    if (Period == kPeriodWeek)
        return QStringLiteral("w");
    if (Period == kPeriodMonth)
        return QStringLiteral("m");
    if (Period == kPeriodYear)
        return QStringLiteral("y");
    return {};
}

QString countingLetters(const QString &Visitors)
{
    if (Visitors == kCountVisitors)
        return QStringLiteral("vr");
    if (Visitors == kCountVisits)
        return QStringLiteral("vt");
    if (Visitors == kCountViews)
        return QStringLiteral("vs");
    return {};
}

// Maps any day of a period to its first day, so that requests for 5 March and 17 March of the same
// month share one file, named after 1 March.
QDate periodStart(const TReqReport &R, int WeekStartDay)
{
    if (R.Period == kPeriodWeek)
        return WeekStart(R.Date, WeekStartDay);
    if (R.Period == kPeriodMonth)
        return QDate(R.Date.year(), R.Date.month(), 1);
    if (R.Period == kPeriodYear)
        return QDate(R.Date.year(), 1, 1);
    return R.Date;
}

// The brackets give an empty page group a folder of its own, "[]", instead of an empty path step.
// CacheRoot must end in a slash. Site 7 with group 12 gives "Partial/7/[12]/".
QString treeFolder(const QString &CacheRoot, const TReqReport &R, bool Complete)
{
    return CacheRoot + (Complete ? QStringLiteral("Complete/") : QStringLiteral("Partial/"))
           + QString::number(R.SiteId) + QStringLiteral("/[") + R.PageGroup + QStringLiteral("]/");
}

// The report code and page group are the only request texts placed in a path as they are. An empty
// group is allowed because of the brackets around it; an empty code is not.
bool safeRequest(const TReqReport &R)
{
    return IsSafePathPart(R.ReportCode) && (R.PageGroup.isEmpty() || IsSafePathPart(R.PageGroup));
}

void makePath(const QString &Folder)
{
    if (!QDir().mkpath(Folder))
        throw EStatFileError(QStringLiteral("Cannot create the folder %1.").arg(Folder));
}

void newIndexTable(DataSet &T)
{
    ResetMemTable(T);
    T.FieldDefs().Add(QStringLiteral("id"), ftInteger);
    T.FieldDefs().Add(QStringLiteral("DopParam"), ftString, 255);
    T.CreateDataSet();
}

// The index of a report folder; a missing or damaged one is deleted and
// starts empty.
void loadIndex(DataSet &T, const QString &Path)
{
    // The fields are looked up only after a successful load. A table that loads but lacks either
    // column is treated as damaged as well.
    if (!LoadTableFile(T, Path) || !T.FindField(QStringLiteral("id")) || !T.FindField(QStringLiteral("DopParam"))) {
        DeleteFileRetrying(Path);
        newIndexTable(T);
    }
}

// The number of ExtraParams in the index; 0 when it is not there.
int findInIndex(DataSet &T, const QString &ExtraParams, int *Highest = nullptr)
{
    int found = 0, highest = 0;
    // The loop does not stop at the match, because Highest must cover the whole index. Numbers are
    // given from 1 up, which leaves 0 free to mean not found.
    for (T.First(); !T.Eof(); T.Next()) {
        const int id = T.FieldByName(QStringLiteral("id"))->AsInteger();
        highest = std::max(highest, id);
        if (!found && T.FieldByName(QStringLiteral("DopParam"))->AsString() == ExtraParams)
            found = id;
    }
    if (Highest)
        *Highest = highest;
    return found;
}

// Times here are day numbers with the time of day as the fraction, so rounding down gives the day.
double dayOf(double Value) { return std::floor(Value); }

} // namespace

QString StatCacheRoot(const QString &CorePath)
{
    QString root = CorePath;
    if (!root.endsWith(u'/'))
        root += u'/';
    return root + QStringLiteral("Stat/Cache/");
}

// Refuses names that would leave or change the folder they are joined to: "." and "..", either
// slash, a zero character and the empty name.
bool IsSafePathPart(const QString &Part)
{
    return !Part.isEmpty() && Part != u"." && Part != u".." && !Part.contains(u'/') && !Part.contains(u'\\')
           && !Part.contains(QChar(0));
}

QDate WeekStart(const QDate &Date, int WeekStartDay)
{
    const int dow = Date.dayOfWeek(); // 1 Monday .. 7 Sunday
    // With WeekStartDay 0 weeks begin on Monday, otherwise on Sunday. A Wednesday (3) goes back 2
    // or 3 days. A Sunday (7) goes back 6 days in the first case and stays in the second, as 7 % 7
    // is 0.
    return WeekStartDay == 0 ? Date.addDays(1 - dow) : Date.addDays(-(dow % 7));
}

// Tells whether the period holding ReportDate can still gain data at the site's current day. A
// March report is partial up to and including 31 March and complete from 1 April. A date in the
// future is partial whatever the period.
bool IsPartialPeriod(const QString &Period, int WeekStartDay, double SiteTime, const QDate &ReportDate)
{
    const double r = toDateValue(ReportDate);
    const double s = dayOf(SiteTime);
    if (r > s)
        return true;
    QDate last;
    // Later dates have already returned, so a daily report is partial only on the day itself.
    if (Period == kPeriodDay)
        return r == s;
    if (Period == kPeriodWeek)
        last = WeekStart(ReportDate, WeekStartDay).addDays(6);
    else if (Period == kPeriodMonth)
        last = QDate(ReportDate.year(), ReportDate.month(), ReportDate.daysInMonth());
    else if (Period == kPeriodYear)
        last = QDate(ReportDate.year(), 12, 31);
    else
        return false;
    // The last day still counts as unfinished, hence less than or equal.
    return s <= toDateValue(last);
}

QString CacheFolder(const QString &CacheRoot, const TReqReport &Request, int Bias, int WeekStartDay,
                    double SpiderTime)
{
    // Bias is in minutes and a day has 1440 of them; the decimal point keeps the division from
    // dropping the fraction. With a bias of 120, a time of 45000.05 becomes about 44999.97, so the
    // site is still on the day before.
    const double siteTime = SpiderTime - Bias / 1440.0;
    return treeFolder(CacheRoot, Request, !IsPartialPeriod(Request.Period, WeekStartDay, siteTime, Request.Date));
}

QString CacheFileName(const TReqReport &Request, int Part, int WeekStartDay)
{
    const QDate first = periodStart(Request, WeekStartDay);
    // Code 12, month of 17 March 2024, counted by visitors, no full analysis and batch 0 give
    // "2024030100012mvrn00000". A code longer than five characters is kept whole. Every field that
    // changes the report's content but is not in the folder path has to appear here, or two
    // reports would overwrite each other.
    QString name = QString::asprintf("%4d%.2d%.2d", first.year(), first.month(), first.day())
                   + Request.ReportCode.rightJustified(5, u'0') + periodLetter(Request.Period)
                   + countingLetters(Request.Visitors) + (Request.FullAnalysis ? u'f' : u'n')
                   + QString::asprintf("%.5d", Request.Batch);
    // Part 0 is the report itself and has no suffix; part 1 adds "SubRep1". LoadReportFromCache
    // cuts the name at this word to get back to the main report.
    if (Part > 0)
        name += QStringLiteral("SubRep") + QString::number(Part);
    return name;
}

// Takes the first entry of that name. Present tells an absent value from one that is there but
// empty, as both return an empty text.
QString AnswerValue(const TAnswerValues &Values, const QString &Key, bool *Present)
{
    for (const auto &[name, value] : Values) {
        if (name == Key) {
            if (Present)
                *Present = true;
            return value;
        }
    }
    if (Present)
        *Present = false;
    return {};
}

void StoreReport(const QString &CacheRoot, const TReqReport &Request, int Part, const TAnswerValues &Values,
                 int Bias, int WeekStartDay, double SpiderTime, const QDateTime &Now)
{
    // Checked before the first path is built, so a bad name creates no folder.
    if (!safeRequest(Request))
        throw EStatFileError(QStringLiteral("The report code \"%1\" or page group \"%2\" is not a valid name.")
                                 .arg(Request.ReportCode, Request.PageGroup));
    DataSet rows;
    LoadXmlPacket(rows, AnswerValue(Values, QStringLiteral("statistic_html_table_data")));
    if (rows.Active() && rows.FieldCount() > 0) {
        Field *first = rows.Fields(0);
        int widest = 0;
        for (rows.First(); !rows.Eof(); rows.Next())
            widest = std::max(widest, static_cast<int>(first->AsString().size()));
        // Set to the length of the longest text in the first column: lengths 3, 10 and 7 give 10,
        // and a table without rows gives 0.
        first->DisplayWidth = widest;
    }

    const QString folder = CacheFolder(CacheRoot, Request, Bias, WeekStartDay, SpiderTime);
    const QString name = CacheFileName(Request, Part, WeekStartDay);
    QString reportFolder = folder + Request.ReportCode + u'/';
    makePath(reportFolder);
    if (!Request.ExtraParams.isEmpty()) {
        DataSet index;
        loadIndex(index, reportFolder + kIndexFile);
        int highest = 0;
        int id = findInIndex(index, Request.ExtraParams, &highest);
        if (!id) {
            // One above the highest number, not the number of rows plus one, so gaps do no harm:
            // an index holding 1 and 3 gives 4.
            id = highest + 1;
            index.Append();
            index.FieldByName(QStringLiteral("id"))->SetAsInteger(id);
            index.FieldByName(QStringLiteral("DopParam"))->SetAsString(Request.ExtraParams);
            index.Post();
            // The index is saved before any file goes into the numbered folder. If storing fails
            // after this, the number has no report and reads as a miss; the other way round, the
            // files could not be found and the number could be given out again.
            SaveTableFile(index, reportFolder + kIndexFile);
        }
        reportFolder += QString::number(id) + u'/';
        makePath(reportFolder);
    }

    // The rename replaces an older copy in one step: a reader sees the old
    // file or the new one, so nothing is deleted first.
    const QString dataPath = reportFolder + name + QStringLiteral(".dat");
    SaveTableFile(rows, dataPath);
    DeletePartialCopy(dataPath);

    DataSet params;
    params.FieldDefs().Add(QStringLiteral("ParamName"), ftString, 50);
    params.FieldDefs().Add(QStringLiteral("ParamValue"), ftMemo);
    params.CreateDataSet();
    auto add = [&params](const QString &Name, const QString &Value) {
        params.AppendRecord({Name, Value});
    };
    // Leaves the row out when the answer lacks the value, whereas the plain add calls below write
    // an empty row in that case.
    auto addPresent = [&](const QString &Name, const QString &Key, const QString &Suffix) {
        bool present = false;
        const QString v = AnswerValue(Values, Key, &present);
        if (present)
            add(Name, v + Suffix);
    };
    addPresent(QStringLiteral("hl_txt"), QStringLiteral("hl_txt"), {});
    addPresent(QStringLiteral("BoldedLines"), QStringLiteral("bolded_lines"), {});
    addPresent(QStringLiteral("min_stat_period"), QStringLiteral("min_stat_period"), QStringLiteral(","));
    addPresent(QStringLiteral("max_stat_period"), QStringLiteral("max_stat_period"), QStringLiteral(","));
    // LoadReportFromCache looks for this name and the next one by their exact text, and reads the
    // date as yyyy-MM-dd hh:mm:ss, so a change here needs the same change there.
    add(QStringLiteral("GMTDif"), QString::number(Bias));
    add(QStringLiteral("ReportDateUpdate"), FormatStatDateTime(Now));
    add(QStringLiteral("statistic_html_caption_data"), AnswerValue(Values, QStringLiteral("statistic_html_caption_data")));
    add(QStringLiteral("statistic_html_table_caption"), AnswerValue(Values, QStringLiteral("statistic_html_table_caption")));
    add(QStringLiteral("ReportTotalSum"), AnswerValue(Values, QStringLiteral("count_records")));
    add(QStringLiteral("statistic_html_all_up"), AnswerValue(Values, QStringLiteral("statistic_html_all_up")));
    add(QStringLiteral("statistic_html_all"), AnswerValue(Values, QStringLiteral("statistic_html_all")));
    add(QStringLiteral("SelectorName"), AnswerValue(Values, QStringLiteral("selector_name")));
    add(QStringLiteral("selector"), AnswerValue(Values, QStringLiteral("selector")));
    add(QStringLiteral("count_lines"), AnswerValue(Values, QStringLiteral("count_lines")));
    const QString addPath = reportFolder + name + QStringLiteral("Add.dat");
    // Written after the data file. Loading needs both files, so a first store that breaks off
    // between the two reads as a miss.
    SaveTableFile(params, addPath);
    DeletePartialCopy(addPath);
}

namespace {

// The folder of the request's files in one tree (its drill-down number from
// index.dat); raises when the index cannot be read.
QString partFolder(const QString &CacheRoot, const TReqReport &Request, bool Complete)
{
    QString folder = treeFolder(CacheRoot, Request, Complete) + Request.ReportCode + u'/';
    if (!Request.ExtraParams.isEmpty()) {
        DataSet index;
        loadIndex(index, folder + kIndexFile);
        // Parameters missing from the index give the folder "0/". StoreReport numbers from 1 and
        // does not create that folder, so the file checks that follow find nothing. The lookup is
        // not purely a read, since loadIndex deletes a damaged index.
        folder += QString::number(findInIndex(index, Request.ExtraParams)) + u'/';
    }
    return folder;
}

} // namespace

// Looks in one tree only, the one Complete names; the caller decides which to try. On false, Out
// may already be partly filled, so use it only when the result is true.
bool LoadReportFromCache(const QString &CacheRoot, const TReqReport &Request, int Part, bool Complete,
                         int WeekStartDay, TCachedReport &Out)
{
    if (!safeRequest(Request))
        return false;
    try {
        const QString folder = partFolder(CacheRoot, Request, Complete);
        const QString name = CacheFileName(Request, Part, WeekStartDay);
        const QString dataPath = folder + name + QStringLiteral(".dat");
        const QString addPath = folder + name + QStringLiteral("Add.dat");
        // One file without the other is a plain miss, and nothing is deleted for it.
        if (!QFileInfo::exists(dataPath) || !QFileInfo::exists(addPath))
            return false;

        DataSet params;
        bool ok = LoadTableFile(params, addPath) && params.FindField(QStringLiteral("ParamName"))
                  && params.FindField(QStringLiteral("ParamValue"));
        if (ok) {
            // Out may come from an earlier load, so the old values are cleared first. In the
            // Complete tree UpdateTime stays invalid, because the stored date is taken over only
            // for partial reports.
            Out.Params.clear();
            Out.UpdateTime = QDateTime();
            Out.Bias = 0;
            for (params.First(); !params.Eof(); params.Next()) {
                const QString n = params.FieldByName(QStringLiteral("ParamName"))->AsString();
                const QString v = params.FieldByName(QStringLiteral("ParamValue"))->AsString();
                Out.Params.append({n, v});
                if (n == u"ReportDateUpdate" && !Complete)
                    Out.UpdateTime = QDateTime::fromString(v, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
                else if (n == u"GMTDif")
                    Out.Bias = v.toInt();
            }
            ok = LoadTableFile(Out.Rows, dataPath);
        }
        if (!ok) {
            // A damaged part takes its main report with it, and the reverse: "...00000SubRep1" is
            // cut to "...00000" and the data and parameter files of both go. This way a part
            // stored later is not combined with the remains of an older set.
            QString base = name;
            const qsizetype sub = base.indexOf(QStringLiteral("SubRep"));
            if (sub >= 0)
                base.truncate(sub);
            for (const QString &suffix : {QStringLiteral(".dat"), QStringLiteral("Add.dat"),
                                          QStringLiteral("SubRep1.dat"), QStringLiteral("SubRep1Add.dat")})
                DeleteFileRetrying(folder + base + suffix);
        }
        return ok;
    } catch (...) {
        // Whatever was raised, including by the index lookup, counts as not cached.
        return false;
    }
}

// Returns -1 for a report that is not there, which keeps 0 free for an empty file. Only the data
// file is looked at, so a size does not promise that LoadReportFromCache will succeed.
qint64 CachedReportSize(const QString &CacheRoot, const TReqReport &Request, int Part, bool Complete,
                        int WeekStartDay)
{
    if (!safeRequest(Request))
        return -1;
    try {
        const QFileInfo data(partFolder(CacheRoot, Request, Complete) + CacheFileName(Request, Part, WeekStartDay) + QStringLiteral(".dat"));
        return data.exists() ? data.size() : -1;
    } catch (...) {
        return -1;
    }
}

int DeleteCachedReport(const QString &CacheRoot, const QString &Code)
{
    // The code is joined to a path that is then deleted with all it holds. An empty code would
    // name the page-group folder itself and ".." the site's folder.
    if (!IsSafePathPart(Code))
        return 0;
    int removed = 0;
    for (const QString &tree : {QStringLiteral("Partial/"), QStringLiteral("Complete/")}) {
        const QDir treeDir(CacheRoot + tree);
        for (const QString &site : treeDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir siteDir(treeDir.filePath(site));
            // Reports lie one level below the site, in its page-group folders.
            for (const QString &group : siteDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QDir report(QDir(siteDir.filePath(group)).filePath(Code));
                // Removes the report's whole folder, with its index and numbered subfolders. The
                // count is of folders, not files: a code found in two groups of Partial and one of
                // Complete gives 3.
                if (report.exists() && report.removeRecursively())
                    ++removed;
            }
        }
    }
    return removed;
}

} // namespace zb::stat

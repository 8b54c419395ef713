/*
 * Builds the HTML reports of a scanned site by filling the blocs and variables of a template and
 * then parsing it. BuildReport picks a builder by kind, and the builder hands Run a callback that
 * selects and sorts records into Parser->Rows and queues cycle values and option rows. Run
 * prepares the template, calls the callback and parses; meanwhile the OnNeedData handlers fill the
 * details of the row being written. They find its record by IterNum, so Rows must keep its order
 * until parsing ends. A failed build is reported and its output file removed.
 */
#include "tools/audit/engine/ReporterWrapper.h"

#include "shared/Wendrix/ReportFrame.h"

#include "tools/audit/engine/AuditUtils.h"

#include "platform/dataset/DataSet.h"
#include "platform/text/DateTime.h"
#include "platform/text/Format.h"

#include <QtCore/QCollator>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>
#include <exception>
#include <memory>

using zb::platform::TDateTime;
using zb::platform::format;

namespace {

using zb::wendrix::addBloc;
using zb::wendrix::addVar;
using zb::wendrix::alterList;
using zb::wendrix::bloc;
using zb::wendrix::select;
using zb::wendrix::setVar;
using zb::wendrix::suppress;
using zb::wendrix::varValue;

const QString kPresence = zb::wendrix::kPresenceList;
const QString kDetailPresence = QStringLiteral("DETAIL_PRESENCE_OR_ABSENCE");
// Marks a title row among the option values. OptionRows::header puts it before the title and
// FormatOptionsRow takes it off when the row is written. Being an HTML comment, it would not show
// in a browser even if it stayed.
const QString kHeaderMark = QStringLiteral("<!-- header -->");
// Stands in place of a number when the scan did not make the check, so that a check that was off
// does not read as a count of zero.
const QString kNotChecked = QStringLiteral("Not checked");
const QString kYes = QStringLiteral("Yes");
const QString kNo = QStringLiteral("No");
const QString kLinksPerMin = QStringLiteral("links/min");
const QString kPluginName = QStringLiteral("Dezezev");

QString yesNo(bool Value)
{
    return Value ? kYes : kNo;
}

QString intText(qint64 Value)
{
    return QString::number(Value);
}

// "%.0n": thousands separators, no decimals.
QString numberText(double Value)
{
    return format(QStringLiteral("%.0n"), Value);
}

QString durationAt(qint64 Bytes, double Speed)
{
    return FormatDuration(CalcDownloadTime(Bytes, Speed));
}

// A time of day "hh:nn:ss" of a number of seconds.
QString secondsAsTime(double Seconds)
{
    // A TDateTime counts in days, so the seconds are divided by the 86400 of one day: 3661 seconds
    // come out as 01:01:01. Only the time of day is formatted, not whole days.
    return zb::platform::formatDateTime(QStringLiteral("hh:nn:ss"), Seconds / 86400.0);
}

// Pages per minute; 0 for a scan of no measurable duration.
double linksPerMinute(double Pages, double Seconds)
{
    // 120 pages in 90 seconds are 120 / 1.5 = 80 a minute. The test keeps a zero or negative
    // duration out of the division.
    return Seconds > 0 ? Pages / (Seconds / 60.0) : 0.0;
}

QString speedText(double LinksPerMinute)
{
    return format(QStringLiteral("%4.1f "), LinksPerMinute) + kLinksPerMin;
}

QString joinLines(const QStringList &Lines)
{
    // Each line is escaped before the join, so the line break tags between them stay markup. The
    // result must therefore go to OptionRows::row and not to OptionRows::text, which would escape
    // those tags too.
    QStringList escaped;
    escaped.reserve(Lines.size());
    for (const QString &line : Lines)
        escaped.append(TAuditReporter::HtmlEscape(line));
    return escaped.join(QStringLiteral("<br>"));
}

QString joinLines(const QString &Text)
{
    QString t = Text;
    // The pair has to go first: if single carriage returns were replaced before it, every "\r\n"
    // would become two line feeds and leave an empty line between the lines.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return joinLines(t.split(QLatin1Char('\n')));
}

// Sort orders of the list reports.
enum class SortBy { Address, TotalSize, OwnSize, LastModified };

// Sorts the list in place; the pointed-to records are not touched. Sizes run from large to small,
// addresses and modification times upwards. std::sort is not stable, so records with equal keys
// may come out in any order.
void sortRows(QList<TEntity *> &Rows, SortBy Order)
{
    switch (Order) {
    case SortBy::Address: {
        // Locale order with case; the keys are made once per record.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseSensitive);
        // Comparing two ready keys is much cheaper than collating two strings, and a sort compares
        // each record many times. Key and record travel as a pair, so that the order of the keys
        // can be carried back to the list.
        std::vector<std::pair<QCollatorSortKey, TEntity *>> keyed;
        keyed.reserve(size_t(Rows.size()));
        for (TEntity *e : Rows)
            keyed.emplace_back(collator.sortKey(e->GetUrl()), e);
        std::sort(keyed.begin(), keyed.end(),
                  [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
        // The records are written back over the old order. Both containers have the same length,
        // since keyed got exactly one entry for each row.
        for (qsizetype i = 0; i < Rows.size(); ++i)
            Rows[i] = keyed[size_t(i)].second;
        break;
    }
    case SortBy::TotalSize:
        std::sort(Rows.begin(), Rows.end(), [](TEntity *a, TEntity *b) { return a->TotalSize > b->TotalSize; });
        break;
    case SortBy::OwnSize:
        std::sort(Rows.begin(), Rows.end(), [](TEntity *a, TEntity *b) { return a->SizeN > b->SizeN; });
        break;
    case SortBy::LastModified:
        std::sort(Rows.begin(), Rows.end(), [](TEntity *a, TEntity *b) { return a->LastModified < b->LastModified; });
        break;
    }
}

QList<TEntity *> selectEntities(TEntities *Entities, const TConditionSets &Sets)
{
    // The result borrows the records: the entity collection goes on owning them, and only the list
    // that SelectMatching made is freed here. A null result gives an empty list, which callers
    // turn into their "no data" bloc.
    QList<TEntity *> rows;
    std::unique_ptr<QList<TURLwrapper *>> found = Entities->SelectMatching(Sets);
    if (found) {
        rows.reserve(found->size());
        // The cast down relies on TEntities holding nothing but TEntity records.
        for (TURLwrapper *w : *found)
            rows.append(static_cast<TEntity *>(w));
    }
    return rows;
}

// ---- error classes --------------------------------------------------------

QString brokenClassName(int Index)
{
    // The index is a row of the broken links matrix as matrixRow numbers it, with 8 for the row of
    // totals. The order here must follow that numbering. An index outside the table, such as the
    // -1 of FillClassDetails, gives a blank cell.
    static const char *const names[] = {"File Not Found Errors", "Authentication Required", "Internal Server Error",
                                        "Incorrect Syntax",      "Connection Error",        "Time Out",
                                        "Host Not Found",        "Other Errors",            "Total"};
    return Index >= 0 && Index < 9 ? QString::fromLatin1(names[Index]) : QStringLiteral(" ");
}

QString redirectClassName(int Index)
{
    // Rows 0 to 2 match what matrixRow gives for 302, 301 and 307, and 3 is the row of totals.
    static const char *const names[] = {"Temporarily Redirect", "Permanent Redirect", "Other Warnings", "Total"};
    return Index >= 0 && Index < 4 ? QString::fromLatin1(names[Index]) : QStringLiteral(" ");
}

// The matrix row of a response code; LastClass is the row of any other code.
int matrixRow(int Code, int LastClass)
{
    // One mapping serves two tables. In the redirect table 302, 301 and 307 are rows 0, 1 and 2 of
    // redirectClassName; in the table of broken links the same row numbers belong to 404, 401 and
    // the 5xx codes of brokenClassName. A new code must suit the table whose records can carry it.
    switch (Code) {
    case 302: return 0;
    case 301: return 1;
    case 307: return 2;
    case 400: return 3;
    case 401: return 1;
    case 403:
    case 404: return 0;
    case 10050: case 10051: case 10052: case 10053: case 10054:
    case 10057: case 10058: case 10061: case 10064: case 10091: return 4;
    case 10060: return 5;
    case 10065: case 11001: case 11002: return 6;
    default: break;
    }
    // The whole 5xx range shares one row, so 500 and 503 both land in row 2.
    if (Code >= 500 && Code <= 599)
        return 2;
    return LastClass;
}

// Gives the section of the details in the broken links report that lists a record. It follows
// matrixRow but for the redirect codes: those have rows 0 to 2 there, which here would put a 302
// under "File Not Found Errors", so they go to 7, "Other Errors".
int detailClass(int Code)
{
    switch (Code) {
    case 302:
    case 301:
    case 307: return 7;
    case 400: return 3;
    case 401: return 1;
    case 403:
    case 404: return 0;
    default: break;
    }
    if (Code >= 500 && Code <= 599)
        return 2;
    // Only the connection rows 4 to 6 are still of interest here. 10060 gives 5, while a code that
    // matrixRow does not know, such as 418, gets the 7 passed as its last class.
    const int row = matrixRow(Code, 7);
    return row >= 4 && row <= 6 ? row : 7;
}

using Matrix = std::vector<std::array<int, 7>>;

// Counts the references' targets by class (rows) and link kind (columns).
void classifyLinks(Matrix &M, const QList<TLink *> &Refs, const QList<int> &Kinds, const QList<int> &Columns)
{
    // The last row holds the totals and the one before it the class of all other codes. With 9
    // rows an unknown code goes to row 7, with 4 rows to row 2.
    const int R = int(M.size());
    // Kinds[k] is counted in column Columns[k]. The loop runs over Kinds, so Columns must be at
    // least as long, and entries beyond that length are not read. A reference that passes two of
    // the kinds is counted in both columns.
    for (qsizetype k = 0; k < Kinds.size(); ++k) {
        for (TLink *ref : Refs) {
            if (!ref->Test(Kinds[k]))
                continue;
            TEntity *target = ref->Target();
            // A reference without a target counts like code 0, which has no row of its own and so
            // falls into the class of other codes.
            const int code = target ? target->RespCode : 0;
            M[size_t(matrixRow(code, R - 2))][size_t(Columns[k])] += 1;
        }
    }
    // The bounds leave out the row of totals and column 6, so that no sum is added into itself.
    // Each cell goes once into its row's total in column 6 and once into its column's total in the
    // last row.
    for (int r = 0; r <= R - 2; ++r) {
        for (int j = 0; j <= 5; ++j) {
            M[size_t(r)][6] += M[size_t(r)][size_t(j)];
            M[size_t(R - 1)][size_t(j)] += M[size_t(r)][size_t(j)];
        }
    }
    // The corner is the number of references and not the sum of the cells. With 5 references, one
    // of which passes none of the kinds, the cells add up to 4 and the corner still shows 5.
    M[size_t(R - 1)][6] = int(Refs.size());
}

QList<TLink *> uniqueTargets(TLinks *Links, const QList<TEntity *> &Targets)
{
    // A missing link collection and a null result both come out as an empty list, so callers have
    // just isEmpty to test before they classify.
    if (!Links)
        return {};
    // The list is copied out before the owning pointer frees it; the links themselves belong to
    // the collection.
    std::unique_ptr<QList<TLink *>> refs = Links->GetUniqueTargets(Targets);
    return refs ? *refs : QList<TLink *>();
}

// ---- option rows ------------------------------------------------------------

// The OPTIONS cycle values of one report: three values per row.
class OptionRows
{
public:
    // Rows are appended straight to the values of the given bloc, in the order of the calls made
    // on this object. The snapshot is copied, because callers also pass the temporary that
    // FSite.Snapshot() returns, and it would be gone after the declaration.
    OptionRows(QStringList &Values, TConfig *Config, const zb::audit::ScanSnapshot &Snap)
        : v(Values), config(Config), snap(Snap)
    {
        // Without a configuration gen and host keep their initial values, and the rows are written
        // from those.
        if (config) {
            config->GetGeneralOptions(gen);
            config->GetHostConfiguration(host);
        }
    }

    // An empty value is written as "-".
    void row(const QString &Label, const QString &Value)
    {
        // The third value is a slot that stays empty for ordinary rows; FormatOptionsRow fills it
        // for title rows. Since that handler finds a row at IterNum * 3, anything appended here
        // must come in threes. Label and Value are written as HTML, so plain text has to be
        // escaped before or go through text().
        v << Label << (Value.isEmpty() ? QStringLiteral("-") : Value) << QString();
    }
    // For values that come from the user or the site: the value is escaped, the label is not.
    void text(const QString &Label, const QString &Value) { row(Label, TAuditReporter::HtmlEscape(Value)); }
    void lines(const QString &Label, const QStringList &Value) { row(Label, joinLines(Value)); }
    void header(const QString &Title) { v << kHeaderMark + Title << QStringLiteral(" ") << QString(); }
    void zembra() { header(QStringLiteral("Zembra settings")); }
    void dezezev() { header(QStringLiteral("Dezezev settings")); }
    void site() { header(QStringLiteral("Site settings")); }

    void connections(bool First)
    {
        // The connection limit is listed only when asked for, as the configuration report does;
        // the scan settings of the summary and the history leave it out.
        if (First)
            row(QStringLiteral("Max simultaneous internet connections or tasks"), intText(host.MaxConnections));
        row(QStringLiteral("Time limit allowed per connection (timeout)"), intText(host.Timeout));
        row(QStringLiteral("Number of attempts to make connection with the remote host"), intText(host.RetriesCount));
    }
    void ftpClient()
    {
        text(QStringLiteral("E-mail is used as password during anonimous session"), host.FTP_email);
        row(QStringLiteral("Use passive  FTP-connection  (PASV)"), yesNo(host.FTP_PASV));
    }
    void userAgent() { text(QStringLiteral("User Agent"), host.HTTP_UserAgent); }
    void httpAuth()
    {
        row(QStringLiteral("Use HTTP-authentication"), yesNo(host.HTTP_Authentication));
        // The user name and password rows appear only with authentication on. The mask has a fixed
        // length, so it does not give away how long the password is; an empty password is passed
        // on empty and shows as "-".
        if (host.HTTP_Authentication) {
            text(QStringLiteral("HTTP-authentication: user name"), host.HTTP_UserName);
            // The password never goes into a report: it is masked.
            row(QStringLiteral("HTTP-authentication: password"),
                host.HTTP_Password.isEmpty() ? QString() : QStringLiteral("********"));
        }
    }
    void proxy()
    {
        // A mode other than 1, 2 and 3 adds no proxy row at all.
        switch (host.Proxy_Mode) {
        case 1: row(QStringLiteral("Using proxy"), QStringLiteral("No, direct connection")); break;
        case 3: row(QStringLiteral("Using proxy"), QStringLiteral("Yes, use Intrnet Explorer settings")); break;
        case 2: {
            row(QStringLiteral("Using proxy"), kYes);
            // When all four addresses equal the HTTP one, a single row stands for them. If just
            // one differs, each protocol gets its own row, and an empty address among them shows
            // as "-".
            if (host.HTTP_Proxy == host.HTTPS_Proxy && host.HTTP_Proxy == host.FTP_Proxy
                && host.HTTP_Proxy == host.Socks_Proxy) {
                text(QStringLiteral("Proxy"), host.HTTP_Proxy);
                row(QStringLiteral("Use the same proxy server for all protocols"), kYes);
            } else {
                text(QStringLiteral("For HTTP"), host.HTTP_Proxy);
                text(QStringLiteral("For HTTPS"), host.HTTPS_Proxy);
                text(QStringLiteral("For FTP"), host.FTP_Proxy);
                text(QStringLiteral("For SOCKS"), host.Socks_Proxy);
            }
            // The "<local>" marker and empty entries (a trailing ";", or the
            // one the marker leaves) are no addresses.
            const bool local = host.Proxy_Exclude.contains(QStringLiteral("<local>"));
            QStringList exclude;
            // The marker is dropped from the list because it has its own yes/no row below.
            // "<local>; intra ;" gives the list "intra" and a Yes for local addresses; if nothing
            // is left, the list shows as "-".
            for (const QString &entry : host.Proxy_Exclude.split(QLatin1Char(';'))) {
                const QString e = entry.trimmed();
                if (!e.isEmpty() && e != QStringLiteral("<local>"))
                    exclude.append(e);
            }
            text(QStringLiteral("Do not use proxy server for addresses begining with"), exclude.join(QStringLiteral("; ")));
            row(QStringLiteral("Bypass proxy server for local addresses"), yesNo(local));
            break;
        }
        default: break;
        }
    }
    void logo(const QString &LogoFile)
    {
        // The file name is passed in by the caller, which takes it from the site, and is not read
        // from host.
        row(QStringLiteral("Use the custom logo"), yesNo(host.UseLogo));
        if (host.UseLogo)
            text(QStringLiteral("Use the custom logo from file"), LogoFile);
    }
    void headerFooter(bool Use, bool FromFile, const QString &Text, const QString &What)
    {
        // What is both the end of the first label and, with a capital, the start of the second:
        // "header" gives "Use the custom header" and then "Header from file" or "Header from text
        // line". It must not be empty, since its first character is read. Text holds the file name
        // in one case and the wording itself in the other.
        row(QStringLiteral("Use the custom ") + What, yesNo(Use));
        if (Use) {
            const QString cap = What.at(0).toUpper() + What.mid(1);
            text(cap + (FromFile ? QStringLiteral(" from file") : QStringLiteral(" from text line")), Text);
        }
    }
    // Read from the snapshot and not from gen, like the tests that decide between a count and "Not
    // checked", so that this row and the figures of a report agree.
    void externalLinks() { row(QStringLiteral("Check external links"), yesNo(snap.ScanCheckExt)); }
    void anchors() { row(QStringLiteral("Check anchors"), yesNo(snap.ScanAnch)); }
    void obeyCase() { row(QStringLiteral("Case sensitive URLs"), yesNo(gen.ScanObeyCase)); }
    void showDomains() { row(QStringLiteral("Show domains (for internal links)"), yesNo(gen.ShowDomains)); }
    void altCheck() { row(QStringLiteral("Check missing ALT attributes of images"), yesNo(gen.ScanCheckAlt)); }
    void sizeCheck()
    {
        row(QStringLiteral("Check missing WIDTH/HEIGHT attributes of images"), yesNo(gen.ScanCheckSizes));
    }
    void keywordCheck() { row(QStringLiteral("Check META Keywords"), yesNo(gen.ScanCheckKW)); }
    void scanLimits()
    {
        QString limit;
        // ScanDeep is shown only for 1 and ScanLinks only for 2; with any other value neither
        // limit is mentioned.
        switch (snap.RBScan) {
        case 1: limit = format(QStringLiteral("Not deeper than %d links away from the initial page"), snap.ScanDeep); break;
        case 2: limit = format(QStringLiteral("Not more than %d pages"), snap.ScanLinks); break;
        default: limit = QStringLiteral("Entire site"); break;
        }
        row(QStringLiteral("Scan Limits"), limit);
        row(QStringLiteral("Stop loading when the file size exceeds the limit"), yesNo(gen.StopNeed));
        if (gen.StopNeed)
            row(QStringLiteral("Size limit"), format(QStringLiteral("%d Kb"), gen.StopSize));
    }
    QString lengthText(bool InChar, int Max)
    {
        // The flag picks the unit of the limit, characters or words; the number is printed as it
        // is stored.
        return format(InChar ? QStringLiteral("Not more than %d characters") : QStringLiteral("Not more than %d words"),
                      Max);
    }
    void metaLengths()
    {
        row(QStringLiteral("TITLE length"), lengthText(gen.LenTitleInChar, gen.MaxLenTitle));
        row(QStringLiteral("META Description length"), lengthText(gen.LenDescInChar, gen.MaxLenDesc));
        row(QStringLiteral("META Keywords length"), lengthText(gen.LenKWInChar, gen.MaxLenKW));
    }
    void slowRule()
    {
        // The size is stored in Kb and shown in bytes as well: 70 Kb are 71680 bytes. It is
        // widened to 64 bits before the multiplication, which would overflow a 32-bit number from
        // 2097152 Kb on.
        QString speed;
        TConfig::GetSpeedName(gen.SlowPageSpeed, speed);
        row(QStringLiteral("Slow pages"),
            format(QStringLiteral("Page size exceeds %d Kb (%d bytes) (estimated download time %s under %s connection)"),
                   gen.SlowPageSize, qint64(gen.SlowPageSize) * 1024, FormatDuration(gen.SlowPageTime), speed));
    }
    void deepRule()
    {
        // The cast hands the format a plain int for its %d whatever the type of the field is. The
        // other page rules do the same.
        row(QStringLiteral("Deep pages"), format(QStringLiteral("More than %d links away from the initial page"), int(gen.DeepPage)));
    }
    void newRule()
    {
        row(QStringLiteral("New pages"), format(QStringLiteral("Created not later than %d weeks ago"), int(gen.NewPage)));
    }
    void oldRule()
    {
        row(QStringLiteral("Old pages"), format(QStringLiteral("Created earlier than %d month ago"), int(gen.OldPage)));
    }
    void smallRule() { row(QStringLiteral("Small pages"), format(QStringLiteral("Less than %d Kb"), int(gen.SmallPage))); }
    void scriptMask() { row(QStringLiteral("Script scanning mask"), joinLines(snap.ScriptMask)); }
    void forms()
    {
        // The rows follow the way the options depend on one another: clearing is listed only when
        // data is saved, and using saved data only when it is not cleared first, as there would be
        // nothing left to use.
        row(QStringLiteral("Suggest filling out forms found"), yesNo(gen.frmPrompt));
        row(QStringLiteral("Save\u00a0data\u00a0entered into forms"), yesNo(gen.frmSave));
        if (gen.frmSave) {
            row(QStringLiteral("Clear data entered into forms before scan"), yesNo(gen.frmClear));
            if (!gen.frmClear)
                row(QStringLiteral("Use saved data"), yesNo(gen.frmUseExist));
        }
        // This label is escaped because it contains a tag in angle brackets, and row() writes
        // labels unescaped; a browser would otherwise take it for a real form.
        row(TAuditReporter::HtmlEscape(QStringLiteral("Consider as forms only\u00a0<FORM> tags with input fields")),
            yesNo(gen.frmRealInput));
    }
    void reportRules()
    {
        row(QStringLiteral("Build reports after scanning"), yesNo(gen.repBuildAfterScan));
        row(QStringLiteral("Show report after scanning"), yesNo(gen.repShowAfterScan));
        row(QStringLiteral("Include help topics into reports"), yesNo(gen.repIncludeHelp));
    }
    void domains() { row(QStringLiteral("Masks for domains, which are considered internal"), joinLines(snap.Domains)); }
    void scanMasks()
    {
        row(QStringLiteral("Do not scan links, matching the following mask(s)"), joinLines(snap.Exclude));
        row(QStringLiteral("Yet scan links, matching the following mask(s)"), joinLines(snap.Include));
    }
    void orphanSearch()
    {
        // The rows describe the search that the snapshot recorded: 1 lists the FTP settings, 2 the
        // local folder, and anything else says that no search was made.
        switch (snap.CheckOrphaned) {
        case 1:
            row(QStringLiteral("Orphaned files"), QStringLiteral("Search via FTP"));
            text(QStringLiteral("Orphaned files: Server:port"), snap.ftpServer + QLatin1Char(':') + snap.ftpPort);
            text(QStringLiteral("Orphaned files: User name"), snap.ftpUser);
            row(QStringLiteral("Orphaned files: Passive mode"), yesNo(snap.ftpPassive));
            text(QStringLiteral("Orphaned files: Initial directory"), snap.ftpStartDir);
            row(QStringLiteral("Orphaned files: Use initial URL"), yesNo(snap.ftpCheckAll));
            text(QStringLiteral("Orphaned files: URL corresponding to the initial directory on your FTP server"),
                 snap.ftpStartFrom);
            break;
        case 2:
            row(QStringLiteral("Orphaned files"), QStringLiteral("Local search"));
            text(QStringLiteral("Orphaned files: Initial directory"), snap.locStartDir);
            text(QStringLiteral("Orphaned files: Default index"), snap.locStartFile);
            break;
        default: row(QStringLiteral("Orphaned files"), QStringLiteral("Do not search")); break;
        }
    }
    void localScanning()
    {
        // Local scanning is read from the configuration itself; without one the home page shows as
        // "-" and the directory switch as No.
        text(QStringLiteral("Local scanning: Home page of local copy"), config ? config->LSHomePage : QString());
        row(QStringLiteral("Local scanning: Web server allows to browse directories"), yesNo(config && config->LSBrowDir));
    }
    void altMasks()
    {
        // With no configuration the list is empty, joins to an empty text and shows as "-". The
        // same holds for the other two mask rows.
        lines(QStringLiteral("Masks for URLs to rule out from images with missing ALT"),
              config ? config->ExclMissAttr : QStringList());
    }
    void sizeMasks()
    {
        lines(QStringLiteral("Masks for URLs to rule out from images with missing WIDTH/HEIGHT"),
              config ? config->ExclMissSizes : QStringList());
    }
    void orphanMasks()
    {
        lines(QStringLiteral("Masks for URLs to rule out from orphaned files"),
              config ? config->ExclMissOrphaned : QStringList());
    }

    // The suite's connection settings and the scan's own switches and limits
    // (summary and scan history).
    void scanSettings()
    {
        // The order of the calls is the order of the rows in the report. A title row heads what
        // follows until the next title, so connection rows belong after zembra() and scan rows
        // after dezezev().
        zembra();
        connections(false);
        ftpClient();
        userAgent();
        httpAuth();
        proxy();
        dezezev();
        externalLinks();
        anchors();
        obeyCase();
        scanLimits();
    }

    // The rule rows of the page reports: all page rules of kinds 6 and 28.
    void pageRules()
    {
        // Page rules first, then the site's masks that take images out of the two attribute
        // checks.
        dezezev();
        externalLinks();
        anchors();
        altCheck();
        sizeCheck();
        metaLengths();
        keywordCheck();
        slowRule();
        oldRule();
        deepRule();
        site();
        altMasks();
        sizeMasks();
    }

    // Belongs to the bloc, or to whoever passed it in; this object must not outlive it.
    QStringList &v;
    TConfig *config;
    zb::audit::ScanSnapshot snap;
    // Filled once by the constructor, so the rows do not follow a later change of the options.
    TAuditGenReg gen;
    THostConfiguration host;
};

// Condition sets as written in the tables.
TConditionSets sets(std::initializer_list<TConditionSet> List)
{
    // Lets a selection be written in braces where an argument is expected. Each inner list is one
    // TConditionSet, so {{308, 320}, {314}} makes two sets.
    return TConditionSets(List);
}

} // namespace

// ---- TAuditReporter --------------------------------------------------------------

QString TAuditReporter::HtmlEscape(const QString &Text)
{
    return zb::wendrix::htmlEscape(Text);
}

// Gives the address that reports name as the start of the site. If the root record has a file
// scheme and the configuration names a home page for the local copy, that page is given; in all
// other cases it is the start URL. The count is tested first, so that RootID is not looked up in
// an empty list.
QString TAuditReporter::GetStartAddress()
{
    TEntities *entities = FSite.Entities();
    TConfig *config = FSite.Config();
    if (entities && config && entities->GetCount() > 0) {
        TURLwrapper *root = entities->FindById(entities->RootID);
        if (root && root->Parts().SchemeKind == SchemeKindFile && !config->LSHomePage.isEmpty())
            return config->LSHomePage;
    }
    return FSite.StartUrl();
}

// Sets the template to read and the file to write. The two differ by an underscore: for
// "Summary.html" the template is "_Summary.html" in the template folder and the output
// "Summary.html" in the report folder.
void TAuditReporter::PrepareTemplate(TMyTemplateParser *Parser, const QString &Caption, const QString &FileName)
{
    Parser->SetBlocDic(zb::wendrix::kBlocPrefix);
    Parser->ReportCaption = Caption;
    const QString path = FSite.TemplateFolder() + QStringLiteral("/_") + FileName;
    // Thrown as EReportError, because Run shows the message of that type to the user, path
    // included, while other exceptions get a general text.
    if (!QFileInfo::exists(path))
        throw EReportError(format(QStringLiteral("Template missing %s"), path));
    Parser->SetTemplFileName(path);
    Parser->SetOutFileName(reportFolder() + FileName);
}

QString TAuditReporter::reportFolder()
{
    // An explicit OutputFolder comes first, then the folder of the configuration, then Reports in
    // the session folder. File names are joined on without a separator, so the folder has to end
    // in a slash; BuildAllReports adds it to its own.
    if (!OutputFolder.isEmpty())
        return OutputFolder;
    TConfig *config = FSite.Config();
    return config && !config->ReportsFolder.isEmpty() ? config->ReportsFolder
                                                      : FSite.SessionFolder() + QStringLiteral("/Reports/");
}

void TAuditReporter::DefineCommonBlocks(TMyTemplateParser *Parser)
{
    // Without a configuration the initial values decide whether help is included.
    TAuditGenReg gen;
    if (TConfig *config = FSite.Config())
        config->GetGeneralOptions(gen);
    // The extra name is the bloc that FillCompleteProblems looks up to write a record's own
    // problems into.
    zb::wendrix::defineCommonBlocks(Parser, gen.repIncludeHelp, {QStringLiteral("MASTER_COMPLETE_ERRORS_SPECIAL")});
}

void TAuditReporter::SetCommonVariables(TMyTemplateParser *Parser)
{
    // Collects the style sheet, logo, header and footer for the shared template code. The logo
    // file stays empty unless the custom logo is switched on, whatever name is stored.
    THostConfiguration host;
    if (TConfig *config = FSite.Config())
        config->GetHostConfiguration(host);
    zb::wendrix::ReportDecor decor;
    decor.CssFile = FSite.CssFilename();
    decor.ConfigReport = format(QStringLiteral("%sReports/Configuration.html"), FSite.SessionFolder() + QLatin1Char('/'));
    if (host.UseLogo)
        decor.LogoFile = host.LogoFile;
    decor.Header = {host.UseHeader != 0, host.HeaderFromFile != 0, host.HeaderText};
    decor.Footer = {host.UseFooter != 0, host.FooterFromFile != 0, host.FooterText};
    // Problems with the decor come back as texts, not as exceptions: they are passed on as
    // warnings and the report is still built.
    for (const QString &warning : zb::wendrix::setCommonVariables(Parser, decor))
        FSite.Talk(warning, zb::audit::mpWarning);
}

void TAuditReporter::AddReportHeader(TMyTemplateParser *Parser)
{
    zb::wendrix::ReportHeader header{GetStartAddress(), FSite.StartUrl(), std::nullopt};
    // A scan date of 0 means that there is none. ScanTime is then left unset, so that the
    // conversion's result of 0 is not taken for a real date.
    if (const std::uint32_t scanDate = FSite.ScanDate())
        header.ScanTime = zb::audit::DosToDateTime(scanDate);
    zb::wendrix::addReportHeader(Parser, header);
}

void TAuditReporter::FillPageRows(TMyTemplateParser *Parser, const QString &Suffix)
{
    // Makes the cycle of page rows that the list reports share, and with it the IterNum by which
    // the handlers find their record. Rows must be selected and sorted before the call.
    TBloc *master = bloc(Parser, QStringLiteral("MASTER_BODY") + Suffix);
    // Values are matched to these nine names by position. The loop below must give nine values for
    // each record in the same order, or all later cells of the table shift.
    master->GetLocalVariables() = {QStringLiteral("%PageAbsoluteURL%"), QStringLiteral("%PageSize%"),
                                   QStringLiteral("%PageDownLoadSize%"), QStringLiteral("%PageDeep%"),
                                   QStringLiteral("%PageLastModified%"), QStringLiteral("%PageSpeed28.8%"),
                                   QStringLiteral("%PageSpeed56%"),       QStringLiteral("%PageSpeed128%"),
                                   QStringLiteral("%Anchor%")};
    QStringList &values = master->GetCycleVarValues();
    values.clear();
    // Nine values for each record, so the list is not reallocated while it grows.
    values.reserve(Parser->Rows.size() * 9);
    int index = 0;
    for (TEntity *e : Parser->Rows) {
        // The transfer times are worked out from TotalSize, not from the page's own size. The
        // anchors count from 0 in the order of Rows; BuildPageSpeedReport numbers its table in the
        // same way, so that the two agree.
        values << HtmlEscape(e->GetUrl()) << HtmlEscape(e->SizeS()) << numberText(e->TotalSize) << intText(e->Deep)
               << zb::platform::formatDateTime(QStringLiteral("ddddd hh:nn:ss"), e->LastModified)
               << durationAt(e->TotalSize, 28.8) << durationAt(e->TotalSize, 56) << durationAt(e->TotalSize, 128)
               << QStringLiteral("anchor%1").arg(index++);
    }
    // Only the names are set here, the values come from a handler. A handler whose detail rows
    // look different puts its own names in their place.
    bloc(Parser, QStringLiteral("DETAIL_BODY"))->GetLocalVariables() = {
        QStringLiteral("%ChildPageAbsoluteURL%"), QStringLiteral("%ChildPageSize%"),
        QStringLiteral("%ChildPageDeep%"),        QStringLiteral("%ChildPageSpeed28.8%"),
        QStringLiteral("%ChildPageSpeed56%"),     QStringLiteral("%ChildPageSpeed128%"),
        QStringLiteral("%ChildPageLastModified%")};
    QStringList &present = bloc(Parser, QStringLiteral("DATA_PRESENT") + Suffix)->GetLocalVariables();
    present.clear();
    addVar(present, QStringLiteral("%NumberOfPages%"), intText(Parser->Rows.size()));
}

void TAuditReporter::HandleReportFailure(const QString &Reason, bool ReportError, TMyTemplateParser *Parser)
{
    // Parser may be null; the caption and the output path are then empty and no file is touched.
    const QString caption = Parser ? Parser->ReportCaption : QString();
    // Only an EReportError has a reason worth showing. For other exceptions Run passes an empty
    // reason, and the user gets general advice in its place.
    if (ReportError)
        FSite.Talk(format(QStringLiteral("Building report '%s' failed: %s"), caption, Reason), zb::audit::mpError);
    else
        FSite.Talk(format(QStringLiteral("Building report '%s' failed. Try to rebuild the reports. In case the failure "
                                         "repeats, scan the site again."),
                          caption),
                   zb::audit::mpError);
    const QString out = Parser ? Parser->OutFileName() : QString();
    // The old report goes, so that it is not read as the result of this run. The second message
    // appears only if the file exists and could not be removed.
    if (!out.isEmpty() && QFileInfo::exists(out) && !QFile::remove(out)) {
        FSite.Talk(format(QStringLiteral("Report '%s' may be out of date. The old report can not be replaced by the new "
                                         "one. Some files may be marked read-only or being accessed by another "
                                         "application. Try to delete the report file %s manually."),
                          caption, out),
                   zb::audit::mpWarning);
    }
}

bool TAuditReporter::SelectNoData(TMyTemplateParser *Parser)
{
    // True when there are no URL records to report on; the template then shows NODATA and hides
    // the configuration part. Run skips the callback in that case, which is why callbacks run
    // under this test may use FSite.Entities() without a null check.
    TEntities *entities = FSite.Entities();
    if (entities && entities->GetCount() > 0)
        return false;
    suppress(Parser, QStringLiteral("CONFIGURATION"));
    select(Parser, QStringLiteral("NODATA"));
    return true;
}

// Carries one report from template to file. Fill chooses the blocs and values; OwnBlocks names
// blocs of this report that stay hidden unless Fill selects them. ClassRows maps matrix rows to
// class names. UrlListDecides false is for reports that make sense without URL records, such as
// the configuration.
void TAuditReporter::Run(const QString &FileName, const QString &Caption,
                         const std::function<void(TMyTemplateParser *)> &Fill, std::vector<int> ClassRows,
                         bool UrlListDecides, const QStringList &OwnBlocks)
{
    auto parser = std::make_unique<TMyTemplateParser>();
    parser->ReportCaption = Caption;
    parser->ClassRows = std::move(ClassRows);
    // The output path is known before the template is looked for, so that a
    // failure removes the old report whatever step failed.
    parser->SetOutFileName(reportFolder() + FileName);
    try {
        // These steps come before Fill because it works on blocs and variables of a prepared
        // parser.
        PrepareTemplate(parser.get(), Caption, FileName);
        DefineCommonBlocks(parser.get());
        SetCommonVariables(parser.get());
        AddReportHeader(parser.get());
        // Hidden before Fill runs, so that a select inside Fill comes later and wins.
        for (const QString &name : OwnBlocks)
            suppress(parser.get(), name);
        // The default handler takes care of the option rows alone. It is set before Fill, which
        // may replace it through setHandler or remove it.
        parser->OnNeedData = [this](TTemplateParser *Sender, TBloc *Bloc) {
            FormatOptionsRow(static_cast<TMyTemplateParser *>(Sender), Bloc);
        };
        if (!UrlListDecides || !SelectNoData(parser.get()))
            Fill(parser.get());
        // Comes last: what Fill queued and the handler it installed are used while the template is
        // parsed.
        parser->ParsTemplate();
    } catch (const EReportError &e) {
        // A failure ends here and not in the caller, so BuildReports goes on to its next report.
        // The order matters: the handler with the message has to come before the general one.
        HandleReportFailure(e.Message(), true, parser.get());
    } catch (const std::exception &) {
        HandleReportFailure(QString(), false, parser.get());
    }
}

namespace {

// Installs a need-data handler of the builder.
void setHandler(TMyTemplateParser *Parser, TAuditReporter *Reporter, TAuditReporter::Handler H)
{
    // Takes the place of the handler that Run installed, so each handler of the builder ends by
    // calling FormatOptionsRow itself; one that did not would leave the marks in the title rows.
    // The cast holds because Run creates every parser as a TMyTemplateParser.
    Parser->OnNeedData = [Reporter, H](TTemplateParser *Sender, TBloc *Bloc) {
        (Reporter->*H)(static_cast<TMyTemplateParser *>(Sender), Bloc);
    };
}

bool isBloc(TBloc *Bloc, const char *Name)
{
    // Names are compared without regard to case, so a template may spell a bloc in its own way.
    return Bloc->Name().compare(QLatin1String(Name), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- need-data handlers -------------------------------------------------------

void TAuditReporter::FormatOptionsRow(TMyTemplateParser *Parser, TBloc *Bloc)
{
    // Handlers are called for other blocs too, and those are left alone.
    if (!isBloc(Bloc, "OPTIONS"))
        return;
    QStringList &values = Bloc->GetCycleVarValues();
    // Three values make a row: row 2 starts at value 6 and ends at value 8.
    const qsizetype at = qsizetype(Bloc->IterNum()) * 3;
    // The bound is tested before the first value is read. Ordinary rows do not start with the mark
    // and stay as they are.
    if (at + 2 >= values.size() || !values[at].startsWith(kHeaderMark))
        return;
    // With the mark gone, a second call for the same row finds nothing to do.
    values[at].remove(0, kHeaderMark.size());
    // The empty third value becomes the template's own text for title rows, so their look is set
    // in the template and not here.
    values[at + 2] = varValue(Parser->GetVariableList(), QStringLiteral("%OptionSpecial%"));
}

// Fills the detail rows with the names of the problems of the page being written. It is called for
// each bloc that needs data, hence the test of the name; the bound keeps an iteration past the
// last record from reading Rows.
void TAuditReporter::FillPageProblems(TMyTemplateParser *Parser, TBloc *Bloc)
{
    if (isBloc(Bloc, "MASTER_BODY") && Bloc->IterNum() < Parser->Rows.size()) {
        TEntity *e = Parser->Rows[Bloc->IterNum()];
        TBloc *detail = bloc(Parser, QStringLiteral("DETAIL_BODY"));
        detail->GetLocalVariables() = {QStringLiteral("%ProblemDescription%")};
        QStringList &rows = detail->GetCycleVarValues();
        // The same detail bloc serves every page, so the problems of the page before have to go
        // first.
        rows.clear();
        // This table is tried only for records that pass 336; the one after it is tried for every
        // record. A page gets one line for each code it passes, in the order of the tables.
        if (e->Test(336)) {
            static const std::pair<int, const char *> page[] = {
                {355, "Broken internal links"}, {356, "Broken external links"},  {357, "Broken anchors"},
                {322, "Title: missing"},        {354, "Title: too long"},        {323, "META Description: missing"},
                {353, "META Description: too long"}, {325, "META Keywords: missing"}, {352, "META Keywords: too long"}};
            for (const auto &[code, text] : page) {
                if (e->Test(code))
                    rows << QString::fromLatin1(text);
            }
        }
        static const std::pair<int, const char *> any[] = {{344, "Image attribute ALT: missing"},
                                                           {343, "Image attributes HEIGHT/WIDTH: missing"},
                                                           {326, "Slow page"},
                                                           {328, "Old page"},
                                                           {330, "Deep page"}};
        for (const auto &[code, text] : any) {
            if (e->Test(code))
                rows << QString::fromLatin1(text);
        }
    }
    FormatOptionsRow(Parser, Bloc);
}

// Writes one detail row for each page, with the state of its title, keywords and description.
// Texts that are too long are shown beside their state and their cell is set off.
void TAuditReporter::FillMetaTagStatus(TMyTemplateParser *Parser, TBloc *Bloc)
{
    if (isBloc(Bloc, "MASTER_BODY") && Bloc->IterNum() < Parser->Rows.size()) {
        TEntity *e = Parser->Rows[Bloc->IterNum()];
        TBloc *detail = bloc(Parser, QStringLiteral("DETAIL_BODY"));
        detail->GetLocalVariables() = {QStringLiteral("%TitleStatus%"), QStringLiteral("%KeyWordStatus%"),
                                       QStringLiteral("%DescStatus%"),  QStringLiteral("%TitleString%"),
                                       QStringLiteral("%KeyWordString%"), QStringLiteral("%DescString%"),
                                       QStringLiteral("%CellStyleT%"),  QStringLiteral("%CellStyleK%"),
                                       QStringLiteral("%CellStyleD%")};
        // Nine cells in three groups of three: states in 0 to 2, texts in 3 to 5, cell styles in 6
        // to 8. All start as a blank, which is what remains for a tag without a problem.
        QStringList row(9, QStringLiteral(" "));
        const QString special = varValue(Parser->GetVariableList(), QStringLiteral("%CellSpecial%"));
        // Status is the tag's place in each group: for the keywords, 1, the state goes to cell 1,
        // the text to 4 and the style to 7. Missing is tested first, and a missing tag has no text
        // to show.
        const auto tag = [&](int Missing, int TooLong, int Status, const QString &Text) {
            if (e->Test(Missing)) {
                row[Status] = QStringLiteral("Missing");
            } else if (e->Test(TooLong)) {
                row[Status] = QStringLiteral("Too long");
                row[Status + 3] = HtmlEscape(Text);
                row[Status + 6] = special;
            }
        };
        // The places 0, 1 and 2 have to follow the order title, keywords, description of the
        // variables above.
        tag(322, 354, 0, e->Title());
        tag(325, 352, 1, e->Keywords());
        tag(323, 353, 2, e->Description());
        detail->GetCycleVarValues() = row;
    }
    FormatOptionsRow(Parser, Bloc);
}

// Writes everything wrong with one record: its own problems go into the master row, those of the
// records it links to and of the links themselves into detail rows, one for each problem.
void TAuditReporter::FillCompleteProblems(TMyTemplateParser *Parser, TBloc *Bloc)
{
    if (isBloc(Bloc, "MASTER_BODY") && Bloc->IterNum() < Parser->Rows.size()) {
        TEntity *r = Parser->Rows[Bloc->IterNum()];
        // The four lists say which problems to look for: the first two on the record itself, the
        // third on the records it links to and the last on its links.
        const TProblemList &own = TEntities::Problems(2);
        const TProblemList &page = TEntities::Problems(3);
        const TProblemList &linked = TEntities::Problems(4);
        const TProblemList &refs = TEntities::Problems(5);

        QStringList &special = bloc(Parser, QStringLiteral("MASTER_COMPLETE_ERRORS_SPECIAL"))->GetLocalVariables();
        special.clear();
        // Both calls below add to the same count and text, so the two lists read as one in the
        // report.
        int count = 0;
        QString texts;
        r->CollectProblems(own, false, count, texts);
        r->CollectProblems(page, false, count, texts);
        // Problem texts come separated by line ends, which HTML would show as spaces.
        texts.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
        addVar(special, QStringLiteral("%ProblemDescription%"), count > 0 ? texts : QString());

        // The detail bloc is taken out of the presence list anew for each record, before the
        // suppress at the end may hide it again. It is looked up again afterwards and no pointer
        // from before the deletion is kept.
        alterList(Parser, kPresence)->DeleteBloc(bloc(Parser, QStringLiteral("DETAIL_BODY")));
        TBloc *detail = bloc(Parser, QStringLiteral("DETAIL_BODY"));
        detail->GetLocalVariables() = {QStringLiteral("%ChildPageAbsoluteURL%"), QStringLiteral("%ProblemDescription%")};
        QStringList &rows = detail->GetCycleVarValues();
        rows.clear();
        int details = 0;
        // Splits one text into single rows and repeats the address in each, as every row needs
        // both of its values. Empty parts, such as one after a final line end, make no row.
        const auto addLines = [&](const QString &Url, const QString &Texts) {
            const QStringList lines = Texts.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            for (const QString &line : lines)
                rows << HtmlEscape(Url) << line;
        };
        if (std::unique_ptr<QList<TEntity *>> targets = r->GetMatchingLinks(sets({{318}}))) {
            for (TEntity *t : *targets) {
                // A record that links to itself is passed over: its problems already stand in the
                // master row.
                if (t == r)
                    continue;
                // Count and text start afresh for each target, so that one target's problems do
                // not show under another's address.
                int n = 0;
                QString found;
                if (t->CollectProblems(linked, false, n, found)) {
                    ++details;
                    addLines(t->GetUrl(), found);
                }
            }
        }
        QList<TLink *> children;
        {
            // The lock is held just for the copy of the list. The loop below works on that copy,
            // so the record is not locked while problems are collected.
            TReadLock lock(r->Lock());
            children = r->Children();
        }
        for (TLink *link : children) {
            int n = 0;
            QString found;
            if (link->CollectProblems(refs, false, n, found)) {
                ++details;
                addLines(link->GetUrl(), found);
            }
        }
        // Without any detail row the bloc is hidden, or the report would show an empty table.
        if (details == 0)
            suppress(Parser, QStringLiteral("DETAIL_BODY"));
    }
    FormatOptionsRow(Parser, Bloc);
}

// Lists a page together with the elements it loads, each with its own size and download times. It
// works for the MASTER_TABLE cycle that BuildPageSpeedReport adds in the order of Rows.
void TAuditReporter::FillLinkedPageSpeeds(TMyTemplateParser *Parser, TBloc *Bloc)
{
    if (isBloc(Bloc, "MASTER_TABLE") && Bloc->IterNum() < Parser->Rows.size()) {
        TEntity *p = Parser->Rows[Bloc->IterNum()];
        const QStringList sources = FSite.ElementSources();
        // The page itself is the first record and its address is already in seen, so a link back
        // to the page adds no second row, and an element used several times is listed once.
        QList<TEntity *> records{p};
        QSet<QString> seen{p->GetUrl()};
        QList<TLink *> children;
        {
            TReadLock lock(p->Lock());
            children = p->Children();
        }
        for (TLink *link : children) {
            TEntity *t = link->Target();
            // Only links whose source is one of the site's element sources count; others, and
            // links without a target, are passed over.
            if (!t || !sources.contains(link->Source()))
                continue;
            const QString url = t->GetUrl();
            if (seen.contains(url))
                continue;
            seen.insert(url);
            records.append(t);
        }
        // Largest own size first, so the page does not need to stay at the top of its own table.
        sortRows(records, SortBy::OwnSize);
        QStringList &rows = bloc(Parser, QStringLiteral("DETAIL_TABLE"))->GetCycleVarValues();
        rows.clear();
        for (TEntity *t : records) {
            // Five values in the order of the names that BuildPageSpeedReport gave DETAIL_TABLE. A
            // size of 0 is shown as "?", as nothing is known about it.
            rows << HtmlEscape(t->GetUrl()) << (t->SizeN != 0 ? HtmlEscape(t->SizeS()) : QStringLiteral("?"))
                 << durationAt(t->SizeN, 28.8) << durationAt(t->SizeN, 56) << durationAt(t->SizeN, 128);
        }
    }
    FormatOptionsRow(Parser, Bloc);
}

// Lists the images of one page whose link passes LinkCode, each address once. The two small
// handlers below supply the code, because setHandler takes a method without further arguments.
void TAuditReporter::FillMissingImages(TMyTemplateParser *Parser, TBloc *Bloc, int LinkCode)
{
    if (isBloc(Bloc, "MASTER_BODY") && Bloc->IterNum() < Parser->Rows.size()) {
        TEntity *p = Parser->Rows[Bloc->IterNum()];
        QList<TLink *> children;
        {
            TReadLock lock(p->Lock());
            children = p->Children();
        }
        QStringList urls;
        QSet<QString> seen;
        for (TLink *link : children) {
            if (!link->Test(LinkCode))
                continue;
            const QString url = link->GetUrl();
            if (!seen.contains(url)) {
                seen.insert(url);
                urls.append(url);
            }
        }
        // Sorted by character code, unlike the pages, which sortRows orders by locale.
        urls.sort();
        QStringList &vars = Parser->GetVariableList();
        // The total grows from page to page: with 3 images on the first page and 2 on the second
        // it reads 3, then 5. An empty value counts as 0, which starts the sum on the first page.
        const int total = varValue(vars, QStringLiteral("%TotalLinks%")).toInt() + int(urls.size());
        setVar(vars, QStringLiteral("%TotalLinks%"), intText(total));
        QStringList &detail = bloc(Parser, QStringLiteral("DETAIL_BODY"))->GetCycleVarValues();
        detail.clear();
        for (const QString &url : urls)
            detail << HtmlEscape(url);
        // The row of the page is appended while the cycle is running, since the number of images
        // is known only now. Each iteration has to add its two values once and in order.
        Bloc->GetCycleVarValues() << HtmlEscape(p->GetUrl()) << intText(urls.size());
    }
    FormatOptionsRow(Parser, Bloc);
}

void TAuditReporter::FillMissingAltImages(TMyTemplateParser *Parser, TBloc *Bloc)
{
    // The link's counterpart of record code 344: that code selects the pages, this one the images
    // within them.
    FillMissingImages(Parser, Bloc, 142);
}

void TAuditReporter::FillMissingSizeImages(TMyTemplateParser *Parser, TBloc *Bloc)
{
    // Goes with record code 343 in the same way.
    FillMissingImages(Parser, Bloc, 116);
}

// Fills one error class of the details in the broken links report. DETAIL_BODY runs once for each
// class, so IterNum is the class here and not an index into Rows.
void TAuditReporter::FillClassDetails(TMyTemplateParser *Parser, TBloc *Bloc)
{
    if (isBloc(Bloc, "DETAIL_BODY")) {
        const int r = Bloc->IterNum();
        QList<TEntity *> found;
        // All rows are gone through again for each class; they keep their order within it.
        for (TEntity *e : Parser->Rows) {
            if (detailClass(e->RespCode) == r)
                found.append(e);
        }
        // The choice is made in a list of its own, apart from the one that shows or hides the
        // report's data, and is made again for every class.
        if (found.isEmpty()) {
            select(Parser, QStringLiteral("DETAIL_ABSENT"), kDetailPresence);
        } else {
            select(Parser, QStringLiteral("DETAIL_PRESENT"), kDetailPresence);
            // A class outside ClassRows gives -1, for which brokenClassName returns a blank.
            const int shown = r >= 0 && size_t(r) < Parser->ClassRows.size() ? Parser->ClassRows[size_t(r)] : -1;
            bloc(Parser, QStringLiteral("DETAIL_PRESENT"))->GetLocalVariables() = {
                // Doubled percent signs come out as single ones: the entry reads
                // "%ErrorClass%=Time Out" for class 5.
                format(QStringLiteral("%%ErrorClass%%=%s"), brokenClassName(shown))};
            QStringList &rows = bloc(Parser, QStringLiteral("DETAIL_TABLE"))->GetCycleVarValues();
            rows.clear();
            // Code 0 means that there was no response code, so the cell stays blank.
            for (TEntity *e : found)
                rows << HtmlEscape(e->GetUrl()) << (e->RespCode == 0 ? QStringLiteral(" ") : intText(e->RespCode));
        }
    }
    FormatOptionsRow(Parser, Bloc);
}

// ---- report kinds -------------------------------------------------------------

void TAuditReporter::BuildReport(int Kind, const QString &FileName, const QString &Caption)
{
    // Kind is the ID of a row of the report list. Several kinds share a builder and differ by an
    // argument; an unknown kind builds nothing and is not an error.
    switch (Kind) {
    case 2: BuildSummaryReport(FileName, Caption); break;
    case 3: BuildFileTypesReport(FileName, Caption); break;
    case 4: BuildHistoryReport(FileName, Caption); break;
    case 6:
    case 15:
    case 19:
    case 20:
    case 21:
    case 22:
    case 28: BuildPageListReport(Kind, FileName, Caption); break;
    case 7: BuildBrokenLinksReport(false, FileName, Caption); break;
    case 8: BuildBrokenLinksReport(true, FileName, Caption); break;
    case 9: BuildBrokenAnchorsReport(FileName, Caption); break;
    case 13:
    case 14: BuildPageSpeedReport(Kind, FileName, Caption); break;
    case 18: BuildRedirectsReport(FileName, Caption); break;
    case 24: BuildConfigurationReport(FileName, Caption); break;
    case 25: BuildImageAttributesReport(344, FileName, Caption); break;
    case 26: BuildImageAttributesReport(343, FileName, Caption); break;
    case 27: BuildOrphanedFilesReport(FileName, Caption); break;
    default: break;
    }
}

void TAuditReporter::BuildReports(const QList<zb::audit::ReportListRow> &List, const std::atomic<bool> *Stop)
{
    for (const zb::audit::ReportListRow &row : List) {
        // The flag is looked at between reports only, so one that has been started is finished.
        if (Stop && Stop->load())
            return;
        // Only rows of level 1 stand for a report; the others are passed over.
        if (row.Level == 1)
            BuildReport(row.ID, row.Template, row.Caption);
    }
}

// Counts the records for each line of the summary and lists the settings behind the figures.
void TAuditReporter::BuildSummaryReport(const QString &FileName, const QString &Caption)
{
    Run(FileName, Caption, [this](TMyTemplateParser *P) {
        TEntities *all = FSite.Entities();
        // Taken once, so that the counts, the "Not checked" cells and the option rows all go by
        // the same state.
        const zb::audit::ScanSnapshot snap = FSite.Snapshot();
        const auto count = [&](const TConditionSets &S) { return intText(all->CountMatching(S)); };
        QStringList &v = bloc(P, QStringLiteral("DATA_PRESENT"))->GetLocalVariables();
        addVar(v, QStringLiteral("%BrokenLinkQuantity%"), count(sets({{308, 320}})));
        // The same conditions as the total above with one code more: 313 narrows it to internal
        // links, 314 to external ones.
        addVar(v, QStringLiteral("%BrokenLinkIntQuantity%"), count(sets({{308, 320, 313}})));
        addVar(v, QStringLiteral("%BrokenLinkExtQuantity%"),
               snap.ScanCheckExt ? count(sets({{308, 320, 314}})) : kNotChecked);
        // Needs both switches: anchors of external pages are known only if external links and
        // anchors were checked.
        addVar(v, QStringLiteral("%ExtBrokenAnchorsQuantity%"),
               snap.ScanCheckExt && snap.ScanAnch ? count(sets({{319, 308, 314}})) : kNotChecked);
        addVar(v, QStringLiteral("%ExtLinksCount%"), snap.ScanCheckExt ? count(sets({{314}})) : kNotChecked);
        addVar(v, QStringLiteral("%IntBrokenAnchorsQuantity%"), snap.ScanAnch ? count(sets({{319, 308, 313}})) : kNotChecked);
        addVar(v, QStringLiteral("%SlowPagesQuantity%"), count(sets({{313, 307, 326}})));
        addVar(v, QStringLiteral("%DeepPagesQuantity%"), count(sets({{313, 307, 363, 330}})));
        addVar(v, QStringLiteral("%OldPagesQuantity%"), count(sets({{313, 307, 328}})));
        addVar(v, QStringLiteral("%BrokenImgAttrQuantity%"), count(sets({{313, 307, 363, 343}, {313, 307, 363, 344}})));
        addVar(v, QStringLiteral("%BrokenMetaTitlesQuantity%"), count(sets({{313, 307, 363, 322}})));
        addVar(v, QStringLiteral("%BrokenMetaQuantity%"), count(sets({{313, 307, 363, 323}, {313, 307, 363, 325}})));
        addVar(v, QStringLiteral("%BrokenMetaDescQuantity%"), count(sets({{313, 307, 363, 323}})));
        addVar(v, QStringLiteral("%BrokenMetaKeyWordsQuantity%"), count(sets({{313, 307, 363, 325}})));
        // An empty optional means that there is no result of a search, which differs from a search
        // that found nothing: the first shows "Not checked", the second 0.
        const std::optional<QList<zb::audit::ReportOrphan>> orphans = FSite.OrphanFiles();
        addVar(v, QStringLiteral("%OrphanedQuantity%"),
               (snap.CheckOrphaned == 1 || snap.CheckOrphaned == 2) && orphans ? intText(orphans->size()) : kNotChecked);
        addVar(v, QStringLiteral("%LinksCount%"), intText(all->GetCount()));
        addVar(v, QStringLiteral("%IntLinksCount%"), count(sets({{313}})));

        OptionRows o(bloc(P, QStringLiteral("OPTIONS"))->GetCycleVarValues(), FSite.Config(), snap);
        o.scanSettings();
        o.deepRule();
        o.smallRule();
        o.newRule();
        o.oldRule();
        o.slowRule();
        o.metaLengths();
        o.keywordCheck();
        o.scriptMask();
        o.site();
        o.domains();
        o.scanMasks();
        o.orphanSearch();
        o.orphanMasks();
    });
}

// Counts the records by type, each split into internal and external, with the share of the type in
// the whole.
void TAuditReporter::BuildFileTypesReport(const QString &FileName, const QString &Caption)
{
    Run(FileName, Caption, [this](TMyTemplateParser *P) {
        TEntities *all = FSite.Entities();
        QStringList &vars = P->GetVariableList();
        // These are the summary sets of all the types below put together, so that the shares refer
        // to the same records as the rows.
        const int total = all->CountMatching(
            sets({{364, 313}, {336, 314}, {337, 346}, {338, 346}, {339, 346}, {340, 346}}));
        struct Type
        {
            const char *name;
            TConditionSets internal, external, summary;
        };
        const Type types[] = {
            {"HTML", sets({{364, 313}}), sets({{336, 314}}), sets({{364, 313}, {336, 314}})},
            {"Image", sets({{337, 346, 313}}), sets({{337, 346, 314}}), sets({{337, 346}})},
            {"Audio", sets({{338, 346, 313}}), sets({{338, 346, 314}}), sets({{338, 346}})},
            {"Video", sets({{339, 346, 313}}), sets({{339, 346, 314}}), sets({{339, 346}})},
            {"Other", sets({{340, 346, 313}}), sets({{340, 346, 314}}), sets({{340, 346}})},
        };
        int sumInternal = 0;
        int sumExternal = 0;
        for (const Type &t : types) {
            // The type's name is part of the variable names, as in "%ImageInternal%", so it must
            // agree with the template.
            const QString n = QString::fromLatin1(t.name);
            const int in = all->CountMatching(t.internal);
            const int ex = all->CountMatching(t.external);
            const int sum = all->CountMatching(t.summary);
            sumInternal += in;
            sumExternal += ex;
            addVar(vars, QLatin1Char('%') + n + QStringLiteral("Internal%"), intText(in));
            addVar(vars, QLatin1Char('%') + n + QStringLiteral("External%"), intText(ex));
            addVar(vars, QLatin1Char('%') + n + QStringLiteral("Summary%"), intText(sum));
            // A site without any typed record has no shares: 0.
            addVar(vars, QLatin1Char('%') + n + QStringLiteral("Part%"),
                   format(QStringLiteral("%5.1f"), total > 0 ? double(sum) / total * 100.0 : 0.0));
            // Set to nothing, so that the placeholder does not stay in the report.
            addVar(vars, QLatin1Char('%') + n + QStringLiteral("Changes%"), QString());
        }
        addVar(vars, QStringLiteral("%SummaryInternal%"), intText(sumInternal));
        addVar(vars, QStringLiteral("%SummaryExternal%"), intText(sumExternal));
        addVar(vars, QStringLiteral("%LinksCount%"), intText(total));

        OptionRows o(bloc(P, QStringLiteral("OPTIONS"))->GetCycleVarValues(), FSite.Config(), FSite.Snapshot());
        o.dezezev();
        o.externalLinks();
        o.scanLimits();
        o.site();
        o.domains();
        o.scanMasks();
    });
}

// Compares the last scan with the average over the scan history.
void TAuditReporter::BuildHistoryReport(const QString &FileName, const QString &Caption)
{
    Run(FileName, Caption, [this](TMyTemplateParser *P) {
        TEntities *all = FSite.Entities();
        const zb::audit::ScanSnapshot snap = FSite.Snapshot();
        QStringList &v = bloc(P, QStringLiteral("DATA_PRESENT"))->GetLocalVariables();
        addVar(v, QStringLiteral("%SiteName%"), HtmlEscape(FSite.Description()));
        addVar(v, QStringLiteral("%SiteURL%"), HtmlEscape(GetStartAddress()));
        const int pages = all->CountMatching(sets({{346}}));
        addVar(v, QStringLiteral("%PagesQuantity%"), intText(pages));
        addVar(v, QStringLiteral("%IntPagesQuantity%"), intText(all->CountMatching(sets({{346, 313}}))));
        addVar(v, QStringLiteral("%ExtPagesQuantity%"),
               snap.ScanCheckExt ? intText(all->CountMatching(sets({{346, 314}}))) : kNotChecked);
        const QList<zb::audit::ReportHistoryRecord> history = FSite.History();
        const double d = FSite.ElapsedSeconds();
        const double lastSpeed = linksPerMinute(pages, d);
        addVar(v, QStringLiteral("%LastScanTime%"), secondsAsTime(d));
        addVar(v, QStringLiteral("%LastScanSpeed%"), speedText(lastSpeed));
        addVar(v, QStringLiteral("%ScanQuantity%"), intText(history.size()));
        // Without history the last scan is the only one, and the averages are its own figures.
        if (history.isEmpty()) {
            addVar(v, QStringLiteral("%AvgScanTime%"), secondsAsTime(d));
            addVar(v, QStringLiteral("%AvgScanSpeed%"), speedText(lastSpeed));
        } else {
            double timeSum = 0;
            double speedSum = 0;
            int counter = 0;
            const std::uint32_t scanDate = FSite.ScanDate();
            for (const zb::audit::ReportHistoryRecord &h : history) {
                // The history may already hold the current scan. That record is passed over
                // because its figures are added once after the loop; otherwise it would count
                // twice.
                if (h.TimeStamp == scanDate)
                    continue;
                timeSum += h.ScanTime;
                // The average speed is the mean of the speeds of the scans, not all pages over all
                // time: 100 pages in one minute and 100 in four give (100 + 25) / 2 = 62.5 and not
                // 40.
                speedSum += linksPerMinute(h.PagesCount, h.ScanTime);
                ++counter;
            }
            timeSum += d;
            speedSum += lastSpeed;
            // The current scan makes the counter at least 1, so the divisions hold even if every
            // record was passed over.
            ++counter;
            addVar(v, QStringLiteral("%AvgScanTime%"), secondsAsTime(timeSum / counter));
            addVar(v, QStringLiteral("%AvgScanSpeed%"), speedText(speedSum / counter));
        }

        OptionRows o(bloc(P, QStringLiteral("OPTIONS"))->GetCycleVarValues(), FSite.Config(), snap);
        o.scanSettings();
        o.site();
        o.domains();
        o.scanMasks();
    });
}

// Builds the reports that are a list of pages. Kind sets three things: which records are selected,
// how they are sorted and which handler fills their details.
void TAuditReporter::BuildPageListReport(int Kind, const QString &FileName, const QString &Caption)
{
    Run(FileName, Caption, [this, Kind](TMyTemplateParser *P) {
        TConditionSets selection;
        SortBy order = SortBy::Address;
        // Kinds without details keep this handler, which only formats the option rows.
        Handler handler = &TAuditReporter::FormatOptionsRow;
        switch (Kind) {
        case 6:
            selection = sets({{313, 307, 355}, {313, 307, 356}, {313, 307, 363, 357}, {313, 307, 363, 350},
                              {313, 307, 363, 344}, {313, 307, 363, 343}, {313, 307, 326}, {313, 307, 328},
                              {313, 307, 363, 330}});
            handler = &TAuditReporter::FillPageProblems;
            break;
        case 15: selection = sets({{313, 307, 363, 330}}); break;
        case 19:
            selection = sets({{313, 307, 363, 350}});
            handler = &TAuditReporter::FillMetaTagStatus;
            break;
        case 20:
            selection = sets({{313, 307, 329}});
            // Oldest first, for this kind and the next.
            order = SortBy::LastModified;
            break;
        case 21:
            selection = sets({{313, 307, 328}});
            order = SortBy::LastModified;
            break;
        case 22:
            selection = sets({{313, 307, 327}});
            order = SortBy::TotalSize;
            break;
        default:
            // Stands for kind 28, the one kind that BuildReport sends here without a case of its
            // own.
            selection = sets({{313, 320, 308}, {314, 320, 308}, {313, 320, 315}, {313, 344}, {313, 343}, {310},
                              {313, 363, 307, 352}, {313, 363, 307, 353}, {313, 363, 307, 354},
                              {313, 363, 307, 322}, {313, 363, 307, 323}, {313, 363, 307, 325}, {313, 307, 326},
                              {313, 307, 328}, {313, 307, 363, 330}});
            handler = &TAuditReporter::FillCompleteProblems;
            break;
        }
        P->Rows = selectEntities(FSite.Entities(), selection);
        // With no rows the handler finds no record either, so it can be installed in both cases.
        if (P->Rows.isEmpty()) {
            select(P, QStringLiteral("DATA_ABSENT"));
        } else {
            // Sorting has to come first: FillPageRows writes the rows in this order, and the
            // handlers later index Rows by it.
            sortRows(P->Rows, order);
            FillPageRows(P, QString());
        }
        setHandler(P, this, handler);
        OptionRows o(bloc(P, QStringLiteral("OPTIONS"))->GetCycleVarValues(), FSite.Config(), FSite.Snapshot());
        // Shows the settings that belong to the selection above, so that a reader can tell why a
        // page is listed. A new kind needs a case in both switches.
        switch (Kind) {
        case 6:
        case 28: o.pageRules(); break;
        case 15: o.dezezev(); o.deepRule(); break;
        case 19: o.dezezev(); o.metaLengths(); o.keywordCheck(); break;
        case 20: o.dezezev(); o.newRule(); break;
        case 21: o.dezezev(); o.oldRule(); break;
        case 22: o.dezezev(); o.smallRule(); break;
        default: break;
        }
    });
}

// Lists pages with their download times, and each page once more with its elements. Kind 13 takes
// all pages of its set, any other kind only those that pass 326.
void TAuditReporter::BuildPageSpeedReport(int Kind, const QString &FileName, const QString &Caption)
{
    Run(FileName, Caption, [this, Kind](TMyTemplateParser *P) {
        P->Rows = selectEntities(FSite.Entities(), Kind == 13 ? sets({{364, 307}}) : sets({{313, 307, 326}}));
        if (P->Rows.isEmpty()) {
            select(P, QStringLiteral("DATA_ABSENT"));
        } else {
            sortRows(P->Rows, SortBy::TotalSize);
            FillPageRows(P, QString());
            // A second cycle over the same pages. FillLinkedPageSpeeds answers for this one, and
            // its IterNum is again the index into Rows.
            TBloc *table = addBloc(P, QStringLiteral("MASTER_TABLE"), btCycle);
            table->GetLocalVariables() = {QStringLiteral("%PageAbsoluteURL%"), QStringLiteral("%PageDownLoadSize%"),
                                          QStringLiteral("%PageSpeed28.8%"),   QStringLiteral("%PageSpeed56%"),
                                          QStringLiteral("%PageSpeed128%"),    QStringLiteral("%Anchor%")};
            QStringList &rows = table->GetCycleVarValues();
            // Six values for each page, matching the six names above.
            rows.reserve(P->Rows.size() * 6);
            int index = 0;
            for (TEntity *e : P->Rows) {
                rows << HtmlEscape(e->GetUrl()) << numberText(e->TotalSize) << durationAt(e->TotalSize, 28.8)
                     << durationAt(e->TotalSize, 56) << durationAt(e->TotalSize, 128)
                     << QStringLiteral("anchor%1").arg(index++);
            }
            // Gets its names only; the handler puts in the values page by page.
            addBloc(P, QStringLiteral("DETAIL_TABLE"), btCycle)->GetLocalVariables() = {
                QStringLiteral("%ChildPageAbsoluteURL%"), QStringLiteral("%ChildPageSize%"),
                QStringLiteral("%ChildPageSpeed28.8%"),   QStringLiteral("%ChildPageSpeed56%"),
                QStringLiteral("%ChildPageSpeed128%")};
        }
        setHandler(P, this, &TAuditReporter::FillLinkedPageSpeeds);
        OptionRows o(bloc(P, QStringLiteral("OPTIONS"))->GetCycleVarValues(), FSite.Config(), FSite.Snapshot());
        o.dezezev();
        o.slowRule();
    });
}

void TAuditReporter::BuildBrokenAnchorsReport(const QString &FileName, const QString &Caption)
{
    Run(FileName, Caption, [this](TMyTemplateParser *P) {
        const zb::audit::ScanSnapshot snap = FSite.Snapshot();
        // If the scan did not check anchors, an empty list would read as "no broken anchors". The
        // report says that they were not checked, with a bloc that Run had hidden until now.
        if (snap.ScanAnch) {
            P->Rows = selectEntities(FSite.Entities(), sets({{319, 308}}));
            if (P->Rows.isEmpty()) {
                select(P, QStringLiteral("DATA_ABSENT"));
            } else {
                sortRows(P->Rows, SortBy::Address);
                FillPageRows(P, QString());
            }
        } else {
            select(P, QStringLiteral("NO_ANCHORS_CHECKED"));
        }
        OptionRows o(bloc(P, QStringLiteral("OPTIONS"))->GetCycleVarValues(), FSite.Config(), snap);
        o.dezezev();
        o.anchors();
    }, {}, true, {QStringLiteral("NO_ANCHORS_CHECKED")});
}

void TAuditReporter::BuildImageAttributesReport(int Attribute, const QString &FileName, const QString &Caption)
{
    Run(FileName, Caption, [this, Attribute](TMyTemplateParser *P) {
        // 344 is the check for alternative texts; any other value is handled as the check for
        // width and height.
        const bool alt = Attribute == 344;
        TAuditGenReg gen;
        if (TConfig *config = FSite.Config())
            config->GetGeneralOptions(gen);
        // If the check is switched off, no pages are selected and the report says so; the option
        // rows below are still written.
        const bool on = alt ? gen.ScanCheckAlt : gen.ScanCheckSizes;
        if (!on) {
            select(P, QStringLiteral("NO_ATTR_CHECKED"));
        } else {
            P->Rows = selectEntities(FSite.Entities(), sets({{313, 307, 363, Attribute}}));
            if (P->Rows.isEmpty()) {
                select(P, QStringLiteral("DATA_ABSENT"));
            } else {
                sortRows(P->Rows, SortBy::Address);
                QStringList &vars = P->GetVariableList();
                // The number of pages is known at this point, while the number of images is summed
                // up by the handler.
                addVar(vars, QStringLiteral("%TotalPages%"), intText(P->Rows.size()));
                // "%TotalLinks%" is added by the first page's handler: text
                // is substituted as it is written, and an empty variable set
                // now would blank the total before the pages are counted.
                TBloc *master = bloc(P, QStringLiteral("MASTER_BODY"));
                master->GetLocalVariables() = {QStringLiteral("%PageAbsoluteURL%"),
                                               QStringLiteral("%BrokenImgAttrQuantity%")};
                // The handler adds the cycle's values as it goes, so there are none yet to tell
                // how often to repeat; the count is given outright.
                master->SetIterCount(int(P->Rows.size()));
                bloc(P, QStringLiteral("DETAIL_BODY"))->GetLocalVariables() = {QStringLiteral("%ChildPageAbsoluteURL%")};
                setHandler(P, this, alt ? &TAuditReporter::FillMissingAltImages : &TAuditReporter::FillMissingSizeImages);
            }
        }
        OptionRows o(bloc(P, QStringLiteral("OPTIONS"))->GetCycleVarValues(), FSite.Config(), FSite.Snapshot());
        o.dezezev();
        if (alt)
            o.altCheck();
        else
            o.sizeCheck();
        o.site();
        if (alt)
            o.altMasks();
        else
            o.sizeMasks();
    }, {}, true, {QStringLiteral("NO_ATTR_CHECKED")});
}

// Reports the files that the orphan search found, with their sizes. It asks for no URL records,
// since the search result alone decides whether there is data.
void TAuditReporter::BuildOrphanedFilesReport(const QString &FileName, const QString &Caption)
{
    Run(FileName, Caption, [this](TMyTemplateParser *P) {
        const std::optional<QList<zb::audit::ReportOrphan>> orphans = FSite.OrphanFiles();
        if (!orphans) {
            // Without a search result no option rows are added either, because the part that shows
            // them is hidden.
            suppress(P, QStringLiteral("CONFIGURATION"));
            select(P, QStringLiteral("NODATA"));
            return;
        }
        if (orphans->isEmpty()) {
            select(P, QStringLiteral("DATA_ABSENT"));
        } else {
            select(P, QStringLiteral("DATA_PRESENT"));
            // The map puts the addresses in order and keeps one entry for each; for a repeated
            // address the size met first stays.
            QMap<QString, qint64> sorted;
            for (const zb::audit::ReportOrphan &o : *orphans) {
                if (!sorted.contains(o.Address))
                    sorted.insert(o.Address, o.Size);
            }
            TBloc *master = bloc(P, QStringLiteral("MASTER_BODY"));
            master->GetLocalVariables() = {QStringLiteral("%PageAbsoluteURL%"), QStringLiteral("%PageSize%")};
            QStringList &rows = master->GetCycleVarValues();
            // Added up as a double because numberText formats one.
            double size = 0;
            for (auto it = sorted.cbegin(); it != sorted.cend(); ++it) {
                rows << HtmlEscape(it.key()) << intText(it.value());
                size += double(it.value());
            }
            QStringList &present = bloc(P, QStringLiteral("DATA_PRESENT"))->GetLocalVariables();
            addVar(present, QStringLiteral("%SizeOfPages%"), numberText(size));
            addVar(present, QStringLiteral("%NumberOfPages%"), intText(orphans->size()));
        }
        OptionRows o(bloc(P, QStringLiteral("OPTIONS"))->GetCycleVarValues(), FSite.Config(), FSite.Snapshot());
        o.site();
        o.orphanSearch();
        o.orphanMasks();
    }, {}, false);
}

// Builds the table of broken links by error class and link kind, and below it the affected records
// class by class.
void TAuditReporter::BuildBrokenLinksReport(bool External, const QString &FileName, const QString &Caption)
{
    Run(
        FileName, Caption,
        [this, External](TMyTemplateParser *P) {
            const zb::audit::ScanSnapshot snap = FSite.Snapshot();
            select(P, QStringLiteral("DATA_PRESENT"));
            // The report covers one side only: 314 for external links, 313 for internal ones.
            const int place = External ? 314 : 313;
            const TConditionSets selection =
                sets({{301, 320, 363, 308, place}, {302, 320, 363, 308, place}, {304, 320, 363, 308, place}});
            // The two detail blocs are alternatives: the list is told about both, and nothing is
            // selected until a branch below or FillClassDetails chooses.
            addBloc(P, QStringLiteral("DETAIL_PRESENT"));
            addBloc(P, QStringLiteral("DETAIL_ABSENT"));
            alterList(P, kDetailPresence)->SetAlterListText({QStringLiteral("DETAIL_PRESENT"), QStringLiteral("DETAIL_ABSENT")});
            alterList(P, kDetailPresence)->SetSelectedBlocName(QString());

            OptionRows o(bloc(P, QStringLiteral("OPTIONS"))->GetCycleVarValues(), FSite.Config(), snap);
            if (External) {
                o.dezezev();
                o.externalLinks();
            }
            o.site();
            o.domains();
            o.scanMasks();

            // Eight classes and the row of totals; six link kinds and the column of totals. All
            // cells start at 0, which is what the table shows when nothing is broken.
            Matrix m(9, std::array<int, 7>{});
            // Leaves before the table is filled. The option rows were added earlier so that they
            // appear in this case too.
            if (External && !snap.ScanCheckExt) {
                select(P, QStringLiteral("NO_EXT_CHECKED"));
                suppress(P, QStringLiteral("DETAIL_BODY"), kDetailPresence);
                select(P, QStringLiteral("DETAIL_ABSENT"), kDetailPresence);
                return;
            }
            P->Rows = selectEntities(FSite.Entities(), selection);
            if (!P->Rows.isEmpty()) {
                const QList<TLink *> refs = uniqueTargets(FSite.Links(), P->Rows);
                // Six kinds go to columns 0 to 5; column 6 is summed up by classifyLinks and has
                // no kind of its own.
                if (!refs.isEmpty())
                    classifyLinks(m, refs, {158, 159, 160, 302, 304, 161}, {0, 1, 2, 3, 4, 5, 6});
                TBloc *detail = bloc(P, QStringLiteral("DETAIL_BODY"));
                detail->GetLocalVariables() = {QStringLiteral("%VoidMark%")};
                // The blanks only make the bloc run eight times, once for each class from 0 to 7;
                // FillClassDetails does the rest by IterNum.
                detail->GetCycleVarValues() = QStringList(8, QStringLiteral(" "));
                addBloc(P, QStringLiteral("DETAIL_TABLE"), btCycle)->GetLocalVariables() = {
                    QStringLiteral("%PageAbsoluteURL%"), QStringLiteral("%PageRespCode%")};
                setHandler(P, this, &TAuditReporter::FillClassDetails);
            } else {
                suppress(P, QStringLiteral("DETAIL_BODY"), kDetailPresence);
                select(P, QStringLiteral("DETAIL_ABSENT"), kDetailPresence);
            }
            TBloc *master = bloc(P, QStringLiteral("MASTER_BODY"));
            // A class name and seven numbers: the loop below writes eight values for each row in
            // this order.
            master->GetLocalVariables() = {QStringLiteral("%ErrorClass%"), QStringLiteral("%HTMLErr%"),
                                           QStringLiteral("%ImageErr%"),   QStringLiteral("%ActiveErr%"),
                                           QStringLiteral("%FTPErr%"),     QStringLiteral("%MailtoErr%"),
                                           QStringLiteral("%OtherErr%"),   QStringLiteral("%TotalErr%")};
            QStringList &rows = master->GetCycleVarValues();
            // Stops before row 8, since the totals go into variables of their own.
            for (int r = 0; r <= 7; ++r) {
                rows << brokenClassName(P->ClassRows[size_t(r)]);
                for (int j = 0; j <= 6; ++j)
                    rows << intText(m[size_t(r)][size_t(j)]);
            }
            QStringList &present = bloc(P, QStringLiteral("DATA_PRESENT"))->GetLocalVariables();
            addVar(present, QStringLiteral("%Total_ErrorClass%"), brokenClassName(8));
            // In the order of the matrix columns, so that the index picks both the name and the
            // number.
            const char *const totals[] = {"%Total_HTMLErr%", "%Total_ImageErr%", "%Total_ActiveErr%", "%Total_FTPErr%",
                                          "%Total_MailtoErr%", "%Total_OtherErr%", "%Total_TotalErr%"};
            for (int j = 0; j <= 6; ++j)
                addVar(present, QString::fromLatin1(totals[j]), intText(m[8][size_t(j)]));
        },
        {0, 1, 2, 3, 4, 5, 6, 7, 8}, true, {QStringLiteral("NO_EXT_CHECKED")});
}

// Builds the table of internal redirects by class and link kind, and the list of the redirected
// addresses.
void TAuditReporter::BuildRedirectsReport(const QString &FileName, const QString &Caption)
{
    Run(
        FileName, Caption,
        [this](TMyTemplateParser *P) {
            select(P, QStringLiteral("DATA_PRESENT"));
            P->Rows = selectEntities(FSite.Entities(), sets({{310, 313}}));
            TBloc *detail = bloc(P, QStringLiteral("DETAIL_BODY"));
            detail->GetLocalVariables() = {QStringLiteral("%PageAbsoluteURL%"), QStringLiteral("%TempRedir%"),
                                           QStringLiteral("%PermRedir%")};
            addBloc(P, QStringLiteral("DETAIL_PRESENT"));
            addBloc(P, QStringLiteral("DETAIL_ABSENT"));
            alterList(P, kDetailPresence)->SetAlterListText({QStringLiteral("DETAIL_PRESENT"), QStringLiteral("DETAIL_ABSENT")});
            // Three classes and the row of totals, with the same seven columns as in the broken
            // links report, so that classifyLinks serves both.
            Matrix m(4, std::array<int, 7>{});
            if (!P->Rows.isEmpty()) {
                const QList<TLink *> refs = uniqueTargets(FSite.Links(), P->Rows);
                if (!refs.isEmpty())
                    classifyLinks(m, refs, {158, 159, 160, 161}, {0, 1, 2, 5, 6});
                select(P, QStringLiteral("DETAIL_PRESENT"), kDetailPresence);
                QStringList &rows = detail->GetCycleVarValues();
                for (TEntity *e : P->Rows) {
                    // Each record gets a 1 in the column of its code and a 0 in the other: 302
                    // gives 1 and 0. Records with other codes are counted in the table above but
                    // not listed here.
                    if (e->RespCode == 301 || e->RespCode == 302)
                        rows << HtmlEscape(e->GetUrl()) << intText(e->RespCode == 302) << intText(e->RespCode == 301);
                }
            } else {
                select(P, QStringLiteral("DETAIL_ABSENT"), kDetailPresence);
            }
            TBloc *master = bloc(P, QStringLiteral("MASTER_BODY"));
            master->GetLocalVariables() = {QStringLiteral("%ErrorClass%"), QStringLiteral("%HTMLErr%"),
                                           QStringLiteral("%ImageErr%"),   QStringLiteral("%ActiveErr%"),
                                           QStringLiteral("%OtherErr%"),   QStringLiteral("%TotalErr%")};
            QStringList &rows = master->GetCycleVarValues();
            for (int r = 0; r <= 2; ++r) {
                // Six values for each row; column 5 holds the other links and column 6 the total.
                rows << redirectClassName(P->ClassRows[size_t(r)]) << intText(m[size_t(r)][0]) << intText(m[size_t(r)][1])
                     << intText(m[size_t(r)][2]) << intText(m[size_t(r)][5]) << intText(m[size_t(r)][6]);
            }
            QStringList &present = bloc(P, QStringLiteral("DATA_PRESENT"))->GetLocalVariables();
            addVar(present, QStringLiteral("%Total_ErrorClass%"), redirectClassName(3));
            addVar(present, QStringLiteral("%Total_HTMLErr%"), intText(m[3][0]));
            addVar(present, QStringLiteral("%Total_ImageErr%"), intText(m[3][1]));
            addVar(present, QStringLiteral("%Total_ActiveErr%"), intText(m[3][2]));
            addVar(present, QStringLiteral("%Total_OtherErr%"), intText(m[3][5]));
            addVar(present, QStringLiteral("%Total_TotalErr%"), intText(m[3][6]));
            // No option rows and no need-data handler.
            P->OnNeedData = nullptr;
        },
        {0, 1, 2, 3});
}

// Lists the settings of the suite, the program and the site. It depends on no scan result, so it
// is built even when there are no URL records.
void TAuditReporter::BuildConfigurationReport(const QString &FileName, const QString &Caption)
{
    Run(FileName, Caption, [this](TMyTemplateParser *P) {
        select(P, QStringLiteral("DATA_PRESENT"));
        QStringList &values = bloc(P, QStringLiteral("OPTIONS"))->GetCycleVarValues();
        // The values must start empty, because OptionRows only appends.
        values.clear();
        OptionRows o(values, FSite.Config(), FSite.Snapshot());
        o.zembra();
        o.connections(true);
        o.userAgent();
        o.httpAuth();
        o.proxy();
        o.logo(FSite.LogoFilename());
        // Header and footer are read straight from the host settings that the constructor of
        // OptionRows loaded.
        o.headerFooter(o.host.UseHeader, o.host.HeaderFromFile, o.host.HeaderText, QStringLiteral("header"));
        o.headerFooter(o.host.UseFooter, o.host.FooterFromFile, o.host.FooterText, QStringLiteral("footer"));
        o.dezezev();
        o.externalLinks();
        o.anchors();
        o.obeyCase();
        o.showDomains();
        o.sizeCheck();
        o.altCheck();
        o.keywordCheck();
        o.scanLimits();
        o.deepRule();
        o.smallRule();
        o.newRule();
        o.oldRule();
        o.slowRule();
        o.metaLengths();
        o.keywordCheck();
        o.scriptMask();
        o.forms();
        o.reportRules();
        o.site();
        o.domains();
        o.scanMasks();
        o.orphanSearch();
        o.localScanning();
        o.altMasks();
        o.sizeMasks();
        o.orphanMasks();
    }, {}, false);
}

// ---- report list --------------------------------------------------------------------

namespace zb::audit {

// Reads the list of reports from a data set file, one entry for each record.
QList<ReportListRow> LoadReportList(const QString &FileName)
{
    zb::dataset::DataSet ds(QStringLiteral("ReportsCDS"));
    ds.LoadFromFile(FileName);
    QList<ReportListRow> rows;
    ds.First();
    while (!ds.Eof()) {
        ReportListRow r;
        r.ID = ds.FieldByName(QStringLiteral("ID"))->AsInteger();
        r.ID_Parent = ds.FieldByName(QStringLiteral("ID_Parent"))->AsInteger();
        r.Level = ds.FieldByName(QStringLiteral("Level"))->AsInteger();
        r.Caption = ds.FieldByName(QStringLiteral("Caption"))->AsString();
        r.Template = ds.FieldByName(QStringLiteral("Template"))->AsString();
        rows.append(r);
        ds.Next();
    }
    // The order of the records in the file does not matter: reports are built by rising ID.
    std::sort(rows.begin(), rows.end(), [](const ReportListRow &a, const ReportListRow &b) { return a.ID < b.ID; });
    return rows;
}

void BuildAllReports(ReportSite &Site, const QString &ReportListFile, const QString &Folder)
{
    // Read before the folder is made, so that a list that cannot be loaded leaves no empty folder
    // behind.
    const QList<ReportListRow> list = LoadReportList(ReportListFile);
    // Makes missing parent folders too, and does nothing if the folder exists.
    QDir().mkpath(Folder);
    TAuditReporter reporter(Site);
    // The report folder is joined to file names without a separator, so the slash is added here
    // unless it is there.
    reporter.OutputFolder = Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
    reporter.BuildReports(list);
}

// Unpacks a DOS time stamp: the date is in the high 16 bits, the time in the low ones.
TDateTime DosToDateTime(std::uint32_t Value)
{
    if (Value == 0)
        return 0;
    const int date = int(Value >> 16);
    const int time = int(Value & 0xFFFF);
    TDateTime d = 0;
    TDateTime t = 0;
    // From the top: 7 bits of years since 1980, 4 of the month, 5 of the day, so a year field of
    // 20 means 2000. A date that does not exist, such as one in month 0, gives 0, like an empty
    // stamp.
    if (!zb::platform::tryEncodeDate(1980 + (date >> 9), (date >> 5) & 15, date & 31, d))
        return 0;
    // 5 bits of hours, 6 of minutes and 5 of seconds in steps of two: 0x6450 holds 12, 34 and 16,
    // which is 12:34:32.
    zb::platform::tryEncodeTime(time >> 11, (time >> 5) & 63, (time & 31) * 2, 0, t);
    // The date counts whole days and the time is a fraction of a day, so the sum holds both.
    return d + t;
}

} // namespace zb::audit

/*
 * Jobs that read pages over HTTP, or a local file, and turn them into result lines and log lines.
 * The page analysis gets its page first, then runs the style sheet, the internal links and the
 * directory lookup as child jobs on its own worker, and at the end has an HTML analyser write the
 * factors. A cache shared between jobs saves repeated reads of one address. Two further jobs take
 * search engine result pages through HandlePage, one for a single figure, the other for the
 * addresses at chosen places. Stops are polled between steps, so a stopped job may leave lines
 * out.
 */
#include "tools/analysis/engine/AnaliseJobs.h"

#include <QtCore/QUrl>

#include "tools/analysis/engine/HtmlAnalyzer.h"
#include "tools/analysis/engine/OdpData.h"
#include "tools/searchengine/SeTaskList.h"

#include "platform/text/DateTime.h"
#include "shared/http/HttpCli.h"
#include "platform/regex/RegExpr.h"
#include "shared/zbcommon/MaxSUtils.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <algorithm>

using zb::analysis::THTMLAnaliser;
using zb::analysis::TOdpDataStorage;

namespace {

QString nowText()
{
    return zb::platform::formatDateTime(QStringLiteral("c"), zb::platform::now());
}

QString longDate(zb::platform::TDateTime Value)
{
    return zb::platform::formatDateTime(QStringLiteral("dddddd"), Value);
}

// The serial day of 9 January 1900: a Last-Modified on or before it is no date.
constexpr double kEarliestDate = 10.0;

QString percent(int Count, int Of)
{
    // Avoids a division by zero when no linked page was read. Otherwise two decimals are kept: 3
    // of 8 gives 37.50%.
    if (Of <= 0)
        return QStringLiteral("0%");
    return QString::number(double(Count) * 100.0 / Of, 'f', 2) + QLatin1Char('%');
}

} // namespace

// Works with two locks: FLock guards the map just while a slot is found or made, and the slot's
// own lock is held during the fetch. Callers with the same key therefore wait for the first fetch
// and share its entry, while other keys are fetched in parallel.
TFetchCache::TEntry TFetchCache::Get(const QString &Key, const std::function<TEntry()> &Fetch)
{
    std::shared_ptr<TSlot> slot;
    {
        std::lock_guard guard(FLock);
        std::shared_ptr<TSlot> &at = FSlots[Key];
        if (!at)
            at = std::make_shared<TSlot>();
        // The copied pointer keeps the slot usable after FLock is released, without relying on the
        // reference into the map.
        slot = at;
    }
    std::lock_guard guard(slot->Lock);
    if (!slot->Entry.Done) {
        // If Fetch throws, Done stays false and the next caller of this key fetches again. An
        // entry that comes back empty is kept like any other.
        slot->Entry = Fetch();
        slot->Entry.Done = true;
    }
    return slot->Entry;
}

// The first matching line wins. The prefix includes the equals sign, so the Id ODPCAT does not
// match a line that starts with ODPCATX=.
QString FactorValue(const QStringList &Lines, const QString &Id)
{
    const QString prefix = Id + QLatin1Char('=');
    for (const QString &line : Lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    // Null means that there is no such line; Analyse tells this apart from a line with an empty
    // value by isNull.
    return QString();
}

QString OdpLookupHost(const QString &Host)
{
    if (Host.startsWith(QLatin1String("www."))) {
        const QString rest = Host.mid(4);
        if (rest.contains(QLatin1Char('.')))
            return rest;
    }
    return Host;
}

// ---- THTTPGetThread ---------------------------------------------------------

void THTTPGetThread::Progress(THttpCli *)
{
    LogLine = QStringLiteral("Retrieved  page from %1 - %2 bytes on %3").arg(Title).arg(BlockSize).arg(nowText());
}

// Reads one page into Text and adds it as a result line. With CheckType set, the address is first
// probed by CheckUrl, and the body is read only if the content type names text/html.
void THTTPGetThread::Execute()
{
    if (CheckStopped())
        return;
    try {
        // The cache key starts with H for probed reads and G for plain ones, because a probed
        // entry can be empty merely for not being HTML.
        const auto fetch = [this] {
            TFetchCache::TEntry entry;
            // Without this, a probe that sets no type would be judged by the type of an earlier
            // request.
            ContentType.clear();
            if (CheckType) {
                ++Heads;
                CheckUrl(Title);
            }
            if (!CheckStopped()
                && (!CheckType || ContentType.contains(QStringLiteral("text/html"), Qt::CaseInsensitive))) {
                ++Gets;
                GetPage(nullptr, Title, entry.Text);
                // A cancelled read must not pass on a partial page.
                if (Cancelled())
                    entry.Text.clear();
            }
            entry.ContentType = ContentType;
            return entry;
        };
        // A stopped fetch is not kept: it read nothing that counts.
        Text = Cache && !CheckStopped() ? Cache->Get((CheckType ? QStringLiteral("H ") : QStringLiteral("G ")) + Title, fetch).Text
                                        : fetch().Text;
        // A page without text adds no line, so it does not count among the pages over which
        // Analyse takes its percentages.
        if (!Text.isEmpty() && !CheckStopped())
            AddResultLine(this, Text);
    } catch (...) {
        // The exception ends here and is only reported, so one bad link does not break off the
        // analysis that runs this job as a child.
        Text.clear();
        if (Host)
            Host->Talk(kAnalysisToolName, SiteID, QStringLiteral("HTTP Get request failed !"), 1,
                       zb::platform::now());
    }
}

// ---- TOdpAnalyseThread ------------------------------------------------------

void TOdpAnalyseThread::Progress(THttpCli *)
{
    LogLine = QStringLiteral("Retrieved page from ") + FServiceHost
            + QStringLiteral(" by %1 - %2 bytes  on %3").arg(FLookupHost).arg(BlockSize).arg(nowText());
}

// Looks the host up in the directory service. The first page serves for both sites and categories
// and gives their totals; further category pages, then further site pages, follow until the totals
// are reached. The three result lines are written even if the store is not configured, the job is
// stopped or a page fails.
void TOdpAnalyseThread::Execute()
{
    FLookupHost = OdpLookupHost(Title);
    QByteArray titles, descriptions, categories;
    TOdpDataStorage store;
    store.OnLog = [this](const QString &Text) { AddJobLine(this, Text); };
    store.SetRoot(OdpFolder);
    const bool configured = store.LoadFromDocFile(OdpFile);
    const auto fetch = [&](const QString &Address) {
        QString page;
        ++Pages;
        GetPage(nullptr, Address, page);
        // A failed page is no page: the blocks of the last one must not count twice.
        store.SetOdpPage(Cancelled() ? QByteArray(" ") : page.toUtf8());
        return !Cancelled();
    };
    if (configured && !CheckStopped()) {
        const QString start = store.SearchStrartStr + FLookupHost;
        // The log names the directory service's host (and port) it reads.
        const QUrl service(store.SearchStrartStr);
        // QUrl gives port -1 when the address names none, so a port is logged only if it was
        // written out.
        FServiceHost = service.port() > 0 ? QStringLiteral("%1:%2").arg(service.host()).arg(service.port()) : service.host();
        if (FServiceHost.isEmpty())
            FServiceHost = store.SearchStrartStr;
        qint32 sitesRead = 0, sitesTotal = 0, catsRead = 0, catsTotal = 0;
        if (fetch(start)) {
            store.ReadSites(sitesRead, sitesTotal, descriptions, titles);
            store.ReadCategories(catsRead, catsTotal, categories);
        }
        while (catsRead < catsTotal && !CheckStopped()) {
            const qint32 before = catsRead;
            // The next page is asked for by its first entry, counted from 1: with 20 of 45
            // categories read, the address ends in 21.
            if (!fetch(start + store.SearchCat + QString::number(catsRead + 1)))
                break;
            store.ReadCategories(catsRead, catsTotal, categories);
            // A page that adds nothing would lead to the same address again, and the loop would
            // never end.
            if (catsRead == before)
                break;
        }
        // MaxSites is tested before each page, not within one, so the count can pass it: with 20
        // sites a page and a limit of 50, reading ends at 60.
        while (sitesRead < sitesTotal && sitesRead < MaxSites && !CheckStopped()) {
            const qint32 before = sitesRead;
            if (!fetch(start + store.SearchSites + QString::number(sitesRead + 1)))
                break;
            QByteArray moreTitles, moreDescriptions;
            // Descriptions come before titles in this call; both are byte arrays, so swapping them
            // would still compile.
            store.ReadSites(sitesRead, sitesTotal, moreDescriptions, moreTitles);
            titles += moreTitles;
            descriptions += moreDescriptions;
            if (sitesRead == before)
                break;
        }
    }
    // Text that is empty or only white space is replaced by the directory's not-found text.
    const auto value = [](const QByteArray &Text) {
        const QString t = QString::fromUtf8(Text).trimmed();
        return t.isEmpty() ? kNotFoundDirectory : t;
    };
    // Analyse looks these lines up by the same three IDs, so a change here must be made there too.
    AddResultLine(this, QStringLiteral("ODPTITLE=") + value(titles));
    AddResultLine(this, QStringLiteral("ODPDESCR=") + value(descriptions));
    AddResultLine(this, QStringLiteral("ODPCAT=") + value(categories));
}

// ---- THTMLAnaliseThread -----------------------------------------------------

void THTMLAnaliseThread::Progress(THttpCli *)
{
    LogLine = QStringLiteral("Retrieved  page from %1 - %2 bytes on %3").arg(Title).arg(BlockSize).arg(nowText());
}

void THTMLAnaliseThread::Emit(const QString &Line)
{
    AddResultLine(this, Line);
}

// Runs a child job to its end on the calling thread, with this job's connection settings, log and
// worker. The caller sets Title and the child's own fields beforehand and can read its results and
// counters on return.
void THTMLAnaliseThread::RunChild(TMaxHTTPThread &Child)
{
    Child.ProxyHost = ProxyHost;
    Child.ProxyPort = ProxyPort;
    Child.ProxyBypass = ProxyBypass;
    Child.HostCache = HostCache;
    Child.ProxyUser = ProxyUser;
    Child.ProxyPassword = ProxyPassword;
    Child.UserAgent = UserAgent;
    Child.Attempts = Attempts;
    Child.Timeout = Timeout;
    Child.LogList = LogList;
    Child.Host = Host;
    Child.SiteID = SiteID;
    // Only page reads go through the cache; the directory job calls GetPage directly.
    if (auto *get = dynamic_cast<THTTPGetThread *>(&Child))
        get->Cache = Cache;
    // The child sees this job's stop through the same worker.
    Child.BeforeJobRun(Worker, {});
    // This job's own cancel is handed on as well, after BeforeJobRun and before the child does any
    // work.
    if (Cancelled())
        Child.Cancel();
    Child.JobRun(Worker, {});
    Child.AfterJobRun(Worker, {});
}

// Wraps Analyse so that the request counts reach OnFetched once, whether it finishes, returns
// early or throws; an exception is passed on afterwards.
void THTMLAnaliseThread::Execute()
{
    try {
        Analyse();
    } catch (...) {
        if (OnFetched)
            OnFetched(Gets, Heads);
        throw;
    }
    if (OnFetched)
        OnFetched(Gets, Heads);
}

// Collects everything the factors need, then writes them. A local file skips the style sheet, the
// linked pages and the directory, and gets no ADDP_THM lines. For a fetched page, the title and
// description count as not unique as soon as one linked page has the same text.
void THTMLAnaliseThread::Analyse()
{
    THTMLAnaliser main;
    main.CaseSensitive = CaseSensitive;
    main.PartialMatch = PartialMatch;
    main.SetKeyword(Keyword.toUtf8());
    if (!StopWordsFile.isEmpty())
        main.LoadStopWords(StopWordsFile);
    main.OnLog = [this](THTMLAnaliser *, const QString &Text) { AddJobLine(this, Text); };
    bool titleNotUnique = false;
    bool descriptionNotUnique = false;

    if (Local) {
        QFile file(Title);
        if (!file.open(QIODevice::ReadOnly))
            return;  // the window made sure it existed; no factor lines
        const QByteArray text = file.readAll();
        Size = double(file.size()) / 1024.0;
        main.AnalysePage(text);
        Emit(QStringLiteral("GEN_LASTMDATE=")
             + longDate(zb::platform::dateTimeOf(QFileInfo(file).lastModified())));
        Emit(kNothing);
    } else {
        // The entry also carries the date, size and status, since a job served from the cache
        // makes no request that would set them.
        const auto fetch = [this] {
            TFetchCache::TEntry entry;
            ++Gets;
            GetPage(nullptr, Title, entry.Text);
            entry.LastModified = LastModified;
            entry.Size = Size;
            entry.StatusRow = StatusList ? StatusList->Text(StatusRow) : QString();
            // A cancelled fetch needs some status text, because a non-empty StatusRow is what
            // tells jobs sharing the entry that it failed.
            if (Cancelled() && entry.StatusRow.isEmpty())
                entry.StatusRow = QStringLiteral("stopped");
            return entry;
        };
        QString page;
        if (Cache) {
            const TFetchCache::TEntry entry = Cache->Get(QStringLiteral("G ") + Title, fetch);
            page = entry.Text;
            LastModified = entry.LastModified;
            Size = entry.Size;
            // Another analysis of the run fetched it: its failure is this one's.
            if (!entry.StatusRow.isEmpty()) {
                // The word stopped is only a marker between jobs and is not shown in the status
                // list.
                if (StatusList && entry.StatusRow != QLatin1String("stopped"))
                    StatusList->Set(StatusRow, entry.StatusRow);
                Cancel();
            }
        } else {
            page = fetch().Text;
        }
        main.SetPageUrl(Title.toUtf8());
        main.AnalysePage(page.toUtf8());
        AddJobLine(this, QStringLiteral("Retrieved   last modification date of  %1 - %2")
                             .arg(Title, zb::platform::formatDateTime(QStringLiteral("c"), LastModified)));
        // A date of 0 or exactly 10.0 counts as missing, 10.5 as a date. A stopped job also
        // reports the date as not found.
        const bool dated = LastModified > kEarliestDate && !CheckStopped();
        const QString dateText = dated ? longDate(LastModified) : kNotFound;
        Emit(QStringLiteral("GEN_LASTMDATE=") + dateText);
        AddJobLine(this, QStringLiteral("Retrieved last modification date of  %1 result - %2  on%3")
                             .arg(Title, dated ? dateText : QStringLiteral("Not detected."), nowText()));

        if (!CheckStopped()) {
            QString styleText;
            if (!main.StyleSheetHref().isEmpty()) {
                THTTPGetThread css;
                try {
                    css.Title = CombineUrl(Title, QString::fromUtf8(main.StyleSheetHref()));
                    RunChild(css);
                    styleText = css.Text;
                } catch (...) {
                    // An href that does not join with the page's address: no style sheet.
                }
                // Added after the try block, so a request made before a failure still counts.
                Gets += css.Gets;
            }
            TJobLines linkedTexts;
            const QByteArrayList &links = main.InternalLinks();
            // A negative limit counts as 0. The limit applies to links tried, not pages read: with
            // 80 links and a limit of 50, the first 50 are taken, and a link to the page itself or
            // to something other than HTML uses up a place.
            const int linkCount = std::min<int>(int(links.size()), std::max(0, MaxLinkedPages));
            for (int i = 0; i < linkCount && !CheckStopped(); ++i) {
                THTTPGetThread get;
                get.Title = QString::fromUtf8(links[i]);
                if (get.Title.compare(Title, Qt::CaseInsensitive) == 0)
                    continue;  // the page itself is no linked page
                get.CheckType = true;
                // The text of each linked page arrives here as a result line and is taken out
                // together after the loop.
                get.ResultList = &linkedTexts;
                RunChild(get);
                Gets += get.Gets;
                Heads += get.Heads;
            }
            if (int(links.size()) > linkCount)
                AddJobLine(this, QStringLiteral("Linked pages read: the first %1 of %2").arg(linkCount).arg(links.size()));
            QStringList odpLines;
            if (!CheckStopped()) {
                TJobLines odpList;
                TOdpAnalyseThread odp;
                odp.Title = QString::fromUtf8(main.Host());
                odp.OdpFolder = OdpFolder;
                odp.OdpFile = OdpFile;
                odp.ResultList = &odpList;
                RunChild(odp);
                // Directory pages count as page requests in the total given to OnFetched.
                Gets += odp.Pages;
                for (QString &line : odpList.Take())
                    odpLines << line;
            }
            if (!CheckStopped()) {
                main.LinkedStyleText = styleText.toUtf8();
                // Covers a lookup that ended without writing its lines, which gives a null value
                // here.
                const auto odp = [&](const char *Id) {
                    const QString v = FactorValue(odpLines, QString::fromLatin1(Id));
                    return v.isNull() ? kNotFoundDirectory.toUtf8() : v.toUtf8();
                };
                main.OdpTitle = odp("ODPTITLE");
                main.OdpDescription = odp("ODPDESCR");
                main.OdpCategory = odp("ODPCAT");

                THTMLAnaliser linked;
                // Must match the settings of main, or the linked pages would be searched for the
                // keyword by other rules than the page itself.
                linked.CaseSensitive = CaseSensitive;
                linked.PartialMatch = PartialMatch;
                linked.SetKeyword(Keyword.toUtf8());
                const std::vector<QString> texts = linkedTexts.Take();
                const int n = int(texts.size());
                int inTitle = 0, inBody = 0;
                // The keyword's case setting also decides uniqueness: with CaseSensitive off, News
                // and NEWS are the same title. Two empty texts are equal too.
                const auto same = [this](const QByteArray &A, const QByteArray &B) {
                    return CaseSensitive ? A == B : A.compare(B, Qt::CaseInsensitive) == 0;
                };
                for (int i = 0; i < n && !CheckStopped(); ++i) {
                    AddJobLine(this, QStringLiteral("Analyzing page %1 of %2").arg(i + 1).arg(n));
                    linked.AnalysePage(texts[size_t(i)].toUtf8());
                    if (linked.KeywordInTitle())
                        ++inTitle;
                    if (linked.KeywordInBody())
                        ++inBody;
                    if (!titleNotUnique && same(linked.TitleText(), main.TitleText()))
                        titleNotUnique = true;
                    if (!descriptionNotUnique && same(linked.DescriptionText(), main.DescriptionText()))
                        descriptionNotUnique = true;
                }
                // After a stop the counts may cover only some of the n pages, so neither
                // percentage is written.
                if (!CheckStopped()) {
                    Emit(QStringLiteral("ADDP_THM_KWPRINTITLE=") + percent(inTitle, n));
                    Emit(QStringLiteral("ADDP_THM_KWPRESINS=") + percent(inBody, n));
                }
            }
        }
    }
    // Size is in units of 1024 bytes and is rounded to a whole number: a local file of 2560 bytes
    // gives 2.5 and is written as 3.
    Emit(QStringLiteral("GEN_PAGESIZE=") + QString::number(qRound64(Size)));
    // WriteFactors hands its output over through these two callbacks, so they are set before it
    // runs; through Cancel each tells it of a stop.
    main.OnFactor = [this](THTMLAnaliser *, const QByteArray &Text, bool &Cancel) {
        Cancel = CheckStopped();
        Emit(QString::fromUtf8(Text));
    };
    main.OnAreaDone = [this](THTMLAnaliser *, const QByteArray &Caption, bool &Cancel) {
        Cancel = CheckStopped();
        AddJobLine(this, QStringLiteral("Analized %1 %2 on %3").arg(QString::fromUtf8(Caption), Title, nowText()));
    };
    if (Local)
        main.SetLocalFileName(Title.toUtf8());
    // For a local file both uniqueness flags are still false here, as no linked page was compared.
    main.WriteFactors(Local, titleNotUnique, ShowHeaders, ShowKeywords, ShowDescription, descriptionNotUnique,
                      ShowTitle);
}

// ---- TExtLinkThread ---------------------------------------------------------

void TExtLinkThread::Progress(THttpCli *)
{
    // PageIndex counts from 0 and the log from 1; without a Reader the log names page 1.
    LogPrefix = QStringLiteral("Retrieved  page %1 from %2 (%3) - ").arg(Reader ? Reader->PageIndex + 1 : 1).arg(EngineName, QueryText);
    LogLine = LogPrefix + QStringLiteral("%1 bytes  on %2").arg(BlockSize).arg(nowText());
}

void TExtLinkThread::HandlePage(TRetPage *, const QString &Text, bool &Stop, int)
{
    // Set before the first return, as one page is enough for this job.
    Stop = true;
    if (CheckStopped())
        return;
    QString figure;
    try {
        zb::platform::TRegExpr re(EntryMask);
        if (re.Exec(Text))
            figure = re.Match(1);
    } catch (const zb::platform::ERegExpr &) {
        // A broken mask finds no figure.
    }
    // No match, an empty first group and a broken mask all end here and still give a result line.
    if (figure.isEmpty()) {
        AddResultLine(this, kNotFound);
        AddJobLine(this, QStringLiteral("Link popularity - %1").arg(QStringLiteral("Not detected.")));
    } else {
        AddResultLine(this, figure);
        AddJobLine(this, QStringLiteral("Link popularity - %1").arg(figure));
    }
}

// ---- TLiksForPlTread --------------------------------------------------------

void TLiksForPlTread::Progress(THttpCli *)
{
    // PagesRead is raised only in HandlePage, so the page still being loaded is one further.
    LogPrefix = QStringLiteral("Retrieved  page %1 from %2 (%3) - ").arg(PagesRead + 1).arg(EngineName, QueryText);
    LogLine = LogPrefix + QStringLiteral("%1 bytes  on %2").arg(BlockSize).arg(nowText());
}

// Prepares the list of wanted places and resets the counters before the base class starts reading.
// Places of 0 or below are dropped: 5, 0, 2, 5 becomes 2, 5.
void TLiksForPlTread::Execute()
{
    PagesRead = 0;
    EntriesScanned = 0;
    PlacesFound = 0;
    TRancAnaliser places;
    places.ParsePositions(Places);
    FPlaces.clear();
    for (const int p : places.Positions) {
        if (p > 0)
            FPlaces.push_back(p);
    }
    // std::unique removes only neighbouring duplicates, so the sort must come first; HandlePage
    // also relies on the ascending order.
    std::sort(FPlaces.begin(), FPlaces.end());
    FPlaces.erase(std::unique(FPlaces.begin(), FPlaces.end()), FPlaces.end());
    // Without a valid place no page is requested at all.
    if (FPlaces.empty())
        return;
    TMaxThread::Execute();
}

// Takes the wanted addresses from one result page and sets Stop once no further page is needed.
// EntriesScanned and PlacesFound carry over from page to page.
void TLiksForPlTread::HandlePage(TRetPage *, const QString &Text, bool &Stop, int)
{
    if (CheckStopped()) {
        Stop = true;
        return;
    }
    ++PagesRead;
    AddJobLine(this, QStringLiteral("search engine results page -  %1").arg(PagesRead));
    QString cut = Text;
    QString entry;
    try {
        entry = ParsRe(EntryMask, cut);
    } catch (const zb::platform::ERegExpr &) {
        // Here a broken mask cancels the whole job, unlike in TExtLinkThread, where it counts as
        // no figure found.
        Cancel();
        Stop = true;
        return;
    }
    TRancAnaliser reader;
    reader.EntryExpression = entry;
    reader.PageText = cut;
    // Counted before extraction, so that a page without entries is told apart from one that merely
    // has none of the wanted places.
    const int count = reader.CountEntries();
    if (CheckStopped()) {
        Stop = true;
        return;
    }
    if (!cut.isEmpty() && count == 0) {
        // A page of this engine without entries: a changed layout or a block page.
        Cancel();
        Stop = true;
        return;
    }
    reader.Positions = FPlaces;
    // Index of the first place not yet passed: with places 2, 5, 12 and 10 entries scanned so far,
    // it becomes 2, which is the place 12.
    int next = 0;
    // Places already taken on earlier pages.
    while (next < int(FPlaces.size()) && FPlaces[size_t(next)] <= EntriesScanned)
        ++next;
    const int before = EntriesScanned;
    QStringList found;
    reader.ExtractAtPositions(EntriesScanned, next, Stop, &found);
    for (const QString &address : found) {
        AddResultLine(this, address);
        ++PlacesFound;
    }
    if (PlacesFound >= int(FPlaces.size()))
        Stop = true;
    // If the page did not move the scan on, the results are taken to be at their end, even with
    // places still open.
    if (EntriesScanned == 0 || EntriesScanned == before)
        Stop = true;
    AddJobLine(this, QStringLiteral("search engine results page -  %1 ; links scanned - %2 ;  %3 entries found .")
                         .arg(PagesRead)
                         .arg(EntriesScanned)
                         .arg(PlacesFound));
}

/*
 * Fetches pages for search jobs and turns each outcome into a status row and log lines, cancelling
 * the job on failure. Execute starts a page reader that asks GetPage for each address and hands
 * each page to HandlePage. GetPage and CheckUrl both go through fetch, which retries, follows
 * redirections and ends in ReportStatus. The client's callbacks run during a request and leave
 * their findings in members that fetch reads afterwards, so a job object can carry one fetch at a
 * time. The parent job hands its settings to children and fills the report template.
 */
#include "tools/searchengine/MaxHTTPThread.h"

#include "tools/searchengine/ClientPool.h"

#include "tools/searchengine/SeTaskList.h"

#include "platform/errors/ErrorTable.h"
#include "platform/regex/RegExpr.h"
#include "shared/Wendrix/ReportFrame.h"
#include "shared/Wendrix/TemplParser.h"
#include "shared/http/IndyParts.h"
#include "shared/http/uHTTP.h"
#include "shared/zbcommon/MaxSUtils.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>

#include <chrono>
#include <thread>

namespace {

QString nowText()
{
    return zb::platform::formatDateTime(QStringLiteral("c"), zb::platform::now());
}

} // namespace

// ---- TJobStatusList --------------------------------------------------------

int TJobStatusList::Add(const QString &Text)
{
    int row;
    {
        std::lock_guard guard(FLock);
        FRows << Text;
        row = int(FRows.size()) - 1;
    }
    // Called after the lock is released, so the handler may read the rows back without blocking on
    // FLock.
    if (FOnChange)
        FOnChange();
    return row;
}

void TJobStatusList::Set(int Row, const QString &Text)
{
    {
        std::lock_guard guard(FLock);
        // An unknown row or an unchanged text ends here, without a change notice.
        if (Row < 0 || Row >= FRows.size() || FRows[Row] == Text)
            return;
        FRows[Row] = Text;
    }
    if (FOnChange)
        FOnChange();
}

QString TJobStatusList::Text(int Row) const
{
    std::lock_guard guard(FLock);
    // A row out of range gives an empty string.
    return FRows.value(Row);
}

int TJobStatusList::Count() const
{
    std::lock_guard guard(FLock);
    return int(FRows.size());
}

QStringList TJobStatusList::Rows() const
{
    std::lock_guard guard(FLock);
    return FRows;
}

// ---- TMaxHTTPThread -------------------------------------------------------

void AddJobLine(TMaxHTTPThread *Job, const QString &Text)
{
    // A null job or a job without a list drops the line.
    if (Job && Job->LogList)
        Job->LogList->Post(Text);
}

void AddResultLine(TMaxHTTPThread *Job, const QString &Text)
{
    if (Job && Job->ResultList)
        Job->ResultList->Post(Text);
}

void TMaxHTTPThread::LogCurrentLine()
{
    AddJobLine(this, LogLine);
}

void TMaxHTTPThread::RetryPause()
{
    // Half a second in 25 steps of 20 ms, so a stop is noticed after about one step rather than
    // the whole pause.
    for (int waited = 0; waited < 500 && !CheckStopped(); waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

bool TMaxHTTPThread::IsComplete(const QString &Text) const
{
    // Only HTML must show its closing tag; fetch takes an HTML page without it as cut short and
    // tries again while attempts remain.
    return !ContentType.contains(QStringLiteral("text/html"), Qt::CaseInsensitive)
        || Text.contains(QStringLiteral("</html>"), Qt::CaseInsensitive);
}

void TMaxHTTPThread::StateChanged(THttpCli *Client)
{
    Progress(Client);
    LogCurrentLine();
}

void TMaxHTTPThread::DocData(THttpCli *Client, int Size)
{
    BlockSize = Size;
    // The flag makes Abort run once, though more data callbacks may follow, and tells fetch why
    // the request ended.
    if (Client->RcvdCount() > MaxPageBytes && !FBodyTooLarge) {
        FBodyTooLarge = true;
        Client->Abort();
    }
    StateChanged(Client);
}

void TMaxHTTPThread::WaitAbort(bool &Stop)
{
    // Asked while the client waits, which is how a cancelled job ends a request already under way.
    Stop = CheckStopped();
}

void TMaxHTTPThread::SetupClient(TTimedHttpCli &Client, const QString &Address)
{
    // Redirections are left to fetch, which limits their depth and refuses a change of proxy.
    Client.AutoRedirect = false;
    Client.HostCache = HostCache;
    if (!ProxyHost.isEmpty()) {
        Client.Proxy = ProxyHost;
        Client.SetProxyOverride(ProxyBypass);
        if (!ProxyPort.isEmpty())
            Client.ProxyPort = ProxyPort;
    }
    if (!UserAgent.isEmpty())
        Client.Agent = UserAgent;
    Client.ProxyUsername = ProxyUser;
    Client.ProxyPassword = ProxyPassword;
    Client.URL = Address;
    Client.MultiThreaded = true;
    // These handlers capture this, so the client must not keep them beyond the job; giving it back
    // to the pool makes it forget them.
    Client.OnStateChange = [this](THttpCli *Sender) { StateChanged(Sender); };
    Client.OnDocData = [this](THttpCli *Sender, const char *, int Len) { DocData(Sender, Len); };
    Client.OnWait = [this](TTimedHttpCli *, bool &CanAbort) { WaitAbort(CanAbort); };
}

void TMaxHTTPThread::GetPage(TRetPage *, const QString &Address, QString &Text)
{
    fetch(Address, false, Text, 0);
}

void TMaxHTTPThread::CheckUrl(const QString &Address)
{
    QString ignored;
    fetch(Address, true, ignored, 0);
}

// Tries Address until an answer is complete, a failure is final, the attempts run out or the job
// is stopped. Results are left in members such as Status, Reason and Location, with the page in
// Text. Depth counts the redirections followed so far.
void TMaxHTTPThread::fetch(const QString &Address, bool Head, QString &Text, int Depth)
{
    Attempt = 0;
    LastModified = 0;
    BlockSize = 0;
    Size = 0;
    Text.clear();
    // Zero or a negative number still means one attempt.
    const int attempts = Attempts > 0 ? Attempts : 1;
    bool ok = false;
    bool giveUp = false;
    try {
        do {
            // Cleared for each attempt, so a timeout or an oversized body of the last one does not
            // decide this one.
            Status = 0;
            TimedOut = false;
            Location.clear();
            FBodyTooLarge = false;
            ok = false;
            if (Attempt > 0) {
                LogLine = LogPrefix + QStringLiteral("start retry - ") + QString::number(Attempt + 1)
                        + QStringLiteral("  at ") + nowText();
                LogCurrentLine();
                RetryStarted();
                if (!Head)
                    RetryPause();
            }
            bool hadLocationHeader = false;
            if (!CheckStopped()) {
                // The client lives only for this block: unless it is given back at the end, its
                // destructor closes the connection. Either way this is settled before a
                // redirection below starts its own fetch, which may then take the same client.
                std::unique_ptr<TTimedHttpCli> owned =
                    Clients ? Clients->Take(ClientKey) : std::make_unique<TTimedHttpCli>();
                TTimedHttpCli &client = *owned;
                SetupClient(client, Address);
                QBuffer body;
                body.open(QIODevice::WriteOnly);
                client.RcvdStream = &body;
                // Timeout is in seconds and the client takes milliseconds, so 30 becomes 30000. A
                // result of 0 is success and 1 a timeout.
                const quint8 result = Head ? client.TimedHead(Timeout * 1000) : client.TimedGet(Timeout * 1000);
                ok = result == 0;
                if (result == 1)
                    TimedOut = true;
                Status = client.StatusCode();
                // A HEAD without a usable status, such as 0, counts as 404, so it does not reach
                // the handling of status 0 below.
                if (Head && (Status < 100 || Status > 505))
                    Status = 404;
                Reason = client.ReasonPhrase();
                const int socketError = client.LastError();
                // A connection that the server closed or reset before any
                // status line is an answer without a status.
                const bool noAnswer = client.RcvdHeader().isEmpty()
                                   && (socketError == zb::platform::WSAECONNRESET
                                       || socketError == zb::platform::WSAECONNABORTED);
                // For a GET the socket error takes the place of the status. Winsock codes such as
                // 10054 are above 400, so they also pass as failures in ReportStatus; a connection
                // closed before any header gives 0 instead. A HEAD keeps its status and changes
                // only the reason.
                if (socketError != 0) {
                    const QString socketText = zb::platform::socketErrorText(socketError);
                    if (Head) {
                        Reason = socketText;
                    } else {
                        Status = noAnswer ? 0 : socketError;
                        Reason = Reason.isEmpty() ? socketText : QStringLiteral("%1: %2").arg(Reason, socketText);
                        ok = false;
                    }
                }
                // Placed after the socket error so that the size is the reason reported. Another
                // attempt would not help, hence giveUp.
                if (FBodyTooLarge) {
                    Reason = QStringLiteral("page larger than %1 bytes").arg(MaxPageBytes);
                    ok = false;
                    giveUp = true;
                }
                // An HTTP error can arrive with a transfer result of 0, so success is withdrawn
                // here and the loop may retry.
                if (Status >= 400 || (!Head && Status == 0))
                    ok = false;
                if (ok) {
                    if (!Head) {
                        Text = QString::fromUtf8(body.data());
                        Size = double(body.size()) / 1024.0;
                    }
                    TIdHeaderInfo info;
                    if (client.RcvdHeader().size() > 1) {
                        // The first line is the status line, not a field, so it is left out.
                        TIdHeaderList lines(client.RcvdHeader().mid(1));
                        try {
                            info.ReadHeaders(lines);
                        } catch (const std::exception &) {
                            // A header that does not parse leaves its field empty.
                        }
                        if (Status >= 200 && Status <= 299)
                            LastModified = info.LastModified;
                    }
                    // Noted before the address is combined, because the combined Location no
                    // longer tells whether the server sent one.
                    hadLocationHeader = !info.Location.isEmpty();
                    Location = CombineUrl(Address, info.Location);
                    ContentType = info.ContentType.isEmpty() ? client.ContentType() : info.ContentType;
                    ContentLanguage = info.ContentLanguage;
                }
                // A clean answer leaves a connection the next fetch may use.
                if (Clients && result == 0 && socketError == 0 && !FBodyTooLarge && Status > 0)
                    Clients->Give(ClientKey, std::move(owned));
            }
            ++Attempt;
            // A 300 is followed only when it leads to another address; a redirect status without a
            // Location header is kept as the final answer.
            if (ok && !CheckStopped() && !Location.isEmpty() && Status >= 300 && Status <= 307) {
                if (Status == 305) {
                    // A server does not choose the proxy of later requests.
                    Reason = QStringLiteral("use proxy refused");
                    Status = 0;
                    ok = false;
                    giveUp = true;
                } else if (hadLocationHeader && (Status != 300 || Location != Address)) {
                    // Depth starts at 0, so exactly MaxRedirections hops are followed: with a
                    // limit of 5, depths 0 to 4 go on and depth 5 gives up.
                    if (Depth >= MaxRedirections) {
                        Reason = QStringLiteral("too many redirections");
                        Status = 0;
                        ok = false;
                        giveUp = true;
                    } else {
                        // The redirection's target decides the fetch and
                        // reports its own status row.
                        const QString target = Location;  // fetch clears Location
                        // The inner fetch resets Attempt and the other members and calls
                        // ReportStatus itself, so this level returns at once; going on would
                        // report twice and loop on the inner call's counters.
                        fetch(target, Head, Text, Depth + 1);
                        return;
                    }
                }
            }
        } while (!((ok && (Head || IsComplete(Text))) || giveUp || Attempt >= attempts || CheckStopped()));
    } catch (...) {
        // The row and log are settled before the exception goes on to the caller.
        ReportStatus();
        throw;
    }
    // Logged now because ReportStatus turns a status of 0 into 404 and replaces Reason with its
    // own text.
    if (giveUp && Status == 0) {
        LogLine = LogPrefix + QStringLiteral(" - ") + Reason;
        LogCurrentLine();
    }
    ReportStatus();
}

// Settles the final status. A timeout comes first and overrides whatever code the socket left;
// status 0 shows as 400 in the row but becomes 404 in Status; other codes from 400 up are shown as
// they are. Below 400 the row keeps the text it had.
void TMaxHTTPThread::ReportStatus()
{
    QString row = StatusList ? StatusList->Text(StatusRow) : QString();
    if (TimedOut) {
        row = QStringLiteral("408");
        Status = 408;
        Reason = QStringLiteral("request timeout");
    } else if (Status == 0) {
        row = QStringLiteral("400");
        Status = 404;
        Reason = QStringLiteral("not found");
    } else if (Status >= 400) {
        row = QString::number(Status);
    }
    if (StatusList)
        StatusList->Set(StatusRow, row);
    bool numeric = false;
    const int code = row.toInt(&numeric);
    // The row's text decides, not Status: a 503 gives the row 503 and cancels the job, while text
    // that is not a number counts as OK.
    if (numeric && code >= 400) {
        LogLine = LogPrefix + QStringLiteral(" - error ") + row + QStringLiteral("  at ") + nowText();
        // Must come before Cancel, after which CheckStopped is true and the error line would be
        // lost.
        if (!CheckStopped())
            LogCurrentLine();
        Cancel();
    } else {
        LogLine = LogPrefix + QStringLiteral(" - OK ") + QStringLiteral("  at ") + nowText();
        LogCurrentLine();
    }
}

// ---- TMaxThread -----------------------------------------------------------

void TMaxThread::ParseTotal(const QString &Text)
{
    // Lowers ResultCap to the number of results the page states, and never raises it. Only the
    // digits of match 1 count: 1,234 reads as 1234 and brings a cap of 5000 down to 1234. No
    // digits, or a number too large for int, leaves the cap alone.
    if (TotalExpression.isEmpty())
        return;
    try {
        zb::platform::TRegExpr re(TotalExpression);
        if (!re.Exec(Text))
            return;
        QString digits;
        for (const QChar c : re.Match(1)) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits += c;
        }
        bool converted = false;
        const int total = digits.trimmed().toInt(&converted);
        if (converted && total < ResultCap)
            ResultCap = total;
    } catch (const zb::platform::ERegExpr &) {
        // A broken expression reads no total.
    }
}

void TMaxThread::Execute()
{
    if (CheckStopped())
        return;
    Total = 0;
    EntriesOnLastPage = 0;
    TRetPage reader(EngineName);
    // Points at a local object, so it is set back to null on the normal way out and on an
    // exception alike.
    Reader = &reader;
    if (!QueryTemplate.isEmpty()) {
        reader.OnFetch = [this](TRetPage *R, const QString &Address, QString &Page) { GetPage(R, Address, Page); };
        reader.OnPage = [this](TRetPage *R, const QString &Page, bool &Stop, int Index) {
            // The stop test follows HandlePage, so a cancellation during the page's handling, or
            // by its failed fetch, ends the collection.
            HandlePage(R, Page, Stop, Index);
            if (CheckStopped())
                Stop = true;
        };
        try {
            if (!CheckStopped())
                reader.CollectResults(QueryText, QueryTemplate);
        } catch (...) {
            Reader = nullptr;
            throw;
        }
    } else {
        // Without a query template nothing is fetched; HandlePage runs once with no reader and an
        // empty page.
        bool stop = false;
        HandlePage(nullptr, QString(), stop, 1);
    }
    Reader = nullptr;
}

// ---- TCustomJob -----------------------------------------------------------

void TCustomJob::CopySettingsTo(TMaxHTTPThread &Child) const
{
    // The child uses the same client pool and log as its parent. ClientKey, LogPrefix, ResultList
    // and the status row are not copied here.
    Child.ProxyHost = ProxyHost;
    Child.ProxyBypass = ProxyBypass;
    Child.HostCache = HostCache;
    Child.Clients = Clients;
    Child.ProxyPort = ProxyPort;
    Child.ProxyUser = ProxyUser;
    Child.ProxyPassword = ProxyPassword;
    Child.UserAgent = UserAgent;
    Child.Attempts = Attempts;
    Child.Timeout = Timeout;
    Child.LogList = LogList;
}

void TCustomJob::SetBranding(const THostConfiguration &Settings, const QString &CssFile)
{
    const zb::wendrix::ReportDecor d = zb::wendrix::reportDecor(Settings, CssFile);
    StyleSheetFile = d.CssFile;
    LogoPresent = !d.LogoFile.isEmpty();
    LogoFile = d.LogoFile;
    // Header holds either a file name or the markup itself, and HeaderIsFile tells FillReport
    // which; a title not in use becomes empty text. The footer works the same way.
    HeaderIsFile = d.Header.Use && d.Header.FromFile;
    Header = d.Header.Use ? d.Header.Text : QString();
    FooterIsFile = d.Footer.Use && d.Footer.FromFile;
    Footer = d.Footer.Use ? d.Footer.Text : QString();
}

QStringList TCustomJob::FillReport(TTemplateParser *Target) const
{
    using zb::wendrix::addVar;
    using zb::wendrix::htmlEscape;
    QStringList warnings;
    // Without a template there is nothing to fill, and the list returned is empty.
    if (!Target)
        return warnings;
    if (ExcludeHelp) {
        if (TAlterList *help = Target->GetAlterLists()->FindAlterList(QStringLiteral("AL_EXCLUDEHELP")))
            Target->GetAlterLists()->Delete(help->Index());
    }
    QStringList &vars = Target->GetVariableList();
    const zb::platform::TDateTime now = zb::platform::now();
    addVar(vars, QStringLiteral("TIV_CURDATA"), zb::platform::formatDateTime(QStringLiteral("dddddd"), now));
    addVar(vars, QStringLiteral("TIV_CURTIME"), zb::platform::formatDateTime(QStringLiteral("t"), now));
    addVar(vars, QStringLiteral("TIV_CORE_PATH"), htmlEscape(CorePath));
    addVar(vars, QStringLiteral("%TIV_CSS_STYLE_FILE%"), htmlEscape(StyleSheetFile));
    if (LogoPresent) {
        Target->SetSelected(QStringLiteral("AL_LOGO_PRESENT"), QStringLiteral("LOGO_PRESENT"));
        addVar(vars, QStringLiteral("%LogoFile%"), htmlEscape(LogoFile));
    } else {
        // One of the two alternatives is chosen explicitly in either case; the logo variable is
        // added only with a logo.
        Target->SetSelected(QStringLiteral("AL_LOGO_PRESENT"), QStringLiteral("EMPTY_BL"));
    }
    if (!ResultAddress.isEmpty())
        addVar(vars, QStringLiteral("V_RES_URL"), htmlEscape(ResultAddress));
    // The header and footer are the user's own markup.
    const auto title = [&warnings](bool IsFile, const QString &Value, const QString &Warning) {
        // Inline markup passes through unescaped, unlike the paths and addresses above. Only a
        // named file is read, with warnings passed along so that its messages reach the caller.
        if (!IsFile || Value.isEmpty())
            return Value;
        return zb::wendrix::readTitleFile(Value, Warning, warnings);
    };
    // The leading space means an unused title gives one blank rather than an empty value.
    addVar(vars, QStringLiteral("%ReportTopTitle%"),
           QLatin1Char(' ') + title(HeaderIsFile, Header, zb::wendrix::kHeaderFileWarning));
    addVar(vars, QStringLiteral("%ReportBottomTitle%"),
           QLatin1Char(' ') + title(FooterIsFile, Footer, zb::wendrix::kFooterFileWarning));
    return warnings;
}

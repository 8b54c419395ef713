/*
 * Keeps a local copy of the report catalogue and carries the jobs' commands to the data centre and
 * their answers back. A command enters at SendCommand, whose Communicate call leads into
 * CommandComplete or CommandAborted before it returns; CommandComplete merges list packets, acts
 * on server notices and hands results to the job. The handlers call SendCommand again on the same
 * session, so sends nest and share the job's Sent, CheckRequested and PasswordTries. The catalogue
 * tables change on the main thread, while m_stateLock covers the lock message, the revision and
 * the stored check answer that workers also use.
 */
#include "tools/statistics/engine/StatClient.h"

#include "tools/statistics/engine/ReportCache.h"
#include "tools/statistics/engine/StatTables.h"

#include "platform/files/AtomicFile.h"
#include "platform/text/StringList.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

namespace zb::stat {

using namespace zb::dataset;
using zb::platform::commaText;
using zb::platform::fromCommaText;

namespace {

// On Linux names differ by case: the catalogue files have one spelling each,
// the one the catalogue loader and the full fetch use.
const QString kCategoryFile = QStringLiteral("category.dat");
const QString kReportFile = QStringLiteral("report.dat");
const QString kParamFile = QStringLiteral("RepParam.dat");
const QString kRevisionFile = QStringLiteral("stdb_rev");
// Each name serves as command, as notice entry, as packet key in the answer and, with "_delete"
// added, as the key of the deleted ids. The order counts: listTable maps by index, and
// ProcessPluginMessage acts on the lowest index that has a value.
const QString kLists[3] = {QStringLiteral("list_categories_local"), QStringLiteral("list_reports_local"),
                           QStringLiteral("list_reports")};

// Scans the answer for lines named Key, comparing case-sensitively. With two such lines the first
// one wins, or the second when Last is set; a missing key gives the same empty string as an empty
// value.
QString valueOf(const QStringList &Answer, const QString &Key, bool Last = false)
{
    QString found;
    for (const QString &line : Answer) {
        QString name, value;
        SplitNameValue(line, name, value);
        if (name == Key) {
            found = value;
            if (!Last)
                break;
        }
    }
    return found;
}

// A missing or unreadable file and an empty first line all give an empty string, which the callers
// take as "no revision".
QString firstLineOf(const QString &Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readLine()).trimmed();
}

// A key value in the type of the table's key field.
QVariant keyValue(DataSet &Table, const QString &KeyField, const QString &Text)
{
    // Locate has to compare like with like: for an integer key field " 12" becomes 12, for other
    // types the text goes through untrimmed. Text that is no number becomes 0 for an integer key.
    const Field *f = Table.FindField(KeyField);
    if (f && isIntegerType(f->DataType()))
        return Text.trimmed().toInt();
    return Text;
}

// Passwords never reach a dump file.
QString masked(const QString &Options)
{
    // Group 1 keeps the name and its leading "&", and the value runs to the next "&":
    // "&id=5&password=x1&n=2" becomes "&id=5&password=***&n=2". The replacement works on a copy,
    // so the options that are sent stay as they were.
    static const QRegularExpression secret(QStringLiteral("(&(?:master|guest|password)=)[^&]*"),
                                           QRegularExpression::CaseInsensitiveOption);
    return QString(Options).replace(secret, QStringLiteral("\\1***"));
}

} // namespace

// m_passwords takes its folder from m_cacheRoot, so m_cacheRoot must stay declared before it in
// the class: members are initialised in declaration order, not in the order of this list.
TStatClient::TStatClient(TStatWindow &Window, TStatTransport &Transport, zb::common::MainThreadCaller &Caller,
                         const TStatClientSettings &Settings)
    : m_window(Window), m_transport(Transport), m_caller(Caller), m_settings(Settings),
      m_cacheRoot(StatCacheRoot(Settings.CorePath)), m_passwords(m_cacheRoot + QStringLiteral("LastSetups/"))
{
    // The folders must exist before the first save, since the password cache and SitesSetups.dat
    // live in LastSetups. mkpath also succeeds for a folder that is already there.
    for (const QString &sub : {QStringLiteral("Complete"), QStringLiteral("Partial"), QStringLiteral("LastSetups")})
        QDir().mkpath(m_cacheRoot + sub);
    m_passwords.Load();
}

TStatClient::~TStatClient() = default;

// ---- main thread ---------------------------------------------------------------------

bool TStatClient::LoadCatalogue()
{
    // Each table only when the one before it loaded.
    bool ok = true;
    // The order of loading. These are pointers to the member tables, so both loops below work on
    // the members themselves.
    const std::pair<DataSet *, QString> tables[] = {
        {&m_category, kCategoryFile}, {&m_report, kReportFile}, {&m_paramReport, kParamFile}};
    for (const auto &[table, name] : tables) {
        // The reset runs even after an earlier table failed, so that no rows of a former load
        // survive in the later tables.
        ResetMemTable(*table);
        if (ok && !LoadTableFile(*table, m_cacheRoot + name))
            ok = false;
    }
    const QString revision = firstLineOf(m_cacheRoot + kRevisionFile);
    if (!ok || revision.isEmpty()) {
        // A catalogue is whole with its revision or not at all: every file
        // goes, so that the next request fetches a fresh one.
        for (const auto &[table, name] : tables) {
            ResetMemTable(*table);
            DeleteFileRetrying(m_cacheRoot + name);
        }
        DeleteFileRetrying(m_cacheRoot + kRevisionFile);
        ok = false;
    }
    // Workers read m_revision when a site-state job is made and when a notice is processed, hence
    // the lock. After a failed load it is empty.
    std::lock_guard lock(m_stateLock);
    m_revision = ok ? revision : QString();
    return ok;
}

// The table is read from disk on the first call that finds it closed; later calls use the open
// table, which ApplySiteState keeps up to date. A file that does not load is tried again on the
// next call.
int TStatClient::StoredWeekStartDay(int SiteId)
{
    const QString path = m_cacheRoot + QStringLiteral("LastSetups/SitesSetups.dat");
    if (!m_setups.Active() && !LoadTableFile(m_setups, path))
        return -1;
    return m_setups.Locate(QStringLiteral("id_site"), SiteId)
               ? m_setups.FieldByName(QStringLiteral("WeekStartDayNo"))->AsInteger()
               : -1;
}

// Updates the memory fields first and the file last, so when saving raises, the week start is
// already in force for this session. An invalid record leaves both the fields and the table
// untouched.
int TStatClient::ApplySiteState(const TSiteStateRecord &Record, int PreviousTrackingState)
{
    if (!Record.Valid)
        return PreviousTrackingState;
    m_siteStateKnown = true;
    m_weekStartDay = Record.WeekStartDay;
    const QString path = m_cacheRoot + QStringLiteral("LastSetups/SitesSetups.dat");
    // With no loadable file the table is built afresh with just the two fields used here; the
    // first save then creates the file.
    if (!m_setups.Active() && !LoadTableFile(m_setups, path)) {
        ResetMemTable(m_setups);
        m_setups.FieldDefs().Add(QStringLiteral("id_site"), ftInteger);
        m_setups.FieldDefs().Add(QStringLiteral("WeekStartDayNo"), ftInteger);
        m_setups.CreateDataSet();
    }
    // Keeps one row per site: an existing row is edited, and only an unknown site gets a new one.
    // StoredWeekStartDay relies on this, as it reads the row that Locate finds.
    if (m_setups.Locate(QStringLiteral("id_site"), m_settings.SiteId)) {
        m_setups.Edit();
    } else {
        m_setups.Append();
        m_setups.FieldByName(QStringLiteral("id_site"))->SetAsInteger(m_settings.SiteId);
    }
    m_setups.FieldByName(QStringLiteral("WeekStartDayNo"))->SetAsInteger(Record.WeekStartDay);
    m_setups.Post();
    SaveTableFile(m_setups, path);
    return Record.TrackingState;
}

void TStatClient::StopCommand()
{
    // exchange takes the handle and clears the slot in one step, so a second Stop before the next
    // command starts finds 0 and does not abort the same handle twice.
    if (const std::uintptr_t handle = RunningCommand.exchange(0))
        m_transport.Abort(handle);
    StopRequested = true;
}

bool TStatClient::Locked() const
{
    std::lock_guard lock(m_stateLock);
    return m_locked;
}

QString TStatClient::LockMessage() const
{
    std::lock_guard lock(m_stateLock);
    return m_lockMessage;
}

// Flag and message change under one lock. SendCommand clears both before each try, and
// CommandAborted sets them on status 103, so they describe the latest try.
void TStatClient::setLock(bool Locked, const QString &Message)
{
    std::lock_guard lock(m_stateLock);
    m_locked = Locked;
    m_lockMessage = Message;
}

// ---- jobs ------------------------------------------------------------------------------

zb::com::ComPtr<TDoCategoriesAndReports> TStatClient::NewCatalogueJob(const QString &PageGroupsStamp)
{
    return zb::com::makeObject<TDoCategoriesAndReports>(*this, PageGroupsStamp);
}

zb::com::ComPtr<TRequestReport> TStatClient::NewReportJob(const TReqReport &Request, const QString &PageGroupsStamp,
                                                         int TimeZoneBias, int WeekStartDay)
{
    return zb::com::makeObject<TRequestReport>(*this, PageGroupsStamp, Request, TimeZoneBias, WeekStartDay);
}

zb::com::ComPtr<TDoRestriction> TStatClient::NewSiteStateJob(const QString &PageGroupsStamp)
{
    auto job = zb::com::makeObject<TDoRestriction>(*this, PageGroupsStamp);
    // The job carries the revision as it stands now; a later LoadCatalogue does not change a job
    // already made.
    std::lock_guard lock(m_stateLock);
    job->Revision = m_revision;
    return job;
}

// ---- main-thread hops and log lines -------------------------------------------------------

void TStatClient::InMainThread(TDoBase &Job, const std::function<void()> &Call)
{
    // The call waits for the main thread, which is what lets the callers' lambdas capture locals
    // and answers by reference.
    m_caller.RunInMainThread(Job.Thread, Call);
}

// Callers fill MessageText, MessageStatus and MessageTime first. Once Closing is set the line is
// dropped, so that a worker does not wait on a window that is going away.
void TStatClient::PostJobMessage(TDoBase &Job)
{
    if (Closing)
        return;
    try {
        InMainThread(Job, [this, &Job] { m_window.PostLogLine(Job.MessageText, Job.MessageStatus, Job.MessageTime); });
    } catch (...) {
        // the log is the last resort of reporting; nothing is left to tell
    }
}

void TStatClient::PostLogLine(TDoBase &Job, const QString &Text, int Status)
{
    Job.MessageText = Text;
    Job.MessageStatus = Status;
    Job.MessageTime = QDateTime::currentDateTime();
    PostJobMessage(Job);
}

// Does nothing unless TraffLog is set. Otherwise each call writes a file named after Kind and the
// current time to the second, with CRLF line ends. Options must be masked by the caller, as
// SendCommand does.
void TStatClient::dump(const QString &Kind, const QStringList &Lines)
{
    if (!m_settings.TraffLog)
        return;
    const QString folder = m_settings.CorePath + QStringLiteral("/Debug/Stat/");
    QDir().mkpath(folder);
    QFile f(folder + Kind + QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd.hh.mm.ss")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(Lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
}

// ---- the sender ----------------------------------------------------------------------------

void TStatClient::SendCommand(TDoBase &Job, TStatSession &Session, const QString &Command, const QString &Options,
                              bool Secure, int Attempts)
{
    // Runs one command to its end: Attempts is the loop counter, and each branch below either sets
    // it to 0 to finish or leaves it above 0 to go round again. Failures are not thrown to the
    // caller but logged or left in the job, so a caller learns the outcome from Job.Sent.
    // ranPasswordCheck remembers that this send has already been through the password dialogue.
    bool ranPasswordCheck = false;
    try {
        while (Attempts > 0) {
            try {
                if (Closing) {
                    Attempts = 0;
                    break;
                }
                dump(QStringLiteral("StatSend"),
                     {QStringLiteral("Command=") + Command, QStringLiteral("ComParam=") + masked(Options),
                      Secure ? QStringLiteral("Secure=True") : QStringLiteral("Secure=False")});
                // The handle must be in the slot before Communicate blocks, or StopCommand would
                // have nothing to abort.
                RunningCommand = Session.Handle();
                setLock(false, QString());
                // Both flags are cleared for each try, because CommandComplete sets CheckRequested
                // from inside Communicate and a value left by an earlier command would be taken
                // for this one's.
                Job.CheckRequested = false;
                Job.Sent = false;
                Session.Communicate(Command, Options, Secure);
                Job.Sent = true;
                // The exchange itself succeeded, but the answer asked for a password. Throwing
                // 2100 here leads into the same branch as a refusal raised by the session.
                if (Job.CheckRequested)
                    throw TStatServiceError{2100, QStringLiteral("The site's statistics are protected by a password."), {}};
                Attempts = 0;
            } catch (const TStatServiceError &e) {
                const int n = e.Number;
                // Only this code uses up the attempts one at a time. With Attempts at 3, the first
                // two failures repeat the command silently and the third logs the message and ends
                // the loop.
                if (n == 100) {
                    if (--Attempts == 0) {
                        Job.MessageStatus = mpError;
                        Job.MessageTime = QDateTime::currentDateTime();
                        Job.MessageText = ComposeFailureLine(Job.FailureFirstSentence(), e.Message, n, e.Source, true);
                        PostJobMessage(Job);
                    }
                } else if (n == 102) {
                    // Ends the command without a log line and without another try.
                    Attempts = 0;
                } else if (n == 2100 || n == 2102) {
                    Job.MessageStatus = mpError;
                    Job.MessageTime = QDateTime::currentDateTime();
                    // A refused password has to leave the cache before the next round; otherwise
                    // CheckPassword would find it again and the loop below would send it for ever
                    // instead of opening the dialog.
                    if (Command == u"check_master") {
                        const int site = m_settings.SiteId;
                        InMainThread(Job, [this, site, &e] {
                            m_passwords.Forget(site);
                            m_window.ShowErrorBox(e.Message);
                        });
                    }
                    // Tells the outer send from the nested one. The job's first refusal raises the
                    // count from 0 to 1 and starts the loop below; a refused "check_master" inside
                    // it raises it from 1 to 2, and that nested send just ends.
                    if (++Job.PasswordTries != 1) {
                        Attempts = 0; // the outer send of this job runs the password loop
                    } else {
                        ranPasswordCheck = true;
                        // Each round starts from 1. A refused password leaves 2 behind and asks
                        // again; an accepted or cancelled one, or another kind of failure, leaves
                        // 1 and ends the loop.
                        do {
                            Job.PasswordTries = 1;
                            CheckPassword(Job);
                        } while (Job.PasswordTries != 1);
                        if (Job.PasswordCancelled) {
                            // The user closed the dialog: the command is given up without a log
                            // line.
                            Attempts = 0;
                        } else if (Job.Sent) {
                            // Sent now tells how "check_master" went. For this command the answer
                            // that asked for the password was stored by CommandComplete, so it is
                            // processed now instead of being fetched again.
                            if (Command == kStatClassIdText) {
                                QStringList answer;
                                {
                                    // The answer is copied in a scope of its own so that the state
                                    // lock is released before the answer lock is taken and
                                    // ProcessAnswer runs.
                                    std::lock_guard lock(m_stateLock);
                                    answer = m_checkAnswer;
                                }
                                std::lock_guard lock(m_answerLock);
                                Job.ProcessAnswer(answer);
                                Attempts = 0;
                            } else {
                                // The command is sent again now that the password is accepted. If
                                // it is refused once more, PasswordTries goes from 1 to 2 and the
                                // branch above ends the send.
                                ++Attempts;
                            }
                        } else {
                            Attempts = 0;
                        }
                    }
                } else {
                    Job.MessageStatus = mpError;
                    Job.MessageTime = QDateTime::currentDateTime();
                    Job.MessageText = ComposeFailureLine(Job.FailureFirstSentence(), e.Message, n, e.Source, true);
                    // Two cases stay out of the log: a report job that ends with 1 after the user
                    // pressed Stop, and a failure after the password dialogue of this send.
                    if (!(Job.IsReportJob() && StopRequested && n == 1) && !ranPasswordCheck)
                        PostJobMessage(Job);
                    Attempts = 0;
                }
            }
        }
    } catch (const std::exception &e) {
        // This handler stands outside the loop, so an exception that is no TStatServiceError ends
        // the command at once, whatever attempts are left.
        PostLogLine(Job, QString::fromUtf8(e.what()), mpError);
    }
    // Clears the slot on the way out, so that a later Stop does not abort a handle whose command
    // is over.
    RunningCommand = 0;
    if (!Session.Logged())
        m_window.ArmLogin();
}

// Fetches a password and sends it in a nested SendCommand, which reports back through the job:
// PasswordCancelled when the user gave up, PasswordTries above 1 when it was refused, Sent when it
// was accepted.
void TStatClient::CheckPassword(TDoBase &Job)
{
    Job.PasswordCancelled = false;
    Job.PasswordFromCache = false;
    const int kind = PasswordKind;
    const int site = m_settings.SiteId;
    // Runs as one main-thread call because the cache and the dialog both belong to that thread. A
    // cached password is used without asking; the dialog opens only when the site has none.
    InMainThread(Job, [this, &Job, kind, site] {
        QString password;
        if (m_passwords.Find(site, password)) {
            Job.Password = password;
            Job.PasswordFromCache = true;
            return;
        }
        bool save = true;
        if (!m_window.AskPassword(kind, password, save)) {
            Job.PasswordCancelled = true;
            return;
        }
        Job.Password = password;
        // Stored before the server has judged it; the 2100 and 2102 branch of SendCommand takes it
        // out again if it is refused.
        m_passwords.Store(site, password, save);
    });
    if (Job.PasswordCancelled)
        return;
    SendCommand(Job, *Job.Session, QStringLiteral("check_master"),
                BuildCheckMasterOptions(QString::number(site), kind, Job.Password, Job.PageGroupsStamp), true,
                Job.Attempts);
}

// ---- the answer handlers -----------------------------------------------------------------------

void TStatClient::CommandAborted(TStatSession &Sender, const QString &Command, const QStringList &Answer)
{
    // Tag leads from the session back to the job whose command is running, and must be set before
    // the session fires events.
    TDoBase &job = *Sender.Tag;
    try {
        for (const QString &line : Answer) {
            QString name, value;
            SplitNameValue(line, name, value);
            if (name != u"SessionStatus")
                continue;
            const int s = value.trimmed().toInt();
            // Status 6 is passed over without a message.
            if (s == 6)
                continue;
            if (s == 102) {
                // Keeps CommandComplete from handing a "get_stat" answer to the job.
                job.Stopped = true;
            } else if (s == 103) {
                // The message is looked up in the whole answer, so it may stand before or after
                // the status line.
                setLock(true, valueOf(Answer, QStringLiteral("SessionMessage")));
            } else {
                job.MessageStatus = mpError;
                job.MessageTime = QDateTime::currentDateTime();
                job.MessageText = ComposeFailureLine(job.FailureFirstSentence(),
                                                     valueOf(Answer, QStringLiteral("SessionMessage")), s, {}, false);
                PostJobMessage(job);
            }
        }
    } catch (const std::exception &e) {
        PostLogLine(job, QString::fromUtf8(e.what()), mpError);
    }
}

// Works in a fixed order: log lines, password check, broadcast reply, merges, notice, and last the
// job's own processing. The job thus sees its answer after the catalogue changes that came with
// it.
void TStatClient::CommandComplete(TStatSession &Sender, const QString &Command, const QStringList &Answer)
{
    TDoBase &job = *Sender.Tag;
    try {
        dump(QStringLiteral("StatAnswer"), Answer);
        int status = 0, check = 0;
        QString serverMessage;
        for (const QString &line : Answer) {
            QString name, value;
            SplitNameValue(line, name, value);
            // Set for each line, whatever its name; only the four message names below post it to
            // the log.
            job.MessageText = value;
            job.MessageTime = QDateTime::currentDateTime();
            if (name == u"StatWarningMessage" || name == u"StatHintMessage" || name == u"StatErrorMessage"
                || name == u"StatFatalErrorMessage") {
                job.MessageStatus = name == u"StatWarningMessage" ? mpWarning
                                    : name == u"StatHintMessage"  ? mpHint
                                    : name == u"StatErrorMessage" ? mpError
                                                                  : mpFatalError;
                PostJobMessage(job);
            } else if (name == u"SessionStatus") {
                status = value.trimmed().toInt();
            } else if (name == u"ServerMessage") {
                serverMessage = value;
            } else if (name == u"check") {
                check = value.trimmed().toInt();
            }
        }
        // An answer that asks for a password is set aside whole: nothing in it is merged or
        // processed here. SendCommand sees CheckRequested once Communicate returns and starts the
        // password loop with this PasswordKind.
        if (check != 0 && !StopRequested) {
            {
                std::lock_guard lock(m_stateLock);
                m_checkAnswer = Answer;
            }
            PasswordKind = check;
            job.CheckRequested = true;
            return;
        }
        // Sends the whole answer back as one comma text, and only when both the status and the
        // marker in the server message match.
        if (status == 7 && serverMessage.contains(QStringLiteral("\"pgroups=")))
            SendCommand(job, Sender, QStringLiteral("tm:broadcast"), commaText(Answer), false, job.Attempts);
        if (Command == u"stdb_rev")
            InMainThread(job, [this, &Answer] { mergeRevision(Answer); });
        for (const QString &list : kLists) {
            if (Command == list)
                mergeList(job, Sender, Command, Answer);
        }
        const QString notice = valueOf(Answer, QStringLiteral("PluginMessage"));
        if (!notice.isEmpty())
            ProcessPluginMessage(Sender, notice);

        // Taken only after the merges and the notice, since those send commands whose own
        // CommandComplete takes this lock; std::mutex is not recursive, so holding it earlier
        // would block the worker on itself.
        std::lock_guard lock(m_answerLock);
        if (Command == kStatClassIdText || Command == u"get_list_catrep" || (Command == u"get_stat" && !job.Stopped))
            job.ProcessAnswer(Answer);
        else if (Command == u"confirm")
            InMainThread(job, [this] { m_window.ReloadCatalogues(); });
    } catch (const std::exception &e) {
        PostLogLine(job, QString::fromUtf8(e.what()), mpError);
    }
}

// Maps a list name to its table, key field and file. Any name other than the first two falls
// through to the parameter table, so callers must pass a name from kLists. Purge is set for that
// table alone: its changed rows make the cached reports of the same code stale.
DataSet *TStatClient::listTable(const QString &List, QString &KeyField, QString &FileName, bool &Purge)
{
    Purge = false;
    if (List == kLists[0]) {
        KeyField = QStringLiteral("id_category");
        FileName = m_cacheRoot + kCategoryFile;
        return &m_category;
    }
    KeyField = QStringLiteral("code");
    if (List == kLists[1]) {
        FileName = m_cacheRoot + kReportFile;
        return &m_report;
    }
    FileName = m_cacheRoot + kParamFile;
    Purge = true;
    return &m_paramReport;
}

// Command doubles as the packet key. The merge hop returns before the confirm is sent, so the
// server is not told about ids that are still waiting to be merged.
void TStatClient::mergeList(TDoBase &Job, TStatSession &Session, const QString &Command, const QStringList &Answer)
{
    QString key, file;
    bool purge = false;
    DataSet *table = listTable(Command, key, file, purge);
    InMainThread(Job, [&] { MergeAnswerPacket(Answer, *table, purge, file, key, Command); });
    SendCommand(Job, Session, QStringLiteral("confirm"),
                QStringLiteral("&data=") + Command + QStringLiteral("&ids=")
                    + EncodeIds(valueOf(Answer, QStringLiteral("IDsConfirm"))),
                false, Job.Attempts);
}

// Runs on the main thread within one hop. If any of the three tables is closed it changes nothing,
// and the revision file keeps its old line, which ProcessPluginMessage takes as a reason not to
// confirm.
void TStatClient::mergeRevision(const QStringList &Answer)
{
    if (!m_category.Active() || !m_report.Active() || !m_paramReport.Active())
        return;
    for (const QString &list : kLists) {
        QString key, file;
        bool purge = false;
        DataSet *table = listTable(list, key, file, purge);
        MergeAnswerPacket(Answer, *table, purge, file, key, list);
    }
    // Deletions follow all the merges, so an id that is in both a packet and a "_delete" list ends
    // up deleted.
    for (const QString &list : kLists) {
        QString key, file;
        bool purge = false;
        DataSet *table = listTable(list, key, file, purge);
        const QStringList deletions = fromCommaText(valueOf(Answer, list + QStringLiteral("_delete")));
        for (const QString &id : deletions) {
            if (table->Locate(key, keyValue(*table, key, id)))
                table->Delete();
        }
        if (!deletions.isEmpty())
            SaveTableFile(*table, file);
    }
    // One line, no line break after it.
    zb::platform::writeFileAtomically(m_cacheRoot + kRevisionFile, valueOf(Answer, QStringLiteral("stdb_rev")).toUtf8());
}

void TStatClient::MergeAnswerPacket(const QStringList &Answer, DataSet &Table, bool PurgeCache,
                                    const QString &FileName, const QString &KeyField, const QString &PacketKey)
{
    // Takes the last line with this name, unlike the other lookups, which take the first.
    const QString packet = valueOf(Answer, PacketKey, true);
    if (packet.isEmpty())
        return;
    DataSet incoming;
    LoadXmlPacket(incoming, packet);
    if (!incoming.Active() || incoming.RecordCount() == 0 || !Table.Active())
        return;
    Field *key = incoming.FieldByName(KeyField);
    for (incoming.First(); !incoming.Eof(); incoming.Next()) {
        const QString keyText = key->AsString();
        // A known row is replaced, not edited: fields missing from the packet do not keep their
        // old values. If a key comes twice in one packet, the later row wins.
        if (Table.Locate(KeyField, keyValue(Table, KeyField, keyText)))
            Table.Delete();
        if (PurgeCache)
            DeleteCachedReport(m_cacheRoot, keyText);
        Table.Append();
        for (int i = 0; i < incoming.FieldCount(); ++i) {
            const Field *from = incoming.Fields(i);
            // Fields are matched by name, so the packet may order them differently, and a field
            // unknown to the table is skipped.
            if (Field *to = Table.FindField(from->FieldName()))
                to->SetValue(from->Value());
        }
        Table.Post();
    }
    SaveTableFile(Table, FileName);
}

// ---- server notices -----------------------------------------------------------------------------

void TStatClient::ProcessPluginMessage(TStatSession &Session, const QString &Notice)
{
    // Goes through the notice twice: the first loop answers site-state and revision entries at
    // once and only collects the list entries, which are handled after it.
    TDoBase &job = *Session.Tag;
    try {
        QStringList unsupported;
        QString lists[3];
        bool revisionSeen = false;
        for (const QString &entry : fromCommaText(Notice)) {
            // Splits at the first "=" only: "stdb_rev=14" gives "stdb_rev" and "14", and an entry
            // without "=" gets an empty value.
            const qsizetype eq = entry.indexOf(u'=');
            const QString name = eq < 0 ? entry : entry.left(eq);
            const QString value = eq < 0 ? QString() : entry.mid(eq + 1);
            if (name == kStatClassIdText) {
                InMainThread(job, [this] {
                    m_siteStateKnown = false;
                    m_window.SiteStateForgotten();
                });
                SendCommand(job, Session, QStringLiteral("confirm"),
                            QStringLiteral("&data=") + name + QStringLiteral("&ids=") + EncodeIds(value), false,
                            job.Attempts);
                if (!job.Sent)
                    return; // a failed command ends the notice (the failure is in the log)
            } else if (name == u"stdb_rev") {
                // Repeated revision entries are ignored, so one notice leads to at most one
                // revision request.
                if (revisionSeen)
                    continue;
                revisionSeen = true;
                QString remembered;
                {
                    std::lock_guard lock(m_stateLock);
                    remembered = m_revision;
                }
                SendCommand(job, Session, QStringLiteral("stdb_rev"), QStringLiteral("&ids=") + EncodeIds(value),
                            false, job.Attempts);
                if (!job.Sent)
                    return; // a failed command ends the notice (the failure is in the log)
                // SendCommand returns after CommandComplete has run mergeRevision, so a changed
                // first line in the file shows that the merge went through. Only then is the
                // revision confirmed.
                const QString now = firstLineOf(m_cacheRoot + kRevisionFile);
                if (!now.isEmpty() && now != remembered) {
                    SendCommand(job, Session, QStringLiteral("confirm"),
                                QStringLiteral("&data=stdb_rev&ids=") + EncodeIds(value), false, job.Attempts);
                    if (!job.Sent)
                        return; // a failed command ends the notice (the failure is in the log)
                }
            } else if (name == kLists[0] || name == kLists[1] || name == kLists[2]) {
                QString &slot = lists[name == kLists[0] ? 0 : name == kLists[1] ? 1 : 2];
                // The first non-empty value for a list counts; later entries of the same name are
                // dropped.
                if (slot.isEmpty())
                    slot = value;
            } else {
                unsupported << name;
            }
        }
        // Goes straight to the session, without SendCommand's retries, password loop and dump; a
        // service error thrown here is caught at the end of this method and ends the notice.
        if (!unsupported.isEmpty())
            Session.Communicate(QStringLiteral("unsupp"), QStringLiteral("&data=") + EncodeIds(unsupported.join(u',')),
                                false);
        for (int i = 0; i < 3; ++i) {
            if (lists[i].isEmpty())
                continue;
            QStringList deletions, others;
            // Ids marked with a leading "d" are deletions, the rest are rows to fetch. From
            // "5,d7,8" come the deletion "d7" and the request for "5,8".
            for (const QString &id : fromCommaText(lists[i]))
                (id.startsWith(u'd', Qt::CaseInsensitive) ? deletions : others) << id;
            if (!deletions.isEmpty()) {
                QString key, file;
                bool purge = false;
                DataSet *table = listTable(kLists[i], key, file, purge);
                InMainThread(job, [&] {
                    for (const QString &id : deletions) {
                        // mid(1) strips the mark, so "d7" looks for key 7. The confirm below sends
                        // the ids with their marks, as the notice gave them.
                        if (table->Active() && table->Locate(key, keyValue(*table, key, id.mid(1))))
                            table->Delete();
                    }
                    SaveTableFile(*table, file);
                });
                SendCommand(job, Session, QStringLiteral("confirm"),
                            QStringLiteral("&data=") + kLists[i] + QStringLiteral("&ids=")
                                + EncodeIds(commaText(deletions)),
                            false, job.Attempts);
                if (!job.Sent)
                    return; // a failed command ends the notice (the failure is in the log)
            }
            if (!others.isEmpty()) {
                // The answer to this command comes back through CommandComplete, where mergeList
                // stores the rows and sends the confirm, so none is sent here.
                SendCommand(job, Session, kLists[i], QStringLiteral("&ids=") + EncodeIds(commaText(others)), false,
                            job.Attempts);
                if (!job.Sent)
                    return; // a failed command ends the notice (the failure is in the log)
            }
            break; // the first list with a value is the one acted on
        }
    } catch (const std::exception &e) {
        PostLogLine(job, QString::fromUtf8(e.what()), mpError);
    } catch (const TStatServiceError &e) {
        PostLogLine(job, e.Message, mpError);
    }
}

} // namespace zb::stat

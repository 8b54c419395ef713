/*
 * Runs the host's session with the data center and keeps the local lists in step with it. Commands
 * go out through Communicate; the session component reports back through callbacks, and
 * handleAnswer passes each answer to the code that updates the lists in m_datas, saves them and
 * confirms the result. A closed session leads to a log-on in the middle of the command, whose
 * outcome is left in m_logged and m_refused. m_depth counts nested work, and window messages
 * posted meanwhile wait in m_deferred until it falls to zero. m_pending holds announced changes,
 * and m_confirmed the checksums last reported for each list.
 */
#include "host/datas/uAccount.h"

#include "host/core/LauncherServices.h"
#include "host/core/uLogOut.h"
#include "host/datas/HostServices.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/com/ComServer.h"
#include "platform/core/VersionRecord.h"
#include "platform/files/AtomicFile.h"
#include "platform/registry/Registry.h"
#include "platform/text/DateTime.h"
#include "platform/text/Format.h"
#include "platform/text/StringList.h"
#include "shared/zbcommon/CRC32.h"
#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/zbcommon/uOle.h"

#include <QtCore/QDate>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QTime>
#include <QtCore/QUrl>

#include <cstring>
#include <optional>

namespace zb::host {

using namespace zb::dataset;
using zb::platform::format;

const QString kDataCenterWaitText = QStringLiteral("Communicating with Zembra Data Center. Please wait...");

namespace {

// Severity numbers handed to the host's Talk; the fatal one is used only when the updater cannot
// be started.
const int mpFatalError = 0;
const int mpError = 1;

// Percent-encoding of an option value: "&", "=", "+", "%" and everything
// else outside the unreserved characters.
QString enc(const QString &value)
{
    // The encoded form is pure ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Empty text, blanks and control characters all count as blank; the log-on and registry code treat
// such a value as missing.
bool isBlankText(const QString &text)
{
    for (QChar c : text) {
        if (c > QLatin1Char(' '))
            return false;
    }
    return true;
}

// Yields 0 for text that is not a number, so a missing record count makes the loops over an answer
// run zero times.
int toInt(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// The text read as a hexadecimal number, blanks around it allowed; 0 when it is not one.
quint32 hexValue(const QString &text)
{
    bool ok = false;
    const quint32 v = text.trimmed().toUInt(&ok, 16);
    return ok ? v : 0;
}

// A missing parameter reads as all ones, while hexValue gives 0 for a missing checksum in an
// answer. A list without a checksum and an answer without one therefore do not compare as equal.
quint32 param(DataSet &ds, const char *name)
{
    const Param *p = ds.Params().FindParam(QLatin1String(name));
    return p ? quint32(p->AsInteger()) : 0xFFFFFFFFu;
}

// A list that carries no VERSION counts as version 0 in the comparisons with kListVersion.
int version(DataSet &ds)
{
    const Param *p = ds.Params().FindParam(QStringLiteral("VERSION"));
    return p ? p->AsInteger() : 0;
}

QString timeOfDay()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

quint64 threadNumber()
{
    return zb::platform::currentThreadId();
}

// Comma text without quoting: the entries hold no blanks, commas or quotes.
QString joined(const QStringList &list)
{
    return list.join(QLatin1Char(','));
}

QStringList splitEntries(const QString &value)
{
    // Empty pieces are dropped, so ",c1,,d2" gives just "c1" and "d2".
    QStringList out;
    for (const QString &e : value.split(QLatin1Char(','))) {
        if (!e.isEmpty())
            out.append(e);
    }
    return out;
}

// The first letter of an entry tells a deletion from a change; callers cut that letter off with
// mid(1) to get the identifier.
bool isDeletion(const QString &entry)
{
    return entry.startsWith(QLatin1Char('d')) || entry.startsWith(QLatin1Char('D'));
}

// Both an entry without "=" and one that starts with it give an empty kind. The empty kind is a
// served one: serveIds requests it as "alert".
QString kindOf(const QString &entry)
{
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : entry.left(eq);
}

QString valueOfEntry(const QString &entry)
{
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : entry.mid(eq + 1);
}

// The order is a priority: TormelMainDataChanged serves the first kind in this list that has a
// value. Folders come before sites because sitesAnswer skips a site whose folder is not known yet.
const QStringList &servedKinds()
{
    static const QStringList kinds{QStringLiteral("groups"),  QStringLiteral("sites"),
                                   QStringLiteral("pages"),   QStringLiteral("pgroups"),
                                   QStringLiteral("news"),    QStringLiteral("get_script"),
                                   QStringLiteral("get_script_ext"), QString()};
    return kinds;
}

// Commands that only read: sending one again after an answer is harmless.
bool readsOnly(const QString &command)
{
    static const QStringList names{QStringLiteral("groups"),     QStringLiteral("sites"),
                                   QStringLiteral("pages"),      QStringLiteral("pgroups"),
                                   QStringLiteral("news"),       QStringLiteral("alert"),
                                   QStringLiteral("get_script"), QStringLiteral("get_script_ext"),
                                   QStringLiteral("check_master")};
    // The part from the slash on is cut off first, so "pages /POST" is recognised as "pages".
    return names.contains(command.section(QLatin1Char('/'), 0, 0).trimmed());
}

// Service errors that mean no answer came: the command may not have run.
bool unanswered(int number)
{
    return number == 1 || number == 100;
}

// Busy indicator for a scope.
class Busy
{
public:
    // These guards nest: confirm holds one around Communicate, which creates its own, so SetBusy
    // receives pairs inside pairs.
    explicit Busy(IAccountHost &host) : m_host(host) { m_host.SetBusy(true); }
    ~Busy() { m_host.SetBusy(false); }

private:
    IAccountHost &m_host;
};

// Closes the wait splash when a scope ends, however it ends; a guard made
// inactive leaves the splash alone.
class SplashCloser
{
public:
    // Callers pass false when they opened no splash themselves, so that one shown by an outer step
    // stays up.
    explicit SplashCloser(IAccountHost &host, bool active = true) : m_host(host), m_active(active) {}
    ~SplashCloser()
    {
        if (m_active)
            m_host.CloseWaitSplash();
    }
    // A copy would close the splash a second time, possibly one that was opened later.
    SplashCloser(const SplashCloser &) = delete;
    SplashCloser &operator=(const SplashCloser &) = delete;

private:
    IAccountHost &m_host;
    bool m_active;
};

// "yyyy.mm.dd.hh.nn.ss"; the current time when it does not parse.
QDateTime parseNewsDate(const QString &text)
{
    const QStringList p = text.trimmed().split(QLatin1Char('.'));
    // Numbers alone are not enough: a month of 13 converts well but fails isValid, and the item
    // then gets the current time.
    if (p.size() == 6) {
        bool ok = true;
        int v[6];
        for (int i = 0; i < 6 && ok; ++i)
            v[i] = p[i].toInt(&ok);
        const QDateTime dt(QDate(v[0], v[1], v[2]), QTime(v[3], v[4], v[5]));
        if (ok && dt.isValid())
            return dt;
    }
    return QDateTime::currentDateTime();
}

} // namespace

// ---- TAnswer -------------------------------------------------------------------------

TAnswer::TAnswer(const QStringList &Lines) : m_lines(Lines)
{
    // Keeps the raw lines and builds an index from lower-case name to value beside them. Lines
    // without "=" are reachable only through Lines(), which scriptAnswer needs for the script's
    // text.
    m_values.reserve(Lines.size());
    for (const QString &line : Lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.left(eq).toLower();
        // The first line with a given name wins; later duplicates are ignored.
        if (!m_values.contains(name))
            m_values.insert(name, line.mid(eq + 1));
    }
}

// An unreadable value gives 0, so callers cannot tell it from a real zero.
int TAnswer::Int(const QString &Name) const
{
    return toInt(Value(Name));
}

// ---- creation ------------------------------------------------------------------------

THostAccount::THostAccount(IAccountHost &Host, TDatas &Datas)
    : m_host(Host), m_datas(Datas), m_provider(std::make_unique<TTavrinProvider>()),
      m_tormel(std::make_unique<TTormelMain>())
{
    // Read once here; acUpdaterExecute changes it together with the stored setting, and
    // TormelMainSessionClosed consults this copy.
    m_loaderMode = GetLoaderMode(m_datas.Settings());
    // The callbacks capture this object while TDatas belongs to someone else, so the destructor
    // has to clear them again.
    m_datas.OnUpdateNewsIndicator = [this](bool Save) { return UpdateNewsIndicator(Save); };
    m_datas.OnListError = [this](const QString &Text) {
        m_host.Talk(QStringLiteral("Main"), QString(), Text, mpError, zb::platform::now());
    };
    // Errors recorded before the callback existed are passed on now, through the same path as
    // later ones.
    for (const QString &text : m_datas.ListErrors())
        m_datas.OnListError(text);
    // All events are connected before Connect is called, so that nothing the session reports while
    // connecting is lost.
    m_tormel->OnCommandComplete = [this](QObject *, QString &c, QStringList &a) { TormelMainCommandComplete(c, a); };
    m_tormel->OnCommandAborted = [this](QObject *, QString &c, QStringList &a) { TormelMainCommandAborted(c, a); };
    m_tormel->OnSessionClosed = [this](QObject *, QString &c) { TormelMainSessionClosed(c); };
    m_tormel->OnDataChanged = [this](QObject *, QString &c) { TormelMainDataChanged(c); };
    m_tormel->OnWrongLogin = [this](QObject *) { WrongLogin(); };
    m_tormel->OnWrongUser = [this](QObject *) { WrongUser(); };
    try {
        // Connected at once, so that the session's notices reach the window
        // before its first command.
        m_tormel->Connect();
    } catch (const zb::com::ComError &) {
        // Without the online service the host runs unconnected.
    }
}

THostAccount::~THostAccount()
{
    // Cleared first: a call that WorkScope has already queued to the main thread checks this flag
    // and then leaves the destroyed object alone.
    m_alive->Value = false;
    // Deferred messages own heap memory. They are freed here without being handled.
    for (const Deferred &d : m_deferred)
        dropDeferred(d);
    m_datas.OnUpdateNewsIndicator = nullptr;
    m_datas.OnListError = nullptr;
    // The session component is destroyed only after this body, so its callbacks are cut now;
    // otherwise a late event could reach an account that is being torn down.
    m_tormel->OnCommandComplete = nullptr;
    m_tormel->OnCommandAborted = nullptr;
    m_tormel->OnSessionClosed = nullptr;
    m_tormel->OnDataChanged = nullptr;
    m_tormel->OnWrongLogin = nullptr;
    m_tormel->OnWrongUser = nullptr;
}

QString THostAccount::FileVersion()
{
    const QStringList parts = zb::platform::versionRecord().fileVersion.split(QLatin1Char('.'));
    QStringList four;
    for (int i = 0; i < 4; ++i)
        four << QString::number(parts.value(i).toUInt());
    return four.join(QLatin1Char('.'));
}

void THostAccount::trace(const QString &Line)
{
    m_host.DebugTrace(Line);
}

void THostAccount::readUser()
{
    // The provider fills a copy, so an error halfway through leaves the current record whole.
    TUserInfo u = m_datas.UserInfo();
    try {
        m_provider->ReadUser(u);
    } catch (const zb::com::ComError &) {
        return; // without a provider the record of the start stands
    }
    m_datas.UserInfo() = u;
}

void THostAccount::writeUser()
{
    // A failed write is not reported. The changed record stays in memory until a later readUser
    // succeeds and replaces it.
    try {
        m_provider->WriteUser(m_datas.UserInfo());
    } catch (const zb::com::ComError &) {
    }
}

// Marks one piece of work, from a single command up to several that belong together. Scopes nest
// through m_depth, and only the end of the outermost one clears the declined log-on and releases
// the waiting messages.
class THostAccount::WorkScope
{
public:
    explicit WorkScope(THostAccount &a) : m_a(a) { ++m_a.m_depth; }
    ~WorkScope()
    {
        if (--m_a.m_depth > 0)
            return;
        m_a.m_logOnDeclined = false;
        if (!m_a.m_deferred.isEmpty()) {
            // The shared flag is captured beside the raw pointer because the account may be gone
            // when the queued call runs. Queueing also lets the caller finish first and keeps
            // message handling out of a destructor that may be running during an exception.
            std::shared_ptr<Alive> alive = m_a.m_alive;
            zb::platform::queueToMain([alive, self = &m_a] {
                if (alive->Value)
                    self->runDeferred();
            });
        }
    }
    WorkScope(const WorkScope &) = delete;
    WorkScope &operator=(const WorkScope &) = delete;

private:
    THostAccount &m_a;
};

void THostAccount::Communicate(const QString &Command, const QString &Option, bool Secure)
{
    // Held for the whole command, so that posted messages arriving before the answer find m_depth
    // above zero and are deferred by handleMessage.
    WorkScope work(*this);
    // Every command shows that it runs (the busy cursor), also one that opens
    // no wait splash.
    Busy busy(m_host);
    // A long option (a long list of identifiers) goes as a form post: HTTP
    // servers refuse request lines beyond a few kilobytes, and the escaping
    // of the address may triple the option's length.
    if (Option.size() > 2000 && !Command.contains(QLatin1Char('/')) && !Command.startsWith(QLatin1String("tm:")))
        m_tormel->Communicate(Command + QStringLiteral(" /POST"), Option, Secure);
    else
        m_tormel->Communicate(Command, Option, Secure);
}

void THostAccount::runDeferred()
{
    // The depth is tested again on each round, since handling one message can run commands of its
    // own.
    while (m_depth == 0 && !m_deferred.isEmpty()) {
        // Taken off the list before it is handled: nothing can run it twice, and the memory it
        // carries passes to handleMessage.
        const Deferred d = m_deferred.takeFirst();
        handleMessage(d.Msg, d.W, d.L);
    }
}

// Frees what a message carries without acting on it. The type behind W depends on the message, and
// the form of delete must match the allocation: a char array from PostForgotMaster, a string list
// from the answer handlers. Other messages own nothing.
void THostAccount::dropDeferred(const Deferred &d)
{
    if (d.Msg == WM_FORGOT_MASTER)
        delete[] reinterpret_cast<char *>(d.W);
    else if (d.Msg == WM_NEWS_ARRIVED || d.Msg == WM_ALERT_ARRIVED || d.Msg == WM_REFRESH_PROJECTS)
        delete reinterpret_cast<QStringList *>(d.W);
}

// ---- log-on ----------------------------------------------------------------------------

bool THostAccount::LogOnToDataCenter()
{
    // A refused password or user goes back to the dialog (the refusal forgot
    // the password, so the dialog shows) until the user logs on or cancels.
    // The refusal also dropped the stored "remember my password"; the dialog
    // asking again still shows the choice the refused attempt was made with.
    std::optional<decltype(TUserInfo::AutoLogin)> remember;
    for (;;) {
        // Both flags are reset for each attempt because sendOpen returns no result: openAnswer
        // sets m_logged and logonRefused sets m_refused while the command runs.
        m_logged = false;
        m_refused = false;
        readUser();
        TUserInfo &user = m_datas.UserInfo();
        // The dialog is skipped only when automatic log-on is set and both name and password are
        // present.
        if (!(user.AutoLogin && !isBlankText(user.UserName) && !isBlankText(user.Password))) {
            // The dialog works on a copy, so cancelling leaves the record as it was.
            TUserInfo typed = user;
            if (remember)
                typed.AutoLogin = *remember;
            if (!m_host.LoginDialog(typed))
                return false;
            user.UserName = typed.UserName;
            user.Password = typed.Password;
            user.AutoLogin = typed.AutoLogin ? WordBool16True : 0;
            writeUser();
        }
        // Saved before sending, because a refusal sets AutoLogin to 0 in this same record.
        remember = user.AutoLogin;
        sendOpen();
        // Only a refusal leads to another round. An attempt that ended with neither flag set
        // returns false without asking again.
        if (m_logged || !m_refused)
            return m_logged;
    }
}

// Stays silent when the stored log-on is incomplete, so no dialog opens by itself at the start. If
// stored data is sent and refused, LogOnToDataCenter does show the dialog.
bool THostAccount::LogOnAtStart()
{
    if (m_logged)
        return true;
    readUser();
    const TUserInfo &user = m_datas.UserInfo();
    if (!(user.AutoLogin && !isBlankText(user.UserName) && !isBlankText(user.Password)))
        return false;
    return LogOnToDataCenter();
}

// Reads the record again first, so the result reflects what is stored rather than an older copy.
bool THostAccount::AutoLogon()
{
    readUser();
    return m_datas.UserInfo().AutoLogin != 0;
}

void THostAccount::SetAutoLogon(bool On)
{
    // Read before the write, because writeUser stores the whole record and an old copy would
    // overwrite newer fields.
    readUser();
    m_datas.UserInfo().AutoLogin = On ? WordBool16True : 0;
    writeUser();
}

void THostAccount::sendOpen()
{
    const TUserInfo &user = m_datas.UserInfo();
    // Also called when no splash may be up; the guard below and the error path repeat the call, so
    // closing has to be harmless then.
    m_host.CloseWaitSplash();
    m_host.OpenWaitSplash(QStringLiteral("Connecting to Zembra Data Center. Please wait..."));
    SplashCloser closer(m_host);
    Busy busy(m_host);

    const THostSettings &s = m_datas.Settings();
    // Kept for openAnswer, which offers an update only when the answer names a higher revision
    // than the one sent here.
    m_sentRevision = ReadRevision(s);
    // The list checksum goes as eight hexadecimal digits with leading zeros: 255 is sent as
    // "000000ff".
    const QString option = QStringLiteral("&user=") + enc(user.UserName) + QStringLiteral("&password=")
        + enc(user.Password) + QStringLiteral("&FileVersion=") + FileVersion() + QStringLiteral("&revision=")
        + QString::number(m_sentRevision) + QStringLiteral("&revision_crc=")
        + format(QStringLiteral("%.8x"), quint32(UpdateListCrc(s))) + QStringLiteral("&old_rev=")
        + enc(ReadOldRevision(s));
    try {
        // Sent with the secure flag because the option contains the password. The answer is
        // handled before this call returns, so m_logged is already settled for the caller.
        Communicate(QStringLiteral("open"), option, true);
    } catch (const zb::com::ComError &) {
        // Not reached, timed out, refused by the server: the user is told at
        // once; the error itself goes on to the caller (the message log).
        m_host.CloseWaitSplash();
        // The splash was closed just before, so that it does not stand in front of this dialog.
        m_host.MessageDlg(QStringLiteral("You cannot connect to Zembra Data Center"), TMsgDlgType::mtError,
                          mbOK | mbHelp, 20300);
        throw;
    }
}

void THostAccount::openAnswer(const TAnswer &A)
{
    // Processes a successful log-on in a fixed order: update offer, identity data, connected
    // state, list checks. The update question is modal, so m_logged becomes true only after the
    // user has answered it.
    TUserInfo &user = m_datas.UserInfo();
    // 1. The update offer.
    if (!DownloadRunning() && A.Int(QStringLiteral("revision")) > m_sentRevision) {
        const zb::platform::RegKey core =
            zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_datas.Settings().RegCore);
        const QDate today = QDate::currentDate();
        // Builds the day as one number in the form that is stored as text further down: year 2000,
        // month 3, day 5 give 20000305.
        const qint64 todayNumber = today.year() * 10000 + today.month() * 100 + today.day();
        bool ok = false;
        const qint64 reminded = core.readString(QStringLiteral("UpdateReminder")).trimmed().toLongLong(&ok);
        const bool remindedToday = ok && reminded == todayNumber;
        // Kept beyond this call: while an update is under way, TormelMainSessionClosed asks for no
        // new log-on if it is a critical one.
        m_critical = A.Int(QStringLiteral("critical")) == 1;
        QString desc = A.Value(QStringLiteral("update_desc"));
        QString critical = A.Value(QStringLiteral("critical_msg"));
        // Each value of an answer is a single line, so line breaks inside it arrive as "#n".
        desc.replace(QLatin1String("#n"), QLatin1String("\r\n"));
        critical.replace(QLatin1String("#n"), QLatin1String("\r\n"));
        const QString msg = A.Trimmed(QStringLiteral("update_msg"));
        m_updateText = m_critical ? format(QStringLiteral("%s\r\n\r\n%s\r\n\r\n%s"), msg, desc, critical)
                                  : format(QStringLiteral("%s\r\n\r\n%s"), msg, desc);
        m_criticalMessage = m_critical ? critical : QString();
        if (m_critical) {
            // Both commands go out for every critical update, before the question and whatever the
            // user then answers.
            Communicate(QStringLiteral("tm:lock"), critical, false);
            Communicate(QStringLiteral("tm:close"), critical, false);
        }
        if (!remindedToday) {
            const int answer = m_host.MessageDlg(
                format(QStringLiteral("Description of update:\r\n\r\n%s\r\n\r\nDo you want to install this update ?"),
                       m_updateText),
                TMsgDlgType::mtConfirmation, mbYes | mbNo);
            if (answer == mrYes) {
                // Starting the updater does not end the log-on; the steps below still run.
                acUpdaterExecute();
            } else {
                // Only a declined ordinary update is remembered for the day. A critical one is
                // offered again at the next log-on.
                if (!m_critical) {
                    try {
                        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_datas.Settings().RegCore, true)
                            .writeString(QStringLiteral("UpdateReminder"), today.toString(QStringLiteral("yyyyMMdd")));
                    } catch (const zb::platform::RegistryError &) {
                    }
                }
                m_host.ShowUpdateBar(m_critical);
            }
        }
    }
    // 2. The time zone, and the account's cipher key that comes with the
    // log-on; both are kept in the identity record.
    bool store = false;
    // An answer without the field, or with the same value, leaves the record alone, so the
    // provider is written only when something changed.
    const QString zone = A.Trimmed(QStringLiteral("timezone"));
    if (!zone.isEmpty() && zone != user.TimeZone) {
        user.TimeZone = zone;
        store = true;
    }
    const QString key = A.Trimmed(QStringLiteral("cipher_key"));
    if (!key.isEmpty() && key != user.CipherKey) {
        user.CipherKey = key;
        store = true;
    }
    if (store)
        writeUser();
    // 3.
    m_logged = true;
    m_host.ShowConnectionState(true);
    // 4.
    listChecks(A);
}

// Compares the checksums in the log-on answer with those of the local lists. Outdated folders or
// sites are fetched later through a posted message; outdated pages or page groups lose their
// stamps, so later requests send an empty stamp for the sites concerned.
void THostAccount::listChecks(const TAnswer &A)
{
    const quint32 u = m_datas.UserCrc();
    DataSet &folders = m_datas.FoldersCDS(), &sites = m_datas.SitesCDS();
    // A list is current only when its format version, its content checksum and the checksum of its
    // user all fit. The user part rejects a list saved for another account even when the contents
    // agree.
    const bool current = version(folders) >= kListVersion && version(sites) >= kListVersion
        && param(sites, "CRC32") == hexValue(A.Value(QStringLiteral("sites_crc")))
        && param(folders, "CRC32") == hexValue(A.Value(QStringLiteral("groups_crc")))
        && param(folders, "CRC32USR") == u && param(sites, "CRC32USR") == u;
    if (!current) {
        // The answer is gone by the time a posted message is handled, so the message carries its
        // own copy. refreshProjects takes ownership of it; if posting fails, it is freed here.
        auto *copy = new QStringList(A.Lines());
        if (!zb::platform::postMessage(m_host.MainHandle(), WM_REFRESH_PROJECTS, zb::platform::WPARAM(copy),
                                       zb::platform::LPARAM(u)))
            delete copy;
    }
    // Does nothing when the list passes the same three tests. Otherwise it removes the named
    // stamp, first for the sites in the local list, then for site keys found only in the registry.
    auto resetStamps = [&](DataSet &ds, const char *crcName, const char *stampName) {
        if (version(ds) >= kListVersion && param(ds, "CRC32") == hexValue(A.Value(QLatin1String(crcName)))
            && param(ds, "CRC32USR") == u)
            return;
        QSet<QString> known;
        if (sites.Active()) {
            // The transaction is optional: if it cannot be opened, the stamps are still removed
            // one by one.
            std::optional<zb::platform::RegistryBatch> batch;
            try {
                batch.emplace();
            } catch (const zb::platform::RegistryError &) {
            }
            // With the link off, the loop sees the sites of all folders and not just those of the
            // current one.
            TMasterLinkOff off(sites);
            const Field *id = sites.FieldByName(QStringLiteral("SiteID"));
            const Field *state = sites.FieldByName(QStringLiteral("StatActive"));
            for (int i = 0, n = sites.RecordCount(); i < n; ++i) {
                const QString site = sites.RecordValue(i, id).toString();
                // Sites whose statistics are inactive are recorded as well. That keeps their
                // stamps, because the second pass skips every known site.
                known.insert(site);
                if (sites.RecordValue(i, state).toInt() != 0)
                    setStamp(site, QLatin1String(stampName), QString());
            }
        }
        // Sites that the local list does not hold (it was refused too) keep
        // no stamp either: their rows went with the file.
        try {
            zb::platform::RegistryBatch batch;
            const zb::platform::RegKey projects =
                zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_datas.Settings().RegProjects);
            for (const QString &site : projects.keyNames()) {
                if (!known.contains(site))
                    setStamp(site, QLatin1String(stampName), QString());
            }
        } catch (const zb::platform::RegistryError &) {
        }
    };
    // Only the version and checksum parameters are needed, so a closed list is loaded for them and
    // closed again. One that is open is left open.
    if (!m_datas.PGroupsCDS().Active()) {
        m_datas.LoadPageGroups();
        m_datas.ClosePageGroups();
    }
    resetStamps(m_datas.PGroupsCDS(), "pgroups_crc", "StampPGroups");
    if (!m_datas.PagesCDS().Active()) {
        m_datas.LoadPages();
        m_datas.ClosePages();
    }
    resetStamps(m_datas.PagesCDS(), "pages_crc", "StampPages");
}

void THostAccount::acUpdaterExecute()
{
    // The bar goes before the download test, so it disappears even when a download is already
    // running.
    m_host.ShowUpdateBar(false);
    if (DownloadRunning())
        return;
    // The stored mode and the copy in m_loaderMode must change together: TormelMainSessionClosed
    // decides by the copy.
    SetLoaderMode(m_datas.Settings(), 1);
    m_loaderMode = 1;
    if (!StartUpdater(m_datas.Settings(), m_host.HostArguments()))
        m_host.Talk(QStringLiteral("Main"), QString(),
                    QStringLiteral("Cannot update Zembra. Contact Zembra support at ") + m_host.SupportAddress(),
                    mpFatalError, zb::platform::now());
}

// ---- commands of the main window ---------------------------------------------------------

void THostAccount::acLogoffExecute()
{
    // The connected state is not changed here. That happens when the session reports back, in the
    // "close" branch of handleAnswer or in TormelMainSessionClosed.
    m_host.CloseWaitSplash();
    m_host.OpenWaitSplash(QStringLiteral("Disconnecting from Zembra Data Center. Please wait..."));
    SplashCloser closer(m_host);
    Busy busy(m_host);
    m_tormel->CloseSession();
}

void THostAccount::acChangePassExecute()
{
    QString password;
    if (!m_host.ChangePasswordDialog(password))
        return;
    // Sent securely, as it carries the new password. On success handleAnswer clears the stored
    // password and automatic log-on, so the next log-on asks for the new one.
    Communicate(QStringLiteral("save_pass"),
                QStringLiteral("&email=") + enc(m_datas.UserInfo().UserName) + QStringLiteral("&password=")
                    + enc(password),
                true);
}

void THostAccount::acForgotPassExecute()
{
    // Offers the known user name as the address; the user may replace it in the dialog.
    QString email = isBlankText(m_datas.UserInfo().UserName) ? QString() : m_datas.UserInfo().UserName;
    if (!m_host.ForgotPasswordDialog(email))
        return;
    m_host.OpenWaitSplash(kDataCenterWaitText);
    SplashCloser closer(m_host);
    Busy busy(m_host);
    try {
        // TormelMainSessionClosed ignores this command, so a session that closes during it does
        // not bring up the log-on dialog.
        Communicate(QStringLiteral("forgot"), QStringLiteral("&email=") + enc(email.trimmed()));
    } catch (const zb::com::ComError &e) {
        // An unknown e-mail, or no data centre: said where the user asked,
        // not only in the message log.
        m_host.CloseWaitSplash();
        m_host.MessageDlg(e.description(), TMsgDlgType::mtError, mbOK | mbHelp, 20200);
    }
}

void THostAccount::NewFolder(const QString &Name)
{
    // Adds nothing locally. Rows of the folder list are written by groupsAnswer when the data
    // center sends them.
    Communicate(QStringLiteral("save_new_grp"), QStringLiteral("&gdescription=") + enc(Name.trimmed()));
}

void THostAccount::NewSite(const QString &FolderID, const QString &URL, const QString &Name)
{
    // The folder is sent by its identifier, and the local list stays unchanged. Once the command
    // completes, handleAnswer clears the cache kept for adding sites.
    Communicate(QStringLiteral("save_new_res"), QStringLiteral("&id_group=") + enc(FolderID) + QStringLiteral("&site_url=")
                                                    + enc(URL.trimmed()) + QStringLiteral("&description=")
                                                    + enc(Name.trimmed()));
}

void THostAccount::EditSite(const QString &SiteID, const QString &FolderID, const QString &URL, const QString &Name,
                            bool Guest)
{
    QString option = QStringLiteral("&id_group=") + enc(FolderID);
    // For a guest's site the address is left out of the request, so only folder and description
    // are submitted.
    if (!Guest)
        option += QStringLiteral("&site_url=") + enc(URL.trimmed());
    option += QStringLiteral("&description=") + enc(Name.trimmed()) + QStringLiteral("&id_res=") + enc(SiteID);
    Communicate(QStringLiteral("save_edit_res"), option);
}

void THostAccount::MoveSite(const QString &SiteID, const QString &FolderID)
{
    // Uses the same command as EditSite but sends just the folder and the site, leaving out
    // address and description.
    Communicate(QStringLiteral("save_edit_res"),
                QStringLiteral("&id_group=") + enc(FolderID) + QStringLiteral("&id_res=") + enc(SiteID));
}

void THostAccount::RenameFolder(const QString &FolderID, const QString &Name)
{
    Communicate(QStringLiteral("save_edit_grp"),
                QStringLiteral("&gdescription=") + enc(Name) + QStringLiteral("&id_group=") + enc(FolderID));
}

void THostAccount::DeleteFolder(const QString &FolderID, const QString &Name)
{
    // Deleting is a variant of renaming: the same command with the name still included and
    // "delete=yes" added.
    Communicate(QStringLiteral("save_edit_grp"), QStringLiteral("&gdescription=") + enc(Name)
                                                     + QStringLiteral("&id_group=") + enc(FolderID)
                                                     + QStringLiteral("&delete=yes"));
}

void THostAccount::DeleteSite(const QString &SiteID)
{
    Communicate(QStringLiteral("delete_res"), QStringLiteral("&id_res=") + enc(SiteID));
}

// ---- the session component's events ----------------------------------------------------------

void THostAccount::reportHandlerError(std::exception_ptr E)
{
    // Rethrows the stored exception so that it can be sorted by type. The session's event handlers
    // end here with their errors, which keeps exceptions from travelling back into the component
    // that raised the event.
    try {
        std::rethrow_exception(E);
    } catch (const zb::com::ComError &) {
        // Service errors go to the host's general exception display, without the request to
        // contact support that the other kinds get.
        m_host.AppException(std::current_exception());
    } catch (const std::exception &e) {
        const QString cls = QString::fromLatin1(typeid(e).name());
        const QString msg = QString::fromUtf8(e.what());
        if (!LogexFlag())
            LogException(format(QStringLiteral("Class: %s. Msg: %s"), cls, msg), lfAll);
        m_host.Talk(QStringLiteral("Main"), QString(),
                    format(QStringLiteral("%s: %s.\r\nCONTACT ZEMBRA SUPPORT"), cls, msg), mpError,
                    zb::platform::now());
    } catch (...) {
        m_host.Talk(QStringLiteral("Main"), QString(), QStringLiteral("Unknown exception.\r\nCONTACT ZEMBRA SUPPORT"),
                    mpError, zb::platform::now());
    }
}

// Receives each completed command. The answer is traced line by line before it is handled, so the
// trace is complete even when handling fails.
void THostAccount::TormelMainCommandComplete(QString &Command, QStringList &Answer)
{
    trace(format(QStringLiteral("%s %s == %s ======================== %.4x =================="), timeOfDay(),
                 QStringLiteral("CmdComplete"), Command, threadNumber()));
    const TAnswer answer(Answer);
    for (const QString &line : Answer)
        trace(line);
    try {
        handleAnswer(Command, answer);
    } catch (...) {
        reportHandlerError(std::current_exception());
    }
    trace(format(QStringLiteral("%s ====================== %s == %s == %.4x =================="), timeOfDay(),
                 QStringLiteral("CmdComplete"), Command, threadNumber()));
}

// Chooses the handler by the bare command name. Commands without a branch, such as "check_master"
// or "save_edit_res", need no work here and fall through.
void THostAccount::handleAnswer(const QString &Command, const TAnswer &A)
{
    if (Command == QLatin1String("open")) {
        openAnswer(A);
    } else if (Command == QLatin1String("close")) {
        m_logged = false;
        m_host.ShowConnectionState(false);
    } else if (Command == QLatin1String("groups")) {
        groupsAnswer(A);
    } else if (Command == QLatin1String("sites")) {
        sitesAnswer(A);
    } else if (Command == QLatin1String("pages")) {
        pagesAnswer(A, false);
    } else if (Command == QLatin1String("pgroups")) {
        pagesAnswer(A, true);
    } else if (Command == QLatin1String("news") || Command == QLatin1String("alert")) {
        newsAnswer(Command, A);
    } else if (Command == QLatin1String("get_script") || Command == QLatin1String("get_script_ext")) {
        scriptAnswer(Command, A);
    } else if (Command == QLatin1String("save_new_res")) {
        ClearSiteAddCache();
    } else if (Command == QLatin1String("active_stat")) {
        if (m_host.WaitSplashShown())
            m_host.CloseWaitSplash();
        // The master password arrives encoded with the account's cipher key; a missing field
        // decodes to an empty text.
        const QString master = XorDecode(A.Trimmed(QStringLiteral("master")), cipherKey());
        const QString site = A.Trimmed(QStringLiteral("id_site_1"));
        QString stored;
        AccessSitePassword(site, QString(), stored, false);
        // Writes only a password that is present and differs from the stored one, so an answer
        // without it cannot erase what is known.
        if (!master.isEmpty() && master != stored) {
            QString v;
            AccessSitePassword(site, master, v, false);
        }
        // The wizard is told only when it is working on this very site; it may be closed or busy
        // with another one.
        if (IStatWizardLink *w = m_host.StatWizard(); w && w->SiteID() == site)
            w->OrChangeFlags(8);
    } else if (Command == QLatin1String("save_pass") || Command == QLatin1String("forgot")) {
        TUserInfo &user = m_datas.UserInfo();
        // In both cases the stored password no longer fits. Clearing it together with automatic
        // log-on makes the next log-on show the dialog.
        user.Password.clear();
        user.AutoLogin = 0;
        writeUser();
        if (Command == QLatin1String("save_pass")) {
            m_host.MessageDlg(QStringLiteral("You successfully changed your Zembra password."),
                              TMsgDlgType::mtInformation, mbOK);
        } else {
            // Only "forgot" also marks the host as disconnected; after a changed password the
            // session goes on.
            m_logged = false;
            m_host.ShowConnectionState(false);
            m_host.MessageDlg(QStringLiteral("Your password has been e-mailed to you.\r\nPlease check your Inbox."),
                              TMsgDlgType::mtInformation, mbOK);
        }
    } else if (Command == QLatin1String("forgot_master")) {
        m_host.MessageDlg(QStringLiteral("Your Master password has been e-mailed to you.\r\nPlease check your Inbox."),
                          TMsgDlgType::mtInformation, mbOK);
    } else if (Command == QLatin1String("pre_pages")) {
        IStatWizardLink *w = m_host.StatWizard();
        // The range of reserved page identifiers is added only to a wizard open for the same site;
        // otherwise it is not kept. This is how the request from ReservePageIds gets its result.
        if (w && w->SiteID() == A.Trimmed(QStringLiteral("id_site_1")))
            w->PageIds().AddRange(A.Trimmed(QStringLiteral("first_id")), A.Trimmed(QStringLiteral("last_id")));
    } else if (Command == QLatin1String("save_pages") || Command == QLatin1String("save_pgroups")) {
        const bool pages = Command == QLatin1String("save_pages");
        const QString site = A.Trimmed(QStringLiteral("id_site_1"));
        // The new stamp is stored whether or not a wizard is open, as later requests for this site
        // send it along.
        setStamp(site, pages ? QStringLiteral("StampPages") : QStringLiteral("StampPGroups"),
                 A.Trimmed(QStringLiteral("stamp_1")));
        IStatWizardLink *w = m_host.StatWizard();
        if (w && w->SiteID() == site) {
            // Pages set flag 2 and page groups flag 4; an activated site sets 8 above. Distinct
            // bits let the wizard collect several results.
            w->OrChangeFlags(pages ? 2 : 4);
            if (pages)
                w->LoadPageNames();
        }
    }
}

void THostAccount::TormelMainCommandAborted(QString &Command, QStringList &Answer)
{
    trace(format(QStringLiteral("%s %s == %s ======================== %.4x =================="), timeOfDay(),
                 QStringLiteral("CmdAborted"), Command, threadNumber()));
    for (const QString &line : Answer)
        trace(line);
    try {
        const TAnswer answer(Answer);
        // Status 103 on an ordinary command is explained to the user with the message of the data
        // center. "open" and "close" are left out; they have their own handling.
        if (Command != QLatin1String("open") && Command != QLatin1String("close")
            && answer.Int(QStringLiteral("SessionStatus")) == 103)
            m_host.MessageDlg(format(QStringLiteral("You cannot do it at the moment: \r\n%s"),
                                     answer.Trimmed(QStringLiteral("SessionMessage"))),
                              TMsgDlgType::mtWarning, mbOK | mbHelp);
    } catch (...) {
        reportHandlerError(std::current_exception());
    }
    trace(format(QStringLiteral("%s ================================ %s == %s === %.4x ==\r\n"), timeOfDay(),
                 QStringLiteral("CmdAborted"), Command, threadNumber()));
}

void THostAccount::TormelMainSessionClosed(QString &Command)
{
    // The log-on started below can close a session again; the flag stops that inner event from
    // starting another log-on.
    if (m_inSessionClosed || Command == QLatin1String("forgot"))
        return;
    m_inSessionClosed = true;
    // Resets the flag on every way out, an exception from a dialog or log-on included. A flag left
    // set would silence all later closures.
    struct Guard
    {
        bool &flag;
        ~Guard() { flag = false; }
    } guard{m_inSessionClosed};
    trace(format(QStringLiteral("%s ========= %s ========= %.4x == на команду %s\r\n"), timeOfDay(),
                 QStringLiteral("SessionClosed"), threadNumber(), Command));
    // Set before any log-on is started below, so that a successful one can turn it on again.
    m_logged = false;
    m_host.ShowConnectionState(false);
    if (Command == QLatin1String("open")) {
        m_host.MessageDlg(QStringLiteral("You cannot connect to Zembra Data Center"), TMsgDlgType::mtError,
                          mbOK | mbHelp, 20300);
    } else if (m_logOnDeclined) {
        // Declined once in this piece of work: its later commands fail
        // without asking the user again.
    } else if (!(IsUpdateUnderWay(m_loaderMode) && m_critical)) {
        // Sent, not posted: the log-on has finished when this returns, and the interrupted command
        // can go on. Nothing is asked while a critical update is under way.
        zb::platform::sendMessage(m_host.MainHandle(), WM_LOGON_AGAIN, 0, 0);
    }
}

void THostAccount::WrongLogin()
{
    // A wrong password keeps the user name, so the dialog needs only the password again.
    logonRefused(false, QStringLiteral("You entered the incorrect password!"));
}

void THostAccount::WrongUser()
{
    // An unknown user loses the name as well as the password.
    logonRefused(true, QStringLiteral("Zembra doesn't know such user!"));
}

void THostAccount::logonRefused(bool forgetUser, const QString &text)
{
    trace(format(QStringLiteral("================================ %s ========= %.4x ==\r\n"),
                 QStringLiteral("smthng wrng"), threadNumber()));
    TUserInfo &user = m_datas.UserInfo();
    if (forgetUser)
        user.UserName.clear();
    user.Password.clear();
    // Written to the provider at once with automatic log-on off; otherwise the refused password
    // would be sent again without asking.
    user.AutoLogin = 0;
    writeUser();
    m_host.CloseWaitSplash();
    m_host.MessageDlg(text, TMsgDlgType::mtError, mbCancel | mbHelp, 20300);
    m_logged = false;
    // Tells LogOnToDataCenter that this was a refusal and not a failed connection, so it asks
    // again.
    m_refused = true;
}

// ---- synchronisation ---------------------------------------------------------------------------

void THostAccount::removePending(const QString &Kind)
{
    // The "=" belongs to the prefix, so "get_script" does not match an entry of "get_script_ext".
    // Only the first match is removed.
    const QString prefix = Kind + QLatin1Char('=');
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i].startsWith(prefix)) {
            m_pending.removeAt(i);
            return;
        }
    }
}

// Acknowledges processed identifiers. Callers put the size of m_pending into "qq", so an entry
// should be removed from that list before its command is sent.
void THostAccount::confirm(const QString &Option)
{
    Busy busy(m_host);
    Communicate(QStringLiteral("confirm"), Option);
}

// Handles a notice that data has changed. Unknown kinds are reported back, all known entries are
// added to m_pending, and one kind is then served.
void THostAccount::TormelMainDataChanged(QString &Command)
{
    trace(format(QStringLiteral("%s %s == %s ======================== %.4x =================="), timeOfDay(),
                 QStringLiteral("DataChanged"), Command, threadNumber()));
    try {
        // An entry whose value contains commas is quoted as a whole: "groups=c12,d15" stays one
        // entry with kind "groups" and value "c12,d15".
        QStringList entries = zb::platform::fromCommaText(Command);
        QString unknown;
        // Runs backwards so that removing an entry does not shift those still to come; prepending
        // keeps the unknown kinds in their original order.
        for (qsizetype i = entries.size(); i-- > 0;) {
            if (!servedKinds().contains(kindOf(entries[i]))) {
                unknown.prepend(QLatin1Char(',') + kindOf(entries[i]));
                entries.removeAt(i);
            }
        }
        if (!unknown.isEmpty()) {
            Busy busy(m_host);
            // Each unknown kind was added with a comma in front, so the first character is cut
            // off.
            Communicate(QStringLiteral("unsupp"), QStringLiteral("&data=") + unknown.mid(1));
        }
        if (!entries.isEmpty()) {
            for (const QString &e : entries) {
                // The list is kept sorted and without duplicates. lower_bound depends on that
                // order, so entries must not be appended elsewhere.
                const auto at = std::lower_bound(m_pending.begin(), m_pending.end(), e);
                if (at == m_pending.end() || *at != e)
                    m_pending.insert(at, e);
            }
            // Only the first served kind with a value is handled per notice. The others remain in
            // m_pending and are counted in the confirmation.
            for (const QString &kind : servedKinds()) {
                QString value;
                for (const QString &e : entries) {
                    if (kindOf(e) == kind) {
                        value = valueOfEntry(e);
                        break;
                    }
                }
                if (value.isEmpty())
                    continue;
                // These four kinds have local lists with deletions and checksums; the remaining
                // ones are fetched by identifier alone.
                if (kind == QLatin1String("groups") || kind == QLatin1String("sites") || kind == QLatin1String("pages")
                    || kind == QLatin1String("pgroups"))
                    serveList(kind, value);
                else
                    serveIds(kind, value);
                break;
            }
        }
    } catch (...) {
        reportHandlerError(std::current_exception());
    }
    trace(format(QStringLiteral("%s ================================ %s == %s === %.4x ==\r\n"), timeOfDay(),
                 QStringLiteral("DataChanged"), Command, threadNumber()));
}

// Applies deletions locally and confirms them first, then requests the changed entries. Their data
// arrives through groupsAnswer, sitesAnswer or pagesAnswer.
void THostAccount::serveList(const QString &Kind, const QString &Value)
{
    QStringList deleted, changed;
    for (const QString &e : splitEntries(Value))
        (isDeletion(e) ? deleted : changed).append(e);
    const bool pages = Kind == QLatin1String("pages"), groups = Kind == QLatin1String("pgroups");

    // Each branch below sets the list, saves it and refreshes what shows it. The checksum is read
    // after that, so it describes the list without the deleted rows.
    if (!deleted.isEmpty()) {
        DataSet *list = nullptr;
        if (Kind == QLatin1String("groups")) {
            list = &m_datas.FoldersCDS();
            for (const QString &e : deleted)
                m_datas.DeleteFolder(e.mid(1));
            m_datas.SaveFolders(false);
            m_datas.FillProjectsManager(QString(), QString());
            m_datas.NotifyProjectViews(1);
        } else if (Kind == QLatin1String("sites")) {
            list = &m_datas.SitesCDS();
            {
                // The link stays off until the list has been saved and comes back at the end of
                // this block, before the project views are notified.
                TMasterLinkOff off(*list);
                for (const QString &e : deleted) {
                    const QString site = e.mid(1).trimmed();
                    // Outside components hear about the site while its row and registry key still
                    // exist.
                    NotifyGarbageCollectors(site);
                    m_datas.DeleteSite(site);
                    DeleteSiteKey(site);
                }
                m_datas.SaveSites(false);
            }
            m_datas.NotifyProjectViews(0);
            m_datas.FillProjectsManager(QString(), QString());
        } else {
            list = pages ? &m_datas.PagesCDS() : &m_datas.PGroupsCDS();
            // A list that was closed is opened just for the deletions; the save call receives this
            // state as its argument.
            const bool wasOpen = list->Active();
            if (!wasOpen)
                pages ? m_datas.LoadPages() : m_datas.LoadPageGroups();
            // Controls are switched only when the list was open and nobody had disabled them yet,
            // so a caller's own disabling is not undone below.
            const bool disable = wasOpen && !list->ControlsDisabled();
            if (disable)
                list->DisableControls();
            {
                TMasterLinkOff off(*list);
                for (const QString &e : deleted) {
                    // Without its first letter the entry is "site:id": "d12:34" means item 34 of
                    // site 12.
                    const QString text = e.mid(1).trimmed();
                    const QString site = text.section(QLatin1Char(':'), 0, 0);
                    const QString id = text.section(QLatin1Char(':'), 1, 1);
                    pages ? m_datas.DeletePage(site, id) : m_datas.DeletePageGroup(site, id);
                }
                pages ? m_datas.SavePages(!wasOpen) : m_datas.SavePageGroups(!wasOpen);
                if (groups)
                    m_datas.NotifyPageGroupWindows();
            }
            if (disable)
                list->EnableControls();
        }
        const quint32 crc = param(*list, "CRC32");
        // Remembered so that a refresh message created from an older answer does not fetch the
        // list again.
        m_confirmed.insert(Kind, crc);
        // "q" is the number of changed entries of this kind still to be fetched, "qq" the number
        // of entries in m_pending.
        confirm(format(QStringLiteral("&data=%s&ids=%s&crc=%.8x&q=%d&qq=%d"), Kind, joined(deleted), crc,
                       int(changed.size()), int(m_pending.size())));
    }

    if (changed.isEmpty())
        return;
    if (!pages && !groups) {
        // Folders and sites need no stamps, so a plain list of identifiers is enough. The entry
        // leaves m_pending first, since the answer is confirmed during Communicate.
        removePending(Kind);
        Busy busy(m_host);
        Communicate(Kind, QStringLiteral("&ids=") + joined(changed));
        return;
    }
    QStringList sites;
    // Several pages may belong to one site, but each site's stamp is sent once: "c12:34" and
    // "c12:35" both give site 12.
    for (const QString &e : changed) {
        const QString site = e.section(QLatin1Char(':'), 0, 0).mid(1);
        if (!sites.contains(site))
            sites.append(site);
    }
    QString stamps;
    const QString stampName = pages ? QStringLiteral("StampPages") : QStringLiteral("StampPGroups");
    // Stamps are numbered from 1 in the order of the sites; two sites give "RECC_stamp=2" with
    // "stamp_1" and "stamp_2".
    for (qsizetype i = 0; i < sites.size(); ++i)
        stamps += QStringLiteral("&stamp_%1=").arg(i + 1) + enc(stamp(sites[i], stampName));
    removePending(Kind);
    const QString option = QStringLiteral("ids=") + joined(changed) + QStringLiteral("&RECC_stamp=")
        + QString::number(sites.size()) + QLatin1Char('&') + stamps;
    // Goes through the retry because the data center may ask for a master password; the first site
    // stands for the whole request in that case. No splash is shown for this background work.
    CommunicateWithRetry(sites.first(), Kind + QStringLiteral(" /POST"), QString(), false, false, option);
}

// Fetches items that are requested by identifier: news, alerts for the empty kind, and the
// tracking scripts, which also send the version of the program.
void THostAccount::serveIds(const QString &Kind, const QString &Value)
{
    const QStringList ids = splitEntries(Value);
    if (ids.isEmpty())
        return;
    Busy busy(m_host);
    removePending(Kind);
    if (Kind == QLatin1String("news")) {
        Communicate(QStringLiteral("news"), QStringLiteral("&ids=") + joined(ids));
    } else if (Kind.isEmpty()) {
        Communicate(QStringLiteral("alert"), QStringLiteral("&ids=") + joined(ids));
    } else {
        Communicate(Kind, QStringLiteral("&ids=") + joined(ids) + QStringLiteral("&FileVersion=") + FileVersion());
    }
}

// Merges the folders of an answer into the local list. Records are numbered from 1 up to RECC, and
// the number is the suffix of each field name.
void THostAccount::groupsAnswer(const TAnswer &A)
{
    const int count = A.Int(QStringLiteral("RECC"));
    const QString ids = A.Value(QStringLiteral("IDsConfirm"));
    DataSet &folders = m_datas.FoldersCDS();
    for (int i = 1; i <= count; ++i) {
        const QString n = QString::number(i);
        const QString desc = A.Trimmed(QStringLiteral("gdescription_") + n);
        const QString id = A.Trimmed(QStringLiteral("id_group_") + n);
        // A record without a name or an identifier is passed over, while the identifiers to
        // confirm are sent back as they came.
        if (desc.isEmpty() || id.isEmpty())
            continue;
        // An existing folder is edited and a new one appended, so receiving the same answer twice
        // creates no duplicate rows.
        if (folders.Locate(QStringLiteral("FolderID"), id))
            folders.Edit();
        else
            folders.Append();
        folders.FieldByName(QStringLiteral("FolderID"))->SetAsString(id);
        folders.FieldByName(QStringLiteral("FolderDesc"))->SetAsString(desc);
        folders.Post();
    }
    m_datas.SaveFolders(false);
    m_datas.NotifyProjectViews(1);
    m_datas.FillProjectsManager(QString(), QString());
    // Read after the save, then both remembered and reported, so that the two sides compare the
    // same state of the list.
    const quint32 crc = param(folders, "CRC32");
    m_confirmed.insert(QStringLiteral("groups"), crc);
    confirm(format(QStringLiteral("&data=groups&ids=%s&crc=%.8x&qq=%d"), ids, crc, int(m_pending.size())));
}

// Merges sites into the local list in the same way as groupsAnswer does folders, and leaves the
// last record's identifiers behind for the code that follows an added site.
void THostAccount::sitesAnswer(const TAnswer &A)
{
    const int count = A.Int(QStringLiteral("RECC"));
    const QString ids = A.Value(QStringLiteral("IDsConfirm"));
    DataSet &sites = m_datas.SitesCDS();
    DataSet &folders = m_datas.FoldersCDS();
    QString lastSite, lastFolder;
    int lastState = 0;
    {
        // Locate has to find a site in whichever folder it is now, as an update may move it to
        // another one.
        TMasterLinkOff off(sites);
        sites.DisableControls();
        // Re-enables the controls however the block ends. Being declared after the link guard, it
        // runs before the link is restored.
        struct Enable
        {
            DataSet &ds;
            ~Enable() { ds.EnableControls(); }
        } enable{sites};
        Field *fFolder = sites.FieldByName(QStringLiteral("FolderID"));
        Field *fSite = sites.FieldByName(QStringLiteral("SiteID"));
        Field *fUrl = sites.FieldByName(QStringLiteral("SiteURL"));
        Field *fDesc = sites.FieldByName(QStringLiteral("SiteDesc"));
        Field *fState = sites.FieldByName(QStringLiteral("StatActive"));
        Field *fTarget = sites.FieldByName(QStringLiteral("TargetPage"));
        Field *fMain = sites.FieldByName(QStringLiteral("MainPage"));
        Field *fFilter = sites.FieldByName(QStringLiteral("IP_Filter"));
        Field *fLock = sites.FieldByName(QStringLiteral("StatLock"));
        Field *fGuest = sites.FieldByName(QStringLiteral("GuestPass"));
        Field *fBias = sites.FieldByName(QStringLiteral("TZ_Bias"));
        Field *fDisplay = sites.FieldByName(QStringLiteral("TZ_Display"));
        for (int i = 1; i <= count; ++i) {
            const QString n = QString::number(i);
            const QString site = A.Trimmed(QStringLiteral("id_site_") + n);
            const QString url = A.Trimmed(QStringLiteral("site_url_") + n);
            const QString desc = A.Trimmed(QStringLiteral("description_") + n);
            const QString folder = A.Trimmed(QStringLiteral("id_group_") + n);
            const int state = A.Int(QStringLiteral("stat_action_") + n);
            lastSite = site;
            lastFolder = folder;
            lastState = state;
            // The folder must already be in the local list, so no site ends up without one.
            // Folders therefore have to be fetched before sites, as refreshProjects does.
            if (site.isEmpty() || url.isEmpty() || desc.isEmpty() || folder.isEmpty()
                || folders.Lookup(QStringLiteral("FolderID"), folder, QStringLiteral("FolderID")).isNull())
                continue;
            // A known site is updated in place, and all its fields are overwritten; a field
            // missing from the answer becomes empty or 0.
            if (sites.Locate(QStringLiteral("SiteID"), site))
                sites.Edit();
            else
                sites.Append();
            fFolder->SetAsString(folder);
            fSite->SetAsString(site);
            fUrl->SetAsString(url);
            fDesc->SetAsString(desc);
            fState->SetAsInteger(state);
            fTarget->SetAsString(A.Trimmed(QStringLiteral("aimed_page_") + n));
            fMain->SetAsString(A.Trimmed(QStringLiteral("main_page_") + n));
            fFilter->SetAsString(A.Trimmed(QStringLiteral("ip_filter_") + n));
            // Only "y" means locked; any other text, or none, means unlocked.
            fLock->SetAsBoolean(A.Trimmed(QStringLiteral("locked_stat_") + n) == QLatin1String("y"));
            fGuest->SetAsString(A.Trimmed(QStringLiteral("guest_password_") + n));
            fBias->SetAsInteger(A.Int(QStringLiteral("timezone_") + n));
            fDisplay->SetAsString(A.Trimmed(QStringLiteral("tz_disp_") + n));
            sites.Post();
        }
    }
    // Saved after the block, when the controls and the master link are back in their normal state.
    m_datas.SaveSites(false);
    m_datas.NotifyProjectViews(0);
    m_datas.FillProjectsManager(QString(), QString());
    const quint32 crc = param(sites, "CRC32");
    m_confirmed.insert(QStringLiteral("sites"), crc);
    confirm(format(QStringLiteral("&data=sites&ids=%s&crc=%.8x&qq=%d"), ids, crc, int(m_pending.size())));
    NewSiteID = count > 0 ? lastSite : QString();
    NewSiteFolderID = count > 0 ? lastFolder : QString();
    // Set only when the answer holds exactly one site and its statistics state is 0; an answer
    // with several sites clears it.
    NewSiteFlag = count == 1 && lastState == 0;
}

// Handles pages and page groups alike; Groups selects the list, the stamp name and the record
// layout. Stamps are stored first, fully synchronised sites are emptied next, and then the records
// are merged.
void THostAccount::pagesAnswer(const TAnswer &A, bool Groups)
{
    DataSet &list = Groups ? m_datas.PGroupsCDS() : m_datas.PagesCDS();
    const QString stampName = Groups ? QStringLiteral("StampPGroups") : QStringLiteral("StampPages");
    // Decides at the end whether the list, opened only for this answer, is handed back closed or
    // stays as it was.
    const bool wasOpen = list.Active();
    if (!wasOpen)
        Groups ? m_datas.LoadPageGroups() : m_datas.LoadPages();
    list.DisableControls();
    {
        // Controls come back on every exit, also when a record raises an error halfway through.
        struct Enable
        {
            DataSet &ds;
            ~Enable() { ds.EnableControls(); }
        } enable{list};
        TMasterLinkOff off(list);
        const int stamps = A.Int(QStringLiteral("RECC_stamp"));
        QStringList synced;
        {
            // One registry transaction for all the stamps of the answer.
            std::optional<zb::platform::RegistryBatch> batch;
            try {
                batch.emplace();
            } catch (const zb::platform::RegistryError &) {
            }
            for (int i = 1; i <= stamps; ++i) {
                // A stamp starts with its site: "12:abc" belongs to site 12 and is stored whole,
                // with the site in front.
                const QString stampText = A.Trimmed(QStringLiteral("stamp_%1").arg(i));
                const QString site = stampText.section(QLatin1Char(':'), 0, 0);
                setStamp(site, stampName, stampText);
                // "yes" announces that the answer replaces the site's rows completely. Such sites
                // are only collected here and emptied after the registry transaction has ended.
                if (A.Trimmed(QStringLiteral("sync_") + site) == QLatin1String("yes"))
                    synced.append(site);
            }
        }
        for (const QString &site : synced) {
            // Every row of the site goes before the rows of the answer come
            // (both lists lead their current index with SiteID).
            while (list.Locate(QStringLiteral("SiteID"), site))
                list.Delete();
        }
        const int count = A.Int(QStringLiteral("RECC"));
        DataSet &local = m_datas.LocalCDS();
        // Set only for pages and only while the local list is open; the loop below uses it as the
        // sign that local rows are to be added.
        std::unique_ptr<TMasterLinkOff> localOff;
        if (!Groups && local.Active())
            localOff = std::make_unique<TMasterLinkOff>(local);
        for (int i = 1; i <= count; ++i) {
            const QString n = QString::number(i);
            const QString site = A.Trimmed(QStringLiteral("id_site_") + n);
            QString id, alias, groups;
            int tag = 0;
            if (Groups) {
                // The name is unescaped here, and a group without name, identifier or site is
                // skipped.
                alias = UnescapeUrl(A.Trimmed(QStringLiteral("name_") + n));
                id = A.Trimmed(QStringLiteral("id_") + n);
                if (alias.isEmpty() || id.isEmpty() || site.isEmpty())
                    continue;
            } else {
                // The fields by their places: an empty one does not shift the others.
                const QStringList words = A.Trimmed(QStringLiteral("pg_") + n).split(QLatin1Char(','));
                // The first place is not used. With "x,34,Home%20page,5:7,2" the identifier is 34,
                // the alias "Home page", the groups "5,7" and the tag 2.
                id = words.value(1).trimmed();
                // Unescaped only after the split, so a comma within an alias has to arrive as an
                // escape.
                alias = UnescapeUrl(words.value(2).trimmed());
                groups = words.value(3).trimmed().replace(QLatin1Char(':'), QLatin1Char(','));
                tag = toInt(words.value(4));
                if (id.isEmpty() || site.isEmpty())
                    continue;
            }
            const QString key = Groups ? QStringLiteral("SiteID;ID") : QStringLiteral("SiteID;PageID");
            // An identifier is looked up together with its site, so the same number in another
            // site is a different row.
            if (list.Locate(key, QVariantList{site, id}))
                list.Edit();
            else
                list.Append();
            list.FieldByName(QStringLiteral("SiteID"))->SetAsString(site);
            if (Groups) {
                list.FieldByName(QStringLiteral("ID"))->SetAsString(id);
                list.FieldByName(QStringLiteral("Name"))->SetAsString(alias);
            } else {
                list.FieldByName(QStringLiteral("PageID"))->SetAsString(id);
                list.FieldByName(QStringLiteral("Alias"))->SetAsString(alias);
                list.FieldByName(QStringLiteral("Saved"))->SetAsInteger(1);
                list.FieldByName(QStringLiteral("Groups"))->SetAsString(groups);
                list.FieldByName(QStringLiteral("Tag"))->SetAsInteger(tag);
            }
            list.Post();
            // A page that already has a local row keeps it untouched; only missing pages get one,
            // with Script set to 1.
            if (localOff && local.Lookup(QStringLiteral("SiteID;PageID"), QVariantList{site, id}, QStringLiteral("SiteID")).isNull()) {
                local.Append();
                local.FieldByName(QStringLiteral("Script"))->SetAsInteger(1);
                local.FieldByName(QStringLiteral("SiteID"))->SetAsString(site);
                local.FieldByName(QStringLiteral("PageID"))->SetAsString(id);
                local.Post();
            }
        }
    }
    // The argument passes on that the list was closed before. The checksum is read afterwards, so
    // the list's parameters have to remain readable then.
    Groups ? m_datas.SavePageGroups(!wasOpen) : m_datas.SavePages(!wasOpen);
    if (Groups)
        m_datas.NotifyPageGroupWindows();
    const QString kind = Groups ? QStringLiteral("pgroups") : QStringLiteral("pages");
    const quint32 crc = param(list, "CRC32");
    m_confirmed.insert(kind, crc);
    confirm(format(QStringLiteral("&data=%s&ids=%s&crc=%.8x&qq=%d"), kind, A.Value(QStringLiteral("IDsConfirm")), crc,
                   int(m_pending.size())));
}

// Hands the answer over to the window as a message and confirms it at once. newsArrived takes the
// copy later; for an alert, handleMessage only frees it.
void THostAccount::newsAnswer(const QString &Command, const TAnswer &A)
{
    const QString ids = A.Value(QStringLiteral("IDsConfirm"));
    auto *copy = new QStringList(A.Lines());
    if (!zb::platform::postMessage(m_host.MainHandle(),
                                   Command == QLatin1String("news") ? WM_NEWS_ARRIVED : WM_ALERT_ARRIVED,
                                   zb::platform::WPARAM(copy), 0))
        delete copy;
    // There is no checksum here, unlike for the four lists: news and alerts are not compared as a
    // whole.
    confirm(format(QStringLiteral("&data=%s&ids=%s&qq=%d"), Command, ids, int(m_pending.size())));
}

// Checks and stores one of the two tracking scripts. The file, its checksum value and, for the
// main script, the settings that go with it are replaced together only after the check.
void THostAccount::scriptAnswer(const QString &Command, const TAnswer &A)
{
    const bool main = Command == QLatin1String("get_script");
    const QString file = m_datas.ListPath(main ? QStringLiteral("embedded.js") : QStringLiteral("external.js"));
    const QString valueName = main ? QStringLiteral("JS_CRC32") : QStringLiteral("JS_EXT_CRC32");
    const QString crc = A.Trimmed(QStringLiteral("Data_Crc"));
    // Without a checksum in the answer the stored script stays, and only the confirmation is sent.
    if (!crc.isEmpty()) {
        // The answer was split into lines, so the script is put together again with CR LF. The
        // checksum covers these exact bytes.
        const QString text = A.Lines().join(QLatin1String("\r\n"));
        const QString begin = QStringLiteral("---BEGIN_DATA---"), end = QStringLiteral("---END_DATA---");
        const qsizetype from = text.indexOf(begin);
        // The end mark is searched for only behind the start mark. If it is missing, everything
        // after the start mark counts as data.
        const qsizetype to = from < 0 ? -1 : text.indexOf(end, from + begin.size());
        const QByteArray data = from < 0 ? QByteArray()
                                         : (to < 0 ? text.mid(from + begin.size())
                                                   : text.mid(from + begin.size(), to - from - begin.size()))
                                               .toUtf8();
        // CRC-32 starts with all bits set and is inverted at the end, hence the "~sum" in the
        // comparison.
        std::uint32_t sum = 0xFFFFFFFFu;
        CalcCRC32(data.constData(), std::int32_t(data.size()), sum);
        const bool good = from >= 0 && format(QStringLiteral("%.8x"), quint32(~sum)).compare(crc, Qt::CaseInsensitive) == 0;
        // The stored script is replaced only by one whose checksum matched.
        if (good && zb::platform::writeFileAtomically(file, data)) {
            try {
                const zb::platform::RegKey user =
                    zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_datas.Settings().RegUser, true);
                // An earlier checksum means that a script is being replaced, not stored for the
                // first time; only then is the user told to update pages. The test has to come
                // before the value is written.
                if (user.valueExists(valueName))
                    zb::platform::postMessage(m_host.MainHandle(), WM_TRACKING_IMPROVED, 0, 0);
                user.writeString(valueName, crc);
                if (main) {
                    // Pairs of registry value name and answer field. They accompany the main
                    // script only, and a missing field is stored as an empty text.
                    const std::pair<const char *, const char *> values[] = {
                        {"JS_Name", "script_name_mask"},       {"JS_SiteID", "script_siteid_mask"},
                        {"JS_Version", "script_version_mask"}, {"JS_PageID", "script_pageid_mask"},
                        {"JS_DN_ftp", "download_ftp"},         {"JS_DN_https", "download_https"},
                        {"JS_DN_http", "download_http"}};
                    for (const auto &[name, key] : values)
                        user.writeString(QLatin1String(name),
                                         XorEncode(A.Trimmed(QLatin1String(key)), ScriptCipherKey));
                }
            } catch (const zb::platform::RegistryError &) {
            }
        } else {
            m_host.Talk(QStringLiteral("Main"), QString(),
                        QStringLiteral("Zembra cannot get your Vistrel tracking code from our Data Center. Please "
                                       "contact our Support"),
                        mpError, zb::platform::now());
        }
    }
    // Sent after the script has been dealt with; "qq" no longer counts this entry, because
    // serveIds removed it before asking.
    confirm(format(QStringLiteral("&data=%s&ids=%s&qq=%d"), Command, A.Value(QStringLiteral("IDsConfirm")),
                   int(m_pending.size())));
}

// ---- main window messages -------------------------------------------------------------------

bool THostAccount::handleMessage(zb::platform::UINT Msg, zb::platform::WPARAM W, zb::platform::LPARAM L)
{
    // A posted message that arrives while a command is under way (the
    // session keeps the window's events flowing meanwhile) waits until the
    // command has been answered; the log-on (3004) is sent and runs at once.
    // So do the links of the log-on and master-password dialogs (3010,
    // 3017): the user clicked them in a dialog that is open now, maybe
    // inside a log-on that a command's closed session started, and their
    // commands nest like the log-on's.
    const bool posted = Msg == WM_NEWS_ARRIVED || Msg == WM_ALERT_ARRIVED || Msg == WM_REFRESH_PROJECTS
        || Msg == WM_TRACKING_IMPROVED;
    if (posted && m_depth > 0) {
        // The memory behind W now belongs to the deferred entry, so true is returned and the
        // window must not touch it again.
        m_deferred.append(Deferred{Msg, W, L});
        return true;
    }
    try {
        switch (Msg) {
        case WM_LOGON_AGAIN: {
            // Asked for by a closed session inside a piece of work: cancelled
            // or failed, it is not asked for again until that work ends.
            struct Declined
            {
                // Judges the outcome in its destructor, so a log-on that ends in an exception
                // counts as declined as well. Outside a piece of work nothing is recorded, since
                // no later command depends on it.
                THostAccount &a;
                ~Declined()
                {
                    if (!a.m_logged && a.m_depth > 0)
                        a.m_logOnDeclined = true;
                }
            } declined{*this};
            LogOnToDataCenter();
            return true;
        }
        case WM_NEWS_ARRIVED:
            newsArrived(reinterpret_cast<QStringList *>(W));
            return true;
        case WM_ALERT_ARRIVED:
            // The list is only freed; an alert shows nothing here.
            delete reinterpret_cast<QStringList *>(W);
            return true;
        case WM_REFRESH_PROJECTS:
            refreshProjects(reinterpret_cast<QStringList *>(W), quint32(L));
            return true;
        case WM_FORGOT_PASSWORD:
            acForgotPassExecute();
            return true;
        case WM_TRACKING_IMPROVED:
            m_host.MessageDlg(
                QStringLiteral("We have made numerous improvements to our Tracking system and highly recommend you to "
                               "update the Tracking Code on your Web pages to the last version.\r\rSimply go through "
                               "the Vistrel Activation Wizard to have the older Tracking Code automatically replaced "
                               "with its latest version. As soon as you finish it, upload the updated pages to your "
                               "Web server or host."),
                TMsgDlgType::mtInformation, mbOK);
            return true;
        case WM_FORGOT_MASTER: {
            m_host.CloseWaitSplash();
            // A message without a buffer just closes the splash.
            if (W == 0)
                return true;
            // Takes over the array that PostForgotMaster allocated.
            std::unique_ptr<char[]> buffer(reinterpret_cast<char *>(W));
            // The length includes the closing zero: for "12" it is 3, and at most 2 characters are
            // read. A length of 0 is raised to 1 and gives an empty text.
            const QString site = QString::fromUtf8(buffer.get(), qstrnlen(buffer.get(), size_t(qMax<qint64>(L, 1)) - 1));
            // Released before the command, which may take long and run other code meanwhile.
            buffer.reset();
            forgotMaster(site);
            return true;
        }
        default:
            return false;
        }
    } catch (...) {
        // Errors end here and the message counts as handled, so no exception leaves through the
        // window's message code.
        m_host.AppException(std::current_exception());
        return true;
    }
}

// Posts the request so that a dialog can ask for it without waiting for the command. On success
// the buffer belongs to the receiver; on failure it is freed here and false is returned.
bool THostAccount::PostForgotMaster(zb::platform::HWND MainWindow, const QString &SiteID)
{
    const QByteArray id = SiteID.toUtf8();
    auto *buffer = new char[size_t(id.size()) + 1];
    // The byte array ends with a zero of its own, so one byte more than its size may be copied.
    std::memcpy(buffer, id.constData(), size_t(id.size()) + 1);
    if (zb::platform::postMessage(MainWindow, WM_FORGOT_MASTER, zb::platform::WPARAM(buffer),
                                  zb::platform::LPARAM(id.size() + 1)))
        return true;
    delete[] buffer;
    return false;
}

// The splash and busy guards end together with the command; the success message is shown by
// handleAnswer.
void THostAccount::forgotMaster(const QString &SiteID)
{
    m_host.OpenWaitSplash(kDataCenterWaitText);
    SplashCloser closer(m_host);
    Busy busy(m_host);
    Communicate(QStringLiteral("forgot_master"), QStringLiteral("&id_res=") + enc(SiteID));
}

// Fetches the folder and site lists again where they are outdated. List is owned from here on and
// may be null; then only the version and the user are checked, as there are no checksums to
// compare.
void THostAccount::refreshProjects(QStringList *List, quint32 UserCrc)
{
    std::unique_ptr<QStringList> owned(List);
    const std::optional<TAnswer> answer = List ? std::optional<TAnswer>(TAnswer(*List)) : std::nullopt;
    // Tests run from general to specific: no parameters means no fetch, an old version or another
    // user's list always means one, and only then do the checksums decide.
    auto needs = [&](DataSet &ds, const QString &kind, const char *checkName) {
        if (ds.Params().Count() == 0)
            return false;
        if (version(ds) < kListVersion)
            return true;
        // A UserCrc of 0 switches the user test off.
        if (UserCrc != 0 && param(ds, "CRC32USR") != UserCrc)
            return true;
        if (!answer)
            return false;
        const quint32 crc = param(ds, "CRC32");
        // A list the data centre took since that answer was made is current.
        if (m_confirmed.contains(kind) && m_confirmed.value(kind) == crc)
            return false;
        return crc != hexValue(answer->Value(QLatin1String(checkName)));
    };
    // Both decisions are made before either list is emptied or fetched, so the first fetch cannot
    // influence the second.
    const bool folders = needs(m_datas.FoldersCDS(), QStringLiteral("groups"), "groups_crc");
    const bool sites = needs(m_datas.SitesCDS(), QStringLiteral("sites"), "sites_crc");
    // A splash that is already up belongs to another step, so it is neither replaced nor closed
    // here.
    const bool splash = (folders || sites) && !m_host.WaitSplashShown();
    // The splash shows while each list is fetched (a log-on asked for
    // meanwhile closes it for its dialog).
    auto showSplash = [&] {
        if (splash && !m_host.WaitSplashShown())
            m_host.OpenWaitSplash(QStringLiteral("Zembra is updating your Projects. Please wait..."));
    };
    // Both lists are one piece of work: a log-on declined for the first is
    // not asked for again by the second.
    WorkScope work(*this);
    SplashCloser closer(m_host, splash);
    Busy busy(m_host);
    if (folders) {
        showSplash();
        // Emptied before the request, so folders that no longer exist disappear; groupsAnswer
        // appends the current ones while Communicate runs.
        m_datas.FoldersCDS().EmptyDataSet();
        m_host.RepaintActiveForm();
        Communicate(QStringLiteral("groups"), QString());
    }
    if (sites) {
        // Stays in force during the fetch as well, so the whole list is emptied and not only the
        // sites of the current folder.
        TMasterLinkOff off(m_datas.SitesCDS());
        m_datas.SitesCDS().EmptyDataSet();
        m_host.RepaintActiveForm();
        // The list is emptied either way, as its folders were: no site is
        // left in a folder the list of folders no longer holds.
        if (!m_logOnDeclined) {
            showSplash();
            Communicate(QStringLiteral("sites"), QString());
        }
    }
    // Refilled even when the second fetch was skipped, since the manager would otherwise still
    // show the emptied rows.
    if (folders || sites)
        m_datas.FillProjectsManager(QString(), QString());
}

// Appends the items of a news answer to the local list as unread. List is owned from here on, and
// a null pointer or a count of 0 ends the work early.
void THostAccount::newsArrived(QStringList *List)
{
    std::unique_ptr<QStringList> owned(List);
    if (!List)
        return;
    const TAnswer A(*List);
    const int count = A.Int(QStringLiteral("RECC"));
    if (count == 0)
        return;
    DataSet &news = m_datas.NewsListCDS();
    // A closed list is loaded for this. In that case NewsListChanged is called at the end.
    const bool wasClosed = !news.Active();
    if (wasClosed)
        m_datas.LoadNews();
    for (int i = 1; i <= count; ++i) {
        const QString n = QString::number(i);
        // An item without a message is skipped; one without a subject gets a substitute text.
        const QString message = A.Trimmed(QStringLiteral("message_") + n);
        if (message.isEmpty())
            continue;
        const QString desc = A.Trimmed(QStringLiteral("description_") + n);
        news.Append();
        // A post date that cannot be read becomes the current time, so the item still gets a
        // usable place in the list.
        news.FieldByName(QStringLiteral("DateTime"))->SetAsQDateTime(parseNewsDate(A.Value(QStringLiteral("post_date_") + n)));
        news.FieldByName(QStringLiteral("Desc"))->SetAsString(desc.isEmpty() ? QStringLiteral("<without subject>") : desc);
        news.FieldByName(QStringLiteral("Message"))->SetAsString(message);
        news.FieldByName(QStringLiteral("Read"))->SetAsBoolean(false);
        news.Post();
    }
    // Saved before the reminder appears, so the items are on disk when the user is told about
    // them.
    if (m_datas.NewsChanged() && count > 0) {
        m_datas.SaveNews(false);
        m_host.NewsReminder(format(QStringLiteral("You have %d new message(s)"), count));
    }
    if (wasClosed)
        m_datas.NewsListChanged();
}

// ---- services ---------------------------------------------------------------------------------

void THostAccount::NotifyGarbageCollectors(const QString &SiteID)
{
    if (SiteID.isEmpty())
        return;
    for (const QUuid &id : m_host.GarbageCollectors()) {
        // The try block is inside the loop, so one failing component does not keep the others from
        // being told.
        try {
            zb::com::ComPtr<IUnknown> object;
            // An instance that is already running is preferred; a new one is created only when
            // there is none.
            if (FAILED(zb::com::GetActiveObject(id, object)) || !object) {
                if (FAILED(zb::com::CoCreateInstance(id, object)) || !object)
                    continue;
            }
            // A component that does not offer the interface gives a null pointer and is passed
            // over.
            zb::com::ComPtr<IGarbageCollector> collector = object.as<IGarbageCollector>();
            if (collector)
                collector->DeleteSiteData(SiteID);
        } catch (...) {
            // An outside component: its failure does not stop the deletion.
        }
    }
}

void THostAccount::DeleteSiteKey(const QString &SiteID)
{
    // Without an identifier the path would be the projects key with a bare backslash behind it,
    // which names no site.
    if (SiteID.isEmpty())
        return;
    // A key that cannot be deleted, for instance because it was never created, is not treated as
    // an error.
    try {
        zb::platform::Registry::currentUser().deleteKey(m_datas.Settings().RegProjects + QLatin1Char('\\') + SiteID);
    } catch (const zb::platform::RegistryError &) {
    }
}

void THostAccount::ClearSiteAddCache()
{
    // Called after a site has been added, so the input kept for that dialog is not offered again;
    // a missing key does not matter.
    try {
        zb::platform::Registry::currentUser().deleteKey(m_datas.Settings().RegCore
                                                         + QStringLiteral("\\UI\\Site.Add.Cache"));
    } catch (const zb::platform::RegistryError &) {
    }
}

// One call for three actions, chosen by the arguments: a blank NewValue reads, Delete removes,
// anything else writes. The result arrives in Value as plain text.
void THostAccount::AccessSitePassword(const QString &SiteID, const QString &NewValue, QString &Value, bool Delete)
{
    AccessCipheredRegValue(SiteCoreKey(m_datas.Settings().RegProjects, SiteID), QStringLiteral("Password1"), Value,
                           Delete, cipherKey(), NewValue);
}

QString THostAccount::stamp(const QString &SiteID, const QString &Name)
{
    // Starts empty and stays so when the key cannot be opened; callers then send an empty stamp.
    QString v;
    AccessCipheredRegValue(SiteCoreKey(m_datas.Settings().RegProjects, SiteID), Name, v, false, cipherKey(), QString());
    return v;
}

QString THostAccount::SiteStamp(const QString &SiteID, const QString &Name)
{
    return stamp(SiteID, Name);
}

void THostAccount::setStamp(const QString &SiteID, const QString &Name, const QString &Value)
{
    // An empty identifier would lead to a "Core" key that belongs to no site.
    if (SiteID.isEmpty())
        return;
    QString v;
    // A blank value is turned into a deletion, because the registry function would take it for a
    // request to read.
    AccessCipheredRegValue(SiteCoreKey(m_datas.Settings().RegProjects, SiteID), Name, v, isBlankText(Value), cipherKey(),
                           Value);
}

// Obtains a master password that the data center accepts, from the registry or from the user. A
// stored one that is refused is deleted and the loop asks again; a typed one that is refused ends
// the check. Password is filled only when the loop is left normally.
bool THostAccount::CheckMasterPassword(const QString &SiteID, QString &Password, bool &Guest)
{
    Password.clear();
    Guest = false;
    if (isBlankText(SiteID))
        return false;
    QString candidate;
    bool granted = false;
    // Stands outside the loop, so one guard closes the splash on every return.
    SplashCloser closer(m_host);
    for (;;) {
        QString stored;
        // Read again in each round, because a refused stored password has been deleted in the
        // meantime.
        AccessSitePassword(SiteID, QString(), stored, false);
        candidate = stored;
        bool dialog = false, save = false;
        if (isBlankText(stored)) {
            QString typed;
            // Preset for the dialog, which may change it; it has an effect only for a typed
            // password.
            save = true;
            // Cancelling leaves the loop with nothing granted and a blank candidate.
            if (!m_host.MasterPasswordDialog(SiteID, typed, save))
                break;
            candidate = typed;
            dialog = true;
        }
        Guest = false;
        m_host.OpenWaitSplash(kDataCenterWaitText);
        bool repeat = false;
        {
            Busy busy(m_host);
            try {
                // Both stamps go along with the password. A normal return means that it was
                // accepted; the other outcomes arrive as errors.
                Communicate(QStringLiteral("check_master"),
                            QStringLiteral("&id_res=") + enc(SiteID) + QStringLiteral("&master=") + enc(candidate)
                                + QStringLiteral("&stamp_pgroups=") + enc(stamp(SiteID, QStringLiteral("StampPGroups")))
                                + QStringLiteral("&stamp_pages=") + enc(stamp(SiteID, QStringLiteral("StampPages"))),
                            true);
            } catch (const zb::com::ComError &e) {
                const int n = HResultToErrorNumber(e.code());
                // The password was refused. A typed one is reported and ends the check; a stored
                // one is removed silently, and the next round opens the dialog.
                if (n == 2100) {
                    if (dialog) {
                        m_host.CloseWaitSplash();
                        m_host.MessageDlg(e.description(), TMsgDlgType::mtError, mbOK, 0,
                                          QStringLiteral("Master-Password"));
                        return false;
                    }
                    QString v;
                    AccessSitePassword(SiteID, QString(), v, true);
                    repeat = true;
                } else if (n == 2101) {
                    // Not a failure: the password gives guest access, and the code below grants it
                    // like a full one.
                    Guest = true;
                } else if (n == 2103) {
                    // Guest access again, with a change notice in the description. It is processed
                    // just like a notice from the session, which takes its argument by reference
                    // and so needs a variable.
                    Guest = true;
                    QString notice = e.description();
                    TormelMainDataChanged(notice);
                } else {
                    m_host.AppException(std::current_exception());
                    return false;
                }
            }
        }
        if (repeat)
            continue;
        // Only a typed password is stored, and only when the user wants it kept.
        if (dialog && save && candidate != stored) {
            QString v;
            AccessSitePassword(SiteID, candidate, v, false);
        }
        // The password checked stands, remembered or not: asking again for a
        // password the data centre accepted would never end.
        if (isBlankText(candidate))
            continue;
        granted = true;
        break;
    }
    Password = candidate;
    return granted;
}

bool THostAccount::CheckMaster(const QString &SiteID)
{
    QString password;
    bool guest = false;
    // Callers of this form need only the verdict. The password itself is still remembered in the
    // registry when the user chose so.
    return CheckMasterPassword(SiteID, password, guest);
}

// Sends a command up to three times. A request for the master password is answered through
// CheckMaster; other errors lead to a repeat only when that cannot execute a changing command
// twice.
void THostAccount::CommunicateWithRetry(const QString &SiteID, const QString &Command, const QString &SplashText,
                                        bool ShowSplash, bool Secure, const QString &Option)
{
    const QString text = isBlankText(SplashText) ? kDataCenterWaitText : SplashText;
    Busy busy(m_host);
    SplashCloser closer(m_host, ShowSplash);
    // Holds the last error beyond its catch block, so that it can be raised after the third
    // attempt.
    std::optional<zb::com::ComError> kept;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Opened anew for each attempt, because CheckMaster or a log-on may have closed it.
        if (ShowSplash)
            m_host.OpenWaitSplash(text);
        try {
            Communicate(Command, Option, Secure);
            return;
        } catch (const zb::com::ComError &e) {
            kept = e;
            const int n = HResultToErrorNumber(e.code());
            // The data center wants the master password first. Once it is accepted, the next
            // attempt sends the same command; if the user cancels, the original error goes on.
            // Each such round uses up one of the three attempts.
            if (n == 2102) {
                if (!CheckMaster(SiteID))
                    throw;
                continue;
            }
            // Once the data centre has answered, a command that changes data
            // has run (or was refused for good): sending it again would run
            // it twice.
            if (!unanswered(n) && !readsOnly(Command))
                throw;
        }
    }
    // Reached only after three failed attempts, so an error is certain to be stored.
    throw zb::com::ComError(kept->code(), kept->description(), kept->source(), kept->helpFile(), kept->helpContext());
}

// Counts unread news in the open list. While the list is closed the number comes from the
// registry, so the indicator works without loading the news.
int THostAccount::UpdateNewsIndicator(bool Save)
{
    DataSet &news = m_datas.NewsListCDS();
    int count = 0;
    if (news.Active()) {
        const Field *read = news.FieldByName(QStringLiteral("Read"));
        for (int i = 0, n = news.RecordCount(); i < n; ++i) {
            if (!news.RecordValue(i, read).toBool())
                ++count;
        }
    }
    if (Save || !news.Active()) {
        try {
            // Opened for writing only when saving. If the registry fails, the count found so far
            // is shown.
            const zb::platform::RegKey user =
                zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_datas.Settings().RegUser, Save);
            if (Save)
                user.writeDword(QStringLiteral("NewsUnread"), quint32(count));
            else
                count = int(user.readDword(QStringLiteral("NewsUnread"), 0));
        } catch (const zb::platform::RegistryError &) {
        }
    }
    m_host.ShowNewsCount(count);
    return count;
}

// Requests page identifiers only when the stock in Ids is too small for Needed. Ids is not filled
// here: the range arrives with the answer, and handleAnswer adds it to the wizard open for this
// site.
void THostAccount::ReservePageIds(const QString &SiteID, int Needed, TPageIDStorage &Ids)
{
    const int needed = PageIdsToReserve(Needed, Ids.ReservedCount());
    if (needed <= 0)
        return;
    // "pre_pages" is not among the commands that only read, so after an answered error it is not
    // repeated, apart from a request for the master password.
    CommunicateWithRetry(SiteID, QStringLiteral("pre_pages"), kDataCenterWaitText, true, false,
                         QStringLiteral("id_site=") + enc(SiteID) + QStringLiteral("&count=")
                             + QString::number(needed) + QStringLiteral("&stamp_pages=")
                             + enc(stamp(SiteID, QStringLiteral("StampPages"))) + QStringLiteral("&stamp_pgroups=")
                             + enc(stamp(SiteID, QStringLiteral("StampPGroups"))));
}

} // namespace zb::host

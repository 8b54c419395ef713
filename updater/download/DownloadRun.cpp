/*
 * Carries out one pass of the updater against the update server. The pass asks for the list of
 * update files, checks it, saves it, replaces engine libraries that the reply offers in a newer
 * version, and then fetches the listed packages that are not yet in the update folder.
 * ReadStartValues has to come before Execute, because the request carries the revision, user and
 * list CRC it reads. Transfers share one routine, downloadToStream, which writes into a memory
 * buffer for the list and into a part file for everything else. Its size and time limits are
 * members that the caller sets before each transfer. Problems with the update are shown through
 * the view and end the pass with a result code, while exceptions are turned into a failure in
 * Execute.
 */
#include "updater/download/DownloadRun.h"

#include "platform/core/VersionRecord.h"
#include "platform/files/Crc32.h"
#include "platform/text/DateTime.h"
#include "platform/text/ProfileFile.h"
#include "shared/http/SocketErrors.h"
#include "shared/http/uHTTP.h"
#include "shared/zbcommon/StreamSearch.h"
#include "updater/common/ProgramFiles.h"
#include "updater/common/UpdateSignature.h"
#include "updater/service/CrashPoint.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QDirIterator>
#include <QtCore/QUrl>

#include <cstdio>

#include <unistd.h>

namespace zb::updater {

namespace {

// Milliseconds since the first call of this function, from a clock of its own rather than the time
// of day, so that only differences between two results mean anything.
qint64 nowMs()
{
    // Started once, at the first call; the language makes that initialization safe when several
    // threads arrive together.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// The request's CRCs are upper-case; the log lines write them as "%.8x".
QString logHex8(std::uint32_t value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')); }
QString hex8(std::uint32_t value) { return logHex8(value).toUpper(); }

// "%.0n": thousands separators, no decimals.
QString thousands(qint64 value) { return QLocale(QLocale::English).toString(value); }

// Covers tab, CR, LF and NUL besides the blank; 0x7F and the no-break space are not counted.
bool isBlankOrControl(QChar c) { return c.unicode() <= 0x20; }

// Blanks inside the text stay. ReplyValue relies on this to drop the CR that remains when a CRLF
// reply is split at LF.
QString trimmedOfControls(QStringView text)
{
    // The range [from, to) shrinks from both ends; a text of blanks only ends with from == to and
    // gives an empty string.
    qsizetype from = 0, to = text.size();
    while (from < to && isBlankOrControl(text[from]))
        ++from;
    while (to > from && isBlankOrControl(text[to - 1]))
        --to;
    return text.mid(from, to - from).toString();
}

// Uses -1 for "no number": empty text, other characters, or a value beyond 64 bits. The callers
// test for -1, so a written "-1" counts as missing too.
qint64 parseNumber(const QString &text, int base)
{
    if (text.isEmpty())
        return -1;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, base);
    return ok ? v : -1;
}

// Where text first occurs in the reply at or after from (the shared stream
// searcher over the reply's bytes); -1 when it does not.
qint64 findInReply(const QByteArray &reply, const QByteArray &text, qint64 from = 0)
{
    // The buffer is opened read-only over the caller's bytes, and a from beyond the end fails in
    // seek and reads as "not found".
    QBuffer stream;
    stream.setData(reply);
    if (!stream.open(QIODevice::ReadOnly) || !stream.seek(from))
        return -1;
    TStreamSearch search(&stream);
    return search.FindNext(text) ? search.FoundPos() : -1;
}

} // namespace

// The order matters to run(): the first two libraries are written straight over their installed
// files and the loop goes on, while VEXLO comes last because replacing it ends the run. VEXLO is
// also the one entry whose pendingFile equals its writtenFile: it is saved beside the installed
// engine as "libVexlo.$$$", and run() uses that equality to recognise it.
const std::array<TSelfUpdateComponent, 3> &SelfUpdateComponents()
{
    static const std::array<TSelfUpdateComponent, 3> table{{
        {"KALUMET", UpdateServiceFile, QString(), UpdateServiceFile, QStringLiteral("Zembra Update Service Library"),
         QStringLiteral("self update: start loading KALUMET_DLL")},
        {"STROVIN", UpdateEngineFile, QString(), UpdateEngineFile, QStringLiteral("Zembra Update Engine"),
         QStringLiteral("self update: start loading STROVIN_DLL")},
        {"VEXLO", DownloadEngineFile, QStringLiteral("libVexlo.$$$"), QStringLiteral("libVexlo.$$$"),
         QStringLiteral("Zembra Update Download Engine"), QStringLiteral("self update: start loading VEXLO_DLL")},
    }};
    return table;
}

// Both CRCs are written with eight digits: revision 12 with list CRC 0x1A2B gives
// "revision=12&revision_crc=00001A2B". The result is unescaped text, because downloadToStream
// escapes the whole URL later.
QString ListRequestUrl(const QString &base, int revision, std::uint32_t listCrc, const QString &user,
                       std::uint32_t cr)
{
    // The last arg() fills %3 to %5 in one pass, so a user name that contains "%5" is kept as it
    // is.
    return QStringLiteral("%1/cgi-bin/update.pl?revision=%2&revision_crc=%3&user=%4&cr=%5")
        .arg(base)
        .arg(revision)
        .arg(hex8(listCrc), user, hex8(cr));
}

// Looks up "name=value" in the head of the reply, ignoring case in the name. The first matching
// line wins, and a missing name gives the same empty text as an empty value.
QString ReplyValue(const QByteArray &reply, const QString &name)
{
    // The search ends at the list's begin marker, so a line inside the list can't pass for a value
    // of the head. Without a marker the whole reply is the head.
    const qint64 marker = findInReply(reply, ListMarkerBegin.toLatin1());
    const QString text = QString::fromLatin1(marker < 0 ? reply : reply.left(marker));
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (trimmedOfControls(line.left(eq)).compare(name, Qt::CaseInsensitive) == 0)
            return trimmedOfControls(line.mid(eq + 1));
    }
    return {};
}

qint64 ReplyDecimal(const QByteArray &reply, const QString &name) { return parseNumber(ReplyValue(reply, name), 10); }

// The result is 64 bits wide so that the valid CRC FFFFFFFF (4294967295) stays distinct from -1. A
// value with more than 32 bits, such as 100000000, is treated as missing.
qint64 ReplyHex(const QByteArray &reply, const QString &name)
{
    const qint64 v = parseNumber(ReplyValue(reply, name), 16);
    return v > 0xFFFFFFFFLL ? -1 : v;
}

// Stricter than parseNumber: signs and blanks are refused as well, so "+5" and " 5" give -1.
qint64 ParseRevision(const QString &text)
{
    // Ten digits are enough for 2147483647, and ten digits always fit in 64 bits, so the
    // conversion below can't overflow; 2147483648 is then refused by the range test.
    if (text.isEmpty() || text.size() > 10)
        return -1;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    const qint64 v = text.toLongLong();
    return v <= 0x7FFFFFFFLL ? v : -1;
}

// Cuts out the bytes between the two markers without changing them, since the CRC and the
// signature are checked over the list made from them. When a marker is missing, data is left
// untouched.
bool ExtractListData(const QByteArray &reply, QByteArray &data)
{
    // The line break belongs to the marker here; a begin marker that is not followed by CRLF is
    // not accepted.
    const QByteArray begin = ListMarkerBegin.toLatin1() + "\r\n";
    const qint64 from = findInReply(reply, begin);
    if (from < 0)
        return false;
    const qint64 start = from + begin.size();
    // The search starts behind the begin marker, so an end marker standing earlier in the reply
    // can't produce a negative length.
    const qint64 end = findInReply(reply, ListMarkerEnd.toLatin1(), start);
    if (end < 0)
        return false;
    data = reply.mid(start, end - start);
    return true;
}

// A time stamp in the query makes the address differ from earlier ones, so a cache on the way has
// no stored answer for it. The stamp 0x5A3C7F21 gives "?ts=5a3c7f21", or "&ts=5a3c7f21" when the
// URL already has a query.
QString CacheBreakingUrl(const QString &url, std::uint32_t packedDateTime)
{
    // Four is the least width, not a limit: larger values are written in full.
    const QString ts = QStringLiteral("%1").arg(packedDateTime, 4, 16, QLatin1Char('0'));
    return url + (url.contains(QLatin1Char('?')) ? QStringLiteral("&ts=") : QStringLiteral("?ts=")) + ts;
}

// Only scheme, host and port are compared. An address that can't be parsed, has no host or is
// neither http nor https is never the same origin.
bool SameOrigin(const QString &url, const QString &base)
{
    const QUrl a(url, QUrl::StrictMode), b(base, QUrl::StrictMode);
    const QString scheme = a.scheme().toLower();
    if (!a.isValid() || !b.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || a.host().isEmpty())
        return false;
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(defaultPort) == b.port(defaultPort);
}

// Dots inside a name are allowed, so "a.b" passes. NUL is refused because the name would end there
// when handed to the system as a C string.
bool IsPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// Writes a part file beside the target and renames it over the target. A failure removes the part
// and leaves the old file as it was. The run passes crashPoint(writtenStep) when the bytes are on
// disk but the name still belongs to the old file.
bool WriteFileWhole(const QString &fileName, const QByteArray &bytes, const char *writtenStep)
{
    const QString part = fileName + PartialFileSuffix;
    QFile out(part);
    // The order is needed: flush moves Qt's buffer to the system, and only then can fsync bring
    // those bytes to disk. Renaming before that could leave the new name on incomplete content
    // after a power failure.
    const bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size()
                         && out.flush() && ::fsync(out.handle()) == 0;
    out.close();
    if (!written) {
        QFile::remove(part);
        return false;
    }
    crashPoint(writtenStep);
    // std::rename replaces an existing file in one step on POSIX systems, whereas QFile::rename
    // refuses a target that exists.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(fileName).constData()) != 0) {
        QFile::remove(part);
        return false;
    }
    return true;
}

std::uint32_t AccountCr(const QString &userName) { return zb::platform::crc32OfUtf16(userName); }

// Bytes per millisecond, which equals KiB per 1024 ms. For 5242880 bytes in 10240 ms, kiloMs is
// 10, and 524288 / 1024 gives 512.0.
double SampledBandwidth(qint64 receivedBytes, qint64 elapsedMs)
{
    // Whole units of 1024 ms, so anything shorter gives 0, which onData takes as "no estimate
    // yet".
    const qint64 kiloMs = elapsedMs / 1024;
    if (kiloMs <= 0)
        return 0;
    return double(receivedBytes / kiloMs) / 1024.0;
}

// The engine folder is the current directory at construction; a later change of directory has no
// effect on where the key and the engine libraries are looked for. The log may be null.
TDownloadRun::TDownloadRun(TUpdaterSettings &settings, IDownloadView &view, TUpdateLog *log)
    : m_settings(settings), m_view(view), m_log(log), m_engineFolder(QDir::currentPath())
{
}

// Writes to the log, so the log object has to outlive the run.
TDownloadRun::~TDownloadRun() { log(QStringLiteral("*** Done"), 1); }

// Many lines are logged at m_detailLevel; when the reply sets no DEBUG value that level is 0 and
// they are dropped here.
void TDownloadRun::log(const QString &text, int level)
{
    if (m_log && level != 0)
        m_log->Write(text, level);
}

// Takes the values that identify this installation to the server. The user name is read before
// m_cr, which is computed from it. m_listCrc is sent with the request and later decides whether
// the reply brings a new list.
void TDownloadRun::ReadStartValues()
{
    m_revision = m_settings.ReadRevision();
    m_user = m_settings.ReadUserName();
    m_cr = AccountCr(m_user);
    m_listCrc = zb::platform::crc32OfFile(m_settings.UpdateListPath());
}

// The boundary for exceptions: whatever run() throws as a std::exception, such as missing Internet
// settings or a part file that can't be written, is logged and becomes dlFailed.
qint32 TDownloadRun::Execute()
{
    qint32 code = dlFailed;
    try {
        code = run();
    } catch (const std::exception &e) {
        log(QStringLiteral("error: %1").arg(QString::fromLocal8Bit(e.what())), 99);
        code = dlFailed;
    }
    // A cancellation overrides every other result, even a finished download, because the flag may
    // be set after the last check inside run().
    if (m_terminated)
        code = dlCancelled;
    log(QStringLiteral("done loading files ReturnValue=%1").arg(code, 4, 16, QLatin1Char('0')), m_detailLevel);
    return code;
}

// The end of a complete pass, whether packages were fetched or all of them were there already.
void TDownloadRun::setDone(qint32 &code)
{
    m_view.PostProperty(QStringLiteral("Animate"), QStringLiteral("Visible"), false);
    code = dlListHandled;
}

// The checks go from cheap to decisive: revision, size, CRC, the list's own revision, key file,
// signature. Only after them is a page shown, the list saved or a file fetched, so each return
// before the save leaves the previous list on disk.
qint32 TDownloadRun::run()
{
    log(QStringLiteral("+++ Start"), 1);
    const QString base = NormalizeHostUrl(m_settings.ReadHostUrl());
    log(QStringLiteral("host=%1").arg(base), 99);
    // QBuffer ignores setData while it is open, so it has to be closed first.
    m_stream.close();
    m_stream.setData(QByteArray());
    // A new address cache for each run; the requests of this run share it through HostCache.
    m_dns = std::make_unique<TDomainsIPList>();
    removeParts();

    const QString listPath = m_settings.UpdateListPath();
    // mkpath also succeeds when the folder is already there, so this message means that it is
    // missing and can't be made.
    if (!QDir().mkpath(QFileInfo(listPath).path())) {
        m_view.MessageBox(QStringLiteral("Zembra couldn't create a folder for update files"), QString(), MbOk);
        return dlFailed;
    }
    log(QStringLiteral("updater.lst=%1").arg(listPath), 99);

    const QString url = ListRequestUrl(base, m_revision, m_listCrc, m_user, m_cr);
    m_view.PostProperty(QStringLiteral("lbFile"), QStringLiteral("Caption"), QStringLiteral("Update files"));
    // The total time counts from here, and so includes the list and any engine library; the file
    // time starts again with each section in loadFiles.
    m_runStart = m_fileStart = nowMs();
    log(QStringLiteral("LST loading url=%1").arg(url), 99);
    bool ok = false;
    // This loop is the user's Retry. downloadToStream has already repeated timed-out requests by
    // itself before the question appears.
    for (;;) {
        QString status;
        int statusCode = 0;
        // The limits and the step are set on each turn because downloadToStream takes them from
        // the members and clears m_dataStep with the first data.
        m_limit = MaxUnannouncedBytes;
        m_transferBytes = MaxListBytes; // a longer list is refused anyway
        m_transferExtraMs = m_listReplyMs;
        m_dataStep = "download.list.receiving";
        ok = downloadToStream(url, status, statusCode);
        log(QStringLiteral("stat=%1 res=%2").arg(status).arg(statusCode), 99);
        if (m_terminated || ok)
            break;
        const QString text = QStringLiteral("Zembra cannot download the list of update files\r\n%1 (#%2)")
                                 .arg(status)
                                 .arg(statusCode);
        if (m_view.MessageBox(text, QString(), MbRetryCancel | MbIconError) != IdRetry)
            break;
    }
    log(QStringLiteral("done loading lst"), 99);
    m_lastDownloadOk = ok;
    // The cancellation is tested first, since a cancelled request also leaves ok false.
    if (m_terminated)
        return dlCancelled;
    if (!ok)
        return dlFailed;

    const QByteArray reply = m_stream.data();
    log(QStringLiteral("LST parsing"), 99);
    // Only a well-formed revision counts: digits, at most 2^31-1.
    const qint64 revision = ParseRevision(ReplyValue(reply, QStringLiteral("revision")));
    // -1 when missing or malformed, which is answered below together with a bad revision.
    const qint64 revisionCrc = ReplyHex(reply, QStringLiteral("revision_crc"));
    qint32 code = dlFailed;
    // An older revision on the server counts as up to date too. A malformed one (-1) must not
    // match here, hence the lower bound. The return also skips the engine check, so engine
    // libraries are replaced only along with a newer revision.
    if (revision >= 0 && revision <= m_revision) {
        // One message, and the run is over: nothing is to be applied.
        m_view.MessageBox(QStringLiteral("You have the latest version of Zembra and it doesn't need any updates.."),
                          UpdaterCaption, MbOk);
        m_view.PostProperty(QStringLiteral("Animate"), QStringLiteral("Visible"), false);
        return dlUpToDate;
    }
    const QString noListText = QStringLiteral("Zembra Data Center didn't return the list of update files");
    if (revision == -1 || revisionCrc == -1) {
        m_view.MessageBox(noListText, UpdaterCaption, MbOk | MbIconError);
        return dlFailed;
    }
    const QString tooLargeText =
        QStringLiteral("There was an error in update files: the list of update files is larger than 16 MiB");
    // An equal CRC means that the saved list is the announced one: the reply's list section is
    // then not needed and the file on disk is used, which still has to pass the revision and
    // signature checks.
    const bool newList = std::uint32_t(revisionCrc) != m_listCrc;
    QByteArray list;
    if (newList) {
        if (!ExtractListData(reply, list)) {
            m_view.MessageBox(QStringLiteral("Zembra cannot find update files"), QString(), MbOk | MbIconError);
            return dlFailed;
        }
    } else if (QFileInfo(listPath).size() <= MaxListBytes) {
        // One byte more than allowed is read, so that a file which has grown since its size was
        // taken still fails the size check. A file that can't be opened leaves the list empty, and
        // the revision check refuses it.
        QFile current(listPath);
        if (current.open(QIODevice::ReadOnly))
            list = current.read(MaxListBytes + 1);
    } else {
        list = QByteArray(MaxListBytes + 1, '\0'); // refused below, never read
    }
    if (list.size() > MaxListBytes) {
        log(QStringLiteral("LST too large: %1 bytes").arg(list.size()), 99);
        m_view.MessageBox(tooLargeText, UpdaterCaption, MbOk | MbIconError);
        return dlFailed;
    }
    // A saved list is left out here: its CRC was already compared when newList was decided.
    if (newList && zb::platform::crc32Of(list) != std::uint32_t(revisionCrc)) {
        log(QStringLiteral("LST CRC error"), 99);
        m_view.MessageBox(QStringLiteral("There was an error in update files: CRC do not match"), UpdaterCaption,
                          MbOk | MbIconError);
        return dlFailed;
    }
    // The list must be the one the reply announces: its own revision is the
    // reply's (a list of another revision is never kept or applied as this one).
    {
        zb::platform::ProfileFile parsed;
        parsed.LoadFromText(QString::fromUtf8(list));
        const qint64 listRevision = ParseRevision(
            parsed.ReadString(QStringLiteral("revision.cfg"), QStringLiteral("revision"), QString()).trimmed());
        // A list without a valid revision of its own gives -1, which can't be equal, as the
        // reply's revision is known to be non-negative here.
        if (listRevision != revision) {
            log(QStringLiteral("LST revision %1 differs from the reply's %2").arg(listRevision).arg(revision), 99);
            m_view.MessageBox(noListText, UpdaterCaption, MbOk | MbIconError);
            return dlFailed;
        }
    }
    // Nothing is kept or fetched of a list that is not the maker's, and
    // nothing is checked with a key that others could have replaced.
    QByteArray publicKeyPem;
    {
        // The key file's state is checked before its content is used; an empty text means that no
        // problem was found.
        const QString keyPath = m_engineFolder + QLatin1Char('/') + UpdateKeyFile;
        const QString keyProblem = UpdateKeyProblem(keyPath);
        if (!keyProblem.isEmpty()) {
            log(QStringLiteral("refused: ") + keyProblem, 1);
            m_view.MessageBox(QStringLiteral("There was an error in update files: %1. No update is installed until "
                                             "only its owner can change it.")
                                  .arg(keyProblem),
                              UpdaterCaption, MbOk | MbIconError);
            return dlFailed;
        }
        publicKeyPem = publicKey();
        QString why;
        // The signature comes from the head of this reply, also when the saved list is reused, and
        // covers the form of the list that SignedListForm returns.
        if (!VerifyEd25519(publicKeyPem, SignedListForm(list), ReplyValue(reply, QStringLiteral("signature")).toLatin1(), &why))
            return refuse(QStringLiteral("the list of update files: ") + why);
    }
    // The reply's head is not signed: the information page it names is
    // shown only once its list is the maker's, and only from the update
    // server's own address, so that no one on the way chooses the page the
    // updater's window shows.
    const QString infoUrl = ReplyValue(reply, QStringLiteral("info_url"));
    if (!infoUrl.isEmpty()) {
        if (SameOrigin(infoUrl, base))
            m_view.ShowInfoPage(infoUrl);
        else
            log(QStringLiteral("info_url not shown: not at the update server's address: ") + infoUrl, 99);
    }
    // The save has to come before loadFiles, which reads the list from disk again and not from
    // this variable.
    if (newList) {
        log(QStringLiteral("saving new LST"), 99);
        // Whole or not at all: a list cut short would be read as the update.
        if (!WriteFileWhole(listPath, list, "download.list.written")) {
            m_view.MessageBox(QStringLiteral("Update files cannot be saved"), UpdaterCaption, MbOk | MbIconError);
            return dlFailed;
        }
        crashPoint("download.list.saved");
        log(QStringLiteral("new LST saved ") + listPath, 99);
    }

    const qint64 debug = ReplyDecimal(reply, QStringLiteral("DEBUG"));
    // The server can raise the detail of the update log for this run; a missing or negative DEBUG
    // gives 0.
    m_detailLevel = debug < 0 ? 0 : int(debug);
    log(QStringLiteral("self update check"), m_detailLevel);
    for (const TSelfUpdateComponent &c : SelfUpdateComponents()) {
        const QString key = QLatin1String(c.key);
        const QString componentUrl = ReplyValue(reply, key);
        const qint64 crc = ReplyHex(reply, key + QStringLiteral(".CRC"));
        const qint64 size = ReplyDecimal(reply, key + QStringLiteral(".SIZE"));
        std::uint32_t ms = 0, ls = 0;
        ParseVersion(ReplyValue(reply, key + QStringLiteral(".VER")), ms, ls);
        if (componentUrl.isEmpty() || crc == -1 || size <= 0 || qint64(qint32(ms)) + qint64(qint32(ls)) <= 0)
            continue;
        // A new engine that waits under its pending name counts as the installed one, so the same
        // version is not fetched twice.
        QString installed = m_engineFolder + QLatin1Char('/') + c.installedFile;
        if (!c.pendingFile.isEmpty() && QFileInfo::exists(m_engineFolder + QLatin1Char('/') + c.pendingFile))
            installed = m_engineFolder + QLatin1Char('/') + c.pendingFile;
        std::uint32_t installedMs = 0, installedLs = 0;  // no version record: 0.0.0.0
        if (const auto record = zb::platform::readVersionRecord(installed))
            ParseVersion(record->fileVersion, installedMs, installedLs);
        if (CompareFileVersion(installedMs, installedLs, ms, ls) >= 0)
            continue;
        // The launcher put aside a new engine that would not load: the same
        // bytes are not fetched again.
        const QString rejected = m_engineFolder + QStringLiteral("/libVexlo.bad");
        // Equal names select the VEXLO entry, the one whose new library is kept aside. A different
        // CRC means different bytes, and those are tried.
        if (c.pendingFile == c.writtenFile && QFileInfo::exists(rejected)
            && zb::platform::crc32OfFile(rejected) == std::uint32_t(crc)) {
            log(QStringLiteral("self update: the offered engine was rejected before"), m_detailLevel);
            continue;
        }
        log(c.logText, m_detailLevel);
        // An engine library is code the launcher runs: only the maker's, and
        // only one really newer than the installed one.
        const QByteArray signature = ReplyValue(reply, key + QStringLiteral(".SIG")).toLatin1();
        // An offer without a signature ends the whole run, not just this component: no package is
        // fetched after it.
        if (signature.isEmpty())
            return refuse(c.writtenFile + QStringLiteral(": not signed"));
        // Called by downloadFile with the part file, before anything is renamed; an empty result
        // accepts the file, any other text is the reason shown. The reply's ".VER" is not signed,
        // so the version is read again from the signed bytes.
        const auto check = [&, installedMs, installedLs](const QString &file) -> QString {
            QFile in(file);
            const QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.read(MaxUnannouncedBytes) : QByteArray();
            QString why;
            if (!VerifyEd25519(publicKeyPem, bytes, signature, &why))
                return c.writtenFile + QStringLiteral(": ") + why;
            // The maker's signature is not enough: it must be the engine it
            // replaces (another of the maker's libraries written over it would
            // leave nothing to start the next download or update with).
            if (const TEngineLibrary *engine = FindEngineLibrary(c.installedFile)) {
                const QString mismatch = EngineLibraryMismatch(bytes, *engine);
                if (!mismatch.isEmpty())
                    return mismatch;
            }
            std::uint32_t newMs = 0, newLs = 0;
            if (const auto record = zb::platform::parseVersionRecord(bytes))
                ParseVersion(record->fileVersion, newMs, newLs);
            if (CompareFileVersion(installedMs, installedLs, newMs, newLs) >= 0)
                return c.writtenFile + QStringLiteral(": not newer than the installed one");
            return QString();
        };
        bool urlWasEmpty = false;
        // The size drives the progress display and bounds both the bytes and the time of the
        // transfer; -1 for m_transferExtraMs means that the deadline follows from the size alone.
        m_expected = size;
        m_limit = m_transferBytes = std::min(size, MaxUnannouncedBytes);
        m_transferExtraMs = -1;
        const bool loaded = downloadFile(componentUrl, QString(), c.caption, urlWasEmpty,
                                         m_engineFolder + QLatin1Char('/') + c.writtenFile, crc,
                                         {"download.engine.receiving", "download.engine.written",
                                          "download.engine.saved"},
                                         check);
        m_lastDownloadOk = loaded;
        if (m_terminated)
            return dlCancelled;
        if (!loaded)
            return dlFailed;
        // With a new download engine in place the run stops before the packages, and the result
        // code tells the caller why.
        if (c.pendingFile == c.writtenFile)
            return dlEngineReplaced;
    }
    log(QStringLiteral("done self update check"), m_detailLevel);

    if (!loadFiles(code))
        return code;
    // This also holds when no package had to be fetched: m_lastDownloadOk then still has the
    // success of the list or of an engine library.
    if (m_lastDownloadOk)
        setDone(code);
    return code;
}

// Goes through the saved list twice, first for the totals and then for the files. Packages that
// are present and match are kept, so a repeated run continues with the ones still missing. On
// false, code holds the result; on true it is unchanged.
bool TDownloadRun::loadFiles(qint32 &code)
{
    m_view.ShowTotalPanel(true);
    log(QStringLiteral("start loading files"), 99);
    zb::platform::ProfileFile list;
    list.Load(m_settings.UpdateListPath());
    const QStringList sections = list.Sections();
    m_filesCount = m_filesSize = m_handledFiles = m_handledSize = 0;
    for (const QString &section : sections) {
        // Sections without a URL describe no package; the second pass skips them by the same test,
        // so that the count can reach its total.
        if (list.ValueExists(section, QStringLiteral("URL"))) {
            ++m_filesCount;
            // A negative SIZE counts as 0 and can't lower the total.
            m_filesSize += std::max<qint64>(0, list.ReadInt64(section, QStringLiteral("SIZE"), 0));
        }
    }
    log(QStringLiteral("files count=%1 size=%2").arg(m_filesCount).arg(m_filesSize), m_detailLevel);
    m_view.PostProperty(QStringLiteral("lbTotalFiles"), QStringLiteral("Caption"),
                        QStringLiteral("Files: 0 of %1").arg(m_filesCount));
    m_view.PostProperty(QStringLiteral("lbTotalSize"), QStringLiteral("Caption"),
                        QStringLiteral("Size: 0 of %1").arg(thousands(m_filesSize)));
    const QString folder = m_settings.UpdatesFolder();
    for (int i = 0; i < sections.size(); ++i) {
        const QString &section = sections.at(i);
        m_fileStart = nowMs();
        if (!list.ValueExists(section, QStringLiteral("URL")))
            continue;
        const std::optional<QString> crcText = list.ReadValue(section, QStringLiteral("CRC"));
        // The CRC is optional: a missing or unreadable one becomes -1, which turns off the CRC
        // comparison and is logged as "ffffffff". The SHA-256 further down is required.
        const qint64 crc = crcText ? parseNumber(crcText->trimmed(), 16) : -1;
        const qint64 size = std::max<qint64>(0, list.ReadInt64(section, QStringLiteral("SIZE"), 0));
        m_expected = size;
        log(QStringLiteral("#=%1 section=%2 CRC=%3 SIZE=%4").arg(i).arg(section, logHex8(std::uint32_t(crc))).arg(size),
            m_detailLevel);
        // A section name is where the file goes: a name with a path in it
        // would write outside the update folder.
        if (!IsPlainFileName(section)) {
            m_view.MessageBox(QStringLiteral("File download error\r\n%1 (#%2)")
                                  .arg(QStringLiteral("Not a plain file name: ") + section)
                                  .arg(0),
                              UpdaterCaption, MbOk | MbIconError);
            code = dlFailed;
            return false;
        }
        // Every package is the one the signed list names by its SHA-256.
        const QByteArray sha = list.ReadString(section, QStringLiteral("SHA256"), QString()).trimmed().toLower().toLatin1();
        // fromHex skips characters that are not hexadecimal, so only a text made of 64 such digits
        // survives the way there and back. toHex writes lower-case letters, which is why the value
        // was lowered before.
        if (sha.size() != 64 || QByteArray::fromHex(sha).toHex() != sha) {
            code = refuse(section + QStringLiteral(": no SHA-256 in the signed list"));
            return false;
        }
        const QString path = folder + QLatin1Char('/') + section;
        // The tests stop at the first failure: a missing file is not hashed, and a CRC match alone
        // is not enough without the SHA-256.
        const bool present = QFileInfo::exists(path) && (!crcText || crc == -1 || zb::platform::crc32OfFile(path) == std::uint32_t(crc))
                             && Sha256HexOfFile(path) == sha;
        if (present) {
            // A present file adds its listed size, a downloaded one its real size, so the shown
            // sum can differ from the total when the list gives no size.
            m_handledSize += size;
        } else {
            bool urlWasEmpty = false;
            // The listed size bounds the download when it is given, the
            // ceiling always.
            m_limit = m_transferBytes = size > 0 ? std::min(size, MaxUnannouncedBytes) : MaxUnannouncedBytes;
            m_transferExtraMs = -1;
            const bool loaded = downloadFile(list.ReadString(section, QStringLiteral("URL"), QString()),
                                             list.ReadString(section, QStringLiteral("Info_URL"), QString()),
                                             list.ReadString(section, QStringLiteral("Msg"),
                                                             QStringLiteral("Miscellaneous files")),
                                             urlWasEmpty, path, crc,
                                             {"download.file.receiving", "download.file.written",
                                              "download.file.saved"},
                                             [&sha](const QString &file) -> QString {
                                                 return Sha256HexOfFile(file) == sha
                                                            ? QString()
                                                            : QStringLiteral("the file is not the one of the signed list");
                                             });
            m_lastDownloadOk = loaded;
            // A blank URL in the signed list fails the run without a question, as there is nothing
            // to retry.
            if (urlWasEmpty) {
                code = dlFailed;
                return false;
            }
            if (m_terminated || !loaded) {
                code = m_terminated ? dlCancelled : dlFailed;
                return false;
            }
            m_handledSize += QFileInfo(path).size();
        }
        ++m_handledFiles;
        const QString files = QStringLiteral("Files: %1 of %2").arg(m_handledFiles).arg(m_filesCount);
        m_view.PostProperty(QStringLiteral("lbTotalFiles"), QStringLiteral("Caption"), files);
        m_view.PostProperty(QStringLiteral("TrayIcon"), QStringLiteral("Hint"), files);
        m_view.PostProperty(QStringLiteral("lbTotalSize"), QStringLiteral("Caption"),
                            QStringLiteral("Size: %1 of %2").arg(thousands(m_handledSize), thousands(m_filesSize)));
        // Counts files, not bytes: 3 of 8 gives 37, rounded down.
        const int percent = int(m_handledFiles * 100 / std::max<qint64>(1, m_filesCount));
        m_view.PostProperty(QStringLiteral("lbPercentTotal"), QStringLiteral("Caption"),
                            QStringLiteral("%1 %").arg(percent));
        m_view.PostProperty(QStringLiteral("ProgressTotal"), QStringLiteral("Position"), percent);
    }
    return true;
}

void TDownloadRun::onHeaderEnd(qint64 contentLength)
{
    // The length that the server announces replaces the listed size for the display; without one,
    // the listed size stays.
    if (contentLength >= 1)
        m_expected = contentLength;
    m_view.PostProperty(QStringLiteral("lbFileSize"), QStringLiteral("Caption"),
                        QStringLiteral("Size: %1 of %2").arg(thousands(m_received), thousands(m_expected)));
}

// Runs for each block received and brings the display up to date. m_received covers the current
// attempt only, because downloadToStream sets it to 0 at the start of each.
void TDownloadRun::onData(qint64 length)
{
    const qint64 now = nowMs();
    const qint64 fileElapsed = now - m_fileStart;
    const qint64 totalElapsed = now - m_runStart;
    m_received += length;
    m_view.PostProperty(QStringLiteral("lbFileElapsedTime"), QStringLiteral("Caption"),
                        QStringLiteral("Elapsed time: %1").arg(FormatDuration(fileElapsed)));
    m_view.PostProperty(QStringLiteral("lbTotalElapsedTime"), QStringLiteral("Caption"),
                        QStringLiteral("Elapsed time: %1").arg(FormatDuration(totalElapsed)));
    if (IsBandwidthSample(fileElapsed)) {
        const double bandwidth = SampledBandwidth(m_received, fileElapsed);
        m_view.PostProperty(QStringLiteral("lbBandWidth"), QStringLiteral("Caption"),
                            QStringLiteral("Bandwidth: %1 kb/s").arg(QLocale(QLocale::English).toString(bandwidth, 'f', 2)));
        // No estimate without a rate: a zero bandwidth would be a divisor below.
        if (bandwidth > 0) {
            // The bandwidth is in bytes per millisecond, so the quotient is already the
            // milliseconds that FormatDuration takes: 5242880 bytes at 512 give 10240 ms, shown as
            // 00:00:10. More bytes than expected count as 0 left.
            const auto remaining = [bandwidth](qint64 bytes) { return qint64(double(std::max<qint64>(0, bytes)) / bandwidth); };
            m_view.PostProperty(QStringLiteral("lbFileRemainingTime"), QStringLiteral("Caption"),
                                QStringLiteral("Remaining time: %1").arg(FormatDuration(remaining(m_expected - m_received))));
            m_view.PostProperty(
                QStringLiteral("lbTotalRemainingTime"), QStringLiteral("Caption"),
                QStringLiteral("Remaining time: %1")
                    .arg(FormatDuration(remaining(m_filesSize - m_handledSize - m_received))));
        }
    }
    m_view.PostProperty(QStringLiteral("lbFileSize"), QStringLiteral("Caption"),
                        QStringLiteral("Size: %1 of %2").arg(thousands(m_received), thousands(m_expected)));
    // -1 stands for an unknown size; 300 of 1200 bytes give 25.
    m_view.SetFileProgress(m_expected < 1 ? -1 : int(m_received * 100 / m_expected));
}

// Fetches one URL into m_sink, or into m_stream when no sink is set. True means status 200.
// Otherwise statusCode is the HTTP status, a socket error, or 0 for a limit or time-out found
// here, with the text to match; after a cancellation both may be unset, so callers test
// m_terminated first.
bool TDownloadRun::downloadToStream(const QString &url, QString &statusText, int &statusCode)
{
    statusCode = 0;
    statusText.clear();
    // Read for each transfer, so changed connection values apply from the next file on; this also
    // refills AttemptsLeft.
    m_settings.ReadProxySettings();
    TConnectionSettings &connection = m_settings.Connection;
    for (;;) {
        m_received = 0;
        // A new attempt starts the sink again: the list's buffer, or a
        // file's part on disk.
        if (m_sink) {
            m_sink->resize(0);
            m_sink->seek(0);
        } else {
            m_stream.close();
            m_stream.setData(QByteArray());
            m_stream.open(QIODevice::WriteOnly);
        }
        TTimedHttpCli cli;
        bool tooLong = false;
        // The whole transfer has a deadline too: the inactivity time-out
        // alone lets a server that sends a byte now and then hold the run
        // for ever. It allows the time-out and the transfer's bytes at the
        // minimum rate (the announced length when that is less); the list's
        // reply, whose size nothing lists, the time-out and a fixed time.
        const qint64 timeoutMs = qint64(std::max(1, connection.Timeout)) * 1000;
        // With a time-out of 60 s and a minimum rate of 10000 bytes/s, 6000000 bytes may take
        // 60000 + 600000 = 660000 ms.
        const auto allowedMs = [&](qint64 bytes) { return timeoutMs + bytes * 1000 / std::max<qint64>(1, m_minimumRate); };
        qint64 transferMs = m_transferExtraMs >= 0 ? std::min(allowedMs(m_transferBytes), timeoutMs + m_transferExtraMs)
                                                   : allowedMs(m_transferBytes);
        QElapsedTimer transfer;
        transfer.start();
        bool tooSlow = false;
        cli.HostCache = m_dns.get();
        // Called while the request waits, which is how a cancellation reaches a transfer in
        // progress. tooSlow records the cause, because the abort looks the same for both.
        cli.OnWait = [&](TTimedHttpCli *, bool &abort) {
            if (m_terminated.load()) {
                abort = true;
            } else if (transfer.elapsed() > transferMs) {
                tooSlow = true;
                abort = true;
            }
        };
        cli.OnHeaderEnd = [&](THttpCli *c) {
            // A download never holds more than it may: the listed size, or the
            // ceiling when none is listed.
            if (c->ContentLength() > m_limit) {
                tooLong = true;
                static_cast<TTimedHttpCli *>(c)->CancelRequest();
                return;
            }
            // An announced length can only shorten the deadline, never extend it. A negative one
            // means that the server gave none, and OnDocData then keeps the limit.
            if (c->ContentLength() >= 0)
                transferMs = std::min(transferMs, allowedMs(c->ContentLength()));
            onHeaderEnd(c->ContentLength());
        };
        cli.OnDocData = [&](THttpCli *c, const char *, int length) {
            // Needed besides the header check for answers that announce no length or send more
            // than they announced.
            if (c->RcvdCount() > m_limit) {
                tooLong = true;
                static_cast<TTimedHttpCli *>(c)->CancelRequest();
                return;
            }
            // Taken and cleared in one step: the point is passed at the first block only, and not
            // again when a timed-out request is repeated.
            if (const char *step = m_dataStep.exchange(nullptr))
                crashPoint(step);
            onData(length);
        };
        cli.NoCache = true;
        cli.MultiThreaded = true;
        QString proxy, proxyPort;
        // Mode 1 leaves both texts empty, for a direct connection. "host:8080" is split at the
        // first colon; a text without a colon sets no proxy.
        if (connection.ProxyMode != 1) {
            const qsizetype colon = connection.Proxy.indexOf(QLatin1Char(':'));
            if (colon >= 0) {
                proxy = connection.Proxy.left(colon);
                proxyPort = connection.Proxy.mid(colon + 1).left(255);
            }
        }
        cli.Proxy = proxy;
        if (!proxyPort.isEmpty())
            cli.ProxyPort = proxyPort;
        cli.SetProxyOverride(connection.ProxyExclude);
        cli.Agent = QStringLiteral("ZB Updater v1.0");
        // The one place where the URL is escaped. Callers must pass unescaped text: an address
        // that already contains "%20" would go out as "%2520".
        cli.URL = QString::fromLatin1(EscapeUrl(url));
        cli.RcvdStream = m_sink ? static_cast<QIODevice *>(m_sink) : &m_stream;
        m_view.SetFileProgress(0);
        log(QStringLiteral("GET url=%1 prx=%2 prxport=%3 prxoverride=%4")
                .arg(cli.URL, proxy, proxyPort, connection.ProxyExclude),
            99);
        bool timedOut = false;
        try {
            const quint8 result = cli.TimedGet(std::max(1, connection.Timeout) * 1000);
            if (result == 2 && m_terminated)
                return false;
            // Both flags are tested before the result, since the handlers ended these requests
            // themselves and only the flags tell why.
            if (tooLong) {
                statusCode = 0;
                statusText = QStringLiteral("The answer is larger than announced");
            } else if (tooSlow) {
                statusCode = 0;
                // Rounded up to whole seconds: 60500 ms is reported as 61 s.
                statusText = QStringLiteral("The transfer did not end within %1 s").arg((transferMs + 999) / 1000);
            } else if (result == 1) {
                timedOut = true;
                statusCode = 0;
                statusText = QStringLiteral("Connection is timeout");
            } else if (cli.LastError() == 0) {
                // A complete HTTP answer ends the attempts whatever its status: a 404 is returned
                // at once with its reason phrase and is not repeated.
                statusCode = cli.StatusCode();
                statusText = cli.ReasonPhrase();
                m_view.SetFileProgress(100);
                return statusCode == 200;
            } else {
                statusCode = cli.LastError();
                statusText = SocketErrorText(cli.LastError());
            }
        } catch (const EHttpException &) {
            // A socket error goes first; without one, the HTTP status explains the failure.
            // timedOut stays false, so there is no automatic repeat.
            statusCode = cli.LastError() ? cli.LastError() : cli.StatusCode();
            statusText = cli.LastError() ? SocketErrorText(cli.LastError()) : cli.ReasonPhrase();
        }
        log(QStringLiteral("status=%1 res=%2").arg(statusText).arg(statusCode), 99);
        --connection.AttemptsLeft;
        // Only an inactivity time-out is repeated. With three attempts the counter goes 3, 2, 1,
        // 0, which makes three requests at most.
        if (!(timedOut && connection.AttemptsLeft > 0) || m_terminated)
            return false;
    }
}

// Removes what a stopped run left behind. It must run before this run opens a part file of its
// own.
void TDownloadRun::removeParts()
{
    // Hidden is included because a package name may start with a dot; subfolders are not searched,
    // as packages are written directly into the folder.
    QDirIterator parts(m_settings.UpdatesFolder(), {QLatin1Char('*') + PartialFileSuffix}, QDir::Files | QDir::Hidden);
    while (parts.hasNext())
        QFile::remove(parts.next());
    for (const TSelfUpdateComponent &c : SelfUpdateComponents())
        QFile::remove(m_engineFolder + QLatin1Char('/') + c.writtenFile + PartialFileSuffix);
}

// Empty when the file can't be read. run() calls it only after UpdateKeyProblem has found nothing
// wrong with the file.
QByteArray TDownloadRun::publicKey() const
{
    QFile f(m_engineFolder + QLatin1Char('/') + UpdateKeyFile);
    return f.open(QIODevice::ReadOnly) ? f.read(64 * 1024) : QByteArray();
}

// Returns the result code so that a caller can log, tell the user and leave in one statement.
// Level 1 keeps the refusal in the log whatever the detail level is.
qint32 TDownloadRun::refuse(const QString &why)
{
    log(QStringLiteral("refused: ") + why, 1);
    m_view.MessageBox(QStringLiteral("There was an error in update files: the update is not signed by the maker (%1)")
                          .arg(why),
                      UpdaterCaption, MbOk | MbIconError);
    return dlFailed;
}

// Fetches one file and puts it under its name only after the CRC and the caller's check have
// passed. False means cancelled, given up by the user, or a blank URL, which urlWasEmpty tells
// apart. A local write error is thrown up to Execute; a part left by it is removed at the next
// run's start. The caller sets m_limit and the transfer values beforehand.
bool TDownloadRun::downloadFile(const QString &url, const QString &infoUrl, const QString &caption, bool &urlWasEmpty,
                                const QString &fileName, qint64 expectedCrc, const TDownloadSteps &steps,
                                const TBytesCheck &check)
{
    urlWasEmpty = true;
    log(QStringLiteral("download file=%1 url=%2 info_url=%3 msg=%4 CRC=%5")
            .arg(fileName, url, infoUrl, caption, logHex8(std::uint32_t(expectedCrc))),
        m_detailLevel);
    // Shown without an origin test: loadFiles takes this address from the signed list, and the
    // engine downloads pass none.
    if (!infoUrl.isEmpty())
        m_view.ShowInfoPage(infoUrl);
    if (IsBlank(url))
        return false;
    m_view.PostProperty(QStringLiteral("lbFile"), QStringLiteral("Caption"), caption);
    const QString fetched = CacheBreakingUrl(url.trimmed(), zb::platform::packedFileDateTime(QDateTime::currentDateTime()));
    // Received straight into "<name>.zbpart" (never held in memory), checked
    // there, made durable and renamed over the name: a run that stops half
    // way leaves the old file, never a part of the new one under its name.
    const QString part = fileName + PartialFileSuffix;
    QFile sink(part);
    if (!sink.open(QIODevice::ReadWrite | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + part.toStdString());
    // m_sink points to a local object. The guard clears it on every way out, exceptions included;
    // otherwise the next transfer would write through a dangling pointer.
    struct SinkGuard
    {
        QFile *&sink;
        ~SinkGuard() { sink = nullptr; }
    } guard{m_sink};
    m_sink = &sink;
    const auto dropPart = [&] {
        sink.close();
        QFile::remove(part);
    };
    for (;;) {
        urlWasEmpty = false;
        QString status;
        int statusCode = 0;
        m_dataStep = steps.receiving;
        bool ok = downloadToStream(fetched, status, statusCode);
        if (m_terminated) {
            dropPart();
            return false;
        }
        QString text;
        if (ok) {
            // The CRC and the check open the part by its name, so Qt's buffered bytes must be in
            // the file before they read it.
            if (!sink.flush())
                throw std::runtime_error("cannot write " + part.toStdString());
            const bool crcMatches =
                expectedCrc == -1 || zb::platform::crc32OfFile(part) == std::uint32_t(expectedCrc);
            // The check runs only on a file whose CRC fits, so a damaged transfer is reported as a
            // CRC error and not as a wrong signature or hash.
            const QString refused = crcMatches && check ? check(part) : QString();
            if (!refused.isEmpty()) {
                ok = false;
                text = QStringLiteral("File download error: ") + refused;
            } else if (crcMatches) {
                // Needs the open descriptor, and so comes before close.
                if (::fsync(sink.handle()) != 0)
                    throw std::runtime_error("cannot write " + part.toStdString());
                sink.close();
                crashPoint(steps.written);
                if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(fileName).constData()) != 0) {
                    QFile::remove(part);
                    throw std::runtime_error("cannot write " + fileName.toStdString());
                }
                crashPoint(steps.saved);
            } else {
                ok = false;
                text = QStringLiteral("File download error: CRC do not match");
            }
        } else {
            text = QStringLiteral("File download error\r\n%1 (#%2)").arg(status).arg(statusCode);
        }
        log(QStringLiteral("stat=%1 res=%2").arg(status).arg(statusCode), m_detailLevel);
        if (ok)
            return true;
        // Retry fetches the file from its first byte, with a new set of automatic attempts; any
        // other answer removes the part and keeps the old file.
        if (m_view.MessageBox(text, UpdaterCaption, MbRetryCancel | MbIconError) != IdRetry) {
            dropPart();
            return false;
        }
    }
}

} // namespace zb::updater

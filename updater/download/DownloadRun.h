#pragma once
// The download engine's run: asks the update server for the update list,
// keeps a new list, brings the three engine libraries up to date and fetches
// every listed file that is missing or differs, each checked by CRC-32 before
// it is written. It changes nothing but the update folder and the engine
// files it replaces; applying the files is the update engine's work.
//
// The run talks to its window only through IDownloadView, so the same code
// runs under the progress window and headless in tests.

#include "updater/common/UpdaterSettings.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TDomainsIPList;
class TTimedHttpCli;

namespace zb::updater {

// What InitUpdateNet answers the launcher.
enum : qint32 {
    dlFailed = 0,
    dlListHandled = 6518,   // every listed file is here with its CRC-32
    dlUpToDate = 6519,      // nothing is newer (the user was told): the launcher's mode goes back to normal
    dlCancelled = 6520,     // the user aborted
    dlEngineReplaced = 8192 // a new download engine waits as libVexlo.$$$
};

inline const QString UpdaterCaption = QStringLiteral("Zembra Updater");
inline const QString ListMarkerBegin = QStringLiteral("---BEGIN_DATA---");
inline const QString ListMarkerEnd = QStringLiteral("---END_DATA---");
// The most a reply or a file may hold when the server announces no size: a
// server cannot make the run hold more than this in memory.
inline constexpr qint64 MaxUnannouncedBytes = 256LL * 1024 * 1024;
// A transfer must end within the inactivity time-out (Timeout) plus the time
// its bytes take at this rate: the file's listed size (or the announced
// length, when less). A server that sends a byte now and then cannot hold the
// run for ever.
inline constexpr qint64 MinimumTransferRate = 1024; // bytes per second
// The update list's reply has no listed size (16 MiB at the minimum rate would
// be four and a half hours): it must end within the inactivity time-out plus
// this (or the announced length at the minimum rate, when less). 120 s carry
// a list of 1 MiB at 9 KiB/s, one of the largest kind (16 MiB) at 140 KiB/s.
inline constexpr qint64 ListReplyMs = 120 * 1000;
// A file the run writes is first written whole as "<name>.zbpart", then
// renamed over the name; a run that stopped half way leaves at most such a
// part, which the next run removes before it starts (never read as a file).
inline const QString PartialFileSuffix = QStringLiteral(".zbpart");

// One engine library that the run keeps up to date before the files.
struct TSelfUpdateComponent
{
    const char *key;       // reply keys KEY, KEY.CRC, KEY.SIZE, KEY.VER
    QString installedFile; // whose version is compared (the first that exists)
    QString pendingFile;   // compared first when it exists
    QString writtenFile;
    QString caption;
    QString logText;
};
const std::array<TSelfUpdateComponent, 3> &SelfUpdateComponents();

// "%s/cgi-bin/update.pl?revision=%d&revision_crc=%.8x&user=%s&cr=%.8x", the
// hexadecimal digits upper-case.
QString ListRequestUrl(const QString &base, int revision, std::uint32_t listCrc, const QString &user,
                       std::uint32_t cr);
// The most an update list may hold.
inline constexpr qint64 MaxListBytes = 16LL * 1024 * 1024;
// The value of the first "name=value" line of the reply's head (the part
// before the list's marker: the list's own keys are never the reply's) whose
// name matches (without regard to case), trimmed of blanks and control
// characters; empty when none.
QString ReplyValue(const QByteArray &reply, const QString &name);
// A reply number: -1 when missing or not a number.
qint64 ReplyDecimal(const QByteArray &reply, const QString &name);
qint64 ReplyHex(const QByteArray &reply, const QString &name);
// A revision: decimal digits only, 0 to 2^31-1; -1 for anything else.
qint64 ParseRevision(const QString &text);
// The list between "---BEGIN_DATA---" CR LF and "---END_DATA---" (the line
// break before the end marker belongs to the list); false when a marker is missing.
bool ExtractListData(const QByteArray &reply, QByteArray &data);
// "url&ts=XXXX" or "url?ts=XXXX": a cache breaker from a packed date and time.
QString CacheBreakingUrl(const QString &url, std::uint32_t packedDateTime);
// True when url is an http or https address at base's scheme, host and port
// (the update server's own address; user, path and query do not count).
bool SameOrigin(const QString &url, const QString &base);
// A section name is a file name in the update folder: a plain name only.
bool IsPlainFileName(const QString &name);
// Writes the bytes as "<fileName>.zbpart", flushed to disk, and renames it
// over fileName; the crash point writtenStep lies between the two. False
// (and no part left) when the file cannot be written.
bool WriteFileWhole(const QString &fileName, const QByteArray &bytes, const char *writtenStep);
// The account value sent as "cr": the CRC-32 of the stored user name's UTF-16 bytes.
std::uint32_t AccountCr(const QString &userName);
// Kilobytes per second as the window shows it: bytes received, integer-divided
// by the elapsed milliseconds integer-divided by 1024, then by 1024; 0 below a second.
double SampledBandwidth(qint64 receivedBytes, qint64 elapsedMs);
// The bandwidth is sampled when data arrives in the last tenth of each two seconds.
inline bool IsBandwidthSample(qint64 elapsedMs) { return elapsedMs % 2000 >= 1900; }

// What the run shows. Property changes are posted: the window applies them
// later, in order; the other calls run on the window's thread and return when done.
class IDownloadView
{
public:
    virtual ~IDownloadView() = default;
    // component: a control name of the window (lbFile, lbFileSize, ...);
    // property "Caption", "Position", "Visible", "Enabled" or "Hint".
    virtual void PostProperty(const QString &component, const QString &property, const QVariant &value) = 0;
    // -1: a moving bar without a percent.
    virtual void SetFileProgress(int percent) = 0;
    virtual void ShowTotalPanel(bool visible) = 0;
    virtual void ShowInfoPage(const QString &url) = 0;
    // Style: the system's message-box bits; answers the button code (1 OK,
    // 2 Cancel, 4 Retry). Caption empty: the system's default caption.
    virtual int MessageBox(const QString &text, const QString &caption, qint32 style) = 0;
};

// Message-box styles the run uses.
inline constexpr qint32 MbOk = 0, MbRetryCancel = 5, MbIconError = 0x10, MbIconInformation = 0x40;
inline constexpr int IdOk = 1, IdCancel = 2, IdRetry = 4;

class TDownloadRun
{
public:
    TDownloadRun(TUpdaterSettings &settings, IDownloadView &view, TUpdateLog *log);
    ~TDownloadRun();
    TDownloadRun(const TDownloadRun &) = delete;
    TDownloadRun &operator=(const TDownloadRun &) = delete;

    // The values read when the window is made: the installed revision, the
    // local list's CRC-32, the user name and its account value.
    void ReadStartValues();
    // The whole run; answers one of the dl* codes.
    qint32 Execute();
    // Any thread: the run stops at its next check, a running request within
    // one pass of its wait.
    void Terminate() { m_terminated = true; }
    bool Terminated() const { return m_terminated; }

    // The folder engine files are read and written in (the launcher's).
    void SetEngineFolder(const QString &folder) { m_engineFolder = folder; }
    // Bytes per second below which a transfer is given up (MinimumTransferRate).
    void SetMinimumTransferRate(qint64 bytesPerSecond) { m_minimumRate = bytesPerSecond; }
    // What the update list's reply may take beyond the time-out (ListReplyMs).
    void SetListReplyDeadline(qint64 milliseconds) { m_listReplyMs = milliseconds; }

private:
    // The crash points of one kind of download: its first data, the file
    // written whole beside its name, the file renamed into place.
    struct TDownloadSteps
    {
        const char *receiving, *written, *saved;
    };
    bool downloadToStream(const QString &url, QString &statusText, int &statusCode);
    // check: after the CRC-32, what else the received file (its part) must
    // pass before it is put in place (the text of the refusal, empty when it passes).
    using TBytesCheck = std::function<QString(const QString &receivedFile)>;
    bool downloadFile(const QString &url, const QString &infoUrl, const QString &caption, bool &urlWasEmpty,
                      const QString &fileName, qint64 expectedCrc, const TDownloadSteps &steps,
                      const TBytesCheck &check);
    // The public key updates are checked with; empty when none is installed.
    QByteArray publicKey() const;
    // Shows a refusal of the update's authenticity and logs it; answers dlFailed.
    qint32 refuse(const QString &why);
    void removeParts();
    qint32 run();
    bool selfUpdate(qint32 &code);
    bool loadFiles(qint32 &code);
    void setDone(qint32 &code);
    void log(const QString &text, int level);
    void onData(qint64 length);
    void onHeaderEnd(qint64 contentLength);

    TUpdaterSettings &m_settings;
    IDownloadView &m_view;
    TUpdateLog *m_log;
    std::atomic<bool> m_terminated{false};
    QString m_engineFolder;

    int m_revision = 0;
    std::uint32_t m_listCrc = 0xFFFFFFFFu;
    QString m_user;
    std::uint32_t m_cr = 0;

    int m_detailLevel = 99;
    QBuffer m_stream;        // the list's reply
    QFile *m_sink = nullptr; // a file's part while it is received
    std::unique_ptr<TDomainsIPList> m_dns;
    bool m_lastDownloadOk = false;
    qint64 m_filesCount = 0, m_filesSize = 0;
    qint64 m_handledFiles = 0, m_handledSize = 0;
    qint64 m_expected = 0, m_received = 0, m_limit = 0;
    qint64 m_transferBytes = 0; // what the transfer's deadline allows for
    qint64 m_transferExtraMs = -1; // else, when not negative: the time beyond the time-out
    qint64 m_minimumRate = MinimumTransferRate;
    qint64 m_listReplyMs = ListReplyMs;
    qint64 m_runStart = 0, m_fileStart = 0;
    std::atomic<const char *> m_dataStep{nullptr}; // passed at the next data of a request
};

} // namespace zb::updater

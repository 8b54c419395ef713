#pragma once
// TStatClient: the statistics window's engine half. It holds what the
// window's jobs and answer handlers share (the catalogue tables, the
// password cache, the site setups, the running-command slot, the check slot,
// the closing and stop flags, the lock message) and runs the exchange with
// the data centre: the one sender of every command (SendCommand), the two
// answer handlers, the catalogue merges, the server notices
// (ProcessPluginMessage) and the site-state result.
//
//   TStatClient client(window, transport, caller, settings);
//   client.LoadCatalogue();                                  // main thread
//   jobs->AddJob(handle, client.NewReportJob(request, bias, weekStart).get(), ...);
//   ... on 2024: client.ApplySiteState(record) ...
//
// Threads: SendCommand and the answer handlers run on a job's worker (the
// session fires its events inside Communicate). Everything that touches the
// window or the window's tables runs on the main thread through Caller:
// message-log lines, the password dialog, the catalogue merges and
// deletions, the reloads. The jobs' ProcessAnswer calls are serialised by
// one answer lock. The client must outlive its jobs.

#include "tools/statistics/engine/PasswordCache.h"
#include "tools/statistics/engine/StatJobs.h"
#include "tools/statistics/engine/StatProtocol.h"

#include "platform/dataset/DataSet.h"
#include "shared/zbcommon/ToolJob.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <mutex>

namespace zb::stat {

struct TStatClientSettings
{
    QString CorePath;          // the installation's core path
    int SiteId = 0;
    QString SiteUrl;
    int Attempts = 3;          // per command, on time-outs
    bool TraffLog = false;     // "/trafflog": dump commands and answers under Debug/Stat
    QString FileVersion;       // "7.0.0.1" of the plug-in
};

class TStatClient : public TStatSessionEvents
{
public:
    TStatClient(TStatWindow &Window, TStatTransport &Transport, zb::common::MainThreadCaller &Caller,
                const TStatClientSettings &Settings);
    ~TStatClient() override;

    const TStatClientSettings &Settings() const { return m_settings; }
    QString CacheRoot() const { return m_cacheRoot; }
    TStatWindow &Window() { return m_window; }
    TStatTransport &Transport() { return m_transport; }

    // ---- main thread ----
    // Loads "category.dat", "report.dat" and "RepParam.dat" (each only after
    // the one before) and the revision of "stdb_rev"; false when a table did
    // not load or the revision is empty: then all four files are deleted and
    // the catalogue must be fetched.
    bool LoadCatalogue();
    QString CatalogueRevision() const { return m_revision; }
    zb::dataset::DataSet &CategoryTable() { return m_category; }
    zb::dataset::DataSet &ReportTable() { return m_report; }
    zb::dataset::DataSet &ParamReportTable() { return m_paramReport; }
    TPasswordCache &Passwords() { return m_passwords; }
    // The week start stored for a site (SitesSetups.dat); -1 when none.
    int StoredWeekStartDay(int SiteId);
    // Message 2024: stores the week start of a valid record and answers the
    // tracking state the window shows (the previous one for an invalid record).
    // Raises EStatFileError when "SitesSetups.dat" cannot be written.
    int ApplySiteState(const TSiteStateRecord &Record, int PreviousTrackingState);
    bool SiteStateKnown() const { return m_siteStateKnown; }
    int WeekStartDay() const { return m_weekStartDay; }
    // The window's Stop: aborts the command in flight.
    void StopCommand();

    // ---- jobs (any thread) ----
    zb::com::ComPtr<TDoCategoriesAndReports> NewCatalogueJob(const QString &PageGroupsStamp);
    zb::com::ComPtr<TRequestReport> NewReportJob(const TReqReport &Request, const QString &PageGroupsStamp,
                                                int TimeZoneBias, int WeekStartDay);
    zb::com::ComPtr<TDoRestriction> NewSiteStateJob(const QString &PageGroupsStamp);

    // ---- flags shared with the window ----
    std::atomic<bool> Closing{false};
    std::atomic<bool> StopRequested{false};
    std::atomic<std::uintptr_t> RunningCommand{0};
    std::atomic<int> PasswordKind{0};
    bool Locked() const;
    QString LockMessage() const;

    // ---- the exchange (the job's worker) ----
    void SendCommand(TDoBase &Job, TStatSession &Session, const QString &Command, const QString &Options,
                     bool Secure, int Attempts);
    void CommandComplete(TStatSession &Sender, const QString &Command, const QStringList &Answer) override;
    void CommandAborted(TStatSession &Sender, const QString &Command, const QStringList &Answer) override;
    void ProcessPluginMessage(TStatSession &Session, const QString &Notice);
    // Asks for the password (cache or dialog, main thread) and sends "check_master".
    void CheckPassword(TDoBase &Job);

    // Main thread: merges the packet under PacketKey into Table by KeyField
    // and saves Table to FileName (nothing for an empty packet or a closed table).
    void MergeAnswerPacket(const QStringList &Answer, zb::dataset::DataSet &Table, bool PurgeCache,
                           const QString &FileName, const QString &KeyField, const QString &PacketKey);

    // Runs Call on the main thread for Job (waits); used by the jobs too.
    void InMainThread(TDoBase &Job, const std::function<void()> &Call);
    // The job's MessageText/Status/Time as a message-log line (main thread).
    void PostJobMessage(TDoBase &Job);
    void PostLogLine(TDoBase &Job, const QString &Text, int Status);

private:
    void dump(const QString &Kind, const QStringList &Lines);
    void setLock(bool Locked, const QString &Message);
    void mergeRevision(const QStringList &Answer);
    void mergeList(TDoBase &Job, TStatSession &Session, const QString &Command, const QStringList &Answer);
    zb::dataset::DataSet *listTable(const QString &List, QString &KeyField, QString &FileName, bool &Purge);

    TStatWindow &m_window;
    TStatTransport &m_transport;
    zb::common::MainThreadCaller &m_caller;
    TStatClientSettings m_settings;
    QString m_cacheRoot;

    zb::dataset::DataSet m_category, m_report, m_paramReport, m_setups;
    TPasswordCache m_passwords;
    QString m_revision;
    bool m_siteStateKnown = false;
    int m_weekStartDay = 0;

    std::mutex m_answerLock;
    mutable std::mutex m_stateLock;
    bool m_locked = false;
    QString m_lockMessage;
    QStringList m_checkAnswer;
};

} // namespace zb::stat
